#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <optional>

class OnlineLogController;
class QuarvelScheduleItem;

// What a job of the older per-job path asks of the engine shell when it starts and ends: its
// counts summary and logout line, the end messages to the monitors and applications, the session
// record in the profile's day file, the report of the finished job and the scheduled job's failure
// record. The shell installs its object at start-up; a job that finds none fails with
// `kNotInstalled` rather than end without its session closed.
class LegacyJobSessionServices {
public:
    virtual ~LegacyJobSessionServices() = default;

    // What the transfer driver counted beyond the controller's four counts.
    struct JobTotals {
        qint32 verificationFailed = 0;
        quint64 backedUpBytes = 0;
        QStringList skippedFiles;
        bool filesExcluded = false;
        // Some drive of the backup set was found gone during the job.
        bool volumesEjected = false;
        bool underMaintenance = false;
        // The schedule's start of the job; none for a continuous backup or an unscheduled job.
        QDateTime scheduledStart;
        // A job of the per-job path gives its own counts and names: the controller's state is the
        // in-controller driver's, not this job's.
        struct JobCounts {
            QString account;
            QString profile;
            bool restore = false;
            // A backup to a local drive or Wi-Fi device.
            bool local = false;
            // A restore from a local backup disk or device.
            bool localRestore = false;
            qint32 total = 0;
            qint32 inSync = 0;
            qint32 success = 0;
            qint32 failures = 0;
            QString sessionLogPath;
            // "MM-dd-yyyy HH:mm:ss" of the job's start.
            QString startTime;
            // The computer folder on the account the session upload goes to (a dedup restore's
            // source computer); without one the controller's.
            QString computerName;
            // A job of the in-controller driver: run by the schedule (its record, notices and
            // final status say so, and its counts summary goes into its own session log), or a
            // continuous backup; a connection failure ended it.
            bool scheduled = false;
            bool continuous = false;
            bool connectionError = false;
            // How the job ended by its own counts ("Success", "Success*", "Failure",
            // "Cancelled"); empty while it runs.
            QString statusWord;
            // A job of the per-job path that ended failing, and the error text it ended with
            // (empty when none was given).
            bool failedEnd = false;
            QString errorText;
            // A backup of the per-job path that ended over its account's quota.
            bool overQuotaEnd = false;
            // The job was cancelled (its word may still say "Failure", after a drive was ejected).
            bool cancelledEnd = false;
            // The job's own session-log keeper (its status and operation log); it outlives the
            // job's closing. None: the engine's shared keeper.
            OnlineLogController *keeper = nullptr;
        };
        std::optional<JobCounts> job;
    };

    // A new job: its summary, logout line, session close and report may run once again.
    virtual void startJob() = 0;
    // A job of the per-job path has started: the monitors of the account's profiles hear of it
    // ("InProgressLog" with the status "Inprogress").
    virtual void jobStarted(const JobTotals::JobCounts &job) { (void)job; }
    virtual void setJobTotals(const JobTotals &totals) = 0;
    // The counts summary (once per job) and "<account> has logged out" (once per job).
    virtual void logFileTransferCounts() = 0;
    virtual void logoutStr() = 0;
    // The job is over for the monitors and the applications following it.
    virtual void closeBackupProgressWindow() = 0;
    // Closes the job's session once: the record in the day file and the end notices. Returns the
    // status word kept for the report.
    virtual QString uploadSessionLog(const QString &statusText) = 0;
    // The report of a finished job (desktop notification, e-mail), once per job.
    virtual void sendNotificationReports(const QString &status) = 0;
    // The account's listing is refreshed after a job ("bckp" after a backup, with the job's set).
    virtual void notifyListing(const QString &code, const QStringList &backupSet, const QString &account,
                               const QString &profile)
    {
        (void)code, (void)backupSet, (void)account, (void)profile;
    }
    // A scheduled job that did not succeed is counted towards the failure alert.
    virtual void recordScheduledJobFailure(const QuarvelScheduleItem &item, const QString &text) = 0;

    // The object start-up installed, held weakly (its owner keeps it); null before, after its
    // owner is gone, or in a test that installs none.
    static std::shared_ptr<LegacyJobSessionServices> installed();
    static void install(std::shared_ptr<LegacyJobSessionServices> services);

    // The closing steps of a finished job through the installed services, in their order: the
    // totals, the counts summary, the report with the status text, the logout line and the end
    // messages. Nothing without installed services.
    static void closeJob(const JobTotals &totals, const QString &statusText);

    static constexpr const char *kNotInstalled =
        "Unable to start the job. Reason: the job's session services are not available.";
};
