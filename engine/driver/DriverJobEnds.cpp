#include "engine/driver/DriverJobEnds.h"

#include "common/foundation/QuarvelScheduleItem.h"

namespace {
const QString kNoFilesReport =
    QStringLiteral("\nUnable to perform the Backup operation. \nReason : There are no files to backup");
const QString kEncryptionLine =
    QStringLiteral("\n[Unable to continue the backup operation. Reason : encryption verification failed]");
const QString kMaintenanceStop = QStringLiteral("Backup operation stopped. Reason: Account is under maintenance");
const QString kUnexpected = QStringLiteral("Unable to continue the backup operation. Reason : Unexpected error. ");
} // namespace

DriverJobEnds::DriverJobEnds(DriverState &state, DriverEndServices &services) : mState(state), mServices(services)
{
}

void DriverJobEnds::startJob()
{
    mFirstTimeCancel = true;
    mFirstTimeCutoff = true;
}

void DriverJobEnds::resetRetries()
{
    std::lock_guard guard(mState.lock());
    mState.mEngineOneRetryFlag = mState.mEngineTwoRetryFlag = false;
    mState.mEngineOneRetryInProgress = mState.mEngineTwoRetryInProgress = false;
    mState.mRetryCountEngine1 = mState.mRetryCountEngine2 = 0;
}

void DriverJobEnds::endRun()
{
    std::lock_guard guard(mState.lock());
    mServices.deleteProcessFiles();
    mState.mIsBackupRunning = false;
    mState.setRunning(false);
    resetRetries();
    mServices.logTransferCounts();
    mServices.clearSchedulerBackupStatus();
    mServices.cleanExecutables();
}

QVariantMap DriverJobEnds::countedDetails(const QString &scheduledType) const
{
    QVariantMap details = mServices.desktopDetails();
    details.insert(QStringLiteral("ScheduledType"), scheduledType);
    details.insert(QStringLiteral("NextScheduledItem"), mServices.nextScheduledItemText());
    details.insert(QStringLiteral("SuccessCount"), QString::number(mState.mSuccessCount));
    if (mState.mFailureCount > 0)
        details.insert(QStringLiteral("FailureCount"), QString::number(mState.mFailureCount));
    details.insert(QStringLiteral("SyncFileCount"), QString::number(mState.mFileInSyncCount));
    details.insert(QStringLiteral("TotalCount"), QString::number(mState.mTotalFileCount));
    details.insert(QStringLiteral("SessionLogPath"), mState.mSessionFilePath);
    return details;
}

void DriverJobEnds::schedulerIdle()
{
    {
        std::lock_guard guard(mState.lock());
        mState.mSchedulerState = QStringLiteral("0");
    }
    mServices.writeSchedulerState(QStringLiteral("0"));
}

void DriverJobEnds::stopEngines()
{
    mServices.stopEngine(1);
    if (mState.shouldStartEngineTwo)
        mServices.stopEngine(2);
}

void DriverJobEnds::flushAndNotify(int engine)
{
    if (mState.isRestore)
        return;
    mServices.flushListing(engine);
    mServices.notifyListing();
}

void DriverJobEnds::desktopNotification(const QVariantMap &details)
{
    if (mState.shouldDisplayDesktopNotificationForEnterpriseAccount)
        mServices.sendDesktopNotification(details);
}

QVariantMap DriverJobEnds::connectionDetails(const QString &message) const
{
    QVariantMap details = mServices.desktopDetails();
    details.insert(QStringLiteral("ScheduledType"), mState.isRestore ? QStringLiteral("Restore") : QStringLiteral("Backup"));
    details.insert(QStringLiteral("ErrorMessage"), message);
    return details;
}

void DriverJobEnds::completionEnd(int engine)
{
    std::lock_guard guard(mState.lock());
    mServices.trace(QStringLiteral("In  ( mIsBackupRunning )"));
    mState.setRunning(false);
    schedulerIdle();
    mState.mIsBackupRunning = false;
    mServices.notePowerOffAfterJob();
    mServices.trace(QStringLiteral("Close Progress window.10"));
    resetRetries();
    mServices.parseErrorSummary();
    mServices.postScheduleSettings();
    const bool clean = mState.mFailureCount == 0 && !mState.mAccountUnderMaintananceErrFlag;
    if (mState.isRestore) {
        if (clean) {
            mServices.logTransferCounts();
            mServices.daemonSessionLine(QStringLiteral("Restore completed successfully"));
            mServices.sessionLine(QStringLiteral("\nRestore completed successfully"));
        }
        stopEngines();
    } else if (!mState.mVornQuotaExceeded && !mState.bNoBackup2GBLimit) {
        if (clean) {
            mServices.logTransferCounts();
            mServices.daemonSessionLine(QStringLiteral("Backup completed successfully"));
            mServices.sessionLine(QStringLiteral("\nBackup completed successfully"));
        }
        flushAndNotify(engine);
        stopEngines();
    } else {
        flushAndNotify(engine);
        stopEngines();
        mServices.stopSizing();
        mServices.stopRSyncOperation();
        mState.isFailureMessage = true;
        if (mState.mVornQuotaExceeded)
            mServices.writeHardLimitDetailsToLogSendnotification();
        else
            mServices.writeQuotaExcededDetailsToLogSendnotification();
    }
    mServices.trace(QStringLiteral("sendNotificationReports 14"));
    mServices.logoutLine();
    const bool nothingDone =
        mState.mTotalFileCount > 0 && mState.mSuccessCount == 0 && mState.mFileInSyncCount == 0;
    if (!mState.isRestore && nothingDone)
        mServices.countBackupFailure(QStringLiteral("Backup failed"));
    mServices.closeProgressWindow();
    mServices.clearSchedulerBackupStatus();
    mServices.cleanExecutables();
    mServices.deleteProcessFiles();
    if (nothingDone) {
        mState.isFailureMessage = true;
        if (!mState.isUpdatedquotaDetailsMsg)
            mServices.sendReports(QStringLiteral("  "));
        mServices.trace(QStringLiteral("sendNotificationReports 15"));
    } else {
        const QVariantMap details =
            countedDetails(mState.isRestore ? QStringLiteral("Restore") : QStringLiteral("Backup"));
        desktopNotification(details);
        mState.mIsScheduleJobFinished = true;
    }
    mServices.trace(QStringLiteral("sendNotificationReports 16"));
    mServices.releaseBackupDictionaries();
    mServices.checkForShutdown();
    mServices.cdpOff();
    mState.mISCDPBackupRunning = false;
}

bool DriverJobEnds::cancelEnd(int engine)
{
    std::lock_guard guard(mState.lock());
    if (!std::exchange(mFirstTimeCancel, false))
        return false;
    // The schedule's re-arm below ends the scheduled state; the lines below still need it.
    const bool scheduled = mState.mISScheduleBackup;
    const bool cdp = mState.mISCDPBackupRunning;
    const bool reported = mState.isCleanUpCalledOnce;
    mServices.trace(QStringLiteral("ProcessFinishedOfEngine : BackupCancel | AccountUnderMaintanance | firstTimeCancel"));
    mServices.closeProgressWindow();
    mServices.deleteProcessFiles();
    mServices.postScheduleSettings();
    mState.mIsBackupRunning = false;
    mState.setRunning(false);
    schedulerIdle();
    mServices.logTransferCounts();
    resetRetries();
    mServices.parseErrorSummary();
    mServices.clearSchedulerBackupStatus();
    mServices.cleanExecutables();
    if (mState.mAccountUnderMaintananceErrFlag) {
        mServices.daemonSessionLine(kMaintenanceStop);
        mServices.sessionLine(kMaintenanceStop);
        mServices.sendReports(mState.isRestore
                                  ? QStringLiteral("Restore operation stopped. Reason: Account is under maintenance")
                                  : kMaintenanceStop);
    } else {
        if (scheduled) {
            if (mState.isRestore) {
                mServices.daemonSessionLine(QStringLiteral("Restore operation cancelled by user"));
                mServices.sessionLine(QStringLiteral("Restore operation cancelled by the user"));
            } else {
                mServices.daemonSessionLine(QStringLiteral("Backup operation cancelled by user"));
                mServices.sessionLine(QStringLiteral("Backup operation cancelled by the user"));
            }
        }
        // A clean-up on the way here has reported the cancel already.
        if (!reported)
            mServices.sendReports(mState.isRestore ? QStringLiteral(" The scheduled restore has been cancelled.")
                                      : cdp        ? QStringLiteral(" The continuous backup has been cancelled.")
                                                   : QStringLiteral(" The scheduled backup has been cancelled."));
    }
    flushAndNotify(engine);
    stopEngines();
    mServices.stopSizing();
    mServices.closeProgressWindow();
    mServices.logoutLine();
    mState.mIsBackupCancel = false;
    mState.mAccountUnderMaintananceErrFlag = false;
    forgetJobLists();
    mServices.cdpOff();
    mState.mISCDPBackupRunning = false;
    return true;
}

void DriverJobEnds::forgetJobLists()
{
    mState.mfilesToBeSkippedForEngineOne.clear();
    mState.mfilesToBeSkippedForEngineTwo.clear();
    mState.mEngineOneBackupFileList.clear();
    mState.mEngineTwoBackupFileList.clear();
    mServices.releaseBackupDictionaries();
}

bool DriverJobEnds::cutoffEnd(int engine)
{
    std::lock_guard guard(mState.lock());
    if (!std::exchange(mFirstTimeCutoff, false))
        return false;
    mServices.trace(QStringLiteral("ProcessFinishedOfEngine : CutoffBackup"));
    mServices.notePowerOffAfterJob();
    mServices.closeProgressWindow();
    // The settings file gives the cut-off back in UTC; the user set it on their own clock.
    const QString time = mState.cutOffTime.toLocalTime().toString(QStringLiteral("hh:mm:ss AP"));
    mServices.deleteProcessFiles();
    mServices.postScheduleSettings();
    mState.mIsBackupRunning = false;
    mState.setRunning(false);
    schedulerIdle();
    const QString stopped = QStringLiteral(" Backup stopped due to cut-off time (%1) set by you").arg(time);
    mServices.sessionLine(stopped);
    mServices.summaryLine(
        QStringLiteral("Backup stopped due to cut-off time (%1) set by you. Click here to edit the cut-off time.\n")
            .arg(time));
    mServices.logTransferCounts();
    mState.mIsBackupCancel = false;
    mState.mAccountUnderMaintananceErrFlag = false;
    resetRetries();
    mServices.parseErrorSummary();
    mServices.clearSchedulerBackupStatus();
    mServices.cleanExecutables();
    mServices.daemonSessionLine(stopped);
    mServices.trace(QStringLiteral(" Backup stopped due to cut-off time (%1) set by you")
                        .arg(mState.cutOffTime.toString(Qt::ISODate)));
    mServices.sendReports(stopped + QLatin1Char('.'));
    flushAndNotify(engine);
    stopEngines();
    mServices.stopSizing();
    mServices.stopRSyncOperation();
    mServices.closeProgressWindow();
    mServices.logoutLine();
    mState.mIsCutoffBackup = false;
    forgetJobLists();
    mServices.checkForShutdown();
    mServices.cdpOff();
    mState.mISCDPBackupRunning = false;
    return true;
}

void DriverJobEnds::connectionFailureA(int engine)
{
    std::lock_guard guard(mState.lock());
    mServices.trace(QStringLiteral("ProcessFinishedOfEngine : Retry count of both the engines have exceeded 20"));
    mServices.closeProgressWindow();
    mState.mIsBackupRunning = false;
    resetRetries();
    if (mServices.engineRunning(2))
        mServices.stopEngine(2);
    if (mServices.engineRunning(1))
        mServices.stopEngine(1);
    mServices.parseErrorSummary();
    mServices.clearSchedulerBackupStatus();
    mServices.cleanExecutables();
    QString text = kConnectionFailedRestore;
    if (!mState.isRestore) {
        mState.isConnectionError = true;
        text = kConnectionFailedBackup;
    }
    mServices.daemonSessionLine(text);
    mServices.sessionLine(text);
    flushAndNotify(engine);
    stopEngines();
    mServices.stopSizing();
    mServices.closeProgressWindow();
    mState.setRunning(false);
    schedulerIdle();
    mServices.cleanExecutables();
    mServices.deleteProcessFiles();
    mServices.logTransferCounts();
    mServices.logoutLine();
    mServices.postScheduleSettings();
    const QVariantMap details = connectionDetails(text);
    desktopNotification(details);
    mServices.trace(QStringLiteral(
        "ProcessFinishedOfEngine : Unable to continue operation. Reason: Connection to the server failed. Try later , return"));
    mServices.cdpOff();
    mState.mIsBackupRunning = false;
    mState.setRunning(false);
    resetRetries();
    mServices.releaseBackupDictionaries();
    mServices.uploadSessionLog(kNoConnectionUpload);
    mServices.summaryLine(text);
    mState.mIsScheduleJobFinished = true;
    mServices.checkForShutdown();
    mState.mISCDPBackupRunning = false;
}

void DriverJobEnds::connectionFailureB(int engine)
{
    std::lock_guard guard(mState.lock());
    mServices.trace(QStringLiteral("Stopping both the engines since oneengine count>10 and one engine encounterd retry."));
    mState.mIsBackupRunning = false;
    resetRetries();
    if (mServices.engineRunning(2))
        mServices.stopEngine(2);
    if (mServices.engineRunning(1))
        mServices.stopEngine(1);
    mServices.parseErrorSummary();
    mServices.clearSchedulerBackupStatus();
    mServices.cleanExecutables();
    mState.isConnectionError = true;
    // The older text is the backup's for restores too.
    const QString text = kConnectionFailedBackup;
    mServices.daemonSessionLine(text);
    mServices.sessionLine(text);
    mState.setRunning(false);
    schedulerIdle();
    mServices.daemonTrace(QStringLiteral(
        "Before calling Delete process file called from processFinishedOfEngine in progress window closing part"));
    mServices.closeProgressWindow();
    mServices.deleteProcessFiles();
    mServices.trace(QStringLiteral(
        "After calling Delete process file called from processFinishedOfEngine in progress window closing part"));
    flushAndNotify(engine);
    stopEngines();
    mServices.stopSizing();
    mServices.stopRSyncOperation();
    mServices.closeProgressWindow();
    mServices.logTransferCounts();
    mServices.logoutLine();
    mServices.postScheduleSettings();
    mServices.summaryLine(text);
    desktopNotification(connectionDetails(text));
    mServices.trace(QStringLiteral("showDesktopNotification 2"));
    mServices.releaseBackupDictionaries();
    mServices.uploadSessionLog(kNoConnectionUpload);
    mServices.checkForShutdown();
    mState.mIsScheduleJobFinished = true;
    mServices.cdpOff();
    mState.mISCDPBackupRunning = false;
}

void DriverJobEnds::cleanUpSection()
{
    std::lock_guard guard(mState.lock());
    if (std::exchange(mState.mCleanupCalledOnce, true))
        return;
    mServices.notePowerOffAfterJob();
    const bool restore = mState.isRestore;
    const bool local = mState.mIsLocalBackup;
    const bool cdp = mState.mISCDPBackupRunning;
    const int type = mServices.accountType();
    if (!restore && !local && type == 1)
        mServices.dedupCleanup();
    mState.fileInSyncCount += qint32(mState.successFileCount);
    if (type != 0)
        mState.mFileInSyncCount = mState.fileInSyncCount;
    if (local)
        mServices.endWifiPhase();
    mState.isLessThan3MBBackupStartedSchB = false;
    mState.shouldStartBackupForLessThan3MBSchB = false;
    mServices.closeProgressWindow();
    mServices.parseErrorSummary();
    mServices.postScheduleSettings();
    mServices.stopRSyncOperation();
    mServices.stopSizing();
    mServices.clearSchedulerBackupStatus();
    if (mState.mSuccessCount > mState.mTotalFileCount)
        mState.mSuccessCount = mState.mTotalFileCount;
    if (!restore) {
        if (local && type == 0) {
            mServices.flushListing(1);
            mServices.flushListing(2);
            mServices.notifyListing();
        } else if (!local) {
            mServices.updateStatusCleanInDBInBackground();
            mState.isOperationFinisheds = true;
            mState.isScheduleBackup = false;
            mServices.notifyListing();
        }
    }
    mServices.deleteProcessFiles();
    if (!restore && mState.mTotalFileCount >= 1 && mState.mSuccessCount == 0 && mState.mFileInSyncCount == 0)
        mServices.countBackupFailure(mState.mVornQuotaExceeded ? kQuotaText : QStringLiteral("Backup failed"));

    const bool retriesSpent = mState.mRetryCountEngine1 >= 20 || mState.mRetryCountEngine2 >= 20;
    if (retriesSpent && mServices.numberOfFilesInSync() + mState.mSuccessCount != mState.mTotalFileCount) {
        mServices.trace(QStringLiteral("Entered error part. Retry count of both the engines have exceeded 10"));
        mServices.trace(QStringLiteral("Close Progress window.88"));
        mServices.trace(QStringLiteral("In  ( !mIsBackupCancel && mRetryCount >= 20  && mISProcessFailed && !mIsFectchFromServer)"));
        const QString text = restore ? kConnectionFailedRestore : kConnectionFailedBackup;
        mServices.daemonSessionLine(text);
        mServices.sessionLine(text);
        if (!restore)
            mServices.summaryLine(text);
        desktopNotification(connectionDetails(text));
        mServices.uploadSessionLog(kNoConnectionUpload);
    } else {
        cleanUpReports(restore, cdp);
    }
    resetRetries();
    const bool clean = mState.mFailureCount == 0 && !mState.mAccountUnderMaintananceErrFlag && !mState.mVornQuotaExceeded
        && !mState.mIsBackupCancel && !mState.isEncryptionVerificationFailed && !mState.bNoBackup2GBLimit;
    if (clean && restore) {
        mServices.daemonSessionLine(QStringLiteral("Restore completed successfully"));
        mServices.daemonTrace(QStringLiteral("Restore completed successfully"));
        mServices.sessionLine(QStringLiteral("\nRestore completed successfully"));
    } else if (clean && mState.mTotalFileCount > 0) {
        mServices.daemonSessionLine(QStringLiteral("Backup completed successfully"));
        mServices.daemonTrace(QStringLiteral("Backup completed successfully"));
        mServices.sessionLine(QStringLiteral("\nBackup completed successfully"));
    }
    if (clean && !restore && local)
        mServices.writeLocalBackupMarker();
    // The Time Machine folders' attributes go up beside a backup that was not cancelled.
    if (!restore && !mState.mIsBackupCancel)
        mServices.backupXattributes();
    if (restore && mState.mIsVornUser && mState.mDestinationNotFound) {
        const QString missing =
            QStringLiteral("Unable to perform the restore operation. Reason: Restore location does not exist.");
        mServices.sessionLine(missing);
        mServices.daemonTrace(missing);
    }
    mServices.cleanExecutables();
    mServices.logTransferCounts();
    mState.mIsBackupRunning = false;
    mState.setRunning(false);
    schedulerIdle();
    mServices.logoutLine();
    mServices.daemonTrace(QStringLiteral("Cleanup Section Exit : backup type %1").arg(int(local)));
    mState.isCleanUpCalledOnce = true;
    mState.mIsScheduleJobFinished = true;
    mServices.checkForShutdown();
    if (mState.gCurrentSchedule && !mState.gCurrentSchedule->profileName().isEmpty())
        mServices.stopProgressChannel(restore ? QStringLiteral("Restore") : QStringLiteral("Backup"),
                                      restore ? QStringLiteral("4") : QStringLiteral("2"));
}

void DriverJobEnds::cleanUpReports(bool restore, bool cdp)
{
    if (mState.mFailureCount >= 1 && mState.mTotalFileCount >= 1) {
        mState.isFailureMessage = true;
        if (restore && mState.mDestinationNotFound) {
            mServices.sendReports(
                QStringLiteral("Unable to perform the Restore operation, Reason: Restore location does not exist."));
        } else if (mState.mVornQuotaExceeded) {
            mServices.trace(kQuotaText);
            mServices.writeHardLimitDetailsToLogSendnotification();
        } else if (mState.mIsLocalBackup && mState.isQuarvelWifiDevice) {
            mServices.trace(QStringLiteral("Unable to perform scheduled local wifi backup as destination volume has been "
                                           "ejected or lack proper permissions. Please choose another volume."));
            mServices.sendReports(QStringLiteral("Unable to perform scheduled local backup as destination volume has "
                                                 "been ejected or lack proper permissions. Please choose another volume."));
        } else if (mState.isEncryptionVerificationFailed) {
            mServices.daemonSessionLine(QStringLiteral("\nencryption verification failed"));
            mServices.sessionLine(QStringLiteral(
                "\n[Unable to continue the backup operation. Reason : encryption verification failed]["));
            if (!cdp)
                mServices.summaryLine(kEncryptionLine);
            mServices.sendReports(QStringLiteral("encryption verification failed"));
        } else {
            mServices.sendReports(QStringLiteral("  "));
        }
        mServices.trace(QStringLiteral("sendNotificationReports 115"));
    } else if (mState.mVornQuotaExceeded) {
        mServices.daemonTrace(kQuotaText);
        mServices.writeHardLimitDetailsToLogSendnotification();
    } else if (mState.isEncryptionVerificationFailed) {
        mServices.daemonSessionLine(QStringLiteral("\nencryption verification failed"));
        mServices.sessionLine(kEncryptionLine);
        if (!cdp)
            mServices.summaryLine(kEncryptionLine);
        mServices.sendReports(QStringLiteral("encryption verification failed"));
    } else if (mState.bNoBackup2GBLimit) {
        // Files of the set were held back for the quota: the run did not back its set up.
        mState.isFailureMessage = true;
        mServices.writeQuotaExcededDetailsToLogSendnotification();
    } else if (mState.mAccountUnderMaintananceErrFlag) {
        const QString text = QStringLiteral("Account is under maintenance");
        mServices.daemonSessionLine(text);
        mServices.sessionLine(text);
        mServices.daemonTrace(text);
        if (!cdp)
            mServices.summaryLine(QLatin1Char('\n') + text);
        if (!restore)
            mServices.sendReports(kMaintenanceStop);
    } else if (mState.mIsUnauthorizedUser) {
        mServices.daemonSessionLine(kUnexpected);
        mServices.sessionLine(kUnexpected);
        mServices.daemonTrace(kUnexpected);
        if (!cdp)
            mServices.summaryLine(QLatin1Char('\n') + kUnexpected);
        if (!restore)
            mServices.sendReports(kUnexpected);
    } else if (!mState.mIsBackupCancel && !mState.mIsCutoffBackup) {
        mServices.sendReports(mState.mTotalFileCount != 0 ? QStringLiteral("Completed Successfully") : kNoFilesReport);
    } else if (!mState.mIsBackupCancel) {
        mServices.sendReports(QStringLiteral("Backup stopped due to cut-off time"));
    } else {
        mServices.sendReports(QStringLiteral(" The scheduled backup has been cancelled."));
    }
}

void DriverJobEnds::criticalErrorEnd(const DriverCriticalErrors::Outcome &outcome)
{
    std::lock_guard guard(mState.lock());
    const bool cdp = mState.mISCDPBackupRunning;
    // The job failed, whatever its counters say.
    mState.isFailureMessage = true;
    if (outcome.underMaintenance)
        mState.mAccountUnderMaintananceErrFlag = true;
    if (outcome.passwordMismatch) {
        ++mState.mFailureCount;
        QVariantMap details = mServices.desktopDetails();
        details.insert(QStringLiteral("ScheduledType"), mState.isRestore ? QStringLiteral("Restore") : QStringLiteral("Backup"));
        details.insert(QStringLiteral("ErrorMessage"),
                       DriverCriticalErrors::passwordMismatchMessage(mState.isRestore, mState.mIsLocalBackup));
        desktopNotification(details);
    }
    mServices.daemonTrace(outcome.reason);
    mServices.daemonSessionLine(outcome.reason);
    mServices.sessionLine(outcome.reason);
    if (!cdp)
        mServices.summaryLine(outcome.reason);
    mServices.closeProgressWindow();
    for (const QString &message : outcome.clientMessages)
        mServices.sendClientMessage(message);
    if (!cdp) {
        if (mState.mIsBackupRunning) {
            mServices.postScheduleSettings();
            mServices.sendReports(outcome.reason);
        }
    } else if (outcome.keepsContinuousLog) {
        mServices.keepContinuousLog();
        mServices.sendReports(outcome.reason);
    }
    mServices.daemonTrace(QStringLiteral("sendNotificationReports 02"));
    mServices.stopSizing();
    mServices.deleteProcessFiles();
    mState.mEngineOneRetryFlag = mState.mEngineTwoRetryFlag = false;
    mState.mRetryCountEngine1 = mState.mRetryCountEngine2 = 0;
    mState.mCleanupCalledOnce = true;
    mServices.cdpOff();
    mState.mIsBackupRunning = false;
    mState.mISCDPBackupRunning = false;
    mState.setRunning(false);
    schedulerIdle();
    mState.mISScheduleBackup = false;
    mState.shouldSendScheduleProgress = false;
    mServices.countBackupFailure(QStringLiteral("Backup failed"));
}

DriverAccountCancel::Hooks DriverJobEnds::accountCancelHooks()
{
    DriverAccountCancel::Hooks hooks;
    hooks.trace = [this](const QString &line) { mServices.daemonTrace(line); };
    hooks.logMessage = [this](const QString &message, bool continuous) {
        mServices.daemonSessionLine(message);
        mServices.sessionLine(message);
        if (!continuous)
            mServices.summaryLine(message);
    };
    hooks.closeProgressWindow = [this] { mServices.closeProgressWindow(); };
    hooks.sendToApplication = [this](const QVariantMap &message) {
        mServices.sendClientMessage(message.value(QStringLiteral("type")).toString());
    };
    hooks.sendToScheduleMonitor = [this](const QVariantMap &message) {
        mServices.sendDesktopNotification(message.value(QStringLiteral("data")).toMap());
    };
    hooks.desktopNotificationDetails = [this] { return mServices.desktopDetails(); };
    hooks.postScheduleSettings = [this] { mServices.postScheduleSettings(); };
    hooks.sendNotificationReports = [this](const QString &message) { mServices.sendReports(message); };
    hooks.moveSessionLogToDayLog = [this] { mServices.keepContinuousLog(); };
    hooks.killFileManagers = [this] { mServices.stopSizing(); };
    hooks.deleteProcessFileList = [this] { mServices.deleteProcessFiles(); };
    hooks.writeSchedulerIdle = [this] { schedulerIdle(); };
    hooks.recordScheduleFailure = [this] { mServices.countBackupFailure(QStringLiteral("Backup failed")); };
    hooks.continuousLogOff = [this] { mServices.cdpOff(); };
    return hooks;
}

void DriverJobEnds::endWithNothingRestored(const QString &report, const QString &reportTrace, bool deleteProcessFiles)
{
    std::lock_guard guard(mState.lock());
    mState.mIsBackupRunning = false;
    mServices.trace(QStringLiteral("Close Progress window.7"));
    mServices.closeProgressWindow();
    mState.isFailureMessage = true;
    mServices.postScheduleSettings();
    mServices.sendReports(report);
    mServices.trace(reportTrace);
    if (deleteProcessFiles)
        mServices.deleteProcessFiles();
    mState.setRunning(false);
    resetRetries();
    mServices.logTransferCounts();
    mServices.clearSchedulerBackupStatus();
    mServices.cleanExecutables();
    mServices.parseErrorSummary();
    mServices.logoutLine();
    mState.mISCDPBackupRunning = false;
    mServices.cdpOff();
}

void DriverJobEnds::ejectedVolumeStop(bool restart, const QString &volume)
{
    std::unique_lock guard(mState.lock());
    // Both engines may find the volume gone; the run ends and is reported once.
    if (mState.mIsDiskEjectedWhileBackupIsInprogress || (restart && mState.mCleanupCalledOnce))
        return;
    mState.mIsDiskEjectedWhileBackupIsInprogress = true;
    if (restart)
        mServices.trace(QStringLiteral("start file doesnot exitst %1").arg(volume));
    mServices.daemonSessionLine(QStringLiteral("Error : device is not conected."));
    if (restart)
        mServices.sessionLine(QString());
    mServices.summaryLine(QStringLiteral("\nBackup failed since the selected disk for local backup was ejected. Kindly "
                                         "load the disk again to continue backups.\n"));
    if (restart)
        mServices.trace(QStringLiteral("Close Progress window.LB 7"));
    mServices.closeProgressWindow();
    mState.mCleanupCalledOnce = true;
    mState.isFailureMessage = true;
    if (restart)
        mState.mResetDBFlagsCalledOnce = true;
    mServices.postScheduleSettings();
    if (restart)
        mServices.trace(kEjectedVolume);
    mServices.sendReports(kEjectedVolume);
    if (restart) {
        mServices.trace(QStringLiteral("sendNotificationReports LocalBakcup 1"));
        mServices.trace(QStringLiteral("END file doesnot exitst %1").arg(volume));
        mServices.trace(QStringLiteral("sendNotificationReports 9"));
    } else {
        mServices.trace(
            QStringLiteral("FireBackupProcessForEngine : Unable to perform scheduled local backup as "
                           "destination volume has been ejected or lack proper permissions. Please "
                           "choose another volume."));
    }
    endRun();
    mServices.writePermissionDeniedFolders();
    mServices.logoutLine();
    mState.mISCDPBackupRunning = false;
    mState.mIsLocalBackup = false;
    mState.userNameForValidAccount.clear();
    mServices.cdpOff();
    // The account name goes a moment later, after what the stop's messages still read of it; the
    // state is not held meanwhile.
    guard.unlock();
    mServices.pause(std::chrono::seconds(1));
    guard.lock();
    mState.gQuarvelUserName.clear();
}

void DriverJobEnds::showDesktopNotificationUponDBQuery()
{
    std::lock_guard guard(mState.lock());
    mServices.sendProgress(QStringLiteral("Success"));
    const QVariantMap details = countedDetails(QStringLiteral("Backup"));
    mServices.sendDesktopNotification(details);
    mState.mIsScheduleJobFinished = true;
}

void DriverJobEnds::clearTheBackupStatusDueToErrors(int engine)
{
    std::lock_guard guard(mState.lock());
    if (mServices.engineRunning(1) || mServices.engineRunning(2) || !mState.mFilesEnumerationDone ||
        mState.mIsProgressClosedFlag)
        return;
    mServices.daemonTrace(QStringLiteral("Start of clearTheBackupStatusDueToErrors"));
    mServices.parseErrorSummary();
    mServices.postScheduleSettings();
    const QString line =
        mState.isRestore || mState.mDestinationNotFound
            ? QStringLiteral(
                  "Unable to continue restore operation. Verify the log information above for more details.")
            : QStringLiteral(
                  "Unable to continue backup operation. Verify the log information above for more details.");
    mServices.daemonSessionLine(line);
    mServices.sessionLine(line);
    mServices.logTransferCounts();
    mState.setRunning(false);
    schedulerIdle();
    mState.mIsBackupRunning = false;
    resetRetries();
    flushAndNotify(engine);
    mServices.logoutLine();
    mServices.closeProgressWindow();
    mServices.clearSchedulerBackupStatus();
    mServices.cleanExecutables();
    mServices.deleteProcessFiles();
    mState.mIsProgressClosedFlag = true;
    mServices.cdpOff();
    mServices.daemonTrace(QStringLiteral("End of clearTheBackupStatusDueToErrors"));
}

void DriverJobEnds::stopSequence(const QString &firstTrace, const QString &secondTrace)
{
    std::lock_guard guard(mState.lock());
    mServices.daemonTrace(firstTrace);
    mServices.closeProgressWindow();
    mServices.daemonTrace(secondTrace);
    mServices.postScheduleSettings();
    endRun();
    mServices.parseErrorSummary();
    mServices.logoutLine();
    mServices.notifyListing();
    mState.mISCDPBackupRunning = false;
    mServices.cdpOff();
}

void DriverJobEnds::emptySetEnd()
{
    std::lock_guard guard(mState.lock());
    mState.mIsBackupRunning = false;
    mServices.daemonTrace(QStringLiteral("Close Progress window.7"));
    mServices.closeProgressWindow();
    mServices.countBackupFailure(QString());
    mState.isFailureMessage = true;
    mServices.postScheduleSettings();
    mServices.sendReports(kNoFilesReport);
    mServices.daemonTrace(QStringLiteral("sendNotificationReports 9"));
    mServices.deleteProcessFiles();
    mState.setRunning(false);
    resetRetries();
    mServices.logTransferCounts();
    mServices.clearSchedulerBackupStatus();
    mServices.cleanExecutables();
    mServices.parseErrorSummary();
    mServices.logoutLine();
    mServices.notifyListing();
    mState.mISCDPBackupRunning = false;
    mServices.cdpOff();
}
