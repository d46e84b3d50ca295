// Continuous protection of dedup accounts: the watcher's change records are drained in batches into
// the journal "cdp_temp" while the account is busy, or merged into the backup-state database, and
// the journal is replayed once the busy phase has ended.
#include "engine/enumeration/DedupFileEnumeration.h"

#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "engine/database/DataBaseController.h"
#include "engine/enumeration/DedupChecksumHandOver.h"
#include "engine/enumeration/EnumerationMainController.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/operations/QuarvelCoreOperationsCoordinator.h"
#include "engine/operations/QuarvelOperationFileExcludeController.h"
#include "common/platform/OperationQueue.h"
#include "common/platform/SerialQueue.h"

#include <QThread>

namespace {

// Update types of the merge and of the journal column UPDATE_TYPE.
enum UpdateType { Creation = 0, Rename = 1, ParentRename = 2, ContentModified = 3, Delete = 4 };

const QString kDataKey = QStringLiteral("DEDUP_CDP_DATA_KEY");
const QString kFromJournalKey = QStringLiteral("DEDUP_CDP_IS_FROM_TEMP");
constexpr int kExcludePage = 5000;
constexpr int kReplayChecksumEvery = 6000;

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDedupTrace(line, false);
}

QString lastComponent(const QString &path)
{
    const QString clean = path.size() > 1 && path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path;
    return clean.mid(clean.lastIndexOf(QLatin1Char('/')) + 1);
}

QString parentOf(const QString &path)
{
    const QString clean = path.size() > 1 && path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path;
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : clean.left(slash);
}

bool pauseFor(double seconds)
{
    if (seconds > 0)
        QThread::usleep(static_cast<unsigned long>(seconds * 1e6));
    return true;
}

} // namespace

// ---- Intake ----

void DedupFileEnumeration::updateCDP(const QVariantMap &record)
{
    const QString kind = record.value(QStringLiteral("Type")).toString();
    if (kind == QLatin1String("FolderMove")) {
        const QString folder = record.value(QStringLiteral("data")).toMap().value(QStringLiteral("newPath")).toString();
        if (!folder.isEmpty())
            addFolderMoveChange(folder);
        return;
    }
    if (stopRequested())
        return;
    QMutexLocker lock(&mFieldsMutex);
    mCDPChanges.append(record);
}

QStringList DedupFileEnumeration::cdpFolderMoveDuringBackup() const
{
    QMutexLocker lock(&mFieldsMutex);
    return mCdpFolderMoveDuringBackup;
}

// ---- The drain's thread ----

bool DedupFileEnumeration::cdpTimerPause(double seconds)
{
    std::unique_lock lock(mCdpTimerLock);
    return !mCdpTimerWake.wait_for(lock, std::chrono::duration<double>(std::max(seconds, 0.0)),
                                   [this] { return mCdpTimerStop; });
}

void DedupFileEnumeration::startCDPTimer()
{
    std::unique_lock lock(mCdpTimerLock);
    if (mCdpTimerThread.joinable() && (!mCdpTimerStop || mCdpTimerThread.get_id() == std::this_thread::get_id())) {
        mCdpTimerStop = false;
        return;
    }
    std::thread previous = std::move(mCdpTimerThread);
    lock.unlock();
    mCdpTimerWake.notify_all();
    if (previous.joinable())
        previous.join();
    lock.lock();
    mCdpTimerStop = false;
    const DedupFileEnumerationTimings pauses = timings();
    // Dedup accounts drain every 5 s; the 30 s of others is kept for an account that changed kind.
    const double interval = isDedupAccount() ? pauses.cdpTimerInterval : pauses.cdpTimerInterval * 6;
    mCdpTimerThread = std::thread([this, pauses, interval] {
        if (!cdpTimerPause(pauses.cdpTimerDelay))
            return;
        while (!stopRequested() && cdpTimerPause(interval)) {
            if (stopRequested())
                break;
            CDP();
        }
        std::lock_guard done(mCdpTimerLock);
        mCdpTimerStop = true;
    });
}

void DedupFileEnumeration::stopCDPTimer(bool wait)
{
    std::thread timer;
    {
        std::lock_guard lock(mCdpTimerLock);
        mCdpTimerStop = true;
        if (wait && mCdpTimerThread.joinable() && mCdpTimerThread.get_id() != std::this_thread::get_id())
            timer = std::move(mCdpTimerThread);
    }
    mCdpTimerWake.notify_all();
    if (timer.joinable())
        timer.join();
}

// ---- Draining one batch ----

bool DedupFileEnumeration::isCDPJournalMode() const
{
    QVariantMap running;
    if (onlineBackupRunning(&running)) {
        const int detailed = running.value(QStringLiteral("operationDetailedType")).toInt();
        if (detailed != 1 && detailed != 8 && detailed != 9)
            return true;
    }
    if (isEnumerationProgress())
        return true;
    const int status = flags().checksumCreationStatus;
    const AccountType type = accountType();
    return (type == AccountType::DedupDBFetch && status == 1) || (type == AccountType::Dedup && status == 0);
}

bool DedupFileEnumeration::isBackupSetTopItem(const QString &path) const
{
    const QString clean = path.size() > 1 && path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path;
    for (const QString &item : backupSetForEnumeration()) {
        const QString top = item.size() > 1 && item.endsWith(QLatin1Char('/')) ? item.chopped(1) : item;
        if (top == clean)
            return true;
    }
    return false;
}

void DedupFileEnumeration::CDP()
{
    try {
        if (mIsResetFileWatcher > 0 || stopRequested())
            return;
        const bool journal = isCDPJournalMode();
        const bool typeOne = accountType() == AccountType::DedupDBFetch;

        // Moved folders are walked again, or kept until the busy phase has ended.
        QStringList moved;
        {
            QMutexLocker lock(&mFieldsMutex);
            moved.swap(mFolderMoveChanges);
        }
        if (!moved.isEmpty()) {
            const WalkFlags now = flags();
            if (!(typeOne && now.cdpChecksumRunning) && !journal && !now.cdpEnumerationRunning) {
                trace(QStringLiteral("Starting reenumeration of folders moved %1 during cdp: %2\n")
                          .arg(moved.join(QStringLiteral(", ")), userName()));
                {
                    QMutexLocker lock(&mFieldsMutex);
                    mFolderMoveChanges = moved + mFolderMoveChanges;
                }
                setIsCDPEnumerationRunning(true);
                mShouldStartChecksumAfterCDP = true;
                startEnumeration();
            } else {
                QMutexLocker lock(&mFieldsMutex);
                mCdpFolderMoveDuringBackup += moved;
            }
        }

        QVariantList batch;
        mCdpEventsQueue->sync([&] {
            QMutexLocker lock(&mFieldsMutex);
            if (mIsResetFileWatcher <= 0 && !stopRequested())
                batch.swap(mCDPChanges);
            mTempCDPChanges.reset();
        });
        if (batch.isEmpty())
            return;
        setTempCDPChanges(batch);

        QVariantList entries;
        QStringList newFolderNames;
        bool fileChange = false;
        bool nonDelete = false;
        for (const QVariant &value : std::as_const(batch)) {
            if (mIsResetFileWatcher > 0 || stopRequested())
                break;
            const QVariantMap record = value.toMap();
            const QString kind = record.value(QStringLiteral("Type")).toString();
            QVariantMap data = record.value(QStringLiteral("data")).toMap();
            const QString path = data.value(QStringLiteral("filePath")).toString();
            const QString newPath = data.value(QStringLiteral("newPath")).toString();
            if (QuarvelOperationFileExcludeController::isAlias(path) ||
                (!newPath.isEmpty() && QuarvelOperationFileExcludeController::isAlias(newPath)))
                continue;
            const bool isFolder = data.value(QStringLiteral("isFolder")).toBool();
            int type = -1;
            QString journalType;
            if (kind == QLatin1String("Rename")) {
                if (path.isEmpty() || newPath.isEmpty())
                    continue;
                type = lastComponent(path) == lastComponent(newPath) ? ParentRename
                       : parentOf(path) == parentOf(newPath)         ? Rename
                                                                     : ParentRename;
                journalType = type == Rename ? QStringLiteral("Rename") : QStringLiteral("Parent_Rename");
                if (isFolder) {
                    data.insert(QStringLiteral("isExcluded"), shouldExcludeFromEnumerationForFolder(newPath));
                    newFolderNames.append(newPath);
                } else {
                    data.insert(QStringLiteral("isExcluded"), isPathExcluded(newPath));
                }
                if (isBackupSetTopItem(path))
                    updateFileFolderMissingInFile(path, type);
                else if (isBackupSetTopItem(newPath))
                    updateFileFolderMissingInFile(newPath, type);
            } else if (kind == QLatin1String("Creation")) {
                if (path.isEmpty())
                    continue;
                const bool excluded = isPathExcluded(path);
                data.insert(QStringLiteral("isExcluded"), excluded);
                if (!excluded && !isFolder && path.contains(QLatin1Char('\n')))
                    addNewLineFileInPlist(path);
                type = Creation;
                journalType = kind;
                if (!journal && isBackupSetTopItem(path))
                    updateFileFolderMissingInFile(path, type);
            } else if (kind == QLatin1String("Delete")) {
                if (path.isEmpty())
                    continue;
                if (!typeOne || !journal)
                    removeNewlineFileInPlist(path);
                type = Delete;
                journalType = kind;
                if (isBackupSetTopItem(path))
                    updateFileFolderMissingInFile(path, type);
            } else if (kind == QLatin1String("Content_Modified")) {
                if (path.isEmpty())
                    continue;
                type = ContentModified;
                journalType = kind;
                data.insert(QStringLiteral("isExcluded"), isPathExcluded(path));
            } else {
                continue;
            }
            if (journal) {
                data.insert(QStringLiteral("Type"), journalType);
                entries.append(data);
                continue;
            }
            entries.append(QVariantMap{{QStringLiteral("type"), type}, {QStringLiteral("data"), data}});
            if (data.contains(QStringLiteral("isFolder")) && !isFolder)
                fileChange = true;
            if (type != Delete)
                nonDelete = true;
        }

        if (stopRequested()) {
            stopCDPTimer(false);
            return;
        }
        if (mIsResetFileWatcher > 0)
            return;
        if (!entries.isEmpty() && ZPUtility::shouldRetainCoreOperationFiles())
            ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(
                QStringLiteral("Checksum calculation progress %1 isBackupOrEnumerationInProgress  %2")
                    .arg(flags().checksumCreationStatus)
                    .arg(int(journal)),
                false);
        const auto database = UserDS::userDsObject()->dbControllerForUser(userName(), profileName());
        if (!entries.isEmpty()) {
            if (!database) {
                trace(QStringLiteral("CDP_> No backup-state database for user %1: %2 change(s) dropped")
                          .arg(userName())
                          .arg(entries.size()));
            } else if (journal) {
                if (!database->updateCDPChangesDuringBackupWithDetailsForProfileNameForBackupType(
                        entries, profileName(), backupType()))
                    trace(QStringLiteral("CDP_> The journal did not take %1 change(s) of user %2")
                              .arg(entries.size())
                              .arg(userName()));
            } else {
                updateFlags([](WalkFlags &f) { f.mergeCdpIntoMainTable = true; });
                if (typeOne) {
                    const QVariantMap request{{kDataKey, entries}, {kFromJournalKey, false}};
                    mOpQueueCDPDedup->addOperation([this, request] { startCheckSumForCDPChanges(request); });
                } else {
                    database->mergeCdpChangesIntoMainDbForFileDetails(entries, profileName(), backupType());
                }
                updateFlags([](WalkFlags &f) { f.mergeCdpIntoMainTable = false; });
                announceToListing();
                mShouldStartChecksumAfterCDP = true;
            }
        }
        if (!journal) {
            if (!newFolderNames.isEmpty())
                updateExcludeFiledForNewFolderNames(newFolderNames);
            if (fileChange && nonDelete)
                startBackupWhenEnumerationCompleted(true);
        }
    } catch (const std::exception &error) {
        trace(QStringLiteral("CDP timer exception : %1").arg(QString::fromUtf8(error.what())));
    }
}

// ---- Exclusion state of folders with a new name ----

void DedupFileEnumeration::updateExcludeFiledForNewFolderNames(const QStringList &folders)
{
    mStopExcludeUpdate = false;
    const auto database = UserDS::userDsObject()->dbControllerForUser(userName(), profileName());
    if (!database)
        return;
    for (const QString &folder : folders) {
        qint64 offset = 0;
        while (!stopRequested() && !mStopExcludeUpdate) {
            const QVariantMap stored =
                database->fetchFilesFromDBForCDPExclude(offset, profileName(), backupType(), folder);
            if (stored.isEmpty())
                break;
            const QStringList paths = stored.keys();
            const QStringList kept = getBackupSetAfterFiltration(paths);
            const QSet<QString> keptSet(kept.cbegin(), kept.cend());
            QVariantMap changes;
            for (const QString &path : paths) {
                const bool storedExcluded = stored.value(path).toBool();
                const bool keep = keptSet.contains(path);
                if (keep && storedExcluded)
                    changes.insert(path, false);
                else if (!keep && !storedExcluded)
                    changes.insert(path, true);
            }
            if (!changes.isEmpty())
                database->updateExcludeStateinDBForFilePaths(changes, profileName(), backupType());
            offset += kExcludePage;
            pauseFor(timings().excludeRefreshPause);
        }
    }
}

// ---- The merge of type 1 accounts ----

void DedupFileEnumeration::startCheckSumForCDPChangesPostBackUpComplete(int updateType,
                                                                       const QVariantList &details)
{
    QVariantList entries;
    for (const QVariant &data : details)
        entries.append(QVariantMap{{QStringLiteral("type"), updateType}, {QStringLiteral("data"), data}});
    const QVariantMap request{{kDataKey, entries}, {kFromJournalKey, true}};
    mOpQueueCDPDedup->addOperation([this, request] { startCheckSumForCDPChanges(request); });
}

void DedupFileEnumeration::startCheckSumForCDPChanges(const QVariantMap &request)
{
    const double poll = timings().cdpMergePoll;
    for (;;) {
        if (stopRequested())
            return;
        QVariantMap running;
        const bool busy =
            onlineBackupRunning(&running) &&
            !QList<int>{1, 8, 9}.contains(running.value(QStringLiteral("operationDetailedType")).toInt());
        bool taken = false;
        if (!busy)
            updateFlags([&](WalkFlags &f) {
                if (!f.cdpChecksumRunning)
                    taken = f.cdpChecksumRunning = true;
            });
        if (taken)
            break;
        pauseFor(poll);
    }

    const QString profile = profileName();
    const QString setWord = backupType();
    const bool fromJournal = request.value(kFromJournalKey).toBool();
    const auto database = UserDS::userDsObject()->dbControllerForUser(userName(), profile);
    QStringList checksumPaths;
    QSet<QString> checksumSeen;
    QVariantList renames;
    QVariantList parentRenames;
    QVariantList deletes;
    QStringList foldersToWalk;
    const auto addChecksumPath = [&](const QString &path) {
        if (!path.isEmpty() && !checksumSeen.contains(path)) {
            checksumSeen.insert(path);
            checksumPaths.append(path);
        }
    };
    for (const QVariant &value : request.value(kDataKey).toList()) {
        const QVariantMap entry = value.toMap();
        const int type = entry.value(QStringLiteral("type")).toInt();
        const QVariantMap data = entry.value(QStringLiteral("data")).toMap();
        const QString path = data.value(QStringLiteral("filePath")).toString();
        const QString newPath = data.value(QStringLiteral("newPath")).toString();
        switch (type) {
        case Creation:
        case ContentModified:
            if (!path.endsWith(QLatin1String(".DS_Store")) && !ZPUtility::isDirectory(path))
                addChecksumPath(path);
            break;
        case Rename:
            removeNewlineFileInPlistForAllBackupTypes(path);
            if (path.contains(QLatin1Char('\n'))) {
                // A row under such a name cannot be renamed in place: it goes, the new name comes.
                if (path.endsWith(QLatin1String(".DS_Store")))
                    break;
                deletes.append(data);
                if (newPath.isEmpty())
                    break;
                if (!ZPUtility::isDirectory(newPath) || newPath.contains(QLatin1Char('\n')))
                    addChecksumPath(newPath);
                else
                    foldersToWalk.append(newPath);
            } else {
                renames.append(data);
            }
            break;
        case ParentRename:
            removeNewlineFileInPlistForAllBackupTypes(path);
            if (path.endsWith(QLatin1String(".DS_Store")) || ZPUtility::isDirectory(newPath) ||
                (database && database->checkIfFileExistsByName(path, profile, setWord)))
                parentRenames.append(data);
            else
                addChecksumPath(newPath);
            break;
        case Delete:
            removeNewlineFileInPlistForAllBackupTypes(path);
            deletes.append(data);
            break;
        default:
            break;
        }
    }

    auto handOver = DedupChecksumHandOver::shared();
    bool result = false;
    if (database) {
        if (!renames.isEmpty() && database->mergeDedupCDPRenamingChangesforFileDetails(renames, profile, setWord))
            result = handOver->reIterateRenamedFilesAndUpdateSeekID(*this, fromJournal);
        if (!parentRenames.isEmpty() &&
            database->mergeDedupCdpParentRenamingChangesforFileDetails(parentRenames, profile, setWord) && !result)
            result = handOver->reIterateRenamedFilesAndUpdateSeekID(*this, fromJournal);
        if (!deletes.isEmpty())
            database->mergeDedupCDPDeleteChangesforFileDetails(deletes, profile, setWord);
        // Created and changed files always get their run, also when a rename of the same batch
        // already asks for a backup: otherwise their rows would wait for the next walk.
        if (!checksumPaths.isEmpty() && !stopRequested()) {
            updateServerRoot();
            const bool written = handOver->findCheckSumForDedupUserCDP(*this, checksumPaths, fromJournal);
            result = result || written;
        }
    } else {
        trace(QStringLiteral("CDP_> No backup-state database for user %1: the merge is dropped").arg(userName()));
    }
    if (result && !stopRequested())
        startCDPBackupForDedup();
    updateFlags([](WalkFlags &f) { f.cdpChecksumRunning = false; });
    if (!foldersToWalk.isEmpty() && !stopRequested()) {
        {
            QMutexLocker lock(&mFieldsMutex);
            mFolderMoveChanges += foldersToWalk;
        }
        setIsCDPEnumerationRunning(true);
        startEnumeration();
    }
}

void DedupFileEnumeration::startCDPBackupForDedup()
{
    if (!mMainController) {
        trace(QStringLiteral("CDP_> No engine shell to start a continuous backup of user %1").arg(userName()));
        return;
    }
    mMainController->initiateCDPBackup(userName(), profileName(), false);
}

// ---- Journal replay ----

struct DedupFileEnumeration::JournalReplay {
    RenameSequence renameSequence;
    QStringList newFolderNames;
    QStringList movedFolders; // the folders kept during the busy phase, under their new names
    bool mappedMoves = false;
    bool includedChanges = false;
    qint64 nonDeleteCount = 0;
    qint64 rowCount = 0;
};

QString DedupFileEnumeration::getNewFolderNameWithOldName(const QString &path, const RenameSequence &renameSequence)
{
    QString result = path;
    for (const auto &[oldFolder, newFolder] : renameSequence) {
        // Only the leading folder is replaced: the same text further down the path is another folder.
        if (!oldFolder.isEmpty() && isSubFolderOfFolder(result, oldFolder))
            result = newFolder + result.mid(oldFolder.size());
    }
    return result;
}

void DedupFileEnumeration::replayJournalType(int updateType, JournalReplay &replay)
{
    const auto database = UserDS::userDsObject()->dbControllerForUser(userName(), profileName());
    if (!database)
        return;
    const QVariantList rows = database->fetchCdp_tempDataForUpdateType(updateType, profileName(), backupType());
    if (updateType != Delete)
        replay.nonDeleteCount += rows.size();
    QVariantList details;
    for (const QVariant &value : rows) {
        const QVariantMap row = value.toMap();
        QString path = row.value(QStringLiteral("PATH")).toString();
        const bool isFolder = path.size() > 1 && path.endsWith(QLatin1Char('/'));
        if (isFolder)
            path.chop(1);
        const bool excluded = isPathExcluded(path);
        replay.includedChanges = replay.includedChanges || !excluded;
        QVariantMap data{{QStringLiteral("isExcluded"), excluded},
                         {QStringLiteral("isFolder"), isFolder},
                         {QStringLiteral("filePath"), path},
                         {QStringLiteral("LMD"), ConvertToString(row.value(QStringLiteral("LMD")).toDateTime())},
                         {QStringLiteral("fileSize"), row.value(QStringLiteral("SIZE"))}};
        if (updateType == Rename || updateType == ParentRename) {
            QString newPath = row.value(QStringLiteral("UPDATED_NAME")).toString();
            if (isFolder) {
                if (newPath.size() > 1 && newPath.endsWith(QLatin1Char('/')))
                    newPath.chop(1);
                replay.newFolderNames.append(newPath);
                replay.renameSequence.append({path, newPath});
            }
            data.insert(QStringLiteral("newPath"), newPath);
        }
        details.append(data);
    }
    if (!details.isEmpty()) {
        if (updateType == Rename || updateType == ParentRename) {
            replay.movedFolders.clear();
            for (const QString &folder : cdpFolderMoveDuringBackup())
                replay.movedFolders.append(getNewFolderNameWithOldName(folder, replay.renameSequence));
            replay.mappedMoves = true;
        }
        const auto merge = [&](int type) {
            if (accountType() == AccountType::DedupDBFetch)
                startCheckSumForCDPChangesPostBackUpComplete(type, details);
            else
                database->mergeCdpChangesIntoDbWithUpdateType(type, details, profileName(), backupType());
        };
        // A changed file the database may not know yet is created first.
        if (updateType == ContentModified)
            merge(Creation);
        merge(updateType);
    }
    replay.rowCount += rows.size();
    if (replay.rowCount >= kReplayChecksumEvery) {
        mShouldStartChecksumAfterCDP = true;
        replay.rowCount = 0;
    }
}

void DedupFileEnumeration::performCDPOperationOnBackupOrEnumerationCompletion()
{
    if (stopRequested())
        return;
    trace(QStringLiteral("Perform CDP Operation On Enumeration/Backup Completion for user: %1\n").arg(userName()));
    JournalReplay replay;
    for (int type = Creation; type <= Delete && !stopRequested(); ++type)
        replayJournalType(type, replay);
    if (replay.rowCount > 0)
        mShouldStartChecksumAfterCDP = true;
    if (!stopRequested() && !replay.newFolderNames.isEmpty())
        updateExcludeFiledForNewFolderNames(replay.newFolderNames);
    {
        QMutexLocker lock(&mFieldsMutex);
        const QStringList moves = replay.mappedMoves ? replay.movedFolders : mCdpFolderMoveDuringBackup;
        if (!moves.isEmpty() && !stopRequested()) {
            mFolderMoveChanges += moves;
            lock.unlock();
            trace(QStringLiteral("Adding folders for enumeration moved during backup: %1\n for User : %2")
                      .arg(moves.join(QStringLiteral(", ")), userName()));
            lock.relock();
        }
        mCdpFolderMoveDuringBackup.clear();
    }
    if (replay.includedChanges && replay.nonDeleteCount > 0)
        startBackupWhenEnumerationCompleted(true);
    if (const auto database = UserDS::userDsObject()->dbControllerForUser(userName(), profileName()))
        database->removeCdpAllTempRecordsForProfileName(profileName(), backupType());
}
