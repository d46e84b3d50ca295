#include "legacy/LegacyRsyncManager.h"

#include "legacy/LegacyBatchLists.h"
#include "legacy/LegacyEngineCommandLine.h"
#include "legacy/LegacyRsyncBatches.h"
#include "legacy/LegacyRsyncCommandLine.h"
#include "legacy/LegacyRsyncErrors.h"
#include "logging/ZPBackupProgressLogger.h"

#include <QTimer>

namespace {

LegacyTransferProgress::Settings progressSettings(const LegacyTransferManager::Settings &s)
{
    LegacyTransferProgress::Settings p;
    p.restore = s.restore;
    p.user = s.account;
    return p;
}

QString withoutFinalSlash(QString folder)
{
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

} // namespace

LegacyRsyncManager::LegacyRsyncManager(LegacyTransferManager::Settings settings, Account account,
                                       LegacyTransferDelegate *delegate)
    : mSettings(std::move(settings)),
      mAccount(std::move(account)),
      mDelegate(delegate),
      mControl({mSettings.supportFolder, mSettings.restore, mSettings.profile, mSettings.account, {}}),
      mProgress(progressSettings(mSettings))
{
    if (!mSettings.later) {
        mSettings.later = [](std::chrono::milliseconds pause, std::function<void()> then) {
            QTimer::singleShot(pause, std::move(then));
        };
    }
    for (int engine = 1; engine <= 2; ++engine) {
        LegacyEngine::Parts parts;
        parts.number = engine;
        parts.profile = mSettings.profile;
        parts.progress = &mProgress;
        parts.delivered = [this](const LegacyTransferProgress::Batch &batch) {
            for (const QVariantMap &record : batch.deliveries)
                mDelegate->operationDidReceiveData(record);
        };
        parts.finished = [this](int number) { engineFinished(number); };
        parts.trace = [this](const QString &line) { trace(line); };
        parts.timings = mSettings.timings;
        parts.finishDelay = mSettings.finishDelay;
        mEngines[engine - 1] = std::make_unique<LegacyEngine>(std::move(parts));
    }
}

LegacyRsyncManager::~LegacyRsyncManager()
{
    *mAlive = false;
    for (auto &engine : mEngines)
        engine.reset();
    if (mSettings.secrets)
        mSettings.secrets->remove();
}

void LegacyRsyncManager::trace(const QString &line) const
{
    if (mSettings.trace)
        mSettings.trace(line);
    else
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
}

void LegacyRsyncManager::fail(const QString &message)
{
    trace(QStringLiteral("The rsync transfer did not start: %1").arg(message));
    if (mSettings.secrets)
        mSettings.secrets->remove();
    mRunning = false;
    mEnded = true;
    mDelegate->operationDidFailWithError(message);
}

bool LegacyRsyncManager::start(const QStringList &paths)
{
    QStringList unique = paths;
    unique.removeDuplicates();
    QList<Batch> batches;
    if (mSettings.restore) {
        for (const LegacyRsyncBatches::Batch &b : LegacyRsyncBatches::restoreBatches(unique))
            batches.append({b.lines, b.parentFolder});
    } else {
        for (const LegacyRsyncBatches::Batch &b : LegacyRsyncBatches::backupBatches(unique))
            batches.append({b.lines, QString()});
    }
    return startBatches(batches, quint64(unique.size()));
}

bool LegacyRsyncManager::startRestore(const QList<RestoreGroup> &groups)
{
    QList<Batch> batches;
    quint64 considered = 0;
    for (const RestoreGroup &group : groups) {
        considered += quint64(group.paths.size());
        if (group.header == LegacyEngineCommandLine::kRestoreMarker) {
            // Full account paths: grouped by their server folder.
            for (const LegacyRsyncBatches::Batch &b : LegacyRsyncBatches::restoreBatches(group.paths))
                batches.append({b.lines, b.parentFolder});
            continue;
        }
        QStringList remaining = group.paths;
        while (!remaining.isEmpty()) {
            const QStringList lines = remaining.mid(0, LegacyRsyncBatches::kBatchSize);
            remaining = remaining.mid(lines.size());
            batches.append({lines, withoutFinalSlash(group.header)});
        }
    }
    return startBatches(batches, considered);
}

bool LegacyRsyncManager::startFed(LegacyDatabaseFeed::Kind, LegacyDatabaseFeed::Hooks)
{
    if (mRunning)
        return false;
    fail(QStringLiteral("Unable to start: rsync accounts are not fed from the file-state database"));
    return false;
}

bool LegacyRsyncManager::startBatches(const QList<Batch> &batches, quint64 considered)
{
    if (mRunning)
        return false;
    mRunning = true;
    mEnded = false;
    mCancelled = mMaintenance = false;
    mGathered.clear();
    mRetryCount = {0, 0};
    mRetryPending = {false, false};
    mRuns = {0, 0};
    mNextBatch = 0;
    if (mSettings.profile.isEmpty()) {
        fail(QStringLiteral("Unable to start: the job names no profile"));
        return false;
    }
    if (mAccount.user.isEmpty() || mAccount.serverIP.isEmpty()) {
        fail(QStringLiteral("Unable to start: the rsync account names no user or server"));
        return false;
    }
    if (!mControl.createTempFilePaths()) {
        fail(QStringLiteral("Unable to start: the operation folder could not be made"));
        return false;
    }
    // Each batch is written out as the engine's list, a restore batch with its server folder first.
    const QString stem = mControl.listStem(false);
    mBatches.clear();
    for (const Batch &batch : batches) {
        if (batch.lines.isEmpty())
            continue;
        QStringList lines = batch.lines;
        if (mSettings.restore)
            lines.prepend(batch.parentFolder);
        if (!LegacyBatchLists::writeFile(LegacyBatchLists::listPath(stem, int(mBatches.size())),
                                         lines.join(QLatin1Char('\n')), mSettings.profile)) {
            fail(QStringLiteral("Unable to start: the file list could not be written"));
            return false;
        }
        mBatches.append(batch);
    }
    if (mBatches.isEmpty()) {
        fail(QStringLiteral("Unable to start: nothing to transfer"));
        return false;
    }
    std::optional<LegacyControlFiles::Throttle> throttle;
    if (!mSettings.restore)
        throttle = mControl.initBandwidthThrottle();
    mSsl = mAccount.ssl;
    if (mSsl && !(mAccount.startTunnel && mAccount.startTunnel())) {
        // No tunnel: the engines go to the plain port, as after the fall-back.
        trace(QStringLiteral("The SSL tunnel did not start: the engines connect directly"));
        mSsl = false;
    }
    mProgress.updateCounters([&](LegacyTransferProgress::Counters &c) {
        c.startTime = QDateTime::currentDateTimeUtc();
        c.filesConsideredforOp = c.filesConsideredforBackup = considered;
    });
    mControl.startRSyncOperation();
    mDelegate->operationDidStart();
    if (throttle)
        mDelegate->bandwidthThrottleValueDidChange(throttle->value, throttle->key);
    for (int engine = 1; engine <= (mSettings.useEngineTwo ? 2 : 1); ++engine) {
        if (takeNextBatch(engine))
            runEngine(engine);
    }
    return true;
}

bool LegacyRsyncManager::takeNextBatch(int engine)
{
    if (mCancelled || mNextBatch >= mBatches.size())
        return false;
    const int number = mNextBatch++;
    const auto header = LegacyBatchLists::setSourceFileContents(
        LegacyBatchLists::listPath(mControl.listStem(false), number), mControl.sourceFile(engine), mSettings.restore,
        mSettings.profile);
    if (mSettings.restore && !header)
        return false;
    mParentFolder[engine - 1] = mBatches.at(number).parentFolder;
    return true;
}

void LegacyRsyncManager::runEngine(int engine)
{
    LegacyRsyncRun run;
    run.restore = mSettings.restore;
    run.ssl = mSsl;
    run.executable = mSettings.executable;
    run.user = mAccount.user;
    run.serverIP = mAccount.serverIP;
    run.listFile = mControl.sourceFile(engine);
    run.errorFile = mControl.errorFile(engine);
    run.cancelFile = mControl.cancelFile();
    run.throttleFile = mControl.throttleFile();
    run.destinationPath = mSettings.destinationPath;
    run.parentFolder = mParentFolder[engine - 1];
    run.restoreFolder = mSettings.restoreDestination;
    run.directPort = mAccount.directPort;
    run.tunnelPort = mAccount.tunnelPort;
    LegacyEngineCommand command;
    command.arguments = mRuns[engine - 1]++ == 0 ? LegacyRsyncCommandLine::firstRun(run)
                                                 : LegacyRsyncCommandLine::nextBatch(run);
    command.outputFile = mControl.operationFolder() + QStringLiteral("/Output%1").arg(engine == 1 ? 'A' : 'B');
    command.errorFile = run.errorFile;
    command.traceLine = command.arguments.join(QLatin1Char(' '));
    // The password reaches the child in its environment only.
    command.environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
    command.environment.insert(QStringLiteral("RSYNC_PASSWORD"), mAccount.password);
    if (!mEngines[engine - 1]->start(command))
        trace(QStringLiteral("Engine %1 of the rsync job did not start").arg(engine));
}

bool LegacyRsyncManager::anyRunning() const
{
    return mEngines[0]->isRunning() || mEngines[1]->isRunning();
}

void LegacyRsyncManager::stopEngines()
{
    for (auto &engine : mEngines)
        if (engine->isRunning())
            engine->stop();
}

void LegacyRsyncManager::engineFinished(int engine)
{
    if (mEnded)
        return;
    LegacyEngine &e = *mEngines[engine - 1];
    const QString text = e.runErrorText();
    if (!mCancelled && !mMaintenance && !text.trimmed().isEmpty()) {
        const LegacyRsyncErrors::RunText run = LegacyRsyncErrors::classifyRunText(text, e.exitStatus());
        mGathered += text + QLatin1Char('\n');
        if (run.maintenance) {
            mMaintenance = true;
            mRetryPending = {false, false};
            stopEngines();
        } else {
            mRetryPending[engine - 1] = run.retry;
        }
    } else if (!mCancelled && !mMaintenance && e.exitStatus() != 0) {
        mRetryPending[engine - 1] = true;
    }
    if (mCancelled || mMaintenance) {
        if (!anyRunning())
            finish();
        return;
    }
    if (mRetryPending[engine - 1]) {
        const int other = engine == 1 ? 2 : 1;
        const LegacyRsyncErrors::RetryStep step =
            LegacyRsyncErrors::afterFailedRun(mRetryCount[engine - 1], mRetryCount[other - 1], mSsl);
        mRetryCount[engine - 1] = step.retryCount;
        if (step.dropTunnel) {
            // One way: this job and later ones connect directly.
            trace(QStringLiteral("The SSL tunnel is given up: the engines connect directly"));
            mSsl = false;
            if (mAccount.dropTunnel)
                mAccount.dropTunnel();
            if (mEngines[other - 1]->isRunning()) {
                mRetryPending[other - 1] = true;
                mEngines[other - 1]->stop();
            }
        }
        if (step.kind == LegacyRsyncErrors::RetryStep::Kind::GiveUp) {
            stopEngines();
            if (!anyRunning())
                finish();
            return;
        }
        const auto pause = step.kind == LegacyRsyncErrors::RetryStep::Kind::RetryAfter60s ? std::chrono::seconds(60)
                                                                                            : std::chrono::seconds(10);
        trace(QStringLiteral("Retrying block -- %1").arg(engine));
        std::weak_ptr<bool> alive = mAlive;
        mSettings.later(pause, [this, alive, engine] {
            if (!alive.lock() || mEnded || mCancelled || mMaintenance)
                return;
            mRetryPending[engine - 1] = false;
            mDelegate->operationStartedRetrying(engine);
            runEngine(engine);
        });
        return;
    }
    if (takeNextBatch(engine)) {
        runEngine(engine);
        return;
    }
    if (!anyRunning() && !mRetryPending[0] && !mRetryPending[1])
        finish();
}

void LegacyRsyncManager::finish()
{
    if (mEnded)
        return;
    mEnded = true;
    mRunning = false;
    const LegacyRsyncErrors::Scan scan = LegacyRsyncErrors::parseError(mGathered);
    mProgress.updateCounters([&](LegacyTransferProgress::Counters &c) {
        c.failureCount += scan.failureCount;
        c.successCount = std::max(0, c.successCount - scan.verificationFailed);
    });
    QList<LegacyErrorClassifier::FileError> errors;
    for (auto it = scan.failedFiles.cbegin(); it != scan.failedFiles.cend(); ++it)
        errors.append({it.key(), it.value()});
    if (!errors.isEmpty())
        mDelegate->operationDidReceiveErrors(errors);

    LegacyRsyncErrors::Facts f;
    f.restore = mSettings.restore;
    f.cancelled = mCancelled;
    f.maintenance = mMaintenance || scan.maintenance;
    f.retryCount1 = mRetryCount[0];
    f.retryCount2 = mRetryCount[1];
    f.failureCount = scan.failureCount;
    LegacyRsyncErrors::Ending ending = LegacyRsyncErrors::decide(f);
    // A restore whose runs all ended without a retry due says "Sync down completed**" for failed files.
    if (mSettings.restore && ending.kind == LegacyRsyncErrors::Ending::Kind::Fail && !f.maintenance &&
        ending.message.isEmpty())
        ending = LegacyRsyncErrors::restoreRunsEnded(scan.failureCount);
    // Retries given up on an engine leave its batches undone: never a success.
    if (ending.kind == LegacyRsyncErrors::Ending::Kind::Success && !mCancelled &&
        (mRetryCount[0] >= 10 || mRetryCount[1] >= 10))
        ending = {LegacyRsyncErrors::Ending::Kind::Fail, LegacyRsyncErrors::kConnectionFailed};
    trace(QStringLiteral("cleanUpSection: the rsync job ends (%1, %2 failed files)")
              .arg(int(ending.kind))
              .arg(scan.failureCount));
    if (mSettings.secrets)
        mSettings.secrets->remove();
    if (mSsl && mAccount.stopTunnel)
        mAccount.stopTunnel();
    mSsl = false;
    mControl.removeTempFilePaths();
    switch (ending.kind) {
    case LegacyRsyncErrors::Ending::Kind::Success:
        mDelegate->operationDidFinishSuccessfully();
        break;
    case LegacyRsyncErrors::Ending::Kind::Cancel:
        mDelegate->operationDidCancel();
        break;
    default:
        mDelegate->operationDidFailWithError(ending.message);
        break;
    }
}

void LegacyRsyncManager::cancel()
{
    if (!mRunning || mCancelled)
        return;
    mCancelled = true;
    mProgress.setCancelled(true);
    mControl.stopRSyncOperation();
    if (!anyRunning()) {
        finish();
        return;
    }
    stopEngines();
}

void LegacyRsyncManager::pause(bool paused)
{
    if (mRunning && !mSettings.restore)
        LegacyTransferManager::pauseBackup(mControl, mProgress, paused);
}

void LegacyRsyncManager::refreshThrottle()
{
    if (mRunning && !mSettings.restore)
        LegacyTransferManager::refreshBackupThrottle(mControl, *mDelegate);
}
