#include "engine/driver/DriverEngine.h"

DriverEngine::DriverEngine(Parts parts) : mParts(std::move(parts))
{
    QuarvelProcessLibController *controller = this;
    mRunner = std::make_unique<QuarvelProcessLib>(controller);
    mRunner->setTimings(mParts.timings);
}

DriverEngine::~DriverEngine()
{
    if (mRunner && mRunner->isRunning()) {
        mRunner->setIsCancelled(true);
        mRunner->stopProcess();
    }
}

bool DriverEngine::start(const DriverVornLauncher::Start &start)
{
    // Never as root for a user's job: without a profile the engine does not run.
    if (mParts.profile.isEmpty() || mRunning || mRunner->isRunning() || start.arguments.isEmpty())
        return false;
    mRunning = true;
    mRunner->setArguments(start.arguments);
    mRunner->setEnvironment(start.environment);
    mRunner->setOutDataText(start.outputData);
    mRunner->setErrorDataText(start.errorData);
    mRunner->setOutputOnStandardOutput(start.outputOnStandardOutput);
    mRunner->setProfile(mParts.profile);
    mRunner->setWorkingDirectory(QStringLiteral("/"));
    mRunner->setIsCancelled(false);
    mRunner->setFinishCall(true);
    mRunner->startProcess();
    return true;
}

bool DriverEngine::isRunning() const
{
    return mRunning;
}

void DriverEngine::stop()
{
    mRunner->setIsCancelled(true);
    mRunner->stopProcess();
}

void DriverEngine::updateProgress(const QString &text, QuarvelProcessLib &)
{
    if (mParts.output)
        mParts.output(text, mParts.number);
}

void DriverEngine::getError(const QString &text, QuarvelProcessLib &runner)
{
    if (mParts.error)
        mParts.error(text, mParts.number, runner.terminationStatus());
}

void DriverEngine::processFinishedOfEngine(QuarvelProcessLib &)
{
    mRunning = false;
    if (mParts.finished)
        mParts.finished(mParts.number);
}
