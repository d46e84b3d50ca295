#include "engine/legacy/VornOperationManager.h"

#include "engine/database/DataBaseController.h"
#include "engine/foundation/UserDS.h"
#include "engine/legacy/LegacyBatchLists.h"
#include "engine/legacy/LegacyChecksumFlow.h"
#include "engine/legacy/LegacyDbPaths.h"
#include "engine/legacy/LegacyEngineCommandLine.h"
#include "engine/legacy/LegacyEngineSchedule.h"
#include "common/logging/ZPBackupProgressLogger.h"

#include <QFileInfo>
#include <QTimer>
#include <algorithm>

namespace {

LegacyErrorClassifier::Settings classifierSettings(const VornOperationManager::Settings &s)
{
    LegacyErrorClassifier::Settings c;
    c.job = s.restore ? LegacyErrorClassifier::Job::Restore
            : s.local ? LegacyErrorClassifier::Job::LocalBackup
                      : LegacyErrorClassifier::Job::OnlineBackup;
    c.accountType = s.accountType;
    // A type-1 dedup account's failed file is not considered in its backup-state database, so
    // that its next backup takes it again.
    if (s.accountType == 1 && !s.restore) {
        c.markNotConsidered = [account = s.account, profile = s.profile,
                               kind = s.local ? QStringLiteral("Local")
                                              : QStringLiteral("Online")](const QString &path) {
            if (const std::shared_ptr<DataBaseController> db =
                    UserDS::userDsObject()->dbControllerForUser(account, profile))
                db->setConsideredInZpchecksumAsValue(false, path, profile, kind);
        };
    }
    return c;
}

LegacyTransferProgress::Settings progressSettings(const VornOperationManager::Settings &s)
{
    LegacyTransferProgress::Settings p;
    p.restore = s.restore;
    p.localBackup = s.local && !s.restore;
    p.dedup = s.accountType == 1 || s.accountType == 2;
    p.user = s.account;
    p.deviceSmallFiles = s.deviceSmallFiles;
    return p;
}

} // namespace

VornOperationManager::VornOperationManager(Settings settings, VornBackupRestoreHandlerProtocol *delegate)
    : mSettings(std::move(settings)), mDelegate(delegate),
      mControl({mSettings.supportFolder, mSettings.restore, mSettings.profile, mSettings.account, {}}),
      mProgress(progressSettings(mSettings)), mClassifier(classifierSettings(mSettings)), mCompletion({})
{
    if (!mSettings.later) {
        mSettings.later = [](std::chrono::milliseconds pause, std::function<void()> then) {
            QTimer::singleShot(pause, std::move(then));
        };
    }
    LegacyEngineCompletion::Hooks hooks;
    hooks.isRunning = [this](int engine) { return mEngines[engine - 1] && mEngines[engine - 1]->isRunning(); };
    hooks.stopEngine = [this](int engine) { mEngines[engine - 1]->stop(); };
    hooks.classifyEndOfRun = [this](int engine) { classifyEndOfRun(engine); };
    hooks.startRetry = [this](int engine) {
        // From now on the engine's progress lines clear its retry flag: a retried run that ends
        // clean is not retried again.
        mProgress.updateCounters(
            [slot = engine - 1](LegacyTransferProgress::Counters &c) { c.retryInProgress[slot] = false; });
        if (mCancelled)
            return false;
        mDelegate->operationStartedRetrying(engine);
        return true;
    };
    hooks.handOver = [this](int engine, bool small) { return handOver(engine, small); };
    hooks.relaunch = [this](int engine) { startEngine(engine, true); };
    hooks.finishJob = [this] { finishJob(); };
    hooks.setEnginesStopped = [this](bool started) { mDelegate->setEnginesStopped(started); };
    hooks.later = [this](std::chrono::milliseconds pause, std::function<void()> then) {
        std::weak_ptr<bool> alive = mAlive;
        mSettings.later(pause, [alive, then = std::move(then)] {
            if (alive.lock())
                then();
        });
    };
    hooks.trace = [this](const QString &line) { trace(line); };
    mCompletion = LegacyEngineCompletion(std::move(hooks));

    for (int engine = 1; engine <= 2; ++engine) {
        LegacyEngine::Parts parts;
        parts.number = engine;
        parts.profile = mSettings.profile;
        parts.progress = &mProgress;
        // The error text is read once, when a run ends (`classifyEndOfRun`).
        parts.classifier = nullptr;
        parts.delivered = [this](const LegacyTransferProgress::Batch &batch) {
            for (const QVariantMap &record : batch.deliveries)
                mDelegate->operationDidReceiveData(record);
            mTimers.queueItems(batch.consoleItems);
        };
        parts.finished = [this](int number) { mCompletion.processFinishedOfEngine(number); };
        parts.trace = [this](const QString &line) { trace(line); };
        parts.timings = mSettings.timings;
        parts.finishDelay = mSettings.finishDelay;
        mEngines[engine - 1] = std::make_unique<LegacyEngine>(std::move(parts));
    }
}

VornOperationManager::~VornOperationManager()
{
    *mAlive = false;
    mAlive.reset();
    // The flow's threads end before anything they call into goes.
    mFlowStop = true;
    if (mChecksumFlow)
        mChecksumFlow->join();
    mContext.reset();
    // The engines go first: no end of theirs may reach the parts below.
    for (auto &engine : mEngines)
        engine.reset();
    removeSecrets();
}

void VornOperationManager::trace(const QString &line) const
{
    if (mSettings.trace)
        mSettings.trace(line);
    else
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
}

void VornOperationManager::fail(const QString &message)
{
    trace(QStringLiteral("The transfer did not start: %1").arg(message));
    removeSecrets();
    mRunning = false;
    stopRunTimers();
    mDelegate->operationDidFailWithError(message);
}

bool VornOperationManager::start(const QStringList &paths)
{
    const QString header =
        mSettings.restoreFolder.isEmpty() ? LegacyEngineCommandLine::kRestoreMarker : mSettings.restoreFolder;
    QStringList unique = paths;
    unique.removeDuplicates();
    // An online backup handed its listed paths: neither fed from the database nor walked here.
    if (!mSettings.restore && !mSettings.local)
        trace(QStringLiteral("ExecuteBackup : Follow old Backup flow"));
    return startBatches({{mSettings.restore ? header : QString(), unique}}, quint64(paths.size()));
}

bool VornOperationManager::startRestore(const QList<RestoreGroup> &groups)
{
    quint64 considered = 0;
    for (const RestoreGroup &group : groups)
        considered += quint64(group.paths.size());
    return startBatches(groups, considered);
}

void VornOperationManager::removeSecrets()
{
    mKeyFile.remove();
    if (mSettings.secrets)
        mSettings.secrets->remove();
    mKeyPath.clear();
}

bool VornOperationManager::prepareStart(std::optional<LegacyControlFiles::Throttle> &throttle)
{
    if (mRunning)
        return false;
    mEnding.reset();
    mCancelled = false;
    mFormalExit = false;
    mRunFailed = false;
    mCriticalFailure.clear();
    mClassifierCountsTaken = {mClassifier.state().failureCount, mClassifier.state().verificationFailedCount};
    mRunning = true;
    if (mSettings.profile.isEmpty()) {
        fail(QStringLiteral("Unable to start: the job names no profile"));
        return false;
    }
    if (!mControl.createTempFilePaths()) {
        fail(QStringLiteral("Unable to start: the operation folder could not be made"));
        return false;
    }
    if (!mSettings.restore && dedup() && !prepareDedupBackup())
        return false;
    if (!mSettings.restore) {
        trace(QStringLiteral("StartBackup : Executing Backup"));
        trace(QStringLiteral("ExecuteBackup : start"));
        LegacyBatchLists::backupStarted(mSettings.local);
        throttle = mControl.initBandwidthThrottle();
    } else {
        trace(QStringLiteral("In ExecuteRestore"));
        if (mSettings.local)
            LegacyBatchLists::localRestoreStarted();
    }
    if (!mSettings.defaultKey) {
        mKeyPath = !mSettings.keyFile.isEmpty()
                       ? mSettings.keyFile
                       : mKeyFile.create(mSettings.keyFolder, mSettings.account, mSettings.profile);
        if (mKeyPath.isEmpty()) {
            fail(QStringLiteral("Unable to start: the private key could not be read"));
            return false;
        }
    }
    return true;
}

bool VornOperationManager::startBatches(const QList<RestoreGroup> &groups, quint64 considered)
{
    if (mRunning)
        return false;
    std::optional<LegacyControlFiles::Throttle> throttle;
    if (!prepareStart(throttle))
        return false;

    // The job's paths as numbered batches; a restore batch names its folder on its first line.
    const QString stem = mControl.listStem(false);
    int written = 0;
    for (const RestoreGroup &group : groups) {
        QStringList remaining = group.paths;
        while (!remaining.isEmpty()) {
            QStringList batch = LegacyBatchLists::takeBatch(remaining);
            if (mSettings.restore)
                batch.prepend(group.header);
            if (!LegacyBatchLists::writeFile(LegacyBatchLists::listPath(stem, written),
                                             batch.join(QLatin1Char('\n')), mSettings.profile)) {
                fail(QStringLiteral("Unable to start: the file list could not be written"));
                return false;
            }
            ++written;
        }
    }
    if (written == 0) {
        if (!mSettings.restore)
            trace(QStringLiteral("Exit of ExecuteBackup: due to no files/folders in backupset"));
        fail(QStringLiteral("Unable to start: nothing to transfer"));
        return false;
    }
    mProgress.updateCounters([&](LegacyTransferProgress::Counters &c) {
        c.startTime = QDateTime::currentDateTimeUtc();
        c.filesConsideredforOp = c.filesConsideredforBackup = considered;
    });
    LegacyEngineCompletion::State &s = mCompletion.state();
    s = LegacyEngineCompletion::State{};
    s.restore = mSettings.restore;
    // Every job here is fed from its lists, dedup accounts' too: the engines' ends finish it as
    // for a storage account (only the checksum flow ends its own engines).
    s.accountType = 0;
    s.enumerationDone = true;
    s.useEngineTwo = mSettings.useEngineTwo && written > 1;
    s.batches.fileCount = written;

    announceStart(true, throttle);
    for (int engine = 1; engine <= (s.useEngineTwo ? 2 : 1); ++engine) {
        if (handOver(engine, false))
            startEngine(engine, false);
    }
    if (!mSettings.restore)
        trace(QStringLiteral("Exit of ExecuteBackup"));
    return true;
}

bool VornOperationManager::startFed(LegacyDatabaseFeed::Kind kind, LegacyDatabaseFeed::Hooks source)
{
    if (mRunning)
        return false;
    if (mSettings.restore) {
        mDelegate->operationDidFailWithError(QStringLiteral("Unable to start: only backups are fed from the database"));
        return false;
    }
    std::optional<LegacyControlFiles::Throttle> throttle;
    if (!prepareStart(throttle))
        return false;

    LegacyWalkLists::Settings w;
    w.localBackup = mSettings.local;
    w.onlineBackup = !mSettings.local;
    w.accountType = mSettings.accountType;
    w.useEngineTwo = mSettings.useEngineTwo;
    w.stem = mControl.listStem(false);
    w.smallStem = mControl.listStem(true);
    w.profile = mSettings.profile;
    LegacyWalkLists::Hooks wh;
    wh.cancelled = [this] { return mCancelled; };
    // Records the account already holds count as done without a run.
    wh.syncedFile = [this](const QVariantMap &file) {
        if (mCancelled || !mRunning)
            return;
        if (const std::optional<QVariantMap> record = mProgress.syncedFileRecord(file))
            mDelegate->operationDidReceiveData(*record);
    };
    wh.trace = [this](const QString &line) { trace(line); };
    mLists = std::make_unique<LegacyWalkLists>(std::move(w), std::move(wh));
    startListedRun(throttle);

    // The database's totals are the job's once taken: the files considered and the bytes the
    // progress is measured against.
    if (source.readTotals) {
        source.totals = [this, read = source.readTotals, before = source.totals] {
            if (before)
                before();
            const std::optional<LegacyDatabaseFeed::Totals> totals = read();
            if (!totals)
                return;
            mFedTotalsTaken = true;
            mProgress.updateCounters([&](LegacyTransferProgress::Counters &c) {
                c.filesConsideredforBackup = std::max(c.filesConsideredforBackup, totals->files);
                c.totalBytes = qint64(totals->bytes);
            });
        };
    }
    mFedTotalsTaken = false;
    mFeedFailure.clear();
    if (kind == LegacyDatabaseFeed::Kind::DedupType1) {
        waitForChecksums(std::move(source));
        return true;
    }
    source.handOver = [this](const QList<QVariantMap> &rows) { feedRows(rows); };
    source.stopFlags = [this] {
        LegacyDatabaseFeed::StopFlags flags;
        flags.cancelled = mCancelled;
        flags.errorCode = mClassifier.state().errorCode;
        flags.stopped = !mRunning || mWalkStop;
        flags.retriesSpent = mCompletion.state().cleanUpCalledAsRetryCountExceeded;
        flags.quotaExceeded = mClassifier.state().quotaExceeded;
        return flags;
    };
    source.paused = [this] { return mControl.isPaused(); };
    if (!source.trace)
        source.trace = [this](const QString &line) { trace(line); };
    mFeed = std::make_unique<LegacyDatabaseFeed>(kind, !mSettings.local, std::move(source));
    std::weak_ptr<bool> alive = mAlive;
    auto later = [this, alive](std::chrono::milliseconds pause, std::function<void()> then) {
        mSettings.later(pause, [alive, then = std::move(then)] {
            if (alive.lock())
                then();
        });
    };
    mFeed->run(later, [this](bool nothingToRun) {
        if (mFeed && mFeed->exitFormally())
            exitBackupFormally();
        else
            endFeed(nothingToRun);
    });
    trace(QStringLiteral("Exit of ExecuteBackup"));
    return true;
}

bool VornOperationManager::startWalk(std::function<QStringList(const QStringList &paths)> filter)
{
    if (mRunning)
        return false;
    if (mSettings.restore) {
        mDelegate->operationDidFailWithError(QStringLiteral("Unable to start: only backups are walked"));
        return false;
    }
    std::optional<LegacyControlFiles::Throttle> throttle;
    mWalkStop = false;
    if (!prepareStart(throttle))
        return false;

    LegacyWalkLists::Settings w;
    w.localBackup = mSettings.local;
    // Every file handed to the list writer counts as considered.
    w.onlineBackup = true;
    w.useEngineTwo = mSettings.useEngineTwo;
    w.stem = mControl.listStem(false);
    w.smallStem = mControl.listStem(true);
    w.profile = mSettings.profile;
    w.listSize = LegacyBatchLists::batchSize();
    LegacyWalkLists::Hooks wh;
    wh.filter = std::move(filter);
    wh.cancelled = [this] { return mWalkStop.load(); };
    wh.stopped = [this] { return mWalkStop.load(); };
    // Lists come from the walker's thread; the engines take them on the job's.
    wh.listWritten = [this](int number, bool small) {
        if (!small)
            post([this, number] { walkListWritten(number); });
    };
    wh.trace = [this](const QString &line) { trace(line); };
    mLists = std::make_unique<LegacyWalkLists>(std::move(w), std::move(wh));
    mFeed.reset();
    mFedTotalsTaken = false;
    mFeedFailure.clear();
    startListedRun(throttle);
    trace(QStringLiteral("Exit of ExecuteBackup"));
    return true;
}

void VornOperationManager::startListedRun(const std::optional<LegacyControlFiles::Throttle> &throttle)
{
    mFedStarted = {false, false};
    mProgress.updateCounters([](LegacyTransferProgress::Counters &c) { c.startTime = QDateTime::currentDateTimeUtc(); });
    LegacyEngineCompletion::State &s = mCompletion.state();
    s = LegacyEngineCompletion::State{};
    s.accountType = 0;
    // Engines that run out of lists wait for more until the feed or walk ends.
    s.enumerationDone = false;
    s.useEngineTwo = mSettings.useEngineTwo;
    announceStart(false, throttle);
}

void VornOperationManager::walkFoundFile(const QString &path, quint64 size)
{
    if (mLists && !mWalkStop)
        mLists->didFoundFile(path, size);
}

void VornOperationManager::walkListWritten(int number)
{
    if (!mLists || !mRunning)
        return;
    LegacyEngineCompletion::State &s = mCompletion.state();
    s.batches.fileCount = std::max(s.batches.fileCount, number + 1);
    // The walk is the only count of a walked job's bytes: the progress is measured against what it
    // found by each list it wrote, not at every file.
    mProgress.updateCounters([this](LegacyTransferProgress::Counters &c) {
        c.filesConsideredforOp = mLists->filesConsidered();
        c.filesConsideredforBackup = std::max(c.filesConsideredforBackup, c.filesConsideredforOp);
        c.totalBytes = mLists->totalBytes();
    });
    startIdleFedEngines();
}

void VornOperationManager::walkEnded(bool stopped)
{
    if (!mLists)
        return;
    if (stopped)
        mWalkStop = true;
    else
        mTimers.walkEnded();
    // The rest of the walk is written here; every list it wrote is on disk once this returns.
    const LegacyWalkLists::WalkEnd end = mLists->didEndCalculation();
    if (mRunning && !stopped) {
        mCompletion.state().batches.fileCount = std::max(mCompletion.state().batches.fileCount, mLists->listsWritten());
        mProgress.updateCounters([this](LegacyTransferProgress::Counters &c) {
            c.filesConsideredforOp = mLists->filesConsidered();
            c.filesConsideredforBackup = std::max(c.filesConsideredforBackup, c.filesConsideredforOp);
            c.totalBytes = mLists->totalBytes();
        });
    }
    if (end.exitFormally) {
        exitBackupFormally();
        return;
    }
    endFeed(stopped || mLists->listsWritten() == 0);
}

void VornOperationManager::exitBackupFormally()
{
    mFeedEnded = true;
    mCompletion.state().enumerationDone = true;
    if (!mRunning)
        return;
    // A cancelled job whose engines still stop ends when the last of them does.
    if (mCancelled && (mEngines[0]->isRunning() || mEngines[1]->isRunning()))
        return;
    const bool quiet = mCancelled || mWalkStop;
    if (mProgress.counters().failureCount > 0) {
        if (!quiet)
            trace(QStringLiteral("operationDidFailWithError 3"));
    } else if (!quiet && !mClassifier.state().underMaintenance) {
        trace(QStringLiteral("Successfully operationDidFinishSuccessfully 3"));
    }
    mFormalExit = true;
    finishJob();
}

void VornOperationManager::post(std::function<void()> call)
{
    std::weak_ptr<bool> alive = mAlive;
    QMetaObject::invokeMethod(
        mContext.get(),
        [alive, call = std::move(call)] {
            if (alive.lock())
                call();
        },
        Qt::QueuedConnection);
}

void VornOperationManager::waitForChecksums(LegacyDatabaseFeed::Hooks source)
{
    if (mCancelled || !mRunning) {
        endFeed(true);
        return;
    }
    const bool walking = source.walkInProgress && source.walkInProgress();
    if (walking || (source.checksumsDone && !source.checksumsDone())) {
        std::weak_ptr<bool> alive = mAlive;
        mSettings.later(std::chrono::seconds(1), [this, alive, source = std::move(source)] {
            if (alive.lock())
                waitForChecksums(source);
        });
        return;
    }
    if (source.totals)
        source.totals();
    mChecksumFlow = source.checksumFlow;
    startChecksumFlow();
}

void VornOperationManager::startChecksumFlow()
{
    if (!mChecksumFlow) {
        mFeedFailure = QStringLiteral("Unable to perform the backup: the checksum and link flow of this account is "
                                      "not available");
        trace(mFeedFailure);
        endFeed(true);
        return;
    }
    mFlowStop = false;
    mFlowPaused = mControl.isPaused();
    LegacyChecksumFlow::Outlet outlet;
    outlet.handOver = [this](const QList<QVariantMap> &records) { post([this, records] { feedRows(records); }); };
    outlet.failed = [this](const QStringList &paths, const QString &reason) {
        post([this, count = paths.size(), reason] {
            trace(QStringLiteral("IntBackup: %1 file(s) failed: %2").arg(count).arg(reason));
            mProgress.updateCounters([count](LegacyTransferProgress::Counters &c) { c.failureCount += int(count); });
        });
    };
    outlet.notUploaded = [this](const QVariantMap &record, bool linkCreated) {
        post([this, record, linkCreated] {
            if (!mCancelled)
                mDelegate->updateFileListForNonUploadedFiles(record, linkCreated);
        });
    };
    outlet.stopped = [this] { return mFlowStop.load(); };
    outlet.paused = [this] { return mFlowPaused.load(); };
    outlet.ended = [this](const QString &failure) {
        post([this, failure] {
            if (!failure.isEmpty() && mFeedFailure.isEmpty())
                mFeedFailure = failure;
            const bool nothingToRun = !mLists || mLists->listsWritten() == 0;
            // The flow ends the job itself: a child of either engine still about is ended first.
            if (nothingToRun) {
                mEngines[1]->stopForDedup();
                mEngines[0]->stopForDedup();
            }
            endFeed(nothingToRun);
        });
    };
    mChecksumFlow->start(std::move(outlet));
}

void VornOperationManager::feedRows(const QList<QVariantMap> &rows)
{
    if (!mLists || mCancelled)
        return;
    mLists->writeRecords(rows);
    mCompletion.state().batches.fileCount = mLists->listsWritten();
    mProgress.updateCounters([this](LegacyTransferProgress::Counters &c) {
        c.filesConsideredforOp = mLists->filesConsidered();
        c.filesConsideredforBackup = std::max(c.filesConsideredforBackup, c.filesConsideredforOp);
        c.syncFileCountForDedup = quint64(mLists->incSuccessCount());
        // Until the totals are read the pages so far are the job's size.
        if (!mFedTotalsTaken && mFeed)
            c.totalBytes = qint64(mFeed->bytesConsidered());
    });
    startIdleFedEngines();
}

void VornOperationManager::startIdleFedEngines()
{
    // Only engines that never ran start here; one that ran out of batches waits for them itself.
    const LegacyEngineCompletion::State &s = mCompletion.state();
    for (int engine = 1; engine <= (s.useEngineTwo ? 2 : 1); ++engine) {
        if (mFedStarted[engine - 1] || mCancelled)
            continue;
        // While the feed runs an engine waits for a second list; once it has ended the last one goes.
        if (s.batches.onTheFly + (s.enumerationDone ? 0 : 1) >= s.batches.fileCount)
            return;
        if (handOver(engine, false)) {
            mFedStarted[engine - 1] = true;
            startEngine(engine, false);
        }
    }
}

void VornOperationManager::endFeed(bool nothingToRun)
{
    mFeedEnded = true;
    mCompletion.state().enumerationDone = true;
    if (!mRunning)
        return;
    if (mCancelled) {
        if (!mEngines[0]->isRunning() && !mEngines[1]->isRunning())
            finishJob();
        return;
    }
    if (!nothingToRun)
        startIdleFedEngines();
    // Nothing was listed (every row already held, or none walked), or no engine ever ran: no
    // engine end will come to finish the job.
    if (nothingToRun || mCompletion.state().batches.fileCount == 0 || (!mFedStarted[0] && !mFedStarted[1])) {
        // Files still waiting that no page brought (no checksum, say) are no success.
        if (const quint64 pending = mFeed ? mFeed->pendingLeft() : 0; pending != 0) {
            mFeedFailure = QStringLiteral("Unable to complete the backup: %1 file(s) wait to be backed up but none "
                                          "could be read for sending")
                               .arg(pending);
            trace(mFeedFailure);
        }
        trace(QStringLiteral("The database-fed backup has nothing to run"));
        finishJob();
    }
}

bool VornOperationManager::prepareDedupBackup()
{
    trace(QStringLiteral("StartBackup : fetch DeviceId And ServerRoot"));
    // Without them the engine cannot name the computer's store: the job fails instead of waiting.
    if (mSettings.serverRoot.isEmpty() || mSettings.deviceId.isEmpty()) {
        trace(QStringLiteral("ExecuteBackup : No diskid %1").arg(mSettings.serverRoot));
        fail(QStringLiteral("Unable to start the backup: the device of this computer is not registered with the dedup account"));
        return false;
    }
    if (!mSettings.local)
        return true;
    const QString destination =
        LegacyDbPaths::update(mSettings.destinationPath, mSettings.serverRoot, mSettings.deviceId, mSettings.account,
                              mSettings.profile, [this](const QString &line) { trace(line); });
    if (destination.isEmpty()) {
        fail(QStringLiteral("Unable to start the backup: dbpaths.xml could not be written beside the destination"));
        return false;
    }
    mSettings.destinationPath = destination;
    return true;
}

LegacyEngineRun VornOperationManager::runFor(int engine) const
{
    LegacyEngineRun r;
    r.restore = mSettings.restore;
    r.dedup = mSettings.accountType == 1 || mSettings.accountType == 2;
    r.local = mSettings.local;
    r.checksumsValid = mSettings.checksumsValid;
    r.executable = mSettings.executable;
    r.listPath = mCurrentList[engine - 1];
    r.slotFile = mControl.sourceFile(engine);
    r.throttleFile = mControl.throttleFile();
    r.cancelFile = mControl.cancelFile();
    r.tempPath = mControl.tempPath();
    r.proxyArgument = mSettings.proxyArgument;
    r.defaultKey = mSettings.defaultKey;
    r.portArgument = mSettings.portArgument;
    r.keyFile = mKeyPath;
    r.passwordFile = mSettings.passwordFile;
    r.user = mSettings.account;
    r.server = mSettings.server;
    r.destinationPath = mSettings.destinationPath;
    r.relativeOperation = false;
    r.sourceFolder = mSettings.restore ? mSettings.restoreDestination : QStringLiteral("/");
    r.restoreHeader = mRestoreHeader[engine - 1];
    if (r.dedup) {
        r.seekId = mSettings.seekId;
        // The computer's name on the account: the destination without its leading "/".
        r.backupDestinationpath = mSettings.destinationPath.mid(1);
        r.deviceId = mSettings.deviceId;
        r.onlineDeviceId = mSettings.sourceDeviceId;
        r.onlineNickName = mSettings.sourceNickName;
        r.trash = mSettings.searchRestore || mSettings.dedupTrashRestore;
        r.searchRestore = mSettings.searchRestore;
        r.dedupTrashRestore = mSettings.dedupTrashRestore;
    }
    return r;
}

bool VornOperationManager::handOver(int engine, bool small)
{
    if (mCancelled)
        return false;
    const QString stem = mControl.listStem(small);
    const auto number = LegacyEngineSchedule::nextBatch(mCompletion.state().batches, stem, small);
    if (!number)
        return false;
    const QString list = LegacyBatchLists::listPath(stem, *number);
    const auto header =
        LegacyBatchLists::setSourceFileContents(list, mControl.sourceFile(engine), mSettings.restore, mSettings.profile);
    if (mSettings.restore && !header)
        return false;
    mCurrentList[engine - 1] = list;
    // A normal batch names the engine's output and error files by its number from now on.
    if (!small)
        mFlyCount[engine - 1] = *number;
    mRestoreHeader[engine - 1] = header.value_or(QString());
    // The engine's finished files are those of its current list.
    mProgress.updateCounters(
        [slot = engine - 1](LegacyTransferProgress::Counters &c) { c.engineFileList[slot].clear(); });
    return true;
}

void VornOperationManager::startEngine(int engine, bool relaunch)
{
    const LegacyEngineRun run = runFor(engine);
    if (relaunch) {
        const int number = mFlyCount[engine - 1];
        trace(engine == 1 ? QStringLiteral("ProcessLoadsharing Engine 1 ForFileCount : %1 ").arg(number)
                          : QStringLiteral("ProcessLoadsharing Engine 2 ForFileCount : %1 ").arg(number));
        // Nothing to run: the engine stays stopped. Only the other engine's end can finish the
        // job, so without one running it ends now.
        if (!QFileInfo::exists(run.slotFile)) {
            trace(engine == 1 ? QStringLiteral("ProcessLoadSharingForEngine: 1 source file not exist")
                              : QStringLiteral("ProcessLoadSharingForEngine: 2 source file not exist"));
            if (!mEngines[0]->isRunning() && !mEngines[1]->isRunning())
                finishJob();
            return;
        }
    } else {
        // A first start names its files by the last digit of its list's number.
        mFlyCount[engine - 1] = LegacyEngineCommandLine::outputNumber(run.listPath);
    }
    LegacyEngineCommand command = relaunch ? LegacyEngineCommandLine::relaunch(run, mFlyCount[engine - 1])
                                           : LegacyEngineCommandLine::build(run);
    if (!relaunch) {
        // The two lines differ in their blanks; trace readers match them as they stand.
        const QString name = QFileInfo(run.listPath).fileName();
        trace(engine == 1 ? QStringLiteral("Start Engine 1 ----FireBackupProcessForEngine ForFileCount : %1 ").arg(name)
                          : QStringLiteral("Start Engine 2 ----FireBackupProcessForEngine  ForFileCount : %1 ").arg(name));
        // The second engine runs its helpers through a plain shell.
        if (engine == 2)
            command.environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
    }
    // The job's percentage must not fall back when the engine starts again.
    mProgress.engineRunStarted(engine);
    if (!mEngines[engine - 1]->start(command))
        return;
    mDelegate->setEnginesStopped(true);
}

void VornOperationManager::applyReport(const LegacyErrorClassifier::Report &report)
{
    if (!report.criticalFailure.isEmpty() && mCriticalFailure.isEmpty())
        mCriticalFailure = report.criticalFailure;
    if (!report.fileErrors.isEmpty())
        mDelegate->operationDidReceiveErrors(report.fileErrors);
    if (!report.sessionLogText.isEmpty())
        mDelegate->sessionLogLine(report.sessionLogText);
    if (report.stopEngines) {
        for (auto &engine : mEngines) {
            if (engine->isRunning())
                engine->stop();
        }
    }
}

void VornOperationManager::takeClassifierCounts()
{
    // The failed and verification-failed files the error text names are the job's own counts,
    // beside those its feed and its uploads add, so that the job reports what its ending decided.
    const LegacyErrorClassifier::State &c = mClassifier.state();
    const qint32 failed = c.failureCount - mClassifierCountsTaken[0];
    const qint32 verification = c.verificationFailedCount - mClassifierCountsTaken[1];
    mClassifierCountsTaken = {c.failureCount, c.verificationFailedCount};
    if (failed != 0 || verification != 0)
        mProgress.updateCounters([failed, verification](LegacyTransferProgress::Counters &counters) {
            counters.failureCount += failed;
            counters.verificationFailedCount += verification;
        });
}

void VornOperationManager::syncCompletionState()
{
    const LegacyErrorClassifier::State &c = mClassifier.state();
    LegacyEngineCompletion::State &s = mCompletion.state();
    s.cancelled = mCancelled;
    s.underMaintenance = c.underMaintenance;
    s.quotaExceeded = c.quotaExceeded;
    s.spaceError = c.spaceError;
    s.blocked = c.blocked;
    s.unauthorizedUser = c.unauthorizedUser;
    const LegacyTransferProgress::Counters counters = mProgress.counters();
    for (int i = 0; i < 2; ++i) {
        s.retryFlag[i] = counters.retryFlag[i];
        s.retryInProgress[i] = counters.retryInProgress[i];
    }
}

void VornOperationManager::classifyEndOfRun(int engine)
{
    LegacyEngine &e = *mEngines[engine - 1];
    const QString text = e.runErrorText();
    const int status = e.exitStatus();
    // The retry flags are kept with the progress, whose lines clear them; the classification
    // starts from them and leaves its decision there.
    LegacyErrorClassifier::State &flags = mClassifier.state();
    const LegacyTransferProgress::Counters before = mProgress.counters();
    for (int i = 0; i < 2; ++i) {
        flags.retryFlag[i] = before.retryFlag[i];
        flags.retryInProgress[i] = before.retryInProgress[i];
    }
    // The run's text read as it came in (account and critical errors, the per-file report), then
    // once more as the end of the run decides its retry and its counts.
    if (!text.isEmpty())
        applyReport(mClassifier.getErrorOfEndedRun(text, engine, status));
    applyReport(mClassifier.parseErrorFileText(text, engine, status, mSettings.executable));
    // A critical error ends the job with its description: no engine is run again for it.
    if (mClassifier.state().criticalErrorCalledOnce) {
        LegacyErrorClassifier::State &c = mClassifier.state();
        c.retryFlag[0] = c.retryFlag[1] = c.retryInProgress[0] = c.retryInProgress[1] = false;
        mCompletion.state().criticalError = true;
    }
    // Only what the classification changed: the other engine's lines may have cleared its flag since.
    mProgress.updateCounters([&flags, &before](LegacyTransferProgress::Counters &c) {
        for (int i = 0; i < 2; ++i) {
            if (flags.retryFlag[i] != before.retryFlag[i])
                c.retryFlag[i] = flags.retryFlag[i];
            if (flags.retryInProgress[i] != before.retryInProgress[i])
                c.retryInProgress[i] = flags.retryInProgress[i];
        }
    });
    takeClassifierCounts();
    syncCompletionState();
    // A run that failed without any text the classifier knows still counts as a failure: the
    // job must not end as a success without its files.
    if (e.exitStatus() != 0 && !mCancelled)
        mRunFailed = true;
}

void VornOperationManager::cancel()
{
    if (!mRunning || mCancelled)
        return;
    trace(mSettings.restore ? QStringLiteral("Start of CancelRestoreProcess: ")
                            : QStringLiteral("Start of CancelBackupProcess:  "));
    mCancelled = true;
    mFlowStop = true;
    mWalkStop = true;
    mClassifier.state().cancelling = true;
    mProgress.setCancelled(true);
    mControl.stopRSyncOperation();
    syncCompletionState();
    // The web console hears at once that the job stopped; no transfer item follows.
    if (const auto stopPending = mTimers.stopConsole())
        mProgress.setRemoteBackupStop(*stopPending);
    bool anyRunning = false;
    for (auto &engine : mEngines) {
        if (engine->isRunning()) {
            anyRunning = true;
            engine->stop();
        }
    }
    // Without a running engine no end will come to finish the job.
    if (!anyRunning)
        finishJob();
}

void VornOperationManager::pause(bool paused)
{
    if (mRunning && !mSettings.restore) {
        pauseBackup(mControl, mProgress, paused);
        mFlowPaused = paused;
        if (paused)
            mTimers.pause();
    }
}

void VornOperationManager::pauseBackup(LegacyControlFiles &control, LegacyTransferProgress &progress, bool paused)
{
    if (paused)
        control.pause();
    else
        control.resume();
    progress.setPaused(paused);
}

void VornOperationManager::announceStart(bool feedEnded, const std::optional<LegacyControlFiles::Throttle> &throttle)
{
    mControl.startRSyncOperation();
    mFeedEnded = feedEnded;
    startRunTimers();
    mDelegate->operationDidStart();
    if (throttle)
        mDelegate->bandwidthThrottleValueDidChange(throttle->value, throttle->key);
}

void VornOperationManager::startRunTimers()
{
    mTimers.start(runTimerSettings(mSettings, [this] { return mFeedEnded; }, [this] { refreshThrottle(); }));
}

LegacyRunTimers::Settings VornOperationManager::runTimerSettings(const Settings &settings,
                                                                  std::function<bool()> walkEnded,
                                                                  std::function<void()> refreshThrottle)
{
    LegacyRunTimers::Settings timers;
    timers.console.profile = settings.profile;
    timers.console.user = settings.account;
    timers.console.restore = settings.restore;
    timers.console.interval = settings.preparingInterval;
    timers.console.session = settings.consoleSession;
    timers.console.walkEnded = std::move(walkEnded);
    timers.throttleRefresh = settings.throttleRefresh;
    if (!settings.restore)
        timers.refreshThrottle = std::move(refreshThrottle);
    return timers;
}

void VornOperationManager::stopRunTimers()
{
    mTimers.stopThrottle();
}

void VornOperationManager::refreshBackupThrottle(LegacyControlFiles &control,
                                                 VornBackupRestoreHandlerProtocol &delegate)
{
    if (const auto changed = control.setBandwidthThrottle())
        delegate.bandwidthThrottleValueDidChange(changed->value, changed->key);
}

void VornOperationManager::refreshThrottle()
{
    if (mRunning && !mSettings.restore)
        refreshBackupThrottle(mControl, *mDelegate);
}

void VornOperationManager::finishJob()
{
    if (!mEnding.enterCleanUp())
        return;
    mCompletion.state().cleanupCalledOnce = true;
    mRunning = false;
    mFlowStop = true;
    // The collected error text once more, line by line: verification failures and the job's code.
    mClassifier.parseError();
    takeClassifierCounts();
    const LegacyErrorClassifier::State &c = mClassifier.state();
    const LegacyTransferProgress::Counters counters = mProgress.counters();
    LegacyJobEnding::Facts f;
    f.restore = mSettings.restore;
    f.cancelled = mCancelled;
    f.spaceError = c.spaceError;
    f.blocked = c.blocked;
    f.quotaExceeded = c.quotaExceeded;
    f.underMaintenance = c.underMaintenance;
    f.incorrectEncryptionKey = c.incorrectEncryptionKey;
    f.unauthorizedUser = c.unauthorizedUser;
    f.incorrectPassword = c.incorrectPassword;
    f.failureCount = counters.failureCount;
    f.errorCode = c.errorCode;
    f.retryCountEngine1 = mCompletion.state().retryCount[0];
    f.retryCountEngine2 = mCompletion.state().retryCount[1];
    f.allFilesAccountedFor =
        counters.filesConsideredforOp <= quint64(counters.successCount) + quint64(counters.syncFilesCountTheFly) +
                                             counters.syncFileCountForDedup;
    LegacyJobEnding::Ending ending = LegacyJobEnding::decide(f);
    // An engine run that failed and left files unaccounted for is no success, whatever the
    // classifier made of its text.
    if (ending.kind == LegacyJobEnding::Kind::Success && mRunFailed && !f.allFilesAccountedFor) {
        ending.kind = LegacyJobEnding::Kind::Fail;
        ending.message = LegacyJobEnding::kConnectionFailed;
    }
    if (ending.kind == LegacyJobEnding::Kind::Success && !mFeedFailure.isEmpty()) {
        ending.kind = LegacyJobEnding::Kind::Fail;
        ending.message = mFeedFailure;
    }
    // A critical error was reported without its own ending: the job ends with its description.
    const bool silentFailure = ending.kind == LegacyJobEnding::Kind::Fail && ending.message.isEmpty();
    if (ending.kind == LegacyJobEnding::Kind::None || (silentFailure && !mCriticalFailure.isEmpty())) {
        ending.kind = LegacyJobEnding::Kind::Fail;
        ending.message = mCriticalFailure.isEmpty() ? QStringLiteral("Unexpected error") : mCriticalFailure;
    }
    trace(QStringLiteral("cleanUpSection: the job ends (%1)").arg(int(ending.kind)));
    const bool retriesExhausted = f.retryCountEngine1 > 9 || f.retryCountEngine2 >= 10;
    if (!f.restore && retriesExhausted && !f.allFilesAccountedFor) {
        trace(QStringLiteral("Entered error part. Retry count of both the engines have exceeded 10"));
        trace(QStringLiteral("Unable to continue backup operation. Reason: Connection Failed. Unable to connect to the "
                             "server. Try later."));
    } else if (!f.restore && ending.kind == LegacyJobEnding::Kind::Fail && f.underMaintenance) {
        trace(QStringLiteral("Account is under maintenance"));
    } else if (ending.kind == LegacyJobEnding::Kind::Success && !mFormalExit) {
        trace(f.restore ? QStringLiteral("Successfully operationDidFinishSuccessfully 1")
                        : QStringLiteral("Successfully operationDidFinishSuccessfully 2"));
    }
    stopRunTimers();
    if (ending.stopProgressChannel)
        if (const auto stopPending = mTimers.stopConsole())
            mProgress.setRemoteBackupStop(*stopPending);

    // The key leaves the disk on every road; the control files and lists go with the job.
    removeSecrets();
    mControl.removeTempFilePaths();
    switch (ending.kind) {
    case LegacyJobEnding::Kind::Success:
        mDelegate->operationDidFinishSuccessfully();
        break;
    case LegacyJobEnding::Kind::Cancel:
        mDelegate->operationDidCancel();
        break;
    case LegacyJobEnding::Kind::OverQuota:
        mDelegate->operationDidFailWithOverQuota();
        break;
    default:
        mDelegate->operationDidFailWithError(ending.message);
        break;
    }
}
