#include "engine/runner/QuarvelLinkOperationHandler.h"

#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelCoreOperationEngineOperation.h"
#include "engine/runner/QuarvelEngineArgumentKeys.h"
#include "engine/runner/QuarvelEngineControllerOperationManagerProtocol.h"
#include "engine/runner/QuarvelEngineOperationManagerProtocol.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/runner/QuarvelLinkEngineOperationControllerProtocol.h"
#include "engine/runner/QuarvelOperationFolder.h"
#include "engine/runner/QuarvelUserData.h"

namespace {
QString key(const char *optionText)
{
    return QuarvelEngineArgumentKeys::keyForArgument(QString::fromLatin1(optionText));
}
} // namespace

QuarvelLinkOperationHandler::QuarvelLinkOperationHandler() = default;

QuarvelLinkOperationHandler::~QuarvelLinkOperationHandler()
{
    killEngineOperations();
    mLinkOperationsQueue.waitUntilAllOperationsAreFinished();
}

void QuarvelLinkOperationHandler::clearReferences()
{
    mDelegate = nullptr;
    mLinkEngineDelegate = nullptr;
}

void QuarvelLinkOperationHandler::initializeLinkOperation()
{
    mLinkOperationsQueue.setMaxConcurrentOperationCount(int(mNumberOfEngines));
    QuarvelEngineControllerOperationManagerProtocol *manager = mDelegate;
    const auto user = manager ? manager->userObject() : nullptr;
    const QString profile = manager ? manager->profile() : QString();
    mPathForOperationFolder = QuarvelOperationFolder::runFolderForProfile(
        profile, user ? user->userName() : QString(), QStringLiteral("Link"));
    mPathForOperationFolder.chop(1);
}

QString QuarvelLinkOperationHandler::inputFilePath(qint64 index) const
{
    return QStringLiteral("%1/%2_%3").arg(mPathForOperationFolder, QStringLiteral("File")).arg(index);
}

QString QuarvelLinkOperationHandler::outputFilePath(qint64 index) const
{
    return QStringLiteral("%1/OutData_%2.txt").arg(mPathForOperationFolder).arg(index);
}

QString QuarvelLinkOperationHandler::errorFilePath(qint64 index) const
{
    return QStringLiteral("%1/ErrorData_%2.txt").arg(mPathForOperationFolder).arg(index);
}

QStringList QuarvelLinkOperationHandler::getLinkProcessArguments(qint64 index) const
{
    QuarvelEngineControllerOperationManagerProtocol *manager = mDelegate;
    const auto user = manager ? manager->userObject() : nullptr;
    QStringList arguments{ZPLocalizedString(QStringLiteral("ExecuterPathDedupVorn")),
                          mEngineArguments.value(key("--encode")),
                          mEngineArguments.value(key("--password-file=%@")),
                          mEngineArguments.value(key("--pvt-key=%@")),
                          QStringLiteral("--xml-output"),
                          QStringLiteral("--device-id=%1").arg(user ? user->deviceID() : QString()),
                          QStringLiteral("--files-from=%1").arg(inputFilePath(index)),
                          QStringLiteral("--create-link"),
                          QStringLiteral("--o=%1").arg(outputFilePath(index)),
                          QStringLiteral("--e=%1").arg(errorFilePath(index)),
                          mEngineArguments.value(key("--timeout=%d")),
                          mEngineArguments.value(key("--port=")),
                          mEngineArguments.value(key("userAtServer"))};
    // An entry the table lacks (no private key, say) is not passed at all.
    arguments.removeAll(QString());
    return arguments;
}

void QuarvelLinkOperationHandler::startLinkProcessForInputFile(qint64 index)
{
    QuarvelEngineControllerOperationManagerProtocol *manager = mDelegate;
    const auto user = manager ? manager->userObject() : nullptr;
    // Link engines are numbered 1, 2, 3, ... in the order they are created; no number comes twice.
    const qint64 number = ++mCurrentEnginefileIndex;
    auto operation =
        std::make_shared<QuarvelCoreOperationEngineOperation>(number, getLinkProcessArguments(index));
    operation->setTimings(mTimings);
    operation->setEngineControllerDelegate(this);
    operation->setManagerDelegate(dynamic_cast<QuarvelEngineOperationManagerProtocol *>(manager));
    operation->setEngineOperationType(0);
    operation->setEngineOperationDetailedType(0);
    operation->setUserName(user ? user->userName() : QString());
    operation->setProfileName(manager ? manager->profile() : QString());
    operation->setShouldEngineRetry(true);
    operation->setShouldSlowDownProgress(manager && manager->shouldSlowDownProgress());
    operation->setParserType(QuarvelCoreOperationEngineOperation::LinkRun);
    operation->setInputFilePath(inputFilePath(index));
    operation->setErrorFilePath(errorFilePath(index));
    operation->setOutputFilePath(outputFilePath(index));
    operation->setTotalPerEngineRetryCount(qint32(ENGINE_RETRY_COUNT));
    operation->setIsSSL(user && user->isSSL());
    operation->setUserObject(user);
    ++mNumberOfEnginesLaunched;
    mLinkOperationsQueue.addOperation(operation);
}

void QuarvelLinkOperationHandler::didCompleteEngineTaskWithEngineNumber(
    const QuarvelEngineCompletionReport &report)
{
    if (QuarvelLinkEngineOperationControllerProtocol *pool = mLinkEngineDelegate)
        pool->didCompleteLinkEngineTaskWithEngineNumber(report);
}

void QuarvelLinkOperationHandler::engineDidReceiveRetryWithEngineNumber(
    const QuarvelEngineRetryReport &report)
{
    if (QuarvelLinkEngineOperationControllerProtocol *pool = mLinkEngineDelegate)
        pool->linkEngineDidReceiveRetryWithEngineNumber(report);
}

void QuarvelLinkOperationHandler::totalOutputFileFromEngine(quint64 count)
{
    mTotalFilesOutputFromEngine += count;
}

void QuarvelLinkOperationHandler::killEngineOperations()
{
    for (const auto &operation : mLinkOperationsQueue.operations())
        operation->stopEngine();
    mLinkOperationsQueue.cancelAllOperations();
}
