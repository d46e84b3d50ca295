#pragma once

#include "common/platform/ChildProcessSpawner.h"
#include "engine/legacy/LegacyJobSessionServices.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class SchedulePower;
class ZazivurAvevezController;

// End-of-job steps of the older per-job path: the counts as the summary states them, the
// account's logout line, the end messages of the job, and the power-off after a scheduled job
// when the account asked for it.
class LegacyJobSummary {
public:
    struct Counts {
        qint32 total = 0;
        qint32 success = 0;
        qint32 verificationFailed = 0;
        qint32 failure = 0;
    };

    // The power-off goes to logind (LogindSchedulePower on the system bus unless one is given).
    explicit LegacyJobSummary(ZazivurAvevezController &controller,
                              std::shared_ptr<SchedulePower> power = nullptr);

    // Negative counts read as 0, and the transferred files never exceed the files considered;
    // files that failed verification are not counted as transferred.
    static Counts tidiedCounts(Counts counts);
    // The failures as the summary states them: what was neither transferred nor already there,
    // for a recorded failure count within the files considered (and an account not under
    // maintenance); otherwise the recorded count.
    static qint32 statedFailures(const Counts &counts, qint64 filesInSync, bool underMaintenance);

    // What the transfer driver counted beyond the controller's four counts.
    using JobTotals = LegacyJobSessionServices::JobTotals;
    // A new job: the summary and the logout line may be written once again.
    void startJob();
    void setJobTotals(const JobTotals &totals);
    JobTotals jobTotals() const;
    // The counts summary of the job, once per job: to the daemon session log and the summary file
    // (the session log with ".summary" added; while a continuous backup runs, the session log).
    void logFileTransferCounts();
    // The lines the summary writes, for the daemon session log and the summary file.
    struct SummaryLines {
        QStringList daemonSession;
        QStringList summaryFile;
        QStringList sessionLog;
        qint32 failures = 0;
    };
    struct SummaryInput {
        Counts counts;
        qint64 filesInSync = 0;
        bool restore = false;
        bool local = false;
        bool continuous = false;
        bool plainAccount = false; // the account keeps no file database (type 0)
        JobTotals totals;
        bool volumesEjected = false;
    };
    static SummaryLines summaryLines(const SummaryInput &input);
    // "<account> has logged out" to the daemon session log, once per job.
    void logoutStr();
    // The job is over: the pause file of the scheduled account set to "0", "Progress" "Success"
    // to the monitors (and the signed-in account's applications when they follow the job),
    // "ScheduledBackupStatus" "Terminate" and, without a continuous backup, "SetResumeState".
    // A step that throws is traced; a running backup's pending listing records of both engines are
    // still written. The engine goes on serving its other users.
    void closeBackupProgressWindow();
    // After a scheduled job: powers the machine off when the account's "PowerAfterScheduledJob "
    // (with its trailing blank) is true and no continuous backup runs; otherwise clears the
    // shutting-down flag.
    // The job's session log (when it has one) is told too.
    // The power-off is decided for the user of the job's profile (the console's when the job names
    // none) as the system's policy decides it for her session; a refusal is told in the session
    // log as well and clears the flag.
    void checkForSystemShutdown(const QString &account, const QString &profile, bool continuous,
                                const QString &sessionFile);
    // At the start of a job end that ends with the shutdown check, before its reports: the
    // shutting-down flag says whether a power-off follows (the account asked for it and no
    // continuous backup runs), so that the job's e-mail can say so.
    void notePowerOffAfterJob(const QString &account, bool continuous);
    // A machine woken for the job is put back to sleep 40 s after its report, through logind, when
    // the user of the job's profile may.
    void sleepAfterWakeForJob(const QString &profile);
    // The account chose to power the machine off after its scheduled jobs.
    bool powerOffAsked() const;
    bool powerOffAsked(const QString &account) const;
    // A continuous backup's day file in the session-log folder: " MM-dd-yyyy-00-00-00" under
    // "<folder>Backup"; empty without the folder setting.
    QString continuousDayFile(const QDate &day) const;
    // A continuous job's own session log merged into, or moved to, today's day file.
    void keepContinuousSessionLog(const QString &session) { mergeContinuousSessionLog(session); }

private:
    // The user a power request of the job is decided for; nothing (and why) without an account.
    std::optional<ChildUser> requesterOf(const QString &profile, QString *why) const;
    // The continuous backup's session log merged into, or moved to, today's day file.
    void mergeContinuousSessionLog(const QString &session);
    // Once the continuous job's clean-up ran, the job and the session log are no longer continuous.
    void endContinuousJobAfterCleanup();
    void closeBackupProgressWindowSteps();
    ZazivurAvevezController &mController;
    std::shared_ptr<SchedulePower> mPower;
    std::atomic<bool> mCountsWritten{false};
    mutable std::mutex mTotalsLock;
    JobTotals mTotals;
};
