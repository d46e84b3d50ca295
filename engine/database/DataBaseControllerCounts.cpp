// File counts, sizes and the failed-file reports over the file table.

#include "engine/database/DataBaseController.h"
#include "engine/database/DataBaseController_Private.h"

#include "common/database/QBDatabaseQueue.h"

#include <thread>

using namespace dbc;

namespace {
const QString kEmpty = QStringLiteral("");
// The lists read files through their folder rows, so a file row whose folder row is gone (or never
// was) is never listed; counting it would report a file considered that no list carries, which the
// completion then reports as failed for no reason.
const QString kListedOnly =
    QStringLiteral(" AND EXISTS (SELECT 1 FROM zpfolder WHERE zpfolder.DIRID = zpfile.DIRID)");
} // namespace

int DataBaseController::count(const QString &conditions, const QVariantList &values)
{
    int total = 0;
    direct([&](QBDatabase *db) {
        auto rs = db->executeQueryWithArgumentsInArray(
            QStringLiteral("SELECT COUNT(NAME) FROM zpfile WHERE BKSET_NAME = ? AND %1%2")
                .arg(conditions, kListedOnly),
            values);
        while (rs && rs->next())
            total = rs->intForColumnIndex(0);
    });
    return total;
}

QVariantMap DataBaseController::countAndSize(const QString &conditions, const QVariantList &values)
{
    QVariantMap result;
    direct([&](QBDatabase *db) {
        auto rs = db->executeQueryWithArgumentsInArray(
            QStringLiteral(
                "SELECT COUNT(NAME), IFNULL(SUM(FILE_SIZE), 0) FROM zpfile WHERE BKSET_NAME = ? AND %1%2")
                .arg(conditions, kListedOnly),
            values);
        while (rs && rs->next()) {
            result.insert(QStringLiteral("fileCount"), QVariant::fromValue(rs->longLongIntForColumnIndex(0)));
            result.insert(QStringLiteral("fileSize"), QVariant::fromValue(rs->longLongIntForColumnIndex(1)));
        }
    });
    return result;
}

int DataBaseController::getTotalFileCountForProfile(const QString &profile, const QString &backupType)
{
    return count(QStringLiteral("EXCLUDED = ?"), {getBackupsetStringWithBackupType(backupType, profile), 0});
}

int DataBaseController::getEmptyChecksumTotalFileCountForDedupUserForProfile(const QString &profile,
                                                                             const QString &backupType)
{
    return count(QStringLiteral("EXCLUDED = ? AND HASH_VALUE = ?"),
                 {getBackupsetStringWithBackupType(backupType, profile), 0, kEmpty});
}

int DataBaseController::getEmptyChecksumTotalFileCountForProfile(const QString &profile,
                                                                 const QString &backupType)
{
    return count(QStringLiteral("EXCLUDED = ? AND (HASH_VALUE = ? OR CONSIDERED = ?)"),
                 {getBackupsetStringWithBackupType(backupType, profile), 0, kEmpty, 0});
}

int DataBaseController::getTotalFileCountNotConsideredForProfile(const QString &profile,
                                                                 const QString &backupType)
{
    return count(QStringLiteral("CONSIDERED = 0 AND EXCLUDED = 0"),
                 {getBackupsetStringWithBackupType(backupType, profile)});
}

int DataBaseController::getSyncCountForProfile(const QString &profile, const QString &backupType)
{
    return count(QStringLiteral("BACKUP_STATUS = ? AND EXCLUDED = ?"),
                 {getBackupsetStringWithBackupType(backupType, profile), 0, 0});
}

QVariantMap DataBaseController::getFileCountAndFileSizeForProfile(const QString &profile,
                                                                  const QString &backupType)
{
    return countAndSize(QStringLiteral("EXCLUDED = ?"),
                        {getBackupsetStringWithBackupType(backupType, profile), 0});
}

QVariantMap DataBaseController::getFileCountAndFileSizeForProfileCDPDedup(const QString &profile,
                                                                          const QString &backupType)
{
    return countAndSize(QStringLiteral("EXCLUDED = ? AND CDP_CONSIDERED = 1"),
                        {getBackupsetStringWithBackupType(backupType, profile), 0});
}

QVariantMap DataBaseController::getSyncCountAndFileSizeForProfile(const QString &profile,
                                                                  const QString &backupType)
{
    return countAndSize(QStringLiteral("BACKUP_STATUS = ? AND EXCLUDED = ?"),
                        {getBackupsetStringWithBackupType(backupType, profile), 0, 0});
}

QVariantMap DataBaseController::getSyncCountAndFileSizeForProfileCDPDedup(const QString &profile,
                                                                          const QString &backupType)
{
    return countAndSize(QStringLiteral("BACKUP_STATUS = ? AND CDP_CONSIDERED = 1 AND EXCLUDED = ?"),
                        {getBackupsetStringWithBackupType(backupType, profile), 0, 0});
}

QVariantMap DataBaseController::getSyncCountAndFileSizeFromSyncModuleForProfile(const QString &profile,
                                                                                const QString &backupType)
{
    return countAndSize(QStringLiteral("BACKUP_STATUS = ? AND EXCLUDED = ? AND CONSIDERED = 1"),
                        {getBackupsetStringWithBackupType(backupType, profile), 0, 0});
}

QVariantMap DataBaseController::getNonSyncCountAndFileSizeForProfile(const QString &profile,
                                                                     const QString &backupType)
{
    return countAndSize(QStringLiteral("BACKUP_STATUS = ? AND EXCLUDED = ?"),
                        {getBackupsetStringWithBackupType(backupType, profile), 1, 0});
}

QVariantMap DataBaseController::getNonSyncCountAndFileSizeForProfileCDPDedup(const QString &profile,
                                                                             const QString &backupType)
{
    return countAndSize(QStringLiteral("BACKUP_STATUS = ? AND CDP_CONSIDERED = 1 AND EXCLUDED = ?"),
                        {getBackupsetStringWithBackupType(backupType, profile), 1, 0});
}

QVariantList DataBaseController::getSyncFileDetailsForProfile(const QString &profile,
                                                              const QString &backupType)
{
    QVariantList files;
    direct([&](QBDatabase *db) {
        auto rs = db->executeQuery(
            QStringLiteral(
                "SELECT zpfile.NAME, zpfolder.NAME, zpfile.FILE_SIZE FROM zpfile INNER JOIN zpfolder ON "
                "zpfile.DIRID = zpfolder.DIRID WHERE zpfile.BKSET_NAME = ? AND zpfile.BACKUP_STATUS = ? "
                "AND zpfile.EXCLUDED = ? ORDER BY zpfile.rowid"),
            getBackupsetStringWithBackupType(backupType, profile), 0, 0);
        while (rs && rs->next())
            files.append(QVariantMap{
                {QStringLiteral("filePath"),
                 joinedPath(rs->stringForColumnIndex(1), rs->stringForColumnIndex(0))},
                {QStringLiteral("fileSize"), QVariant::fromValue(rs->longLongIntForColumnIndex(2))}});
    });
    return files;
}

QStringList DataBaseController::fetchFilesfailedToBackupForProfile(const QString &profile)
{
    QStringList lines;
    direct([&](QBDatabase *db) {
        auto rs = db->executeQuery(
            QStringLiteral(
                "SELECT zpfile.NAME, zpfolder.NAME, zpfile.CONSIDERED, zpfile.HASH_VALUE FROM zpfile "
                "INNER JOIN zpfolder ON zpfile.DIRID = zpfolder.DIRID WHERE zpfile.BKSET_NAME = ? AND "
                "zpfile.BACKUP_STATUS = ? AND zpfile.EXCLUDED = ? ORDER BY zpfile.rowid"),
            QStringLiteral("Default Backupset") + QStringLiteral("_") + profile, 1, 0);
        int rows = 0;
        while (rs && rs->next()) {
            lines.append(QStringLiteral("%1 Hash value %2 considered %3")
                             .arg(joinedPath(rs->stringForColumnIndex(1), rs->stringForColumnIndex(0)),
                                  rs->stringForColumnIndex(3), rs->stringForColumnIndex(2)));
            if (++rows % 1000 == 0)
                std::this_thread::yield();
        }
    });
    return lines;
}

QStringList DataBaseController::fetchFilesfailedForConsideredFileForProfile(const QString &profile)
{
    QStringList lines;
    direct([&](QBDatabase *db) {
        auto rs = db->executeQuery(
            QStringLiteral(
                "SELECT zpfile.NAME, zpfolder.NAME FROM zpfile INNER JOIN zpfolder ON zpfile.DIRID = "
                "zpfolder.DIRID WHERE zpfile.BKSET_NAME = ? AND (zpfile.CONSIDERED = ? OR "
                "zpfile.HASH_VALUE = ?) AND zpfile.EXCLUDED = ? ORDER BY zpfile.rowid"),
            QStringLiteral("Default Backupset") + QStringLiteral("_") + profile, 0, kEmpty, 0);
        int rows = 0;
        while (rs && rs->next()) {
            lines.append(joinedPath(rs->stringForColumnIndex(1), rs->stringForColumnIndex(0)));
            if (++rows % 1000 == 0)
                std::this_thread::yield();
        }
    });
    return lines;
}

QVariantList DataBaseController::fetchZeroKBFilesForProfileName(const QString &profile,
                                                                const QString &backupType)
{
    QVariantList records;
    direct([&](QBDatabase *db) {
        auto rs = db->executeQuery(
            QStringLiteral(
                "SELECT zpfile.NAME, zpfolder.NAME, zpfile.FILE_LMD, zpfile.FILE_SIZE, zpfile.SEEK_ID, "
                "zpfolder.SEEK_ID, zpfile.FULLPATHSEEK_ID, zpfile.HASH_VALUE FROM zpfile INNER JOIN "
                "zpfolder ON zpfile.DIRID = zpfolder.DIRID WHERE zpfile.BKSET_NAME = ? AND "
                "zpfile.HASH_VALUE = ? AND zpfile.EXCLUDED = ? AND zpfile.CONSIDERED = ? ORDER BY "
                "zpfile.rowid LIMIT ?"),
            getBackupsetStringWithBackupType(backupType, profile),
            QStringLiteral("000000000000000000000000000000NA"), 0, 0, 1000);
        while (rs && rs->next())
            records.append(QVariantMap{
                {QStringLiteral("FILE_PATH"),
                 joinedPath(rs->stringForColumnIndex(1), rs->stringForColumnIndex(0))},
                {QStringLiteral("CHECKSUM_FILELMD"), rs->stringForColumnIndex(2)},
                {QStringLiteral("FILE_SIZE"), QVariant::fromValue(rs->longLongIntForColumnIndex(3))},
                {QStringLiteral("CHECKSUM_FILESEEKID"), rs->stringForColumnIndex(4)},
                {QStringLiteral("CHECKSUM_FOLDERSEEKID"), rs->stringForColumnIndex(5)},
                {QStringLiteral("CHECKSUM_FULLPATHSEEKID"), rs->stringForColumnIndex(6)},
                {QStringLiteral("CHECKSUM_VALUE"), rs->stringForColumnIndex(7)}});
    });
    QStringList paths;
    for (const QVariant &record : std::as_const(records))
        paths.append(record.toMap().value(QStringLiteral("FILE_PATH")).toString());
    setConsideredForFilePaths(paths, profile, backupType);
    return records;
}
