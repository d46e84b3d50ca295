#include "engine/lists/QuarvelDBFetchBackupManager.h"

#include "engine/database/DataBaseController.h"
#include "engine/foundation/QVServerDatabaseUpdater.h"
#include "engine/foundation/UserDS.h"
#include "engine/lists/QuarvelDBFetchBackupProcessFileCreator.h"
#include "engine/lists/QuarvelDBFetchDedupFlows.h"
#include "engine/operations/QuarvelCoreOperationManagerProtocols.h"
#include "engine/runner/QuarvelOperationFolder.h"
#include "engine/operations/QuarvelOperationManagerFactory.h"
#include "engine/operations/ProfileEnumeration.h"
#include "engine/runner/QuarvelCoreOperationEnginesController.h"
#include "engine/runner/PacingLedger.h"
#include "engine/runner/QuarvelLinkOperationHandler.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/account/ZPUtility.h"

#include <chrono>
#include <exception>
#include <future>
#include <thread>

namespace {
const QString kOnline = QStringLiteral("Online");

void sleepFor(std::chrono::milliseconds pause)
{
    if (pause.count() > 0)
        std::this_thread::sleep_for(pause);
}
} // namespace

void installDatabaseBackupManager(const QuarvelDBFetchTimings &timings)
{
    QuarvelOperationManagerFactory::setFactory(
        QuarvelOperationManagerFactory::Kind::DBFetchBackup, [timings] {
            auto manager = std::make_shared<QuarvelDBFetchBackupManager>();
            manager->setTimings(timings);
            return manager;
        });
}

QuarvelDBFetchBackupManager::QuarvelDBFetchBackupManager()
    : mSyncProgressQueue(std::make_unique<OperationQueue>(1, QStringLiteral("syncProgressQueue")))
{
}

QuarvelDBFetchBackupManager::~QuarvelDBFetchBackupManager()
{
    // First, while every part is still there: a decision of the pool may be acting on this manager.
    enginesController()->clearDelegateReferenceOnComplteOperation();
    mSyncProgressQueue->cancelAllOperations();
    mSyncProgressQueue.reset();
    if (mFlows)
        mFlows->operationEnded();
    if (mCreator)
        mCreator->clearDelegateReferenceOnComplteOperation();
}

AccountType QuarvelDBFetchBackupManager::accountType() const
{
    return UserDS::userDsObject()->typeOfUser(userObject()->userName());
}

bool QuarvelDBFetchBackupManager::isRunState(std::initializer_list<qint32> states) const
{
    const qint32 state = operationData()->operationCurrentState();
    for (qint32 candidate : states)
        if (candidate == state)
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// The run

void QuarvelDBFetchBackupManager::startOperationExecutionWithDetails(const CoreOperationRequest &details)
{
    mTimings = mTimings.paced(EnginePacing::load());
    setOperationDataWithDetails(details);
    if (QuarvelCoreOperationManagerProtocols *controller = controllerDelegate())
        controller->operationDidStart();

    const auto data = operationData();
    mFlows = QuarvelDBFetchDedupFlows::make();
    mCreator = std::make_shared<QuarvelDBFetchBackupProcessFileCreator>();
    mCreator->setDelegate(this);
    mCreator->setOperationData(data);
    mCreator->setUserName(userObject()->userName());
    mCreator->setProfileName(profile());
    mCreator->setPathForOperationFolder(pathForOperationFolder());
    mCreator->setOperationSet(data->operationSet());
    mCreator->setFlows(mFlows);
    mCreator->setFailRun([this](const QString &reason) { failOperation(reason); });
    mCreator->setTimings(mTimings);
    setEngineInputFilesCreator(mCreator);
    mCreator->initializeExcludeController();
    mCreator->checkForMissingBackupsetContent();
    if (data->serverType() == 1 || data->serverType() == 2)
        mCreator->fetchSyncStatusForMissingFiles();

    if (!initializeBackupOperation())
        return;
    if (!shouldContinueOperation()) {
        writeTraceWithString(QStringLiteral("Engine operation complete called as exiting the backup"));
        enginesControllerDidCompleteAllEnginesProcessing();
        return;
    }
    if (data->operationDetailedType() != 0) {
        // Only the online set is listed from the database; anything else would never end.
        writeTraceWithString(QStringLiteral("No database listing for detailed type %1, completing operation")
                                 .arg(data->operationDetailedType()),
                             true);
        completeOperationProcessing();
        return;
    }
    mCreator->setNonSyncFileCount(mNonSyncFileCount);
    mCreator->startProcessFileCreation();
}

bool QuarvelDBFetchBackupManager::initializeBackupOperation()
{
    mSyncCheckRetryCount = 0;
    mIsDNSRetryError = false;
    initializeBackupDetails();
    // Only what this run fails to store counts against it.
    if (const auto database =
            UserDS::userDsObject()->dbControllerForUser(userObject()->userName(), profile()))
        database->clearStorageFailure();
    const auto data = operationData();
    bool result = true;
    switch (data->serverType()) {
    case 0:
        startEnumerationAndDeleteOldDBForVorn();
        break;
    case 1:
        result = mFlows->prepareBackup(*this);
        break;
    default:
        break;
    }
    if (shouldContinueEngineProcessing()) {
        QuarvelCoreOperationEnginesController *pool = prepareEnginePool();
        setBackupArguments();
        pool->setEngineArguments(opEngineArguments());
        if (accountType() == AccountType::DedupDBFetch && data->operationDetailedType() == 0)
            pool->initializeLinkOperation();
    } else if (!isRunState({QuarvelOperationDataModel::Failed, QuarvelOperationDataModel::Completing})) {
        writeTraceWithString(
            QStringLiteral("Backup cancelled before completion of initialization, Completing operation"),
            true);
        updateControllerWithOperationCompletion();
        return false;
    }
    return result;
}

void QuarvelDBFetchBackupManager::startEnumerationAndDeleteOldDBForVorn()
{
    UserDS *registry = UserDS::userDsObject();
    const QString user = userObject()->userName();
    const QString profileName = profile();
    if (const auto previous = ProfileEnumeration::find(profileName, user, kOnline))
        previous->stopEnumeration();
    writeTraceWithString(QStringLiteral("FetchRecordsFromDBAndUpload : Normal User : deleting all records"));
    const auto database = registry->dbControllerForUser(user, profileName);
    if (database)
        database->stopDBOperationAndDeleteAllRecordsFromMainTableWithNewBucketOrAdoptionFlag(false, false);
    const auto enumeration = createFileEnumerationObject(user, profileName, kOnline);
    if (!enumeration) {
        // Nothing makes enumerations: the database keeps what it has.
    } else if (mEnumerationRunner) {
        mEnumerationRunner(enumeration->object());
    } else {
        auto ended = std::make_shared<std::promise<void>>();
        std::future<void> end = ended->get_future();
        std::thread([enumeration, ended] {
            try {
                enumeration->startEnumeration();
            } catch (const std::exception &error) {
                ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
                    QStringLiteral("Enumeration ended with an error: %1")
                        .arg(QString::fromUtf8(error.what())),
                    true);
            }
            ended->set_value();
        }).detach();
        // The list creator takes a walk that is not in progress for a finished one: until the walk has
        // begun (or already ended), an empty database would end the backup with no files.
        while (!enumeration->isEnumerationProgress() &&
               !isRunState({QuarvelOperationDataModel::Cancelled, QuarvelOperationDataModel::Failed}) &&
               end.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        }
    }
    if (database)
        database->deleteOldTables();
    sleepFor(PacingLedger::note(PacingLedger::Kind::EnumerationStart, mTimings.enumerationStartPause));
}

std::shared_ptr<ProfileEnumeration>
QuarvelDBFetchBackupManager::createFileEnumerationObject(const QString &userName, const QString &profileName,
                                                         const QString &backupsetType)
{
    const QuarvelUserData &account = *userObject();
    return ProfileEnumeration::create(
        {.userName = userName,
         .profileName = profileName,
         .backupType = backupsetType,
         .port = UserDS::userDsObject()->getVornSrvPort(profileName),
         .encodedPassword = account.encodedPwd(),
         .encodedPrivateKey = account.encodedPrivKey(),
         .userAtServer = QStringLiteral("%1@%2::home/").arg(userName.toLower(), account.vornServerIP())});
}

void QuarvelDBFetchBackupManager::removeEnumerationObject()
{
    if (operationData()->serverType() != 0)
        return;
    if (const auto enumeration = ProfileEnumeration::find(profile(), userObject()->userName(), kOnline))
        enumeration->stopEnumeration();
}

void QuarvelDBFetchBackupManager::cancelOperation()
{
    operationData()->setOperationCurrentState(QuarvelOperationDataModel::Cancelled);
    stopOperation();
    removeEnumerationObject();
    updateDBThumbnailCompletionWithStatus(false);
}

// ---------------------------------------------------------------------------------------------
// The list creator's reports

void QuarvelDBFetchBackupManager::didCreateFileWithIndex(qint64 index,
                                                         const QVariantMap &cumulativeStatistics,
                                                         const QString &fileName)
{
    if (isRunState({QuarvelOperationDataModel::Cancelled, QuarvelOperationDataModel::Failed}))
        return;
    if (!cumulativeStatistics.isEmpty())
        considerListTotals(cumulativeStatistics, true);
    QuarvelCoreOperationEnginesController *pool = enginesController();
    if (fileName == QLatin1String("File"))
        pool->setTotalEnginefileIndex(pool->totalEnginefileIndex() + 1);
    pool->startEngineForInputFileIndex(index);
}

void QuarvelDBFetchBackupManager::didSkipItem(const QString &path, const QString &reason)
{
    if (QuarvelCoreOperationManagerProtocols *controller = controllerDelegate())
        controller->operationDidSkipItem(path, reason);
}

void QuarvelDBFetchBackupManager::didSkipUnnamedItems(qint64 count, const QString &reason)
{
    if (QuarvelCoreOperationManagerProtocols *controller = controllerDelegate())
        controller->operationDidSkipUnnamedItems(count, reason);
}

void QuarvelDBFetchBackupManager::didCompleteFileListCreationWithDetails(const QVariantMap &details)
{
    Q_UNUSED(details);
    if (!acceptListsComplete())
        return;
    const auto data = operationData();
    QuarvelCoreOperationEnginesController *pool = enginesController();
    if (pool->totalEnginefileIndex() < 0 && pool->totalEnginefileLessThan3mbIndex() < 0 &&
        pool->totalEngineLinkFileCreationIndex() == 0) {
        completeSyncQueueOperations();
        completeOperationProcessing();
        return;
    }
    if (hasPendingLinkFailedFilesOperation()) {
        writeTraceWithString(
            QStringLiteral("Found engines processing complete in,Complete pending link failed backup files"));
        completePendingLinkFailedFilesBackupOperation();
        return;
    }
    const bool enginesDone = pool->didAllEnginesCompletedProcessingAndWaiting();
    if (hasPendingFailedFilesOperation() && enginesDone) {
        completePendingFailedFilesBackupOperations();
        writeTraceWithString(
            QStringLiteral("Found engines processing complete in,Complete pending failed backup files"));
        return;
    }
    if (accountType() == AccountType::DedupDBFetch && pool->totalEnginefileIndex() >= 0 && enginesDone &&
        shouldStartLinkFileGeneration()) {
        writeTraceWithString(QStringLiteral("Found engines processing complete in "
                                            "didCompleteFileListCreation,Starting Link file generation"));
        startLinkFileGeneration();
        return;
    }
    // The engine pool completes the operation when its last run ends.
    if (!enginesDone)
        return;
    writeTraceWithString(QStringLiteral("Found engines processing complete in didCompleteFileListCreation"));
    data->setEnginesProcessingState(2);
    completeSyncQueueOperations();
    moveSyncedFilesFetchedIntoSyncCount(QStringLiteral(
        " (didCompleteFileListCreationWithDetails) adding count of sync files fetched from DB: %1"));
    completeOperation();
}

void QuarvelDBFetchBackupManager::updateFileCountAndShowPercentage(const QVariantMap &statistics)
{
    considerListTotals(statistics);
}

void QuarvelDBFetchBackupManager::updateSyncFilesCount(const QVariantMap &record)
{
    const quint64 size = record.value(QStringLiteral("FILE_SIZE")).toULongLong();
    updateStats([size](QuarvelCoreOperationStatsModel &stats) {
        stats.setFileCountSyncForEngine(stats.fileCountSyncForEngine() + 1);
        stats.setTotalSyncFileSizeForEngine(stats.totalSyncFileSizeForEngine() + size);
    });
}

bool QuarvelDBFetchBackupManager::allEnginesLaunchedAnWaiting()
{
    return enginesController()->didAllLinkBackupEnginesCompletedProcessingAndWaiting();
}

void QuarvelDBFetchBackupManager::didCreateLinkFileWithIndex(qint64 index,
                                                             const QVariantMap &cumulativeStatistics,
                                                             const QString &fileName)
{
    mFlows->didCreateLinkFileWithIndex(*this, index, cumulativeStatistics, fileName);
}

void QuarvelDBFetchBackupManager::didCompleteLinkFileCration()
{
    mFlows->didCompleteLinkFileCration(*this);
}

void QuarvelDBFetchBackupManager::didCompleteErrorFilesCration()
{
    mFlows->didCompleteErrorFilesCration(*this);
}

void QuarvelDBFetchBackupManager::startLinkList(qint64 index, const QVariantMap &cumulativeStatistics)
{
    if (isRunState({QuarvelOperationDataModel::Cancelled, QuarvelOperationDataModel::Failed}))
        return;
    if (!cumulativeStatistics.isEmpty())
        considerListTotals(cumulativeStatistics, true);
    QuarvelCoreOperationEnginesController *pool = enginesController();
    pool->setTotalEngineLinkFileCreationIndex(pool->totalEngineLinkFileCreationIndex() + 1);
    writeTraceWithString(QStringLiteral("LINK-FLOW:didCreateLinkFileWithIndex %1").arg(index));
    pool->startLinkEngineForInputFileIndex(index);
}

void QuarvelDBFetchBackupManager::failOperation(const QString &reason)
{
    QuarvelOperationErrorDataModel record = errorDataModel();
    record.setErrorDescription(reason);
    setErrorDataModel(record);
    operationData()->setOperationCurrentState(QuarvelOperationDataModel::Failed);
    writeTraceWithString(reason, true);
}

void QuarvelDBFetchBackupManager::setSyncedFilesFetchedFromDB(quint64 count)
{
    updateStats([count](QuarvelCoreOperationStatsModel &stats) { stats.setFileCountSyncFetchedFromDB(count); });
}

void QuarvelDBFetchBackupManager::addFailedFiles(quint64 count)
{
    updateStats([count](QuarvelCoreOperationStatsModel &stats) {
        stats.setFileCountFailureForEngine(stats.fileCountFailureForEngine() + count);
    });
}

// ---------------------------------------------------------------------------------------------
// Synced files

QString QuarvelDBFetchBackupManager::xmlEscapeCharacters(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    escaped.replace(QLatin1Char('\''), QStringLiteral("&#39;"));
    escaped.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    escaped.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    return escaped;
}

void QuarvelDBFetchBackupManager::showProgressUIForRecords(const QVariantList &records,
                                                           const QVariantMap &statistics)
{
    if (records.isEmpty())
        return;
    const bool dedup = accountType() == AccountType::DedupDBFetch;
    if (operationData()->engineFileCreationState() != QuarvelOperationDataModel::ListsComplete) {
        const quint64 considered = totalFilesConsidered();
        updateStats([&](QuarvelCoreOperationStatsModel &stats) {
            if (considered != 0) {
                stats.setFileCountConsideredForEngine(considered);
                return;
            }
            stats.setFileCountConsideredForEngine(
                statistics.value(QStringLiteral("totalFilesConsidered")).toULongLong());
            stats.setTotalBackedUpFileSizeForEngine(
                statistics.value(QStringLiteral("totalFileSizeConsidered")).toULongLong());
        });
    }
    mSyncProgressQueue->addOperation([this, records, dedup] { showSyncedRecords(records, dedup); });
}

void QuarvelDBFetchBackupManager::showSyncedRecords(const QVariantList &records, bool dedup)
{
    qint64 step = 4;
    qint64 shown = 0;
    for (const QVariant &entry : records) {
        // A completing run still counts what it was handed: a record left out ends as a failed file.
        if (isRunState({QuarvelOperationDataModel::Cancelled, QuarvelOperationDataModel::Failed}))
            return;
        const QVariantMap record = entry.toMap();
        showSyncedFile({{QStringLiteral("totalFilesSize"), record.value(QStringLiteral("FILE_SIZE"))},
                        {QStringLiteral("FILE_PATH"), record.value(QStringLiteral("FILE_PATH"))},
                        {QStringLiteral("FILE_SIZE"), record.value(QStringLiteral("FILE_SIZE"))},
                        {QStringLiteral("totalFilesCount"), 1}});
        ++shown;
        if (!dedup || !shouldContinueEngineProcessing() || !shouldSlowDownProgress() ||
            operationData()->engineFileCreationState() == QuarvelOperationDataModel::ListsComplete ||
            mSyncProgressQueue->operationCount() >= 4)
            continue;
        const QuarvelCoreOperationEnginesController *pool = enginesController();
        const bool listWaits = pool->totalEnginefileIndex() > pool->currentEnginefileIndex() ||
                               pool->totalEngineLinkFileCreationIndex() > pool->currentLinkEngineIndex();
        if (listWaits || shown % step != 0)
            continue;
        // While the engines wait for lists, the synced files are what the user sees moving.
        sleepFor(PacingLedger::note(PacingLedger::Kind::SyncProgress, mTimings.syncProgressPace));
        step = step == 4 ? 25 : 4;
    }
}

void QuarvelDBFetchBackupManager::showSyncedFile(const QVariantMap &file)
{
    const quint64 count = file.value(QStringLiteral("totalFilesCount")).toULongLong();
    const quint64 size = file.value(QStringLiteral("totalFilesSize")).toULongLong();
    const QString path = xmlEscapeCharacters(file.value(QStringLiteral("FILE_PATH")).toString());
    QVariantMap progress;
    updateStatsAndProgress(
        [&](QuarvelCoreOperationStatsModel &stats, QuarvelCoreOperationProgressManager &manager) {
            stats.setFileCountSyncFetchedFromDB(stats.fileCountSyncFetchedFromDB() + count);
            stats.setTotalSyncFileSizeForEngine(stats.totalSyncFileSizeForEngine() + size);
            if (manager.progressModel().gotParseOutPut())
                return;
            manager.setProgressDetailsForfileName(path, size);
            manager.showProgressDetailsForBackedUpData({manager.progressModel(), stats, QStringLiteral("0")});
            progress = manager.progressDetailsForOperation();
        });
    if (progress.isEmpty())
        return;
    if (QuarvelCoreOperationManagerProtocols *controller = controllerDelegate())
        controller->operationDidReceiveSuccessFileData(progress);
}

void QuarvelDBFetchBackupManager::completeSyncQueueOperations()
{
    const AccountType type = accountType();
    if (!((type == AccountType::DedupDBFetch && shouldContinueEngineProcessing()) ||
          type == AccountType::Dedup) ||
        isRunState({QuarvelOperationDataModel::Cancelled, QuarvelOperationDataModel::Failed}))
        return;
    while (mSyncProgressQueue->operationCount() > 0) {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("SYNC-PROGRESS:Waiting to complete the sync progress operation"), false);
        sleepFor(mTimings.syncProgressPoll);
    }
}

void QuarvelDBFetchBackupManager::moveSyncedFilesFetchedIntoSyncCount(const QString &traceFormat)
{
    quint64 moved = 0;
    updateStats([this, &moved](QuarvelCoreOperationStatsModel &stats) {
        moved = stats.fileCountSyncFetchedFromDB();
        stats.setFileCountSyncForEngine(stats.fileCountSyncForEngine() + moved);
        stats.setFileCountSyncFetchedFromDB(0);
        mFetchedCountedAsSync = 0;
    });
    writeTraceWithString(traceFormat.arg(moved));
}

void QuarvelDBFetchBackupManager::waitForSyncedRecords()
{
    if (mSyncProgressQueue->operationCount() == 0)
        return;
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
        QStringLiteral("SYNC-PROGRESS:Waiting to complete the sync progress operation"), false);
    if (mSyncQueueWaiter)
        mSyncQueueWaiter(*mSyncProgressQueue);
    else
        mSyncProgressQueue->waitUntilAllOperationsAreFinished();
}

// ---------------------------------------------------------------------------------------------
// Engine pool and engine runs

bool QuarvelDBFetchBackupManager::shouldContinueEngineProcessing()
{
    return !isRunState({QuarvelOperationDataModel::Cancelled, QuarvelOperationDataModel::Failed,
                        QuarvelOperationDataModel::Completing});
}

bool QuarvelDBFetchBackupManager::shouldCompleteEngineProcessing()
{
    return operationData()->engineFileCreationState() == QuarvelOperationDataModel::ListsComplete ||
           isRunState({QuarvelOperationDataModel::Cancelled, QuarvelOperationDataModel::Failed});
}

bool QuarvelDBFetchBackupManager::shouldStartEngineWithEngineNumber(qint64) const
{
    return operationData()->operationCurrentState() == QuarvelOperationDataModel::Running;
}

bool QuarvelDBFetchBackupManager::shouldSlowDownProgress() const
{
    return accountType() == AccountType::DedupDBFetch && operationData()->operationStartType() != 2 &&
           mCreator && mCreator->isBackupInitiatedWhenEnumInProgress();
}

void QuarvelDBFetchBackupManager::resetParserOutputReceived()
{
    if (!shouldSlowDownProgress())
        return;
    updateStatsAndProgress(
        [](QuarvelCoreOperationStatsModel &stats, QuarvelCoreOperationProgressManager &manager) {
            if (!manager.progressModel().gotParseOutPut())
                return;
            QuarvelCoreOperationProgressModel record = manager.progressModel();
            record.setGotParseOutPut(false);
            manager.showProgressDetailsForBackedUpData({record, stats, QStringLiteral("0")});
        });
}

void QuarvelDBFetchBackupManager::enginesControllerDidCompleteAllEnginesProcessing()
{
    operationData()->setEnginesProcessingState(2);
    completeSyncQueueOperations();
    moveSyncedFilesFetchedIntoSyncCount(QStringLiteral(" (enginesControllerDidCompleteAllEnginesProcessing) "
                                                       "adding count of sync files fetched from DB: %1"));
    const QuarvelCoreOperationEnginesController *pool = enginesController();
    if (mCreator)
        writeTraceWithString(
            QStringLiteral(
                "Engines Controller Completed All Engines Processing | Number of input file %1 | Number of "
                "output file from engine %2 | Files fetch from DB with considered 1 %3 |total Files in db "
                "after fetch complete With considered 1 and backup status 1 %4 | total Files in db after "
                "fetch complete  With considered 0  %5 ")
                .arg(mCreator->totalFilesWriteIntoInputFile())
                .arg(pool->totalFilesOutputFromEngine())
                .arg(mCreator->totalFilesFetchFromDB())
                .arg(mCreator->totalFilesWithConsideredValue1())
                .arg(mCreator->totalFilesWithConsideredValue0()),
            true);
    if (mFlows &&
        (mFlows->totalServerLinkFilesWriteIntoInputFile() + mFlows->totalLinkFilesWriteIntoInputFile()) > 0)
        writeTraceWithString(
            QStringLiteral("Link Operation Handler Completed All Engines Processing | Number of srevr "
                           "db input file %1 | Number of backup copy input file %2 | Number of output "
                           "file from engine %3 ")
                .arg(mFlows->totalServerLinkFilesWriteIntoInputFile())
                .arg(mFlows->totalLinkFilesWriteIntoInputFile())
                .arg(pool->linkOpHandler() ? pool->linkOpHandler()->totalFilesOutputFromEngine() : 0),
            true);
    completeOperation();
}

bool QuarvelDBFetchBackupManager::shouldStartLinkFileGeneration()
{
    return mFlows && mFlows->shouldStartLinkFileGeneration(*this);
}

void QuarvelDBFetchBackupManager::startLinkFileGeneration()
{
    if (mFlows)
        mFlows->startLinkFileGeneration(*this);
}

bool QuarvelDBFetchBackupManager::hasPendingLinkFailedFilesOperation()
{
    return mFlows && mFlows->hasPendingLinkFailedFilesOperation(*this);
}

void QuarvelDBFetchBackupManager::completePendingLinkFailedFilesBackupOperation()
{
    if (mFlows)
        mFlows->completePendingLinkFailedFilesBackupOperation(*this);
}

bool QuarvelDBFetchBackupManager::hasPendingFailedFilesOperation()
{
    return mFlows && mFlows->hasPendingFailedFilesOperation(*this);
}

void QuarvelDBFetchBackupManager::completePendingFailedFilesBackupOperations()
{
    if (mFlows)
        mFlows->completePendingFailedFilesBackupOperations(*this);
}

void QuarvelDBFetchBackupManager::updateAndFetchSecondMatchingFileDetailsFromMainDBWithChecksum(
    const QVariantMap &details)
{
    if (mFlows)
        mFlows->updateAndFetchSecondMatchingFileDetailsFromMainDBWithChecksum(*this, details);
}

void QuarvelDBFetchBackupManager::addBackupDetailsToAccountDBUpdater(const QVariantMap &details)
{
    if (mFlows)
        mFlows->addBackupDetailsToAccountDBUpdater(*this, details);
}

void QuarvelDBFetchBackupManager::didSendToCollectLinkFailedDetails(const QuarvelFailedLinkEntries &entries)
{
    if (mFlows)
        mFlows->didSendToCollectLinkFailedDetails(*this, entries);
}

// ---------------------------------------------------------------------------------------------
// Completion

void QuarvelDBFetchBackupManager::completeOperationProcessing()
{
    // The queue may still be counting synced records: the counts are read once it has.
    waitForSyncedRecords();
    const quint64 considered = totalFilesConsidered();
    updateStats([this, considered](QuarvelCoreOperationStatsModel &stats) {
        stats.setFileCountConsideredForEngine(considered);
        stats.setFileCountSyncForEngine(stats.fileCountSyncFetchedFromDB());
        mFetchedCountedAsSync = stats.fileCountSyncFetchedFromDB();
    });
    completeOperation();
}

void QuarvelDBFetchBackupManager::completeOperation()
{
    // The list creator, the engine pool and the preparation may each find the work done.
    if (mDidComplete.exchange(true))
        return;
    const auto data = operationData();
    if (skipCount() != 0) {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("SKIP_CASE: Skip Count in completeOperation: %1").arg(skipCount()), false);
        adjustConsideredFilesCount();
    }
    const AccountType type = accountType();
    if (type == AccountType::DedupDBFetch &&
        data->operationType() == QuarvelOperationDataModel::OnlineBackup &&
        data->operationDetailedType() != 1) {
        if (mFlows)
            mFlows->completeServerDatabaseUpdates(*this);
        // What waits goes to the account mirror; the checksum table is emptied after the backup.
        if (const auto updater = UserDS::userDsObject()->serverAccountDatabaseUpdaterForUser(
                userObject()->userName(), profile())) {
            updater->setCompletionStatus();
            updater->updateMasterDBOnBackupCompletion();
        }
        enginesController()->clearDelegateReferenceOnComplteOperation();
        if (mCreator)
            mCreator->clearDelegateReferenceOnComplteOperation();
    }
    failIfRecordsWereLost();
    if (!isRunState({QuarvelOperationDataModel::Cancelled, QuarvelOperationDataModel::Failed}))
        data->setOperationCurrentState(QuarvelOperationDataModel::Completing);
    if (data->operationCurrentState() == QuarvelOperationDataModel::Completing) {
        updateDBThumbnailCompletionWithStatus(true);
        if (type == AccountType::DedupDBFetch && data->operationDetailedType() == 0) {
            if (const auto database =
                    UserDS::userDsObject()->dbControllerForUser(userObject()->userName(), profile()))
                database->resetCDPConsideredState(profile(), kOnline);
        }
    }
    removeEnumerationObject();
    if (!ZPUtility::shouldRetainCoreOperationFiles()) {
        if (!pathForOperationFolder().isEmpty())
            (void)QuarvelOperationFolder::removeTree(pathForOperationFolder());
        if (mCreator)
            QuarvelDBFetchBackupProcessFileCreator::removeLinkOpFolder(mCreator->linkOperationPath());
    }
    if (mFlows)
        mFlows->operationEnded();
    countSyncedRecordsHandedOverWhileCompleting();
    updateFileStatsWithMissingFilesCount();
    writeErrorLogsForPermissionDeniedFolders();
    updateControllerWithOperationCompletion();
}

void QuarvelDBFetchBackupManager::countSyncedRecordsHandedOverWhileCompleting()
{
    // The list creator may hand over a page as the run completes; the queue counts it after the
    // sync count was taken, so what it added since goes into that count before the files are
    // reconciled.
    waitForSyncedRecords();
    quint64 late = 0;
    updateStats([this, &late](QuarvelCoreOperationStatsModel &stats) {
        const quint64 fetched = stats.fileCountSyncFetchedFromDB();
        if (fetched <= mFetchedCountedAsSync)
            return;
        late = fetched - mFetchedCountedAsSync;
        stats.setFileCountSyncForEngine(stats.fileCountSyncForEngine() + late);
        mFetchedCountedAsSync = fetched;
    });
    if (late != 0)
        writeTraceWithString(
            QStringLiteral(" (completeOperation) adding count of sync files fetched from DB: %1").arg(late));
}

void QuarvelDBFetchBackupManager::failIfRecordsWereLost()
{
    // The files are listed from the database: records it could not store were never backed up.
    const auto database = UserDS::userDsObject()->dbControllerForUser(userObject()->userName(), profile());
    const QString failure = database ? database->storageFailure() : QString();
    if (failure.isEmpty() || isRunState({QuarvelOperationDataModel::Cancelled}))
        return;
    QuarvelOperationErrorDataModel record = errorDataModel();
    record.setErrorDescription(
        QStringLiteral("Backup failed since the backup state could not be stored: %1").arg(failure));
    setErrorDataModel(record);
    operationData()->setOperationCurrentState(QuarvelOperationDataModel::Failed);
    writeTraceWithString(record.errorDescription(), true);
}
