#include "engine/legacy/LegacyEngineCompletion.h"

using namespace std::chrono_literals;

LegacyEngineCompletion::LegacyEngineCompletion(Hooks hooks)
    : mHooks(std::move(hooks))
{
}

void LegacyEngineCompletion::trace(const QString &line) const
{
    if (mHooks.trace)
        mHooks.trace(line);
}

bool LegacyEngineCompletion::bothStopped() const
{
    return !mHooks.isRunning(1) && !mHooks.isRunning(2);
}

void LegacyEngineCompletion::stopBothAndFinish()
{
    if (mHooks.isRunning(2))
        mHooks.stopEngine(2);
    if (mHooks.isRunning(1))
        mHooks.stopEngine(1);
    mHooks.finishJob();
}

void LegacyEngineCompletion::retryLater(int engine, std::chrono::seconds pause)
{
    mHooks.later(pause, [this, engine] {
        mState.retryInProgress[engine - 1] = false;
        if (!mHooks.startRetry(engine))
            return;
        trace(engine == 1 ? QStringLiteral("VornProcessLoadsharing : Retry Engine 1")
                          : QStringLiteral("VornProcessLoadsharing : Retry Engine 2"));
        mHooks.relaunch(engine);
    });
}

void LegacyEngineCompletion::startFinishPoll(const QString &line)
{
    // The poll is started once, by the first end that finds nothing left.
    if (mState.finishPollStarted)
        return;
    mState.finishPollStarted = true;
    trace(line);
    if (mHooks.startFinishPoll)
        mHooks.startFinishPoll();
}

void LegacyEngineCompletion::processFinishedOfEngine(int engine)
{
    State &s = mState;
    const int slot = engine == 1 ? 0 : 1;
    // A dedup backup's database flow ends its own engines.
    if (s.accountType == 1 && !s.localBackup && !s.restore && s.enumerationDone)
        return;
    if (s.cleanUpCalledAsRetryCountExceeded) {
        trace(QStringLiteral("cleanUpSectionCalledAsRetryCountExceeded is set to YES So returning from "
                             "processFinishedOfEngine"));
        return;
    }
    mHooks.setEnginesStopped(false);

    // Fatal conditions stop both engines and end the job.
    if (s.cancelled || s.underMaintenance) {
        stopBothAndFinish();
        return;
    }
    if (!s.spaceError && !s.blocked && !s.unauthorizedUser) {
        mHooks.classifyEndOfRun(engine);
        if (s.cancelled) {
            stopBothAndFinish();
            return;
        }
    }
    if (s.underMaintenance || s.quotaExceeded || s.spaceError || s.blocked || s.unauthorizedUser ||
        s.criticalError) {
        stopBothAndFinish();
        return;
    }

    // Retry.
    if (s.retryFlag[slot] && s.retryCount[slot] <= 10) {
        const auto decision = LegacyEngineSchedule::onRetryFlaggedEnd(engine, s.retryCount[slot], s.retryCount[1 - slot]);
        trace(decision.trace);
        if (decision.step == LegacyEngineSchedule::Step::Retry)
            retryLater(engine, decision.delay);
        else if (decision.step == LegacyEngineSchedule::Step::FinishJob)
            mHooks.finishJob();
        return;
    }

    trace(
        engine == 1
            ? QStringLiteral(
                  "-----------------------------ProcessFinished Engine 1 Flags----------------------------")
            : QStringLiteral(
                  "-----------------------------ProcessFinished Engine 2 Flags----------------------------"));
    trace(QStringLiteral("mRetryCountEngine1 = %1 | mRetryCountEngine2 = %2 | mEngineOne isRunning:%3 | Engine two "
                         "Status:%4 | mIsBackupCancel: %5 | mIsBackupRunning: %6 | mAccountUnderMaintananceErrFlag: %7 "
                         "| isRestore: %8 | mEngineOneRetryFlag: %9 | mEngineTwoRetryFlag: %10")
              .arg(s.retryCount[0])
              .arg(s.retryCount[1])
              .arg(int(mHooks.isRunning(1)))
              .arg(int(mHooks.isRunning(2)))
              .arg(int(s.cancelled))
              .arg(int(s.backupRunning))
              .arg(int(s.underMaintenance))
              .arg(int(s.restore))
              .arg(int(s.retryFlag[0]))
              .arg(int(s.retryFlag[1])));
    trace(QStringLiteral("mBackupsetFileCount: %1 | mBackupsetCountOnTheFly: %2 | mFilesEnumerationDone: %3 | "
                         "isRestoreSearchRunning: %4")
              .arg(s.batches.fileCount)
              .arg(s.batches.onTheFly)
              .arg(int(s.enumerationDone))
              .arg(int(s.restoreSearchRunning)));
    const bool flagged = s.retryFlag[slot];
    const auto &b = s.batches;
    const bool nothingWritten = b.fileCount < 1 && b.fileCountSmall < 1;
    const bool allHandedOut = b.onTheFly > b.fileCount && b.onTheFlySmall > b.fileCountSmall && s.enumerationDone &&
                              !s.restoreSearchRunning;
    if ((!s.backupRunning && !s.restore) || (s.retryFlag[0] && s.retryFlag[1]) || nothingWritten || allHandedOut) {
        finalCheck(engine);
        return;
    }

    // Wait for a batch still being written.
    const bool moreMayCome = !s.enumerationDone || s.restoreSearchRunning;
    if (LegacyEngineSchedule::nextBatchMissing(b) && moreMayCome) {
        mHooks.setEnginesStopped(true);
        trace(QStringLiteral("Calling processFinishedOfEngine after 5 secs"));
        mHooks.later(LegacyEngineSchedule::kWaitForBatches, [this, engine] { processFinishedOfEngine(engine); });
        return;
    }

    const bool neitherFlagged = !s.retryFlag[0] && !s.retryFlag[1];
    const bool above10 = LegacyEngineSchedule::eitherCountAbove10(s.retryCount[0], s.retryCount[1]);
    if (s.restore) {
        if (!flagged && mHooks.handOver(engine, false)) {
            trace(QStringLiteral("VornProcessLoadsharing Restore : Normal"));
            mHooks.relaunch(engine);
            return;
        }
        if (!s.smallFiles) {
            if (bothStopped() && neitherFlagged) {
                trace(QStringLiteral("CleanUpSection Normal 2"));
                mHooks.finishJob();
            } else if (bothStopped() && above10) {
                trace(QStringLiteral("CleanUpSection Normal 10"));
                mHooks.finishJob();
            }
            return;
        }
        s.smallPhaseStarted = s.batches.smallPhaseStarted = true;
        if (mHooks.handOver(engine, true)) {
            trace(QStringLiteral("VornProcessLoadsharing Restore : LessThan3MB"));
            mHooks.relaunch(engine);
        } else if (bothStopped() && neitherFlagged) {
            trace(QStringLiteral("CleanUpSection Normal 1(shouldStartBackupForLessThan3MB)"));
            mHooks.finishJob();
        }
        return;
    }

    // Backup.
    bool handedOut = false;
    bool finished = false;
    if (!flagged && mHooks.handOver(engine, false)) {
        trace(QStringLiteral("VornProcessLoadsharing Backup : Normal"));
        mHooks.relaunch(engine);
        handedOut = true;
    } else if (!s.smallFiles) {
        const bool dedupOnline = (s.accountType == 1 || s.accountType == 2) && !s.localBackup;
        if (s.localBackup || s.accountType == 0 || dedupOnline) {
            const bool ready = bothStopped() && neitherFlagged && (s.localBackup || s.enumerationDone);
            if (ready) {
                trace(s.localBackup ? QStringLiteral("CleanUpSection Normal 5")
                      : dedupOnline ? QStringLiteral("CleanUpSection Normal 3")
                                    : QStringLiteral("CleanUpSection Normal 4"));
                mHooks.finishJob();
                finished = true;
            } else if (!s.localBackup && bothStopped() && !s.cleanupCalledOnce && above10) {
                trace(dedupOnline ? QStringLiteral("CleanUpSection Normal 8 when one or both engines have exceeded "
                                                   "count , but there are still files to process")
                                  : QStringLiteral("CleanUpSection Normal 9 when both engines has exceeded count , but "
                                                   "there are still files to process"));
                s.cleanUpCalledAsRetryCountExceeded = true;
                mHooks.finishJob();
                finished = true;
            }
        }
    } else {
        handedOut = true;
        if (!s.smallPhaseStarted) {
            s.readyForSmall[slot] = true;
            if (s.useEngineTwo && !(s.readyForSmall[0] && s.readyForSmall[1])) {
                mHooks.setEnginesStopped(true);
                mHooks.later(LegacyEngineSchedule::kWaitForBatches, [this, engine] { processFinishedOfEngine(engine); });
                trace(QStringLiteral("processFinishedOfEngine Afer Delay 5 - Enumeration in progress"));
                return;
            }
            s.smallPhaseStarted = s.batches.smallPhaseStarted = true;
        }
        if (mHooks.handOver(engine, true)) {
            trace(QStringLiteral("VornProcessLoadsharing Backup : LessThan3MB"));
            mHooks.relaunch(engine);
        } else {
            startFinishPoll(QStringLiteral("Start of checkForOperationFinish Normal"));
        }
    }
    // Finish check.
    const bool dedupOnline = (s.accountType == 1 || s.accountType == 2) && !s.localBackup;
    if (!finished && bothStopped() && !handedOut && neitherFlagged && (s.accountType == 0 || s.localBackup || (dedupOnline && s.enumerationDone))) {
        trace(dedupOnline ? QStringLiteral("CleanUpSection Normal 7") : QStringLiteral("CleanUpSection Normal 6"));
        mHooks.finishJob();
        s.backupRunning = false;
    }
}

void LegacyEngineCompletion::finalCheck(int engine)
{
    (void)engine;
    State &s = mState;
    const auto zero = [&s] {
        s.retryCount[0] = s.retryCount[1] = 0;
        s.retryFlag[0] = s.retryFlag[1] = s.retryInProgress[0] = s.retryInProgress[1] = false;
    };
    if (bothStopped() && s.enumerationDone) {
        if (s.smallFiles) {
            startFinishPoll(QStringLiteral("Start of checkForOperationFinish Normal : Engine Stopped"));
            return;
        }
        trace(QStringLiteral("Entered : Engines Not running && Enumeration Completed"));
        const bool bothAt10 = s.retryCount[0] >= 10 && s.retryCount[1] >= 10;
        const bool noRetryDue = !s.retryFlag[0] && !s.retryFlag[1];
        if (!s.cancelled && !s.underMaintenance && bothAt10) {
            trace(QStringLiteral("Stop operation: Both retry counts above 10."));
        } else if (s.restore && noRetryDue) {
            trace(QStringLiteral("Entered Restore successful part."));
            mHooks.finishJob();
            zero();
            return;
        } else {
            trace(QStringLiteral(" Empty ---1"));
            if (s.backupRunning && noRetryDue) {
                trace(QStringLiteral("Entered Backup successful part."));
                zero();
                s.backupRunning = false;
                mHooks.finishJob();
                return;
            }
            trace(QStringLiteral(" Empty  --- 2"));
            if (!LegacyEngineSchedule::eitherCountAtLeast10(s.retryCount[0], s.retryCount[1])) {
                trace(QStringLiteral("Exit of processFinishedOfEngine:  "));
                return;
            }
            trace(QStringLiteral("Stopping both the engines since oneengine count>10 and one engine encounterd retry."));
        }
        // The finishing reads the counts (a connection failure): they are zeroed after it.
        mHooks.stopEngine(1);
        mHooks.stopEngine(2);
        mHooks.finishJob();
        s.backupRunning = false;
        zero();
        return;
    }
    if (bothStopped() && !s.enumerationDone &&
        LegacyEngineSchedule::eitherCountAtLeast10(s.retryCount[0], s.retryCount[1])) {
        trace(QStringLiteral("Calling clean up section because retryCountEngine has exceeded for either of the engines "
                             "and enumeration is not completed yet"));
        s.cleanUpCalledAsRetryCountExceeded = true;
        mHooks.finishJob();
    }
    trace(QStringLiteral("Exit of processFinishedOfEngine:  "));
}
