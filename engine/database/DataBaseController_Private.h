#pragma once

// Row conventions shared by the sources of DataBaseController: how paths become folder and file
// names, how rows become records, and how value lists reach a statement.

#include "common/categories/ZephaneExtension.h"
#include "common/database/QBDatabase.h"
#include "common/database/QBDatabaseQueue.h"
#include "common/database/QBResultSet.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QTimeZone>
#include <QVariant>

#include <memory>
#include <sys/stat.h>

namespace dbc {

constexpr int kOnlineWindow = 4000;
constexpr int kOtherWindow = 5000;
constexpr int kExclusionPage = 5000;
constexpr int kSyncCheckWindow = 1000;
constexpr qint64 kSmallFileLimit = 1048576;
constexpr int kYieldEvery = 500;
// SQLite 3.15 takes at most 999 bound values per statement; lists go in slices of this size.
constexpr int kMaxBoundValues = 400;

// Names are compared as the file system does: byte for byte, no case folding.
inline const QString kCreateFolderTableDedup = QStringLiteral(
    "CREATE table if not exists zpfolder (DIRID integer primary key autoincrement, NAME char(1024) not null,"
    "FILE_LMD char(256),FILE_SIZE __int64,LEVEL_NO integer DEFAULT 0,SEEK_ID char(50),SYNC_DATE char(50),"
    "MPC_NAME char(1024),UNIQUE(NAME))");
inline const QString kCreateFolderTable = QStringLiteral(
    "CREATE table if not exists zpfolder (DIRID integer primary key autoincrement, NAME char(1024) not null,"
    "FILE_LMD char(256),FILE_SIZE __int64,LEVEL_NO integer DEFAULT 0,SEEK_ID char(50),SYNC_DATE char(50),"
    "MPC_NAME char(1024), UNIQUE(NAME,MPC_NAME))");
inline const QString kCreateFolderIndex = QStringLiteral("CREATE index zpfolder_indx ON zpfolder (NAME)");
inline const QString kCreateFileTable = QStringLiteral(
    "CREATE table if not exists zpfile (FILEID integer primary key autoincrement, DIRID integer not null, "
    "NAME char(1024) not null,FILE_LMD char(256),FILE_SIZE __int64,FILE_OR_FOLDER integer DEFAULT 0,"
    "BKSET_LMD char(50), SYNC_DATE char(50),BACKUP_STATUS integer DEFAULT 0,BKSET_NAME char(50),"
    "HASH_VALUE char(80),THUMB integer DEFAULT 0,EXCLUDED integer DEFAULT 0,CONSIDERED integer DEFAULT 0 ,"
    "SEEK_ID char(50),FULLPATHSEEK_ID char(50),LINK_CONSIDERED integer DEFAULT 0,CDP_CONSIDERED integer "
    "DEFAULT 0,foreign key (DIRID) references zpfolder (DIRID),UNIQUE(dirid, name, bkset_name))");
inline const QString kCreateFileIndex = QStringLiteral("CREATE index zpfile_indx ON zpfile (NAME)");
inline const QString kCreateChecksumTable = QStringLiteral(
    "CREATE table if not exists zpchecksum (HASH_VALUE char(80) primary key, BACKUP_STATUS integer DEFAULT 1,"
    "FULLPATHSEEK_ID char(50),DIR_NAME char(50),FILE_NAME char(50),VERSION integer DEFAULT 0)");
inline const QString kCreateCleanupTable = QStringLiteral(
    "CREATE table if not exists zpfile_cleanup (FILEID integer primary key autoincrement, DIRID integer not "
    "null, NAME char(1024) not null,FILE_LMD char(256),FILE_SIZE __int64,FILE_OR_FOLDER integer DEFAULT 0,"
    "BKSET_LMD char(50), SYNC_DATE char(50),BACKUP_STATUS integer DEFAULT 0,BKSET_NAME char(50),"
    "HASH_VALUE char(80),THUMB integer DEFAULT 0,EXCLUDED integer DEFAULT 0,CONSIDERED integer DEFAULT 0 ,"
    "SEEK_ID char(50),FULLPATHSEEK_ID char(50),foreign key (DIRID) references zpfolder (DIRID),"
    "UNIQUE(dirid, name, bkset_name))");
inline const QString kCreateCdpTempTable = QStringLiteral(
    "CREATE table if not exists cdp_temp (FILE_PATH char(1024) primary key, FILE_LMD char(256), FILE_SIZE "
    "__int64, BKSET_NAME char(50), THUMB integer DEFAULT 0, UPDATED_NAME char(256), UPDATE_TYPE integer )");

inline const QString kInsertFolder =
    QStringLiteral("INSERT INTO zpFolder (NAME, FILE_LMD, FILE_SIZE,LEVEL_NO) VALUES(?,?,?,?)");
inline const QString kInsertFolderWithSeekId =
    QStringLiteral("INSERT INTO zpFolder (NAME, FILE_LMD, FILE_SIZE,LEVEL_NO,SEEK_ID) VALUES(?,?,?,?,?)");
inline const QString kInsertFolderProduction = QStringLiteral(
    "INSERT INTO zpFolder (NAME, FILE_LMD, FILE_SIZE,LEVEL_NO,SEEK_ID,MPC_NAME) VALUES(?,?,?,?,?,?)");
inline const QString kSelectFolderId = QStringLiteral("SELECT dirid FROM zpFolder WHERE NAME = ?");
inline const QString kSelectFolderIdProduction =
    QStringLiteral("SELECT dirid FROM zpFolder WHERE NAME = ? AND MPC_NAME = ?");
inline const QString kInsertFile = QStringLiteral(
    "INSERT INTO zpFile (DIRID, NAME, FILE_LMD, FILE_SIZE, FILE_OR_FOLDER, BKSET_LMD, SYNC_DATE, "
    "BACKUP_STATUS, "
    "BKSET_NAME, HASH_VALUE,THUMB,SEEK_ID,FULLPATHSEEK_ID,EXCLUDED) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
inline const QString kDeleteFileByName =
    QStringLiteral("DELETE FROM zpfile WHERE NAME = ? AND DIRID= ? AND BKSET_NAME = ?");
// Folder trees are matched on the stored form "'<path>/...": the "/" keeps "/a/b" from catching "/a/bc".
inline const QString kDeleteFolderTree =
    QStringLiteral("DELETE FROM zpfile WHERE DIRID IN (SELECT DIRID FROM zpfolder WHERE NAME LIKE ? ESCAPE "
                   "'\\') AND BKSET_NAME = ?");
inline const QString kSelectSubfolders =
    QStringLiteral("SELECT DIRID, NAME FROM zpfolder WHERE NAME LIKE ? ESCAPE '\\'");
inline const QString kUpdateContentModified =
    QStringLiteral("UPDATE zpfile SET HASH_VALUE = ?, BACKUP_STATUS = ?, FILE_LMD = ?, FILE_SIZE = ?  WHERE "
                   "NAME = ? AND DIRID = "
                   "? AND BKSET_NAME = ?");

inline const QString &lmdFormat()
{
    static const QString format = QStringLiteral("MM-dd-yyyy HH:mm:ss");
    return format;
}

// A batch runs the same few statements thousands of times: they stay prepared for the call.
class StatementCacheScope {
public:
    explicit StatementCacheScope(QBDatabase *db) : mDb(db), mWasCaching(db->shouldCacheStatements())
    {
        db->setShouldCacheStatements(true);
    }
    ~StatementCacheScope() { mDb->setShouldCacheStatements(mWasCaching); }
    StatementCacheScope(const StatementCacheScope &) = delete;
    StatementCacheScope &operator=(const StatementCacheScope &) = delete;

private:
    QBDatabase *mDb;
    bool mWasCaching;
};

inline bool isBusyCode(int code)
{
    return code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_CANTOPEN;
}

inline QString quoted(const QString &text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

inline QString withoutTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

inline QString lastPathComponent(const QString &path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

inline QString parentPath(const QString &path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral("");
    if (slash == 0)
        return QStringLiteral("/");
    return trimmed.left(slash);
}

inline QString folderStoredName(const QString &folder)
{
    return folder == QLatin1String("/") ? QStringLiteral("'/'") : quoted(folder + QLatin1Char('/'));
}

inline QString fileStoredName(const QString &path)
{
    return quoted(lastPathComponent(path));
}

// The path of a row: stored folder and file names without their quotes, joined.
inline QString joinedPath(const QString &storedFolder, const QString &storedFile)
{
    return trimFirstLastCharacters(storedFolder) + trimFirstLastCharacters(storedFile);
}

inline QString escapeLike(const QString &text)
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

// The stored folder names of a folder and everything below it, or (strictly) only below it.
inline QString folderTreePattern(const QString &folder, bool strictlyBelow)
{
    return QLatin1Char('\'') + escapeLike(folder) +
           (strictlyBelow ? QStringLiteral("/_%'") : QStringLiteral("/%'"));
}

// LIKE folds ASCII case by default; names are case-sensitive here.
inline void useCaseSensitiveLike(QBDatabase *db)
{
    db->executeStatements(QStringLiteral("PRAGMA case_sensitive_like = ON;"));
}

// A date as the folder rows have always carried it: "2024-01-31 13:45:00 +0000".
inline QString dateDescription(const QDateTime &date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

struct ItemAttributes {
    QString date;
    qint64 size = 1024;
    QDateTime modified; // invalid when the item cannot be read
};

inline ItemAttributes itemAttributes(const QString &path)
{
    ItemAttributes attributes;
    struct stat st {};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0) {
        attributes.date = dateDescription(QDateTime::currentDateTimeUtc());
        return attributes;
    }
    const qint64 msecs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    attributes.modified = QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc());
    attributes.date = dateDescription(attributes.modified);
    attributes.size = qint64(st.st_size);
    return attributes;
}

inline bool isDirectory(const QString &path)
{
    struct stat st {};
    return stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

inline QDateTime enumerationDate(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime();
    return QDateTime::fromString(value.toString(), lmdFormat());
}

// Fills each "%@" of a configuration format in turn.
inline QString fillFormat(QString format, const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        const qsizetype at = format.indexOf(QStringLiteral("%@"));
        if (at < 0)
            break;
        format.replace(at, 2, argument);
    }
    return format;
}

inline QString lastFolderId(std::unique_ptr<QBResultSet> rs)
{
    QString dirid;
    if (!rs)
        return dirid;
    while (rs->next())
        dirid = rs->stringForColumnIndex(0);
    return dirid;
}

// The journal mode cannot change inside a transaction, so it is switched before the tables are made.
// The log is synced at its checkpoints, not at every commit: a backup commits a few times a list,
// and each sync waited for the disk. The database stays whole after any crash; a power cut may take
// back the last commits before a checkpoint, which the next backup's walk writes again. Checkpoints
// come every 8,192 pages (32 MiB of log) rather than SQLite's 1,000: a backup of 100,000 files
// writes some 27,000 pages of log, and each checkpoint's sync waited behind whatever else the disk
// had to write; a page changed again before the next checkpoint is copied into the file once.
inline void switchToWal(const std::shared_ptr<QBDatabaseQueue> &queue)
{
    if (queue)
        queue->inDatabase([](QBDatabase *db) {
            if (db && db->setWal())
                db->executeStatements(
                    QStringLiteral("PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = 8192;"));
        });
}

// A value of a result record for its column; a record without the key gets the column's
// neutral value (pending, not considered, not excluded, empty text) rather than NULL.
inline QVariant recordValue(const QVariantMap &record, const QString &key)
{
    const auto found = record.constFind(key);
    if (found != record.constEnd() && !found->isNull())
        return *found;
    if (key == QLatin1String("BACKUP_STATUS"))
        return 1;
    if (key == QLatin1String("CONSIDERED") || key == QLatin1String("CDP_CONSIDERED") ||
        key == QLatin1String("LINK_CONSIDERED") || key == QLatin1String("IS_EXCLUDED") ||
        key == QLatin1String("CHECKSUM_FILESIZE"))
        return 0;
    return QStringLiteral("");
}

// A record as a log line shows it: "{key = value; ...}".
inline QString describe(const QVariantMap &record)
{
    QStringList parts;
    for (auto it = record.cbegin(); it != record.cend(); ++it)
        parts.append(it.key() + QStringLiteral(" = ") + it.value().toString());
    return QStringLiteral("{") + parts.join(QStringLiteral("; ")) + QStringLiteral("}");
}

inline QString describe(const QVariantList &values)
{
    QStringList texts;
    for (const QVariant &value : values)
        texts.append(value.toString());
    return QStringLiteral("(") + texts.join(QStringLiteral(", ")) + QStringLiteral(")");
}

// "?,?,?" for a list of n values.
inline QString placeholders(qsizetype count)
{
    QString marks;
    marks.reserve(count * 2);
    for (qsizetype i = 0; i < count; ++i) {
        if (i)
            marks.append(QLatin1Char(','));
        marks.append(QLatin1Char('?'));
    }
    return marks;
}

// Calls body(slice) for consecutive slices of at most kMaxBoundValues values.
template <typename List, typename Body> void forEachSlice(const List &values, Body body)
{
    for (qsizetype start = 0; start < values.size(); start += kMaxBoundValues)
        body(values.mid(start, kMaxBoundValues));
}

inline QVariantList toVariants(const QStringList &texts)
{
    QVariantList values;
    values.reserve(texts.size());
    for (const QString &text : texts)
        values.append(text);
    return values;
}

// The file record of the link reads and the engine-list windows, from the ten columns
// name, folder, FILE_LMD, FILE_SIZE, HASH_VALUE, BACKUP_STATUS, file SEEK_ID, folder SEEK_ID,
// FULLPATHSEEK_ID, rowid.
inline QVariantMap linkFileRecord(const QBResultSet &rs, bool emptyFolderSeekIdAsNA)
{
    QString folderSeekId = rs.stringForColumnIndex(7);
    if (emptyFolderSeekIdAsNA && folderSeekId.isEmpty())
        folderSeekId = QStringLiteral("NA");
    return {{QStringLiteral("FILE_PATH"), joinedPath(rs.stringForColumnIndex(1), rs.stringForColumnIndex(0))},
            {QStringLiteral("CHECKSUM_FILELMD"), rs.stringForColumnIndex(2)},
            {QStringLiteral("FILE_SIZE"), QVariant::fromValue(rs.longLongIntForColumnIndex(3))},
            {QStringLiteral("CHECKSUM_VALUE"), rs.stringForColumnIndex(4)},
            {QStringLiteral("BACKUP_STATUS"), rs.intForColumnIndex(5)},
            {QStringLiteral("CHECKSUM_FILESEEKID"), rs.stringForColumnIndex(6)},
            {QStringLiteral("CHECKSUM_FOLDERSEEKID"), folderSeekId},
            {QStringLiteral("CHECKSUM_FULLPATHSEEKID"), rs.stringForColumnIndex(8)}};
}

inline const QString &linkColumns()
{
    static const QString columns = QStringLiteral(
        "SELECT zpfile.NAME ,zpfolder.NAME ,zpfile.FILE_LMD, zpfile.FILE_SIZE, "
        "HASH_VALUE,BACKUP_STATUS,zpfile.SEEK_ID,zpfolder.SEEK_ID,zpfile.FULLPATHSEEK_ID ,zpfile.rowid ");
    return columns;
}

} // namespace dbc
