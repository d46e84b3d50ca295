#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>

class DriverState;

// The engine application's cancel-backup command: stops the job of the controller's own transfer
// driver (both engines, the rsync engine, a restore's search, the dedup upload) and the online
// enumeration of the account, records why in the job's session log and its summary, and tells the
// monitors and the web console. Each stop is asked for whether or not its target runs.
class LegacyCancelCommand {
public:
    struct Hooks {
        std::function<QString()> consoleProfile;
        // The controller's account (`gQuarvelUserName`).
        std::function<QString()> account;
        // 0 storage, 1 and 2 dedup, 3 rsync.
        std::function<int(const QString &account)> accountType;
        std::function<void(const QString &profile, const QString &account)> stopOnlineEnumeration;
        std::function<void()> stopWifiUnarchiving;
        std::function<void(const QVariantMap &message, long tag, const QString &profile)> send;
        std::function<void(const QString &line)> scheduleTrace;
        std::function<void(const QString &line)> daemonTrace;
        std::function<void(const QString &line)> daemonSession;
        // The job's session log and its summary file.
        std::function<void(const QString &text)> sessionLog;
        std::function<void(const QString &text)> summaryLog;
        std::function<void()> closeProgressWindow;
        std::function<bool(int engine)> engineRunning;
        std::function<void(int engine)> stopEngine;
        std::function<void()> cancelRestoreSearch;
        std::function<void()> stopRSyncOperation;
        // The session-log keeper is told that no continuous backup runs.
        std::function<void()> continuousBackupEnded;
        // Dedup accounts: type 1 stops its upload and resets its database state, type 2 cleans
        // the status column in the background.
        std::function<void()> stopDedupUploadAndResetDB;
        std::function<void()> cleanDedupStatusInBackground;
        std::function<void(const QString &operation, const QString &progressType, const QString &profile,
                           const QString &account)>
            stopProgressChannel;
        std::function<void(std::chrono::milliseconds delay, std::function<void()> then)> later;
        // The scheduler change record to the profile's web-console session.
        std::function<void(const QVariantMap &record)> updateScheduler;
    };

    struct Texts {
        QString session;
        QString summary;
    };
    struct Causes {
        bool restore = false;
        bool backupSetChanged = false;
        bool diskEjected = false;
        bool verifyNow = false;
        bool excludeModified = false;
    };
    // What goes into the session log and the summary: a text reason as it stands, else the
    // standard words of the first cause that applies.
    static Texts cancelTexts(const QVariant &reason, const Causes &causes);

    LegacyCancelCommand(DriverState &state, Hooks hooks);

    void cancelBackupProcess(const QVariant &reason);
    // The profile the command acts on: the current scheduled item's, else the console user.
    QString commandProfile() const;
    static QString commandProfile(DriverState &state, const QString &consoleProfile);

    // Why a backup is being cancelled, when not by the user; each is cleared by the cancel it
    // explains.
    void setVerifyNowPressed(bool value) { mVerifyNow = value; }
    void setExcludeSettingsModified(bool value) { mExcludeModified = value; }
    void setBackupSetChanged(bool value) { mBackupSetChanged = value; }

private:
    void cancelRestoreSearchIfRunning();
    template <typename Hook, typename... Args> void call(const Hook &hook, Args &&...args) const
    {
        if (hook)
            hook(std::forward<Args>(args)...);
    }

    DriverState &mState;
    Hooks mHooks;
    std::atomic<bool> mVerifyNow{false};
    std::atomic<bool> mExcludeModified{false};
    std::atomic<bool> mBackupSetChanged{false};
};
