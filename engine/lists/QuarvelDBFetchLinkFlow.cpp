// The link flow of a dedup account's database-driven backup: files whose content the account
// already holds, or whose first copy was uploaded in this backup, are linked to that copy instead
// of being uploaded again.
#include "engine/lists/QuarvelDBFetchAccountDedupFlows.h"

#include "common/account/ZPUtility.h"
#include "engine/database/DataBaseController.h"
#include "engine/database/QVServerDatabaseController.h"
#include "engine/foundation/QVServerDatabaseUpdater.h"
#include "engine/foundation/UserDS.h"
#include "engine/lists/QuarvelDBFetchBackupManager.h"
#include "engine/lists/QuarvelDBFetchBackupProcessFileCreator.h"
#include "engine/lists/QuarvelDBFetchDefaultDedupFlows.h"
#include "engine/runner/QuarvelCoreOperationEnginesController.h"
#include "engine/runner/QuarvelCoreOperationStatsModel.h"
#include "engine/runner/QuarvelLinkOperationHandler.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <thread>

namespace {
const QString kOnline = QStringLiteral("Online");
constexpr qsizetype kLinkListSize = 4000;
// How often the post-upload pass looks whether the uploads it waits for reached the mirror.
constexpr std::chrono::milliseconds kUpdaterPoll{100};

QString checksumOf(const QVariantMap &record)
{
    return record.value(QStringLiteral("CHECKSUM_VALUE")).toString();
}

bool stoppedState(const QuarvelOperationDataModel &data)
{
    const qint32 state = data.operationCurrentState();
    return state == QuarvelOperationDataModel::Cancelled || state == QuarvelOperationDataModel::Failed ||
           state == QuarvelOperationDataModel::Completing;
}
} // namespace

QuarvelDBFetchAccountDedupFlows::QuarvelDBFetchAccountDedupFlows()
    : mLinkQueue(std::make_unique<OperationQueue>(1, QStringLiteral("linkQueue"))),
      mErrorQueue(std::make_unique<OperationQueue>(1, QStringLiteral("errorQueue")))
{
}

QuarvelDBFetchAccountDedupFlows::~QuarvelDBFetchAccountDedupFlows()
{
    operationEnded();
}

void QuarvelDBFetchAccountDedupFlows::install()
{
    QuarvelDBFetchDedupFlows::setFactory([] { return std::make_shared<QuarvelDBFetchAccountDedupFlows>(); });
}

void QuarvelDBFetchAccountDedupFlows::operationEnded()
{
    mEnded = true;
    mErrorQueue->cancelAllOperations();
    mLinkQueue->cancelAllOperations();
    // Called from one of the queues' own blocks this only logs; elsewhere the blocks end first.
    mErrorQueue->waitUntilAllOperationsAreFinished();
    mLinkQueue->waitUntilAllOperationsAreFinished();
}

std::shared_ptr<DataBaseController> QuarvelDBFetchAccountDedupFlows::database(const QString &user,
                                                                              const QString &profile) const
{
    return UserDS::userDsObject()->dbControllerForUser(user, profile);
}

QString QuarvelDBFetchAccountDedupFlows::linkLineForRecord(const QVariantMap &record,
                                                           const QVariantMap &target)
{
    const QString targetPath = target.isEmpty() ? record.value(QStringLiteral("TARGET_FILEPATH")).toString()
                                                : target.value(QStringLiteral("FILE_PATH")).toString();
    return QuarvelOperationProcessesFilesCreator::linkLine(
        QuarvelDBFetchBackupProcessFileCreator::createFilePathWithChecksumValue(record), targetPath,
        target.isEmpty() ? QStringLiteral("1") : target.value(QStringLiteral("VERSION")).toString(),
        target.value(QStringLiteral("REPO_NUMBER")).toString());
}

void QuarvelDBFetchAccountDedupFlows::formLinks(QuarvelDBFetchBackupProcessFileCreator &creator,
                                                const QVariantList &records, const QVariantMap &targets,
                                                LinkKind kind)
{
    QStringList lines;
    QStringList seekIds;
    for (const QVariant &entry : records) {
        if (creator.shouldStopProcessFilesCreation())
            break;
        const QVariantMap record = entry.toMap();
        if (record.isEmpty())
            continue;
        lines.append(linkLineForRecord(record, targets.value(checksumOf(record)).toMap()));
        seekIds.append(record.value(QStringLiteral("CHECKSUM_FULLPATHSEEKID")).toString());
    }
    if (lines.isEmpty())
        return;
    {
        std::lock_guard lock(mLinkLock);
        (kind == LinkKind::Server ? mServerLinks : mAssociatedLinks) += lines;
    }
    (kind == LinkKind::Server ? mTotalServerLinks : mTotalAssociatedLinks) += quint64(lines.size());
    if (const auto db = database(creator.userName(), creator.profileName()))
        db->updateLinkConsideredForSeekIds(seekIds, 1);
}

QVariantList
QuarvelDBFetchAccountDedupFlows::backupRecordsForPage(QuarvelDBFetchBackupProcessFileCreator &creator,
                                                      const QVariantMap &uniqueRecords, quint64 offset,
                                                      quint64, const QVariantMap &duplicateRecords, bool)
{
    QVariantMap unique = uniqueRecords;
    QVariantMap duplicates = duplicateRecords;
    const auto db = database(creator.userName(), creator.profileName());
    if (unique.isEmpty() || !db)
        return QuarvelDBFetchDefaultDedupFlows().backupRecordsForPage(creator, unique, offset, 0, duplicates,
                                                                      false);
    const auto linkFound = [&](const QVariantMap &targets) {
        for (auto it = targets.cbegin(); it != targets.cend(); ++it) {
            QVariantList records{unique.value(it.key())};
            records += duplicates.value(it.key()).toList();
            formLinks(creator, records, targets, LinkKind::Server);
            unique.remove(it.key());
            duplicates.remove(it.key());
        }
    };
    // Content the account already stores: first the repository's copies that the account's own
    // files still reference, then the account's files themselves.
    const QString user = creator.userName();
    if (ZPUtility::isRepoDBDownloadedForUser(user)) {
        if (const auto repo =
                UserDS::userDsObject()->serverRepoDatabaseControllerForUser(user, creator.profileName()))
            linkFound(repo->fetchMatchedRecordsFromAccountDBAndRepoDBForChecksums(
                unique.keys(), creator.profileName(), kOnline));
    }
    if (!unique.isEmpty())
        linkFound(accountMirrorTargets(creator, unique.keys()));
    if (unique.isEmpty())
        return {};
    // Content uploaded before (in this backup or an earlier one) is linked at once; content whose
    // first copy waits for its upload leaves all its files to the post-upload pass. Both whether
    // the walk still runs or not: files whose content an earlier backup uploaded would otherwise
    // wait for a post-upload pass that a backup without uploads never starts.
    const QVariantMap table = db->fetchMatchingFilesInChecksumTableForChecksums(
        unique.keys(), offset, creator.profileName(), kOnline);
    const QStringList waiting = table.value(QStringLiteral("checksumTableNonBackedUpFiles")).toStringList();
    if (!waiting.isEmpty())
        creator.writeTraceWithString(
            QStringLiteral(
                "LINK-FLOW:Fetch Stage recieved non backup files matching in zpchecksumtable count:%1")
                .arg(waiting.size()));
    for (const QString &checksum : waiting) {
        unique.remove(checksum);
        duplicates.remove(checksum);
    }
    linkFound(table.value(QStringLiteral("checksumTableBackedUpFiles")).toMap());
    // One file per new checksum is uploaded; the others wait for it.
    db->insertBackupHashValuesIntoCheckSumTable(unique.keys());
    return unique.values();
}

QVariantMap
QuarvelDBFetchAccountDedupFlows::accountMirrorTargets(QuarvelDBFetchBackupProcessFileCreator &creator,
                                                      const QStringList &checksums) const
{
    const QString user = creator.userName();
    if (checksums.isEmpty() || !ZPUtility::isAccountDBDownloadedForUser(user))
        return {};
    const auto account =
        UserDS::userDsObject()->serverAccountDatabaseControllerForUser(user, creator.profileName());
    return account ? account->fetchRecordsFromAccountDBForChecksums(checksums, creator.profileName(), kOnline)
                   : QVariantMap();
}

qsizetype QuarvelDBFetchAccountDedupFlows::pendingServerLinkCount() const
{
    std::lock_guard lock(mLinkLock);
    return mServerLinks.size();
}

void QuarvelDBFetchAccountDedupFlows::dropServerLinks()
{
    std::lock_guard lock(mLinkLock);
    mServerLinks.clear();
}

void QuarvelDBFetchAccountDedupFlows::startLinkForServerDBMatch(
    QuarvelDBFetchBackupProcessFileCreator &creator)
{
    writeNextLinkList(creator, LinkKind::Server);
}

bool QuarvelDBFetchAccountDedupFlows::writeNextLinkList(QuarvelDBFetchBackupProcessFileCreator &creator,
                                                        LinkKind kind)
{
    if (creator.shouldStopProcessFilesCreation())
        return false;
    QStringList lines;
    quint64 index = 0;
    {
        std::lock_guard lock(mLinkLock);
        QStringList &pending = kind == LinkKind::Server ? mServerLinks : mAssociatedLinks;
        if (pending.isEmpty())
            return false;
        lines = pending.mid(0, kLinkListSize);
        pending.remove(0, lines.size());
        index = mLinkFileCreationIndex++;
    }
    creator.writeTraceWithString(QStringLiteral("LINK-FLOW:File_%1 Write Link files number of inputFile %2")
                                     .arg(index)
                                     .arg(lines.size()));
    if (!creator.writeLinkList(lines, index))
        return false;
    if (QuarvelOperationProcessesFilesCreatorProtocol *delegate = creator.delegate())
        delegate->didCreateLinkFileWithIndex(qint64(index), creator.statisticsForNewList(),
                                             QStringLiteral("File"));
    return true;
}

void QuarvelDBFetchAccountDedupFlows::didCreateLinkFileWithIndex(QuarvelDBFetchBackupManager &manager,
                                                                 qint64 index, const QVariantMap &statistics,
                                                                 const QString &)
{
    manager.startLinkList(index, statistics);
}

qsizetype
QuarvelDBFetchAccountDedupFlows::linkToUploadedCopies(QuarvelDBFetchBackupProcessFileCreator &creator,
                                                      const QVariantMap &duplicateRecords, LinkKind kind)
{
    if (duplicateRecords.isEmpty())
        return 0;
    QVariantMap left = duplicateRecords;
    const QVariantMap held = accountMirrorTargets(creator, left.keys());
    for (auto it = held.cbegin(); it != held.cend(); ++it) {
        formLinks(creator, left.value(it.key()).toList(), held, kind);
        left.remove(it.key());
    }
    if (!held.isEmpty())
        creator.writeTraceWithString(
            QStringLiteral("LINK-FLOW:Post backup Account db match found count:%1").arg(held.size()));
    const auto db = database(creator.userName(), creator.profileName());
    if (!db || left.isEmpty())
        return left.size();
    const QVariantMap uploaded = db->fetchMatchingBackedUpFilesInChecksumTableForChecksums(
                                       left.keys(), 0, creator.profileName(), kOnline)
                                     .value(QStringLiteral("checksumTableBackedUpFiles"))
                                     .toMap();
    for (auto it = uploaded.cbegin(); it != uploaded.cend(); ++it)
        formLinks(creator, left.value(it.key()).toList(), uploaded, kind);
    if (!uploaded.isEmpty())
        creator.writeTraceWithString(
            QStringLiteral("LINK-FLOW:Post backup zpchecksum table match %1").arg(uploaded.size()));
    return left.size() - uploaded.size();
}

void QuarvelDBFetchAccountDedupFlows::fetchMissedRecordsForLinkInPreviousBatch(
    QuarvelDBFetchBackupProcessFileCreator &creator)
{
    const auto data = creator.operationData();
    const auto db = database(creator.userName(), creator.profileName());
    if (!db || !data)
        return;
    const auto updater = UserDS::userDsObject()->serverAccountDatabaseUpdaterForUser(creator.userName(),
                                                                                     creator.profileName());
    if (updater && updater->hasPendingBackupRecords())
        updater->completePedingBackupRecordsUpdates();
    const quint64 to = creator.rowOffset();
    // Every file of the run already has an outcome: nothing is left to link.
    if (const auto *manager = dynamic_cast<QuarvelDBFetchBackupManager *>(creator.delegate())) {
        const QuarvelCoreOperationStatsModel stats = manager->progressStatsModel();
        if (manager->totalFilesConsidered() != 0 &&
            manager->totalFilesConsidered() ==
                stats.fileCountSuccessForEngine() + stats.fileCountSyncForEngine() +
                    stats.fileCountFailureForEngine() + stats.fileCountSyncFetchedFromDB()) {
            creator.setFetchInProgressOffSet(to);
            return;
        }
    }
    if (creator.shouldStopProcessFilesCreation() || stoppedState(*data))
        return;
    const quint64 from = creator.fetchInProgressOffSet();
    const QVariantMap page = db->fetchMissedRecordsFromMasterDB(
        from, to, creator.profileName(), kOnline, data->operationType(), data->operationStartType());
    const quint64 count = page.value(QStringLiteral("TOTAL_FILE_COUNT")).toULongLong();
    const qsizetype left = linkToUploadedCopies(
        creator, page.value(QStringLiteral("duplicaterecords")).toMap(), LinkKind::Server);
    const auto traceOffset = [&](const QString &format) {
        creator.writeTraceWithString(format.arg(left).arg(count).arg(creator.fetchInProgressOffSet()));
    };
    if (count == 0) {
        creator.setFetchInProgressOffSet(to);
    } else if (left == 0) {
        creator.setFetchInProgressOffSet(page.value(QStringLiteral("ROW_ID")).toULongLong());
    } else if (updater && updater->hasPendingBackupRecords()) {
        // Rows whose first copy is still on its way are looked at again on a later empty page.
        updater->completePedingBackupRecordsUpdates();
        traceOffset(
            QStringLiteral("LINK-FLOW:FETCH_IN_PROGRESS:Backup Updates not completed,Pending hashvalues "
                           "count %1 fetchedRecordsCount: %2 nextOffset:%3"));
    } else if (updater && updater->isBackupUpdatesRunning()) {
        traceOffset(
            QStringLiteral("LINK-FLOW:FETCH_IN_PROGRESS:Backup Updates Running,Pending hashvalues count %1 "
                           "fetchedRecordsCount: %2 nextOffset:%3"));
    } else {
        creator.setFetchInProgressOffSet(to);
        traceOffset(
            QStringLiteral("LINK-FLOW:FETCH_IN_PROGRESS:Backup Updates Completed,Pending hashvalues count "
                           "%1 fetchedRecordsCount: %2 nextOffset:%3"));
    }
    const auto tracePending = [&] {
        creator.writeTraceWithString(QStringLiteral("LINK-FLOW:FETCH_IN_PROGRESS:Pending hashvalues count %1 "
                                                    "fetchedRecordsCount: %2 fetchInProgressOffSet: %3")
                                         .arg(left)
                                         .arg(count)
                                         .arg(creator.fetchInProgressOffSet()));
    };
    tracePending();
    if (pendingServerLinkCount() > 0)
        writeNextLinkList(creator, LinkKind::Server);
}

// ---------------------------------------------------------------------------------------------
// The post-upload pass

bool QuarvelDBFetchAccountDedupFlows::shouldStartLinkFileGeneration(QuarvelDBFetchBackupManager &manager)
{
    const auto data = manager.operationData();
    const qint32 state = data->operationCurrentState();
    if (state == QuarvelOperationDataModel::Cancelled || state == QuarvelOperationDataModel::Failed) {
        mLinkQueue->cancelAllOperations();
        manager.writeTraceWithString(QStringLiteral(
            "LINK-FLOW:Operation in cancelled state while checking for Link file list generation"));
        return false;
    }
    const QuarvelCoreOperationStatsModel stats = manager.progressStatsModel();
    const quint64 accounted = stats.fileCountSuccessForEngine() + stats.fileCountFailureForEngine() +
                              stats.fileCountSyncForEngine() + stats.fileCountSyncFetchedFromDB();
    if (manager.totalFilesConsidered() != 0 && manager.totalFilesConsidered() == accounted) {
        manager.writeTraceWithString(QStringLiteral(
            "LINK-FLOW:Total Considered and progress model fail,sync,success count matches hence assoicated "
            "link no need to check"));
        return false;
    }
    if (data->linkEngineFileCreationState() == 0 &&
        manager.enginesController()->totalEnginefileIndex() >= 0) {
        manager.writeTraceWithString(QStringLiteral("LINK-FLOW:shouldStartLinkFileGeneration YES"));
        return true;
    }
    return false;
}

void QuarvelDBFetchAccountDedupFlows::startLinkFileGeneration(QuarvelDBFetchBackupManager &manager)
{
    const auto data = manager.operationData();
    if (data->linkEngineFileCreationState() != 0 || mEnded)
        return;
    data->setLinkEngineFileCreationState(QuarvelOperationDataModel::LinkGenerationStarted);
    mLinkQueue->addOperation([this, &manager] { fetchRecordsForLinkAfterBackupCompletion(manager); });
}

void QuarvelDBFetchAccountDedupFlows::fetchRecordsForLinkAfterBackupCompletion(
    QuarvelDBFetchBackupManager &manager)
{
    const auto creator = manager.listCreator();
    const auto data = manager.operationData();
    const auto db = database(manager.userObject()->userName(), manager.profile());
    manager.writeTraceWithString(QStringLiteral("LINK-FLOW:Staring Link File generation"));
    data->setLinkEngineFileCreationState(QuarvelOperationDataModel::LinkListsInProgress);
    mPendingRecordsOffset = 0;
    const auto mayGoOn = [&] {
        const qint32 state = data->operationCurrentState();
        return !mEnded && creator && !creator->shouldStopProcessFilesCreation() &&
               state != QuarvelOperationDataModel::Cancelled && state != QuarvelOperationDataModel::Failed &&
               state != QuarvelOperationDataModel::Completing;
    };
    const auto updater = UserDS::userDsObject()->serverAccountDatabaseUpdaterForUser(
        manager.userObject()->userName(), manager.profile());
    const auto everyFileAccounted = [&] {
        const QuarvelCoreOperationStatsModel stats = manager.progressStatsModel();
        return data->engineFileCreationState() == QuarvelOperationDataModel::ListsComplete &&
               manager.totalFilesConsidered() != 0 &&
               manager.totalFilesConsidered() ==
                   stats.fileCountSuccessForEngine() + stats.fileCountSyncForEngine() +
                       stats.fileCountFailureForEngine() + stats.fileCountSyncFetchedFromDB();
    };
    while (db) {
        if (creator && creator->shouldStopProcessFilesCreation()) {
            manager.writeTraceWithString(QStringLiteral("LINK-FLOW:Stop file creation %1").arg(1));
            break;
        }
        if (!mayGoOn()) {
            manager.writeTraceWithString(
                QStringLiteral("LINK-FLOW:Should not continue the file list operation %1").arg(0));
            break;
        }
        const QVariantMap page =
            db->fetchPendingRecordsFromMasterDB(mPendingRecordsOffset, manager.profile(), kOnline,
                                                data->operationType(), data->operationStartType());
        const quint64 count = page.value(QStringLiteral("TOTAL_FILE_COUNT")).toULongLong();
        if (everyFileAccounted()) {
            manager.writeTraceWithString(QStringLiteral("LINK-FLOW:All file processing completed %1").arg(1));
            manager.writeTraceWithString(
                QStringLiteral("LINK-FLOW:All file processing completed,stop link file generation"));
            break;
        }
        if (count == 0) {
            while (mayGoOn() && writeNextLinkList(*creator, LinkKind::Associated)) {
            }
            manager.writeTraceWithString(
                QStringLiteral("LINK-FLOW:Link File list creation is complete at this part"));
            break;
        }
        const bool updating = updater && updater->isBackupUpdatesRunning();
        const bool pending = updater && updater->hasPendingBackupRecords();
        const qsizetype left = linkToUploadedCopies(
            *creator, page.value(QStringLiteral("duplicaterecords")).toMap(), LinkKind::Associated);
        writeNextLinkList(*creator, LinkKind::Associated);
        const auto traceOffset = [&](const QString &format) {
            manager.writeTraceWithString(format.arg(left).arg(count).arg(mPendingRecordsOffset.load()));
        };
        if (left > 0 && (pending || updating)) {
            // Uploads of this backup still on their way to the mirror: the same rows are looked
            // at again once they are written.
            if (pending) {
                updater->completePedingBackupRecordsUpdates();
                traceOffset(
                    QStringLiteral("LINK-FLOW:Backup Updates not complted,Pending hashvalues count %1 "
                                   "fetchedRecordsCount: %2 nextOffset:%3"));
            } else {
                traceOffset(QStringLiteral("LINK-FLOW:Backup Updates Running,Pending hashvalues count %1 "
                                           "fetchedRecordsCount: %2 nextOffset:%3"));
            }
            std::this_thread::sleep_for(kUpdaterPoll);
            continue;
        }
        // Every upload of this backup is recorded: a checksum without an uploaded copy now gets
        // none in this backup.
        mPendingRecordsOffset = page.value(QStringLiteral("ROW_ID")).toULongLong();
        if (left == 0)
            manager.writeTraceWithString(
                QStringLiteral(
                    "LINK-FLOW:Post backup pending hashvalues count %1 fetchedRecordsCount: %2 nextOffset:%3")
                    .arg(left)
                    .arg(count)
                    .arg(mPendingRecordsOffset.load()));
        else
            traceOffset(QStringLiteral("LINK-FLOW:Backup Updates Completed,Pending hashvalues count %1 "
                                       "fetchedRecordsCount: %2 nextOffset:%3"));
    }
    const bool goOn = mayGoOn();
    manager.writeTraceWithString(QStringLiteral("================Backup Associated link Files Count %1 "
                                                "Should continue state :%2 ================")
                                     .arg(mTotalAssociatedLinks.load())
                                     .arg(int(goOn)));
    {
        std::lock_guard lock(mLinkLock);
        mAssociatedLinks.clear();
    }
    if (goOn)
        didCompleteLinkFileCration(manager);
    else
        data->setLinkEngineFileCreationState(QuarvelOperationDataModel::LinkListsComplete);
}

void QuarvelDBFetchAccountDedupFlows::didCompleteLinkFileCration(QuarvelDBFetchBackupManager &manager)
{
    manager.writeTraceWithString(QStringLiteral("LINK-FLOW:didCompleteLinkFileCration set completion state"));
    manager.operationData()->setLinkEngineFileCreationState(QuarvelOperationDataModel::LinkListsComplete);
    QuarvelCoreOperationEnginesController *pool = manager.enginesController();
    if (pool->didAllLinkBackupEnginesCompletedProcessingAndWaiting()) {
        manager.writeTraceWithString(QStringLiteral("LINK-FLOW:Link file List completed,Checking all "
                                                    "backup,link are completed hence ending task here"));
        manager.enginesControllerDidCompleteAllEnginesProcessing();
        return;
    }
    if (pool->totalEnginefileIndex() != pool->currentEnginefileIndex()) {
        manager.writeTraceWithString(QStringLiteral(
            "LINK-FLOW:Link file list completed,Waiting for backup operation to be completed"));
        return;
    }
    if (pool->currentLinkEngineIndex() != pool->totalEngineLinkFileCreationIndex()) {
        manager.writeTraceWithString(
            QStringLiteral("LINK-FLOW:Link file list completed,Waiting for Link operation to be completed"));
        return;
    }
    // The engines controller completes the operation when its last run ends.
    for (const char *form :
         {"LINK-FLOW:DidComplete LinkFile Creation with Info Engineindex: %1 | total engine index: "
          "%2 | current link index: %3 | total link index: %4",
          "LINK-FLOW:Engine completion Info Engineindex: %1 | total engine index: %2 | current "
          "link index: %3 | total link index: %4"})
        manager.writeTraceWithString(QString::fromLatin1(form)
                                         .arg(pool->currentEnginefileIndex())
                                         .arg(pool->totalEnginefileIndex())
                                         .arg(pool->currentLinkEngineIndex())
                                         .arg(pool->totalEngineLinkFileCreationIndex()));
}

// ---------------------------------------------------------------------------------------------
// Uploads and failed links

void QuarvelDBFetchAccountDedupFlows::addBackupDetailsToAccountDBUpdater(QuarvelDBFetchBackupManager &manager,
                                                                         const QVariantMap &details)
{
    QString path = details.value(QStringLiteral("filename")).toString();
    if (path.isEmpty())
        return;
    // Relative uploads report the path without its leading "/".
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    const QString user = manager.userObject()->userName();
    const auto db = database(user, manager.profile());
    if (!db)
        return;
    // The file is on the server: the next backup counts it in sync unless it changes.
    db->updateStatusinDBForFilePathsForProfileNameForBackupTypeSetStatus({path}, manager.profile(), kOnline,
                                                                         false);
    const QString checksum = details.value(QStringLiteral("checkSum")).toString();
    const QString seekId = details.value(QStringLiteral("complete_seekid")).toString();
    const QString version = details.value(QStringLiteral("version")).toString();
    if (checksum.isEmpty() || seekId.isEmpty() || version.isEmpty()) {
        manager.writeTraceWithString(
            QStringLiteral(
                "LINK-FLOW:backup success info not having complete seekid or checksum or version details "
                "for updating server db or to proceed the link %1")
                .arg(QString::fromUtf8(
                    QJsonDocument(QJsonObject::fromVariantMap(details)).toJson(QJsonDocument::Compact))));
        return;
    }
    const int softLink = details.value(QStringLiteral("soft_link")).toInt();
    // The account mirror (or, while it is not complete, the checksum table) learns of the copy
    // through the updater, which makes it a link source for the files that wait for it.
    if (const auto updater =
            UserDS::userDsObject()->serverAccountDatabaseUpdaterForUser(user, manager.profile())) {
        const QVariantMap mirrorRecord{{QStringLiteral("FILE_PATH"), path},
                                       {QStringLiteral("CHECKSUM"), checksum},
                                       {QStringLiteral("FULLPATH_SEEKID"), seekId},
                                       {QStringLiteral("VERSION"), version},
                                       {QStringLiteral("SOFT_LINK"), softLink}};
        if (softLink == 1)
            updater->addLinkRecords(mirrorRecord);
        else
            updater->addBackupRecords(mirrorRecord);
    }
    if (checksum == QLatin1String("NA") || softLink != 0)
        return;
    const auto data = manager.operationData();
    if (data->operationCurrentState() == QuarvelOperationDataModel::Cancelled ||
        data->operationCurrentState() == QuarvelOperationDataModel::Failed)
        return;
    const QString initial = details.value(QStringLiteral("initial_checksum")).toString();
    const QVariantMap record{{QStringLiteral("FILE_PATH"), path},
                             {QStringLiteral("VERSION"), version},
                             {QStringLiteral("CHECKSUM_VALUE"), checksum},
                             {QStringLiteral("FULLPATH_SEEKID"), seekId}};
    if (details.value(QStringLiteral("checksum_changed")).toString() == QLatin1String("1")) {
        // The server holds other content than the files waiting for this one: they need an
        // upload of their own, and the new content can be a link source from now on.
        if (!initial.isEmpty() && initial != QLatin1String("NA") && !seekId.isEmpty() &&
            seekId != QLatin1String("NA")) {
            manager.writeTraceWithString(
                QStringLiteral("ERRORQUEUE-FLOW: Starting error queue logic from checksum changed"));
            updateAndFetchSecondMatchingFileDetailsFromMainDBWithChecksum(
                manager, {{QStringLiteral("filename"), path},
                          {QStringLiteral("checkSum"), initial},
                          {QStringLiteral("complete_seekid"), seekId}});
        }
        db->insertChangedChecksumIntoChekcksumTable(record);
    }
}

void QuarvelDBFetchAccountDedupFlows::didSendToCollectLinkFailedDetails(
    QuarvelDBFetchBackupManager &manager, const QuarvelFailedLinkEntries &entries)
{
    qsizetype waiting = 0;
    {
        std::lock_guard lock(mLinkFailedLock);
        for (const QVariantMap &entry : entries)
            mLinkFailedEntries.append(entry);
        waiting = mLinkFailedEntries.size();
    }
    if (waiting >= 2000)
        startBackupforLinkFailedFiles(manager);
}

void QuarvelDBFetchAccountDedupFlows::startBackupforLinkFailedFiles(QuarvelDBFetchBackupManager &manager)
{
    QVariantList taken;
    {
        std::lock_guard lock(mLinkFailedLock);
        const qsizetype count = mLinkFailedEntries.size() >= 4000   ? 4000
                                : mLinkFailedEntries.size() >= 2000 ? 2000
                                                                    : mLinkFailedEntries.size();
        taken = mLinkFailedEntries.mid(0, count);
        mLinkFailedEntries.remove(0, count);
    }
    if (taken.isEmpty())
        return;
    manager.writeTraceWithString(
        QStringLiteral("Link-Failed-Flow:Start bakcup for link failed files count %1").arg(taken.size()));
    if (const auto creator = manager.listCreator())
        creator->splitFileListWithFilesArrayForDedupUser(taken);
}

bool QuarvelDBFetchAccountDedupFlows::hasPendingLinkFailedFilesOperation(QuarvelDBFetchBackupManager &manager)
{
    const qint32 state = manager.operationData()->operationCurrentState();
    if (state == QuarvelOperationDataModel::Cancelled || state == QuarvelOperationDataModel::Failed)
        return false;
    std::lock_guard lock(mLinkFailedLock);
    return !mLinkFailedEntries.isEmpty();
}

void QuarvelDBFetchAccountDedupFlows::completePendingLinkFailedFilesBackupOperation(
    QuarvelDBFetchBackupManager &manager)
{
    for (;;) {
        qsizetype waiting = 0;
        {
            std::lock_guard lock(mLinkFailedLock);
            waiting = mLinkFailedEntries.size();
        }
        if (waiting == 0)
            return;
        startBackupforLinkFailedFiles(manager);
    }
}
