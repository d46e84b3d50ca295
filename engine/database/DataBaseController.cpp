#include "engine/database/DataBaseController.h"
#include "common/platform/PeerNumber.h"
#include "engine/database/DataBaseController_Private.h"
#include "engine/database/DatabaseFiles.h"

#include "common/database/QBDatabase.h"
#include "common/database/QBDatabaseAdditions.h"
#include "common/database/QBDatabaseQueue.h"
#include "common/database/QBResultSet.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/SerialQueue.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QTimeZone>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace dbc;

DataBaseController::DataBaseController(const QString &userName, const QString &profileName,
                                       AccountServices services)
    : mUserName(userName), mProfileName(profileName), mServices(std::move(services))
{
    mDatabases.background = makeBackground("background");
    mDatabases.cleanupBackground = makeBackground("cleanup");
}

DataBaseController::~DataBaseController()
{
    // Queued work still waiting is skipped and its waiting callers are released with empty
    // results; the queues are drained before anything they use goes.
    for (BackgroundOf which : {&Databases::background, &Databases::cleanupBackground}) {
        Background taken;
        {
            std::lock_guard lock(mPropertyLock);
            taken = std::move(mDatabases.*which);
        }
        if (!taken.queue)
            continue;
        *taken.cancelled = true;
        taken.queue->sync([] {});
    }
    for (SlotOf which : {&Databases::cleanup, &Databases::cdp, &Databases::previous, &Databases::main})
        if (const auto taken = takeSlotQueue(which))
            taken->close();
}

// ---------------------------------------------------------------------------------------------
// Properties

DataBaseController::DatabaseSlot DataBaseController::databaseSlot(SlotOf which) const
{
    std::lock_guard lock(mPropertyLock);
    return mDatabases.*which;
}

void DataBaseController::setSlotPath(SlotOf which, const QString &path)
{
    std::lock_guard lock(mPropertyLock);
    (mDatabases.*which).path = path;
}

void DataBaseController::setSlotQueue(SlotOf which, std::shared_ptr<QBDatabaseQueue> queue)
{
    std::lock_guard lock(mPropertyLock);
    (mDatabases.*which).queue = std::move(queue);
}

std::shared_ptr<QBDatabaseQueue> DataBaseController::takeSlotQueue(SlotOf which)
{
    std::lock_guard lock(mPropertyLock);
    return std::exchange((mDatabases.*which).queue, nullptr);
}

QString DataBaseController::dbPath() const
{
    return databaseSlot(&Databases::main).path;
}
void DataBaseController::setDbPath(const QString &path)
{
    setSlotPath(&Databases::main, path);
}
QString DataBaseController::dbPath_Prev() const
{
    return databaseSlot(&Databases::previous).path;
}
void DataBaseController::setDbPath_Prev(const QString &path)
{
    setSlotPath(&Databases::previous, path);
}
QString DataBaseController::cdpDbPath() const
{
    return databaseSlot(&Databases::cdp).path;
}
void DataBaseController::setCdpDbPath(const QString &path)
{
    setSlotPath(&Databases::cdp, path);
}
QString DataBaseController::cleanupDBPath() const
{
    return databaseSlot(&Databases::cleanup).path;
}
void DataBaseController::setCleanupDBPath(const QString &path)
{
    setSlotPath(&Databases::cleanup, path);
}

std::shared_ptr<QBDatabaseQueue> DataBaseController::qbdbq() const
{
    return databaseSlot(&Databases::main).queue;
}

void DataBaseController::setQbdbq(std::shared_ptr<QBDatabaseQueue> queue)
{
    setSlotQueue(&Databases::main, std::move(queue));
}

std::shared_ptr<QBDatabaseQueue> DataBaseController::qbdbq_prev() const
{
    return databaseSlot(&Databases::previous).queue;
}

void DataBaseController::setQbdbq_prev(std::shared_ptr<QBDatabaseQueue> queue)
{
    setSlotQueue(&Databases::previous, std::move(queue));
}

std::shared_ptr<QBDatabaseQueue> DataBaseController::cdpQbDbQ() const
{
    return databaseSlot(&Databases::cdp).queue;
}

void DataBaseController::setCdpQbDbQ(std::shared_ptr<QBDatabaseQueue> queue)
{
    setSlotQueue(&Databases::cdp, std::move(queue));
}

std::shared_ptr<QBDatabaseQueue> DataBaseController::cleanupQbDbQ() const
{
    return databaseSlot(&Databases::cleanup).queue;
}

void DataBaseController::setCleanupQbDbQ(std::shared_ptr<QBDatabaseQueue> queue)
{
    setSlotQueue(&Databases::cleanup, std::move(queue));
}

QString DataBaseController::storageFailure() const
{
    for (const auto &queue : {qbdbq(), cdpQbDbQ()}) {
        if (!queue)
            continue;
        if (const auto failure = queue->storageFailures()->first())
            return QStringLiteral("%1 (%2)").arg(failure->description, queue->path());
    }
    return {};
}

QString DataBaseController::cleanupStorageFailure() const
{
    const auto queue = cleanupQbDbQ();
    if (!queue)
        return {};
    const auto failure = queue->storageFailures()->first();
    return failure ? QStringLiteral("%1 (%2)").arg(failure->description, queue->path()) : QString();
}

void DataBaseController::clearStorageFailure()
{
    for (const auto &queue : {qbdbq(), cdpQbDbQ()})
        if (queue)
            queue->storageFailures()->clear();
}

// ---------------------------------------------------------------------------------------------
// Account services, logging and the access forms

AccountType DataBaseController::typeOfUser() const
{
    if (mServices.typeOfUser)
        return mServices.typeOfUser();
    return mDedup ? AccountType::Dedup : AccountType::Plain;
}

QString DataBaseController::currentMPCName() const
{
    if (mServices.currentMPCName)
        return mServices.currentMPCName();
    return QHostInfo::localHostName();
}

void DataBaseController::dedupTrace(const QString &message, bool flush) const
{
    ZPBackupProgressLogger::progressLogger()->logDedupTrace(message, flush);
}

void DataBaseController::interactiveTrace(const QString &message) const
{
    ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(message, true);
}

bool DataBaseController::isEnumerationInProgress(const QString &backupType) const
{
    return mServices.isEnumerationInProgress && mServices.isEnumerationInProgress(backupType);
}

DataBaseController::Background DataBaseController::makeBackground(const char *kind) const
{
    return {
        std::make_shared<SerialQueue>(
            QStringLiteral("DataBaseController.%1.%2_%3").arg(QLatin1String(kind), mProfileName, mUserName)),
        std::make_shared<std::atomic<bool>>(false)};
}

DataBaseController::Background DataBaseController::background() const
{
    std::lock_guard lock(mPropertyLock);
    return mDatabases.background;
}

std::shared_ptr<SerialQueue> DataBaseController::cleanupBackgroundQueue() const
{
    std::lock_guard lock(mPropertyLock);
    return mDatabases.cleanupBackground.queue;
}

DataBaseController::Background DataBaseController::replaceBackground(BackgroundOf which, const char *kind)
{
    // What is still queued on the old queue is cancelled; requests made from now on go to the new one.
    Background fresh = makeBackground(kind);
    Background old;
    {
        std::lock_guard lock(mPropertyLock);
        old = std::exchange(mDatabases.*which, fresh);
    }
    if (old.cancelled)
        *old.cancelled = true;
    return old;
}

void DataBaseController::directOn(const std::shared_ptr<QBDatabaseQueue> &queue, const Work &work)
{
    if (!queue)
        return;
    queue->inDatabase([&](QBDatabase *db) {
        if (db)
            work(db);
    });
}

void DataBaseController::direct(const Work &work) const
{
    directOn(qbdbq(), work);
}

void DataBaseController::queuedAndAwaited(const Work &work, bool checkStop)
{
    // sync() returns once the block has run or been skipped, so the caller is always released.
    const Background queue = background();
    queue.queue->sync([&] {
        if (*queue.cancelled || (checkStop && mShouldStopDBOperation))
            return;
        const auto main = qbdbq();
        if (!main)
            return;
        main->inTransaction([&](QBDatabase *db, bool *) {
            if (db)
                work(db);
        });
    });
}

bool DataBaseController::queued(const QString &name, const std::function<void()> &invocation)
{
    // The caller wakes as soon as the operation is done, and learns whether it ran (true) or was
    // cancelled by a stop or the controller's release before it ran (false).
    const Background queue = background();
    bool finished = false;
    queue.queue->sync([&] {
        if (*queue.cancelled)
            return;
        try {
            invocation();
            finished = true;
        } catch (const std::exception &e) {
            dedupTrace(QStringLiteral("Exception while %1 %2 ").arg(name, QString::fromUtf8(e.what())));
        } catch (...) {
            dedupTrace(QStringLiteral("Exception while %1 %2 ").arg(name, QStringLiteral("unknown")));
        }
    });
    return finished;
}

bool DataBaseController::queuedTransactionOn(const QString &name,
                                             const std::function<std::shared_ptr<QBDatabaseQueue>()> &queue,
                                             const Work &work)
{
    return queued(name, [&] {
        if (const auto target = queue())
            target->inTransaction([&](QBDatabase *db, bool *) {
                if (db)
                    work(db);
            });
    });
}

bool DataBaseController::queuedTransaction(const QString &name, const Work &work)
{
    return queuedTransactionOn(
        name, [this] { return qbdbq(); }, work);
}

void DataBaseController::queuedWithoutWaiting(const Work &work)
{
    const Background queue = background();
    queue.queue->async([this, work, cancelled = queue.cancelled] {
        if (*cancelled || mShouldStopDBOperation)
            return;
        const auto main = qbdbq();
        if (!main)
            return;
        main->inTransaction([&](QBDatabase *db, bool *) {
            if (db)
                work(db);
        });
    });
}

bool DataBaseController::isDeleteAllPending(const QString &profile, const QString &backupType) const
{
    std::lock_guard lock(mDeleteAllLock);
    return mToDeleteProfileBackupSetType.value(profile).contains(backupType);
}

QString DataBaseController::getBackupsetStringWithBackupType(const QString &, const QString &profile) const
{
    return QStringLiteral("Default Backupset_") + profile;
}

QString DataBaseController::convertDateFormatToGMT(const QString &seconds, const QString &format)
{
    if (seconds.isNull())
        return {};
    const std::optional<qint64> msecs = PeerNumber::toInt64(seconds.toDouble() * 1000.0);
    if (!msecs)
        return {};
    return QDateTime::fromMSecsSinceEpoch(*msecs, QTimeZone::systemTimeZone()).toString(format);
}

// ---------------------------------------------------------------------------------------------
// Files, schema and opening

bool DataBaseController::prepareFolder(const QString &folder) const
{
    return DatabaseFiles::prepareFolder(folder, mServices.homeFolder, mProfileName,
                                        [this](const QString &line) { dedupTrace(line); });
}

bool DataBaseController::prepareDatabaseFile(const QString &path) const
{
    return DatabaseFiles::prepareFile(path, mServices.homeFolder, mProfileName,
                                      [this](const QString &line) { dedupTrace(line); });
}

bool DataBaseController::removeDatabaseFile(const QString &path, QString *error) const
{
    return DatabaseFiles::removeWithSideFiles(path, mServices.homeFolder, mProfileName, error);
}

bool DataBaseController::withDatabaseFileRights(const QString &path, const std::function<bool()> &work) const
{
    return DatabaseFiles::runForPath(path, mServices.homeFolder, mProfileName, work);
}

bool DataBaseController::initializeMainDataBase(bool dedup)
{
    mDedup = dedup;
    const QString folder = databaseFolderForType(dedup ? 1 : 0);
    if (!prepareFolder(folder))
        return true; // without the folder no queue opens; every later operation gives its empty result

    setDbPath(StandardPath::standardize(fillFormat(QStringLiteral("%@/%@.zp"), {folder, mUserName})));
    setDbPath_Prev(
        StandardPath::standardize(fillFormat(QStringLiteral("%@/%@_previous.zp"), {folder, mUserName})));
    copyMainDBToCacheDB();

    const QString mainPath = dbPath();
    const QString cleanupPath =
        StandardPath::standardize(fillFormat(QStringLiteral("%@/%@_ac.zp"), {folder, mUserName}));
    setCleanupDBPath(cleanupPath);
    if (QFileInfo::exists(mainPath) && !QFileInfo::exists(cleanupPath)) {
        // An existing main database becomes the cleanup database once; a new main one follows.
        removeDatabaseFile(cleanupPath);
        withDatabaseFileRights(mainPath, [&] {
            const QByteArray from = QFile::encodeName(mainPath);
            const QByteArray to = QFile::encodeName(cleanupPath);
            ::rename(from.constData(), to.constData());
            ::rename((from + "-wal").constData(), (to + "-wal").constData());
            ::unlink((from + "-shm").constData());
            return true;
        });
    }
    const bool mainUsable = prepareDatabaseFile(mainPath);
    const bool cleanupUsable = prepareDatabaseFile(cleanupPath);

    if (dedup) {
        const QString cdpPath =
            StandardPath::standardize(fillFormat(QStringLiteral("%@/cdptemp_%@.zp"), {folder, mUserName}));
        setCdpDbPath(cdpPath);
        if (prepareDatabaseFile(cdpPath))
            setCdpQbDbQ(DatabaseFiles::openQueue(cdpPath, mServices.homeFolder, mProfileName));
    }

    if (mainUsable)
        setQbdbq(DatabaseFiles::openQueue(mainPath, mServices.homeFolder, mProfileName));
    switchToWal(qbdbq());
    if (const auto queue = qbdbq())
        queue->inTransaction([&](QBDatabase *db, bool *) {
            if (db)
                createTables(
                    db, mainPath, dedup, dedup && typeOfUser() == AccountType::DedupDBFetch,
                    {QStringLiteral("initializeMainDataBase create zpfolder path-%1").arg(mainPath),
                     QStringLiteral("initializeMainDataBase zpfolder error %1 path-%2"),
                     QStringLiteral("initializeMainDataBase zpfile error %1 path-%2"),
                     QStringLiteral("initializeMainDataBase zpchecksum error %1 path-%2"),
                     QStringLiteral("initializeMainDataBase  error %1 path-%2"),
                     QStringLiteral("initializeMainDataBase at Path : %1 zpfile creation : %2 zpfolder "
                                    "creation : %3")});
        });

    if (dedup) {
        switchToWal(cdpQbDbQ());
        if (const auto journal = cdpQbDbQ()) {
            journal->inTransaction([](QBDatabase *db, bool *) {
                if (!db)
                    return;
                if (!tableExists(*db, QStringLiteral("cdp_temp")))
                    db->executeUpdate(kCreateCdpTempTable);
            });
        }
        deleteOldTables();
    }

    if (cleanupUsable)
        setCleanupQbDbQ(DatabaseFiles::openQueue(cleanupPath, mServices.homeFolder, mProfileName));
    switchToWal(cleanupQbDbQ());
    if (const auto queue = cleanupQbDbQ())
        queue->inTransaction([&](QBDatabase *db, bool *) {
            if (db)
                createTables(
                    db, cleanupPath, dedup, dedup && typeOfUser() == AccountType::DedupDBFetch,
                    {QStringLiteral("initializeMainDataBase create zpfolder path-%1").arg(cleanupPath),
                     QStringLiteral("initializeMainDataBase Cleanup zpfolder error %1 path-%2"),
                     QStringLiteral("initializeMainDataBase Cleanup zpfile error %1 path-%2"),
                     QStringLiteral("initializeMainDataBase Cleanup zpchecksum error %1 path-%2"),
                     QStringLiteral("initializeMainDataBase  error %1 path-%2"),
                     QStringLiteral("initializeMainDataBase Cleanup at Path : %1 zpfile creation : %2 "
                                    "zpfolder creation : %3")});
        });
    return true;
}

void DataBaseController::deleteOldTables()
{
    queuedWithoutWaiting([](QBDatabase *db) {
        QStringList names;
        if (auto rs = db->executeQuery(QStringLiteral("SELECT name FROM sqlite_master where type='table'"))) {
            while (rs->next())
                names.append(rs->stringForColumnIndex(0));
            rs->close();
        }
        for (const QString &name : std::as_const(names)) {
            if (name.contains(QLatin1String("zpfile_old")))
                db->executeUpdate(
                    QStringLiteral("DROP TABLE \"%1\"").arg(escapeDoubleQuotes(name)));
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Folder rows

QString DataBaseController::fetchDiridForParentFolderName(const QString &folderPath, QBDatabase *db)
{
    if (!db)
        return {};
    return lastFolderId(db->executeQuery(kSelectFolderId, folderStoredName(folderPath)));
}

QString DataBaseController::fetchDiridProductionUserForParentFolderName(const QString &folderPath,
                                                                        const QString &mpcName,
                                                                        QBDatabase *db)
{
    if (!db)
        return {};
    return lastFolderId(db->executeQuery(kSelectFolderIdProduction, folderStoredName(folderPath), mpcName));
}

bool DataBaseController::insertFolderChain(const QString &folderPath, QBDatabase *db, bool withSeekId,
                                           bool logBusy)
{
    // From the folder up to (not including) "/", stopping at the first folder that has a row.
    // The existence test stands in for the unique constraint where the schema has none that
    // covers rows without a computer name.
    bool insertedAny = false;
    for (QString folder = withoutTrailingSlashes(folderPath);
         !folder.isEmpty() && folder != QLatin1String("/"); folder = parentPath(folder)) {
        const QString stored = folderStoredName(folder);
        if (!lastFolderId(db->executeQuery(kSelectFolderId, stored)).isEmpty())
            break;
        const ItemAttributes attributes = itemAttributes(folder);
        const bool ok = withSeekId
                            ? db->executeUpdate(kInsertFolderWithSeekId, stored, attributes.date,
                                                attributes.size, QStringLiteral("0"), QStringLiteral(""))
                            : db->executeUpdate(kInsertFolder, stored, attributes.date, attributes.size,
                                                QStringLiteral("0"));
        if (!ok) {
            if (logBusy && isBusyCode(db->lastErrorCode()))
                dedupTrace(
                    QStringLiteral("insertRecords   %1 path-%2").arg(db->lastErrorCode()).arg(dbPath()));
            break;
        }
        insertedAny = true;
    }
    return insertedAny;
}

void DataBaseController::insertFolderNameInDBWithName(const QString &folderPath, QBDatabase *db)
{
    if (!db || folderPath.isEmpty())
        return;
    insertFolderChain(folderPath, db, false, false);
}

void DataBaseController::insertFolderNameInProductionDBWithName(const QString &folderPath,
                                                                const QString &mpcName, QBDatabase *db)
{
    if (!db || folderPath.isEmpty())
        return;
    for (QString folder = withoutTrailingSlashes(folderPath);
         !folder.isEmpty() && folder != QLatin1String("/"); folder = parentPath(folder)) {
        const QString stored = folderStoredName(folder);
        const QString existing = lastFolderId(db->executeQuery(kSelectFolderIdProduction, stored, mpcName));
        if (!existing.isEmpty())
            break;
        const ItemAttributes attributes = itemAttributes(folder);
        if (!db->executeUpdate(kInsertFolderProduction, stored, attributes.date, attributes.size,
                               QStringLiteral("0"), QStringLiteral(""), mpcName)) {
            if (isBusyCode(db->lastErrorCode()))
                dedupTrace(
                    QStringLiteral("insertRecords   %1 path-%2").arg(db->lastErrorCode()).arg(dbPath()));
            break;
        }
    }
}

void DataBaseController::addRootToVornUserFolderforProfileName(const QString &, const QString &)
{
    const auto addRoot = [this](QBDatabase *db) {
        const QString mpcName = currentMPCName();
        if (!fetchDiridProductionUserForParentFolderName(QStringLiteral("/"), mpcName, db).isEmpty())
            return;
        const ItemAttributes attributes = itemAttributes(QStringLiteral("/"));
        db->executeUpdate(kInsertFolderProduction, QStringLiteral("'/'"), attributes.date, attributes.size,
                          QStringLiteral("0"), QStringLiteral(""), mpcName);
        db->ShrinkMemory();
    };
    queuedAndAwaited(addRoot);
    if (const auto cleanup = cleanupQbDbQ())
        cleanup->inTransaction([&](QBDatabase *db, bool *) {
            if (db)
                addRoot(db);
        });
}

// ---------------------------------------------------------------------------------------------
// File rows

namespace {
QList<DataBaseController::FileRow> fileRowsOf(const QVariantList &fileDetails)
{
    QList<DataBaseController::FileRow> rows;
    rows.reserve(fileDetails.size());
    for (const QVariant &item : fileDetails) {
        const QVariantMap detail = item.toMap();
        rows.append({detail.value(QStringLiteral("filePath")).toString(), detail.value(QStringLiteral("LMD")),
                     detail.value(QStringLiteral("fileSize")),
                     detail.value(QStringLiteral("isExcluded")).toBool()});
    }
    return rows;
}

// A walked file's row in a plain account: only its folder, name, date, size, set, thumbnail mark
// and exclusion vary.
const QString kInsertProductionFile = QStringLiteral(
    "INSERT INTO zpFile (DIRID, NAME, FILE_LMD, FILE_SIZE, FILE_OR_FOLDER, BKSET_LMD, SYNC_DATE, "
    "BACKUP_STATUS, BKSET_NAME, HASH_VALUE, THUMB, SEEK_ID, FULLPATHSEEK_ID, EXCLUDED) "
    "VALUES(?, ?, ?, ?, '', '', '', 1, ?, '', ?, '', '', ?)");
// The unique key of a file row: a row it finds is one the INSERT's key would refuse.
const QString kProductionFileKnown =
    QStringLiteral("SELECT 1 FROM zpfile WHERE DIRID = ? AND NAME = ? AND BKSET_NAME = ?");
// Probes in a row that found nothing, after which rows go straight to their INSERT.
constexpr int kProbesMissedBeforeInsertOnly = 64;
} // namespace

bool DataBaseController::addFilestoDBWithFilePathDetails(const QList<FileRow> &rows, const QString &profile,
                                                         const QString &backupType)
{
    bool result = false;
    const bool production = typeOfUser() == AccountType::Plain;
    const QString mpcName = production ? currentMPCName() : QString();
    queuedAndAwaited([&](QBDatabase *db) {
        result = production ? insertRecordsToProductionMainDataBaseWithFilePathDetails(rows, profile, db,
                                                                                       backupType, mpcName)
                            : insertFileRows(rows, profile, db, backupType);
        db->ShrinkMemory();
    });
    // Committed (or refused): a listing waiting for rows looks again.
    announceChange();
    return result;
}

bool DataBaseController::insertRecordsToMainDataBaseWithFilePathDetails(const QVariantList &fileDetails,
                                                                        const QString &profile,
                                                                        QBDatabase *db,
                                                                        const QString &backupType)
{
    return insertFileRows(fileRowsOf(fileDetails), profile, db, backupType);
}

bool DataBaseController::insertFileRows(const QList<FileRow> &rows, const QString &profile, QBDatabase *db,
                                        const QString &backupType)
{
    if (isDeleteAllPending(profile, backupType) || rows.isEmpty() || !db)
        return true;
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    const QString setDate = typeOfUser() == AccountType::Plain ? QStringLiteral("") : QStringLiteral("NA");
    const StatementCacheScope cache(db);
    QHash<QString, QString> folderIds;
    int count = 0;
    for (const FileRow &row : rows) {
        if (mShouldStopDBOperation)
            return true;
        const QString &path = row.path;
        const QString parent = parentPath(path);
        QString dirid;
        const auto cached = folderIds.constFind(parent);
        if (cached != folderIds.constEnd()) {
            dirid = cached.value();
        } else {
            insertFolderChain(parent, db, true, true);
            dirid = fetchDiridForParentFolderName(parent, db);
            if (!dirid.isEmpty())
                folderIds.insert(parent, dirid);
        }
        if (dirid.isEmpty())
            continue;
        const QString name = fileStoredName(path);
        const QVariant &lmd = row.modified;
        const QVariantList values = {dirid.toLongLong(),
                                     name,
                                     lmd,
                                     row.size,
                                     QStringLiteral(""),
                                     setDate,
                                     setDate,
                                     1,
                                     setName,
                                     QStringLiteral(""),
                                     ZPUtilityBase::isSupportedImage(path) ? 1 : 0,
                                     QStringLiteral(""),
                                     QStringLiteral(""),
                                     row.excluded};
        if (!db->executeUpdateWithArgumentsInArray(kInsertFile, values) &&
            db->lastErrorCode() == SQLITE_CONSTRAINT) {
            const QString stored = stringForQuery(
                *db,
                QStringLiteral("SELECT FILE_LMD FROM zpfile WHERE NAME = ? AND BKSET_NAME = ? AND DIRID = ?"),
                name, setName, dirid.toLongLong());
            const QDateTime storedDate = enumerationDate(stored);
            const QDateTime newDate = enumerationDate(lmd);
            if (storedDate.isValid() && newDate.isValid() && newDate > storedDate) {
                db->executeUpdate(
                    QStringLiteral("UPDATE zpfile SET BACKUP_STATUS = ?,FILE_LMD = ? WHERE NAME = ? AND "
                                   " BKSET_NAME = ? AND DIRID = ?"),
                    1, lmd, name, setName, dirid.toLongLong());
            }
        }
        const int code = db->lastErrorCode();
        if (code != SQLITE_OK && code != SQLITE_CONSTRAINT && code != SQLITE_DONE && code != SQLITE_ROW) {
            dedupTrace(QStringLiteral("Main DB InsertRecords Error code - %1 ").arg(code));
            QStringList texts;
            for (const QVariant &value : values)
                texts.append(value.toString());
            dedupTrace(QStringLiteral("Record values: (%1) ").arg(texts.join(QStringLiteral(", "))));
        }
        if (++count % kYieldEvery == 0)
            std::this_thread::yield();
    }
    return true;
}

bool DataBaseController::insertRecordsToProductionMainDataBaseWithFilePathDetails(const QList<FileRow> &rows,
                                                                                  const QString &profile,
                                                                                  QBDatabase *db,
                                                                                  const QString &backupType,
                                                                                  const QString &mpcName)
{
    if (isDeleteAllPending(profile, backupType) || rows.isEmpty() || !db)
        return true;
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    const StatementCacheScope cache(db);
    QHash<QString, QString> folderIds;
    int count = 0;
    // Made once: a row changes only its folder, name, date, size, thumbnail and exclusion mark.
    QVariantList values = {QVariant(), QVariant(), QVariant(), QVariant(), setName, QVariant(), QVariant()};
    QVariantList key = {QVariant(), QVariant(), setName};
    // Rows the probe did not find in a row: a set whose table was made anew for this backup holds
    // none of its files, and probing each first only doubled the statements. The probe comes back
    // with the first row the insert finds already there.
    int probesMissed = 0;
    for (const FileRow &row : rows) {
        if (mShouldStopDBOperation)
            return true;
        const QString &path = row.path;
        const QString parent = parentPath(path);
        QString dirid = folderIds.value(parent);
        if (dirid.isEmpty()) {
            insertFolderNameInProductionDBWithName(parent, mpcName, db);
            dirid = fetchDiridProductionUserForParentFolderName(parent, mpcName, db);
            if (dirid.isEmpty())
                continue;
            folderIds.insert(parent, dirid);
        }
        values[0] = dirid.toLongLong();
        values[1] = fileStoredName(path);
        // A file the set records already keeps its row, as the unique key has it. Most rows of a
        // backup with few changes are such: an index probe finds them for less than an INSERT
        // that builds the row, meets the key and unwinds.
        key[0] = values[0];
        key[1] = values[1];
        const bool probe = probesMissed < kProbesMissedBeforeInsertOnly;
        const bool known =
            probe &&
            valueForQueryWithArguments(*db, kProductionFileKnown, key, &qbdb_detail::readInt).isValid();
        probesMissed = known ? 0 : probesMissed + 1;
        if (!known) {
            values[2] = row.modified;
            values[3] = row.size;
            values[5] = ZPUtilityBase::isSupportedImage(path) ? 1 : 0;
            values[6] = row.excluded;
            if (!db->executeUpdateWithArgumentsInArray(kInsertProductionFile, values)) {
                const int code = db->lastErrorCode();
                if (code == SQLITE_CONSTRAINT) {
                    probesMissed = 0;
                } else {
                    dedupTrace(QStringLiteral("Main_DB insertRecords Error code - %1 ").arg(code));
                    QStringList texts;
                    for (const QVariant &value : values)
                        texts.append(value.toString());
                    dedupTrace(QStringLiteral("Record values: (%1) ").arg(texts.join(QStringLiteral(", "))));
                }
            }
        }
        if (++count % kYieldEvery == 0)
            std::this_thread::yield();
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Notice of new rows

quint64 DataBaseController::announcedChanges() const
{
    std::lock_guard lock(mChangeLock);
    return mChangeCount;
}

void DataBaseController::announceChange()
{
    {
        std::lock_guard lock(mChangeLock);
        ++mChangeCount;
    }
    mChangeSignal.notify_all();
}

bool DataBaseController::waitForChangeAfter(quint64 seen, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(mChangeLock);
    return mChangeSignal.wait_for(lock, limit, [&] { return mChangeCount != seen; });
}

bool DataBaseController::deleteAllRecordsforProfileName(const QString &profile, const QString &backupType)
{
    {
        std::lock_guard lock(mDeleteAllLock);
        QStringList &types = mToDeleteProfileBackupSetType[profile];
        if (!types.contains(backupType))
            types.append(backupType);
    }
    bool result = false;
    const Background queue = background();
    queue.queue->sync([&] {
        // Runs even when the stop flag is set: the pending entry must go either way.
        if (!*queue.cancelled) {
            if (const auto queue = qbdbq()) {
                queue->inTransaction([&](QBDatabase *db, bool *) {
                    if (!db)
                        return;
                    // A table left by an earlier run keeps its number; the next free one is used.
                    int index = mOldtableCount++;
                    while (tableExists(*db, QStringLiteral("zpfile_old%1").arg(index)))
                        index = mOldtableCount++;
                    dedupTrace(QStringLiteral("Alter file table starts profile name %1 with newIndex %2")
                                   .arg(profile)
                                   .arg(index),
                               false);
                    result = db->executeUpdate(
                        QStringLiteral("ALTER TABLE zpfile RENAME TO zpfile_old%1").arg(index));
                    dedupTrace(QStringLiteral("Alter file table stops"), false);
                    if (db->hadError())
                        dedupTrace(QStringLiteral("deleteAllRecordsforProfileName  error %1 for path %2")
                                       .arg(db->lastErrorMessage(), dbPath()));
                    if (tableExists(*db, QStringLiteral("zpfolder")) &&
                        !tableExists(*db, QStringLiteral("zpfile"))) {
                        dedupTrace(QStringLiteral("kCreateZpfileQuery starts"), false);
                        result = db->executeUpdate(kCreateFileTable);
                        dedupTrace(QStringLiteral("kCreateZpfileQuery stops"));
                    } else {
                        dedupTrace(QStringLiteral("New file table create unsuccessful"));
                    }
                });
            }
        }
        std::lock_guard lock(mDeleteAllLock);
        auto it = mToDeleteProfileBackupSetType.find(profile);
        if (it != mToDeleteProfileBackupSetType.end()) {
            it->removeAll(backupType);
            if (it->isEmpty())
                mToDeleteProfileBackupSetType.erase(it);
        }
    });
    return result;
}

bool DataBaseController::deleteRecordswithFilePaths(const QStringList &paths, const QString &profile,
                                                    const QString &backupType)
{
    bool result = false;
    queuedAndAwaited([&](QBDatabase *db) {
        result = deleteFilesFromFileTableWithFilePaths(paths, profile, db, backupType);
    });
    return result;
}

bool DataBaseController::deleteFilesFromFileTableWithFilePaths(const QStringList &paths,
                                                               const QString &profile, QBDatabase *db,
                                                               const QString &backupType)
{
    if (paths.isEmpty() || !db)
        return false;
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    useCaseSensitiveLike(db);
    bool result = false;
    for (const QString &path : paths) {
        if (mShouldStopDBOperation)
            return result;
        if (path.isEmpty())
            continue;
        if (isDirectory(path)) {
            if (db->executeUpdate(kDeleteFolderTree, folderTreePattern(path, false), setName))
                result = true;
            if (db->hadError())
                dedupTrace(QStringLiteral("deleteFilesFromFileTableWithFilePaths 0 error %1 ")
                               .arg(db->lastErrorMessage()));
        } else {
            if (db->executeUpdate(
                    QStringLiteral("DELETE FROM zpfile WHERE NAME = ? AND DIRID = (select DIRID  from "
                                   "zpfolder where NAME = ?) AND BKSET_NAME = ?"),
                    fileStoredName(path), folderStoredName(parentPath(path)), setName))
                result = true;
            if (db->hadError())
                dedupTrace(QStringLiteral("deleteFilesFromFileTableWithFilePaths 1 error %1 ")
                               .arg(db->lastErrorMessage()));
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Status, considered and exclusion marks

bool DataBaseController::updateStatusinDBForFilePathsForProfileNameForBackupTypeSetStatus(
    const QStringList &paths, const QString &profile, const QString &backupType, bool status)
{
    const QVariantMap parameters = {{QStringLiteral("input_data"), paths},
                                    {QStringLiteral("profile"), profile},
                                    {QStringLiteral("backupType"), backupType},
                                    {QStringLiteral("input_data1"), status}};
    bool result = false;
    const bool ran = queued(QStringLiteral("updateStatusinDBForFilePaths"),
                            [&] { result = updateStatusinDBForFilePaths(parameters); });
    if (!ran)
        dedupTrace(QStringLiteral("Exception while updateStatusinDBForFilePaths %1 ")
                       .arg(QStringLiteral("cancelled")));
    return ran && result;
}

bool DataBaseController::updateStatusinDBForFilePaths(const QVariantMap &parameters)
{
    const QStringList paths = parameters.value(QStringLiteral("input_data")).toStringList();
    const QString profile = parameters.value(QStringLiteral("profile")).toString();
    const QString backupType = parameters.value(QStringLiteral("backupType")).toString();
    const bool status = parameters.value(QStringLiteral("input_data1")).toBool();
    bool result = false;
    if (const auto queue = qbdbq()) {
        queue->inTransaction([&](QBDatabase *db, bool *) {
            if (!db)
                return;
            result = updateStausOfFilePaths(paths, profile, db, backupType, status);
            db->ShrinkMemory();
        });
    }
    if (!status)
        updateCleanupTableWithFilePaths(paths, profile, backupType);
    return result;
}

bool DataBaseController::updateStatusinCacheDBForFilePaths(const QVariantMap &parameters)
{
    const auto previous = qbdbq_prev();
    if (!previous)
        return true;
    bool result = false;
    previous->inTransaction([&](QBDatabase *db, bool *) {
        result = updateStausOfFilePaths(parameters.value(QStringLiteral("input_data")).toStringList(),
                                        parameters.value(QStringLiteral("profile")).toString(), db,
                                        parameters.value(QStringLiteral("backupType")).toString(),
                                        parameters.value(QStringLiteral("input_data1")).toBool());
    });
    return result;
}

bool DataBaseController::updateStausOfFilePaths(const QStringList &paths, const QString &profile,
                                                QBDatabase *db, const QString &backupType, bool status)
{
    if (paths.isEmpty())
        return true;
    if (!db)
        return false;
    const AccountType type = typeOfUser();
    const QString statement =
        type == AccountType::DedupDBFetch
            ? QStringLiteral("UPDATE zpfile SET BACKUP_STATUS = ?, CONSIDERED = 0, LINK_CONSIDERED = 0 WHERE "
                             "NAME = ? AND  BKSET_NAME = ? AND DIRID = ?")
            : QStringLiteral(
                  "UPDATE zpfile SET BACKUP_STATUS = ? WHERE NAME = ? AND  BKSET_NAME = ? AND DIRID = ?");
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    const QString mpcName = type == AccountType::Plain ? currentMPCName() : QString();
    const StatementCacheScope cache(db);
    QHash<QString, QString> folderIds;
    bool result = true;
    for (const QString &path : paths) {
        if (mShouldStopDBOperation)
            break;
        if (path.isEmpty())
            continue;
        const QString parent = parentPath(path);
        QString dirid = folderIds.value(parent);
        if (dirid.isEmpty()) {
            if (type == AccountType::Plain) {
                dirid = fetchDiridProductionUserForParentFolderName(parent, mpcName, db);
            } else {
                dirid = fetchDiridForParentFolderName(parent, db);
                if (dirid.isEmpty()) {
                    insertFolderNameInDBWithName(parent, db);
                    dirid = fetchDiridForParentFolderName(parent, db);
                }
            }
            if (dirid.isEmpty())
                continue;
            folderIds.insert(parent, dirid);
        }
        result =
            db->executeUpdate(statement, status ? 1 : 0, fileStoredName(path), setName, dirid.toLongLong());
        if (!result) {
            std::lock_guard lock(mFailedUpdatesLock);
            mFilesFailToUpdate.append(path);
        }
    }
    return result;
}

bool DataBaseController::insertRecordsToProductionCleanupTableWithFilePathDetails(const QStringList &paths,
                                                                                  const QString &profile,
                                                                                  const QString &backupType)
{
    // The computer's name and the account's type as they are when the files were backed up.
    const bool production = typeOfUser() == AccountType::Plain;
    const QString mpcName = currentMPCName();
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    queuedCleanup(QStringLiteral("insertRecordsToProductionCleanupTableWithFilePathDetails"),
                  [=, this](QBDatabase *db) {
        // Folder rows of a dedup account carry no computer name: they are found by name alone.
        const StatementCacheScope cache(db);
        QHash<QString, QString> folderIds;
        const QString listed = production ? QStringLiteral("") : QStringLiteral("NA");
        for (const QString &path : paths) {
            if (path.isEmpty())
                continue;
            const QString dirid = cleanupFolderId(production, parentPath(path), mpcName, db, folderIds);
            if (dirid.isEmpty())
                continue;
            const QVariantList values{dirid.toLongLong(), fileStoredName(path), QStringLiteral(""),
                                      QStringLiteral(""), QStringLiteral(""), listed, listed, 1, setName,
                                      QStringLiteral(""), ZPUtilityBase::isSupportedImage(path) ? 1 : 0,
                                      QStringLiteral(""), QStringLiteral(""), QStringLiteral("0")};
            // A plain insert: a file already recorded fails on the unique row and keeps its row.
            if (db->executeUpdateWithArgumentsInArray(
                    QStringLiteral("INSERT INTO zpfile_cleanup (DIRID, NAME, FILE_LMD, FILE_SIZE, FILE_OR_FOLDER, "
                                   "BKSET_LMD, SYNC_DATE, BACKUP_STATUS, BKSET_NAME, HASH_VALUE,THUMB,SEEK_ID,"
                                   "FULLPATHSEEK_ID,EXCLUDED) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                    values))
                continue;
            const int code = db->lastErrorCode();
            if (code == 0 || code == 19)
                continue;
            dedupTrace(QStringLiteral("Cleanup DB InsertRecords Error code - %1 ").arg(code));
            QStringList texts;
            for (const QVariant &value : values)
                texts << value.toString();
            dedupTrace(QStringLiteral("Record values: (%1) ").arg(texts.join(QStringLiteral(", "))));
        }
    });
    return true;
}

void DataBaseController::updateCleanupTableWithFilePaths(const QStringList &paths, const QString &profile,
                                                         const QString &backupType)
{
    const auto cleanup = cleanupQbDbQ();
    if (!cleanup)
        return;
    cleanup->inTransaction([&](QBDatabase *db, bool *) {
        if (db)
            addEntriesToCleanupTableWithFilePaths(paths, profile, db, backupType);
    });
    cleanup->inDatabase([](QBDatabase *db) {
        if (db)
            db->ShrinkMemory();
    });
}

void DataBaseController::updateCleanupTableForSyncFilePaths(const QStringList &paths, const QString &profile,
                                                            const QString &backupType)
{
    queuedCleanup(QStringLiteral("updateCleanupTableForSyncFilePaths"), [=, this](QBDatabase *db) {
        addEntriesToCleanupTableWithFilePaths(paths, profile, db, backupType);
        if (db->lastErrorCode() != 0)
            dedupTrace(QStringLiteral("UpdateCleanupTableForSyncFilePaths  error %1 for path %2")
                           .arg(db->lastErrorMessage(), cleanupDBPath()));
        db->ShrinkMemory();
    });
}

namespace {
// The marks every recorded upload gets are written into the statement: binding them anew for each
// of thousands of rows cost more than the insert itself.
const QString kAddCleanupRowProduction = QStringLiteral(
    "INSERT OR IGNORE INTO zpfile_cleanup (DIRID, NAME, FILE_LMD, FILE_SIZE, FILE_OR_FOLDER, BKSET_LMD, "
    "BACKUP_STATUS, BKSET_NAME, HASH_VALUE, THUMB, SEEK_ID, FULLPATHSEEK_ID, EXCLUDED, SYNC_DATE) "
    "VALUES(?, ?, '', '', '', '', 0, ?, '', ?, '', '', '', 'NA')");
const QString kAddCleanupRowDedup = QStringLiteral(
    "INSERT OR IGNORE INTO zpfile_cleanup (DIRID, NAME, FILE_LMD, FILE_SIZE, FILE_OR_FOLDER, BKSET_LMD, "
    "BACKUP_STATUS, BKSET_NAME, HASH_VALUE, THUMB, SEEK_ID, FULLPATHSEEK_ID, EXCLUDED, SYNC_DATE) "
    "VALUES(?, ?, '', '', '', 'NA', 0, ?, '', ?, '', '', '', 'NA')");

// The files of one folder a backup records are probed for together, a run of them in one
// statement: when most were recorded before, the statement itself (its binding, its start, its
// reset) cost as much as the index seek it makes for each. Runs are cut at kMostInRun names, and the
// names of a run are padded (with its last name, which changes nothing) to a power of two, so a
// few statements serve every length.
constexpr qsizetype kMostInRun = 64;

qsizetype paddedLength(qsizetype names)
{
    qsizetype length = 1;
    while (length < names)
        length *= 2;
    return length;
}

QString namesIn(qsizetype length)
{
    QString marks = QStringLiteral("?");
    for (qsizetype i = 1; i < length; ++i)
        marks += QStringLiteral(",?");
    return QStringLiteral("(%1)").arg(marks);
}

// The paths from `from` on that share the first one's folder, up to kMostInRun of them; empty
// paths are stepped over. Returns the index after the run.
qsizetype folderRun(const QStringList &paths, qsizetype from, QString *parent, QStringList *run)
{
    run->clear();
    while (from < paths.size() && paths.at(from).isEmpty())
        ++from;
    if (from == paths.size())
        return from;
    *parent = parentPath(paths.at(from));
    qsizetype next = from;
    while (next < paths.size() && run->size() < kMostInRun) {
        const QString &path = paths.at(next);
        if (!path.isEmpty()) {
            if (parentPath(path) != *parent)
                break;
            run->append(path);
        }
        ++next;
    }
    return next;
}

// The values of a probe: the key's first values, then the run's stored names padded to `length`.
void appendPaddedNames(QVariantList *values, const QStringList &names, qsizetype length)
{
    for (const QString &name : names)
        values->append(name);
    for (qsizetype i = names.size(); i < length; ++i)
        values->append(names.last());
}

// The rows the inserts above would be ignored on, for a run of one folder's files.
const QString kCleanupRowsKnown =
    QStringLiteral("SELECT NAME FROM zpfile_cleanup WHERE DIRID = ? AND BKSET_NAME = ? AND NAME IN ");
} // namespace

bool DataBaseController::addEntriesToCleanupTableWithFilePaths(const QStringList &paths, const QString &profile,
                                                               QBDatabase *db, const QString &backupType)
{
    if (!db)
        return false;
    const bool production = typeOfUser() == AccountType::Plain;
    const QString mpcName = production ? currentMPCName() : QString();
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    const StatementCacheScope cache(db);
    QHash<QString, QString> folderIds;
    bool result = true;
    int attempted = 0;
    // Most files a backup records were recorded by the one before. An ignored insert still builds
    // its row and moves the table's id counter, a write for every file; the index probe only reads.
    // After a run of misses (a first backup) rows go straight to the insert, until one is ignored.
    int probesMissed = 0;
    QString parent;
    QStringList run;
    QStringList names;
    QSet<QString> known;
    for (qsizetype next = 0; next < paths.size();) {
        next = folderRun(paths, next, &parent, &run);
        if (run.isEmpty())
            break;
        const QString dirid = cleanupFolderId(production, parent, mpcName, db, folderIds);
        if (dirid.isEmpty())
            continue;
        names.clear();
        for (const QString &path : std::as_const(run))
            names.append(fileStoredName(path));
        known.clear();
        if (probesMissed < kProbesMissedBeforeInsertOnly) {
            const qsizetype length = paddedLength(names.size());
            QVariantList values{dirid.toLongLong(), setName};
            appendPaddedNames(&values, names, length);
            const auto rows =
                db->executeQueryWithArgumentsInArray(kCleanupRowsKnown + namesIn(length), values);
            while (rows && rows->next())
                known.insert(rows->stringForColumnIndex(0));
            probesMissed = known.isEmpty() ? probesMissed + int(run.size()) : 0;
        }
        for (qsizetype i = 0; i < run.size(); ++i) {
            // Dedup recording runs beside a backup: a short pause now and then lets it at the disk.
            if (!production && ++attempted % 500 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (known.contains(names.at(i))) {
                result = true;
                continue;
            }
            result = db->executeUpdate(production ? kAddCleanupRowProduction : kAddCleanupRowDedup,
                                       dirid.toLongLong(), names.at(i), setName,
                                       ZPUtilityBase::isSupportedImage(run.at(i)) ? 1 : 0);
            if (result && db->changes() == 0)
                probesMissed = 0;
        }
    }
    return result;
}

bool DataBaseController::setConsideredForFilePaths(const QStringList &paths, const QString &profile,
                                                   const QString &backupType)
{
    const QVariantMap parameters = {{QStringLiteral("input_data"), QStringList(paths)},
                                    {QStringLiteral("profile"), profile},
                                    {QStringLiteral("backupType"), backupType}};
    return queued(QStringLiteral("updateConsideredOfFilePaths"),
                  [&] { updateConsideredOfFilePaths(parameters); });
}

bool DataBaseController::updateConsideredOfFilePaths(const QVariantMap &parameters)
{
    bool result = false;
    if (const auto queue = qbdbq())
        queue->inTransaction([&](QBDatabase *db, bool *) {
            result = updateConsideredOfFilePathsForProfileWithDBForBackupType(
                parameters.value(QStringLiteral("input_data")).toStringList(),
                parameters.value(QStringLiteral("profile")).toString(), db,
                parameters.value(QStringLiteral("backupType")).toString());
        });
    return result;
}

bool DataBaseController::updateConsideredOfFilePathsForProfileWithDBForBackupType(const QStringList &paths,
                                                                                  const QString &profile,
                                                                                  QBDatabase *db,
                                                                                  const QString &backupType)
{
    if (!db)
        return false;
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    bool result = true;
    for (const QString &path : paths) {
        if (mShouldStopDBOperation)
            return result;
        if (path.isEmpty())
            continue;
        result = db->executeUpdate(
            QStringLiteral("UPDATE zpfile SET CONSIDERED = ? WHERE NAME = ? AND BKSET_NAME = ? "
                           "AND DIRID IN (SELECT DIRID FROM zpfolder WHERE NAME = ?)"),
            1, fileStoredName(path), setName, folderStoredName(parentPath(path)));
        if (isBusyCode(db->lastErrorCode()))
            dedupTrace(QStringLiteral("updateConsideredOfFilePaths 1 error %1 ").arg(db->lastErrorCode()));
    }
    return result;
}

void DataBaseController::setConsideredForChecksums(const QStringList &checksums, const QString &profile,
                                                   const QString &backupType, bool check)
{
    const QVariantMap parameters = {{QStringLiteral("input_data"), checksums},
                                    {QStringLiteral("profile"), profile},
                                    {QStringLiteral("backupType"), backupType},
                                    {QStringLiteral("additional_parameter"), check}};
    queued(QStringLiteral("updateConsideredForChecksums"), [&] { updateConsideredForChecksums(parameters); });
}

bool DataBaseController::updateConsideredForChecksums(const QVariantMap &parameters)
{
    if (const auto queue = qbdbq())
        queue->inTransaction([&](QBDatabase *db, bool *) {
            updateConsideredForChecksumsForProfileWithDBForBackupTypeCheck(
                parameters.value(QStringLiteral("input_data")).toStringList(),
                parameters.value(QStringLiteral("profile")).toString(), db,
                parameters.value(QStringLiteral("backupType")).toString(),
                parameters.value(QStringLiteral("additional_parameter")).toBool());
        });
    return true;
}

bool DataBaseController::updateExcludeStateinDBForFilePaths(const QVariantMap &exclusionChanges,
                                                            const QString &profile, const QString &backupType)
{
    queuedWithoutWaiting(
        [=, this](QBDatabase *db) { updateExcludeOfFilePaths(exclusionChanges, profile, db, backupType); });
    return false;
}

bool DataBaseController::updateExcludeOfFilePaths(const QVariantMap &exclusionChanges, const QString &profile,
                                                  QBDatabase *db, const QString &backupType)
{
    if (exclusionChanges.isEmpty())
        return true;
    if (!db)
        return false;
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    bool result = true;
    for (auto it = exclusionChanges.cbegin(); it != exclusionChanges.cend(); ++it) {
        if (mShouldStopDBOperation)
            return result;
        const QString &path = it.key();
        if (path.isEmpty())
            continue;
        result = db->executeUpdate(
            QStringLiteral("UPDATE zpfile SET EXCLUDED = ? WHERE NAME = ? AND BKSET_NAME = ? AND "
                           "DIRID IN (SELECT DIRID FROM zpfolder WHERE NAME = ?)"),
            it.value().toBool(), fileStoredName(path), setName, folderStoredName(parentPath(path)));
        if (isBusyCode(db->lastErrorCode()))
            return false;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Paged fetches, counts and look-ups

QVariantMap DataBaseController::fetchFilesFromDBwithOffSet(quint64 rowId, const QString &profile,
                                                           const QString &backupType)
{
    const bool online = backupType == QLatin1String("Online");
    const QString setName =
        (online ? QStringLiteral("Default Backupset") : QStringLiteral("Local Backupset")) +
        QStringLiteral("_") + profile;
    const int window = online ? kOnlineWindow : kOtherWindow;
    QVariantMap result;
    const auto queue = qbdbq();
    if (!queue)
        return result;
    queue->inDatabase([&](QBDatabase *db) {
        if (!db)
            return;
        auto rs = db->executeQuery(
            QStringLiteral(
                "SELECT zpfile.NAME ,zpfolder.NAME ,zpfile.FILE_LMD, zpfile.FILE_SIZE, "
                "HASH_VALUE,zpfile.SEEK_ID,zpfolder.SEEK_ID,zpfile.FULLPATHSEEK_ID ,zpfile.rowid FROM "
                "zpfile INNER JOIN zpfolder ON zpfile.DIRID = zpfolder.DIRID AND zpfile.BKSET_NAME = ? AND "
                "zpfile.HASH_VALUE != ? AND zpfile.EXCLUDED = 0 AND zpfile.BACKUP_STATUS = 1  AND "
                "zpfile.rowid > ? ORDER BY zpfile.rowid LIMIT ?"),
            setName, QStringLiteral(""), qint64(rowId), window);
        if (!rs)
            return;
        quint64 total = 0;
        quint64 lastRow = 0;
        bool any = false;
        while (rs->next()) {
            const QString path = trimFirstLastCharacters(rs->stringForColumnIndex(1)) +
                                 trimFirstLastCharacters(rs->stringForColumnIndex(0));
            const qint64 size = rs->longLongIntForColumnIndex(3);
            result.insert(
                path, QVariantMap{{QStringLiteral("FILE_PATH"), path},
                                  {QStringLiteral("CHECKSUM_FILELMD"), rs->stringForColumnIndex(2)},
                                  {QStringLiteral("FILE_SIZE"), QVariant::fromValue(size)},
                                  {QStringLiteral("CHECKSUM_VALUE"), rs->stringForColumnIndex(4)},
                                  {QStringLiteral("CHECKSUM_FILESEEKID"), rs->stringForColumnIndex(5)},
                                  {QStringLiteral("CHECKSUM_FOLDERSEEKID"), rs->stringForColumnIndex(6)},
                                  {QStringLiteral("CHECKSUM_FULLPATHSEEKID"), rs->stringForColumnIndex(7)}});
            total += quint64(size);
            lastRow = rs->unsignedLongLongIntForColumnIndex(8);
            any = true;
        }
        rs->close();
        if (any)
            result.insert(QStringLiteral("ROW_ID"), QVariant::fromValue(lastRow));
        if (total != 0)
            result.insert(QStringLiteral("TOTAL_FILE_SIZE"), QVariant::fromValue(total));
    });
    return result;
}

QVariantMap DataBaseController::exclusionPage(QBDatabase *db, const QString &statement,
                                              const QVariantList &arguments)
{
    QVariantMap page;
    auto rs = db->executeQueryWithArgumentsInArray(statement, arguments);
    if (!rs)
        return page;
    while (rs->next()) {
        const QString path = trimFirstLastCharacters(rs->stringForColumnIndex(0)) +
                             trimFirstLastCharacters(rs->stringForColumnIndex(1));
        page.insert(path, rs->intForColumnIndex(2));
    }
    return page;
}

QVariantMap DataBaseController::fetchFilesFromDBwithOffSetForExclude(qint64 offset, const QString &profile,
                                                                     const QString &backupType)
{
    QVariantMap page;
    const auto queue = qbdbq();
    if (!queue)
        return page;
    // Ordered by row, so rows added while the pages are read come last and none is skipped.
    queue->inDatabase([&](QBDatabase *db) {
        if (db)
            page = exclusionPage(
                db,
                QStringLiteral("SELECT zpfolder.NAME,zpfile.NAME ,zpfile.EXCLUDED FROM zpfile INNER "
                               "JOIN zpfolder ON zpfile.DIRID = zpfolder.DIRID AND zpfile.BKSET_NAME "
                               "= ? ORDER BY zpfile.rowid LIMIT ? OFFSET ? "),
                {getBackupsetStringWithBackupType(backupType, profile), kExclusionPage, offset});
    });
    return page;
}

QVariantMap DataBaseController::fetchFilesFromDBForCDPExclude(qint64 offset, const QString &profile,
                                                              const QString &backupType,
                                                              const QString &folderPath)
{
    QVariantMap page;
    queuedAndAwaited([&](QBDatabase *db) {
        useCaseSensitiveLike(db);
        page = exclusionPage(
            db,
            QStringLiteral("SELECT zpfolder.NAME,zpfile.NAME ,zpfile.EXCLUDED FROM zpfile INNER JOIN "
                           "zpfolder ON zpfile.DIRID = zpfolder.DIRID AND zpfile.BKSET_NAME = ? AND "
                           "zpfolder.NAME LIKE ? ESCAPE '\\' ORDER BY zpfile.rowid LIMIT ? OFFSET ? "),
            {getBackupsetStringWithBackupType(backupType, profile), folderTreePattern(folderPath, false),
             kExclusionPage, offset});
    });
    return page;
}

int DataBaseController::getChecksumTotalFileCountForProfile(const QString &profile, const QString &backupType)
{
    return count(QStringLiteral("EXCLUDED = ? AND (HASH_VALUE = ? OR CONSIDERED = ?)"),
                 {getBackupsetStringWithBackupType(backupType, profile), 0, QStringLiteral("NA"), 1});
}

QString DataBaseController::getDetailsOfFilesForDedupUser(const QString &profile, const QString &backupType)
{
    QString lines;
    if (const auto queue = qbdbq())
        queue->inDatabase([&](QBDatabase *db) {
            if (!db)
                return;
            auto rs = db->executeQuery(
                QStringLiteral("SELECT NAME ,HASH_VALUE, CONSIDERED, BACKUP_STATUS  FROM zpfile "
                               "WHERE BKSET_NAME = ? AND EXCLUDED = ? AND HASH_VALUE = ?"),
                getBackupsetStringWithBackupType(backupType, profile), 0, QStringLiteral(""));
            while (rs && rs->next()) {
                lines += QStringLiteral("Name: %1").arg(rs->stringForColumnIndex(0));
                lines += QStringLiteral(" Hash_Value: %1").arg(rs->stringForColumnIndex(1));
                lines += QStringLiteral(" Consider: %1").arg(rs->intForColumnIndex(2));
                lines += QStringLiteral(" Backup_Stasus: %1\n").arg(rs->intForColumnIndex(3));
            }
        });
    return QStringLiteral("Unexpected Error For Files ::\n%1\n").arg(lines);
}

QString DataBaseController::getDetailsOfFiles(const QString &profile, const QString &backupType)
{
    QString lines;
    if (const auto queue = qbdbq())
        queue->inDatabase([&](QBDatabase *db) {
            if (!db)
                return;
            auto rs = db->executeQuery(
                QStringLiteral("SELECT NAME ,HASH_VALUE, CONSIDERED, BACKUP_STATUS  FROM zpfile "
                               "WHERE BKSET_NAME = ? AND EXCLUDED = ? AND (HASH_VALUE = ? OR "
                               "CONSIDERED = ?)"),
                getBackupsetStringWithBackupType(backupType, profile), 0, QStringLiteral(""), 0);
            while (rs && rs->next()) {
                lines += QStringLiteral("Name: %1").arg(rs->stringForColumnIndex(0));
                lines += QStringLiteral("Hash_Value: %1").arg(rs->stringForColumnIndex(1));
                lines += QStringLiteral("Consider: %1").arg(rs->intForColumnIndex(2));
                lines += QStringLiteral("Backup_Stasus: %1\n").arg(rs->intForColumnIndex(3));
            }
        });
    return QStringLiteral("Unexpected Error For Files :: %1\n").arg(lines);
}

bool DataBaseController::checkIfFileWithSameDataExists(const QVariantMap &details, const QString &profile,
                                                       const QString &backupType)
{
    bool exists = false;
    queuedAndAwaited([&](QBDatabase *db) {
        const QString path = details.value(QStringLiteral("CHECKSUM_FILENAME")).toString();
        const QString dirid = fetchDiridForParentFolderName(parentPath(path), db);
        if (dirid.isEmpty())
            return;
        const qint64 size = details.value(QStringLiteral("CHECKSUM_FILESIZE")).toLongLong();
        QVariantList values = {dirid.toLongLong(),
                               fileStoredName(path),
                               details.value(QStringLiteral("CHECKSUM_VALUE")),
                               getBackupsetStringWithBackupType(backupType, profile),
                               details.value(QStringLiteral("CHECKSUM_FILESEEKID")),
                               details.value(QStringLiteral("CHECKSUM_FULLPATHSEEKID"))};
        QString statement =
            QStringLiteral("SELECT COUNT(NAME) from zpfile WHERE DIRID = ? AND NAME = ? AND HASH_VALUE = "
                           "? AND BKSET_NAME = ? AND SEEK_ID = ? AND FULLPATHSEEK_ID = ?");
        if (size <= kSmallFileLimit) {
            statement += QStringLiteral(" AND zpfile.FILE_LMD = ? AND zpfile.FILE_SIZE = ?");
            values << details.value(QStringLiteral("CHECKSUM_FILELMD"))
                   << details.value(QStringLiteral("CHECKSUM_FILESIZE"));
        }
        auto rs = db->executeQueryWithArgumentsInArray(statement, values);
        while (rs && rs->next())
            exists = exists || rs->intForColumnIndex(0) > 0;
    });
    return exists;
}

bool DataBaseController::checkIfFileExists(const QVariantMap &details, const QString &profile,
                                           const QString &backupType)
{
    return checkIfFileExistsByName(details.value(QStringLiteral("CHECKSUM_FILENAME")).toString(), profile,
                                   backupType);
}

bool DataBaseController::checkIfFileExistsByName(const QString &path, const QString &profile,
                                                 const QString &backupType)
{
    bool exists = false;
    queuedAndAwaited([&](QBDatabase *db) {
        const QString dirid = fetchDiridForParentFolderName(parentPath(path), db);
        if (dirid.isEmpty())
            return;
        auto rs = db->executeQuery(
            QStringLiteral("SELECT COUNT(NAME) from zpfile WHERE DIRID = ? AND NAME = ? AND "
                           "BKSET_NAME = ?"),
            dirid.toLongLong(), fileStoredName(path), getBackupsetStringWithBackupType(backupType, profile));
        while (rs && rs->next())
            exists = exists || rs->intForColumnIndex(0) > 0;
    });
    return exists;
}

// ---------------------------------------------------------------------------------------------
// Continuous-protection journal

bool DataBaseController::updateCDPChangesDuringBackupWithDetailsForProfileNameForBackupType(
    const QVariantList &changes, const QString &profile, const QString &backupType)
{
    const auto journal = cdpQbDbQ();
    if (!journal)
        return false;
    bool result = false;
    journal->inTransaction([&](QBDatabase *db, bool *) {
        for (const QVariant &change : changes) {
            if (mShouldStopDBOperation)
                break;
            result = updateCDPChangesDuringBackupWithDetailsForProfileWithDBForBackupType(
                change.toMap(), profile, db, backupType);
        }
    });
    return result;
}

namespace {
bool isJournalRowOfType(QBDatabase *db, const QString &storedPath, const QString &setName, int updateType)
{
    return intForQuery(
               *db,
               QStringLiteral("SELECT COUNT(*) FROM cdp_temp WHERE FILE_PATH = ? AND BKSET_NAME = ? AND "
                              "UPDATE_TYPE = ?"),
               storedPath, setName, updateType) > 0;
}
} // namespace

bool DataBaseController::updateCDPChangesDuringBackupWithDetailsForProfileWithDBForBackupType(
    const QVariantMap &change, const QString &profile, QBDatabase *db, const QString &backupType)
{
    if (!db || !change.contains(QStringLiteral("Type")))
        return false;
    static const QString kInsert =
        QStringLiteral("INSERT INTO  cdp_temp (FILE_PATH,FILE_LMD,FILE_SIZE,BKSET_NAME,THUMB,"
                       "UPDATED_NAME,UPDATE_TYPE) VALUES(?,?,?,?,?,?,?)");
    static const QString kUpdateContent =
        QStringLiteral("UPDATE cdp_temp SET UPDATE_TYPE = ?, FILE_LMD = ?, FILE_SIZE = ?  WHERE FILE_PATH = "
                       "? AND BKSET_NAME = ?");
    static const QString kUpdateRename =
        QStringLiteral("UPDATE cdp_temp SET UPDATE_TYPE = ?, FILE_LMD = ? , UPDATED_NAME = ? WHERE FILE_PATH "
                       "= ? AND BKSET_NAME = ?");
    const QString kind = change.value(QStringLiteral("Type")).toString();
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    const bool isFolder = change.value(QStringLiteral("isFolder")).toBool();
    const QString path = change.value(QStringLiteral("filePath")).toString();
    const auto journalName = [isFolder](const QString &item) {
        return isFolder ? quoted(withoutTrailingSlashes(item) + QLatin1Char('/')) : quoted(item);
    };
    const QString empty = QStringLiteral("");
    if (kind == QLatin1String("Creation") || kind == QLatin1String("Content_Modified")) {
        if (isFolder)
            return true;
        int code = kind == QLatin1String("Creation") ? Creation : ContentModified;
        const QVariant lmd = change.value(QStringLiteral("LMD"));
        const QVariant size = change.value(QStringLiteral("fileSize"));
        if (db->executeUpdate(kInsert, quoted(path), lmd, size, setName, 0, empty, code))
            return true;
        // Written anew where a file was deleted or moved away during the backup: the main database
        // may hold the old content's row and checksum, which a mere creation would keep.
        if (code == Creation && !isJournalRowOfType(db, quoted(path), setName, Creation)) {
            code = ContentModified;
            // A file moved away (a log rotated) keeps its move as the creation of its new name,
            // since this path's one row now records the new content.
            db->executeUpdate(
                QStringLiteral("INSERT INTO  cdp_temp (FILE_PATH,FILE_LMD,FILE_SIZE,BKSET_NAME,THUMB,"
                               "UPDATED_NAME,UPDATE_TYPE) SELECT UPDATED_NAME, FILE_LMD, FILE_SIZE, "
                               "BKSET_NAME, 0, ?, ? FROM cdp_temp WHERE FILE_PATH = ? AND BKSET_NAME "
                               "= ? AND UPDATE_TYPE IN (?, ?) AND UPDATED_NAME NOT LIKE ?"),
                empty, int(Creation), quoted(path), setName, int(Rename), int(ParentRename),
                QStringLiteral("%/'"));
        }
        return db->executeUpdate(kUpdateContent, code, lmd, size, quoted(path), setName);
    }
    if (kind == QLatin1String("Delete")) {
        const QString stored = journalName(path);
        if (db->executeUpdate(kInsert, stored, empty, empty, setName, 0, empty, int(Delete)))
            return true;
        return db->executeUpdate(kUpdateContent, int(Delete), empty, empty, stored, setName);
    }
    if (kind == QLatin1String("Rename") || kind == QLatin1String("Parent_Rename")) {
        const int code = kind == QLatin1String("Rename") ? Rename : ParentRename;
        const QString oldName = journalName(path);
        const QString newName = journalName(change.value(QStringLiteral("newPath")).toString());
        // A file keeps the date and size the change reported: a rename onto a name the set holds
        // gives the surviving row these values when it is merged.
        const QVariant lmd = isFolder ? QVariant(empty) : change.value(QStringLiteral("LMD"), empty);
        const QVariant size = isFolder ? QVariant(empty) : change.value(QStringLiteral("fileSize"), empty);
        // The new name is there again: a deletion of it recorded earlier would, merged after the
        // renames, remove what was just moved there. (A folder's deletion stays: its old files'
        // rows must go, and the merge cannot tell them from the moved ones.)
        if (!isFolder)
            db->executeUpdate(
                QStringLiteral("DELETE FROM cdp_temp WHERE FILE_PATH = ? AND BKSET_NAME = ? AND "
                               "UPDATE_TYPE = ?"),
                newName, setName, int(Delete));
        if (db->executeUpdate(kInsert, oldName, lmd, size, setName, 0, newName, code))
            return true;
        // A file made during this backup and then renamed (an editor's save through a temporary
        // name) has no row to rename: its old name goes and its new name holds new content.
        if (!isFolder && isJournalRowOfType(db, oldName, setName, Creation)) {
            db->executeUpdate(kUpdateContent, int(Delete), empty, empty, oldName, setName);
            if (db->executeUpdate(kInsert, newName, lmd, size, setName, 0, empty, int(ContentModified)))
                return true;
            return db->executeUpdate(kUpdateContent, int(ContentModified), lmd, size, newName, setName);
        }
        return db->executeUpdate(kUpdateRename, code, lmd, newName, oldName, setName);
    }
    dedupTrace(QStringLiteral("Change of unknown type %1 not recorded for %2").arg(kind, path));
    return false;
}

namespace {
// The journal keeps a change's date as the change came: the enumeration's text, "MM-dd-yyyy
// HH:mm:ss" in local time. Read as a number of seconds that text would give a date in 1970, which
// the merge would then write into the file's row.
QDateTime journalDate(const QBResultSet &rs, int column)
{
    const QVariant stored = rs.objectForColumnIndex(column);
    if (stored.typeId() == QMetaType::QString) {
        const QDateTime date = enumerationDate(stored);
        if (date.isValid())
            return date;
    }
    return rs.dateForColumnIndex(column);
}
} // namespace

QVariantList DataBaseController::fetchCdp_tempDataForUpdateType(int updateType, const QString &profile,
                                                                const QString &backupType)
{
    QVariantList rows;
    const auto journal = cdpQbDbQ();
    if (!journal)
        return rows;
    journal->inDatabase([&](QBDatabase *db) {
        if (!db)
            return;
        auto rs =
            db->executeQuery(QStringLiteral("SELECT FILE_PATH, FILE_LMD, FILE_SIZE, THUMB, UPDATED_NAME FROM "
                                            "cdp_temp WHERE UPDATE_TYPE = ? AND BKSET_NAME = ?"),
                             updateType, getBackupsetStringWithBackupType(backupType, profile));
        while (rs && rs->next()) {
            const QString updated = rs->stringForColumnIndex(4);
            rows.append(QVariantMap{
                {QStringLiteral("PATH"), trimFirstLastCharacters(rs->stringForColumnIndex(0))},
                {QStringLiteral("LMD"), journalDate(*rs, 1)},
                {QStringLiteral("SIZE"), QVariant::fromValue(rs->longLongIntForColumnIndex(2))},
                {QStringLiteral("THUMB"), rs->intForColumnIndex(3)},
                {QStringLiteral("UPDATED_NAME"),
                 updated.isEmpty() ? QString(QLatin1String("")) : trimFirstLastCharacters(updated)}});
        }
    });
    return rows;
}

bool DataBaseController::removeCdpTempRecordsForUpdateType(int updateType, const QString &profile,
                                                           const QString &backupType)
{
    const auto journal = cdpQbDbQ();
    if (!journal)
        return false;
    bool result = false;
    journal->inTransaction([&](QBDatabase *db, bool *) {
        if (db)
            result = db->executeUpdate(
                QStringLiteral("DELETE FROM cdp_temp WHERE UPDATE_TYPE = ? AND BKSET_NAME = ?"), updateType,
                getBackupsetStringWithBackupType(backupType, profile));
    });
    return result;
}

bool DataBaseController::removeCdpAllTempRecordsForProfileName(const QString &, const QString &)
{
    const auto journal = cdpQbDbQ();
    if (!journal)
        return false;
    bool result = false;
    journal->inTransaction([&](QBDatabase *db, bool *) {
        if (!db)
            return;
        dedupTrace(QStringLiteral("kDropTableCdp_tempQuery starts"));
        result = db->executeUpdate(QStringLiteral("DROP TABLE cdp_temp"));
        dedupTrace(QStringLiteral("kDropTableCdp_tempQuery stop"));
        if (!tableExists(*db, QStringLiteral("cdp_temp"))) {
            dedupTrace(QStringLiteral("kCreateCdpTempQuery starts"));
            result = db->executeUpdate(kCreateCdpTempTable);
            dedupTrace(QStringLiteral("kCreateCdpTempQuery stops"));
        }
        if (db->hadError())
            dedupTrace(QStringLiteral("removeCdpAllTempRecordsForProfileName  error %1 ")
                           .arg(db->lastErrorMessage()));
    });
    return result;
}

// ---------------------------------------------------------------------------------------------
// Merges

bool DataBaseController::mergeStepForType(int updateType, const QVariantList &details, const QString &profile,
                                          QBDatabase *db, const QString &backupType)
{
    switch (updateType) {
    case Creation:
        return mergeCdpCreationChangesforFileDetails(details, profile, db, backupType);
    case Rename:
        return mergeCdpRenamingChangesforFileDetails(details, profile, db, backupType);
    case ParentRename:
        return mergeCdpParentRenamingChangesforFileDetails(details, profile, db, backupType);
    case ContentModified:
        return mergeCdpContentModifiedChangesforFileDetails(details, profile, db, backupType);
    case Delete:
        return mergeCdpDeleteChangesforFileDetails(details, profile, db, backupType);
    default:
        return false;
    }
}

bool DataBaseController::mergeCdpChangesIntoDbWithUpdateType(int updateType, const QVariantList &details,
                                                             const QString &profile,
                                                             const QString &backupType)
{
    queuedWithoutWaiting([=, this](QBDatabase *db) {
        mergeStepForType(updateType, details, profile, db, backupType);
        removeCdpTempRecordsForUpdateType(updateType, profile, backupType);
    });
    return false;
}

bool DataBaseController::mergeCdpChangesIntoMainDbForFileDetails(const QVariantList &items,
                                                                 const QString &profile,
                                                                 const QString &backupType)
{
    queuedWithoutWaiting([=, this](QBDatabase *db) {
        // A run of creations goes to its step whole, which then shares folder look-ups and prepared
        // statements; every other change keeps its own step, so the batch's order holds.
        QVariantList creations;
        const auto flushCreations = [&] {
            if (!creations.isEmpty())
                mergeStepForType(Creation, creations, profile, db, backupType);
            creations.clear();
        };
        for (const QVariant &entry : items) {
            if (mShouldStopDBOperation)
                break;
            const QVariantMap item = entry.toMap();
            const int type = item.value(QStringLiteral("type")).toInt();
            if (type < Creation || type > Delete)
                continue;
            if (type == Creation) {
                creations.append(item.value(QStringLiteral("data")));
                continue;
            }
            flushCreations();
            mergeStepForType(type, {item.value(QStringLiteral("data"))}, profile, db, backupType);
        }
        if (!mShouldStopDBOperation)
            flushCreations();
    });
    return false;
}

QString DataBaseController::folderIdForDetail(const QString &folderKey, QBDatabase *db,
                                              QHash<QString, QString> &cache)
{
    const auto cached = cache.constFind(folderKey);
    if (cached != cache.constEnd())
        return cached.value();
    QString dirid = fetchDiridForParentFolderName(folderKey, db);
    if (dirid.isEmpty()) {
        insertFolderNameInDBWithName(folderKey, db);
        dirid = fetchDiridForParentFolderName(folderKey, db);
    }
    if (!dirid.isEmpty())
        cache.insert(folderKey, dirid);
    return dirid;
}

bool DataBaseController::mergeCdpCreationChangesforFileDetails(const QVariantList &details,
                                                               const QString &profile, QBDatabase *db,
                                                               const QString &backupType)
{
    QVariantList files;
    for (const QVariant &entry : details) {
        const QVariantMap detail = entry.toMap();
        if (detail.value(QStringLiteral("isFolder")).toBool())
            continue;
        files.append(QVariantMap{{QStringLiteral("filePath"), detail.value(QStringLiteral("filePath"))},
                                 {QStringLiteral("LMD"), detail.value(QStringLiteral("LMD"))},
                                 {QStringLiteral("fileSize"), detail.value(QStringLiteral("fileSize"))},
                                 {QStringLiteral("isExcluded"), detail.value(QStringLiteral("isExcluded"))}});
    }
    // One insert run for the batch: its folder ids and prepared statements serve every row.
    if (files.isEmpty() || mShouldStopDBOperation)
        return false;
    return insertRecordsToMainDataBaseWithFilePathDetails(files, profile, db, backupType);
}

bool DataBaseController::mergeCdpContentModifiedChangesforFileDetails(const QVariantList &details,
                                                                      const QString &profile, QBDatabase *db,
                                                                      const QString &backupType)
{
    if (!db)
        return false;
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    QHash<QString, QString> folderIds;
    bool result = false;
    for (const QVariant &entry : details) {
        if (mShouldStopDBOperation)
            break;
        const QVariantMap detail = entry.toMap();
        if (detail.value(QStringLiteral("isFolder")).toBool())
            continue;
        const QString path = detail.value(QStringLiteral("filePath")).toString();
        const QString dirid = folderIdForDetail(parentPath(path), db, folderIds);
        if (dirid.isEmpty())
            continue;
        result = db->executeUpdate(
            kUpdateContentModified, QStringLiteral(""), 1, detail.value(QStringLiteral("LMD")),
            detail.value(QStringLiteral("fileSize")), fileStoredName(path), dirid.toLongLong(), setName);
    }
    return result;
}

void DataBaseController::moveSubfolderFiles(const QString &oldFolder, const QString &newFolder,
                                            const QString &statement, const QStringList &order,
                                            QBDatabase *db)
{
    // order names the statement's values: "new" and "old" are the DIRIDs, anything else is bound as given.
    useCaseSensitiveLike(db);
    QList<QPair<QString, QString>> subfolders;
    if (auto rs = db->executeQuery(kSelectSubfolders, folderTreePattern(oldFolder, true))) {
        while (rs->next())
            subfolders.append({rs->stringForColumnIndex(0), rs->stringForColumnIndex(1)});
    }
    const QString oldPrefix = withoutTrailingSlashes(oldFolder);
    for (const auto &[oldId, storedName] : std::as_const(subfolders)) {
        if (mShouldStopDBOperation)
            return;
        // Only the leading folder is renamed; a later component of the same text stays.
        const QString oldSubfolder = trimFirstLastCharacters(storedName);
        const QString newSubfolder =
            StandardPath::standardize(withoutTrailingSlashes(newFolder) + oldSubfolder.mid(oldPrefix.size()));
        insertFolderNameInDBWithName(newSubfolder, db);
        const QString newId = fetchDiridForParentFolderName(newSubfolder, db);
        if (newId.isEmpty())
            continue;
        QVariantList values;
        for (const QString &name : order) {
            if (name == QLatin1String("new"))
                values.append(newId.toLongLong());
            else if (name == QLatin1String("old"))
                values.append(oldId.toLongLong());
            else
                values.append(name == QLatin1String("''") ? QVariant(QStringLiteral(""))
                                                          : QVariant(name.toInt()));
        }
        db->executeUpdateWithArgumentsInArray(statement, values);
    }
}

bool DataBaseController::renameSteps(const QVariantList &details, const QString &profile, QBDatabase *db,
                                     const QString &backupType, bool dedupFlow)
{
    if (!db)
        return false;
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    const QString fileRename =
        dedupFlow ? QStringLiteral(
                        "UPDATE zpfile SET BACKUP_STATUS = ?, NAME = ?, EXCLUDED = ?, CDP_CONSIDERED = ? "
                        "WHERE NAME = ? AND DIRID = ? AND BKSET_NAME = ?")
                  : QStringLiteral(
                        "UPDATE zpfile SET HASH_VALUE = ?, BACKUP_STATUS = ?, NAME = ?, EXCLUDED = ? WHERE "
                        "NAME = ? AND DIRID = ? AND BKSET_NAME = ?");
    const QString fileOverwrite =
        dedupFlow ? QStringLiteral(
                        "UPDATE zpfile SET BACKUP_STATUS = ?, FILE_LMD = ?, FILE_SIZE = ?, CDP_CONSIDERED = "
                        "? WHERE NAME = ? AND DIRID = ? AND BKSET_NAME = ?")
                  : kUpdateContentModified;
    const QString folderMove =
        dedupFlow
            ? QStringLiteral(
                  "UPDATE zpfile SET CONSIDERED = ?, BACKUP_STATUS = ?, DIRID = ?, CDP_CONSIDERED = ? "
                  "WHERE DIRID = ?")
            : QStringLiteral("UPDATE zpfile SET HASH_VALUE = ?, CONSIDERED = ?, BACKUP_STATUS = ?, DIRID = ? "
                             "WHERE DIRID = ?");
    const QStringList folderMoveOrder =
        dedupFlow ? QStringList{"0", "1", "new", "1", "old"} : QStringList{"''", "0", "1", "new", "old"};
    QHash<QString, QString> folderIds;
    bool result = false;
    for (const QVariant &entry : details) {
        if (mShouldStopDBOperation)
            break;
        const QVariantMap detail = entry.toMap();
        const QString path = detail.value(QStringLiteral("filePath")).toString();
        const QString newPath = detail.value(QStringLiteral("newPath")).toString();
        const bool isFolder = detail.value(QStringLiteral("isFolder")).toBool();
        const QString oldId = folderIdForDetail(isFolder ? path : parentPath(path), db, folderIds);
        if (oldId.isEmpty())
            continue;
        if (!isFolder) {
            const QString oldName = fileStoredName(path);
            const QString newName = fileStoredName(newPath);
            const QVariant excluded = detail.value(QStringLiteral("isExcluded")).toBool();
            result = dedupFlow ? db->executeUpdate(fileRename, 1, newName, excluded, 1, oldName,
                                                   oldId.toLongLong(), setName)
                               : db->executeUpdate(fileRename, QStringLiteral(""), 1, newName, excluded,
                                                   oldName, oldId.toLongLong(), setName);
            if (!result && db->lastErrorCode() == SQLITE_CONSTRAINT) {
                // The new name has a row already: it takes the change, the old row goes.
                db->executeUpdate(kDeleteFileByName, oldName, oldId.toLongLong(), setName);
                const QVariant lmd = detail.value(QStringLiteral("LMD"));
                const QVariant size = detail.value(QStringLiteral("fileSize"));
                result = dedupFlow ? db->executeUpdate(fileOverwrite, 1, lmd, size, 1, newName,
                                                       oldId.toLongLong(), setName)
                                   : db->executeUpdate(fileOverwrite, QStringLiteral(""), 1, lmd, size,
                                                       newName, oldId.toLongLong(), setName);
            }
            continue;
        }
        insertFolderNameInDBWithName(newPath, db);
        const QString newId = fetchDiridForParentFolderName(newPath, db);
        if (newId.isEmpty())
            continue;
        result = dedupFlow ? db->executeUpdate(folderMove, 0, 1, newId.toLongLong(), 1, oldId.toLongLong())
                           : db->executeUpdate(folderMove, QStringLiteral(""), 0, 1, newId.toLongLong(),
                                               oldId.toLongLong());
        moveSubfolderFiles(path, newPath, folderMove, folderMoveOrder, db);
    }
    return result;
}

bool DataBaseController::parentRenameSteps(const QVariantList &details, const QString &profile,
                                           QBDatabase *db, const QString &backupType, bool dedupFlow)
{
    if (!db)
        return false;
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    const QString fileMove =
        dedupFlow
            ? QStringLiteral("UPDATE zpfile SET CONSIDERED = ?, BACKUP_STATUS = ?, DIRID = ?, EXCLUDED = ?, "
                             "CDP_CONSIDERED = ? WHERE DIRID = ? AND BKSET_NAME = ? AND NAME = ?")
            : QStringLiteral(
                  "UPDATE zpfile SET HASH_VALUE = ?, CONSIDERED = ?, BACKUP_STATUS = ?, DIRID = ?, "
                  "EXCLUDED = ?  WHERE DIRID = ? AND BKSET_NAME = ? AND NAME = ?");
    const QString folderMove =
        dedupFlow ? QStringLiteral(
                        "UPDATE zpfile SET BACKUP_STATUS = ?, DIRID = ?, CDP_CONSIDERED = ? WHERE DIRID = ? "
                        "AND BKSET_NAME = ?")
                  : QStringLiteral(
                        "UPDATE zpfile SET HASH_VALUE = ?, BACKUP_STATUS = ?, DIRID = ? WHERE DIRID = ? AND "
                        "BKSET_NAME = ?");
    const QString subfolderMove =
        dedupFlow
            ? QStringLiteral(
                  "UPDATE zpfile SET CONSIDERED = ?, BACKUP_STATUS = ?, CDP_CONSIDERED = ?, DIRID = ? "
                  "WHERE DIRID = ?")
            : QStringLiteral("UPDATE zpfile SET HASH_VALUE = ?, CONSIDERED = ?, BACKUP_STATUS = ?, DIRID = ? "
                             "WHERE DIRID = ?");
    const QStringList subfolderOrder =
        dedupFlow ? QStringList{"0", "1", "1", "new", "old"} : QStringList{"''", "0", "1", "new", "old"};
    QHash<QString, QString> folderIds;
    bool result = false;
    for (const QVariant &entry : details) {
        if (mShouldStopDBOperation)
            break;
        const QVariantMap detail = entry.toMap();
        const QString path = detail.value(QStringLiteral("filePath")).toString();
        const QString newPath = detail.value(QStringLiteral("newPath")).toString();
        const bool isFolder = detail.value(QStringLiteral("isFolder")).toBool();
        const QString oldId = folderIdForDetail(isFolder ? path : parentPath(path), db, folderIds);
        if (oldId.isEmpty())
            continue;
        const QString newKey = isFolder ? newPath : parentPath(newPath);
        insertFolderNameInDBWithName(newKey, db);
        const QString newId = fetchDiridForParentFolderName(newKey, db);
        if (newId.isEmpty())
            continue;
        const bool sameName = lastPathComponent(path) == lastPathComponent(newPath);
        if (!isFolder) {
            if (sameName) {
                const QVariant excluded = detail.value(QStringLiteral("isExcluded")).toBool();
                result = dedupFlow
                             ? db->executeUpdate(fileMove, 0, 1, newId.toLongLong(), excluded, 1,
                                                 oldId.toLongLong(), setName, fileStoredName(path))
                             : db->executeUpdate(fileMove, QStringLiteral(""), 0, 1, newId.toLongLong(),
                                                 excluded, oldId.toLongLong(), setName, fileStoredName(path));
            } else {
                result =
                    db->executeUpdate(kDeleteFileByName, fileStoredName(path), oldId.toLongLong(), setName);
            }
            continue;
        }
        if (sameName)
            result = dedupFlow ? db->executeUpdate(folderMove, 1, newId.toLongLong(), 1, oldId.toLongLong(),
                                                   setName)
                               : db->executeUpdate(folderMove, QStringLiteral(""), 1, newId.toLongLong(),
                                                   oldId.toLongLong(), setName);
        moveSubfolderFiles(path, newPath, subfolderMove, subfolderOrder, db);
    }
    return result;
}

bool DataBaseController::mergeCdpRenamingChangesforFileDetails(const QVariantList &details,
                                                               const QString &profile, QBDatabase *db,
                                                               const QString &backupType)
{
    return renameSteps(details, profile, db, backupType, false);
}

bool DataBaseController::mergeCdpParentRenamingChangesforFileDetails(const QVariantList &details,
                                                                     const QString &profile, QBDatabase *db,
                                                                     const QString &backupType)
{
    return parentRenameSteps(details, profile, db, backupType, false);
}

bool DataBaseController::mergeCdpDeleteChangesforFileDetails(const QVariantList &details,
                                                             const QString &profile, QBDatabase *db,
                                                             const QString &backupType)
{
    if (!db)
        return false;
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    useCaseSensitiveLike(db);
    bool result = false;
    for (const QVariant &entry : details) {
        if (mShouldStopDBOperation)
            break;
        const QVariantMap detail = entry.toMap();
        const QString path = detail.value(QStringLiteral("filePath")).toString();
        if (detail.value(QStringLiteral("isFolder")).toBool()) {
            result = db->executeUpdate(kDeleteFolderTree, folderTreePattern(path, false), setName);
            continue;
        }
        // A folder without a row holds no file rows: nothing to delete, nothing to create.
        const QString dirid = fetchDiridForParentFolderName(parentPath(path), db);
        if (dirid.isEmpty())
            continue;
        result = db->executeUpdate(kDeleteFileByName, fileStoredName(path), dirid.toLongLong(), setName);
    }
    return result;
}

bool DataBaseController::mergeDedupCDPRenamingChangesforFileDetails(const QVariantList &details,
                                                                    const QString &profile,
                                                                    const QString &backupType)
{
    bool result = false;
    queuedAndAwaited([&](QBDatabase *db) { result = renameSteps(details, profile, db, backupType, true); });
    return result;
}

bool DataBaseController::mergeDedupCdpParentRenamingChangesforFileDetails(const QVariantList &details,
                                                                          const QString &profile,
                                                                          const QString &backupType)
{
    bool result = false;
    queuedAndAwaited(
        [&](QBDatabase *db) { result = parentRenameSteps(details, profile, db, backupType, true); });
    return result;
}

bool DataBaseController::mergeDedupCDPDeleteChangesforFileDetails(const QVariantList &details,
                                                                  const QString &profile,
                                                                  const QString &backupType)
{
    bool result = false;
    queuedAndAwaited([&](QBDatabase *db) {
        result = mergeCdpDeleteChangesforFileDetails(details, profile, db, backupType);
    });
    return result;
}

bool DataBaseController::checkCDPChangesAvailablity(const QString &profile, const QString &backupType)
{
    bool available = false;
    queuedAndAwaited([&](QBDatabase *db) {
        auto rs = db->executeQuery(
            QStringLiteral("SELECT COUNT(*) from zpfile WHERE CDP_CONSIDERED = 1 AND EXCLUDED = 0 "
                           "AND BKSET_NAME = ?"),
            getBackupsetStringWithBackupType(backupType, profile));
        while (rs && rs->next())
            available = available || rs->intForColumnIndex(0) > 0;
    });
    return available;
}

bool DataBaseController::resetCDPConsideredState(const QString &profile, const QString &backupType)
{
    bool result = false;
    queuedAndAwaited([&](QBDatabase *db) {
        result = db->executeUpdate(
            QStringLiteral("UPDATE zpfile SET CDP_CONSIDERED = 0 WHERE (BACKUP_STATUS = 0 OR "
                           "HASH_VALUE = ?) AND CDP_CONSIDERED = 1 AND BKSET_NAME = ?"),
            QStringLiteral(""), getBackupsetStringWithBackupType(backupType, profile));
    });
    return result;
}
