#pragma once

#include "common/platform/NotificationCenter.h"
#include "engine/remote/ConsoleRegistration.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The console's dashboard record of this computer for one session (store table
// "userinformation"): whether remote management is on and the profile blocked, the last backup's
// status, the last activity and the alerts of the profile's operation-status file. It is sent on
// every backup status and on every "logOperationStatus" notice that concerns the session; a final
// backup status the store did not take waits in the account's retry file ("LastBackupStatus")
// until the session starts again, the network returns or the machine wakes.
class ConsoleDashboard : public std::enable_shared_from_this<ConsoleDashboard> {
public:
    // What the dashboard reads of its session, at the moment it needs it.
    struct Link {
        std::function<ConsoleRegistration::Identity()> identity;
        std::function<QString()> serverTime;
        std::function<QString()> storeUrl; // the console store's socket
        std::function<bool()> networkReachable;
    };

    // Progress values of an update: an operation under way (a failed delivery is dropped), a
    // retry or a notice (a failed delivery is traced). Any other value is a final status.
    static constexpr int kInProgress = 1;
    static constexpr int kNotice = 1001;

    explicit ConsoleDashboard(Link link);
    ~ConsoleDashboard();
    ConsoleDashboard(const ConsoleDashboard &) = delete;
    ConsoleDashboard &operator=(const ConsoleDashboard &) = delete;

    // "<alive time>_<digit>": 0 on and not blocked, 1 off, 2 on and blocked, 3 off and blocked.
    static QString accountStatus(const QString &aliveTime, bool keepAlive, bool blocked);
    // The same from the profile's keep-alive file ("KeepAlive") and the registry's block state of
    // the session's profile.
    static QString accountStatusOfProfile(const QString &profile, const QString &sessionProfile,
                                          const QString &aliveTime);
    // The dashboard record; "la" only when a last-activity time is given, "alert" one blank when
    // there are no alerts.
    static QVariantMap record(const ConsoleRegistration::Identity &identity, const QString &serverTime,
                              const QString &lastBackupStatus, const QString &accountStatus,
                              const QString &alertText, const std::optional<qint64> &lastActivity);
    // Where an undelivered final status of the account waits.
    static QString retryFilePath(const QString &account);

    // Whether a "logOperationStatus" notice concerns a session: never when the session names an
    // empty parent account (a session without any parent name is not affected) or its network is
    // away; else when it names the session's account or profile.
    static bool concerns(const QVariantMap &info, const QString &user, const QString &profile, const QString &parent,
                         bool networkReachable);
    // What a notice changes in its profile's operation-status file ("BackupStatus" records the
    // status at `now` and sets or clears the backup alert, "RegisterAlerts" registers and
    // withdraws alerts); whether the update it causes is a last-activity update.
    static bool applyToStatusFile(const QVariantMap &info, const QString &now);

    // Sends the dashboard record with the status now; true when the store answered.
    bool update(const QString &status, int progress, bool lastActivity);
    // The same on the thread pool.
    void updateInBackground(const QString &status, int progress, bool lastActivity);
    // Sends a waiting final status again (on the thread pool) when the retry file exists.
    void updateLastBackupStatus();
    // Observes "logOperationStatus" until `stopObserving` (or the end of the dashboard).
    void startObserving();
    void stopObserving();
    void logOperationStatus(const QVariantMap &info);

private:
    Link mLink;
    std::mutex mObserverLock;
    NotificationCenter::Token mObserver = 0;
};
