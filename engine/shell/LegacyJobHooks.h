#pragma once

#include "common/foundation/QuarvelScheduleItem.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class LegacyEngineRunner;

// What the bookkeeping of the older per-job transfer path asks of parts that live outside the
// shell: the in-controller transfer driver, the listing database of local backups, the job's
// reports and end-of-job steps, the quota file and the scheduler's status files. Start-up sets one
// object for all of them; without it the calls are left out with a daemon trace line.
class LegacyJobHooks {
public:
    virtual ~LegacyJobHooks() = default;

    // The transfer driver: records the job's engine errors, re-arms the schedule after the job and
    // deletes the job's process-file folder.
    virtual void parseError() = 0;
    virtual void postScheduleSettings() = 0;
    virtual void deleteProcessFileList() = 0;

    // Listing database of the local backup drive: writes what is still queued for the engine, and
    // tells the background updater that a backup ended ("bckp").
    virtual void insertPendingRecordsForEngine(const std::shared_ptr<LegacyEngineRunner> &engine) = 0;
    virtual void notifyDaemonWithOpCode(const QString &code) = 0;

    // End-of-job steps: the counts summary, the account's logout line, the end messages to the
    // monitors and the windowed application.
    virtual void logFileTransferCounts() = 0;
    virtual void logoutStr() = 0;
    virtual void closeBackupProgressWindow() = 0;
    // No scheduled or continuous backup is marked running any more.
    virtual void clearSchedulerBackupStatus() = 0;
    // The report of a finished job, with its status text (desktop notification, e-mail).
    virtual void sendNotificationReports(const QString &status) = 0;

    // The account's quota file, normalised: "TOTALQUOTASIZE" and "USEDQUOTASIZE" as numbers of
    // megabytes.
    virtual QVariantMap getQuotaDetailsForUser(const QString &user) = 0;

    // The profile of the schedule item the controller runs (gCurrentSchedule); null when none.
    virtual QString currentScheduleProfileName() = 0;

    struct AccountPlan {
        bool business = false;
        bool personal = false;
    };
    // The account's plan as its plan and account-type files give it.
    virtual AccountPlan accountPlanForUser(const QString &user) = 0;

    // What the older transfer driver answers to a job handed to it.
    struct JobStart {
        bool started = false;
        // The transfer engine's sign-in check reply when the account was refused.
        QString loginReply;
        // Any other reason the job did not start.
        QString failure;
    };
    // Hands a continuous backup of `paths` (the console account's changed files) to the transfer
    // driver, which marks itself running.
    virtual JobStart executeContinuousBackup(const QString &account, const QString &profile, const QStringList &paths)
    {
        Q_UNUSED(account)
        Q_UNUSED(profile)
        Q_UNUSED(paths)
        return {false, {}, QString::fromLatin1(kNoTransferDriver)};
    }
    // Hands a scheduled item to the transfer driver.
    virtual JobStart executeScheduledJob(const QString &account, const QString &profile,
                                         const QuarvelScheduleItem &item)
    {
        Q_UNUSED(account)
        Q_UNUSED(profile)
        Q_UNUSED(item)
        return {false, {}, QString::fromLatin1(kNoTransferDriver)};
    }
    // The user's feedback from the backup-failure window of a profile's monitor ("UserName",
    // "Email", "Phone", "Ticket", "Subject", "Message"), sent with the engine's logs; false when
    // it cannot be sent.
    virtual bool sendErrorReport(const QVariantMap &request, const QString &profile)
    {
        Q_UNUSED(request)
        Q_UNUSED(profile)
        return false;
    }
    static constexpr const char *kNoTransferDriver =
        "Unable to start the backup. Reason: the older transfer path is not available in this version.";
};
