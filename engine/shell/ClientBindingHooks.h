#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

// What the binding and sign-in messages ask of parts of the engine that live outside the shell:
// remote management, the older in-controller transfer driver, continuous backup, the account checks
// and the enumeration messages' senders. Start-up fills in what exists; a call left empty is
// skipped with a daemon trace line naming it, and a question left empty answers "no".
struct ClientBindingHooks {
    // ---- Remote management ----
    std::function<void(const QString &user, const QString &profile)> resetRemoteOnLoginForUser;
    std::function<void(const QString &user, const QString &profile)> pullLockDetailsForUser;
    std::function<void(const QString &adminAccount, const QString &subAccount, const QString &profile)>
        resetAdminChannelForAdmin;
    std::function<void(const QString &user, const QString &profile)> stopPropagationChannelforUser;
    std::function<void(const QString &user, const QString &profile, const QString &previousUser)>
        stopAndStartAdminChannelforUser;
    std::function<void(const QString &error, const QString &user, const QString &profile)>
        sendLastActivityStatusNotificationWithErrorString;
    // Whether the admin-console queue holds an operation of the admin account that talks to a
    // server other than the given one.
    std::function<bool(const QString &adminAccount, const QString &adminServer)>
        hasAdminConsoleOperationOnOtherServer;

    // ---- Account checks ----
    // Whether sign-in details are of a sub-account or of an account whose plan allows remote
    // management.
    std::function<bool(const QVariantMap &details)> validateUser;

    // ---- The older in-controller transfer driver ----
    struct LegacyJobState {
        bool isRunning = false;
        bool progressStarted = false;
        bool isPause = false;
        QString scheduleOpType;
        QString currentSchedulerUser;
        // The profile the job runs for: only its own clients hear of the job.
        QString currentSchedulerProfile;
    };
    std::function<LegacyJobState()> legacyJobState;
    // The stored pause and retry state of the account's legacy job, re-sent to its clients.
    std::function<void(const QString &user)> UserpauseState;
    std::function<void(const QString &user)> UserRetryState;

    // ---- Continuous backup ----
    // The account whose changes the continuous-backup watcher follows; empty when it does not run.
    std::function<QString()> cdpWatcherUser;
    std::function<void()> stopCDPController;
    // {"UserName", "Profile"}.
    std::function<void(const QVariantMap &details)> timerCallForInitilazeCDP;

    // ---- Enumeration senders and server checks ----
    std::function<void(const QString &backupType, const QString &profile, const QString &user,
                       bool shouldStop, bool isDBUpdate)>
        sendScanningStatus;
    std::function<void(const QString &profile, const QString &user, const QString &backupType, bool isCDP)>
        updateFileDetailsClient;
    std::function<void(const QVariantMap &details)> updateUI;
    std::function<void(const QString &user, const QString &profile)> getLastIndexAndUpdate;
    std::function<void(const QVariantMap &details)> callForPerformSyncCheck;

    // ---- Per-account requests ----
    std::function<void(const QString &user, const QString &profile)> stopAllOperationsForUser;
};
