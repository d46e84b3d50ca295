// The cleanup table: what archive cleanup and the periodic cleanup read of the backed-up files,
#include "common/platform/RegularFile.h"
// their sync dates, the candidate lists of archive cleanup and the removal of deleted files.
#include "engine/database/DataBaseController.h"

#include "engine/database/DataBaseController_Private.h"
#include "engine/database/DatabaseFiles.h"
#include "common/database/QBDatabase.h"
#include "common/database/QBDatabaseQueue.h"
#include "common/platform/SerialQueue.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"

#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace dbc;

namespace {
const QString kCleanupJoin =
    QStringLiteral("SELECT zpfile_cleanup.NAME ,zpfolder.NAME FROM zpfile_cleanup INNER JOIN zpfolder ON "
                   "zpfile_cleanup.DIRID = zpfolder.DIRID AND zpfile_cleanup.BKSET_NAME = ? AND "
                   "zpfolder.NAME LIKE ? ESCAPE '\\'");
const QString kPeriodicColumns = QStringLiteral(
    "SELECT zpfolder.NAME, zpfile_cleanup.NAME, zpfile_cleanup.SYNC_DATE, zpfile_cleanup.BKSET_LMD  FROM "
    "zpfile_cleanup INNER JOIN zpfolder ON zpfile_cleanup.DIRID = zpfolder.DIRID WHERE "
    "zpfile_cleanup.BKSET_LMD IS NOT ? AND zpfile_cleanup.BKSET_NAME = ? ");

// A list is written out whenever it holds this many paths.
constexpr qsizetype kListBatch = 5000;

// The pattern of a folder and everything below it: "'<folder>" followed by anything. The folder
// ends in "/", so "/a/b/" never matches "/a/bc/".
QString treePattern(const QString &folder)
{
    return QLatin1Char('\'') + escapeLike(folder) + QLatin1Char('%');
}

// A backup-set path on a volume takes part only while that volume is mounted and usable.
bool volumeUsable(const QString &path)
{
    const QString volumes = SystemLocations::volumesRoot();
    if (volumes.isEmpty() || !path.startsWith(volumes + QLatin1Char('/')))
        return true;
    const QString name = path.mid(volumes.size() + 1).section(QLatin1Char('/'), 0, 0);
    const QString root = volumes + QLatin1Char('/') + name + QLatin1Char('/');
    return ZPUtilityBase::isVolume(root) && ZPUtilityBase::isWritableFileAtPath(root);
}
} // namespace

void DataBaseController::queuedCleanup(const QString &name, const Work &work)
{
    const auto queue = cleanupBackgroundQueue();
    if (!queue)
        return;
    queue->async([this, name, work] {
        if (mShouldStopCleanupDBOperation)
            return;
        const auto cleanup = cleanupQbDbQ();
        if (!cleanup)
            return;
        try {
            cleanup->inTransaction([&](QBDatabase *db, bool *) {
                if (db)
                    work(db);
            });
        } catch (const std::exception &e) {
            dedupTrace(QStringLiteral("Exception while %1 %2 ").arg(name, QString::fromUtf8(e.what())));
        }
    });
}

void DataBaseController::waitForCleanupWork()
{
    if (const auto queue = cleanupBackgroundQueue())
        queue->sync([] {});
}

void DataBaseController::closeCleanupDB()
{
    mShouldStopCleanupDBOperation = true;
    const Background old = replaceBackground(&Databases::cleanupBackground, "cleanup");
    old.queue->sync([] {});
    if (const auto queue = takeSlotQueue(&Databases::cleanup)) {
        queue->setStopOperations(true);
        queue->close();
    }
}

QString DataBaseController::cleanupFolderId(bool production, const QString &folder, const QString &mpcName,
                                            QBDatabase *db, QHash<QString, QString> &cache)
{
    QString dirid = cache.value(folder);
    if (!dirid.isEmpty())
        return dirid;
    const auto lookUp = [&] {
        return production ? fetchDiridProductionUserForParentFolderName(folder, mpcName, db)
                          : fetchDiridForParentFolderName(folder, db);
    };
    dirid = lookUp();
    if (dirid.isEmpty()) {
        if (production)
            insertFolderNameInProductionDBWithName(folder, mpcName, db);
        else
            insertFolderNameInDBWithName(folder, db);
        dirid = lookUp();
    }
    if (!dirid.isEmpty())
        cache.insert(folder, dirid);
    return dirid;
}

QVariantList DataBaseController::fetchFilesForPeriodicCleanupFromDBWithBackupset(const QStringList &backupSet,
                                                                                 const QString &profile,
                                                                                 const QString &backupType,
                                                                                 const QString &stamp)
{
    QVariantList records;
    const auto cleanup = cleanupQbDbQ();
    if (!cleanup)
        return records;
    const bool production = typeOfUser() == AccountType::Plain;
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    const QString mpcName = production ? currentMPCName() : QString();
    const QString computer = production ? QStringLiteral(" AND MPC_NAME = ?") : QString();
    cleanup->inDatabase([&](QBDatabase *db) {
        if (!db)
            return;
        useCaseSensitiveLike(db);
        for (const QString &path : backupSet) {
            if (path.isEmpty() || !volumeUsable(path))
                continue;
            QVariantList values{stamp, setName};
            QString sql = kPeriodicColumns;
            if (path.endsWith(QLatin1Char('/'))) {
                sql += QStringLiteral(
                           "AND zpfile_cleanup.DIRID IN (SELECT DIRID FROM zpfolder WHERE NAME LIKE ? "
                           "ESCAPE '\\'") +
                       computer + QStringLiteral(") order by 1");
                values << treePattern(path);
            } else {
                sql += QStringLiteral(
                           "AND zpfile_cleanup.NAME = ? AND zpfile_cleanup.DIRID IN (SELECT DIRID FROM "
                           "zpfolder WHERE NAME = ?") +
                       computer + QStringLiteral(") order by 1");
                values << fileStoredName(path) << folderStoredName(parentPath(path));
            }
            if (production)
                values << mpcName;
            auto rs = db->executeQueryWithArgumentsInArray(sql, values);
            while (rs && rs->next())
                records.append(
                    QVariantMap{{QStringLiteral("FILEPATH"),
                                 joinedPath(rs->stringForColumnIndex(0), rs->stringForColumnIndex(1))},
                                {QStringLiteral("SYNC_DATE"), rs->stringForColumnIndex(2)},
                                {QStringLiteral("BKSET_LMD"), rs->stringForColumnIndex(3)}});
        }
    });
    return records;
}

void DataBaseController::updateSyncDates(bool production, const QVariantList &items, const QString &profile,
                                         const QString &backupType)
{
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    const QString mpcName = production ? currentMPCName() : QString();
    queuedCleanup(QStringLiteral("updateSyncDateInZpfilescleanupForFiles"), [=, this](QBDatabase *db) {
        const StatementCacheScope cache(db);
        QHash<QString, QString> folderIds;
        for (const QVariant &item : items) {
            const QVariantMap map = item.toMap();
            const QString path = map.value(QStringLiteral("fileName")).toString();
            if (path.isEmpty())
                continue;
            const QString dirid = cleanupFolderId(production, parentPath(path), mpcName, db, folderIds);
            if (dirid.isEmpty())
                continue;
            if (!db->executeUpdate(QStringLiteral("UPDATE zpfile_cleanup SET SYNC_DATE = ?  WHERE NAME = ? "
                                                  "AND BKSET_NAME = ? AND DIRID = ?"),
                                   map.value(QStringLiteral("syncStatus")).toString(), fileStoredName(path),
                                   setName, dirid.toLongLong()))
                dedupTrace(QStringLiteral("deleteFilesFromFileTableWithFilePaths 1 error %1 ")
                               .arg(db->lastErrorMessage()));
        }
    });
}

void DataBaseController::updateSyncDateInZpfilescleanupForFiles(const QVariantList &items,
                                                                const QString &profile,
                                                                const QString &backupType)
{
    updateSyncDates(false, items, profile, backupType);
}

void DataBaseController::updateSyncDateInProductionZpfilescleanupForFiles(const QVariantList &items,
                                                                          const QString &profile,
                                                                          const QString &backupType)
{
    updateSyncDates(true, items, profile, backupType);
}

void DataBaseController::removeDeletedFilesFromZpfile_cleanup(const QStringList &paths,
                                                              const QString &profile,
                                                              const QString &backupType)
{
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    queuedCleanup(QStringLiteral("removeDeletedFilesFromZpfile_cleanup"), [=, this](QBDatabase *db) {
        useCaseSensitiveLike(db);
        for (const QString &path : paths) {
            if (path.isEmpty())
                continue;
            const bool ok =
                path.endsWith(QLatin1Char('/'))
                    ? db->executeUpdate(
                          QStringLiteral("DELETE FROM zpfile_cleanup WHERE DIRID IN (SELECT DIRID FROM "
                                         "zpfolder WHERE NAME LIKE ? ESCAPE '\\') AND BKSET_NAME = ?"),
                          treePattern(path), setName)
                    : db->executeUpdate(
                          QStringLiteral("DELETE FROM zpfile_cleanup WHERE NAME = ? AND DIRID=(select "
                                         "DIRID  from zpfolder where NAME = ?) AND BKSET_NAME = ?"),
                          fileStoredName(path), folderStoredName(parentPath(path)), setName);
            if (!ok)
                dedupTrace(QStringLiteral("deleteFilesFromFileTableWithFilePaths 1 error %1 ")
                               .arg(db->lastErrorMessage()));
        }
    });
}

void DataBaseController::removeDeletedFilesFromProductionZpfile_cleanup(const QStringList &paths,
                                                                        const QString &profile,
                                                                        const QString &backupType,
                                                                        const QString &mpcName)
{
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    queuedCleanup(
        QStringLiteral("removeDeletedFilesFromProductionZpfile_cleanup"), [=, this](QBDatabase *db) {
            useCaseSensitiveLike(db);
            for (const QString &path : paths) {
                if (path.isEmpty())
                    continue;
                const bool ok =
                    path.endsWith(QLatin1Char('/'))
                        ? db->executeUpdate(
                              QStringLiteral("DELETE FROM zpfile_cleanup WHERE DIRID IN (SELECT DIRID FROM "
                                             "zpfolder WHERE NAME LIKE ? ESCAPE '\\' AND MPC_NAME = ?) AND "
                                             "BKSET_NAME = ?"),
                              treePattern(path), mpcName, setName)
                        : db->executeUpdate(
                              QStringLiteral("DELETE FROM zpfile_cleanup WHERE NAME = ? AND DIRID=(select "
                                             "DIRID  from zpfolder where NAME = ? AND MPC_NAME = ?) AND "
                                             "BKSET_NAME = ?"),
                              fileStoredName(path), folderStoredName(parentPath(path)), mpcName, setName);
                if (!ok)
                    dedupTrace(QStringLiteral("deleteFilesFromFileTableWithFilePaths 1 error %1 ")
                                   .arg(db->lastErrorMessage()));
            }
            dedupTrace(QStringLiteral("removeDeletedFilesFromProductionZpfile_cleanup for file count: %1")
                           .arg(paths.size()));
        });
}

// ---- Candidate lists of archive cleanup ----

namespace {
// A list of the profile's data folder: "~" is the profile's home, "%@" its home and the account.
QString listPath(const QString &key, const QString &home, const QString &account)
{
    QString value = ZPLocalizedString(key);
    if (value.isEmpty() || value == key || home.isEmpty())
        return {};
    if (value.startsWith(QLatin1Char('~')))
        value = home + value.mid(1);
    value.replace(QStringLiteral("%@"), home).replace(QStringLiteral("%@"), account);
    return StandardPath::standardize(value);
}
} // namespace

// Appends one batch of lines ("\n" after each) to a list of the profile, made the profile user's
// 0600 file when it is new; a link in its place is never written through.
static bool appendListLines(const QString &path, const QStringList &lines, const QString &home,
                            const QString &profile)
{
    if (lines.isEmpty())
        return true;
    if (path.isEmpty())
        return false;
    const auto trace = [](const QString &) {};
    if (!DatabaseFiles::prepareFolder(QFileInfo(path).path(), home, profile, trace) ||
        !DatabaseFiles::prepareFile(path, home, profile, trace))
        return false;
    int fd = -1;
    const auto openList = [&] {
        fd = RegularFile::open(path, O_WRONLY | O_APPEND).fd;
        return fd >= 0;
    };
    DatabaseFiles::runForPath(path, home, profile, openList);
    if (fd < 0)
        return false;
    const QByteArray bytes = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
    return done == bytes.size();
}

QString DataBaseController::getFileToDelete(const QString &path, const QString &mpcName)
{
    QString local = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    if (!mpcName.isEmpty() && local.startsWith(mpcName, Qt::CaseInsensitive))
        local = local.mid(mpcName.size());
    if (ZPUtilityBase::isFileExistsForAutoSync(local))
        return {};
    QString account;
    if (typeOfUser() == AccountType::Plain)
        account = local;
    else if (!mpcName.isEmpty())
        account = mpcName + local;
    if (account.isEmpty())
        return {};
    // The thumbnail names of a missing image or video go to the thumbnail list.
    if (ZPUtilityBase::isSupportedImageFileIsVideoFile(account, false) ||
        ZPUtilityBase::isSupportedImageFileIsVideoFile(account, true)) {
        QStringList names{account + QStringLiteral("_THINT"), account + QStringLiteral("_THSML"),
                          account + QStringLiteral("_THTIN")};
        if (ZPUtilityBase::isSupportedImageFileIsVideoFile(account, true) &&
            !ZPUtilityBase::isSupportedImageFileIsVideoFile(account, false))
            names << account + QStringLiteral("_THVID");
        const QString home = mServices.homeFolder.isEmpty()
                                 ? SystemLocations::homeDirectoryForProfile(mProfileName)
                                 : mServices.homeFolder;
        appendListLines(listPath(QStringLiteral("ArchiveCleanupNewDbThumbnailList"), home, mUserName), names,
                        home, mProfileName);
    }
    return account;
}

bool DataBaseController::fetchAndWriteCleanupLists(bool production, const QString &profile,
                                                   const QStringList &backupSet)
{
    const QString home = mServices.homeFolder.isEmpty()
                             ? SystemLocations::homeDirectoryForProfile(mProfileName)
                             : mServices.homeFolder;
    const QString allPath = listPath(QStringLiteral("ArchiveCleanupFileList"), home, mUserName);
    const QString missingPath =
        listPath(QStringLiteral("ArchiveCleanupNewDBDeletedFileList"), home, mUserName);
    const QString thumbnailPath =
        listPath(QStringLiteral("ArchiveCleanupNewDbThumbnailList"), home, mUserName);
    for (const QString &path : {missingPath, allPath, thumbnailPath})
        if (!path.isEmpty())
            DatabaseFiles::runForPath(path, home, mProfileName,
                                      [&] { return ::unlink(QFile::encodeName(path).constData()) == 0; });
    const QString setName = getBackupsetStringWithBackupType(QStringLiteral("Online"), profile);
    const QString mpcName = currentMPCName();
    const QString computer = production ? QStringLiteral(" AND zpfolder.MPC_NAME = ?") : QString();
    bool result = true;
    bool ran = false;
    const auto queue = cleanupBackgroundQueue();
    if (!queue)
        return false;
    // The caller waits for the block; a stop or a closed database still releases it, with false.
    queue->sync([&] {
        const auto cleanup = cleanupQbDbQ();
        if (mShouldStopCleanupDBOperation || !cleanup)
            return;
        cleanup->inDatabase([&](QBDatabase *db) {
            if (!db)
                return;
            ran = true;
            useCaseSensitiveLike(db);
            QStringList all;
            QStringList missing;
            const auto flush = [&](bool force) {
                if (force || all.size() >= kListBatch) {
                    result = appendListLines(allPath, all, home, mProfileName);
                    all.clear();
                }
                if (force || missing.size() >= kListBatch) {
                    appendListLines(missingPath, missing, home, mProfileName);
                    missing.clear();
                }
            };
            for (const QString &path : backupSet) {
                if (path.isEmpty() || !volumeUsable(path))
                    continue;
                QVariantList values{setName};
                QString sql = kCleanupJoin;
                if (path.endsWith(QLatin1Char('/'))) {
                    values << treePattern(path);
                } else {
                    sql += QStringLiteral(" AND zpfile_cleanup.NAME = ?");
                    values << escapeLike(folderStoredName(parentPath(path))) << fileStoredName(path);
                }
                sql += computer;
                if (production)
                    values << mpcName;
                auto rs = db->executeQueryWithArgumentsInArray(sql, values);
                while (rs && rs->next()) {
                    const QString full = joinedPath(rs->stringForColumnIndex(1), rs->stringForColumnIndex(0));
                    all << full;
                    if (!getFileToDelete(full, mpcName).isEmpty())
                        missing << full;
                    flush(false);
                }
            }
            flush(true);
            if (db->lastErrorCode() != 0)
                dedupTrace(
                    (production
                         ? QStringLiteral(
                               "fetchAndWriteFilesForProductionCleanupForProfile  error %1 for path %2")
                         : QStringLiteral("fetchAndWriteFilesForCleanupForProfile  error %1 for path %2"))
                        .arg(db->lastErrorMessage(), cleanupDBPath()));
        });
    });
    if (!production)
        dedupTrace(QStringLiteral("fetchAndWriteFilesForCleanup Completed"));
    return ran && result;
}

bool DataBaseController::fetchAndWriteFilesForCleanupForProfile(const QString &profile, const QString &,
                                                                const QStringList &backupSet)
{
    return fetchAndWriteCleanupLists(false, profile, backupSet);
}

bool DataBaseController::fetchAndWriteFilesForProductionCleanupForProfile(const QString &profile,
                                                                          const QString &,
                                                                          const QStringList &backupSet)
{
    return fetchAndWriteCleanupLists(true, profile, backupSet);
}

qint64 DataBaseController::fetchTotalFileCountFromZpfiles_cleanupforProfile(const QString &profile,
                                                                            const QString &backupType)
{
    qint64 count = 0;
    if (const auto cleanup = cleanupQbDbQ())
        cleanup->inDatabase([&](QBDatabase *db) {
            if (!db)
                return;
            auto rs =
                db->executeQuery(QStringLiteral("SELECT COUNT(*) FROM zpfile_cleanup WHERE BKSET_NAME = ?"),
                                 getBackupsetStringWithBackupType(backupType, profile));
            while (rs && rs->next())
                count = rs->longLongIntForColumnIndex(0);
        });
    return count;
}

bool DataBaseController::updateCleanupTableForProfile(const QString &profile, const QString &backupType)
{
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    queuedCleanup(QStringLiteral("updateCleanupTableForProfile"), [=, this](QBDatabase *db) {
        if (!db->executeUpdate(
                QStringLiteral(
                    "INSERT OR IGNORE INTO zpfile_cleanup (DIRID, NAME, FILE_LMD, FILE_SIZE, FILE_OR_FOLDER, "
                    "BKSET_LMD, SYNC_DATE, BACKUP_STATUS, BKSET_NAME, HASH_VALUE, THUMB, EXCLUDED, "
                    "CONSIDERED, SEEK_ID, FULLPATHSEEK_ID) SELECT DIRID, NAME, FILE_LMD, FILE_SIZE, "
                    "FILE_OR_FOLDER, BKSET_LMD, SYNC_DATE, BACKUP_STATUS, BKSET_NAME, HASH_VALUE, THUMB, "
                    "EXCLUDED, CONSIDERED, SEEK_ID, FULLPATHSEEK_ID FROM zpfile WHERE BACKUP_STATUS =? AND "
                    "BKSET_NAME = ?"),
                0, setName))
            dedupTrace(QStringLiteral("updateCleanupTableForProfile  error %1 for path %2")
                           .arg(db->lastErrorMessage(), cleanupDBPath()));
    });
    return true;
}
