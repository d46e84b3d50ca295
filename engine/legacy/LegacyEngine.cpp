#include "engine/legacy/LegacyEngine.h"

#include "common/logging/ZPBackupProgressLogger.h"

LegacyEngine::LegacyEngine(Parts parts) : mParts(std::move(parts)), mRunner(std::make_unique<QuarvelProcessLib>(static_cast<QuarvelProcessLibController *>(this)))
{
    mRunner->setTimings(mParts.timings);
    mRunner->setFinishDelay(mParts.finishDelay);
}

LegacyEngine::~LegacyEngine()
{
    // The runner's end must not reach a half-destroyed engine.
    if (mRunner) {
        mRunner->setFinishCall(false);
        mRunner->setIsCancelled(true);
        mRunner->stopProcess();
        mRunner.reset();
    }
}

void LegacyEngine::trace(const QString &line) const
{
    if (mParts.trace)
        mParts.trace(line);
    else
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
}

bool LegacyEngine::start(const LegacyEngineCommand &command)
{
    if (mParts.profile.isEmpty()) {
        trace(QStringLiteral("Engine %1 not started: the job names no profile to run it as").arg(mParts.number));
        return false;
    }
    if (mRunning || mRunner->isRunning()) {
        trace(QStringLiteral("Engine %1 not started: its previous run has not ended").arg(mParts.number));
        return false;
    }
    mRunning = true;
    mRunErrorText.clear();
    ++mRuns;
    // The trace line carries neither the key nor the password files, and masks proxy credentials.
    trace(QStringLiteral("Engine %1: %2").arg(mParts.number).arg(command.traceLine));
    mRunner->setArguments(command.arguments);
    mRunner->setOutDataText(command.outputFile);
    mRunner->setErrorDataText(command.errorFile);
    mRunner->setOutputOnStandardOutput(command.outputOnStandardOutput);
    mRunner->setProfile(mParts.profile);
    mRunner->setWorkingDirectory(QStringLiteral("/"));
    QMap<QString, QString> environment = command.environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    mRunner->setEnvironment(environment);
    mRunner->setIsCancelled(false);
    mRunner->setFinishCall(true);
    if (mParts.progress)
        mParts.progress->setElapsedRunStart(QDateTime::currentDateTime());
    mRunner->startProcess();
    return true;
}

bool LegacyEngine::isRunning() const
{
    return mRunning;
}

void LegacyEngine::stop()
{
    mRunner->setIsCancelled(true);
    mRunner->stopProcess();
}

void LegacyEngine::stopForDedup()
{
    mRunner->stopProcessForDedup();
}

int LegacyEngine::exitStatus() const
{
    return mRunner->terminationStatus();
}

void LegacyEngine::updateProgress(const QString &text, QuarvelProcessLib &)
{
    if (!mParts.progress)
        return;
    const LegacyTransferProgress::Batch batch = mParts.progress->updateProgress(text, mParts.number);
    if (mParts.delivered && (!batch.deliveries.isEmpty() || !batch.consoleItems.isEmpty()))
        mParts.delivered(batch);
}

void LegacyEngine::getError(const QString &text, QuarvelProcessLib &runner)
{
    mRunErrorText += text;
    const int status = runner.isRunning() ? 0 : runner.terminationStatus();
    if (mParts.errorText)
        mParts.errorText(text, status);
    if (!mParts.classifier)
        return;
    const LegacyErrorClassifier::Report report = mParts.classifier->getError(text, mParts.number, status);
    if (mParts.reported)
        mParts.reported(report);
}

void LegacyEngine::processFinishedOfEngine(QuarvelProcessLib &)
{
    mRunning = false;
    if (mParts.finished)
        mParts.finished(mParts.number);
}

void LegacyEngine::cleanUpSection()
{
    // A stop found no child: the run is over all the same.
    if (!mRunning)
        return;
    mRunning = false;
    if (mParts.finished)
        mParts.finished(mParts.number);
}
