#include "engine/runner/QuarvelCoreOperationEnginesController.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "common/platform/SafeFile.h"
#include "engine/runner/EnginePacing.h"
#include "engine/runner/QuarvelCoreOperationEngineOperation.h"
#include "engine/runner/QuarvelEngineArgumentKeys.h"
#include "engine/runner/QuarvelEngineControllerOperationManagerProtocol.h"
#include "engine/runner/QuarvelEngineNextStep.h"
#include "engine/runner/QuarvelEngineOperationManagerProtocol.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/runner/QuarvelLinkOperationHandler.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"
#include "common/account/ZPUtility.h"

#include <QFile>
#include <QSet>

#include <chrono>
#include <thread>

const QString QuarvelCoreOperationEnginesController::kRootMarker =
    QStringLiteral("$$$$$$$$$$$$$$###############");

namespace {
// Table keys are always found through their option text.
QString key(const char *optionText)
{
    return QuarvelEngineArgumentKeys::keyForArgument(QString::fromLatin1(optionText));
}

bool isRestore(qint32 type)
{
    return type == QuarvelOperationDataModel::OnlineRestore ||
           type == QuarvelOperationDataModel::LocalRestore;
}

// "a::b::c" -> "b"; "a::b" -> "b".
QString moduleAndPath(const QString &target)
{
    const qsizetype first = target.indexOf(QStringLiteral("::"));
    if (first < 0)
        return {};
    const qsizetype next = target.indexOf(QStringLiteral("::"), first + 2);
    return next < 0 ? target.mid(first + 2) : target.mid(first + 2, next - first - 2);
}
} // namespace

QuarvelCoreOperationEnginesController::QuarvelCoreOperationEnginesController() = default;

QuarvelCoreOperationEnginesController::~QuarvelCoreOperationEnginesController()
{
    mDelegate = nullptr;
    if (mLinkOpHandler)
        mLinkOpHandler->clearReferences();
    for (const auto &operation : mEnginesManagerOperationQueue.operations())
        operation->stopEngine();
    mEnginesManagerOperationQueue.cancelAllOperations();
    mEnginesManagerOperationQueue.waitUntilAllOperationsAreFinished();
    if (mLinkOpHandler)
        mLinkOpHandler->killEngineOperations();
    // Decisions queued by the last completions run now and find no manager. They read the link
    // handler's counts, so it goes only after them: a decision still running when it was reset
    // read a freed handler.
    mEnginesCreationQueue.sync([] {});
    mLinkOpHandler.reset();
}

void QuarvelCoreOperationEnginesController::writeTraceWithString(const QString &text,
                                                                 bool shouldWriteImmediately) const
{
    const QString name = mOperationData ? mOperationData->operationNameForTrace() : QString();
    ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(QStringLiteral("[%1] %2 ").arg(name, text),
                                                                  shouldWriteImmediately);
}

// ---------------------------------------------------------------------------------------------
// Set-up

void QuarvelCoreOperationEnginesController::initialize()
{
    // Read per operation, so an installation's change holds from the next run on.
    mTimings = mTimings.paced(EnginePacing::load());
    if (mOperationData)
        mOperationData->setEnginesProcessingState(0);
    mTotalPerEngineRetryCount = perEngineRetryCount();
    mEnginesManagerOperationQueue.setMaxConcurrentOperationCount(int(mNumberOfEngines));
    writeTraceWithString(
        QStringLiteral(
            "Number of engines configured for [%1] operation is :%2 | Retry threshold count per engine is : "
            "%3|Retry Cumulative threshold count is: %4")
            .arg(QuarvelOperationDataModel::nameOfOperationType(
                mOperationData ? mOperationData->operationType() : -1))
            .arg(mNumberOfEngines.load())
            .arg(mTotalPerEngineRetryCount.load())
            .arg(300));
}

QString QuarvelCoreOperationEnginesController::engineInputFileName() const
{
    std::lock_guard lock(mTableLock);
    return mEngineInputFileName;
}

void QuarvelCoreOperationEnginesController::setEngineInputFileName(const QString &name)
{
    std::lock_guard lock(mTableLock);
    mEngineInputFileName = name;
}

QMap<QString, QString> QuarvelCoreOperationEnginesController::engineArguments() const
{
    std::lock_guard lock(mTableLock);
    return mEngineArguments;
}

void QuarvelCoreOperationEnginesController::setEngineArguments(const QMap<QString, QString> &table)
{
    std::lock_guard lock(mTableLock);
    mEngineArguments = table;
}

QMap<QString, QString>
QuarvelCoreOperationEnginesController::engineArgumentsForRsyncAccountWithDisabledSSl() const
{
    std::lock_guard lock(mTableLock);
    return mEngineArgumentsForRsyncAccountWithDisabledSSl;
}

void QuarvelCoreOperationEnginesController::setEngineArgumentsForRsyncAccountWithDisabledSSl(
    const QMap<QString, QString> &table)
{
    std::lock_guard lock(mTableLock);
    mEngineArgumentsForRsyncAccountWithDisabledSSl = table;
}

void QuarvelCoreOperationEnginesController::initializeLinkOperation()
{
    mLinkOpHandler = std::make_unique<QuarvelLinkOperationHandler>();
    mLinkOpHandler->setDelegate(manager());
    mLinkOpHandler->setLinkEngineDelegate(this);
    mLinkOpHandler->setNumberOfEngines(2);
    mLinkOpHandler->setTimings(mTimings);
    mLinkOpHandler->initializeLinkOperation();
    mLinkOpHandler->setEngineArguments(engineArguments());
}

std::shared_ptr<QuarvelUserData> QuarvelCoreOperationEnginesController::user() const
{
    QuarvelEngineControllerOperationManagerProtocol *m = manager();
    return m ? m->userObject() : nullptr;
}

QuarvelEngineOperationManagerProtocol *QuarvelCoreOperationEnginesController::engineManager() const
{
    return dynamic_cast<QuarvelEngineOperationManagerProtocol *>(manager());
}

bool QuarvelCoreOperationEnginesController::wantsToGoOn() const
{
    QuarvelEngineControllerOperationManagerProtocol *m = manager();
    return m && m->shouldContinueEngineProcessing();
}

bool QuarvelCoreOperationEnginesController::isLinkFlow() const
{
    const auto account = user();
    return mLinkOpHandler && account && mOperationData && mOperationData->operationDetailedType() == 0 &&
           QuarvelEngineRunnerServices::typeOfUser(account->userName()) == AccountType::DedupDBFetch;
}

// ---------------------------------------------------------------------------------------------
// File names and command lines

QString QuarvelCoreOperationEnginesController::inputFilePath(qint64 index) const
{
    return QStringLiteral("%1%2_%3").arg(mPathForOperationFolder, engineInputFileName()).arg(index);
}

QString QuarvelCoreOperationEnginesController::outputFilePath(qint64 index) const
{
    return QStringLiteral("%1OutData_%2.txt").arg(mPathForOperationFolder).arg(index);
}

QString QuarvelCoreOperationEnginesController::errorFilePath(qint64 index) const
{
    return QStringLiteral("%1ErrorData_%2.txt").arg(mPathForOperationFolder).arg(index);
}

QString QuarvelCoreOperationEnginesController::inputArgFilePath(qint64 index) const
{
    return QStringLiteral("%1ArgData_%2.txt").arg(mPathForOperationFolder).arg(index);
}

QStringList QuarvelCoreOperationEnginesController::argumentsWithInputFileIndex(qint64 index)
{
    return QStringList{engineArguments().value(key("cluPath")),
                       QStringLiteral("--files-from=") + inputFilePath(index),
                       QStringLiteral("--o=") + outputFilePath(index),
                       QStringLiteral("--e=") + errorFilePath(index)} +
           getArgumentArrayWithAdditionalOperationEngineSpecificArgumentsForFileIndex(index);
}

QuarvelCoreOperationEnginesController::RestoreListHead
QuarvelCoreOperationEnginesController::restoreListHead(qint64 index)
{
    const QString list = inputFilePath(index);
    {
        std::lock_guard lock(mTableLock);
        const auto it = mRestoreListHeads.constFind(list);
        if (it != mRestoreListHeads.cend())
            return *it;
    }
    // The base folder (and an rsync account's special last line) are taken off the list once; a
    // rebuild of the same list's arguments reuses them instead of eating a file path.
    QFile file(list);
    QStringList lines;
    if (file.open(QIODevice::ReadOnly))
        lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    file.close();
    if (lines.isEmpty())
        lines.append(QString());
    RestoreListHead head;
    head.base = lines.takeFirst();
    if (head.base != kRootMarker)
        head.base += QLatin1Char('/');
    if (mOperationData && mOperationData->serverType() == 3 && !lines.isEmpty())
        head.last = lines.takeLast();
    QString error;
    if (!SafeFile::replace(list, lines.join(QLatin1Char('\n')).toUtf8(), 0600, &error))
        writeTraceWithString(QStringLiteral("Cannot write back the restore list %1: %2").arg(list, error));
    std::lock_guard lock(mTableLock);
    mRestoreListHeads.insert(list, head);
    return head;
}

QStringList QuarvelCoreOperationEnginesController::
    getArgumentArrayWithAdditionalOperationEngineSpecificArgumentsForFileIndex(qint64 index)
{
    QMap<QString, QString> table = engineArguments();
    table.remove(key("cluPath"));
    const QString port = table.take(key("--port="));
    QuarvelEngineControllerOperationManagerProtocol *m = manager();
    const auto account = user();
    const qint32 type = mOperationData ? mOperationData->operationType() : 0;
    const qint32 detailed = mOperationData ? mOperationData->operationDetailedType() : 0;
    QStringList tail;
    auto append = [&tail](const QString &value) {
        if (!value.isNull())
            tail.append(value);
    };

    if (!isRestore(type)) {
        QString target = table.value(key("userAtServer"));
        if (type == QuarvelOperationDataModel::LocalBackup && m && !m->validateCheckSumsFiles())
            table.remove(key("--def-local=%d"));
        if (detailed == 1 || (mOperationData && mOperationData->shouldEnumerateForOnlineBackup()))
            table.remove(key("--seekid"));
        if (mIsLessThan3MBEngineFilesStartedProcessing && detailed == 9 && m && account) {
            const QString temporary = m->wifdUredodTempDestination();
            target = QStringLiteral("%1@%2::home%3")
                         .arg(account->userName().toLower(), account->vornServerIP(), temporary);
            table.insert(key("--portable-dest=%@/"), QStringLiteral("--portable-dest=%1/").arg(temporary));
        }
        table.remove(key("userAtServer"));
        QStringList result = table.values();
        append(port);
        append(target);
        return result + tail;
    }

    table.remove(key("userAtServer"));
    if (type == QuarvelOperationDataModel::LocalRestore && m && !m->validateCheckSumsFiles())
        table.remove(key("--def-local=%d"));
    const QString userAtServer = m ? m->getUserAtServerArgument() : QString();
    QString source;
    bool trash = false;
    if ((detailed == 6 || detailed == 7) && mOperationData &&
        mOperationData->versionModel().versionRestoreType() == 1) {
        source = userAtServer + QLatin1Char('/');
        table.remove(key("--relative"));
        table.insert(key("--no-relative"), QStringLiteral("--no-relative"));
        if (detailed == 7)
            table.insert(key("--trash"), QStringLiteral("--trash"));
    } else {
        const bool rsync = mOperationData && mOperationData->serverType() == 3;
        RestoreListHead head = restoreListHead(index);
        QString base = head.base;
        if (base == kRootMarker && !rsync) {
            base = QStringLiteral("/");
            table.remove(key("--relative"));
            table.insert(key("--no-relative"), QStringLiteral("--no-relative"));
        }
        if (type == QuarvelOperationDataModel::LocalRestore) {
            source = userAtServer + (mOperationData ? mOperationData->destinationForEngine() : QString()) +
                     QLatin1Char('/') + base;
        } else if (!rsync) {
            source = userAtServer + QLatin1Char('/') + base;
        } else {
            const bool nightly = base.contains(QLatin1String("BackUp_nightly."));
            const QString folder = nightly ? ZPUtility::parentFolderAndFilePath(base).value(0) : head.last;
            const bool whole = !nightly && head.last == QLatin1String("*");
            const QString logged = account ? account->loggedUserName() : QString();
            const QString server = account ? account->vornServerIP() : QString();
            if (account && account->isSSL())
                source = whole ? QStringLiteral("%1@localhost::zephane").arg(logged)
                               : QStringLiteral("%1@localhost::zephane%2").arg(logged, folder);
            else
                source = whole ? QStringLiteral("%1@%2::zephane/").arg(logged.toLower(), server)
                               : QStringLiteral("%1@%2::zephane%3").arg(logged, server, folder);
            if (mOperationData && !mOperationData->destinationForEngine().isEmpty())
                source += mOperationData->destinationForEngine();
        }
        trash = detailed == 3;
    }
    const QString location = table.take(key("restoreLocation"));
    QStringList result;
    if (trash)
        result.append(QStringLiteral("--trash"));
    result += table.values();
    append(port);
    append(source);
    append(location);
    return result + tail;
}

QMap<QString, QString> QuarvelCoreOperationEnginesController::getEnvironment() const
{
    const auto account = user();
    return {{QStringLiteral("SHELL"), QStringLiteral("/bin/sh")},
            {QStringLiteral("RSYNC_PASSWORD"), account ? account->password() : QString()}};
}

bool QuarvelCoreOperationEnginesController::writeArgumentFile(const QString &path, const QStringList &arguments)
{
    QuarvelEngineControllerOperationManagerProtocol *m = manager();
    // Read by the transfer engine, which runs as the profile's user.
    const Result<bool> written = QuarvelOperationFileAccess::writeRunFile(
        path, arguments.mid(1).join(QLatin1Char('\n')).toUtf8(), m ? m->profile() : QString());
    if (written)
        return true;
    // An engine started without its arguments ends "without an error" and is retried for hours:
    // the run ends here instead, once, with the reason the system gave.
    const QString reason = QuarvelOperationFileAccess::unwritableRunFileReason(
        QStringLiteral("The argument file %1 of the transfer"), path, written.error());
    writeTraceWithString(reason);
    if (!mRunFileFailed.exchange(true) && m)
        m->enginesControllerCouldNotWriteRunFile(reason);
    return false;
}

void QuarvelCoreOperationEnginesController::createEngineOperationWithArguments(QStringList arguments,
                                                                               qint64 engineNumber,
                                                                               qint64 index)
{
    QuarvelEngineControllerOperationManagerProtocol *m = manager();
    const auto account = user();
    const qint32 type = mOperationData ? mOperationData->operationType() : 0;
    if (mRunFileFailed)
        return;
    QString argumentFile;
    if (isRestore(type) && !arguments.isEmpty()) {
        argumentFile = inputArgFilePath(index);
        if (!writeArgumentFile(argumentFile, arguments))
            return;
        arguments = QStringList{arguments.first(), QStringLiteral("--utf8-cmd=") + argumentFile};
    }
    auto operation = std::make_shared<QuarvelCoreOperationEngineOperation>(engineNumber, arguments);
    operation->setTimings(mTimings);
    operation->setEngineControllerDelegate(this);
    operation->setNotifySpecialFailureState(m && m->notifySpecialFailureState());
    // From the first small-file list on, files go to the Wi-Fi transfer manager.
    operation->setManagerDelegate(mIsLessThan3MBEngineFilesStartedProcessing && m ? m->webdavTransferManager()
                                                                                  : engineManager());
    operation->setEngineOperationType(type);
    operation->setEngineOperationDetailedType(mOperationData ? mOperationData->operationDetailedType() : 0);
    operation->setUserName(account ? account->userName() : QString());
    operation->setProfileName(m ? m->profile() : QString());
    operation->setShouldSlowDownProgress(m && m->shouldSlowDownProgress());
    operation->setShouldEngineRetry(shouldEngineRetry());
    operation->setInputFilePath(inputFilePath(index));
    {
        std::lock_guard lock(mTableLock);
        if (const auto listed = mListedBytes.constFind(index); listed != mListedBytes.cend())
            operation->setListedBytes(*listed);
    }
    operation->setErrorFilePath(errorFilePath(index));
    operation->setTotalPerEngineRetryCount(qint32(mTotalPerEngineRetryCount));
    operation->setOutputFilePath(outputFilePath(index));
    if (mOperationData && mOperationData->serverType() == 3)
        operation->setEnvironment(getEnvironment());
    if (!argumentFile.isEmpty())
        operation->setArgumentsFilePath(argumentFile);
    operation->setIsSSL(account && account->isSSL());
    if (account)
        operation->setServerRoot(QuarvelEngineRunnerServices::typeOfUser(account->userName()) ==
                                         AccountType::Plain
                                     ? account->mpcName()
                                     : account->serverRoot());
    operation->setUserObject(account);
    ++mNumberOfEnginesLaunched;
    mEnginesManagerOperationQueue.addOperation(operation);
}

// ---------------------------------------------------------------------------------------------
// Start and completion decisions

qint64 QuarvelCoreOperationEnginesController::freeEngineNumber() const
{
    // The lowest number no running engine holds, so two engines never share one even when a start
    // request comes between an engine's end and its completion decision.
    QSet<qint64> taken;
    for (const auto &operation : mEnginesManagerOperationQueue.operations())
        taken.insert(operation->engineNumber());
    qint64 number = 1;
    while (taken.contains(number))
        ++number;
    return number;
}

void QuarvelCoreOperationEnginesController::setListedBytes(qint64 index, quint64 bytes)
{
    std::lock_guard lock(mTableLock);
    mListedBytes.insert(index, bytes);
}

void QuarvelCoreOperationEnginesController::startEngineForInputFileIndex(qint64)
{
    if (mOperationData)
        mOperationData->setEnginesProcessingState(1);
    decide([this] { startDecision(); });
}

QuarvelEngineCounts
QuarvelCoreOperationEnginesController::engineCounts(QuarvelEngineCounts::Event event,
                                                    const QuarvelEngineCompletionReport *report) const
{
    using Event = QuarvelEngineCounts::Event;
    QuarvelEngineCounts c;
    c.event = event;
    QuarvelEngineControllerOperationManagerProtocol *m = manager();
    c.hasManager = m != nullptr;
    c.hasLinkHandler = mLinkOpHandler != nullptr;
    c.goOn = wantsToGoOn();
    c.running = mEnginesManagerOperationQueue.operationCount();
    c.maxEngines = mNumberOfEngines;
    c.currentList = mCurrentEnginefileIndex;
    c.totalList = mTotalEnginefileIndex;
    c.currentSmallFileList = mCurrentEnginefileLessThan3mbIndex;
    c.totalSmallFileList = mTotalEnginefileLessThan3mbIndex;
    c.listsComplete = mOperationData &&
                      mOperationData->engineFileCreationState() == QuarvelOperationDataModel::ListsComplete;
    c.launched = mNumberOfEnginesLaunched;
    c.completed = mNumberOfEnginesCompletedProcessing;
    c.currentLinkList = mCurrentLinkEngineIndex;
    c.totalLinkList = mTotalEngineLinkFileCreationIndex;
    if (mLinkOpHandler) {
        c.linkRunning = mLinkOpHandler->runningEngineCount();
        c.linkMaxEngines = mLinkOpHandler->numberOfEngines();
        c.linkLaunched = mLinkOpHandler->numberOfEnginesLaunched();
        c.linkCompleted = mLinkOpHandler->numberOfEnginesCompletedProcessing();
    }
    c.linkListsInProgress = mOperationData && mOperationData->linkEngineFileCreationState() ==
                                                  QuarvelOperationDataModel::LinkListsInProgress;
    if (!m || !report || (event != Event::Completion && event != Event::LinkCompletion))
        return c;
    c.retryLimitPassed = report->engineRetryCount > mTotalPerEngineRetryCount ||
                         mTotalRetryCountofEngines >= kCumulativeRetryLimit;
    if (event == Event::Completion)
        c.linkFlow = isLinkFlow();
    c.shouldComplete = m->shouldCompleteEngineProcessing();
    // Asked in their order, and only when the decision comes to them: the first yes decides.
    if (reachesLeftoverWork(c)) {
        c.pendingLinkFailedFiles = m->hasPendingLinkFailedFilesOperation();
        if (!c.pendingLinkFailedFiles)
            c.pendingFailedFiles = m->hasPendingFailedFilesOperation();
        if (!c.pendingLinkFailedFiles && !c.pendingFailedFiles)
            c.shouldStartLinkFileGeneration = m->shouldStartLinkFileGeneration();
    }
    return c;
}

void QuarvelCoreOperationEnginesController::startDecision()
{
    const QuarvelEngineCounts counts = engineCounts(QuarvelEngineCounts::Event::Start);
    const QuarvelEngineStep step = nextStep(counts);
    using Kind = QuarvelEngineStep::Kind;
    if (step.kind == Kind::StartEngine) {
        const qint64 engineNumber = freeEngineNumber();
        mCurrentEnginefileIndex = step.index;
        createEngineOperationWithArguments(argumentsWithInputFileIndex(step.index), engineNumber, step.index);
        writeTraceWithString(
            QStringLiteral("Starting Engines as current Running engines count : %1 < number of max "
                           "engines %2 currentEnginefileIndex: %3 engineCount:%4")
                .arg(mEnginesManagerOperationQueue.operationCount())
                .arg(mNumberOfEngines.load())
                .arg(step.index)
                .arg(engineNumber));
        return;
    }
    if (step.kind == Kind::StartSmallFileEngine) {
        const qint64 engineNumber = freeEngineNumber();
        writeTraceWithString(
            QStringLiteral(
                "Starting Engines as current Running engines count : %1 < number of max engines %2")
                .arg(counts.running)
                .arg(mNumberOfEngines.load()));
        proceedForWifiWebdavBackupEnginesProcessWithEngineNumer(engineNumber);
    }
}

void QuarvelCoreOperationEnginesController::proceedForWifiWebdavBackupEnginesProcessWithEngineNumer(
    qint64 engineNumber)
{
    mIsLessThan3MBEngineFilesStartedProcessing = true;
    setEngineInputFileName(QStringLiteral("Wifi_File"));
    const qint64 index = ++mCurrentEnginefileLessThan3mbIndex;
    createEngineOperationWithArguments(argumentsWithInputFileIndex(index), engineNumber, index);
}

void QuarvelCoreOperationEnginesController::didCompleteEngineTaskWithEngineNumber(
    const QuarvelEngineCompletionReport &report)
{
    writeTraceWithString(
        QStringLiteral("didCompleteEngineTaskWithEngineNumber for engineNumber %1").arg(report.engineNumber));
    decide([this, report] { completionDecision(report); });
}

void QuarvelCoreOperationEnginesController::completeAllEngines(const QString &traceText)
{
    QuarvelEngineControllerOperationManagerProtocol *m = manager();
    if (!m)
        return;
    // A finishing engine, a kill and a relaunch may each find the work done; the manager hears it
    // once.
    if (mDidReportCompletion.exchange(true)) {
        writeTraceWithString(
            QStringLiteral("All engines already reported complete; ignored: %1").arg(traceText));
        return;
    }
    writeTraceWithString(traceText);
    m->enginesControllerDidCompleteAllEnginesProcessing();
}

void QuarvelCoreOperationEnginesController::stopForRetryLimit(qint64 retryCount, qint64 engineNumber,
                                                              bool link)
{
    QuarvelEngineControllerOperationManagerProtocol *m = manager();
    if (m && m->canStopBackupAsEngineExceededRetryLimit()) {
        writeTraceWithString(
            QString::fromLatin1(
                link
                    ? "Terminating the operation as retry count: %1 or current cumulative thresold count: %2 "
                      "has exceeded limit for engine: %3 "
                    : "Terminating operation as retry count: %1 or current cumulative thresold count: %2 has "
                      "exceeded limit for engine: %3 ")
                .arg(retryCount)
                .arg(mTotalRetryCountofEngines.load())
                .arg(engineNumber));
        m->stopBackupAsEngineExceededRetryLimit();
        return;
    }
    writeTraceWithString(
        QString::fromLatin1(link ? "Retry count has exceeded max limit but couldnt stop backup. "
                                   "totalRetryCountofEngines| %1 |engineRetryCount: %2|engine: %3"
                                 : "Retry count has exceeded limit but couldnt stop backup. "
                                   "totalRetryCountofEngines| %1 |engineRetryCount: %2|engine: %3")
            .arg(mTotalRetryCountofEngines.load())
            .arg(retryCount)
            .arg(engineNumber));
}

// The steps both kinds of completion take alike; false for the steps each takes its own way.
bool QuarvelCoreOperationEnginesController::takeSharedCompletionStep(
    const QuarvelEngineStep &step, const QuarvelEngineCompletionReport &report, bool link,
    QuarvelEngineControllerOperationManagerProtocol *m)
{
    using Kind = QuarvelEngineStep::Kind;
    switch (step.kind) {
    case Kind::Nothing:
        return true;
    case Kind::StopForRetryLimit:
        stopForRetryLimit(report.engineRetryCount, report.engineNumber, link);
        return true;
    case Kind::StartLinkEngine:
        startNextLinkList(!link, step.index);
        return true;
    case Kind::WaitForFreeLinkEngine:
        writeTraceWithString(
            (link ? QStringLiteral("LinkEngineDidComplete:skipping creating link engine with operation count "
                                   "%1 currentEnginefileIndex %2 totalEnginefileIndex %3")
                  : QStringLiteral("BackupEngineDidComplete:skipping creating link engine with operation "
                                   "count %1 currentEnginefileIndex %2 totalEnginefileIndex %3"))
                .arg(mLinkOpHandler->runningEngineCount())
                .arg(mCurrentLinkEngineIndex.load())
                .arg(mTotalEngineLinkFileCreationIndex.load()));
        return true;
    case Kind::CompletePendingLinkFailedFiles:
        writeTraceWithString(QStringLiteral("Link-Failed-Flow:Complete pending link failed files backup"));
        m->completePendingLinkFailedFilesBackupOperation();
        return true;
    case Kind::CompletePendingFailedFiles:
        writeTraceWithString(QStringLiteral(
            "ERRORQUEUE-FLOW:Backup COMPLETED,Waiting for pending backup failed backup files"));
        m->completePendingFailedFilesBackupOperations();
        return true;
    case Kind::StartLinkFileGeneration:
        writeTraceWithString(link ? QStringLiteral("LINK-FLOW:Start Link File generation in link engine "
                                                   "completion call")
                                  : QStringLiteral("LINK-FLOW:Start Link File generation in backup engine "
                                                   "completion call"));
        m->startLinkFileGeneration();
        return true;
    case Kind::WaitForPendingWork:
        // Only a manager that goes on waits here, so the last value is always 1.
        writeTraceWithString(
            (link ? QStringLiteral("LINK-FLOW:LINK COMPLETED,Waiting for pending operation with info current "
                                   "Engineindex: %1 | total engine index: %2 | current link index: %3 | "
                                   "total link index: %4 | shouldContinue %5")
                  : QStringLiteral("LINK-FLOW:Backup COMPLETED,Waiting for pending operation with info "
                                   "current Engineindex: %1 | total engine index: %2 | current link index: "
                                   "%3 | total link index: %4 | shouldcointune %5"))
                .arg(mCurrentEnginefileIndex.load())
                .arg(mTotalEnginefileIndex.load())
                .arg(mCurrentLinkEngineIndex.load())
                .arg(mTotalEngineLinkFileCreationIndex.load())
                .arg(1));
        return true;
    default:
        return false;
    }
}

QuarvelEngineControllerOperationManagerProtocol *
QuarvelCoreOperationEnginesController::managerForCompletion(qint64 engineNumber) const
{
    QuarvelEngineControllerOperationManagerProtocol *m = manager();
    if (!m)
        writeTraceWithString(QStringLiteral("Engine %1 completed after its operation let go of the engines; "
                                            "nothing more is decided for it")
                                 .arg(engineNumber));
    return m;
}

void QuarvelCoreOperationEnginesController::completionDecision(const QuarvelEngineCompletionReport &report)
{
    ++mNumberOfEnginesCompletedProcessing;
    const QuarvelEngineCounts counts = engineCounts(QuarvelEngineCounts::Event::Completion, &report);
    const QuarvelEngineStep step = nextStep(counts);
    using Kind = QuarvelEngineStep::Kind;
    const qint64 e = report.engineNumber;
    if (isFinishingStep(step.kind))
        writeTraceWithString(
            QStringLiteral("Operation completed task for engine: %1 | number of engines completed "
                           "processing is: %2 | numberOfEnginesLaunched is: %3")
                .arg(e)
                .arg(mNumberOfEnginesCompletedProcessing.load())
                .arg(mNumberOfEnginesLaunched.load()));
    QuarvelEngineControllerOperationManagerProtocol *m = managerForCompletion(e);
    if (!m || takeSharedCompletionStep(step, report, false, m))
        return;
    switch (step.kind) {
    case Kind::WaitForFreeEngine:
        writeTraceWithString(QStringLiteral("Skipping Creating engine as , operation count on queue %1 "
                                            "currentEnginefileIndex %2 totalEnginefileIndex %3")
                                 .arg(mEnginesManagerOperationQueue.operationCount())
                                 .arg(mCurrentEnginefileIndex.load())
                                 .arg(mTotalEnginefileIndex.load()));
        return;
    case Kind::StartEngine:
        mCurrentEnginefileIndex = step.index;
        createEngineOperationWithArguments(argumentsWithInputFileIndex(step.index), e, step.index);
        writeTraceWithString(
            QStringLiteral("BackupEngineDidComplete:Starting Engines as current Running engines count : "
                           "%1 < number of max engines %2 currentEnginefileIndex: %3 with engineNumber:%4")
                .arg(mEnginesManagerOperationQueue.operationCount())
                .arg(mNumberOfEngines.load())
                .arg(step.index)
                .arg(e));
        return;
    case Kind::StartSmallFileEngine:
        proceedForWifiWebdavBackupEnginesProcessWithEngineNumer(e);
        return;
    case Kind::FinishRecordsAndWaitForLists:
    case Kind::WaitForLists:
        if (step.kind == Kind::FinishRecordsAndWaitForLists) {
            const auto account = user();
            QuarvelEngineRunnerServices::completePendingBackupRecordsUpdates(
                account ? account->userName() : QString(), m->profile());
        }
        writeTraceWithString(
            QStringLiteral("Entered into wait condition because of either backup is cancelled or file "
                           "list creation is not complete for engine %1")
                .arg(e));
        m->resetParserOutputReceived();
        return;
    case Kind::WaitForLinkLists:
        writeTraceWithString(
            QStringLiteral("LINK-FLOW:Backup engine completed,Link file list generation in progress"));
        return;
    case Kind::Complete:
        if (!counts.linkFlow) {
            completeAllEngines(QStringLiteral("Engine operation complete called after engine task finished"));
            return;
        }
        if (counts.totalLinkList >= 1)
            writeTraceWithString(
                QStringLiteral("Link Operation completed task for engine: %1 | number of engines "
                               "completed processing is: %2 | numberOfEnginesLaunched is: %3")
                    .arg(e)
                    .arg(counts.linkCompleted)
                    .arg(counts.linkLaunched));
        completeAllEngines(QStringLiteral("LINK-FLOW:BACKUP AND LINK COMPLETED"));
        return;
    case Kind::CompleteCancelled:
        completeAllEngines(
            QStringLiteral("LINK-FLOW:BACKUP AND LINK COMPLETED In terminated/Cancelled state"));
        return;
    default:
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// Link runs

void QuarvelCoreOperationEnginesController::startLinkEngineForInputFileIndex(qint64)
{
    if (mOperationData)
        mOperationData->setEnginesProcessingState(1);
    decide([this] { linkStartDecision(); });
}

void QuarvelCoreOperationEnginesController::linkStartDecision()
{
    const QuarvelEngineCounts counts = engineCounts(QuarvelEngineCounts::Event::LinkStart);
    const QuarvelEngineStep step = nextStep(counts);
    using Kind = QuarvelEngineStep::Kind;
    switch (step.kind) {
    case Kind::Skip:
        writeTraceWithString(QStringLiteral("LINK-FLOW:Skip Start Link for index as continue processing in "
                                            "cancelled/terminated state"));
        return;
    case Kind::WaitForFreeLinkEngine:
        writeTraceWithString(
            QStringLiteral("Cannot start Link Engines as current Running engines count : %1 < number of "
                           "max engines %2")
                .arg(counts.linkRunning)
                .arg(counts.linkMaxEngines));
        return;
    case Kind::WaitForLinkLists:
        writeTraceWithString(
            QStringLiteral("Cannot start Link Engines as current index count : %1 < total file engines %2")
                .arg(counts.currentLinkList)
                .arg(counts.totalLinkList));
        return;
    case Kind::StartLinkEngine:
        writeTraceWithString(
            QStringLiteral("Starting Link Engine for file index %1 as current Running engines count : %2 < "
                           "number of max engines %3")
                .arg(step.index)
                .arg(counts.linkRunning)
                .arg(counts.linkMaxEngines));
        mLinkOpHandler->startLinkProcessForInputFile(step.index);
        mCurrentLinkEngineIndex = step.index + 1;
        return;
    default:
        return;
    }
}

void QuarvelCoreOperationEnginesController::startNextLinkList(bool afterBackupCompletion, qint64 index)
{
    writeTraceWithString(
        (afterBackupCompletion
             ? QStringLiteral("BackupEngineDidComplete:Starting Link Engine for file index %1 as current "
                              "Running engines count : %2 < number of max engines %3")
             : QStringLiteral(
                   "LinkEngineDidComplete:Starting Link Engine for file index %1 as current Running "
                   "engines count : %2 < number of max engines %3"))
            .arg(index)
            .arg(mLinkOpHandler->runningEngineCount())
            .arg(mLinkOpHandler->numberOfEngines()));
    mLinkOpHandler->startLinkProcessForInputFile(index);
    mCurrentLinkEngineIndex = index + 1;
}

void QuarvelCoreOperationEnginesController::didCompleteLinkEngineTaskWithEngineNumber(
    const QuarvelEngineCompletionReport &report)
{
    writeTraceWithString(QStringLiteral("Link didCompleteEngineTaskWithEngineNumber for engineNumber %1")
                             .arg(report.engineNumber));
    decide([this, report] { linkCompletionDecision(report); });
}

void QuarvelCoreOperationEnginesController::linkCompletionDecision(
    const QuarvelEngineCompletionReport &report)
{
    if (mLinkOpHandler)
        mLinkOpHandler->setNumberOfEnginesCompletedProcessing(
            mLinkOpHandler->numberOfEnginesCompletedProcessing() + 1);
    const QuarvelEngineCounts counts = engineCounts(QuarvelEngineCounts::Event::LinkCompletion, &report);
    const QuarvelEngineStep step = nextStep(counts);
    using Kind = QuarvelEngineStep::Kind;
    const qint64 e = report.engineNumber;
    if (isFinishingStep(step.kind))
        writeTraceWithString(
            QStringLiteral("Link Operation completed task for engine: %1 | number of engines completed "
                           "processing is: %2 | numberOfEnginesLaunched is: %3")
                .arg(e)
                .arg(counts.linkCompleted)
                .arg(counts.linkLaunched));
    QuarvelEngineControllerOperationManagerProtocol *m = managerForCompletion(e);
    if (!m || takeSharedCompletionStep(step, report, true, m))
        return;
    switch (step.kind) {
    case Kind::WaitForLists:
        writeTraceWithString(
            QStringLiteral("Link Entered into wait condition because of either backup is cancelled or "
                           "file list creation is not complete for engine %1")
                .arg(e));
        m->resetParserOutputReceived();
        return;
    case Kind::WaitForLinkLists:
        writeTraceWithString(QStringLiteral("LINK-FLOW:Link File list generation is in progress state"));
        return;
    case Kind::Complete:
        completeAllEngines(QStringLiteral("LINK-FLOW:LINK AND BACKUP COMPLETED"));
        return;
    case Kind::CompleteCancelled:
        completeAllEngines(
            QStringLiteral("LINK-FLOW:LINK AND BACKUP COMPLETED in terminated/cancelled state"));
        return;
    default:
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// Retries

bool QuarvelCoreOperationEnginesController::shouldEngineRetry() const
{
    const qint32 type = mOperationData ? mOperationData->operationType() : -1;
    return type == QuarvelOperationDataModel::OnlineBackup ||
           type == QuarvelOperationDataModel::OnlineRestore;
}

qint64 QuarvelCoreOperationEnginesController::perEngineRetryCount() const
{
    return mOperationData && mOperationData->operationType() == QuarvelOperationDataModel::OnlineRestore
               ? 15
               : ENGINE_RETRY_COUNT;
}

void QuarvelCoreOperationEnginesController::countRetry(const QuarvelEngineRetryReport &report, bool link)
{
    std::lock_guard lock(mRetryLock);
    if (report.retry)
        ++mTotalRetryCountofEngines;
    QuarvelEngineControllerOperationManagerProtocol *m = manager();
    if (mTotalRetryCountofEngines >= kCumulativeRetryLimit && m && m->shouldContinueEngineProcessing() &&
        m->canStopBackupAsEngineExceededRetryLimit()) {
        writeTraceWithString(
            QString::fromLatin1(link
                                    ? "Terminating all operations as total retry count: %1 has exceeded limit"
                                    : "Terminating operation as total retry count: %1 has exceeded limit")
                .arg(mTotalRetryCountofEngines.load()));
        m->stopBackupAsEngineExceededRetryLimit();
    }
    writeTraceWithString(
        QString::fromLatin1(link ? "Link RetryFlag: %1 for engineNumber :%2 and cumulative retry count  is %3"
                                 : "RetryFlag: %1 for engineNumber :%2 and cumulative retry count  is %3")
            .arg(report.retry ? 1 : 0)
            .arg(report.engineNumber)
            .arg(mTotalRetryCountofEngines.load()));
}

void QuarvelCoreOperationEnginesController::engineDidReceiveRetryWithEngineNumber(
    const QuarvelEngineRetryReport &report)
{
    countRetry(report, false);
}

void QuarvelCoreOperationEnginesController::linkEngineDidReceiveRetryWithEngineNumber(
    const QuarvelEngineRetryReport &report)
{
    countRetry(report, true);
}

void QuarvelCoreOperationEnginesController::totalOutputFileFromEngine(quint64 count)
{
    mTotalFilesOutputFromEngine += count;
}

bool QuarvelCoreOperationEnginesController::relaunchEnginesAndDisableSSl()
{
    const auto account = user();
    // Only the first engine to get here switches; the flag belongs to this operation's record.
    if (!account || !account->clearSSL())
        return true;
    // On the serial queue, so that no start or completion decision interleaves with the switch.
    mEnginesCreationQueue.sync([this, account] {
        std::lock_guard hold(mDecisionLock);
        relaunchWithoutSSL(account);
    });
    return true;
}

void QuarvelCoreOperationEnginesController::relaunchWithoutSSL(const std::shared_ptr<QuarvelUserData> &)
{
    struct Stopped {
        std::shared_ptr<QuarvelCoreOperationEngineOperation> operation;
        qint64 engineNumber;
        qint64 index;
        QString oldTarget;
    };
    const qint32 type = mOperationData ? mOperationData->operationType() : 0;
    const bool restore = isRestore(type);
    QList<Stopped> stopped;
    for (const auto &operation : mEnginesManagerOperationQueue.operations()) {
        Stopped s{operation, operation->engineNumber(),
                  operation->inputFilePath().section(QLatin1Char('_'), -1).toLongLong(), QString()};
        if (restore) {
            // A restore engine holds only its two-element command line; its target is in its
            // argument file, second-to-last line.
            QFile file(operation->argumentsFilePath());
            if (file.open(QIODevice::ReadOnly)) {
                const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
                s.oldTarget = lines.value(lines.size() - 2);
            }
        } else {
            s.oldTarget = operation->engineArguments().value(operation->engineArguments().size() - 1);
        }
        operation->markReplacedByRelaunch();
        operation->stopEngine();
        ++mNumberOfEnginesCompletedProcessing;
        stopped.append(s);
    }
    if (QuarvelEngineControllerOperationManagerProtocol *m = manager())
        m->disableSSLAndKillSSLExe();
    // The stopped engines must have let go of their output and error files before their lists run
    // again under the same names; the engine that called us has already (its run is over).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (const Stopped &s : stopped) {
        while (s.operation->taskEngineOperation().isRunning()) {
            if (std::chrono::steady_clock::now() > deadline) {
                writeTraceWithString(
                    QStringLiteral("Engine %1 did not stop before its relaunch").arg(s.engineNumber));
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::this_thread::sleep_for(mTimings.sslFallbackPause);
    setEngineArguments(engineArgumentsForRsyncAccountWithDisabledSSl());
    for (const Stopped &s : stopped) {
        QStringList arguments = argumentsWithInputFileIndex(s.index);
        const qsizetype position = arguments.size() - (restore ? 2 : 1);
        if (position >= 0 && position < arguments.size()) {
            const QString fresh = arguments.at(position);
            arguments[position] =
                fresh.section(QStringLiteral("::"), 0, 0) + QStringLiteral("::") + moduleAndPath(s.oldTarget);
        }
        createEngineOperationWithArguments(arguments, s.engineNumber, s.index);
    }
}

// ---------------------------------------------------------------------------------------------
// Stopping

void QuarvelCoreOperationEnginesController::cancelEngineOperations()
{
    decide([this] {
        const int count = mEnginesManagerOperationQueue.operationCount();
        writeTraceWithString(
            QStringLiteral("Cancelling Engine Operations with current engine operationCount %1  "
                           "numberOfEnginesCompletedProcessing %2  numberOfEnginesLaunched %3")
                .arg(count)
                .arg(mNumberOfEnginesCompletedProcessing.load())
                .arg(mNumberOfEnginesLaunched.load()));
        if (count > 0 || (mNumberOfEnginesLaunched > 0 &&
                          mNumberOfEnginesCompletedProcessing != mNumberOfEnginesLaunched)) {
            writeTraceWithString(
                QStringLiteral("Killing Engine Operations with current engine operationCount %1  "
                               "numberOfEnginesCompletedProcessing %2  numberOfEnginesLaunched %3")
                    .arg(count)
                    .arg(mNumberOfEnginesCompletedProcessing.load())
                    .arg(mNumberOfEnginesLaunched.load()));
            killEngineOperations();
            return;
        }
        if (isLinkFlow() && (mLinkOpHandler->runningEngineCount() > 0 ||
                             mLinkOpHandler->numberOfEnginesLaunched() !=
                                 mLinkOpHandler->numberOfEnginesCompletedProcessing())) {
            writeTraceWithString(
                QStringLiteral("Killing Link Engine Operations with current engine operationCount %1  "
                               "numberOfEnginesCompletedProcessing %2  numberOfEnginesLaunched %3")
                    .arg(mLinkOpHandler->runningEngineCount())
                    .arg(mLinkOpHandler->numberOfEnginesCompletedProcessing())
                    .arg(mLinkOpHandler->numberOfEnginesLaunched()));
            mLinkOpHandler->killEngineOperations();
            return;
        }
        if (!manager()) {
            writeTraceWithString(QStringLiteral("CancelEngineOperations, initialization not completed yet"));
            return;
        }
        completeAllEngines(QStringLiteral("Engine operation complete called from cancelEngineOperations"));
    });
}

void QuarvelCoreOperationEnginesController::killEngineOperations()
{
    const bool linkFlow = isLinkFlow();
    if (linkFlow) {
        writeTraceWithString(
            QStringLiteral("Killing Link Engine Operations with current engine operationCount %1  "
                           "numberOfEnginesCompletedProcessing %2  numberOfEnginesLaunched %3")
                .arg(mLinkOpHandler->runningEngineCount())
                .arg(mLinkOpHandler->numberOfEnginesCompletedProcessing())
                .arg(mLinkOpHandler->numberOfEnginesLaunched()));
        mLinkOpHandler->killEngineOperations();
    }
    for (const auto &operation : mEnginesManagerOperationQueue.operations())
        operation->stopEngine();
    mEnginesManagerOperationQueue.cancelAllOperations();
    // Counted on the serial queue, where completions are counted too.
    mEnginesCreationQueue.sync([this, linkFlow] {
        const bool linkDone = !linkFlow || mLinkOpHandler->numberOfEnginesCompletedProcessing() ==
                                               mLinkOpHandler->numberOfEnginesLaunched();
        if (manager() && mNumberOfEnginesCompletedProcessing == mNumberOfEnginesLaunched && linkDone &&
            (!mOperationData || mOperationData->enginesProcessingState() != 2))
            completeAllEngines(
                linkFlow ? QStringLiteral("All Engine operations complete called from killEngineOperations")
                         : QStringLiteral("Engine operation complete called from killEngineOperations"));
    });
}

bool QuarvelCoreOperationEnginesController::didAllEnginesCompletedProcessingAndWaiting()
{
    bool done = false;
    mEnginesCreationQueue.sync([this, &done] {
        done = didAllLinkBackupEnginesCompletedProcessingAndWaiting() &&
               (!mOperationData || mOperationData->enginesProcessingState() != 2);
    });
    return done;
}

bool QuarvelCoreOperationEnginesController::didAllLinkBackupEnginesCompletedProcessingAndWaiting()
{
    bool done = false;
    mEnginesCreationQueue.sync([this, &done] {
        done = mNumberOfEnginesCompletedProcessing == mNumberOfEnginesLaunched &&
               mCurrentEnginefileIndex == mTotalEnginefileIndex &&
               mEnginesManagerOperationQueue.operationCount() == 0;
        if (done && isLinkFlow())
            done = mLinkOpHandler->runningEngineCount() == 0 &&
                   mCurrentLinkEngineIndex == mTotalEngineLinkFileCreationIndex &&
                   mLinkOpHandler->numberOfEnginesCompletedProcessing() ==
                       mLinkOpHandler->numberOfEnginesLaunched();
    });
    return done;
}

void QuarvelCoreOperationEnginesController::decide(std::function<void()> decision)
{
    mEnginesCreationQueue.async([this, decision = std::move(decision)] {
        std::lock_guard hold(mDecisionLock);
        decision();
    });
}

void QuarvelCoreOperationEnginesController::clearDelegateReferenceOnComplteOperation()
{
    mDelegate = nullptr;
    if (mLinkOpHandler)
        mLinkOpHandler->setDelegate(nullptr);
    // A decision that read the manager before it was let go may still be acting on it; the
    // manager's parts must outlive that decision. Later decisions find no manager.
    if (mEnginesCreationQueue.isCurrent())
        return;
    std::unique_lock wait(mDecisionLock, std::try_to_lock);
    if (wait.owns_lock())
        return;
    writeTraceWithString(QStringLiteral("The operation lets go of its engines once the engine decision under way "
                                        "has ended"));
    wait.lock();
}
