// File-table updates: per-file results, seek ids, considered flags and backup status, in the
// main database and in the previous-state copy; missing paths before a backup.

#include "engine/database/DataBaseController.h"
#include "engine/database/DataBaseController_Private.h"

#include "common/database/QBDatabaseAdditions.h"
#include "common/database/QBDatabaseQueue.h"
#include "common/utility/ZPUtilityBase.h"

#include <QSet>

#include <chrono>
#include <thread>

using namespace dbc;

namespace {
const QString kInsertFileWithMarks = QStringLiteral(
    "INSERT INTO zpFile (DIRID, NAME, FILE_LMD, FILE_SIZE, FILE_OR_FOLDER, BKSET_LMD, SYNC_DATE, "
    "BACKUP_STATUS, "
    "BKSET_NAME, HASH_VALUE, THUMB, SEEK_ID, FULLPATHSEEK_ID, EXCLUDED, CONSIDERED, CDP_CONSIDERED, "
    "LINK_CONSIDERED) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
const QString kUpdateFileWithMarks = QStringLiteral(
    "UPDATE zpfile SET FILE_LMD = ?, FILE_SIZE = ?, FILE_OR_FOLDER = ?, BKSET_LMD = ?, SYNC_DATE = ?, "
    "BACKUP_STATUS = ?, HASH_VALUE = ?, THUMB = ?, SEEK_ID = ?, FULLPATHSEEK_ID = ?, EXCLUDED = ?, "
    "CONSIDERED = ?, CDP_CONSIDERED = ?, LINK_CONSIDERED = ? WHERE DIRID = ? AND NAME = ? AND BKSET_NAME = "
    "?");
const QString kUpdateFolderSeekId = QStringLiteral("UPDATE zpfolder SET SEEK_ID = ? WHERE NAME = ?");
const QString kSelectStatusOfPath = QStringLiteral(
    "SELECT BACKUP_STATUS FROM zpfile WHERE NAME = ? AND DIRID=(select DIRID from zpfolder where "
    "NAME = ?) AND BKSET_NAME = ?");

void pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

QVariantMap requestRecord(const QString &profile, const QString &backupType)
{
    return {{QStringLiteral("profile"), profile}, {QStringLiteral("backupType"), backupType}};
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Per-file update

QString DataBaseController::walkFolderForRecord(const QString &folder, const QVariantMap &record,
                                                bool newLineType, QBDatabase *db)
{
    const QString folderSeekId = record.value(QStringLiteral("CHECKSUM_FOLDERSEEKID")).toString();
    if (folder == QLatin1String("/")) {
        if (!folderSeekId.isEmpty() &&
            !db->executeUpdate(kUpdateFolderSeekId, folderSeekId, QStringLiteral("'/'")))
            dedupTrace(QStringLiteral("Failed to root folder update SEEK_ID to ZPFOLDER"));
        return lastFolderId(db->executeQuery(kSelectFolderId, folderStoredName(folder)));
    }
    // Up from the file's folder, stopping at the first folder that has a row; "/" has its own.
    for (QString current = folder; !current.isEmpty() && current != QLatin1String("/");
         current = parentPath(current)) {
        const QString stored = folderStoredName(current);
        QString seekId = QStringLiteral("");
        if (current == folder && !newLineType) {
            if (folderSeekId.isEmpty()) {
                dedupTrace(
                    QStringLiteral("Incorrect information received with info %1").arg(describe(record)));
                continue;
            }
            if (!db->executeUpdate(kUpdateFolderSeekId, folderSeekId, stored)) {
                dedupTrace(QStringLiteral("Failed to update SEEK_ID to ZPFOLDER"));
                if (isBusyCode(db->lastErrorCode()))
                    dedupTrace(QStringLiteral("Update ZPFOLDER failed. Error -> %1 path-%2")
                                   .arg(db->lastErrorCode())
                                   .arg(dbPath()));
            }
            seekId = folderSeekId;
        }
        // The look-up stands in for the unique constraint where the schema has none that covers
        // rows without a computer name.
        if (!lastFolderId(db->executeQuery(kSelectFolderId, stored)).isEmpty())
            break;
        const ItemAttributes attributes = itemAttributes(current);
        if (!db->executeUpdate(kInsertFolderWithSeekId, stored, attributes.date, attributes.size,
                               QStringLiteral("0"), seekId)) {
            if (isBusyCode(db->lastErrorCode()))
                dedupTrace(QStringLiteral("insertRecords %1 path-%2").arg(db->lastErrorCode()).arg(dbPath()));
            break;
        }
    }
    return lastFolderId(db->executeQuery(kSelectFolderId, folderStoredName(folder)));
}

void DataBaseController::pauseAfterBatch(AccountType type, bool fromCacheDB, int naCount,
                                         const QString &backupType) const
{
    // Gives the enumeration, which writes the same database, its turns while checksums pour in.
    if (fromCacheDB) {
        pause(50);
        return;
    }
    const bool enumerating = isEnumerationInProgress(backupType);
    if (type == AccountType::Dedup || naCount % kYieldEvery == 0)
        pause(enumerating ? 1000 : 50);
    else
        pause(enumerating ? 100 : 50);
}

bool DataBaseController::insertChecksumConsideredAndBackupstatusInZpfile(const QVariantList &records,
                                                                         const QString &profile,
                                                                         const QString &backupType,
                                                                         bool newLineHandling,
                                                                         bool fromCacheDB)
{
    const bool ran = queuedTransaction(
        QStringLiteral("setFileAndChecksumConsideredAndBackupstatusInZpfile"), [&](QBDatabase *db) {
            setFileAndChecksumConsideredAndBackupstatusInZpfile(records, profile, db, backupType,
                                                                newLineHandling, fromCacheDB);
        });
    // The walk's checksum results make rows a listing pages.
    announceChange();
    if (!ran)
        dedupTrace(QStringLiteral("Exception while updateChecksumConsideredAndBackupstatusInZpfile %1 ")
                       .arg(QStringLiteral("cancelled")));
    return ran;
}

bool DataBaseController::setFileAndChecksumConsideredAndBackupstatusInZpfile(
    const QVariantList &records, const QString &profile, QBDatabase *db, const QString &backupType,
    bool newLineType, bool fromCacheDB)
{
    if (isDeleteAllPending(profile, backupType))
        return true;
    if (fromCacheDB)
        pause(50);
    const AccountType type = typeOfUser();
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    if (records.isEmpty() || !db)
        return true;
    const StatementCacheScope cache(db);
    QHash<QString, QString> folderIds;
    int count = 0;
    int naCount = 0;
    for (const QVariant &entry : records) {
        if (mShouldStopDBOperation)
            return true;
        const QVariantMap record = entry.toMap();
        const QString path = record.value(QStringLiteral("CHECKSUM_FILENAME")).toString();
        if (!path.startsWith(QLatin1Char('/')))
            continue;
        const QString folder = parentPath(path);
        QString dirid = folderIds.value(folder);
        if (dirid.isEmpty()) {
            dirid = walkFolderForRecord(folder, record, newLineType, db);
            if (dirid.isEmpty())
                continue;
            folderIds.insert(folder, dirid);
        }
        if (record.value(QStringLiteral("CHECKSUM_VALUE")).toString() == QLatin1String("NA"))
            ++naCount;

        const qint64 folderId = dirid.toLongLong();
        const QString name = fileStoredName(path);
        const QVariant lmd = recordValue(record, QStringLiteral("CHECKSUM_FILELMD"));
        const QVariantList marks = {recordValue(record, QStringLiteral("CHECKSUM_FILESIZE")),
                                    recordValue(record, QStringLiteral("FILE_OR_FOLDER")),
                                    QStringLiteral("NA"),
                                    QStringLiteral("NA"),
                                    recordValue(record, QStringLiteral("BACKUP_STATUS")),
                                    recordValue(record, QStringLiteral("CHECKSUM_VALUE")),
                                    ZPUtilityBase::isSupportedImage(path) ? QStringLiteral("1")
                                                                          : QStringLiteral("0"),
                                    recordValue(record, QStringLiteral("CHECKSUM_FILESEEKID")),
                                    recordValue(record, QStringLiteral("CHECKSUM_FULLPATHSEEKID")),
                                    recordValue(record, QStringLiteral("IS_EXCLUDED")),
                                    recordValue(record, QStringLiteral("CONSIDERED")),
                                    recordValue(record, QStringLiteral("CDP_CONSIDERED")),
                                    recordValue(record, QStringLiteral("LINK_CONSIDERED"))};
        // Insert order: DIRID, NAME, FILE_LMD, FILE_SIZE, FILE_OR_FOLDER, BKSET_LMD, SYNC_DATE,
        // BACKUP_STATUS, BKSET_NAME, HASH_VALUE, and the rest as in marks.
        QVariantList values = {folderId, name, lmd};
        values << marks.mid(0, 5) << setName << marks.mid(5);
        if (!db->executeUpdateWithArgumentsInArray(kInsertFileWithMarks, values) &&
            db->lastErrorCode() == SQLITE_CONSTRAINT) {
            QVariantList update = {lmd};
            update << marks << folderId << name << setName;
            if (!db->executeUpdateWithArgumentsInArray(kUpdateFileWithMarks, update) &&
                db->lastErrorCode() == SQLITE_CONSTRAINT)
                dedupTrace(
                    QStringLiteral("File update failed with Error code - %1 ").arg(db->lastErrorCode()));
            const QDateTime stored = QDateTime::fromString(
                stringForQuery(
                    *db,
                    QStringLiteral("SELECT FILE_LMD FROM zpfile WHERE NAME = ? AND BKSET_NAME = ? AND "
                                   "DIRID = ?"),
                    name, setName, folderId),
                lmdFormat());
            const QDateTime reported = QDateTime::fromString(lmd.toString(), lmdFormat());
            if (stored.isValid() && reported.isValid() && reported > stored)
                db->executeUpdate(
                    QStringLiteral("UPDATE zpfile SET BACKUP_STATUS = ?,FILE_LMD = ? WHERE NAME = ? "
                                   "AND  BKSET_NAME = ? AND DIRID = ?"),
                    1, lmd, name, setName, folderId);
        }
        const int code = db->lastErrorCode();
        if (code != SQLITE_OK && code != SQLITE_CONSTRAINT && code != SQLITE_ROW && code != SQLITE_DONE) {
            dedupTrace(QStringLiteral("Set Checksum:  InsertRecords Error code - %1 ").arg(code));
            dedupTrace(QStringLiteral("Record values: %1 ").arg(describe(values)));
        }
        if (++count % kYieldEvery == 0)
            pauseAfterBatch(type, fromCacheDB, naCount, backupType);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Checksum, seek-id and status updates

bool DataBaseController::updateZpfile(const QVariantList &records, const QString &profile,
                                      const QString &backupType)
{
    const bool ran = queuedTransaction(QStringLiteral("setInZpfile"), [&](QBDatabase *db) {
        setInZpfile(records, profile, db, backupType);
    });
    announceChange();
    return ran;
}

bool DataBaseController::setInZpfile(const QVariantList &records, const QString &profile, QBDatabase *db,
                                     const QString &backupType)
{
    return updateFileRows(records, profile, db, backupType,
                          {"HASH_VALUE", "FILE_LMD", "FILE_SIZE", "SEEK_ID", "FULLPATHSEEK_ID",
                           "BACKUP_STATUS", "CDP_CONSIDERED", "LINK_CONSIDERED"},
                          false, false);
}

bool DataBaseController::updateSeekIDInZpfile(const QVariantList &records, const QString &profile,
                                              const QString &backupType)
{
    return queuedTransaction(QStringLiteral("setSeekIDInZpfile"),
                             [&](QBDatabase *db) { setSeekIDInZpfile(records, profile, db, backupType); });
}

bool DataBaseController::setSeekIDInZpfile(const QVariantList &records, const QString &profile,
                                           QBDatabase *db, const QString &backupType)
{
    return updateFileRows(records, profile, db, backupType,
                          {"FILE_LMD", "FILE_SIZE", "SEEK_ID", "FULLPATHSEEK_ID", "BACKUP_STATUS",
                           "CDP_CONSIDERED", "LINK_CONSIDERED"},
                          false, false);
}

bool DataBaseController::updateChecksumConsideredAndBackupstatusInZpfile(const QVariantList &records,
                                                                         const QString &profile,
                                                                         const QString &backupType)
{
    const bool ran = queuedTransaction(
        QStringLiteral("setChecksumConsideredAndBackupstatusInZpfile"), [&](QBDatabase *db) {
            setChecksumConsideredAndBackupstatusInZpfile(records, profile, db, backupType);
        });
    announceChange();
    if (!ran)
        dedupTrace(QStringLiteral("Exception while updateChecksumConsideredAndBackupstatusInZpfile %1 ")
                       .arg(QStringLiteral("cancelled")));
    return ran;
}

bool DataBaseController::setChecksumConsideredAndBackupstatusInZpfile(const QVariantList &records,
                                                                      const QString &profile, QBDatabase *db,
                                                                      const QString &backupType)
{
    return updateFileRows(
        records, profile, db, backupType,
        {"HASH_VALUE", "FILE_LMD", "FILE_SIZE", "SEEK_ID", "FULLPATHSEEK_ID", "CONSIDERED", "BACKUP_STATUS"},
        true, true);
}

bool DataBaseController::updateChecksumAndConsideredInZpfile(const QVariantList &records,
                                                             const QString &profile,
                                                             const QString &backupType)
{
    return queuedTransaction(QStringLiteral("setChecksumAndConsideredInZpfile"), [&](QBDatabase *db) {
        setChecksumAndConsideredInZpfile(records, profile, db, backupType);
    });
}

bool DataBaseController::setChecksumAndConsideredInZpfile(const QVariantList &records, const QString &profile,
                                                          QBDatabase *db, const QString &backupType)
{
    return updateFileRows(records, profile, db, backupType,
                          {"HASH_VALUE", "FILE_LMD", "FILE_SIZE", "SEEK_ID", "FULLPATHSEEK_ID", "CONSIDERED"},
                          false, false);
}

bool DataBaseController::updateConsideredInZpfileBasedOnBackupStatusForProfile(const QString &profile,
                                                                               const QString &backupType)
{
    return queuedTransaction(
        QStringLiteral("updateConsideredBasedOnBackupStatusForProfile"),
        [&](QBDatabase *db) { updateConsideredBasedOnBackupStatusForProfile(profile, db, backupType); });
}

bool DataBaseController::updateConsideredBasedOnBackupStatusForProfile(const QString &profile, QBDatabase *db,
                                                                       const QString &backupType)
{
    if (!db)
        return false;
    const QString statement = QStringLiteral(
        "UPDATE zpfile SET CONSIDERED = ? WHERE BKSET_NAME = ? AND BACKUP_STATUS = ? AND EXCLUDED = ?");
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    db->executeUpdate(statement, 0, setName, 1, 0);
    const bool result = db->executeUpdate(statement, 1, setName, 0, 0);
    if (isBusyCode(db->lastErrorCode()))
        dedupTrace(QStringLiteral("updateConsideredBasedOnBackupStatusForProfile 1 error %1 ")
                       .arg(db->lastErrorMessage()));
    return result;
}

QList<qint64> DataBaseController::folderIdsForPaths(const QStringList &folderPaths,
                                                    const std::shared_ptr<QBDatabaseQueue> &queue)
{
    // A folder given with or without its trailing "/" names the same row.
    QStringList names;
    for (const QString &path : folderPaths)
        if (!path.isEmpty())
            names.append(folderStoredName(withoutTrailingSlashes(path)));
    QList<qint64> ids;
    directOn(queue, [&](QBDatabase *db) {
        forEachSlice(names, [&](const QStringList &slice) {
            auto rs = db->executeQueryWithArgumentsInArray(
                QStringLiteral("SELECT dirid FROM zpfolder WHERE NAME IN (%1)")
                    .arg(placeholders(slice.size())),
                toVariants(slice));
            while (rs && rs->next())
                ids.append(rs->longLongIntForColumnIndex(0));
        });
    });
    return ids;
}

bool DataBaseController::updateBackupStatusInZpfileForFolderPaths(const QStringList &folderPaths,
                                                                  const QString &profile,
                                                                  const QString &backupType)
{
    return setBackupStatusForFilePaths(folderIdsForPaths(folderPaths, qbdbq()), profile, backupType);
}

bool DataBaseController::setBackupStatusForFilePaths(const QList<qint64> &folderIds, const QString &profile,
                                                     const QString &backupType)
{
    bool result = false;
    queuedTransaction(QStringLiteral("setBackupStatusForFilePaths"), [&](QBDatabase *db) {
        result = updateBackupStatusForFilePaths(folderIds, profile, db, backupType);
    });
    return result;
}

bool DataBaseController::updateBackupStatusForFilePaths(const QList<qint64> &folderIds,
                                                        const QString &profile, QBDatabase *db,
                                                        const QString &backupType)
{
    if (folderIds.isEmpty())
        return true;
    if (!db)
        return false;
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    const QString assignments = typeOfUser() == AccountType::DedupDBFetch
                                    ? QStringLiteral("BACKUP_STATUS = 1, CONSIDERED = 0, LINK_CONSIDERED = 0")
                                    : QStringLiteral("BACKUP_STATUS = 1");
    bool result = true;
    forEachSlice(folderIds, [&](const QList<qint64> &slice) {
        QVariantList values = {setName};
        for (const qint64 id : slice)
            values.append(id);
        result = db->executeUpdateWithArgumentsInArray(
            QStringLiteral("UPDATE zpfile SET %1 WHERE BKSET_NAME = ? AND DIRID IN (%2)")
                .arg(assignments, placeholders(slice.size())),
            values);
        if (isBusyCode(db->lastErrorCode()))
            dedupTrace(QStringLiteral("updateBackupStatusForFilePaths 1 error %1 ").arg(db->lastErrorCode()));
    });
    return result;
}

bool DataBaseController::resetBackupStatusForAllFilesInZpfileForProfileForBackupType(
    const QString &profile, const QString &backupType)
{
    bool result = true;
    queuedAndAwaited([&](QBDatabase *db) {
        result = resetBackupStatusForAllFilesInZpfileForProfileWithDBForBackupType(profile, db, backupType);
    });
    return result;
}

bool DataBaseController::resetBackupStatusForAllFilesInZpfileForProfileWithDBForBackupType(
    const QString &profile, QBDatabase *db, const QString &backupType)
{
    if (!db)
        return false;
    const QString statement =
        typeOfUser() == AccountType::DedupDBFetch
            ? QStringLiteral("UPDATE zpfile SET BACKUP_STATUS = 1, CONSIDERED = 0, "
                             "LINK_CONSIDERED = 0 WHERE BKSET_NAME = ?")
            : QStringLiteral("UPDATE zpfile SET BACKUP_STATUS = 1 WHERE BKSET_NAME = ?");
    const bool result = db->executeUpdate(statement, getBackupsetStringWithBackupType(backupType, profile));
    if (isBusyCode(db->lastErrorCode()))
        dedupTrace(QStringLiteral("resetConsideredAndBackupStatusInZpfileForProfile 1 error %1 ")
                       .arg(db->lastErrorMessage()));
    return result;
}

void DataBaseController::insertFolderNameInDBWithNameForDedup(const QString &folderPath, QBDatabase *db)
{
    if (!db || folderPath.isEmpty())
        return;
    insertFolderChain(folderPath, db, true, false);
}

// ---------------------------------------------------------------------------------------------
// Missing paths and the previous-state copy

QVariantList DataBaseController::getSyncStatusForMissingFilePaths(const QStringList &paths,
                                                                  const QString &profile,
                                                                  const QString &backupType)
{
    QVariantList statuses;
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    direct([&](QBDatabase *db) {
        const StatementCacheScope cache(db);
        for (const QString &path : paths) {
            auto rs = db->executeQuery(kSelectStatusOfPath, fileStoredName(path),
                                       folderStoredName(parentPath(path)), setName);
            while (rs && rs->next())
                statuses.append(QVariantMap{{QStringLiteral("FILE_PATH"), path},
                                            {QStringLiteral("BACKUP_STATUS"), rs->intForColumnIndex(0)}});
            if (rs)
                rs->close();
            if (db->hadError())
                dedupTrace(QStringLiteral("deleteFilesFromFileTableWithFilePaths 1 error %1 ")
                               .arg(db->lastErrorMessage()));
        }
    });
    return statuses;
}

bool DataBaseController::deleteMissingFilePathsBeforeBackup(const QStringList &paths, const QString &profile,
                                                            const QString &backupType)
{
    bool result = false;
    if (const auto main = qbdbq())
        main->inTransaction([&](QBDatabase *db, bool *) {
            if (db)
                result = deleteFilesFromFileTableWithFilePaths(paths, profile, db, backupType);
        });
    return result;
}

bool DataBaseController::updateStatusinCacheDBForFilePathsForProfileNameForBackupTypeSetStatus(
    const QStringList &paths, const QString &profile, const QString &backupType, bool status)
{
    QVariantMap parameters = requestRecord(profile, backupType);
    parameters.insert(QStringLiteral("input_data"), paths);
    parameters.insert(QStringLiteral("input_data1"), status);
    const bool ran = queued(QStringLiteral("updateStatusinCacheDBForFilePaths"),
                            [&] { updateStatusinCacheDBForFilePaths(parameters); });
    if (!ran)
        dedupTrace(QStringLiteral("Exception while updateStatusinDBForFilePaths %1 ")
                       .arg(QStringLiteral("cancelled")));
    return ran;
}

bool DataBaseController::resetBackupStatusForAllFilesInCacheDBZpfileForProfile(const QString &profile,
                                                                               const QString &backupType)
{
    const QVariantMap parameters = requestRecord(profile, backupType);
    const bool ran = queued(QStringLiteral("resetStatusinCacheDBForFilePaths"),
                            [&] { resetStatusinCacheDBForFilePaths(parameters); });
    if (!ran)
        dedupTrace(QStringLiteral("Exception while updateStatusinDBForFilePaths %1 ")
                       .arg(QStringLiteral("cancelled")));
    return ran;
}

bool DataBaseController::resetStatusinCacheDBForFilePaths(const QVariantMap &parameters)
{
    const auto previous = qbdbq_prev();
    if (!previous)
        return true;
    bool result = false;
    previous->inTransaction([&](QBDatabase *db, bool *) {
        if (db)
            result = resetBackupStatusForAllFilesInZpfileForProfileWithDBForBackupType(
                parameters.value(QStringLiteral("profile")).toString(), db,
                parameters.value(QStringLiteral("backupType")).toString());
    });
    return result;
}

bool DataBaseController::resetStatusinMainDBForFilePaths(const QVariantMap &parameters)
{
    bool result = false;
    if (const auto main = qbdbq())
        main->inTransaction([&](QBDatabase *db, bool *) {
            if (db)
                result = resetBackupStatusForAllFilesInZpfileForProfileWithDBForBackupType(
                    parameters.value(QStringLiteral("profile")).toString(), db,
                    parameters.value(QStringLiteral("backupType")).toString());
        });
    return result;
}

bool DataBaseController::updateBackupStatusInCacheDBZpfileForFolderPaths(const QStringList &folderPaths,
                                                                         const QString &profile,
                                                                         const QString &backupType)
{
    const auto previous = qbdbq_prev();
    if (!previous)
        return true;
    return setBackupStatusForFilePathsForCacheDB(folderIdsForPaths(folderPaths, previous), profile,
                                                 backupType);
}

bool DataBaseController::setBackupStatusForFilePathsForCacheDB(const QList<qint64> &folderIds,
                                                               const QString &profile,
                                                               const QString &backupType)
{
    bool result = false;
    queuedTransactionOn(
        QStringLiteral("setBackupStatusForFilePathsforCacheDB"), [this] { return qbdbq_prev(); },
        [&](QBDatabase *db) { result = updateBackupStatusForFilePaths(folderIds, profile, db, backupType); });
    return result;
}
