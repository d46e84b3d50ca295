#include "engine/legacy/RsyncOperationManager.h"

#include "engine/legacy/LegacyBatchLists.h"
#include "engine/legacy/LegacyEngineCommandLine.h"
#include "engine/legacy/LegacyRsyncBatches.h"
#include "engine/legacy/LegacyRsyncCommandLine.h"
#include "engine/legacy/LegacyRsyncErrors.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/SafeFile.h"
#include "engine/runner/QuarvelOperationFileAccess.h"

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

#include <unistd.h>

namespace {

LegacyTransferProgress::Settings progressSettings(const VornOperationManager::Settings &s)
{
    LegacyTransferProgress::Settings p;
    p.restore = s.restore;
    p.rsync = true;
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

RsyncOperationManager::RsyncOperationManager(VornOperationManager::Settings settings, Account account,
                                             VornBackupRestoreHandlerProtocol *delegate)
    : mSettings(std::move(settings)), mAccount(std::move(account)), mDelegate(delegate),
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
            mTimers.queueItems(batch.consoleItems);
            // A backup's engines follow a changed throttle after each block of output.
            refreshThrottle();
        };
        parts.errorText = [this, engine](const QString &text, int) { errorTextDuringRun(engine, text); };
        parts.finished = [this](int number) { engineFinished(number); };
        parts.trace = [this](const QString &line) { trace(line); };
        parts.timings = mSettings.timings;
        parts.finishDelay = mSettings.finishDelay;
        mEngines[engine - 1] = std::make_unique<LegacyEngine>(std::move(parts));
    }
}

RsyncOperationManager::~RsyncOperationManager()
{
    *mAlive = false;
    for (auto &engine : mEngines)
        engine.reset();
    if (mSettings.secrets)
        mSettings.secrets->remove();
}

void RsyncOperationManager::trace(const QString &line) const
{
    if (mSettings.trace)
        mSettings.trace(line);
    else
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
}

void RsyncOperationManager::fail(const QString &message)
{
    trace(QStringLiteral("The rsync transfer did not start: %1").arg(message));
    if (mSettings.secrets)
        mSettings.secrets->remove();
    mRunning = false;
    mEnded = true;
    mDelegate->operationDidFailWithError(message);
}

bool RsyncOperationManager::start(const QStringList &paths)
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

bool RsyncOperationManager::startRestore(const QList<RestoreGroup> &groups)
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

bool RsyncOperationManager::startFed(LegacyDatabaseFeed::Kind, LegacyDatabaseFeed::Hooks)
{
    if (mRunning)
        return false;
    fail(QStringLiteral("Unable to start: rsync accounts are not fed from the file-state database"));
    return false;
}

bool RsyncOperationManager::startBatches(const QList<Batch> &batches, quint64 considered)
{
    if (mRunning)
        return false;
    trace(mSettings.restore ? QStringLiteral("In ExecuteRestore") : QStringLiteral("In ExecuteBackup"));
    mRunning = true;
    mEnded = false;
    mCancelled = mMaintenance = mGivingUp = false;
    mGathered.clear();
    mRetryCount = {0, 0};
    mRetryPending = {false, false};
    mSizing = {false, false};
    mRuns = {0, 0};
    mNextBatch = 0;
    mQuotaLeft = mAccount.remainingQuotaMiB.value_or(0);
    mLeftOutByQuota = 0;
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
        trace(mSettings.restore ? QStringLiteral("In writeRestoreSetList")
                                : QStringLiteral("In writeBackupSetList"));
        if (!LegacyBatchLists::writeFile(LegacyBatchLists::listPath(stem, int(mBatches.size())),
                                         lines.join(QLatin1Char('\n')), mSettings.profile)) {
            fail(QStringLiteral("Unable to start: the file list could not be written"));
            return false;
        }
        mBatches.append(batch);
        trace(mSettings.restore ? QStringLiteral("Exit of writeRestoreSetList")
                                : QStringLiteral("Exit of writeBackupSetList"));
    }
    if (mBatches.isEmpty()) {
        // The job still ends, so that its controller is not left waiting.
        if (!mSettings.restore)
            trace(QStringLiteral("Exit of ExecuteBackup: due to no files/folders in backupset"));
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
    // The batches are all written: the walk is over for the console's preparing items.
    mTimers.start(VornOperationManager::runTimerSettings(mSettings, [] { return true; }, [this] { refreshThrottle(); }));
    mDelegate->operationDidStart();
    if (throttle)
        mDelegate->bandwidthThrottleValueDidChange(throttle->value, throttle->key);
    for (int engine = 1; engine <= (mSettings.useEngineTwo ? 2 : 1); ++engine) {
        if (takeNextBatch(engine))
            startOnBatch(engine);
    }
    if (!mSettings.restore)
        trace(QStringLiteral("Exit of ExecuteBackup"));
    return true;
}

bool RsyncOperationManager::takeNextBatch(int engine)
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

LegacyRsyncRun RsyncOperationManager::runFor(int engine) const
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
    return run;
}

LegacyEngineCommand RsyncOperationManager::commandFor(int engine, const QStringList &arguments, const QString &output) const
{
    LegacyEngineCommand command;
    command.arguments = arguments;
    command.outputFile = mControl.operationFolder() + QLatin1Char('/') + output + (engine == 1 ? 'A' : 'B');
    command.errorFile = mControl.errorFile(engine);
    command.traceLine = command.arguments.join(QLatin1Char(' '));
    // The engine's per-file lines come on its standard output.
    command.outputOnStandardOutput = true;
    // The password reaches the child in its environment only (added to the engine's own).
    const QProcessEnvironment added = LegacyRsyncCommandLine::environment(mAccount.password, QProcessEnvironment());
    for (const QString &key : added.keys())
        command.environment.insert(key, added.value(key));
    return command;
}

void RsyncOperationManager::runEngine(int engine)
{
    const LegacyRsyncRun run = runFor(engine);
    if (mRuns[engine - 1] > 0 && !QFileInfo::exists(run.listFile)) {
        trace(engine == 1 ? QStringLiteral("ProcessLoadSharingForEngine: 1 source file not exist")
                          : QStringLiteral("ProcessLoadSharingForEngine: 2 source file not exist"));
        // No run follows, so no end of run would come to finish the job.
        if (!anyRunning())
            finish();
        return;
    }
    const QStringList arguments = mRuns[engine - 1]++ == 0 ? LegacyRsyncCommandLine::firstRun(run)
                                                          : LegacyRsyncCommandLine::nextBatch(run);
    if (!mEngines[engine - 1]->start(commandFor(engine, arguments, QStringLiteral("Output"))))
        trace(QStringLiteral("Engine %1 of the rsync job did not start").arg(engine));
}

QStringList RsyncOperationManager::sizeRunFiles(const QString &operationFolder, int engine)
{
    const QChar letter = engine == 1 ? QLatin1Char('A') : QLatin1Char('B');
    QStringList files;
    for (const char *stem : {"List", "IncList", "Size"})
        files << QStringLiteral("%1/ApplicationFilePathInteractiveBackup%2%3.txt")
                     .arg(operationFolder, QLatin1String(stem), letter);
    return files;
}

void RsyncOperationManager::startOnBatch(int engine)
{
    if (mSettings.restore || mAccount.businessUser || !mAccount.remainingQuotaMiB)
        runEngine(engine);
    else
        sizeBatch(engine);
}

void RsyncOperationManager::sizeBatch(int engine)
{
    // The size files stand empty, for the engine's user to fill in place: the run folder is root's.
    const auto owner = QuarvelOperationFileAccess::fileOwnerOfProfile(mSettings.profile);
    for (const QString &file : sizeRunFiles(mControl.operationFolder(), engine)) {
        ::unlink(QFile::encodeName(file).constData());
        QString reason;
        if (!owner || !SafeFile::prepareFor(file, *owner, &reason)) {
            trace(QStringLiteral("The size run of engine %1 is left out: %2").arg(engine).arg(reason));
            runEngine(engine);
            return;
        }
    }
    mSizing[engine - 1] = true;
    const QStringList arguments = LegacyRsyncCommandLine::sizeRun(runFor(engine), engine);
    if (!mEngines[engine - 1]->start(commandFor(engine, arguments, QStringLiteral("SizeOutput")))) {
        mSizing[engine - 1] = false;
        trace(QStringLiteral("The size run of engine %1 did not start").arg(engine));
        runEngine(engine);
    }
}

namespace {

// A size file of the run folder (never through a link), its entries split at carriage returns.
QString readSizeFile(const QString &path)
{
    if (SafeFile::isSymbolicLink(path))
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

bool RsyncOperationManager::fitToQuota(int engine)
{
    const QStringList files = sizeRunFiles(mControl.operationFolder(), engine);
    const QString sizeText = readSizeFile(files.at(2)).trimmed();
    // Missing or empty: the run sends nothing that counts.
    const double size = sizeText.isEmpty() || sizeText == QLatin1String("0") ? 0.0
                                                                             : sizeText.toDouble() * 9.5367431640625e-7;
    const double whole = std::round(mQuotaLeft);
    if (whole >= size) {
        mQuotaLeft -= size;
        return true;
    }
    const QStringList full = readSizeFile(files.at(0)).split(QLatin1Char('\r'));
    const QStringList part = readSizeFile(files.at(1)).split(QLatin1Char('\r'));
    const auto usable = [](const QString &entry) { return !entry.isEmpty() && entry != QLatin1String(" "); };
    const LegacyRsyncBatches::Trimmed trimmed =
        LegacyRsyncBatches::trimToQuota(full, part, mQuotaLeft, [](const QString &path) -> std::optional<quint64> {
            const QFileInfo info(path);
            if (!info.exists())
                return std::nullopt;
            return quint64(info.size());
        });
    const qsizetype fullCount = std::count_if(full.cbegin(), full.cend(), usable);
    const qsizetype partCount = std::count_if(part.cbegin(), part.cend(), usable);
    const int leftOut = int(fullCount - (trimmed.kept.size() - partCount));
    mLeftOutByQuota += leftOut;
    mQuotaLeft = trimmed.remainingMiB;
    trace(QStringLiteral("The list of engine %1 is fitted to the quota left: %2 of %3 file(s) kept, %4 MiB left")
              .arg(engine)
              .arg(trimmed.kept.size())
              .arg(fullCount + partCount)
              .arg(mQuotaLeft));
    LegacyBatchLists::writeFile(mControl.sourceFile(engine), trimmed.kept.join(QLatin1Char('\n')), mSettings.profile);
    return !trimmed.kept.isEmpty();
}

bool RsyncOperationManager::anyRunning() const
{
    return mEngines[0]->isRunning() || mEngines[1]->isRunning();
}

void RsyncOperationManager::stopEngines()
{
    for (auto &engine : mEngines)
        if (engine->isRunning())
            engine->stop();
}

void RsyncOperationManager::engineFinished(int engine)
{
    if (mEnded)
        return;
    // The job gave up on its retries: the end of the engine stopped for it only ends the job.
    if (mGivingUp) {
        if (!anyRunning())
            finish();
        return;
    }
    if (mSizing[engine - 1]) {
        // The size run's own status and texts decide nothing: missing files mean nothing counts.
        mSizing[engine - 1] = false;
        if (mCancelled || mMaintenance) {
            if (!anyRunning())
                finish();
        } else if (std::exchange(mRetryPending[engine - 1], false)) {
            // Stopped when the tunnel was given up: sized again on the plain port.
            sizeBatch(engine);
        } else if (fitToQuota(engine)) {
            runEngine(engine);
        } else {
            continueOrFinish(engine);
        }
        return;
    }
    LegacyEngine &e = *mEngines[engine - 1];
    const QString text = e.runErrorText();
    if (!text.isEmpty() && !mMaintenance) {
        trace(QStringLiteral("Start of parseErrorFileforEngine  "));
        if (mCancelled || text.trimmed().isEmpty())
            trace(QStringLiteral("End of parseErrorFileforEngine  "));
    }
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
        trace(QStringLiteral("End of parseErrorFileforEngine  "));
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
            mGivingUp = true;
            stopEngines();
            if (!anyRunning())
                finish();
            return;
        }
        const auto pause = step.kind == LegacyRsyncErrors::RetryStep::Kind::RetryAfter60s ? std::chrono::seconds(60)
                                                                                            : std::chrono::seconds(10);
        trace(engine == 1 ? QStringLiteral("Retrying block -- 1") : QStringLiteral("Retrying block -- 2"));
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
    continueOrFinish(engine);
}

void RsyncOperationManager::errorTextDuringRun(int engine, const QString &text)
{
    // A size run's texts decide nothing; the whole text of a run is read again at its end.
    if (text.isEmpty() || mSizing[engine - 1])
        return;
    trace(QStringLiteral("Start of getError"));
    QString shown = text;
    shown.replace(QRegularExpression(QStringLiteral("rsync"), QRegularExpression::CaseInsensitiveOption),
                  QStringLiteral("Quarvel_Int_001"));
    const QString trimmed = text.trimmed();
    trace(QStringLiteral("ERROR : %1").arg(shown.trimmed()));
    // Verification failures are counted at the end; missing and refused files are reported there.
    if (!trimmed.isEmpty() && !mCancelled && !mEnded && !shown.contains(QLatin1String("failed verification -- update")) &&
        !shown.contains(QLatin1String("No such file or directory")) &&
        !shown.contains(QLatin1String("Permission denied")) &&
        !trimmed.contains(QLatin1String("some files could not be transferred")))
        mDelegate->sessionLogLine(LegacyRsyncErrors::getErrorDescription(shown.trimmed()));
    if (engine == 1)
        trace(QStringLiteral("Mac: Engine one encountered an error  - (%1) ").arg(shown));
    trace(QStringLiteral("End of getError  "));
}

void RsyncOperationManager::continueOrFinish(int engine)
{
    // The batches are all written before the engines start: the list is complete.
    const std::pair<const char *, int> state[] = {{"mIsBackupCancel", int(mCancelled)},
                                                  {"mAccountUnderMaintananceErrFlag", int(mMaintenance)},
                                                  {"mIsBackupRunning", int(mRunning)},
                                                  {"isRestore", int(mSettings.restore)},
                                                  {"mEngineOneRetryFlag", int(mRetryPending[0])},
                                                  {"mEngineTwoRetryFlag", int(mRetryPending[1])},
                                                  {"mBackupsetFileCount", int(mBatches.size())},
                                                  {"mBackupsetCountOnTheFly", mNextBatch - 1},
                                                  {"mFilesEnumerationDone", 1}};
    for (const auto &[name, value] : state)
        trace(QStringLiteral("%1: %2").arg(QLatin1String(name)).arg(value));
    if (takeNextBatch(engine)) {
        startOnBatch(engine);
        return;
    }
    if (anyRunning()) {
        trace(QStringLiteral("Exit of processFinishedOfEngine:  "));
        return;
    }
    if (!mRetryPending[0] && !mRetryPending[1]) {
        trace(QStringLiteral("Entered running condition..."));
        if (!mSettings.restore && !mCancelled && !mMaintenance)
            trace(QStringLiteral("Entered successful part."));
        finish();
    }
}

void RsyncOperationManager::finish()
{
    if (mEnded) {
        trace(QStringLiteral("cleanUpSection---- already Called"));
        return;
    }
    mEnded = true;
    mRunning = false;
    mTimers.stopThrottle();
    if (!mCancelled)
        if (const auto stopPending = mTimers.stopConsole())
            mProgress.setRemoteBackupStop(*stopPending);
    const LegacyRsyncErrors::Scan scan = LegacyRsyncErrors::parseError(mGathered);
    mProgress.updateCounters([&](LegacyTransferProgress::Counters &c) {
        c.failureCount += scan.failureCount;
        c.successCount = std::max(0, c.successCount - scan.verificationFailed);
    });
    // Each failed file once, with its last reason.
    for (auto it = scan.failedFiles.cbegin(); it != scan.failedFiles.cend(); ++it)
        mDelegate->sessionLogLine(QStringLiteral("Error: %1 %2").arg(it.key(), it.value()));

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
    // Files the quota kept out were not backed up: the job is over its quota, not a success.
    const bool overQuota = mLeftOutByQuota > 0 && !mCancelled && !f.maintenance &&
                           (ending.kind == LegacyRsyncErrors::Ending::Kind::Success ||
                            (ending.kind == LegacyRsyncErrors::Ending::Kind::Fail && ending.message.isEmpty()));
    if (overQuota)
        trace(QStringLiteral("%1 file(s) were not backed up: the account's quota is used up").arg(mLeftOutByQuota));
    trace(QStringLiteral("cleanUpSection: the rsync job ends (%1, %2 failed files)")
              .arg(int(ending.kind))
              .arg(scan.failureCount));
    if (mSettings.secrets)
        mSettings.secrets->remove();
    if (mSsl && mAccount.stopTunnel)
        mAccount.stopTunnel();
    mSsl = false;
    mControl.removeTempFilePaths();
    if (overQuota) {
        mDelegate->operationDidFailWithOverQuota();
        return;
    }
    traceEnding(ending);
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

void RsyncOperationManager::traceEnding(const LegacyRsyncErrors::Ending &ending) const
{
    const bool success = ending.kind == LegacyRsyncErrors::Ending::Kind::Success;
    if (mSettings.restore) {
        if (ending.message == LegacyRsyncErrors::kSyncDownFailed)
            trace(QStringLiteral("Sync down could not be completed"));
        else if (success)
            trace(QStringLiteral("Sync down completed"));
        return;
    }
    if (ending.message == LegacyRsyncErrors::kConnectionFailed) {
        trace(QStringLiteral("Entered error part. Retry count of both the engines have exceeded 10"));
        trace(QStringLiteral("Unable to continue backup operation. Reason: Connection Failed. Unable to connect to the "
                             "server. Try later."));
    } else if (ending.message == LegacyRsyncErrors::kMaintenance) {
        trace(QStringLiteral("Account is under maintenance"));
    } else if (success) {
        trace(QStringLiteral("Successfully completed backup"));
    }
}

void RsyncOperationManager::cancel()
{
    if (!mRunning || mCancelled)
        return;
    trace(mSettings.restore ? QStringLiteral("Start of CancelRestoreProcess: ")
                            : QStringLiteral("Start of CancelBackupProcess:  "));
    mCancelled = true;
    mProgress.setCancelled(true);
    mControl.stopRSyncOperation();
    // The web console hears at once that the job stopped.
    if (const auto stopPending = mTimers.stopConsole())
        mProgress.setRemoteBackupStop(*stopPending);
    if (!anyRunning()) {
        finish();
        return;
    }
    stopEngines();
}

void RsyncOperationManager::pause(bool paused)
{
    if (mRunning && !mSettings.restore) {
        VornOperationManager::pauseBackup(mControl, mProgress, paused);
        if (paused)
            mTimers.pause();
    }
}

void RsyncOperationManager::refreshThrottle()
{
    if (mRunning && !mSettings.restore)
        VornOperationManager::refreshBackupThrottle(mControl, *mDelegate);
}
