#pragma once

#include "common/foundation/GeneralSettingsStore.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class QVAlertPresenter;

// The settings tab's save: what it writes, in which order, and what it tells the engine and the
// monitor. The tab's widgets hand in their values as a Form; messages go out through the shell's
// link as {"type", "data"} frames and the monitor hears the reload notification.
class SettingsSaveFlow {
public:
    struct Context {
        QString profile; // the console user
        QString account;
        bool vornUser = false; // a storage-service account
        bool dedupAccount = false;
        bool dedupServer = false;
        bool optimizeCpuVisible = false;
        bool backupRunning = false;
        bool continuousProtectionOfDedupRunning = false;
    };
    struct Hooks {
        std::function<void(const QVariantMap &frame)> send;
        // The session-bus notification by its configured name.
        std::function<void(const QString &name)> post;
        std::function<void(const QString &line)> trace;
        // "device_id" of the device-information file (or the root one); null when neither exists.
        std::function<QString()> deviceId;
        QVAlertPresenter *alerts = nullptr;
        // The bandwidth section's own save (it tells the engine itself when something changed).
        std::function<void()> saveBandwidth;
        // The Time Machine drives chosen in the Archive cleanup section.
        std::function<void()> saveTimeMachine;
        // The "Cleanup Now" cut-off (the stored 100) handed to the online backup view.
        std::function<void(qint64 totalPercentage)> setTotalPercentage;
        // The computer name into the multiple-computer file (not on the dedup server, whose name
        // is stored by the device rename).
        std::function<void()> storeComputerName;
        // The exclusion view's save.
        std::function<void()> saveExclusions;
    };
    struct Form {
        GeneralSettingsStore::Values values;
        bool optimizeCpu = false;
        GeneralSettingsStore::ContinuousProtection continuousProtection;
        std::optional<GeneralSettingsStore::VerifySchedule> verifySchedule;
        bool saveButtonOn = true;
        // The Archive cleanup section's values (storage-service accounts).
        std::optional<GeneralSettingsStore::Cleanup> cleanup;
    };
    enum class Outcome { Saved, Abandoned };

    SettingsSaveFlow(GeneralSettingsStore store, Context context, Hooks hooks);

    Outcome savePreferences(const Form &form, const QDateTime &now = QDateTime::currentDateTime());
    // The Save Settings action: the save, then "RemoteManage" "Settings" whatever became of it.
    Outcome saveSettings(const Form &form, const QDateTime &now = QDateTime::currentDateTime());
    void sendDedupStateChnagesMessage(bool deduplication);
    void updateVornCDPTimerDetails();
    void sendRemoteManage(const QString &channel);

private:
    bool saveDeduplication(bool optimizeCpu);

    GeneralSettingsStore mStore;
    Context mContext;
    Hooks mHooks;
};
