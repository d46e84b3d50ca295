#include "engine/lists/QuarvelDBFetchBackupProcessFileCreator.h"

#include "engine/database/DataBaseController.h"
#include "engine/foundation/UserDS.h"
#include "engine/lists/QuarvelDBFetchDedupFlows.h"
#include "engine/operations/ProfileEnumeration.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/runner/QuarvelOperationFolder.h"
#include "engine/runner/PacingLedger.h"
#include "engine/operations/QuarvelOperationProcessesFilesCreatorProtocol.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "common/account/ZPUtility.h"

#include <QFileInfo>

#include <algorithm>
#include <thread>

namespace {
const QString kOnline = QStringLiteral("Online");
const QString kFileListName = QStringLiteral("File");

QVariantMap statistics(quint64 files, quint64 bytes)
{
    return {{QStringLiteral("totalFilesConsidered"), QVariant::fromValue(files)},
            {QStringLiteral("totalFileSizeConsidered"), QVariant::fromValue(bytes)}};
}
} // namespace

QuarvelDBFetchBackupProcessFileCreator::QuarvelDBFetchBackupProcessFileCreator() = default;

QuarvelDBFetchBackupProcessFileCreator::~QuarvelDBFetchBackupProcessFileCreator() = default;

void QuarvelDBFetchBackupProcessFileCreator::sleepFor(std::chrono::milliseconds pause) const
{
    if (pause.count() > 0)
        std::this_thread::sleep_for(pause);
}

void QuarvelDBFetchBackupProcessFileCreator::pauseAfterEmptyPage(const DataBaseController *database,
                                                                 quint64 seen, bool complete) const
{
    // The walk adds its rows thousands at a time: asking again at once, page after empty page,
    // spends a core on queries that find nothing while the walk still fills the table.
    constexpr std::chrono::milliseconds kLeastPause{5};
    if (mTimings.emptyPagePause.count() > 0 || !database) {
        sleepFor(PacingLedger::note(PacingLedger::Kind::EmptyPage, std::max(mTimings.emptyPagePause, kLeastPause)));
        return;
    }
    // Nothing is left to wait for once the walk is complete: the last page is asked for at once.
    if (complete)
        return;
    database->waitForChangeAfter(seen, mTimings.rowNoticeLimit);
}

qint32 QuarvelDBFetchBackupProcessFileCreator::serverType() const
{
    return mOperationData ? mOperationData->serverType() : -1;
}

// ---------------------------------------------------------------------------------------------
// Start and stop

void QuarvelDBFetchBackupProcessFileCreator::startProcessFileCreation()
{
    writeTraceWithString(QStringLiteral("Start process file creation for DB Fetch type backup Process"));
    if (UserDS::userDsObject()->typeOfUser(userName()) == AccountType::DedupDBFetch)
        fetchRecordsFromDBForDedupAccountAndCreateFileList();
    else
        fetchRecordsFromDBAndCreateFileList();
}

void QuarvelDBFetchBackupProcessFileCreator::stopProcessFileCreation()
{
    mShouldStopProcessFilesCreation = true;
    writeTraceWithString(QStringLiteral("Stop process file creation for DB fetch backup"));
}

// ---------------------------------------------------------------------------------------------
// State questions

bool QuarvelDBFetchBackupProcessFileCreator::shouldExitBackupOperation() const
{
    if (!mOperationData)
        return true;
    const qint32 state = mOperationData->operationCurrentState();
    return state == QuarvelOperationDataModel::Cancelled || state == QuarvelOperationDataModel::Failed ||
           state == QuarvelOperationDataModel::Completing || mOperationData->operationErrorCode() != 0;
}

bool QuarvelDBFetchBackupProcessFileCreator::shouldExitBackup() const
{
    if (!shouldExitBackupOperation())
        return false;
    writeTraceWithString(QStringLiteral("should Exit Backup OperationCurrentState = %1 |mErrorCode = %2 ")
                             .arg(mOperationData ? mOperationData->operationCurrentState() : -1)
                             .arg(mOperationData ? mOperationData->operationErrorCode() : -1));
    return true;
}

bool QuarvelDBFetchBackupProcessFileCreator::isEnumerationInProgress() const
{
    return UserDS::userDsObject()->isEnumerationInProgressForUser(userName(), profileName(), kOnline);
}

bool QuarvelDBFetchBackupProcessFileCreator::isEnumerationChecksumComplete() const
{
    switch (serverType()) {
    case 0:
        return !isEnumerationInProgress();
    case 1: {
        const auto enumeration = ProfileEnumeration::find(profileName(), userName(), kOnline);
        // Without an enumeration object nothing computes checksums any more: waiting would never end.
        if (!enumeration)
            return true;
        const int status = enumeration->checksumCreationStatus();
        // A stopped pass never finishes, and a pass that left files without checksum never lists
        // them: either way the run cannot back up the whole set and must not report that it did.
        if (status != 2 && enumeration->isStopped() && !enumeration->isEnumerationProgress()) {
            failRun(QStringLiteral("Backup failed since checksum creation of the backup set was stopped "
                                   "before it completed"));
            return true;
        }
        if (enumeration->isEnumerationProgress() || status != 2)
            return false;
        if (const QString failure = enumeration->checksumFailure(); !failure.isEmpty()) {
            failRun(QStringLiteral("Backup failed since files of the backup set got no checksum: %1").arg(failure));
            return true;
        }
        if (enumeration->isMergeCDPIntoMainTableIsInProgress()) {
            writeTraceWithString(QStringLiteral("cdp merge into main table is in progress"));
            return false;
        }
        return true;
    }
    default:
        return false;
    }
}

void QuarvelDBFetchBackupProcessFileCreator::failRun(const QString &reason) const
{
    if (mFailRun)
        mFailRun(reason);
    else
        writeTraceWithString(reason, true);
}

bool QuarvelDBFetchBackupProcessFileCreator::isCDPQueueCompleted() const
{
    const auto enumeration = ProfileEnumeration::find(profileName(), userName(), kOnline);
    return !enumeration || !enumeration->isCDPEnumerationRunning();
}

// ---------------------------------------------------------------------------------------------
// The loop of accounts without deduplication

void QuarvelDBFetchBackupProcessFileCreator::fetchRecordsFromDBAndCreateFileList()
{
    const auto database = beginListing();
    const bool nonSync = mNonSyncFileCount != 0;
    if (shouldExitBackup())
        return;

    QVariantList backupArray;
    bool totalsTaken = false;
    bool completeAtEarlierEmptyPage = false;
    const qint32 server = serverType();
    while (true) {
        prepareForPage();
        if (shouldExitBackup())
            return;

        // Taken before the page: rows announced while it is read are not waited for again.
        const quint64 seen = database ? database->announcedChanges() : 0;
        QVariantMap page;
        if (database && server == 0)
            page = database->fetchEnumeratedFilesFromDBwithOffSet(mRowOffset, profileName(), kOnline);
        else if (database && server == 1)
            page =
                database->fetchConsideredFilesFromDBwithOffSet(mRowOffset, profileName(), kOnline, nonSync);
        const QVariantList files = page.value(QStringLiteral("AllFiles")).toList();
        const QVariantList synced = page.value(QStringLiteral("SYNC_TOTAL_FILE_COUNT")).toList();
        const quint64 count = quint64(files.size() + synced.size());
        const quint64 bytes = page.value(QStringLiteral("TOTAL_FILE_SIZE")).toULongLong();
        if (!nonSync && !synced.isEmpty())
            showSyncedRecords(synced, count, bytes);
        mTotalFilesFetchFromDB += count;

        if (count > 0) {
            mRowOffset = page.value(QStringLiteral("ROW_ID")).toULongLong();
            takePageTotals(database.get(), count, bytes, &totalsTaken);
            backupArray.append(files);
            while (backupArray.size() >= kBatchSize) {
                if (shouldExitBackup())
                    return;
                splitPending(backupArray, false);
            }
            sleepFor(PacingLedger::note(PacingLedger::Kind::Page, mTimings.pageWithRowsPause));
        } else {
            if (!backupArray.isEmpty())
                splitPending(backupArray, false);
            const bool complete = isEnumerationChecksumComplete();
            if (complete && completeAtEarlierEmptyPage)
                break;
            completeAtEarlierEmptyPage = completeAtEarlierEmptyPage || complete;
            pauseAfterEmptyPage(database.get(), seen, complete);
        }
        if (shouldExitBackup())
            return;
    }

    if (!totalsTaken) {
        if (server == 0)
            updateFileCountOnEnumerationCompleteForVorn(database.get());
        else
            updateFileCountsFetched(database.get());
    }
    writeTraceWithString(QStringLiteral("File list creation is complete at this part"));
    if (mOperationData->operationErrorCode() != 0)
        return;
    splitFileListWithFilesArray(backupArray);
    writeTraceWithString(
        QStringLiteral(
            "----------- Fetching files and creating file list completed.Fetch Flow type:%1 didNonSyncSet:%2 "
            "-----------")
            .arg(int(mIsBackupInitiatedWhenEnumInProgress))
            .arg(nonSync ? 1 : 0));
    updateExtraDataKeysDuringEnumeration();
    getTotalFileCountFromDB(database.get(), false);
    if (QuarvelOperationProcessesFilesCreatorProtocol *delegate = mDelegate)
        delegate->didCompleteFileListCreationWithDetails({});
}

// ---------------------------------------------------------------------------------------------
// The loop of dedup accounts

void QuarvelDBFetchBackupProcessFileCreator::fetchRecordsFromDBForDedupAccountAndCreateFileList()
{
    mFetchInProgressOffSet = 0;
    mOperationData->setLinkEngineFileCreationState(0);
    mLinkFileCreationIndex = 0;
    createLinkOpFolder();

    const auto database = beginListing();
    const bool nonSync = mNonSyncFileCount != 0;
    const auto dropLinks = [this] {
        if (mFlows)
            mFlows->dropServerLinks();
    };
    if (shouldExitBackup()) {
        dropLinks();
        return;
    }

    QVariantList backupArray;
    bool totalsTaken = false;
    bool completeAtEarlierEmptyPage = false;
    while (true) {
        if (mShouldStopProcessFilesCreation || !mDelegate) {
            dropLinks();
            return;
        }
        prepareForPage();
        if (shouldExitBackup()) {
            dropLinks();
            return;
        }

        const quint64 seen = database ? database->announcedChanges() : 0;
        QVariantMap page;
        if (database)
            page = database->fetchRecordsFromMasterDB(mRowOffset, profileName(), kOnline,
                                                      mOperationData->operationDetailedType(),
                                                      mOperationData->operationStartType(), nonSync);
        const QVariantMap unique = page.value(QStringLiteral("uniqueRecords")).toMap();
        const QVariantMap duplicates = page.value(QStringLiteral("duplicaterecords")).toMap();
        const QVariantList synced = page.value(QStringLiteral("SYNC_TOTAL_FILE_COUNT")).toList();
        const quint64 count = page.value(QStringLiteral("TOTAL_FILE_COUNT")).toULongLong();
        const quint64 bytes = page.value(QStringLiteral("TOTAL_FILE_SIZE")).toULongLong();
        const quint64 maxRowId = page.value(QStringLiteral("ROW_ID")).toULongLong();
        QVariantList toUpload;
        if (!unique.isEmpty() && mFlows)
            toUpload = mFlows->backupRecordsForPage(*this, unique, mRowOffset, maxRowId, duplicates,
                                                    mIsBackupInitiatedWhenEnumInProgress);
        if (!nonSync && !synced.isEmpty())
            showSyncedRecords(synced, count, bytes);
        mTotalFilesFetchFromDB += count;

        if (count > 0) {
            if (mFetchInProgressOffSet == mRowOffset && quint64(synced.size()) == count)
                mFetchInProgressOffSet = maxRowId;
            mRowOffset = maxRowId;
            takePageTotals(database.get(), count, bytes, &totalsTaken);
            backupArray.append(toUpload);
            backupArray.append(page.value(QStringLiteral("recordsWithNAChecksum")).toList());
            while (backupArray.size() >= kBatchSize) {
                if (shouldExitBackup()) {
                    dropLinks();
                    return;
                }
                splitPending(backupArray, true);
            }
            while (mFlows && mFlows->pendingServerLinkCount() >= kBatchSize) {
                if (shouldExitBackup()) {
                    dropLinks();
                    return;
                }
                mFlows->startLinkForServerDBMatch(*this);
            }
            sleepFor(PacingLedger::note(PacingLedger::Kind::Page, mTimings.pageWithRowsPause));
        } else {
            if (!backupArray.isEmpty())
                splitPending(backupArray, true);
            if (mFlows && mFlows->pendingServerLinkCount() > 0)
                mFlows->startLinkForServerDBMatch(*this);
            const bool complete = isEnumerationChecksumComplete();
            if (complete && completeAtEarlierEmptyPage)
                break;
            completeAtEarlierEmptyPage = completeAtEarlierEmptyPage || complete;
            QuarvelOperationProcessesFilesCreatorProtocol *delegate = mDelegate;
            if (!complete && mFetchInProgressOffSet < mRowOffset && delegate &&
                delegate->allEnginesLaunchedAnWaiting() && mFlows)
                mFlows->fetchMissedRecordsForLinkInPreviousBatch(*this);
            pauseAfterEmptyPage(database.get(), seen, complete);
        }
        if (shouldExitBackup()) {
            dropLinks();
            return;
        }
    }

    if (!totalsTaken)
        updateFileCountsFetched(database.get());
    writeTraceWithString(QStringLiteral("File list creation is complete at this part"));
    if (mOperationData->operationErrorCode() != 0) {
        dropLinks();
        return;
    }
    splitFileListWithFilesArrayForDedupUser(backupArray);
    if (mFlows && mFlows->pendingServerLinkCount() > 0)
        mFlows->startLinkForServerDBMatch(*this);
    writeTraceWithString(
        QStringLiteral("================Backup Files Count %1 Server Link file count:%2 ================")
            .arg(mTotalFilesWriteIntoInputFile.load())
            .arg(mFlows ? mFlows->totalServerLinkFilesWriteIntoInputFile() : 0));
    writeTraceWithString(
        QStringLiteral("----------- Fetching files and creating file list completed :syncmodule "
                       "skipped:%1 Fetch Flow type:%2 didNonSyncSet:%3 -----------")
            .arg(int(UserDS::userDsObject()->didSkipSyncForUser(userName(), profileName(), kOnline)))
            .arg(int(mIsBackupInitiatedWhenEnumInProgress))
            .arg(nonSync ? 1 : 0));
    updateExtraDataKeysDuringEnumeration();
    getTotalFileCountFromDB(database.get(), true);
    dropLinks();
    if (QuarvelOperationProcessesFilesCreatorProtocol *delegate = mDelegate)
        delegate->didCompleteFileListCreationWithDetails({});
}

std::shared_ptr<DataBaseController> QuarvelDBFetchBackupProcessFileCreator::beginListing()
{
    auto database = UserDS::userDsObject()->dbControllerForUser(userName(), profileName());
    if (!database)
        writeTraceWithString(QStringLiteral("No backup-state database for the backup: nothing is listed"),
                             true);
    mTotalFilesFetchFromDB = 0;
    mIsBackupInitiatedWhenEnumInProgress = !isEnumerationChecksumComplete();
    return database;
}

void QuarvelDBFetchBackupProcessFileCreator::prepareForPage()
{
    if (mIsBackupInitiatedWhenEnumInProgress && !isEnumerationInProgress() && !mTotalSizeCalculationUpdated) {
        mTotalSizeCalculationUpdated = true;
        updateFileCountsFromEnumerator();
    }
    if (mOperationData->operationCurrentState() != QuarvelOperationDataModel::Paused)
        return;
    writeTraceWithString(QStringLiteral("The listing waits while the operation is paused"), true);
    while (mOperationData->operationCurrentState() == QuarvelOperationDataModel::Paused)
        sleepFor(mTimings.pausePoll);
}

void QuarvelDBFetchBackupProcessFileCreator::takePageTotals(DataBaseController *database, quint64 count,
                                                            quint64 bytes, bool *totalsTaken)
{
    if (*totalsTaken)
        return;
    if (isEnumerationChecksumComplete()) {
        *totalsTaken = true;
        updateFileCountsFetched(database);
    } else if (!mTotalSizeCalculationUpdated) {
        mTotalFileSizeConsidered += bytes;
        mTotalFilesConsidered += count;
    }
}

void QuarvelDBFetchBackupProcessFileCreator::showSyncedRecords(const QVariantList &synced, quint64 count,
                                                               quint64 bytes)
{
    if (QuarvelOperationProcessesFilesCreatorProtocol *delegate = mDelegate)
        delegate->showProgressUIForRecords(
            synced, statistics(mTotalFilesConsidered + count, mTotalFileSizeConsidered + bytes));
}

void QuarvelDBFetchBackupProcessFileCreator::splitPending(QVariantList &backupArray, bool dedup)
{
    if (backupArray.size() < kBatchSize) {
        splitRecords(backupArray, dedup);
        backupArray.clear();
        return;
    }
    splitRecords(backupArray.mid(0, kBatchSize), dedup);
    backupArray.remove(0, kBatchSize);
}

// ---------------------------------------------------------------------------------------------
// Splits

void QuarvelDBFetchBackupProcessFileCreator::splitFileListWithFilesArray(const QVariantList &records)
{
    splitRecords(records, false);
}

void QuarvelDBFetchBackupProcessFileCreator::splitFileListWithFilesArrayForDedupUser(
    const QVariantList &records)
{
    splitRecords(records, true);
}

void QuarvelDBFetchBackupProcessFileCreator::splitRecords(const QVariantList &records, bool dedup)
{
    std::unique_lock writeLock(mLockBackupFileWrite, std::defer_lock);
    if (dedup)
        writeLock.lock();
    QStringList lists[4];
    quint64 totals[4] = {0, 0, 0, 0};
    bool open[4] = {true, true, true, true};
    QStringList seekIds;
    const qint32 server = serverType();
    for (const QVariant &entry : records) {
        if (mShouldStopProcessFilesCreation)
            break;
        const QVariantMap record = entry.toMap();
        const QString path = record.value(QStringLiteral("FILE_PATH")).toString();
        const QVariant sizeValue = record.value(QStringLiteral("FILE_SIZE"));
        const quint64 size = sizeValue.isValid() ? sizeValue.toULongLong() : quint64(QFileInfo(path).size());
        if (dedup) {
            const QString seekId = record.value(QStringLiteral("CHECKSUM_FULLPATHSEEKID")).toString();
            if (!seekId.isEmpty())
                seekIds.append(seekId);
        }
        // Such a path would be split or cut short on its line; the walk keeps it for the failure report.
        if (listsCannotCarry(path)) {
            if (server == 0)
                writeTraceWithString(
                    QStringLiteral("==== Adding newline files in plist for Online backup ====="));
            else
                writeTraceWithString(QStringLiteral("A path with a line feed is not listed"));
            continue;
        }
        QString line;
        if (server != 0) {
            if (record.value(QStringLiteral("BACKUP_STATUS")).toInt() == 0 &&
                record.contains(QStringLiteral("BACKUP_STATUS"))) {
                if (QuarvelOperationProcessesFilesCreatorProtocol *delegate = mDelegate)
                    delegate->updateSyncFilesCount(record);
                continue;
            }
            if (record.value(QStringLiteral("CHECKSUM_VALUE")).toString().isEmpty())
                continue;
            line = createFilePathWithChecksumValue(record);
        } else {
            line = path;
        }

        int chosen = -1;
        const quint64 t1 = totals[0], t2 = totals[1], t3 = totals[2], t4 = totals[3];
        if (open[0] && t1 <= t2 && t1 <= t3 && t1 <= t4)
            chosen = 0;
        else if (open[0] && !open[1] && !open[2] && !open[3])
            chosen = 0;
        else if (open[1] && t2 <= t3 && t2 <= t4)
            chosen = 1;
        else if (open[1] && !open[2] && !open[3])
            chosen = 1;
        else if (open[2] && (t3 <= t4 || !open[3]))
            chosen = 2;
        else if (open[3])
            chosen = 3;
        if (chosen < 0) {
            const bool shown[4] = {open[0], open[1], false, false};
            writeTraceWithString(noOpenListTrace(shown, totals));
            continue;
        }
        lists[chosen].append(line);
        totals[chosen] += size;
        for (int i = 0; i < 4; ++i) {
            if (lists[i].size() != kListSize)
                continue;
            writeList(lists[i], mProcessFilesCreatedCount++, kFileListName, dedup);
            lists[i].clear();
            totals[i] = 0;
            open[i] = false;
        }
    }
    if (!mShouldStopProcessFilesCreation) {
        for (const QStringList &list : lists)
            if (!list.isEmpty())
                writeList(list, mProcessFilesCreatedCount++, kFileListName, dedup);
    }
    if (dedup && !seekIds.isEmpty()) {
        sleepFor(PacingLedger::note(PacingLedger::Kind::LinkMark, mTimings.linkMarkPause));
        if (const auto database = UserDS::userDsObject()->dbControllerForUser(userName(), profileName()))
            database->updateLinkConsideredForSeekIds(seekIds, -1);
        sleepFor(PacingLedger::note(PacingLedger::Kind::LinkMark, mTimings.linkMarkPause));
    }
}

void QuarvelDBFetchBackupProcessFileCreator::writeList(const QStringList &lines, quint64 index,
                                                       const QString &name, bool dedup)
{
    if (dedup)
        writeFileForEngineWithFileListForDedupUser(lines, index, name);
    else
        writeFileForEngineWithFileList(lines, index, name);
}

void QuarvelDBFetchBackupProcessFileCreator::writeFileForEngineWithFileList(const QStringList &lines,
                                                                            quint64 index,
                                                                            const QString &name)
{
    writeEngineList(lines, index, name, false);
}

void QuarvelDBFetchBackupProcessFileCreator::writeFileForEngineWithFileListForDedupUser(
    const QStringList &lines, quint64 index, const QString &name)
{
    writeEngineList(lines, index, name, true);
}

void QuarvelDBFetchBackupProcessFileCreator::writeEngineList(const QStringList &lines, quint64 index,
                                                             const QString &name, bool dedup)
{
    mTotalFilesWriteIntoInputFile += quint64(lines.size());
    writeTraceWithString(
        QStringLiteral("%1_%2 number of inputFile %3").arg(name).arg(index).arg(lines.size()));
    if (!writeListFile(listPath(pathForOperationFolder(), name, index), lines))
        return;
    // The engines read a full list for a while before they want the next one.
    if (lines.size() >= kListSize)
        sleepFor(PacingLedger::note(PacingLedger::Kind::List, mTimings.bigListPause));
    // A dedup listing also stops reporting totals once its lists are complete.
    const bool withoutStatistics =
        mTotalSizeCalculationUpdated ||
        (dedup && mOperationData &&
         mOperationData->engineFileCreationState() == QuarvelOperationDataModel::ListsComplete);
    const QVariantMap stats = withoutStatistics ? QVariantMap() : cumulativeStatistics();
    if (QuarvelOperationProcessesFilesCreatorProtocol *delegate = mDelegate)
        delegate->didCreateFileWithIndex(qint64(index), stats, name);
}

QString QuarvelDBFetchBackupProcessFileCreator::createFilePathWithChecksumValue(const QVariantMap &record)
{
    const QString path = record.value(QStringLiteral("FILE_PATH")).toString();
    const QVariant sizeValue = record.value(QStringLiteral("FILE_SIZE"));
    const quint64 size = sizeValue.isValid() ? sizeValue.toULongLong() : quint64(QFileInfo(path).size());
    return dedupLine(path, record.value(QStringLiteral("CHECKSUM_VALUE")).toString(),
                     record.value(QStringLiteral("CHECKSUM_FILELMD")).toString(), size,
                     record.value(QStringLiteral("CHECKSUM_FILESEEKID")).toString(),
                     record.value(QStringLiteral("CHECKSUM_FOLDERSEEKID")).toString(),
                     record.value(QStringLiteral("CHECKSUM_FULLPATHSEEKID")).toString());
}

// ---------------------------------------------------------------------------------------------
// Totals

void QuarvelDBFetchBackupProcessFileCreator::updateFileCountsFromEnumerator()
{
    const auto enumeration = ProfileEnumeration::find(profileName(), userName(), kOnline);
    if (enumeration) {
        mTotalFilesConsidered = quint64(qMax<qint64>(0, enumeration->fileCountUpdationForDedup()));
        mTotalFileSizeConsidered = quint64(qMax<qint64>(0, enumeration->mTotalBytes()));
    }
    if (QuarvelOperationProcessesFilesCreatorProtocol *delegate = mDelegate)
        delegate->updateFileCountAndShowPercentage(cumulativeStatistics());
    writeTraceWithString(
        QStringLiteral("================Enumeration Completed Files Count %1 Size :%2 ================")
            .arg(mTotalFilesConsidered.load())
            .arg(mTotalFileSizeConsidered.load()));
}

void QuarvelDBFetchBackupProcessFileCreator::updateFileCountsFetched(DataBaseController *database)
{
    if (!database)
        return;
    const QString profile = profileName();
    QVariantMap answer;
    QVariantMap pending;
    switch (serverType()) {
    case 1:
        if (mNonSyncFileCount != 0)
            pending = database->getNonSyncCountAndFileSizeForProfile(profile, kOnline);
        answer = mOperationData->operationStartType() == 2
                     ? database->getFileCountAndFileSizeForProfileCDPDedup(profile, kOnline)
                     : database->getFileCountAndFileSizeForProfile(profile, kOnline);
        if (answer.isEmpty())
            return;
        mTotalFilesConsidered = answer.value(QStringLiteral("fileCount")).toULongLong();
        mTotalFileSizeConsidered = pending.contains(QStringLiteral("fileSize"))
                                       ? pending.value(QStringLiteral("fileSize")).toULongLong()
                                       : answer.value(QStringLiteral("fileSize")).toULongLong();
        break;
    case 0:
        answer = database->getFileCountAndFileSizeForProfile(profile, kOnline);
        mTotalFilesConsidered = answer.value(QStringLiteral("fileCount")).toULongLong();
        mTotalFileSizeConsidered = answer.value(QStringLiteral("fileSize")).toULongLong();
        break;
    default:
        return;
    }
    if (QuarvelOperationProcessesFilesCreatorProtocol *delegate = mDelegate)
        delegate->updateFileCountAndShowPercentage(cumulativeStatistics());
}

void QuarvelDBFetchBackupProcessFileCreator::updateFileCountOnEnumerationCompleteForVorn(
    DataBaseController *database)
{
    updateFileCountsFetched(database);
    updateExtraDataKeysDuringEnumeration();
    UserDS::userDsObject()->removeEnumerationControllerForProfile(profileName(), kOnline);
}

void QuarvelDBFetchBackupProcessFileCreator::updateExtraDataKeysDuringEnumeration()
{
    const auto enumeration = ProfileEnumeration::find(profileName(), userName(), kOnline);
    QuarvelOperationProcessesFilesCreatorProtocol *delegate = mDelegate;
    if (!enumeration || !delegate)
        return;
    if (enumeration->didExclude())
        delegate->updateOperationExtraDataWithKey(QStringLiteral("EDExcludeDuringEnumeration"));
    if (enumeration->hasEjectedVolumes())
        delegate->updateOperationExtraDataWithKey(QStringLiteral("EDEjectedDriveDuringEnumeration"));
    // The walk's links are named once in the run's log, however often the keys are brought up to date.
    if (!mSkippedLinksReported.exchange(true)) {
        const QStringList links = enumeration->skippedLinks();
        const QString reason = QStringLiteral("a symbolic link is not backed up");
        for (const QString &link : links)
            delegate->didSkipItem(link, reason);
        if (enumeration->skippedLinkCount() > links.size())
            delegate->didSkipUnnamedItems(enumeration->skippedLinkCount() - links.size(), reason);
    }
}

void QuarvelDBFetchBackupProcessFileCreator::getTotalFileCountFromDB(DataBaseController *database, bool dedup)
{
    if (!database)
        return;
    const QString profile = profileName();
    mTotalFilesWithConsideredValue0 =
        quint64(qMax(0, database->getEmptyChecksumTotalFileCountForProfile(profile, kOnline)));
    mTotalFilesWithConsideredValue1 =
        quint64(qMax(0, database->getChecksumTotalFileCountForProfile(profile, kOnline)));
    if (ZPUtility::shouldRetainCoreOperationFiles())
        writeTraceWithString(dedup ? database->getDetailsOfFilesForDedupUser(profile, kOnline)
                                   : database->getDetailsOfFiles(profile, kOnline));
}

// ---------------------------------------------------------------------------------------------
// Missing backup-set files

void QuarvelDBFetchBackupProcessFileCreator::fetchSyncStatusForMissingFiles()
{
    const QStringList missing = missingFileBackupsetContent();
    if (missing.isEmpty())
        return;
    const auto database = UserDS::userDsObject()->dbControllerForUser(userName(), profileName());
    if (!database)
        return;
    const QVariantList details = database->getSyncStatusForMissingFilePaths(missing, profileName(), kOnline);
    setMissingSyncFileBackupsetContentDetails(details);
    QStringList shown;
    for (const QVariant &detail : details)
        shown.append(detail.toMap().value(QStringLiteral("FILE_PATH")).toString());
    writeTraceWithString(
        QStringLiteral("Fetching sync status of missing files %1").arg(shown.join(QStringLiteral(", "))));
}

void QuarvelDBFetchBackupProcessFileCreator::removeMissingBackupsetFilesFromDB()
{
    const QStringList missing = missingFileBackupsetContent();
    writeTraceWithString(
        QStringLiteral("Removing missing files records from DB %1").arg(missing.join(QStringLiteral(", "))));
    const auto database = UserDS::userDsObject()->dbControllerForUser(userName(), profileName());
    if (!database || !database->deleteMissingFilePathsBeforeBackup(missing, profileName(), kOnline))
        writeTraceWithString(QStringLiteral("Failed to remove missing files from DB"));
}

// ---------------------------------------------------------------------------------------------
// The link folder

QString QuarvelDBFetchBackupProcessFileCreator::linkOperationPath() const
{
    QString folder =
        QuarvelOperationFolder::runFolderForProfile(profileName(), userName(), QStringLiteral("Link"));
    folder.chop(1);
    return folder;
}

bool QuarvelDBFetchBackupProcessFileCreator::createLinkOpFolder()
{
    // Link lists are written by root into a run folder of its own that no user can rename.
    const QString folder = linkOperationPath();
    const Result<bool> made = folder.isEmpty()
                                  ? Result<bool>::failure(QStringLiteral("the profile has no user account"))
                                  : QuarvelOperationFolder::recreateRunFolder(folder);
    if (made)
        return true;
    writeTraceWithString(QStringLiteral("LINK-FLOW:Link folder %1 not made: %2").arg(folder, made.error()),
                         true);
    return false;
}

bool QuarvelDBFetchBackupProcessFileCreator::removeLinkOpFolder(const QString &folder)
{
    return QuarvelOperationFolder::removeTree(folder).ok();
}

bool QuarvelDBFetchBackupProcessFileCreator::writeLinkList(const QStringList &lines, quint64 index)
{
    return writeListFile(listPath(linkOperationPath(), QStringLiteral("File"), index), lines,
                         QStringLiteral("LINK-FLOW:Error occured while creating file list: %1 error:%2"));
}

QVariantMap QuarvelDBFetchBackupProcessFileCreator::statisticsForNewList() const
{
    if (mTotalSizeCalculationUpdated ||
        mOperationData->engineFileCreationState() == QuarvelOperationDataModel::ListsComplete)
        return {};
    return cumulativeStatistics();
}
