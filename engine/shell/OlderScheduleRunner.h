#pragma once

#include "common/foundation/QuarvelScheduleFile.h"
#include "engine/shell/LegacyJobHooks.h"
#include "engine/shell/OlderQuotaChecks.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// The engine controller's older runner of scheduled jobs: every 30 seconds one pass over the
// console profile's schedule list picks an item that is due within its 15-minute window, moves
// items whose time has passed on to their next time, reminds accounts that have no backup
// scheduled, and hands the due item to the older transfer driver. Scheduled jobs run through the
// schedule watcher, which reads the same schedule list: the engine's start-up makes this runner but
// never starts it, since both passes would pick the same due item and run the job twice.
class OlderScheduleRunner {
public:
    using Items = QuarvelScheduleFile::Items;

    struct Services {
        std::function<QString()> profile;
        std::function<std::optional<Items>(const QString &profile)> readItems;
        // Read, change and write the list under its lock; `change` answers whether to write.
        std::function<bool(const QString &profile, const std::function<bool(Items &)> &change)> updateItems;
        // Whether missed jobs of the account may start late.
        std::function<bool(const QString &account, const QString &profile)> missedJobsMayStart;
        // The older path runs a job now.
        std::function<bool()> legacyJobRunning;
        // A continuous backup of the older folder watch runs, and how to cancel it.
        std::function<bool()> continuousBackupRunning;
        std::function<void()> cancelContinuousBackup;
        std::function<LegacyJobHooks::JobStart(const QString &account, const QString &profile,
                                               const QuarvelScheduleItem &item)>
            executeScheduledJob;
        // The controller's login check of the account before an online job, and the transfer
        // engine's text of that check when it failed.
        std::function<bool(const QString &account, const QString &profile, const QuarvelScheduleItem &item)>
            loginCheck;
        std::function<QString()> loginReply;
        // Tells the profile's monitors.
        std::function<void(const QString &profile, const QString &message)> alert;
        // Accounts signed in on this machine, and the no-schedule reminder's settings of one.
        std::function<QStringList()> signedInAccounts;
        // Whole days after which the reminder shows (0: 2 days); nothing when it is switched off.
        std::function<std::optional<qint64>(const QString &account, const QString &profile)> reminderDays;
        // The reminder's marker file of the account.
        std::function<QString(const QString &account)> reminderMarker;
        // Shows the no-schedule reminder; without it the plain text goes through `alert`.
        std::function<void(const QString &account, const QString &profile)> noScheduledJobsAlert;
        // The failure record of a scheduled item's account: a hand-over that failed is counted
        // with its reason, and each pass checks whether the owner is to be told of failing days.
        std::function<void(const QuarvelScheduleItem &item, const QString &text)> recordResult;
        std::function<void(const QuarvelScheduleItem &item)> checkFailureAlert;
        // The account's low-battery rule for a due item; a skipped job's session log says why.
        std::function<bool(const QString &account, const QString &profile, const QuarvelScheduleItem &item)>
            skipForLowBattery;
        std::function<void(const QString &profile, const QuarvelScheduleItem &item)> writeBatterySessionLog;
        // The profile's "MagicFile" marker stands: a scheduled backup to the account is to be
        // confirmed first (`shouldSkipBackupforUser`).
        std::function<bool(const QString &profile)> magicFileExists;
        std::function<QDateTime()> clock;
        // The account's state on the sister service's account server, asked when a refused
        // sign-in gives none of the known reasons; without it the connection is blamed.
        std::function<OlderQuotaChecks::AccountStatus(const QString &account)> accountStatus;
        // The engine's session log of scheduled jobs, one line a call.
        std::function<void(const QString &line)> sessionLog;
        // Whether automatic sync is on in the account's settings.
        std::function<bool(const QString &account, const QString &profile)> autoSyncEnabled;
        // The session log's time text for "Start Time".
        std::function<QString()> sessionLogTime;
        // The profile's switch that disables all scheduled jobs is off ("SchedulerStatusFilePath" "0").
        std::function<bool(const QString &profile)> schedulesDisabled;
        // The drive listings are being re-indexed: no local backup starts meanwhile.
        std::function<bool()> reIndexing;
        // The windowed application runs an interactive backup of the account (the controller may
        // not start a backup now).
        std::function<bool(const QString &account)> interactiveBackupRunning;
        // An interactive operation of the account is registered: a backup or local backup for a
        // backup item, a restore or local restore for a restore item.
        std::function<bool(const QString &account, bool restore)> interactiveOperationRegistered;
        // The account's local-backup destination is a mounted, writable volume whose path and
        // permission marker files exist.
        std::function<bool(const QString &account, const QString &profile)> localDestinationUsable;
        // The account was cancelled ("accstat" "C" in its account details).
        std::function<bool(const QString &account, const QString &profile)> accountCancelled;
        // An administrator blocked the account's desktop notifications.
        std::function<bool(const QString &account, const QString &profile)> notificationsBlocked;
        // The profile's home folder, under which an item's relative process reference file lies.
        std::function<QString(const QString &profile)> homeFolder;
        // Removes the account's entries that name a session from the engine's logout-state file and
        // answers those sessions.
        std::function<QStringList(const QString &account)> clearLogoutSessions;
        // The job about to start continues the session log a signed-out session left.
        std::function<void(const QString &session)> keepSessionLog;
        // The account is a dedup account, whose quota the older checks do not refresh.
        std::function<bool(const QString &account)> dedupAccount;
        // Starts the account's total-quota check away from the pass.
        std::function<void(const QString &account, const QString &profile, const QuarvelScheduleItem &item)>
            refreshTotalQuota;
        // Waits within a pass (for a cancelled continuous backup to end, before a delayed start);
        // false when the runner stops meanwhile.
        std::function<bool(std::chrono::milliseconds)> wait;
    };

    struct Timings {
        std::chrono::milliseconds pass{30000};
        std::chrono::milliseconds cancelPoll{3000};
        // A job due while a continuous backup still runs starts this much later.
        std::chrono::milliseconds delayedStart{10000};
        // After this long without a job the last account's quota is checked again.
        std::chrono::minutes quotaRefresh{30};
    };

    explicit OlderScheduleRunner(Services services) : OlderScheduleRunner(std::move(services), Timings()) {}
    OlderScheduleRunner(Services services, Timings timings);
    ~OlderScheduleRunner();

    void start();
    void stop();

    // The start-up clean-up of the console profile's list, before the first pass: items left in
    // progress or cancelled are not started again, past immediate items that are done or never ran
    // go, and an item without a profile gets the console profile.
    void configureScheduledItems();
    // One pass (`readReferenceFile`).
    void readReferenceFile();
    // For each signed-in account without a backup item: the reminder's marker and, once it is old
    // enough, the reminder.
    void checkForNoScheduledJobs(const Items &items, const QString &profile);

    static QString noScheduledJobsMessage(const QString &account);
    // What a refused sign-in is reported as: the transfer engine's reply names the reason, else
    // the account server's state of the account does, else the connection is blamed, after the
    // item's details go to the session log.
    QString refusedSignInReason(const QString &account, const QString &profile,
                                const QuarvelScheduleItem &item, const QString &reply) const;
    static constexpr const char *kLowBatteryReport = "Backup has been skipped due to low battery";
    static constexpr const char *kVerificationTitle = "VERIFICATION TO AVOID ACCIDENTAL DATA BACKUP TO USER ACCOUNT";
    // Whether the account's scheduled backup is skipped: only while the marker stands. The engine
    // has nobody to answer the confirmation, so the answer is the safe "No".
    bool shouldSkipBackupforUser(const QString &account, const QString &profile) const;
    static constexpr const char *kSchedulesDisabledReport =
        "Unable to continue the operation. Reason: You have disabled all scheduled jobs.";
    static constexpr const char *kInteractiveBackupReport =
        "Schedule backup will be set to next frequency as an interactive backup is in progress.";
    static constexpr const char *kInteractiveRestoreReport =
        "Schedule restore will be set to next frequency as an interactive backup is in progress.";
    static constexpr const char *kDestinationReport =
        "Unable to perform scheduled local backup as destination volume has been ejected or lack proper "
        "permissions. Please choose another volume.";
    static constexpr const char *kReIndexingReport =
        "Unable to perform scheduled local backup as database re-indexing is in progress.";

private:
    void displayNoScheduledJobsAlertForUser(const QString &account, const QString &profile);
    bool waitPass(std::chrono::milliseconds period);
    // A wait within a pass: through `wait` when given.
    bool pause(std::chrono::milliseconds period);
    // A due item that did not start goes back to not started at its next time (an immediate one goes).
    void moveOnAfterRefusal(const QString &profile, const QuarvelScheduleItem &running, const QDateTime &now);
    // The item with its relative process reference file completed under the profile's home and
    // the profile named in its user name.
    QuarvelScheduleItem withCompletedReference(const QuarvelScheduleItem &item, const QString &profile) const;
    // The account's sessions leave the logout-state file once its item moved on or starts.
    QStringList clearLogoutSessions(const QString &account) const;
    void refreshQuota(const QString &account, const QString &profile, const QuarvelScheduleItem &item,
                      const QDateTime &now);

    Services mServices;
    Timings mTimings;
    std::thread mThread;
    std::mutex mLock;
    std::condition_variable mWake;
    bool mStop = false;
    // The account whose quota the last job checked, and when: only the pass's thread uses them.
    QString mQuotaAccount;
    QDateTime mQuotaTime;
};
