// Checksum passes, look-ups by checksum and the checksum table, including its updates by the
// link flow, the sync check and the failed-backup reset.

#include "engine/database/DataBaseController.h"
#include "engine/database/DataBaseController_Private.h"

#include "common/database/QBDatabaseAdditions.h"
#include "common/database/QBDatabaseQueue.h"

#include <QSet>

#include <thread>

using namespace dbc;

namespace {
const QString kUpdateFolderSeekId = QStringLiteral("UPDATE zpfolder SET SEEK_ID = ? WHERE NAME = ?");

// Column of zpfile set from the result record's key; CONSIDERED is always set to 1.
QString recordKeyForColumn(const QString &column)
{
    static const QHash<QString, QString> keys = {{"HASH_VALUE", "CHECKSUM_VALUE"},
                                                 {"FILE_LMD", "CHECKSUM_FILELMD"},
                                                 {"FILE_SIZE", "CHECKSUM_FILESIZE"},
                                                 {"SEEK_ID", "CHECKSUM_FILESEEKID"},
                                                 {"FULLPATHSEEK_ID", "CHECKSUM_FULLPATHSEEKID"},
                                                 {"BACKUP_STATUS", "BACKUP_STATUS"},
                                                 {"CDP_CONSIDERED", "CDP_CONSIDERED"},
                                                 {"LINK_CONSIDERED", "LINK_CONSIDERED"}};
    return keys.value(column);
}

QVariantMap checksumFileRecord(const QBResultSet &rs)
{
    return {{QStringLiteral("FILE_PATH"), joinedPath(rs.stringForColumnIndex(1), rs.stringForColumnIndex(0))},
            {QStringLiteral("CHECKSUM_FILELMD"), rs.stringForColumnIndex(2)},
            {QStringLiteral("FILE_SIZE"), QVariant::fromValue(rs.longLongIntForColumnIndex(3))},
            {QStringLiteral("CHECKSUM_FILESEEKID"), rs.stringForColumnIndex(4)},
            {QStringLiteral("CHECKSUM_FOLDERSEEKID"), rs.stringForColumnIndex(5)},
            {QStringLiteral("CHECKSUM_FULLPATHSEEKID"), rs.stringForColumnIndex(6)},
            {QStringLiteral("CHECKSUM_VALUE"), rs.stringForColumnIndex(7)}};
}

QVariantMap checksumTableRecord(const QBResultSet &rs)
{
    return {{QStringLiteral("FILE_PATH"), joinedPath(rs.stringForColumnIndex(0), rs.stringForColumnIndex(1))},
            {QStringLiteral("CHECKSUM_VALUE"), rs.stringForColumnIndex(2)},
            {QStringLiteral("VERSION"), rs.intForColumnIndex(3)},
            {QStringLiteral("BACKUP_STATUS"), rs.intForColumnIndex(4)}};
}

QStringList withoutEmpty(const QStringList &values)
{
    QStringList kept;
    kept.reserve(values.size());
    for (const QString &value : values)
        if (!value.isEmpty())
            kept.append(value);
    return kept;
}

QStringList distinct(const QStringList &values)
{
    QStringList kept;
    QSet<QString> seen;
    for (const QString &value : values)
        if (!seen.contains(value)) {
            seen.insert(value);
            kept.append(value);
        }
    return kept;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Checksum passes

QVariantList DataBaseController::fetchFilesFromDBForCheckSumCalculationWithOffSet(quint64 rowId,
                                                                                  const QString &profile,
                                                                                  const QString &backupType,
                                                                                  bool backupStatus1)
{
    QVariantList result;
    direct([&](QBDatabase *db) {
        auto rs = db->executeQuery(
            QStringLiteral(
                "SELECT zpfile.rowid, zpfolder.NAME, zpfile.NAME FROM zpfile INNER JOIN zpfolder ON "
                "zpfile.DIRID = zpfolder.DIRID WHERE zpfile.HASH_VALUE = ? AND zpfile.BKSET_NAME = ? "
                "AND zpfile.rowid > ?%1 ORDER BY zpfile.rowid LIMIT ?")
                .arg(backupStatus1 ? QStringLiteral(" AND zpfile.BACKUP_STATUS = 1") : QString()),
            QStringLiteral(""), getBackupsetStringWithBackupType(backupType, profile), qint64(rowId),
            kOnlineWindow);
        std::optional<quint64> last;
        int count = 0;
        while (rs && rs->next()) {
            result.append(joinedPath(rs->stringForColumnIndex(1), rs->stringForColumnIndex(2)));
            last = rs->unsignedLongLongIntForColumnIndex(0);
            if (++count % kYieldEvery == 0)
                std::this_thread::yield();
        }
        if (last)
            result.append(QVariant::fromValue(*last));
    });
    return result;
}

QVariantList DataBaseController::fetchFilesFromDBForCheckSumCalculationWithOffSetForDedup(
    quint64 rowId, const QString &profile, const QString &backupType)
{
    QVariantList result;
    direct([&](QBDatabase *db) {
        auto rs = db->executeQuery(
            QStringLiteral(
                "SELECT zpfile.rowid, zpfolder.NAME, zpfile.NAME FROM zpfile INNER JOIN zpfolder ON "
                "zpfile.DIRID = zpfolder.DIRID WHERE zpfile.CDP_CONSIDERED = 1 AND "
                "zpfile.BKSET_NAME = ? AND zpfile.rowid > ? ORDER BY zpfile.rowid LIMIT ?"),
            getBackupsetStringWithBackupType(backupType, profile), qint64(rowId), kOnlineWindow);
        std::optional<quint64> last;
        int count = 0;
        while (rs && rs->next()) {
            result.append(joinedPath(rs->stringForColumnIndex(1), rs->stringForColumnIndex(2)));
            last = rs->unsignedLongLongIntForColumnIndex(0);
            if (++count % kYieldEvery == 0)
                std::this_thread::yield();
        }
        if (last)
            result.append(QVariant::fromValue(*last));
    });
    return result;
}

// ---------------------------------------------------------------------------------------------
// Writing checksums and seek ids

bool DataBaseController::updateFileRows(const QVariantList &records, const QString &profile, QBDatabase *db,
                                        const QString &backupType, const QStringList &columns,
                                        bool logEveryError, bool yield)
{
    if (!db)
        return false;
    QStringList assignments;
    QStringList keys;
    for (const QString &column : columns) {
        if (column == QLatin1String("CONSIDERED")) {
            assignments.append(QStringLiteral("CONSIDERED = 1"));
            continue;
        }
        assignments.append(column + QStringLiteral(" = ?"));
        keys.append(recordKeyForColumn(column));
    }
    const QString fileUpdate =
        QStringLiteral("UPDATE zpfile SET %1 WHERE NAME = ? AND BKSET_NAME = ? AND DIRID "
                       "IN (SELECT DIRID FROM zpfolder WHERE NAME = ?)")
            .arg(assignments.join(QStringLiteral(", ")));
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    const auto shouldLog = [&](int code) {
        return logEveryError ? (code > SQLITE_OK && code < SQLITE_ROW) : isBusyCode(code);
    };
    const StatementCacheScope cache(db);
    bool result = true;
    int count = 0;
    for (const QVariant &entry : records) {
        if (mShouldStopDBOperation)
            break;
        const QVariantMap record = entry.toMap();
        const QString path = record.value(QStringLiteral("CHECKSUM_FILENAME")).toString();
        if (!path.startsWith(QLatin1Char('/')))
            continue;
        const QString folderName = folderStoredName(parentPath(path));
        QVariantList values;
        for (const QString &key : std::as_const(keys))
            values.append(recordValue(record, key));
        values << fileStoredName(path) << setName << folderName;
        db->executeUpdateWithArgumentsInArray(fileUpdate, values);
        if (shouldLog(db->lastErrorCode()))
            dedupTrace(QStringLiteral("addCheckSumWithFileDetails in zpfile  error %1 ")
                           .arg(db->lastErrorMessage()));
        // A record without a folder seek id leaves the folder's as it is.
        if (record.contains(QStringLiteral("CHECKSUM_FOLDERSEEKID"))) {
            result = db->executeUpdate(kUpdateFolderSeekId, recordValue(record, "CHECKSUM_FOLDERSEEKID"),
                                       folderName);
            if (shouldLog(db->lastErrorCode()))
                dedupTrace(QStringLiteral("addCheckSumWithFileDetails in zpfolder error %1 ")
                               .arg(db->lastErrorMessage()));
        }
        if (yield && ++count % kYieldEvery == 0)
            std::this_thread::yield();
    }
    return result;
}

bool DataBaseController::updateChecksumForFileDetails(const QVariantList &records, const QString &profile,
                                                      const QString &backupType)
{
    queuedTransaction(QStringLiteral("updateChecksumForFileDetails"),
                      [&](QBDatabase *db) { addCheckSumWithFileDetails(records, profile, db, backupType); });
    return true;
}

bool DataBaseController::addCheckSumWithFileDetails(const QVariantList &records, const QString &profile,
                                                    QBDatabase *db, const QString &backupType)
{
    return updateFileRows(records, profile, db, backupType,
                          {"HASH_VALUE", "FILE_LMD", "FILE_SIZE", "SEEK_ID", "FULLPATHSEEK_ID"}, false,
                          false);
}

// ---------------------------------------------------------------------------------------------
// Look-ups by checksum

QVariantList DataBaseController::readChecksumFiles(const QStringList &checksums, bool groupPerChecksum,
                                                   const QString &profile, const QString &backupType)
{
    QVariantList records;
    const QStringList wanted = distinct(checksums);
    if (wanted.isEmpty())
        return records;
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    direct([&](QBDatabase *db) {
        forEachSlice(wanted, [&](const QStringList &slice) {
            QVariantList values = {setName};
            values.append(toVariants(slice));
            QString statement =
                QStringLiteral(
                    "SELECT zpfile.NAME, zpfolder.NAME, zpfile.FILE_LMD, zpfile.FILE_SIZE, "
                    "zpfile.SEEK_ID, zpfolder.SEEK_ID, zpfile.FULLPATHSEEK_ID, zpfile.HASH_VALUE FROM "
                    "zpfile INNER JOIN zpfolder ON zpfile.DIRID = zpfolder.DIRID WHERE "
                    "zpfile.BKSET_NAME = ? AND zpfile.EXCLUDED = 0 AND zpfile.CONSIDERED = 0 AND "
                    "zpfile.HASH_VALUE IN (%1)")
                    .arg(placeholders(slice.size()));
            if (groupPerChecksum) {
                statement += QStringLiteral(" GROUP BY zpfile.HASH_VALUE LIMIT ?");
                values.append(slice.size());
            }
            auto rs = db->executeQueryWithArgumentsInArray(statement, values);
            int count = 0;
            while (rs && rs->next()) {
                records.append(checksumFileRecord(*rs));
                if (++count % kYieldEvery == 0)
                    std::this_thread::yield();
            }
        });
    });
    // Marked after the read, so each file is handed out once.
    QStringList paths;
    for (const QVariant &record : std::as_const(records))
        paths.append(record.toMap().value(QStringLiteral("FILE_PATH")).toString());
    if (!paths.isEmpty())
        setConsideredForFilePaths(paths, profile, backupType);
    return records;
}

QVariantMap DataBaseController::fetchSingleFileWithChecksumsInfo(const QStringList &checksums,
                                                                 const QString &profile,
                                                                 const QString &backupType)
{
    QVariantMap result;
    for (const QVariant &record : readChecksumFiles(checksums, true, profile, backupType))
        result.insert(record.toMap().value(QStringLiteral("CHECKSUM_VALUE")).toString(), record);
    return result;
}

QVariantMap DataBaseController::fetchAllFilesForChecksum(const QString &checksum, const QString &profile,
                                                         const QString &backupType)
{
    return {{checksum, readChecksumFiles({checksum}, false, profile, backupType)}};
}

QVariantList DataBaseController::fetchAllFilesForMultipleChecksums(const QStringList &checksums,
                                                                   const QString &profile,
                                                                   const QString &backupType)
{
    return readChecksumFiles(checksums, false, profile, backupType);
}

QString DataBaseController::fetchCheckSumForFileName(const QString &path, const QString &profile,
                                                     const QString &backupType)
{
    QString checksum = QStringLiteral("");
    direct([&](QBDatabase *db) {
        auto rs = db->executeQuery(
            QStringLiteral(
                "SELECT zpfile.HASH_VALUE FROM zpfile INNER JOIN zpfolder ON zpfile.DIRID = "
                "zpfolder.DIRID WHERE zpfile.BKSET_NAME = ? AND zpfile.NAME = ? AND zpfolder.NAME = ?"),
            getBackupsetStringWithBackupType(backupType, profile), fileStoredName(path),
            folderStoredName(parentPath(path)));
        while (rs && rs->next())
            checksum = rs->stringForColumnIndex(0);
    });
    if (!checksum.isEmpty())
        setConsideredForChecksums({checksum}, profile, backupType, true);
    return checksum;
}

// ---------------------------------------------------------------------------------------------
// Checksum table

bool DataBaseController::insertBackupHashValuesIntoCheckSumTable(const QStringList &checksums)
{
    bool result = false;
    const auto main = qbdbq();
    if (!main)
        return result;
    main->inTransaction([&](QBDatabase *db, bool *) {
        if (!db)
            return;
        result = true;
        forEachSlice(distinct(checksums), [&](const QStringList &slice) {
            result = db->executeUpdateWithArgumentsInArray(
                QStringLiteral(
                    "INSERT OR IGNORE INTO zpchecksum (HASH_VALUE) SELECT DISTINCT HASH_VALUE FROM "
                    "zpfile WHERE HASH_VALUE IN (%1)")
                    .arg(placeholders(slice.size())),
                toVariants(slice));
            if (db->hadError())
                interactiveTrace(
                    QStringLiteral("Insert backup hash value failed with %1 ").arg(db->lastErrorMessage()));
        });
    });
    return result;
}

bool DataBaseController::ensureChecksumConsideredTable(QBDatabase *db) const
{
    if (!tableExists(*db, QStringLiteral("zpchecksum")))
        return false;
    return db->executeUpdate(
        QStringLiteral("CREATE TABLE IF NOT EXISTS zpchecksum_considered (HASH_VALUE char(80), BKSET_NAME "
                       "char(50), CONSIDERED integer DEFAULT 0, PRIMARY KEY (HASH_VALUE, BKSET_NAME))"));
}

bool DataBaseController::deleteRecordsFromChecksumForProfileForBackupType(const QString &profile,
                                                                          const QString &backupType)
{
    bool result = false;
    const bool ran =
        queuedTransaction(QStringLiteral("deleteRecordsFromChecksumForProfile"), [&](QBDatabase *db) {
            result = deleteRecordsFromChecksumForProfileWithDBForBackupType(profile, db, backupType);
        });
    return ran && result;
}

bool DataBaseController::deleteRecordsFromChecksumForProfileWithDBForBackupType(const QString &,
                                                                                QBDatabase *db,
                                                                                const QString &)
{
    if (!db)
        return false;
    const bool result = db->executeUpdate(QStringLiteral("DELETE FROM zpchecksum"));
    if (db->hadError())
        dedupTrace(
            QStringLiteral("deleteRecordsFromChecksumForProfile 1 error %1 ").arg(db->lastErrorMessage()));
    // The considered marks of the older flow go with the checksums they belong to.
    if (tableExists(*db, QStringLiteral("zpchecksum_considered")))
        db->executeUpdate(QStringLiteral("DELETE FROM zpchecksum_considered"));
    return result;
}

bool DataBaseController::insertChecksumInzpchecksumForProfileName(const QString &profile,
                                                                  const QString &backupType)
{
    QVariantList rows;
    direct([&](QBDatabase *db) {
        auto rs = db->executeQuery(
            QStringLiteral(
                "SELECT HASH_VALUE, FULLPATHSEEK_ID, BACKUP_STATUS FROM zpfile WHERE BKSET_NAME = ? "
                "AND BACKUP_STATUS = 1 AND HASH_VALUE != ? GROUP BY HASH_VALUE ORDER BY MIN(rowid)"),
            getBackupsetStringWithBackupType(backupType, profile), QStringLiteral(""));
        while (rs && rs->next())
            rows.append(QVariantMap{{QStringLiteral("HASH_VALUE"), rs->stringForColumnIndex(0)},
                                    {QStringLiteral("FULLPATHSEEK_ID"), rs->stringForColumnIndex(1)},
                                    {QStringLiteral("BACKUP_STATUS"), rs->intForColumnIndex(2)}});
    });
    if (rows.isEmpty())
        return true;
    return updateChecksumTableForProfileForBackupTypeWithData(profile, backupType, rows);
}

bool DataBaseController::updateChecksumTableForProfileForBackupTypeWithData(const QString &profile,
                                                                            const QString &backupType,
                                                                            const QVariantList &rows)
{
    queuedTransaction(QStringLiteral("updateChecksumTableForProfile"), [&](QBDatabase *db) {
        updateChecksumTableForProfileWithDBForBackupTypeWithData(profile, db, backupType, rows);
    });
    return true;
}

bool DataBaseController::updateChecksumTableForProfileWithDBForBackupTypeWithData(const QString &,
                                                                                  QBDatabase *db,
                                                                                  const QString &,
                                                                                  const QVariantList &rows)
{
    if (!db)
        return false;
    const StatementCacheScope cache(db);
    bool result = true;
    for (const QVariant &entry : rows) {
        if (mShouldStopDBOperation)
            break;
        const QVariantMap row = entry.toMap();
        const bool inserted =
            db->executeUpdate(QStringLiteral("INSERT OR IGNORE INTO zpchecksum (HASH_VALUE, BACKUP_STATUS, "
                                             "FULLPATHSEEK_ID) VALUES (?,?,?)"),
                              row.value(QStringLiteral("HASH_VALUE")), recordValue(row, "BACKUP_STATUS"),
                              recordValue(row, "FULLPATHSEEK_ID"));
        // Every failed insert is traced, not only busy ones: a missing table otherwise leaves the
        // checksum pages empty without a word.
        if (!inserted || isBusyCode(db->lastErrorCode()))
            dedupTrace(
                QStringLiteral("updateChecksumTableForProfile 1 error %1 ").arg(db->lastErrorMessage()));
        result = result && inserted;
    }
    return result;
}

QVariantMap DataBaseController::fetchCheckSumWithOffSet(quint64 rowId, const QString &profile,
                                                        const QString &backupType)
{
    QStringList checksums;
    quint64 last = rowId;
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    direct([&](QBDatabase *db) {
        if (!ensureChecksumConsideredTable(db))
            return;
        auto rs = db->executeQuery(
            QStringLiteral(
                "SELECT zpchecksum.HASH_VALUE, zpchecksum.rowid FROM zpchecksum LEFT JOIN "
                "zpchecksum_considered C ON C.HASH_VALUE = zpchecksum.HASH_VALUE AND C.BKSET_NAME = ? "
                "WHERE IFNULL(C.CONSIDERED, 0) = 0 AND zpchecksum.rowid > ? ORDER BY zpchecksum.rowid "
                "LIMIT ?"),
            setName, qint64(rowId), kSyncCheckWindow);
        while (rs && rs->next()) {
            checksums.append(rs->stringForColumnIndex(0));
            last = std::max(last, rs->unsignedLongLongIntForColumnIndex(1));
        }
    });
    if (!checksums.isEmpty())
        setConsideredForChecksums(checksums, profile, backupType, true);
    return {{QStringLiteral("HASH_VALUES"), checksums},
            {QStringLiteral("ROW_ID"), QVariant::fromValue(last)}};
}

void DataBaseController::updateConsideredForChecksumsForProfileWithDBForBackupTypeCheck(
    const QStringList &checksums, const QString &profile, QBDatabase *db, const QString &backupType,
    bool check)
{
    if (!db || checksums.isEmpty() || !ensureChecksumConsideredTable(db))
        return;
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    forEachSlice(distinct(checksums), [&](const QStringList &slice) {
        QVariantList values = {setName, check ? 1 : 0};
        values.append(toVariants(slice));
        db->executeUpdateWithArgumentsInArray(
            QStringLiteral(
                "INSERT OR REPLACE INTO zpchecksum_considered (HASH_VALUE, BKSET_NAME, CONSIDERED) "
                "SELECT HASH_VALUE, ?, ? FROM zpchecksum WHERE HASH_VALUE IN (%1)")
                .arg(placeholders(slice.size())),
            values);
        if (isBusyCode(db->lastErrorCode()))
            dedupTrace(
                QStringLiteral("updateConsideredForChecksums 1 error %1 ").arg(db->lastErrorMessage()));
    });
}

void DataBaseController::setConsideredInZpchecksumAsValue(bool value, const QString &path,
                                                          const QString &profile, const QString &backupType)
{
    queuedWithoutWaiting([=, this](QBDatabase *db) {
        updateConsideredInZpchecksumAsValue(value, path, profile, db, backupType);
    });
}

void DataBaseController::updateConsideredInZpchecksumAsValue(bool value, const QString &path,
                                                             const QString &profile, QBDatabase *db,
                                                             const QString &backupType)
{
    if (!db || path.isEmpty() || !ensureChecksumConsideredTable(db))
        return;
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    db->executeUpdate(
        QStringLiteral(
            "INSERT OR REPLACE INTO zpchecksum_considered (HASH_VALUE, BKSET_NAME, CONSIDERED) SELECT "
            "zpchecksum.HASH_VALUE, ?, ? FROM zpchecksum WHERE zpchecksum.HASH_VALUE IN (SELECT "
            "zpfile.HASH_VALUE FROM zpfile INNER JOIN zpfolder ON zpfile.DIRID = zpfolder.DIRID WHERE "
            "zpfile.BKSET_NAME = ? AND zpfile.NAME = ? AND zpfolder.NAME = ?)"),
        setName, value ? 1 : 0, setName, fileStoredName(path), folderStoredName(parentPath(path)));
    if (isBusyCode(db->lastErrorCode()))
        dedupTrace(QStringLiteral("updateConsideredIn zpchecksum  error %1 ").arg(db->lastErrorMessage()));
}

// ---------------------------------------------------------------------------------------------
// Sync check and failed-backup reset of the file table

bool DataBaseController::updateMasterDB(const QString &profile, const QString &backupType,
                                        const QVariantList &rowIds)
{
    bool result = true;
    queuedAndAwaited([&](QBDatabase *db) {
        result = resetBackupStatusAndConsideredForSyncMatchFilesInZpfileForProfile(profile, db, backupType,
                                                                                   rowIds);
    });
    announceChange();
    return result;
}

bool DataBaseController::resetBackupStatusAndConsideredForSyncMatchFilesInZpfileForProfile(
    const QString &profile, QBDatabase *db, const QString &backupType, const QVariantList &rowIds)
{
    if (!db)
        return false;
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    bool result = true;
    forEachSlice(rowIds, [&](const QVariantList &slice) {
        QVariantList values;
        for (const QVariant &rowId : slice)
            values.append(rowId.toLongLong());
        values.append(setName);
        result = db->executeUpdateWithArgumentsInArray(
            QStringLiteral(
                "Update zpfile set BACKUP_STATUS = 0, CONSIDERED = 1 where rowid IN(%1) AND BKSET_NAME "
                "= ?")
                .arg(placeholders(slice.size())),
            values);
        if (isBusyCode(db->lastErrorCode()))
            dedupTrace(QStringLiteral("resetConsideredAndBackupStatusInZpfileForProfile 1 error %1 ")
                           .arg(db->lastErrorMessage()));
    });
    return result;
}

bool DataBaseController::updateMasterDBBackupStatusForFailedBackup(const QString &profile,
                                                                   const QString &backupType,
                                                                   const QStringList &checksums,
                                                                   const QStringList &fullPathSeekIds)
{
    bool result = true;
    queuedAndAwaited([&](QBDatabase *db) {
        result = resetBackupStatusForFailedBackedupFilesInZpfileForProfile(profile, db, backupType, checksums,
                                                                           fullPathSeekIds);
    });
    return result;
}

bool DataBaseController::resetBackupStatusForFailedBackedupFilesInZpfileForProfile(
    const QString &profile, QBDatabase *db, const QString &backupType, const QStringList &checksums,
    const QStringList &fullPathSeekIds)
{
    if (!db)
        return false;
    // Rows need both their checksum and their full-path seek id in the lists; the seek ids are
    // matched here so that each list can go to SQLite in slices of its own.
    const QSet<QString> seekIds(fullPathSeekIds.cbegin(), fullPathSeekIds.cend());
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    QVariantList rowIds;
    forEachSlice(distinct(checksums), [&](const QStringList &slice) {
        QVariantList values = {setName};
        values.append(toVariants(slice));
        auto rs = db->executeQueryWithArgumentsInArray(
            QStringLiteral(
                "SELECT rowid, FULLPATHSEEK_ID FROM zpfile WHERE BKSET_NAME = ? AND HASH_VALUE IN (%1)")
                .arg(placeholders(slice.size())),
            values);
        while (rs && rs->next())
            if (seekIds.contains(rs->stringForColumnIndex(1)))
                rowIds.append(rs->longLongIntForColumnIndex(0));
    });
    bool result = true;
    forEachSlice(rowIds, [&](const QVariantList &slice) {
        result = db->executeUpdateWithArgumentsInArray(
            QStringLiteral("Update zpfile set BACKUP_STATUS = -1 where rowid IN(%1)")
                .arg(placeholders(slice.size())),
            slice);
        if (isBusyCode(db->lastErrorCode()))
            dedupTrace(QStringLiteral("resetConsideredAndBackupStatusInZpfileForProfile 1 error %1 ")
                           .arg(db->lastErrorMessage()));
    });
    return result;
}

// ---------------------------------------------------------------------------------------------
// Checksum table of the link flow

QVariantMap DataBaseController::checksumTableMatches(const QStringList &checksums, bool backedUpOnly)
{
    QStringList notBackedUp;
    QVariantMap backedUp;
    direct([&](QBDatabase *db) {
        forEachSlice(distinct(checksums), [&](const QStringList &slice) {
            auto rs = db->executeQueryWithArgumentsInArray(
                QStringLiteral(
                    "SELECT DIR_NAME,FILE_NAME,HASH_VALUE,VERSION,BACKUP_STATUS FROM zpchecksum WHERE "
                    "HASH_VALUE IN (%1)%2")
                    .arg(placeholders(slice.size()),
                         backedUpOnly ? QStringLiteral(" AND BACKUP_STATUS = 0") : QString()),
                toVariants(slice));
            while (rs && rs->next()) {
                const QString checksum = rs->stringForColumnIndex(2);
                if (rs->intForColumnIndex(4) == 1)
                    notBackedUp.append(checksum);
                else
                    backedUp.insert(checksum, checksumTableRecord(*rs));
            }
        });
    });
    QVariantMap result;
    if (!notBackedUp.isEmpty())
        result.insert(QStringLiteral("checksumTableNonBackedUpFiles"), notBackedUp);
    if (!backedUp.isEmpty())
        result.insert(QStringLiteral("checksumTableBackedUpFiles"), backedUp);
    return result;
}

QVariantMap DataBaseController::fetchMatchingFilesInChecksumTableForChecksums(const QStringList &checksums,
                                                                              quint64, const QString &,
                                                                              const QString &)
{
    return checksumTableMatches(checksums, false);
}

QVariantMap DataBaseController::fetchMatchingBackedUpFilesInChecksumTableForChecksums(
    const QStringList &checksums, quint64, const QString &, const QString &)
{
    return checksumTableMatches(checksums, true);
}

bool DataBaseController::updateLinkConsideredForSeekIds(const QStringList &fullPathSeekIds, int value)
{
    bool result = false;
    const auto main = qbdbq();
    if (!main)
        return result;
    main->inTransaction([&](QBDatabase *db, bool *) {
        if (!db)
            return;
        result = true;
        // An empty seek id would name every file that has none yet.
        forEachSlice(distinct(withoutEmpty(fullPathSeekIds)), [&](const QStringList &slice) {
            QVariantList values = {value};
            values.append(toVariants(slice));
            result = db->executeUpdateWithArgumentsInArray(
                QStringLiteral("UPDATE zpfile SET LINK_CONSIDERED = ? WHERE FULLPATHSEEK_ID IN (%1)")
                    .arg(placeholders(slice.size())),
                values);
            if (db->hadError())
                interactiveTrace(QStringLiteral("Update Link considered falg failed with %1 ")
                                     .arg(db->lastErrorMessage()));
        });
    });
    return result;
}

bool DataBaseController::updateBackupDetailsIntoChekcksumTable(const QVariantList &records)
{
    if (records.isEmpty())
        return false;
    bool result = false;
    for (const QVariant &entry : records) {
        QVariantMap record = entry.toMap();
        record.insert(QStringLiteral("CHECKSUM_VALUE"), record.value(QStringLiteral("CHECKSUM")));
        result = updateBackupDetailsInChekcksumTable(record);
    }
    return result;
}

bool DataBaseController::updateBackupDetailsInChekcksumTable(const QVariantMap &record)
{
    // Each record commits by itself: what was confirmed stays confirmed whatever follows.
    bool result = false;
    direct([&](QBDatabase *db) {
        const QString path = record.value(QStringLiteral("FILE_PATH")).toString();
        result = db->executeUpdate(
            QStringLiteral("UPDATE zpchecksum SET VERSION = ?,BACKUP_STATUS = ?,DIR_NAME = "
                           "?, FILE_NAME = ? WHERE HASH_VALUE = ? AND BACKUP_STATUS = 1"),
            record.value(QStringLiteral("VERSION")).toInt(), 0, folderStoredName(parentPath(path)),
            fileStoredName(path), record.value(QStringLiteral("CHECKSUM_VALUE")).toString());
        if (db->hadError())
            interactiveTrace(QStringLiteral("Update zpchecksum table post backup failed with %1 ")
                                 .arg(db->lastErrorMessage()));
    });
    return result;
}

bool DataBaseController::insertChangedChecksumIntoChekcksumTable(const QVariantMap &record)
{
    bool result = false;
    direct([&](QBDatabase *db) {
        const QString path = record.value(QStringLiteral("FILE_PATH")).toString();
        result = db->executeUpdate(
            QStringLiteral(
                "INSERT OR IGNORE INTO zpchecksum (HASH_VALUE,BACKUP_STATUS,FULLPATHSEEK_ID,DIR_NAME,"
                "FILE_NAME,VERSION) VALUES(?,?,?,?,?,?)"),
            record.value(QStringLiteral("CHECKSUM_VALUE")).toString(), 0,
            record.value(QStringLiteral("FULLPATH_SEEKID")).toString(), folderStoredName(parentPath(path)),
            fileStoredName(path), record.value(QStringLiteral("VERSION")).toInt());
        if (db->hadError())
            interactiveTrace(
                QStringLiteral("Insert zpchecksum table post backup checksum changed failed with %1 ")
                    .arg(db->lastErrorMessage()));
    });
    return result;
}

bool DataBaseController::deleteWaitingHashValuesFromZpChecksumTable()
{
    bool result = false;
    direct([&](QBDatabase *db) {
        result = db->executeUpdate(QStringLiteral("DELETE FROM zpchecksum WHERE BACKUP_STATUS = 1"));
        if (db->hadError())
            interactiveTrace(
                QStringLiteral("Delete waiting checksums failed with %1 ").arg(db->lastErrorMessage()));
    });
    return result;
}

bool DataBaseController::deleteAllHashValuesFromZpChecksumTable()
{
    bool result = false;
    direct([&](QBDatabase *db) {
        result = db->executeUpdate(QStringLiteral("DELETE FROM zpchecksum"));
        if (db->hadError())
            interactiveTrace(
                QStringLiteral("Delete from checksum table error %1 ").arg(db->lastErrorMessage()));
        if (tableExists(*db, QStringLiteral("zpchecksum_considered")))
            db->executeUpdate(QStringLiteral("DELETE FROM zpchecksum_considered"));
    });
    return result;
}

bool DataBaseController::resetLinkConsideredForNonBackedUpFiles()
{
    bool result = false;
    direct([&](QBDatabase *db) {
        result = db->executeUpdate(
            QStringLiteral("UPDATE zpfile SET LINK_CONSIDERED = ? WHERE BACKUP_STATUS = ?"), 0, 1);
        if (db->hadError())
            interactiveTrace(
                QStringLiteral("Update Link considered falg failed with %1 ").arg(db->lastErrorMessage()));
    });
    return result;
}

QVariantMap DataBaseController::fetchHashValuesFromZpCheckSumTable(quint64 offset)
{
    QStringList checksums;
    quint64 last = offset;
    direct([&](QBDatabase *db) {
        auto rs =
            db->executeQuery(QStringLiteral("Select HASH_VALUE,rowid from zpchecksum WHERE BACKUP_STATUS = 1 "
                                            "AND rowid > ? ORDER BY rowid LIMIT ?"),
                             qint64(offset), kOnlineWindow);
        while (rs && rs->next()) {
            checksums.append(rs->stringForColumnIndex(0));
            last = std::max(last, rs->unsignedLongLongIntForColumnIndex(1));
        }
    });
    return {{QStringLiteral("HASH_VALUES"), checksums},
            {QStringLiteral("ROW_ID"), QVariant::fromValue(last)}};
}
