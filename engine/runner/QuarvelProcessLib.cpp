#include "engine/runner/QuarvelProcessLib.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/runner/QuarvelCoreOperationProcessLib.h"
#include "engine/runner/QuarvelOperationFileAccess.h"

#include <QFile>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

QuarvelProcessLib::QuarvelProcessLib(QuarvelProcessLibController *controller) : mController(controller) {}

QuarvelProcessLib::~QuarvelProcessLib()
{
    // Nothing of a run may report into the runner once it goes.
    mGeneration = ~quint64(0);
    mIsCancelled = true;
    {
        std::lock_guard lock(mLock);
        if (mRunner)
            mRunner->stopProcess();
    }
    joinLauncher();
}

void QuarvelProcessLib::joinLauncher()
{
    if (mLauncher.joinable() && mLauncher.get_id() != std::this_thread::get_id())
        mLauncher.join();
}

void QuarvelProcessLib::setArguments(const QStringList &arguments)
{
    std::lock_guard lock(mLock);
    mArguments = arguments;
}

QStringList QuarvelProcessLib::arguments() const
{
    std::lock_guard lock(mLock);
    return mArguments;
}

void QuarvelProcessLib::setServerName(const QString &name)
{
    if (!name.isNull())
        mServerName = name;
}

void QuarvelProcessLib::setServerIP(const QString &address)
{
    if (!address.isNull())
        mServerIP = address;
}

bool QuarvelProcessLib::isRunning() const
{
    return mChildRunning || mIsProcessingStage;
}

int QuarvelProcessLib::terminationStatus() const
{
    std::lock_guard lock(mLock);
    return mChildRunning ? 0 : mLastStatus;
}

void QuarvelProcessLib::waitUntilExit()
{
    joinLauncher();
}

void QuarvelProcessLib::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(mContext.get(), std::move(work), Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// A run

void QuarvelProcessLib::startProcess()
{
    joinLauncher();
    if (!mContext || mContext->thread() != QThread::currentThread())
        mContext = std::make_unique<QObject>();
    mIsProcessingStage = true;
    mShouldCallFinish = true;
    mIsDNSError = false;
    mIsNetworkRetryError = false;
    mCumulativeSizeForSession = 0;

    const QStringList all = arguments();
    auto runner = std::make_unique<QuarvelCoreOperationProcessLib>(
        static_cast<QuarvelCoreOperationProcessLibProtocol *>(this));
    // In UTF-8 command mode the engine reads its arguments from the file the last element names.
    runner->setArguments(mIsUtf8CommandArg && all.size() > 1
                             ? QStringList{all.first(), QStringLiteral("--utf8-cmd=") + all.last()}
                             : all);
    runner->setEnvironment(mEnvironment);
    runner->setWorkingDirectory(mWorkingDirectory);
    if (mProfile)
        runner->setProfile(*mProfile);
    runner->setOutDataFilePath(mOutDataFilePath);
    runner->setErrorDataFilePath(mErrorDataFilePath);
    runner->setOutputOnStandardOutput(mOutputOnStandardOutput);
    runner->setTimings(mTimings);
    QuarvelCoreOperationProcessLib *raw = runner.get();
    {
        std::lock_guard lock(mLock);
        mRunner = std::move(runner);
    }
    // A cancel that came before the start keeps the child from starting; the end still follows.
    if (mIsCancelled)
        raw->stopProcess();
    const quint64 generation = ++mGeneration;
    mChildRunning = true;
    mLauncher = std::thread([this, raw, generation] {
        raw->startProcess();
        mChildRunning = false;
        post([this, generation] { complete(generation); });
    });
}

void QuarvelProcessLib::taskDidReceiveData(const QString &text, QuarvelCoreOperationProcessLib *)
{
    const quint64 generation = mGeneration;
    post([this, text, generation] {
        if (generation == mGeneration && mController)
            mController->updateProgress(text, *this);
    });
}

void QuarvelProcessLib::taskDidReceiveError(const QString &text, QuarvelCoreOperationProcessLib *)
{
    if (text.trimmed().isEmpty())
        return;
    // Text that reports a failure to reach the server decides a relaunch and is not passed on.
    switch (EngineRelaunchRule::classify(text)) {
    case EngineRelaunchRule::Failure::NameResolution:
        mIsDNSError = true;
        return;
    case EngineRelaunchRule::Failure::Network:
        mIsNetworkRetryError = true;
        return;
    case EngineRelaunchRule::Failure::None:
        break;
    }
    const quint64 generation = mGeneration;
    post([this, text, generation] {
        if (generation == mGeneration && mController)
            mController->getError(text, *this);
    });
}

void QuarvelProcessLib::taskDidFinishedForEngine(QuarvelCoreOperationProcessLib *runner)
{
    std::lock_guard lock(mLock);
    mLastStatus = runner->lastTerminationStatus();
}

void QuarvelProcessLib::removeRunFiles() const
{
    for (const QString &path : {mOutDataFilePath, mErrorDataFilePath, mArgDataFilePath})
        if (!path.isEmpty())
            QFile::remove(path);
}

void QuarvelProcessLib::complete(quint64 generation)
{
    if (generation != mGeneration)
        return;
    joinLauncher();
    const bool cancelled = mIsCancelled;
    const bool marked = mIsDNSError || mIsNetworkRetryError;
    const bool relaunchDue = mRetryCount < EngineRelaunchRule::kMaximumRelaunches && marked && !cancelled;
    mIsProcessingStage = false;
    {
        std::lock_guard lock(mLock);
        mRunner.reset();
    }
    mWorkingDirectory.clear();
    removeRunFiles();

    if (relaunchDue) {
        ++mRetryCount;
        using Failure = EngineRelaunchRule::Failure;
        const EngineRelaunchRule::Target target{mServerName, mServerIP, mAccountPort,
                                                mIsUtf8CommandArg ? 1 : 0};
        std::optional<QStringList> changed;
        if (mIsDNSError)
            changed = EngineRelaunchRule::relaunchArguments(arguments(), Failure::NameResolution, target);
        // A run that also lost the network goes to the other port when its name cannot be replaced.
        if (!changed && mIsNetworkRetryError)
            changed = EngineRelaunchRule::relaunchArguments(arguments(), Failure::Network, target);
        if (changed) {
            ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(
                QStringLiteral("Transfer engine could not reach the server: relaunch %1")
                    .arg(mRetryCount.load()),
                true);
            bool written = true;
            if (mIsUtf8CommandArg && changed->size() > 1) {
                // The engine's arguments without the executable and without the file's own path.
                const QStringList engineArguments = changed->mid(1, changed->size() - 2);
                const Result<bool> argumentFile = QuarvelOperationFileAccess::writeRunFile(
                    changed->last(), engineArguments.join(QLatin1Char('\n')).toUtf8(),
                    mProfile.value_or(QString()));
                written = argumentFile.ok();
                // The old arguments would only repeat the failed run: the run ends with its failure.
                if (!written)
                    ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(
                        QuarvelOperationFileAccess::unwritableRunFileReason(
                            QStringLiteral("The argument file %1 of the transfer"), changed->last(),
                            argumentFile.error()) +
                            QStringLiteral("; the transfer engine is not relaunched"),
                        true);
            }
            if (written) {
                setArguments(*changed);
                startProcess();
                return;
            }
        }
    }
    if (!mShouldCallFinish)
        return;
    setArguments({});
    if (cancelled) {
        if (mController)
            mController->processFinishedOfEngine(*this);
        return;
    }
    QTimer::singleShot(mFinishDelay, mContext.get(), [this, generation] {
        if (generation == mGeneration && mController)
            mController->processFinishedOfEngine(*this);
    });
}

// ---------------------------------------------------------------------------------------------
// Stops

void QuarvelProcessLib::stopProcess()
{
    bool stopped = false;
    {
        std::lock_guard lock(mLock);
        if (mRunner && mChildRunning) {
            mRunner->stopProcess();
            stopped = true;
        }
    }
    if (!stopped && mController)
        mController->cleanUpSection();
}

void QuarvelProcessLib::stopProcessForDedup()
{
    std::lock_guard lock(mLock);
    if (mRunner && mChildRunning)
        mRunner->stopProcess();
}
