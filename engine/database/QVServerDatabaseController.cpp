#include "engine/database/QVServerDatabaseController.h"

#include "engine/database/DataBaseController_Private.h"
#include "engine/database/DatabaseFiles.h"
#include "common/database/QBDatabase.h"
#include "common/database/QBDatabaseQueue.h"
#include "common/database/QBResultSet.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/SerialQueue.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDateTime>
#include <QFileInfo>

#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>

using namespace dbc;

namespace {

const QString kAccountFileTable = QStringLiteral(
    "CREATE table if not exists zpfile (FILEID integer primary key autoincrement, DIRID integer not null, "
    "NAME char(1024) not null,FILE_LMD char(256),FILE_SIZE __int64,FILE_OR_FOLDER integer DEFAULT 0,"
    "BKSET_LMD char(50), SYNC_DATE char(50),BACKUP_STATUS integer DEFAULT 0,BKSET_NAME char(50),"
    "HASH_VALUE char(80),THUMB integer DEFAULT 0,EXCLUDED integer DEFAULT 0,CONSIDERED integer DEFAULT 0 ,"
    "SEEK_ID char(50),FULLPATHSEEK_ID char(50),VERSION integer DEFAULT 0,REPO_NUMBER char(50),"
    "SAVE_TIME char(50),REF_ID char(50),SOFT_LINK char(50),foreign key (DIRID) references zpfolder (DIRID),");
const QString kAccountUnique = QStringLiteral("UNIQUE(dirid, name, bkset_name))");
const QString kRepoUnique = QStringLiteral("UNIQUE(dirid, name, bkset_name,HASH_VALUE))");

const QString kInsertMirrorFile = QStringLiteral(
    "INSERT INTO zpFile (DIRID, NAME, FILE_LMD, FILE_SIZE, FILE_OR_FOLDER, BKSET_LMD, SYNC_DATE, "
    "BACKUP_STATUS, BKSET_NAME, HASH_VALUE,THUMB,SEEK_ID,FULLPATHSEEK_ID,EXCLUDED, REF_ID,VERSION,SOFT_LINK,"
    "SAVE_TIME,REPO_NUMBER) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");

// A row made by a link names content stored elsewhere and is no link source itself.
const QString kNotLinked = QStringLiteral("(zpfile.SOFT_LINK IS NULL OR zpfile.SOFT_LINK != '1')");

QString text(const QVariantMap &record, const char *key)
{
    return record.value(QLatin1String(key)).toString();
}

QString orDefault(const QVariantMap &record, const char *key, const QString &fallback)
{
    const QVariant value = record.value(QLatin1String(key));
    return value.isNull() || !value.isValid() ? fallback : value.toString();
}

bool isStorageBusy(int code)
{
    return code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_CANTOPEN;
}

} // namespace

QVServerDatabaseController::QVServerDatabaseController(const QString &userName, const QString &profileName)
    : mUserName(userName), mProfileName(profileName),
      mBackgroundAccountDBQueue(std::make_unique<SerialQueue>(QStringLiteral("backgroundAccountDBQueue"))),
      mBackgroundRepoDBQueue(std::make_unique<SerialQueue>(QStringLiteral("backgroundRepoDBQueue")))
{
}

QVServerDatabaseController::~QVServerDatabaseController()
{
    mStopAccount = true;
    mStopRepo = true;
    mBackgroundAccountDBQueue.reset();
    mBackgroundRepoDBQueue.reset();
    if (mAccountQueue)
        mAccountQueue->close();
    if (mRepoQueue)
        mRepoQueue->close();
}

void QVServerDatabaseController::trace(const QString &line) const
{
    ZPBackupProgressLogger::progressLogger()->logDedupTrace(line, true);
}

QString QVServerDatabaseController::mirrorFolderForUser(const QString &user)
{
    QString folder = fillFormat(ZPLocalizedString(QStringLiteral("LDB_NEW_DEDUP")), {user});
    if (!folder.endsWith(QLatin1Char('/')))
        folder.append(QLatin1Char('/'));
    return folder;
}

QString QVServerDatabaseController::accountMirrorPathForUser(const QString &user)
{
    return StandardPath::standardize(mirrorFolderForUser(user) + user + QStringLiteral("_account.zp"));
}

QString QVServerDatabaseController::repoMirrorPathForUser(const QString &user)
{
    return StandardPath::standardize(mirrorFolderForUser(user) + user + QStringLiteral("_repo.zp"));
}

QVariantMap QVServerDatabaseController::getFileDetails(const QString &path)
{
    struct stat st {};
    if (path.isEmpty() || stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    const qint64 msecs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return {{QStringLiteral("LMD"), dateDescription(QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc()))},
            {QStringLiteral("filePath"), path},
            {QStringLiteral("fileSize"), QVariant::fromValue(qint64(st.st_size))},
            {QStringLiteral("isFolder"), S_ISDIR(st.st_mode)}};
}

// ---- Opening ----

bool QVServerDatabaseController::initializeAccountServerDatabase(bool createTables)
{
    (void)createTables;
    return initialize(false);
}

bool QVServerDatabaseController::initializeRepoServerDatabase(bool createTables)
{
    (void)createTables;
    return initialize(true);
}

bool QVServerDatabaseController::updateAccountTempPath(const QString &path)
{
    auto queue = path.isEmpty() ? nullptr : DatabaseFiles::openQueue(path, mHomeFolder, mProfileName);
    if (!queue)
        return false;
    mAccountDBPath = path;
    mAccountQueue = std::move(queue);
    return true;
}

bool QVServerDatabaseController::updateRepoTempPath(const QString &path)
{
    auto queue = path.isEmpty() ? nullptr : DatabaseFiles::openQueue(path, mHomeFolder, mProfileName);
    if (!queue)
        return false;
    mRepoDBPath = path;
    mRepoQueue = std::move(queue);
    return true;
}

QVariantList QVServerDatabaseController::updateRecordsForDBInsert(const QVariantList &records)
{
    const QString now = dateDescription(QDateTime::currentDateTimeUtc());
    QVariantList updated;
    updated.reserve(records.size());
    for (const QVariant &item : records) {
        QVariantMap record = item.toMap();
        record.insert(QStringLiteral("FILELMD"),
                      getFileDetails(record.value(QStringLiteral("FILE_PATH")).toString()).value(QStringLiteral("LMD")));
        record.insert(QStringLiteral("REF_ID"), 0);
        record.insert(QStringLiteral("REPO_NUMBER"), QStringLiteral("NA"));
        record.insert(QStringLiteral("SAVE_TIME"), now);
        updated.append(record);
    }
    return updated;
}

bool QVServerDatabaseController::initialize(bool repository)
{
    const QString name = repository ? QStringLiteral("initializeRepoServerDatabase")
                                    : QStringLiteral("initializeAccountServerDatabase");
    const auto pick = [repository](const QString &repo, const QString &account) {
        return repository ? repo : account;
    };
    const auto traceLine = [this](const QString &line) { trace(line); };
    const QString folder = withoutTrailingSlashes(mirrorFolderForUser(mUserName));
    const QString path = repository ? repoMirrorPathForUser(mUserName) : accountMirrorPathForUser(mUserName);
    (repository ? mRepoDBPath : mAccountDBPath) = path;

    std::shared_ptr<QBDatabaseQueue> queue;
    if (DatabaseFiles::prepareFolder(folder, mHomeFolder, mProfileName, traceLine) &&
        DatabaseFiles::prepareFile(path, mHomeFolder, mProfileName, traceLine))
        queue = DatabaseFiles::openQueue(path, mHomeFolder, mProfileName);
    if (!queue) {
        trace(QStringLiteral("%1 cannot open %2").arg(name, path));
        return true;
    }
    (repository ? mRepoQueue : mAccountQueue) = queue;

    switchToWal(queue);
    bool fileIndex = false;
    bool folderIndex = false;
    queue->inTransaction([&](QBDatabase *db, bool *) {
        auto exists = db->executeQuery(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'zpfolder'"));
        if (exists && exists->next())
            return;
        trace(pick(QStringLiteral("initializeRepoServerDatabase create zpfolder path-%1"),
                   QStringLiteral("initializeAccountServerDatabase create zpfolder path-%1"))
                  .arg(folder));
        if (db->executeUpdate(kCreateFolderTableDedup))
            folderIndex = db->executeUpdate(kCreateFolderIndex);
        else
            trace(pick(QStringLiteral("initializeRepoServerDatabase zpfolder error %1 path-%2"),
                       QStringLiteral("initializeAccountServerDatabase zpfolder error %1 path-%2"))
                      .arg(db->lastErrorMessage(), path));
        if (db->executeUpdate(kAccountFileTable + (repository ? kRepoUnique : kAccountUnique)))
            fileIndex = db->executeUpdate(kCreateFileIndex);
        else
            trace(pick(QStringLiteral("initializeRepoServerDatabase zpfile error %1 path-%2"),
                       QStringLiteral("initializeAccountServerDatabase zpfile error %1 path-%2"))
                      .arg(db->lastErrorMessage(), path));
        if (!db->executeUpdate(kInsertFolder, QStringLiteral("'/'"), QStringLiteral(""), QStringLiteral("1024"),
                               QStringLiteral("0")))
            trace(pick(QStringLiteral("initializeRepoServerDatabase  error %1 path-%2"),
                       QStringLiteral("initializeAccountServerDatabase  error %1 path-%2"))
                      .arg(db->lastErrorMessage(), path));
    });
    trace(
        pick(QStringLiteral(
                 "initializeRepoServerDatabase at Path : %1 zpfile creation : %2 zpfolder creation : %3"),
             QStringLiteral(
                 "initializeAccountServerDatabase at Path : %1 zpfile creation : %2 zpfolder creation : %3"))
            .arg(path)
            .arg(int(fileIndex))
            .arg(int(folderIndex)));
    return true;
}

// ---- Writing ----

bool QVServerDatabaseController::updateDataIntoAccountDB(const QVariantList &records)
{
    return addFilesToServerDBWithFilePathDetails(records, mProfileName, QStringLiteral("Online"), AccountMirror);
}

bool QVServerDatabaseController::addFilesToServerDBWithFilePathDetails(const QVariantList &records,
                                                                       const QString &, const QString &,
                                                                       int mirror)
{
    if (mirror != AccountMirror && mirror != RepositoryMirror)
        return false;
    const bool repository = mirror == RepositoryMirror;
    SerialQueue &background = repository ? *mBackgroundRepoDBQueue : *mBackgroundAccountDBQueue;
    const std::shared_ptr<QBDatabaseQueue> queue = repository ? mRepoQueue : mAccountQueue;
    if (!queue || records.isEmpty())
        return false;
    bool result = false;
    background.sync([&] {
        if (repository ? mStopRepo.load() : mStopAccount.load())
            return;
        queue->inTransaction([&](QBDatabase *db, bool *) {
            result = insertRecords(records, db, repository);
            db->ShrinkMemory();
        });
    });
    return result;
}

bool QVServerDatabaseController::insertRecords(const QVariantList &records, QBDatabase *db, bool repository)
{
    if (records.isEmpty())
        return false;
    StatementCacheScope caching(db);
    QHash<QString, qint64> folderCache;
    bool result = false;
    for (const QVariant &entry : records) {
        if (mStopAccount.load() || mStopRepo.load())
            return result;
        const QVariantMap record = entry.toMap();
        if (text(record, "FILE_PATH").isEmpty())
            continue;
        result = insertRecord(record, db, repository, folderCache);
    }
    return result;
}

qint64 QVServerDatabaseController::folderIdFor(const QString &parent, QBDatabase *db, bool repository,
                                               QHash<QString, qint64> &cache)
{
    if (const auto cached = cache.constFind(parent); cached != cache.constEnd())
        return *cached;
    // Missing folders are added from the deepest upwards; the first that exists ends the walk.
    for (QString current = parent; current != QLatin1String("/") && !current.isEmpty();
         current = parentPath(current)) {
        const ItemAttributes attributes = itemAttributes(current);
        if (!db->executeUpdate(kInsertFolderWithSeekId, folderStoredName(current), attributes.date,
                               QVariant::fromValue(attributes.size), QStringLiteral("0"), QStringLiteral(""))) {
            const int code = db->lastErrorCode();
            if (isStorageBusy(code))
                trace(QStringLiteral("insertRecords   %1 path-%2").arg(code).arg(repository ? mRepoDBPath : mAccountDBPath));
            break;
        }
    }
    const QString dirid = lastFolderId(db->executeQuery(kSelectFolderId, folderStoredName(parent)));
    if (dirid.isEmpty())
        return -1;
    const qint64 id = dirid.toLongLong();
    cache.insert(parent, id);
    return id;
}

bool QVServerDatabaseController::insertRecord(const QVariantMap &record, QBDatabase *db, bool repository,
                                              QHash<QString, qint64> &folderCache)
{
    const QString path = text(record, "FILE_PATH");
    const qint64 dirid = folderIdFor(parentPath(path), db, repository, folderCache);
    if (dirid < 0)
        return false;

    const QString name = fileStoredName(path);
    const QString checksum = text(record, "CHECKSUM");
    const QVariantMap details = getFileDetails(path);
    QVariant size = QStringLiteral("");
    if (!details.isEmpty())
        size = record.contains(QStringLiteral("fileSize")) ? record.value(QStringLiteral("fileSize"))
                                                          : details.value(QStringLiteral("fileSize"));
    const int version = record.value(QStringLiteral("VERSION")).toInt();
    const QString softLink = orDefault(record, "SOFT_LINK", QStringLiteral(""));
    const QVariantList values{dirid,
                              name,
                              QStringLiteral(""),
                              size,
                              QStringLiteral(""),
                              QStringLiteral("NA"),
                              QStringLiteral("NA"),
                              1,
                              backupSetName(),
                              checksum,
                              ZPUtilityBase::isSupportedImage(path) ? QStringLiteral("1")
                                                                    : QStringLiteral("0"),
                              QStringLiteral(""),
                              text(record, "FULLPATH_SEEKID"),
                              0,
                              orDefault(record, "REF_ID", QStringLiteral("0")),
                              version,
                              softLink,
                              QStringLiteral(""),
                              orDefault(record, "REPO_NUMBER", QStringLiteral("NA"))};
    bool result = db->executeUpdateWithArgumentsInArray(kInsertMirrorFile, values);
    int code = db->lastErrorCode();
    if (!result && code == SQLITE_CONSTRAINT) {
        // The row exists: the same folder and name (and, in the repository, content).
        QString select = QStringLiteral("SELECT FILEID FROM zpfile WHERE NAME = ? AND BKSET_NAME = ? AND DIRID = ?");
        QVariantList keys{name, backupSetName(), dirid};
        if (repository) {
            select += QStringLiteral(" AND HASH_VALUE = ?");
            keys.append(checksum);
        }
        QVariant fileId;
        if (auto rs = db->executeQueryWithArgumentsInArray(select, keys))
            while (rs->next())
                fileId = rs->longLongIntForColumnIndex(0);
        result = fileId.isValid() &&
                 db->executeUpdate(QStringLiteral("UPDATE zpfile SET BACKUP_STATUS = ?,VERSION = ?, HASH_VALUE = ? "
                                                  ", SOFT_LINK = ? WHERE FILEID = ?"),
                                   1, version, checksum, softLink, fileId);
        code = db->lastErrorCode();
    }
    if (code != SQLITE_OK && code != SQLITE_CONSTRAINT && code != SQLITE_DONE && code != SQLITE_ROW) {
        trace(QStringLiteral("Server DB InsertRecords Error code - %1 ").arg(code));
        trace(QStringLiteral("Record values: %1 ").arg(describe(values)));
    }
    return result;
}

// ---- Look-ups ----

QStringList QVServerDatabaseController::fetchMatchedFilesFromDBWith(const QString &,
                                                                    QVariantMap &hashValuesWithSeekIds,
                                                                    const QString &)
{
    QStringList matched;
    if (!mAccountQueue || hashValuesWithSeekIds.isEmpty())
        return matched;
    const QStringList keys = hashValuesWithSeekIds.keys();
    mAccountQueue->inDatabase([&](QBDatabase *db) {
        qint64 rows = 0;
        forEachSlice(keys, [&](const QStringList &slice) {
            auto rs = db->executeQueryWithArgumentsInArray(
                QStringLiteral("SELECT HASH_VALUE||'_'||FULLPATHSEEK_ID as checksumwithseekid FROM zpfile WHERE "
                               "checksumwithseekid IN(%1)")
                    .arg(placeholders(slice.size())),
                toVariants(slice));
            while (rs && rs->next()) {
                const QString key = rs->stringForColumnIndex(0);
                auto found = hashValuesWithSeekIds.find(key);
                if (found != hashValuesWithSeekIds.end()) {
                    QVariantMap entry = found->toMap();
                    if (entry.value(QStringLiteral("CHECKSUM_VALUE")).toString() != QLatin1String("NA")) {
                        entry.insert(QStringLiteral("CONSIDERED"), 1);
                        entry.insert(QStringLiteral("BACKUP_STATUS"), 0);
                        *found = entry;
                        matched.append(entry.value(QStringLiteral("CHECKSUM_FILENAME")).toString());
                    }
                }
                if (++rows % kYieldEvery == 0)
                    std::this_thread::yield();
            }
        });
    });
    return matched;
}

QVariantMap QVServerDatabaseController::lookup(const std::shared_ptr<QBDatabaseQueue> &queue,
                                               const QStringList &checksums, const QString &select,
                                               bool withRepoNumber, bool attachAccount)
{
    QVariantMap answer;
    if (!queue || checksums.isEmpty())
        return answer;
    const QString accountPath = accountMirrorPathForUser(mUserName);
    if (attachAccount && !QFileInfo(accountPath).isFile())
        return answer;
    queue->inDatabase([&](QBDatabase *db) {
        if (attachAccount && !db->executeUpdate(QStringLiteral("ATTACH DATABASE ? AS accountdbzpfile"), accountPath)) {
            trace(QStringLiteral("DATABASE-ATTACH-ERROR: %1").arg(db->lastErrorMessage()));
            return;
        }
        forEachSlice(checksums, [&](const QStringList &slice) {
            auto rs = db->executeQueryWithArgumentsInArray(select.arg(placeholders(slice.size())), toVariants(slice));
            while (rs && rs->next()) {
                QVariantMap row{{QStringLiteral("FILE_PATH"),
                                 joinedPath(rs->stringForColumnIndex(1), rs->stringForColumnIndex(0))},
                                {QStringLiteral("CHECKSUM_VALUE"), rs->stringForColumnIndex(2)},
                                {QStringLiteral("VERSION"), rs->intForColumnIndex(4)}};
                if (withRepoNumber)
                    row.insert(QStringLiteral("REPO_NUMBER"), rs->stringForColumnIndex(3));
                answer.insert(rs->stringForColumnIndex(2), row);
            }
        });
        if (attachAccount && !db->executeUpdate(QStringLiteral("DETACH DATABASE 'accountdbzpfile'")))
            trace(QStringLiteral("DATABASE-DETACH-ERROR: %1").arg(db->lastErrorMessage()));
    });
    return answer;
}

QVariantMap QVServerDatabaseController::fetchRecordsFromAccountDBForChecksums(const QStringList &checksums,
                                                                              const QString &, const QString &)
{
    return lookup(mAccountQueue, checksums,
                  QStringLiteral("SELECT zpfile.NAME, zpfolder.NAME, zpfile.HASH_VALUE, zpfile.REPO_NUMBER,"
                                 "zpfile.VERSION FROM zpfile JOIN zpfolder on zpfile.DIRID=zpfolder.DIRID WHERE "
                                 "HASH_VALUE IN (%1) AND ") +
                      kNotLinked + QStringLiteral(" ORDER BY zpfile.FILEID"),
                  false, false);
}

QVariantMap QVServerDatabaseController::fetchRecordsFromRepoDBForChecksums(const QStringList &checksums,
                                                                           const QString &, const QString &)
{
    return lookup(mRepoQueue, checksums,
                  QStringLiteral("SELECT zpfile.NAME, zpfolder.NAME, zpfile.HASH_VALUE, zpfile.REPO_NUMBER,"
                                 "zpfile.VERSION FROM zpfile JOIN zpfolder on zpfile.DIRID=zpfolder.DIRID WHERE "
                                 "HASH_VALUE IN (%1) AND ") +
                      kNotLinked + QStringLiteral(" ORDER BY zpfile.FILEID"),
                  true, false);
}

QVariantMap QVServerDatabaseController::fetchMatchedRecordsFromAccountDBAndRepoDBForChecksums(
    const QStringList &checksums, const QString &, const QString &)
{
    return lookup(mRepoQueue, checksums,
                  QStringLiteral("SELECT zpfile.NAME, zpfolder.NAME, zpfile.HASH_VALUE,zpfile.REPO_NUMBER,"
                                 "zpfile.VERSION FROM zpfile INNER join accountdbzpfile.zpfile as accountdbzpfile "
                                 "on zpfile.FULLPATHSEEK_ID = accountdbzpfile.FULLPATHSEEK_ID inner JOIN zpfolder "
                                 "on zpfile.DIRID=zpfolder.DIRID WHERE zpfile.HASH_VALUE IN (%1) AND ") +
                      kNotLinked + QStringLiteral(" ORDER BY zpfile.FILEID"),
                  true, true);
}

// ---- Removals ----

bool QVServerDatabaseController::runOnAccountQueue(const std::function<bool(QBDatabase *)> &work)
{
    if (!mAccountQueue)
        return false;
    bool result = false;
    const std::shared_ptr<QBDatabaseQueue> queue = mAccountQueue;
    mBackgroundAccountDBQueue->sync([&] {
        if (mStopAccount.load())
            return;
        queue->inTransaction([&](QBDatabase *db, bool *) {
            result = work(db);
            db->ShrinkMemory();
        });
    });
    return result;
}

bool QVServerDatabaseController::updateRecordsAccountDBForIndexingWithFiles(const QVariantList &files,
                                                                           const QString &, const QString &)
{
    return runOnAccountQueue([&](QBDatabase *db) {
        for (const QVariant &entry : files) {
            if (mStopAccount.load())
                return false;
            const QString seekId = entry.toMap().value(QStringLiteral("fullPathSeekID")).toString();
            if (!db->executeUpdate(QStringLiteral("DELETE FROM zpfile WHERE FULLPATHSEEK_ID = ?"), seekId))
                trace(QStringLiteral("deleteFilesFromAccountFileTableWithFilePaths  error %1 for path %2")
                          .arg(db->lastErrorMessage(), mAccountDBPath));
        }
        return true;
    });
}

bool QVServerDatabaseController::updateRecordsInZpfolderAndZpfileForFolderPaths(const QStringList &folders,
                                                                               const QString &, const QString &)
{
    QStringList storedNames;
    for (const QString &folder : folders)
        if (!folder.isEmpty())
            storedNames.append(folderStoredName(withoutTrailingSlashes(folder)));
    QVariantList ids;
    if (mAccountQueue && !storedNames.isEmpty())
        mAccountQueue->inDatabase([&](QBDatabase *db) {
            forEachSlice(storedNames, [&](const QStringList &slice) {
                auto rs = db->executeQueryWithArgumentsInArray(
                    QStringLiteral("SELECT dirid FROM zpfolder WHERE NAME IN (%1)").arg(placeholders(slice.size())),
                    toVariants(slice));
                while (rs && rs->next())
                    ids.append(rs->longLongIntForColumnIndex(0));
            });
        });
    return runOnAccountQueue([&](QBDatabase *db) {
        bool ok = true;
        for (qsizetype start = 0; start < ids.size() && ok; start += kMaxBoundValues) {
            const QVariantList slice = ids.mid(start, kMaxBoundValues);
            const QString marks = placeholders(slice.size());
            ok = db->executeUpdateWithArgumentsInArray(
                QStringLiteral("DELETE FROM zpfile WHERE DIRID IN (%1)").arg(marks), slice);
            if (!ok) {
                trace(QStringLiteral("fileResult deleteRecordFromZpfolderAccountFileTableWithFolderPaths  error %1 for "
                                     "path %2")
                          .arg(db->lastErrorMessage(), mAccountDBPath));
                break;
            }
            ok = db->executeUpdateWithArgumentsInArray(
                QStringLiteral("DELETE FROM zpfolder WHERE DIRID IN (%1)").arg(marks), slice);
            if (!ok)
                trace(QStringLiteral("folderResult deleteRecordFromZpfolderAccountFileTableWithFolderPaths  error %1 "
                                     "for path %2")
                          .arg(db->lastErrorMessage(), mAccountDBPath));
        }
        return ok;
    });
}

void QVServerDatabaseController::removeDeletedFilesFromAccountDBZpfile_cleanup(const QStringList &paths,
                                                                              const QString &profile,
                                                                              const QString &backupType)
{
    removeDeletedFilesFromProductionAccountDBZpfile_cleanup(paths, profile, backupType, QString());
}

void QVServerDatabaseController::removeDeletedFilesFromProductionAccountDBZpfile_cleanup(
    const QStringList &paths, const QString &, const QString &, const QString &mpcName)
{
    const std::shared_ptr<QBDatabaseQueue> queue = mAccountQueue;
    if (!queue)
        return;
    const bool production = !mpcName.isNull();
    mBackgroundAccountDBQueue->async([this, queue, paths, mpcName, production] {
        if (mStopAccount.load())
            return;
        queue->inTransaction([&](QBDatabase *db, bool *) {
            useCaseSensitiveLike(db);
            const QString mpc = production ? QStringLiteral(" AND MPC_NAME = ?") : QString();
            for (const QString &path : paths) {
                if (path.isEmpty())
                    continue;
                QVariantList values;
                QString statement;
                if (path.endsWith(QLatin1Char('/'))) {
                    statement = QStringLiteral("DELETE FROM zpfile WHERE DIRID IN (SELECT DIRID FROM zpfolder WHERE "
                                               "NAME LIKE ? ESCAPE '\\'%1) AND BKSET_NAME = ?")
                                    .arg(mpc);
                    const QString folder = withoutTrailingSlashes(path);
                    values.append(folder == QLatin1String("/") ? QStringLiteral("'/%'")
                                                               : folderTreePattern(folder, false));
                } else {
                    statement = QStringLiteral("DELETE FROM zpfile WHERE NAME = ? AND DIRID=(select DIRID  from "
                                               "zpfolder where NAME = ?%1) AND BKSET_NAME = ?")
                                    .arg(mpc);
                    values << fileStoredName(path) << folderStoredName(parentPath(path));
                }
                if (production)
                    values.append(mpcName);
                values.append(backupSetName());
                if (!db->executeUpdateWithArgumentsInArray(statement, values))
                    trace((production
                               ? QStringLiteral(
                                     "From accountDB deleteFilesFromFileTableWithFilePaths 1 error %1 ")
                               : QStringLiteral(
                                     "Form accountDB deleteFilesFromFileTableWithFilePaths 1 error %1 "))
                              .arg(db->lastErrorMessage()));
            }
        });
        if (production)
            trace(QStringLiteral("removeDeletedFilesFromProductionAccountZpfile_cleanup for file count: %1")
                      .arg(paths.size()));
    });
}

void installServerDatabaseMirrors(UserDS &registry)
{
    registry.setServerDatabaseControllerFactory([](const QString &user, const QString &profile, bool repository) {
        auto controller = std::make_shared<QVServerDatabaseController>(user, profile);
        if (repository)
            controller->initializeRepoServerDatabase(true);
        else
            controller->initializeAccountServerDatabase(true);
        return controller;
    });
}
