#include "engine/driver/DriverEngineCompletion.h"

#include <QFileInfo>

#include <exception>

namespace {
QString flag(bool value)
{
    return QString::number(int(value));
}
} // namespace

DriverEngineCompletion::DriverEngineCompletion(DriverState &state, DriverEndServices &services, DriverJobEnds &ends,
                                               const DriverListFiles &files)
    : mState(state), mServices(services), mEnds(ends), mFiles(files)
{
}

std::chrono::seconds DriverEngineCompletion::retryWait(qint64 count)
{
    return count >= 7 && count <= 19 ? kLongRetryWait : kShortRetryWait;
}

bool &DriverEngineCompletion::retryFlag(int engine)
{
    return engine == 1 ? mState.mEngineOneRetryFlag : mState.mEngineTwoRetryFlag;
}

qint64 &DriverEngineCompletion::retryCount(int engine)
{
    return engine == 1 ? mState.mRetryCountEngine1 : mState.mRetryCountEngine2;
}

bool DriverEngineCompletion::idle() const
{
    return !mServices.engineRunning(1) && !mServices.engineRunning(2);
}

bool DriverEngineCompletion::stopReason() const
{
    return mState.mIsBackupCancel || mState.mAccountUnderMaintananceErrFlag || mState.mVornQuotaExceeded
        || mState.mDestinationNotFound || mState.mIsUnauthorizedUser;
}

void DriverEngineCompletion::processFinishedOfEngine(int engine)
{
    std::lock_guard guard(mState.lock());
    if (mState.cleanUpSectionCalledAsRetryCountExceeded) {
        mServices.daemonTrace(QStringLiteral(
            "cleanUpSectionCalledAsRetryCountExceeded is set to YES So returning from processFinishedOfEngine"));
        return;
    }
    mServices.trace(engine == 1 ? QStringLiteral("ProcessFinishedOfEngine :  1")
                                : QStringLiteral("ProcessFinishedOfEngine :  2"));
    if (mState.mISEncFailedCount != 0 && !mState.encFailCalledOnce) {
        encryptionEnd();
        return;
    }
    try {
        handleEnd(engine);
    } catch (const std::exception &error) {
        // The job fails; the engine itself keeps serving.
        mServices.trace(QStringLiteral("[LMode]: Statement 6"));
        mServices.trace(QStringLiteral("ProcessFinishedOfEngine  Exception rasied %1").arg(QString::fromUtf8(error.what())));
        if (!mState.isRestore && mState.mIsBackupRunning) {
            mServices.flushListing(1);
            mServices.flushListing(2);
        }
        mState.isFailureMessage = true;
        try {
            mEnds.cleanUpSection();
        } catch (const std::exception &again) {
            mServices.trace(QStringLiteral("ProcessFinishedOfEngine  Exception rasied %1").arg(QString::fromUtf8(again.what())));
        }
    }
}

void DriverEngineCompletion::encryptionEnd()
{
    mState.encFailCalledOnce = true;
    mServices.closeProgressWindow();
    mServices.postScheduleSettings();
    mServices.daemonSessionLine(QStringLiteral("Encryption verification failed"));
    mServices.trace(QStringLiteral("Encryption verification failed"));
    if (!mState.isCleanUpCalledOnce) {
        const QString line =
            QStringLiteral("\n[Unable to continue the backup operation. Reason : encryption verification failed]");
        mServices.sessionLine(line);
        if (!mState.mISCDPBackupRunning)
            mServices.summaryLine(line);
    }
    mServices.sendReports(QStringLiteral("encryption verification failed"));
    mServices.trace(QStringLiteral("sendNotificationReports 16911"));
    mState.mIsBackupRunning = false;
    mState.setRunning(false);
    mEnds.schedulerIdle();
    mEnds.resetRetries();
    mServices.stopRSyncOperation();
    mServices.stopSizing();
    mServices.clearSchedulerBackupStatus();
    mServices.deleteProcessFiles();
    mServices.logoutLine();
    mServices.cleanExecutables();
    mState.mIsScheduleJobFinished = true;
    mServices.releaseBackupDictionaries();
    mState.mISCDPBackupRunning = false;
    mServices.cdpOff();
}

void DriverEngineCompletion::handleEnd(int engine)
{
    if (!mState.isRestore && !mState.mIsLocalBackup)
        mServices.updateUsedQuota(mState.mUsedQuota);
    mState.isEngine1EnumerationChecked = mState.isEngine2EnumerationChecked = false;
    mServices.trace(QStringLiteral("ProcessFinishedOfEngine Flags"));
    mServices.trace(
        QStringLiteral("mEngineOne isRunning:%1 | Engine two Status:%2 | mBackupsetCountOnTheFly : (%3) | "
                       "mBackupsetFileCount : (%4) | mIsBackupCancel : (%5) | mEngineOneRetryFlag : (%6) | "
                       "mRetryCountEngine1 : (%7) | mEngineTwoRetryFlag : (%8) | mRetryCountEngine2 : (%9) | ")
            .arg(flag(mServices.engineRunning(1)), flag(mServices.engineRunning(2)))
            .arg(mState.mBackupsetCountOnTheFly)
            .arg(mState.mBackupsetFileCount)
            .arg(flag(mState.mIsBackupCancel), flag(mState.mEngineOneRetryFlag))
            .arg(mState.mRetryCountEngine1)
            .arg(flag(mState.mEngineTwoRetryFlag))
            .arg(mState.mRetryCountEngine2)
        + QStringLiteral("mIsBackupRunning : (%1) | mIsCutoffBackup : (%2) | mFilesEnumerationDone : (%3)")
              .arg(flag(mState.mIsBackupRunning), flag(mState.mIsCutoffBackup), flag(mState.mFilesEnumerationDone)));

    if (!(mState.mIsBackupCancel && mState.mAccountUnderMaintananceErrFlag && mState.mIsCutoffBackup))
        mServices.parseErrorFile(engine);
    const bool localDedup = mState.mIsLocalBackup && mServices.dedupServerAccount();
    if (stopReason()) {
        mServices.trace(QStringLiteral("ProcessFinishedOfEngine : IsBackupCancel"));
        if (localDedup)
            mServices.flushListing(engine);
        // The stopped engine's own end comes back here.
        for (int other : {2, 1}) {
            if (mServices.engineRunning(other)) {
                mServices.stopEngine(other);
                return;
            }
        }
        mEnds.cleanUpSection();
        mServices.pause(std::chrono::seconds(2));
        mServices.deleteProcessFiles();
    }
    if (mState.mIsCutoffBackup) {
        mServices.trace(QStringLiteral("ProcessFinishedOfEngine : Cutoff occurred"));
        mServices.stopRSyncOperation();
        if (localDedup)
            mServices.flushListing(engine);
        for (int other : {2, 1}) {
            if (mServices.engineRunning(other)) {
                mServices.stopEngine(other);
                return;
            }
        }
        mServices.pause(std::chrono::seconds(2));
        mServices.deleteProcessFiles();
    }

    if ((engine == 1 || engine == 2) && retryFlag(engine) && retryCount(engine) <= kMaxRetryCount
        && !mState.mVornQuotaExceeded) {
        scheduleRetry(engine);
        return;
    }

    const bool stopped = mState.mIsBackupCancel || mState.mAccountUnderMaintananceErrFlag || mState.mIsCutoffBackup;
    if (stopped || !mState.mIsBackupRunning) {
        finishCheck(engine);
        return;
    }
    const bool bothFlagged = mState.mEngineOneRetryFlag && mState.mEngineTwoRetryFlag;
    const bool noLists = mState.mBackupsetFileCount < 1 && mState.mBackupsetFileCount_LessThan3MB < 1;
    const bool allHandedOut = mState.mBackupsetCountOnTheFly > mState.mBackupsetFileCount
        && mState.mBackupsetCountOnTheFly_LessThan3MB > mState.mBackupsetFileCount_LessThan3MB
        && mState.mFilesEnumerationDone;
    if (bothFlagged || noLists || allHandedOut) {
        finishCheck(engine);
        return;
    }
    const bool listsInHand = mState.mBackupsetCountOnTheFly + 1 < mState.mBackupsetFileCount
        && (mState.mBackupsetCountOnTheFly_LessThan3MB + 1 < mState.mBackupsetFileCount_LessThan3MB
            || mState.mBackupsetFileCount_LessThan3MB == 0);
    if (!listsInHand && !mState.mFilesEnumerationDone) {
        mServices.trace(QStringLiteral("ProcessFinishedOfEngine :calling processFinishedOfEngine after 5 secs, enum in progress"));
        mServices.later(kEnumerationRecheck, [this, engine] { processFinishedOfEngine(engine); });
        return;
    }
    nextWork(engine);
}

void DriverEngineCompletion::scheduleRetry(int engine)
{
    const int other = engine == 1 ? 2 : 1;
    qint64 &count = retryCount(engine);
    mServices.trace((engine == 1 ? QStringLiteral("ProcessFinishedOfEngine : Engine 1 retry count %1")
                                 : QStringLiteral("ProcessFinishedOfEngine : Engine 2 retry count %1"))
                        .arg(count));
    if (mState.mEnableCutoffFlag && mState.mIsBackupRunning && mState.cutOffTime.isValid()) {
        // A time of the user's day, compared with the local clock (the file holds it in UTC).
        const QTime cut = mState.cutOffTime.toLocalTime().time();
        const QTime now = mServices.now().time();
        if (cut.hour() == now.hour() && cut.minute() == now.minute() && cut.second() - now.second() <= 30) {
            mState.mIsCutoffBackup = true;
            mServices.stopBackupDueToCutoff();
        }
    }
    const qint64 before = count++;
    if (before > 0) {
        if (mState.mIsUseSSL) {
            mServices.cleanExecutables();
            mServices.pause(std::chrono::seconds(3));
            if (other == 1 || mState.shouldStartEngineTwo)
                mServices.stopEngine(other);
            retryFlag(other) = true;
        }
        // The rest of this job runs without the tunnel; the stored preference stays as the user
        // set it.
        mState.mIsUseSSL = false;
    }
    qint64 &otherCount = retryCount(other);
    if (count == 1 && otherCount >= 10)
        otherCount = 5;
    const std::chrono::seconds wait = retryWait(count);
    mServices.trace((engine == 1 ? QStringLiteral("Retrying Engine 1 with retyTime %1")
                                 : QStringLiteral("Retrying Engine 2 with retyTime %1"))
                        .arg(wait.count()));
    if (!mState.mISCDPBackupRunning)
        mServices.sendProgress(QStringLiteral("Retry"));
    mServices.later(wait, [this, engine] { retryEngine(engine); });
}

void DriverEngineCompletion::retryEngine(int engine)
{
    std::lock_guard guard(mState.lock());
    mState.isRetry = true;
    (engine == 1 ? mState.mEngineOneRetryInProgress : mState.mEngineTwoRetryInProgress) = false;
    // A job stopped during the wait is not started again: its end takes the stop.
    if (stopReason() || mState.mIsCutoffBackup || !mState.mIsBackupRunning) {
        retryFlag(engine) = false;
        processFinishedOfEngine(engine);
        return;
    }
    mServices.showRetryMarker();
    if (engine == 1) {
        if (!mState.mIsProgressClosedFlag && mState.mEngineOneRetryFlag && mState.mRetryCountEngine1 == 1) {
            mServices.daemonSessionLine(QStringLiteral("Retrying..."));
            mServices.sessionLine(QStringLiteral("Retrying..."));
        }
        mServices.loadSharing(1);
        return;
    }
    if (!mState.mIsProgressClosedFlag) {
        mServices.daemonSessionLine(QStringLiteral("Retrying...."));
        if (mState.mRetryCountEngine2 == 1)
            mServices.sessionLine(QStringLiteral("Retrying...."));
    }
    mServices.loadSharing(2);
    operationSuccessFailure(2);
}

void DriverEngineCompletion::cleanUpAsRetriesSpent(const QString &trace)
{
    mServices.trace(trace);
    mState.cleanUpSectionCalledAsRetryCountExceeded = true;
    mEnds.cleanUpSection();
}

void DriverEngineCompletion::nextWork(int engine)
{
    mServices.trace(QStringLiteral("ProcessFinishedOfEngine : Entered normal condition (No retry)"));
    if (!mServices.retryMarkerShown(1) && !mServices.retryMarkerShown(2)) {
        retryCount(engine) = 0;
        mState.mFileInSyncCount = mServices.numberOfFilesInSync();
    }
    mCountsOfThisEnd = std::pair(mState.mRetryCountEngine1, mState.mRetryCountEngine2);
    const bool pending = retryFlag(engine);
    if (!pending && continueForEngine(engine, false)) {
        mServices.trace(QStringLiteral("ProcessFinishedOfEngine : processLoadSharingForEngine"));
        mServices.loadSharing(engine);
        if (mState.gQuarvelUserName.isEmpty() && mState.mIsDiskEjectedWhileBackupIsInprogress)
            return;
    } else if (mState.shouldStartBackupForLessThan3MBSchB) {
        if (!mState.isLessThan3MBBackupStartedSchB) {
            if (mServices.accountType() == 0)
                mServices.flushListing(engine);
            mState.isLessThan3MBBackupStartedSchB = true;
        }
        if (continueForEngine(engine, true)) {
            mServices.trace(QStringLiteral("ProcessFinishedOfEngine : processLoadSharingForEngine, LessThan3MB"));
            mServices.loadSharing(engine);
        } else {
            mServices.trace(QStringLiteral("ProcessFinishedOfEngine : checkForOperationFinish start"));
            mServices.startSmallFinishCheck();
            mServices.completeOpenArchive();
        }
    } else {
        const int type = mServices.accountType();
        const bool local = mState.mIsLocalBackup;
        const bool spent = mState.mRetryCountEngine1 > kMaxRetryCount || mState.mRetryCountEngine2 > kMaxRetryCount;
        const bool open = idle() && !mState.isCleanUpCalledOnce;
        const bool noRetry = !mState.mEngineOneRetryFlag && !mState.mEngineTwoRetryFlag;
        auto endChecks = [&](const char *called, const char *exceeded) {
            if (open && mState.mFilesEnumerationDone && noRetry) {
                mServices.trace(QString::fromLatin1(called));
                mEnds.cleanUpSection();
            } else if (open && spent) {
                cleanUpAsRetriesSpent(QString::fromLatin1(exceeded));
            }
        };
        if ((type == 1 || type == 2) && !local) {
            endChecks(" ProcessFinishedOfEngine : CleanUp Called 1",
                      "CleanUpSection Normal 8 when one or both engines has exceeded count");
        } else if ((type == 0 || type == 3) && !local && !mState.mISCDPBackupRunning) {
            // An rsync account's run ends as a storage account's does; left alone it would never end.
            endChecks(" ProcessFinishedOfEngine : CleanUp Called 2",
                      "CleanUpSection Normal 9 when one or both engines has exceeded count");
        } else if (local || type == 0) {
            if (open) {
                mServices.trace(QStringLiteral(" ProcessFinishedOfEngine : CleanUp Called 3"));
                mEnds.cleanUpSection();
            }
        }
    }
    successAndCleanUp(engine);
    mCountsOfThisEnd.reset();
}

void DriverEngineCompletion::successAndCleanUp(int engine)
{
    if (mState.shouldStartBackupForLessThan3MBSchB || mState.mEngineOneRetryFlag || mState.mEngineTwoRetryFlag)
        return;
    operationSuccessFailure(engine);
    const int type = mServices.accountType();
    const bool local = mState.mIsLocalBackup;
    auto endLocal = [&](const char *called) {
        mServices.trace(QString::fromLatin1(called).arg(int(mState.isCleanUpCalledOnce)));
        mEnds.cleanUpSection();
        mState.mIsBackupRunning = false;
        mState.setRunning(false);
        mState.mISCDPBackupRunning = false;
        mServices.cdpOff();
    };
    if ((type == 1 || type == 2) && !local) {
        if (idle() && mState.mFilesEnumerationDone) {
            mServices.trace(QStringLiteral(" ProcessFinishedOfEngine : CleanUp Called 6 -%1").arg(int(mState.isCleanUpCalledOnce)));
            mEnds.cleanUpSection();
            mState.mIsBackupRunning = false;
        }
    } else if (type != 0 && type != 3 && !local) {
        // Other account types end through their engines' own ends.
    } else if (local && mState.mISCDPBackupRunning) {
        if (idle())
            endLocal(" ProcessFinishedOfEngine : CleanUp Called 5 -%1");
    } else if (idle() && mState.mFilesEnumerationDone) {
        endLocal(" ProcessFinishedOfEngine : CleanUp Called 4 -%1");
    }
}

void DriverEngineCompletion::finishCheck(int engine)
{
    operationSuccessFailure(engine);
    const QString end = QStringLiteral("End of processFinishedOfEngine ZazivurAvevezController");
    const bool spent = mState.mRetryCountEngine1 > kMaxRetryCount || mState.mRetryCountEngine2 > kMaxRetryCount;
    if (!idle() || !mState.mFilesEnumerationDone) {
        if (idle() && !mState.mFilesEnumerationDone && spent)
            cleanUpAsRetriesSpent(QStringLiteral("Calling clean up section because retryCountEngine has exceeded for "
                                                 "either of the engines and enumeration is not completed yet"));
        mServices.trace(end);
        return;
    }
    if (mState.shouldStartBackupForLessThan3MBSchB) {
        mServices.startSmallFinishCheck();
        mServices.completeOpenArchive();
        mServices.trace(end);
        return;
    }
    mServices.trace(QStringLiteral("ProcessFinishedOfEngine : Engines not running & Enumeration completed"));
    mState.mFileInSyncCount = mServices.numberOfFilesInSync();
    if (!mState.mIsBackupCancel && !mState.mAccountUnderMaintananceErrFlag) {
        if (mState.mIsCutoffBackup) {
            if (mEnds.cutoffEnd(engine))
                return;
        } else if (mState.mRetryCountEngine1 >= 20 && mState.mRetryCountEngine2 >= 20) {
            mEnds.connectionFailureA(engine);
            return;
        }
    } else if (mEnds.cancelEnd(engine)) {
        return;
    } else if (mState.mIsCutoffBackup && mEnds.cutoffEnd(engine)) {
        return;
    }
    completionCheck(engine);
}

void DriverEngineCompletion::completionCheck(int engine)
{
    const bool marker1 = mServices.retryMarkerShown(1);
    const bool marker2 = mServices.retryMarkerShown(2);
    if (mState.mIsBackupRunning && !mState.mEngineOneRetryFlag && !mState.mEngineTwoRetryFlag && !marker1 && !marker2) {
        mEnds.completionEnd(engine);
        return;
    }
    mServices.trace(QStringLiteral("ProcessFinishedOfEngine : Check for engines retry"));
    for (int which : {1, 2}) {
        if ((which == 1 ? marker1 : marker2) && retryCount(which) <= kMaxRetryCount && !retryFlag(which)) {
            mServices.trace(which == 1 ? QStringLiteral("Call explicitly retry of engine 1")
                                       : QStringLiteral("Call explicitly retry of engine 2"));
            retryFlag(which) = true;
            processFinishedOfEngine(which);
            return;
        }
    }
    if (idle() && (mState.mRetryCountEngine1 > kMaxRetryCount || mState.mRetryCountEngine2 > kMaxRetryCount)) {
        mEnds.connectionFailureB(engine);
        return;
    }
    mServices.trace(QStringLiteral("End of processFinishedOfEngine ZazivurAvevezController"));
}

bool DriverEngineCompletion::continueForEngine(int engine, bool small)
{
    std::lock_guard guard(mState.lock());
    qint64 &onTheFly = small ? mState.mBackupsetCountOnTheFly_LessThan3MB : mState.mBackupsetCountOnTheFly;
    const qint64 written = small ? mState.mBackupsetFileCount_LessThan3MB : mState.mBackupsetFileCount;
    const qint64 number = ++onTheFly;
    const QString list = small ? mFiles.smallListPath(number) : mFiles.listPath(number);
    mServices.trace(QStringLiteral("continueBackupOrRestoreForEngine:%1").arg(list));
    if (!QFileInfo::exists(list) || number > written || (engine != 1 && engine != 2))
        return false;
    QString parent;
    const bool rsyncRestore = mState.isRestore && !mState.mIsVornUser;
    if (!mServices.loadList(engine, list, rsyncRestore, &parent))
        return false;
    if (rsyncRestore)
        mState.mLoadSharerParentPathFolder = parent;
    if (engine == 1) {
        mState.mEngineOneBackupFileList.clear();
        mState.mfilesToBeSkippedForEngineOne.clear();
    } else {
        mState.mEngineTwoBackupFileList.clear();
        mState.mfilesToBeSkippedForEngineTwo.clear();
    }
    return true;
}

bool DriverEngineCompletion::continueRequired(int engine) const
{
    std::lock_guard guard(mState.lock());
    const bool small = mState.isLessThan3MBBackupStartedSchB;
    const qint64 number = (small ? mState.mBackupsetCountOnTheFly_LessThan3MB : mState.mBackupsetCountOnTheFly) + 1;
    const qint64 written = small ? mState.mBackupsetFileCount_LessThan3MB : mState.mBackupsetFileCount;
    const QString list = small ? mFiles.smallListPath(number) : mFiles.listPath(number);
    if (!QFileInfo::exists(list) || number >= written)
        return false;
    return engine == 1 || engine == 2;
}

void DriverEngineCompletion::operationSuccessFailure(int engine)
{
    std::lock_guard guard(mState.lock());
    const int other = engine == 1 ? 2 : 1;
    const auto [count1, count2] = mCountsOfThisEnd.value_or(std::pair(mState.mRetryCountEngine1, mState.mRetryCountEngine2));
    const bool ready = !mState.mLogOnce && mState.mFilesEnumerationDone && !mState.mIsBackupCancel
        && !mState.mIsUnauthorizedUser && !mState.mIsCutoffBackup && !mState.mAccountUnderMaintananceErrFlag
        && count1 <= 10 && count2 <= 10 && idle()
        && !mServices.operationRunning(other) && !continueRequired(1);
    if (!ready)
        return;
    mState.mLogOnce = true;
    const int status = mServices.operationStatus();
    if (mState.isRestore || !mState.mISCDPBackupRunning) {
        if (!mState.isRestore && mState.mIsLocalBackup && mServices.dedupServerAccount())
            mServices.flushListing(engine);
        mServices.writePauseFileZero();
        mState.progressStarted = false;
        mServices.sendProgress(QStringLiteral("Success"));
    }
    if (!mState.isRestore && mState.mUploadSessionLogCalledOnce) {
        mState.mISCDPBackupRunning = false;
        mServices.cdpOff();
    }
    const QString text = mState.isRestore
                             ? (status == 0   ? QStringLiteral("Restore completed successfully.")
                                : status == 1 ? QStringLiteral("Restore completed successfully*.")
                                              : QStringLiteral("Restore failed."))
                             : (status == 0   ? QStringLiteral("Backup completed successfully.")
                                : status == 1 ? QStringLiteral("Backup completed successfully*.")
                                              : QStringLiteral("Backup failed."));
    mServices.uploadSessionLog(text);
    mState.CurrentSchedulerUser.clear();
}
