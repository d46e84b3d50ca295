#pragma once

#include "engine/driver/DriverAccountCancel.h"
#include "engine/driver/DriverCriticalErrors.h"
#include "engine/driver/DriverEndServices.h"
#include "engine/driver/DriverState.h"

// The ends of a driver job, chosen by the end of its engines: the normal completion, a cancel (or
// the account's maintenance), the cut-off time, and the two connection failures (both engines'
// retries spent; an engine still flagged for a retry with none left); and the final clean-up that
// many parts of the driver call. Each end and the clean-up act once per job.
class DriverJobEnds {
public:
    static inline const QString kConnectionFailedBackup =
        QStringLiteral("Unable to continue backup operation. Reason: Connection to the server failed. Try later.");
    static inline const QString kConnectionFailedRestore =
        QStringLiteral("Unable to continue restore operation. Reason: Connection to the server failed. Try later.");
    static inline const QString kNoConnectionUpload = QStringLiteral("Unable to establish connection with the server.");
    static inline const QString kQuotaText = QStringLiteral(
        "You have exceeded the allocated quota limit. For further backups you have to upgrade your account.");

    DriverJobEnds(DriverState &state, DriverEndServices &services);

    // A new job: the once-only ends are open again.
    void startJob();

    // Each answers false when it had already run in this job.
    bool cancelEnd(int engine);
    bool cutoffEnd(int engine);
    void completionEnd(int engine);
    void connectionFailureA(int engine);
    void connectionFailureB(int engine);
    void cleanUpSection();
    // An engine's next list is gone when it is to be started: once both engines have stopped and
    // the list walk is done, the run ends as failed (nothing when it already ended).
    void clearTheBackupStatusDueToErrors(int engine);
    // The list writing stopped (a cancel) with no engine left to end the job.
    void stopSequence(const QString &firstTrace, const QString &secondTrace);
    // The list writing found nothing to back up.
    void emptySetEnd();
    // A restore with nothing to restore (or a search that failed for good) ends here.
    void endWithNothingRestored(const QString &report, const QString &reportTrace, bool deleteProcessFiles);
    // A local backup's destination volume is gone when an engine is (re)started: the run ends
    // for good with its report, once; a restart's report has a few more lines.
    void ejectedVolumeStop(bool restart, const QString &volume);
    static inline const QString kEjectedVolume =
        QStringLiteral("Unable to perform scheduled local backup as destination volume has been ejected or lack "
                       "proper permissions. Please choose another volume.");
    // The desktop report of a database-fed run: "Success" progress to the monitors and the run's
    // counts to the profile's monitors. Nothing in the engine asks for it.
    void showDesktopNotificationUponDBQuery();
    // A critical account error of the dedup flows ends the job at once.
    void criticalErrorEnd(const DriverCriticalErrors::Outcome &outcome);
    // What the account-cancel handling of the engines' error texts tells and stops, through the
    // same services as the other ends.
    DriverAccountCancel::Hooks accountCancelHooks();

    // Shared steps.
    void resetRetries();
    void schedulerIdle();
    void stopEngines();
    // The skip lists, the engines' file lists and the backup dictionaries of the ended job.
    void forgetJobLists();
    void flushAndNotify(int engine);

private:
    QVariantMap connectionDetails(const QString &message) const;
    void desktopNotification(const QVariantMap &details);
    void cleanUpReports(bool restore, bool cdp);
    // The desktop report's details with the job's counts (a failure count only when there is one).
    QVariantMap countedDetails(const QString &scheduledType) const;
    // A stopped run's files, flags, retries, counts, scheduler mark and tunnels.
    void endRun();

    DriverState &mState;
    DriverEndServices &mServices;
    bool mFirstTimeCancel = true;
    bool mFirstTimeCutoff = true;
};
