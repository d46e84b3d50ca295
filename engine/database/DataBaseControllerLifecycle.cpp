// Schema creation, stopping and emptying, the previous-state copy and recreation of the databases.

#include "engine/database/DataBaseController.h"
#include "engine/database/DatabaseFiles.h"
#include "engine/database/DataBaseController_Private.h"

#include "common/database/QBDatabaseAdditions.h"
#include "common/database/QBDatabaseQueue.h"
#include "common/platform/SerialQueue.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"

#include <QFileInfo>

using namespace dbc;

namespace {
const QString kOnlineType = QStringLiteral("Online");

void stopAndClose(const std::shared_ptr<QBDatabaseQueue> &queue)
{
    if (!queue)
        return;
    queue->setStopOperations(true);
    queue->close();
}
} // namespace

QString DataBaseController::databaseFolderForType(int type) const
{
    const QString home = mServices.homeFolder.isEmpty() ? SystemLocations::homeDirectoryForProfile(mProfileName)
                                                        : mServices.homeFolder;
    // The databases live in the profile's home: without one there is no folder, never "/.local".
    if (!home.startsWith(QLatin1Char('/')))
        return {};
    const QString format =
        ZPLocalizedString(type == 0 ? QStringLiteral("LDB_PROD_Folder") : QStringLiteral("LDB_NEW_Folder"));
    return StandardPath::standardize(fillFormat(format, {home, mUserName}));
}

void DataBaseController::createTables(QBDatabase *db, const QString &path, bool dedupLayout,
                                      bool checksumTable, const TableMessages &messages)
{
    bool folderResult = false;
    bool fileResult = false;
    if (!tableExists(*db, QStringLiteral("zpfolder"))) {
        dedupTrace(messages.firstLine);
        const auto failed = [&](const QString &format) {
            dedupTrace(format.arg(db->lastErrorMessage(), path));
        };
        if (db->executeUpdate(dedupLayout ? kCreateFolderTableDedup : kCreateFolderTable))
            folderResult = db->executeUpdate(kCreateFolderIndex);
        else
            failed(messages.folderError);
        if (db->executeUpdate(kCreateFileTable))
            fileResult = db->executeUpdate(kCreateFileIndex);
        else
            failed(messages.fileError);
        if (checksumTable && !db->executeUpdate(kCreateChecksumTable))
            failed(messages.checksumError);
        if (!db->executeUpdate(kCreateCleanupTable))
            failed(messages.fileError);
        if (dedupLayout && !db->executeUpdate(kInsertFolder, QStringLiteral("'/'"), QStringLiteral(""),
                                              QStringLiteral("1024"), QStringLiteral("0")))
            failed(messages.rootError);
    }
    dedupTrace(messages.summary.arg(path).arg(fileResult ? 1 : 0).arg(folderResult ? 1 : 0));
}

// ---------------------------------------------------------------------------------------------
// Previous-state copy

bool DataBaseController::backupMainDatabaseTo(const QString &destination, QString *error)
{
    // Pages are copied through a connection of the main database, inside its queue when it is
    // open, so the copy holds every committed change (the write-ahead log's too) and nothing
    // half-written.
    bool copied = false;
    const auto copyFrom = [&](QBDatabase *source) {
        QBDatabase target(destination);
        if (!target.openWithOutKey()) {
            *error = target.lastErrorMessage();
            return;
        }
        sqlite3_backup *backup =
            sqlite3_backup_init(target.sqliteHandle(), "main", source->sqliteHandle(), "main");
        if (!backup) {
            *error = QString::fromUtf8(sqlite3_errmsg(target.sqliteHandle()));
            target.close();
            return;
        }
        const int step = sqlite3_backup_step(backup, -1);
        sqlite3_backup_finish(backup);
        copied = step == SQLITE_DONE;
        if (!copied)
            *error = QString::fromUtf8(sqlite3_errstr(step));
        target.close();
    };
    bool ran = false;
    directOn(qbdbq(), [&](QBDatabase *db) {
        ran = true;
        copyFrom(db);
    });
    if (ran)
        return copied;
    withDatabaseFileRights(dbPath(), [&] {
        QBDatabase source(dbPath());
        if (!source.openWithOutKey()) {
            *error = source.lastErrorMessage();
            return false;
        }
        copyFrom(&source);
        source.close();
        return true;
    });
    return copied;
}

void DataBaseController::copyMainDBToCacheDB()
{
    const QString mainPath = dbPath();
    const QString prevPath = dbPath_Prev();
    const AccountType type = typeOfUser();
    if (type != AccountType::DedupDBFetch && type != AccountType::Dedup) {
        QString error;
        if (!prevPath.isEmpty() && QFileInfo::exists(prevPath) && !removeDatabaseFile(prevPath, &error))
            dedupTrace(QStringLiteral("[NONDEDUP] Error removing previous DB file at path: %1").arg(error));
        return;
    }
    if (prevPath.isEmpty() || !QFileInfo::exists(mainPath))
        return;
    stopAndClose(takeSlotQueue(&Databases::previous));
    QString error;
    if (QFileInfo::exists(prevPath) && !removeDatabaseFile(prevPath, &error))
        dedupTrace(QStringLiteral("Error removing file at path: %1").arg(error));
    // A journal left beside an older copy would be replayed onto the new one.
    removeDatabaseFile(prevPath);
    if (!prepareDatabaseFile(prevPath) || !backupMainDatabaseTo(prevPath, &error)) {
        dedupTrace(QStringLiteral("Error while copying file at path: %1").arg(error));
        // No copy rather than an empty or partial one: the searches then find nothing.
        removeDatabaseFile(prevPath);
        return;
    }
    setQbdbq_prev(DatabaseFiles::openQueue(prevPath, mServices.homeFolder, mProfileName));
}

bool DataBaseController::isCacheDBExists() const
{
    const QString prevPath = dbPath_Prev();
    return ZPUtilityBase::isFileExists(prevPath);
}

void DataBaseController::removeCacheDB()
{
    const QString prevPath = dbPath_Prev();
    if (prevPath.isEmpty())
        return;
    stopAndClose(takeSlotQueue(&Databases::previous));
    if (!QFileInfo::exists(prevPath))
        return;
    QString error;
    const bool removed = removeDatabaseFile(prevPath, &error);
    dedupTrace(QStringLiteral("Removing Cache DB : State %1 Error: %2").arg(removed ? 1 : 0).arg(error));
}

// ---------------------------------------------------------------------------------------------
// Recreation

void DataBaseController::recreateMainDB()
{
    const QString path = dbPath();
    if (path.isEmpty())
        return;
    const AccountType type = typeOfUser();
    const bool usable = prepareDatabaseFile(path);
    mShouldStopDBOperation = false;
    setQbdbq(usable ? DatabaseFiles::openQueue(path, mServices.homeFolder, mProfileName) : nullptr);
    switchToWal(qbdbq());
    if (const auto queue = qbdbq())
        queue->inTransaction([&](QBDatabase *db, bool *) {
            if (db)
                createTables(
                    db, path, type != AccountType::Plain, type == AccountType::DedupDBFetch,
                    {QStringLiteral("recreateMainDB DB Path : %1 ForUserType : %2").arg(path).arg(int(type)),
                     QStringLiteral("recreateMainDB zpfolder error %1 path-%2"),
                     QStringLiteral("recreateMainDB zpfile error %1 path-%2"),
                     QStringLiteral("recreateMainDB zpchecksum error %1 path-%2"),
                     QStringLiteral("recreateMainDB  error %1 path-%2"),
                     QStringLiteral(
                         "recreateMainDB at Path : %1 zpfile creation : %2 zpfolder creation : %3")});
        });
}

void DataBaseController::recreateCleanupDB()
{
    const QString path = cleanupDBPath();
    if (path.isEmpty())
        return;
    const AccountType type = typeOfUser();
    const bool usable = prepareFolder(QFileInfo(path).path()) && prepareDatabaseFile(path);
    mShouldStopCleanupDBOperation = false;
    setCleanupQbDbQ(usable ? DatabaseFiles::openQueue(path, mServices.homeFolder, mProfileName) : nullptr);
    switchToWal(cleanupQbDbQ());
    if (const auto queue = cleanupQbDbQ())
        queue->inTransaction([&](QBDatabase *db, bool *) {
            if (db)
                createTables(
                    db, path, type != AccountType::Plain, type == AccountType::DedupDBFetch,
                    {QStringLiteral("initializeMainDataBase create zpfolder path-%1").arg(dbPath()),
                     QStringLiteral("recreateCleanupDB zpfolder error %1 path-%2"),
                     QStringLiteral("recreateCleanupDB zpfile error %1 path-%2"),
                     QStringLiteral("recreateCleanupDB zpchecksum error %1 path-%2"),
                     QStringLiteral("recreateCleanupDB  error %1 path-%2"),
                     QStringLiteral(
                         "recreateCleanupDB at Path : %1 zpfile creation : %2 zpfolder creation : %3")});
        });
}

void DataBaseController::recreateTempCDPDB()
{
    const AccountType type = typeOfUser();
    if (type == AccountType::Plain)
        return;
    stopAndClose(takeSlotQueue(&Databases::cdp));
    const QString oldPath = cdpDbPath();
    if (!oldPath.isEmpty())
        removeDatabaseFile(oldPath, nullptr);
    const QString folder = databaseFolderForType(1);
    const QString path =
        StandardPath::standardize(fillFormat(QStringLiteral("%@/cdptemp_%@.zp"), {folder, mUserName}));
    setCdpDbPath(path);
    if (!prepareFolder(folder) || !prepareDatabaseFile(path))
        return;
    setCdpQbDbQ(DatabaseFiles::openQueue(path, mServices.homeFolder, mProfileName));
    switchToWal(cdpQbDbQ());
    if (const auto journal = cdpQbDbQ())
        journal->inTransaction([](QBDatabase *db, bool *) {
            if (!db)
                return;
            if (!tableExists(*db, QStringLiteral("cdp_temp")))
                db->executeUpdate(kCreateCdpTempTable);
        });
}

// ---------------------------------------------------------------------------------------------
// Stop and empty

bool DataBaseController::stopDBOperationAndDeleteAllRecordsFromMainTableWithNewBucketOrAdoptionFlag(
    bool newBucketOrAdoption, bool skipDBRemovable)
{
    bool result = true;
    const QString mainPath = dbPath();
    if (!mainPath.isEmpty() && QFileInfo::exists(mainPath)) {
        // Flags first, so a worker running now leaves its loop at its next element; then the
        // queued work is cancelled and the database queues skip whatever still reaches them.
        if (!skipDBRemovable) {
            mShouldStopDBOperation = true;
            const Background old = replaceBackground(&Databases::background, "background");
            stopAndClose(takeSlotQueue(&Databases::main));
            old.queue->sync([] {});
        }
        if (newBucketOrAdoption) {
            mShouldStopCleanupDBOperation = true;
            const Background old = replaceBackground(&Databases::cleanupBackground, "cleanup");
            stopAndClose(takeSlotQueue(&Databases::cleanup));
            old.queue->sync([] {});
        }
        QString removeError;
        if (!skipDBRemovable)
            removeDatabaseFile(mainPath, &removeError);
        if (newBucketOrAdoption && !cleanupDBPath().isEmpty())
            removeDatabaseFile(cleanupDBPath(), nullptr);

        if (QFileInfo::exists(mainPath)) {
            if (!skipDBRemovable) {
                dedupTrace(QStringLiteral("Deleting DB at : %1 error : %2").arg(mainPath, removeError),
                           false);
                dedupTrace(QStringLiteral("Starting renaming the main table in DB: %1").arg(mainPath));
                setQbdbq(prepareDatabaseFile(mainPath) ? DatabaseFiles::openQueue(mainPath, mServices.homeFolder, mProfileName)
                                                       : nullptr);
                mShouldStopDBOperation = false;
                result = deleteAllRecordsforProfileName(mProfileName, kOnlineType);
            }
        } else {
            dedupTrace(QStringLiteral("Recreating DB at : %1").arg(mainPath));
            recreateMainDB();
        }
        if (newBucketOrAdoption) {
            dedupTrace(QStringLiteral("Recreating cleanup table on new bucket or adopting user : %1")
                           .arg(mUserName));
            recreateCleanupDB();
        }
    }
    const QString journalPath = cdpDbPath();
    if (!journalPath.isEmpty() && QFileInfo::exists(journalPath))
        recreateTempCDPDB();
    return result;
}
