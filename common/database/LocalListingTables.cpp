#include "common/database/LocalListingTables.h"

#include "common/categories/ZephaneExtension.h"
#include "common/database/PrivateDatabaseFile.h"
#include "common/database/QBDatabase.h"
#include "common/platform/BuiltInSecrets.h"
#include "common/utility/ZPUtilityBase.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

constexpr long kMsdosMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011BAB0;

const QString kCreateFolderTable = QStringLiteral(
    "CREATE table if not exists zpfolder (DIRID integer primary key autoincrement, NAME char(1024) not "
    "null,FILE_LMD char(256),FILE_SIZE __int64,LEVEL_NO integer DEFAULT 0,UNIQUE(NAME))");
const QString kCreateFolderIndex = QStringLiteral("CREATE index zpfolder_indx ON zpfolder (NAME)");
const QString kCreateFileTable = QStringLiteral(
    "CREATE table if not exists zpfile (FILEID integer primary key autoincrement, DIRID integer not null, "
    "NAME char(1024) not null,FILE_LMD char(256),FILE_SIZE __int64,FILE_OR_FOLDER integer DEFAULT "
    "0,BKSET_LMD char(50), SYNC_DATE char(50),BACKUP_STATUS integer DEFAULT 0,BKSET_NAME char(50),%1,THUMB "
    "integer DEFAULT 0, FOLDER_ID char(1024),MPC char(50),ENC_NAME char(1024),foreign key (DIRID) "
    "references zpfolder (DIRID),UNIQUE(dirid, name))");
const QString kCreateFileIndex = QStringLiteral("CREATE index zpfile_indx ON zpfile (NAME)");
const QString kInsertFolder =
    QStringLiteral("INSERT INTO zpFolder (NAME, FILE_LMD, FILE_SIZE,LEVEL_NO) VALUES(?,?,?,?)");
const QString kInsertFile = QStringLiteral(
    "INSERT INTO zpFile (DIRID, NAME, FILE_LMD, FILE_SIZE, FILE_OR_FOLDER, BKSET_LMD, SYNC_DATE, "
    "BACKUP_STATUS, BKSET_NAME, %1,THUMB,FOLDER_ID,MPC,ENC_NAME) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
const QString kUpdateKeepVersion = QStringLiteral(
    "UPDATE zpfile SET FILE_LMD=?,FILE_SIZE=?,BKSET_LMD=?,SYNC_DATE=?,BACKUP_STATUS=?,BKSET_NAME=?,THUMB=?,"
    "FOLDER_ID=?,MPC=?,ENC_NAME=? WHERE NAME=? AND DIRID=?");
const QString kUpdateSetVersion = QStringLiteral(
    "UPDATE zpfile SET FILE_LMD=?,FILE_SIZE=?,FILE_OR_FOLDER=?,BKSET_LMD=?,SYNC_DATE=?,BACKUP_STATUS=?,"
    "BKSET_NAME=?,THUMB=?,FOLDER_ID=?,MPC=?,ENC_NAME=? WHERE NAME=? AND DIRID=?");
const QString kDeleteFile =
    QStringLiteral("DELETE FROM zpfile WHERE NAME=? AND DIRID=(select DIRID from zpfolder where NAME=?)");
const QString kDeleteTreeFiles = QStringLiteral(
    "DELETE FROM zpfile WHERE DIRID IN (select zpfolder.dirid from zpfolder where zpfolder.name LIKE ? "
    "ESCAPE '\\')");
const QString kDeleteTreeFolders = QStringLiteral("DELETE FROM zpfolder WHERE NAME LIKE ? ESCAPE '\\'");
const QString kDetailColumns = QStringLiteral(
    "SELECT zpfolder.NAME, zpfile.NAME, zpfile.MPC,zpfile.FOLDER_ID, zpfile.FILE_SIZE, zpfile.FILE_LMD, "
    "zpfile.FILE_OR_FOLDER ,zpfile.ENC_NAME from zpfile inner join zpfolder on zpfile.dirid=zpfolder.dirid ");

void putText(QVariantMap &row, const QString &key, const QBResultSet &rs, int column)
{
    if (!rs.columnIndexIsNull(column))
        row.insert(key, rs.stringForColumnIndex(column));
}

// One row of kDetailColumns as the restore reads it.
QVariantMap detailsRow(const QBResultSet &rs)
{
    QVariantMap row{
        {QStringLiteral("FileName"), LocalListingTables::unquoted(rs.stringForColumnIndex(0)) +
                                         LocalListingTables::unquoted(rs.stringForColumnIndex(1))},
        {QStringLiteral("mpcName"), rs.stringForColumnIndex(2)},
        {QStringLiteral("folderID"), rs.stringForColumnIndex(3)},
        {QStringLiteral("encFilename"), rs.stringForColumnIndex(7)},
    };
    putText(row, QStringLiteral("FileSize"), rs, 4);
    putText(row, QStringLiteral("FileModificationDate"), rs, 5);
    putText(row, QStringLiteral("VersionInfo"), rs, 6);
    return row;
}

QVariantList detailRows(QBDatabase &db, const QString &where, const QVariantList &values)
{
    QVariantList rows;
    auto rs = db.executeQueryWithArgumentsInArray(kDetailColumns + where, values);
    if (!rs)
        return rows;
    while (rs->next())
        rows.append(detailsRow(*rs));
    rs->close();
    return rows;
}

// The stored prefix of everything below an absolute folder: "'/a/b/%" ("'/%" for the root).
QString treePattern(const QString &folder)
{
    const QString base = folder == QLatin1String("/") || folder.isEmpty() ? QString() : folder;
    return LocalListingTables::escapeLike(QStringLiteral("'%1/").arg(base)) + QLatin1Char('%');
}

QString absoluteFolder(const QString &relative)
{
    QString folder = relative;
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    while (folder.startsWith(QLatin1Char('/')))
        folder.remove(0, 1);
    return QLatin1Char('/') + folder;
}

} // namespace

bool LocalListingTables::prepareFile(const QString &path, QString *error)
{
    return PrivateDatabaseFile::prepare(path, error);
}

bool LocalListingTables::isFATFolder(const QString &folder)
{
    struct statfs fs {};
    if (::statfs(QFile::encodeName(folder).constData(), &fs) == 0 &&
        (long(fs.f_type) == kMsdosMagic || long(fs.f_type) == kExfatMagic))
        return true;
    return ZPUtilityBase::isFATFileSystem(folder);
}

bool LocalListingTables::openReadOnly(QBDatabase &db)
{
    if (!db.openWithFlags(SQLITE_OPEN_READONLY))
        return false;
    if (db.setKeyWithData(BuiltInSecrets::databaseKey()))
        return true;
    db.close();
    return false;
}

void LocalListingTables::configure(QBDatabase &db)
{
    db.executeStatements(QStringLiteral("PRAGMA case_sensitive_like = ON;"));
}

bool LocalListingTables::hasTables(QBDatabase &db)
{
    auto rs = db.executeQuery(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name=?"),
                              QStringLiteral("zpfolder"));
    const bool found = rs && rs->next();
    if (rs)
        rs->close();
    return found;
}

bool LocalListingTables::hasChecksumLayout(QBDatabase &db)
{
    auto rs = db.executeQuery(QStringLiteral("PRAGMA table_info(zpfile)"));
    bool checksum = false;
    while (rs && rs->next())
        checksum = checksum || rs->stringForColumn(QStringLiteral("name")) == QLatin1String("CHECKSUM");
    if (rs)
        rs->close();
    return checksum;
}

bool LocalListingTables::createTables(QBDatabase &db, bool dedup)
{
    const bool created =
        db.executeUpdate(kCreateFolderTable) && db.executeUpdate(kCreateFolderIndex) &&
        db.executeUpdate(kCreateFileTable.arg(dedup ? QStringLiteral("CHECKSUM char(256)")
                                                    : QStringLiteral("HASH_VALUE __int64"))) &&
        db.executeUpdate(kCreateFileIndex);
    // The root row goes in whatever the statements returned, as a new file needs it.
    const bool root = db.executeUpdate(kInsertFolder, QStringLiteral("'/'"), QStringLiteral(""),
                                       QStringLiteral("1024"), QStringLiteral("0"));
    return created && root;
}

QString LocalListingTables::folderName(const QString &folder)
{
    if (folder.isEmpty() || folder == QLatin1String("/"))
        return QStringLiteral("'/'");
    QString path = folder;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return QStringLiteral("'%1/'").arg(path);
}

QString LocalListingTables::fileName(const QString &name)
{
    return QStringLiteral("'%1'").arg(name);
}

QString LocalListingTables::unquoted(const QString &stored)
{
    return stored.size() >= 2 ? trimFirstLastCharacters(stored) : QString();
}

QString LocalListingTables::escapeLike(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped.append(QLatin1Char('\\'));
        escaped.append(c);
    }
    return escaped;
}

QString LocalListingTables::parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

bool LocalListingTables::insertAncestors(QBDatabase &db, const QString &path, bool stopAtExisting)
{
    for (QString folder = parentOf(path); folder != QLatin1String("/"); folder = parentOf(folder)) {
        const bool inserted = db.executeUpdate(kInsertFolder, folderName(folder), QStringLiteral(""),
                                               QStringLiteral("1024"), QStringLiteral("0"));
        if (isLockCode(db.lastErrorCode()))
            return false;
        if (!inserted && stopAtExisting)
            break;
    }
    return true;
}

std::optional<qint64> LocalListingTables::dirIdOfFolder(QBDatabase &db, const QString &folder)
{
    auto rs =
        db.executeQuery(QStringLiteral("SELECT dirid FROM zpFolder WHERE NAME = ?"), folderName(folder));
    std::optional<qint64> id;
    if (rs && rs->next())
        id = rs->longForColumnIndex(0);
    if (rs)
        rs->close();
    return id;
}

bool LocalListingTables::writeFileRow(QBDatabase &db, const FileRow &row, bool dedup, bool updateOnly)
{
    const QString name = fileName(QFileInfo(row.path).fileName());
    const QString thumb =
        ZPUtilityBase::isSupportedImage(row.path) ? QStringLiteral("1") : QStringLiteral("0");
    if (!updateOnly) {
        const QString checksum = dedup && !row.checksum.isEmpty() ? row.checksum : QStringLiteral("1234566");
        if (db.executeUpdate(
                kInsertFile.arg(dedup ? QStringLiteral("CHECKSUM") : QStringLiteral("HASH_VALUE")),
                QString::number(row.dirId), name, row.date, row.size, row.version, QStringLiteral("NA"),
                QStringLiteral("NA"), QStringLiteral("1"), QStringLiteral("Default Backupset"), checksum,
                thumb, row.folderId, row.mpc, row.encName))
            return true;
        if (db.lastErrorCode() != SQLITE_CONSTRAINT)
            return false;
    }
    // The file has its row in this folder already: it takes the new details, and a version of 1
    // (a first upload as the engine reports it) never lowers the version stored.
    if (row.version == 1)
        return db.executeUpdate(kUpdateKeepVersion, row.date, row.size, QStringLiteral("NA"),
                                QStringLiteral("NA"), QStringLiteral("1"),
                                QStringLiteral("Default Backupset"), thumb, row.folderId, row.mpc,
                                row.encName, name, row.dirId);
    return db.executeUpdate(kUpdateSetVersion, row.date, row.size, row.version, QStringLiteral("NA"),
                            QStringLiteral("NA"), QStringLiteral("1"), QStringLiteral("Default Backupset"),
                            thumb, row.folderId, row.mpc, row.encName, name, row.dirId);
}

bool LocalListingTables::deletePath(QBDatabase &db, const QString &path)
{
    if (path.endsWith(QLatin1Char('/'))) {
        const QString pattern = treePattern(path.size() > 1 ? path.chopped(1) : QString());
        return db.executeUpdate(kDeleteTreeFiles, pattern) && db.executeUpdate(kDeleteTreeFolders, pattern);
    }
    return db.executeUpdate(kDeleteFile, fileName(QFileInfo(path).fileName()), folderName(parentOf(path)));
}

std::optional<LocalListingTables::FileRow> LocalListingTables::rowFromRecord(const QVariantList &record,
                                                                             bool dedup)
{
    const int size = dedup ? kDedupRecordSize : kRecordSize;
    if (record.size() < size)
        return std::nullopt;
    const int shift = dedup ? 1 : 0;
    for (int i : {0, 1 + shift, 2 + shift, 8 + shift, 9 + shift, 10 + shift, 11 + shift}) {
        if (QBIsNull(record.at(i)) || !record.at(i).isValid())
            return std::nullopt;
    }
    FileRow row;
    row.path = record.at(0).toString();
    if (row.path.isEmpty() || row.path.endsWith(QLatin1Char('/')))
        return std::nullopt;
    if (dedup)
        row.checksum = QBIsNull(record.at(1)) ? QString() : record.at(1).toString();
    row.date = record.at(1 + shift).toString();
    row.size = record.at(2 + shift).toLongLong();
    row.version = record.at(8 + shift).toLongLong();
    row.folderId = record.at(9 + shift).toString();
    row.mpc = record.at(10 + shift).toString();
    row.encName = record.at(11 + shift).toString();
    return row;
}

QVariantList LocalListingTables::detailsOfFiles(QBDatabase &db, const QString &folder,
                                                const QStringList &names)
{
    QVariantList rows;
    QSet<QString> seen;
    for (const QString &name : names) {
        // A name asked for twice is looked up once.
        if (name.isEmpty() || seen.contains(name))
            continue;
        seen.insert(name);
        rows += detailRows(
            db, QStringLiteral("where zpfile.NAME = ? and zpfolder.NAME = ? AND zpfile.FILE_LMD <> ?"),
            {fileName(name), folderName(absoluteFolder(folder)), kIgnoredDate});
    }
    return rows;
}

QVariantList LocalListingTables::detailsInsideFolder(QBDatabase &db, const QString &folder)
{
    return detailRows(db,
                      QStringLiteral("where zpfolder.NAME LIKE ? ESCAPE '\\' AND zpfile.FILE_LMD <> ? "
                                     "ORDER BY zpfile.rowid"),
                      {treePattern(folder), kIgnoredDate});
}

QVariantList LocalListingTables::detailsNewerThan(QBDatabase &db, const QString &root, qint64 version)
{
    return detailRows(db,
                      QStringLiteral("where zpfolder.NAME LIKE ? ESCAPE '\\' AND zpfile.file_or_folder > ? "
                                     "ORDER BY zpfile.rowid"),
                      {treePattern(root), version});
}

QString LocalListingTables::keyPattern(const QString &key, bool wildcards)
{
    if (!wildcards)
        return escapeLike(key);
    QStringList parts = key.split(QLatin1Char('%'));
    for (QString &part : parts)
        part = escapeLike(part);
    return parts.join(QLatin1Char('%'));
}

QVariantList LocalListingTables::searchKeyInside(QBDatabase &db, const QString &key, const QString &root,
                                                 bool wildcards)
{
    const QString below = treePattern(root);
    const QString inName = QLatin1Char('%') + keyPattern(key, wildcards) + QLatin1Char('%');
    return detailRows(
        db,
        QStringLiteral("where ((zpfile.NAME LIKE ? ESCAPE '\\' AND zpfolder.NAME LIKE ? ESCAPE '\\') "
                       "OR zpfolder.NAME LIKE ? ESCAPE '\\') AND zpfile.FILE_LMD <> ? "
                       "ORDER BY zpfile.rowid"),
        {inName, below, below.chopped(1) + QStringLiteral("%") + keyPattern(key, wildcards) + QLatin1Char('%'),
         kIgnoredDate});
}
