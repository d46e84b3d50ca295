#include "standins/service/ServiceBucket.h"

#include "standins/shared/StandinJsonWriter.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <sqlite3.h>

#include <algorithm>

ServiceBucket::ServiceBucket(QString journalPath, int maxVersions)
    : mJournalPath(std::move(journalPath)), mMaxVersions(qMax(1, maxVersions))
{
    // Usable at once; load() says what went wrong, and takes the journal in again.
    load();
}

ServiceBucket::~ServiceBucket()
{
    commit();
}

namespace {
// The folder of a normalized path ("/a/b" -> "/a", "/a" -> "/"): asked for every file stored.
QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// Whether a path is already in normal form: "/" then non-empty names, none "." or "..".
bool isNormal(const QString &path)
{
    if (path.size() < 2 || path.at(0) != QLatin1Char('/') || path.endsWith(QLatin1Char('/')))
        return false;
    qsizetype start = 1;
    while (start <= path.size()) {
        qsizetype end = path.indexOf(QLatin1Char('/'), start);
        if (end < 0)
            end = path.size();
        const QStringView name = QStringView(path).sliced(start, end - start);
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            return false;
        start = end + 1;
    }
    return true;
}
} // namespace

QString ServiceBucket::normalize(const QString &path, bool *ok)
{
    if (isNormal(path)) {
        if (ok)
            *ok = true;
        return path;
    }
    QStringList parts;
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".") || part == QLatin1String("..")) {
            if (ok)
                *ok = false;
            return {};
        }
        parts.append(part);
    }
    if (ok)
        *ok = !parts.isEmpty();
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

// The index: one connection, its statements prepared once, used under the account's lock.
class ServiceBucket::Index {
public:
    ~Index()
    {
        for (auto &[sql, statement] : mStatements)
            sqlite3_finalize(statement);
        sqlite3_close(mDb);
    }
    bool open(const QString &path, QString *error)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &mDb,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
            if (error)
                *error = QString::fromUtf8(sqlite3_errmsg(mDb));
            return false;
        }
        // A test or a tool reading the store beside the running service waits for the change in
        // hand instead of reading half of it.
        sqlite3_busy_timeout(mDb, 30000);
        // An index made before the checksums had their table has no mark that it holds them.
        const bool checksumsTable = hasTable("checksums");
        // The journal is what survives a crash: the index only has to notice that it is behind.
        return exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-4096;"
                    "CREATE TABLE IF NOT EXISTS files(trash INTEGER NOT NULL, path TEXT NOT NULL, row_id INTEGER,"
                    " fseek TEXT, dseek TEXT, pseek TEXT, versions BLOB, md5s TEXT, size INTEGER,"
                    " PRIMARY KEY(trash, path)) WITHOUT ROWID;"
                    "CREATE TABLE IF NOT EXISTS folders(trash INTEGER NOT NULL, path TEXT NOT NULL, mode INTEGER,"
                    " mtime INTEGER, row_id INTEGER, PRIMARY KEY(trash, path)) WITHOUT ROWID;"
                    "CREATE TABLE IF NOT EXISTS folder_ids(path TEXT PRIMARY KEY, seek TEXT, row_id INTEGER) WITHOUT ROWID;"
                    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER) WITHOUT ROWID;"
                    // Every checksum a file holds in any of its versions, so that link requests
                    // find their content without reading the bucket: made by the first one (the
                    // mark "checksums" in meta), then kept by each put and by the triggers as
                    // files are trashed, put back, renamed or removed. A bucket no link request
                    // reads pays nothing for it.
                    "CREATE TABLE IF NOT EXISTS checksums(md5 TEXT NOT NULL, trash INTEGER NOT NULL,"
                    " path TEXT NOT NULL, PRIMARY KEY(md5, trash, path)) WITHOUT ROWID;"
                    "CREATE INDEX IF NOT EXISTS checksums_of_file ON checksums(trash, path);"
                    "CREATE TRIGGER IF NOT EXISTS checksums_removed AFTER DELETE ON files BEGIN"
                    " DELETE FROM checksums WHERE trash = OLD.trash AND path = OLD.path; END;"
                    "CREATE TRIGGER IF NOT EXISTS checksums_moved AFTER UPDATE OF trash, path ON files BEGIN"
                    " UPDATE OR REPLACE checksums SET trash = NEW.trash, path = NEW.path"
                    " WHERE trash = OLD.trash AND path = OLD.path; END;",
                    error) &&
               (checksumsTable || exec("DELETE FROM meta WHERE key = 'checksums'", error));
    }
    bool hasTable(const char *name)
    {
        sqlite3_stmt *q = nullptr;
        bool found = false;
        if (sqlite3_prepare_v2(mDb, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", -1, &q,
                               nullptr) == SQLITE_OK) {
            sqlite3_bind_text(q, 1, name, -1, SQLITE_STATIC);
            found = sqlite3_step(q) == SQLITE_ROW;
        }
        sqlite3_finalize(q);
        return found;
    }
    bool exec(const char *sql, QString *error = nullptr)
    {
        char *message = nullptr;
        if (sqlite3_exec(mDb, sql, nullptr, nullptr, &message) == SQLITE_OK)
            return true;
        const QString text = QString::fromUtf8(message ? message : "unknown error");
        sqlite3_free(message);
        if (error)
            *error = text;
        else
            qWarning("bucket index: %s", qPrintable(text));
        return false;
    }
    sqlite3_stmt *statement(const char *sql)
    {
        sqlite3_stmt *&prepared = mStatements[sql];
        if (!prepared && sqlite3_prepare_v2(mDb, sql, -1, &prepared, nullptr) != SQLITE_OK)
            qWarning("bucket index: %s", sqlite3_errmsg(mDb));
        return prepared;
    }
    int changes() const { return sqlite3_changes(mDb); }
    // False once SQLite has rolled the open transaction back on its own (a full disk).
    bool inTransaction() const { return sqlite3_get_autocommit(mDb) == 0; }
    QString lastError() const { return QString::fromUtf8(sqlite3_errmsg(mDb)); }

private:
    sqlite3 *mDb = nullptr;
    std::map<const char *, sqlite3_stmt *> mStatements;
};

namespace {
// One use of a prepared statement: bound, stepped, and reset when it goes.
class Query {
public:
    Query(sqlite3_stmt *statement) : mStatement(statement) {}
    ~Query()
    {
        if (mStatement) {
            sqlite3_reset(mStatement);
            sqlite3_clear_bindings(mStatement);
        }
    }
    Query &bind(int at, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(mStatement, at, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Query &bind(int at, qint64 value)
    {
        sqlite3_bind_int64(mStatement, at, value);
        return *this;
    }
    // Ready to be bound and stepped again.
    void rewind()
    {
        sqlite3_reset(mStatement);
        sqlite3_clear_bindings(mStatement);
    }
    // Text as UTF-8 bytes, bound as text.
    Query &bindUtf8(int at, QByteArrayView utf8)
    {
        sqlite3_bind_text(mStatement, at, utf8.data(), int(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Query &bind(int at, const QByteArray &bytes)
    {
        sqlite3_bind_blob(mStatement, at, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // Binds ?at and ?at+1 to the range of paths below `folder` (?at-1 is the folder itself).
    Query &bindBelow(int at, const QString &folder)
    {
        const QString prefix = folder == QLatin1String("/") ? folder : folder + QLatin1Char('/');
        QString upper = prefix;
        upper.back() = QLatin1Char('0'); // the character after "/"
        return bind(at, prefix).bind(at + 1, upper);
    }
    bool next() { return mStatement && sqlite3_step(mStatement) == SQLITE_ROW; }
    bool run() { return mStatement && sqlite3_step(mStatement) == SQLITE_DONE; }
    QString text(int column) const
    {
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(mStatement, column));
        return data ? QString::fromUtf8(data, sqlite3_column_bytes(mStatement, column)) : QString();
    }
    // Valid until the statement steps again.
    QByteArrayView textView(int column) const
    {
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(mStatement, column));
        return data ? QByteArrayView(data, sqlite3_column_bytes(mStatement, column)) : QByteArrayView();
    }
    qint64 integer(int column) const { return sqlite3_column_int64(mStatement, column); }
    bool isNull(int column) const { return sqlite3_column_type(mStatement, column) == SQLITE_NULL; }
    // Valid until the statement steps again.
    QByteArrayView blobView(int column) const
    {
        const auto *data = static_cast<const char *>(sqlite3_column_blob(mStatement, column));
        return data ? QByteArrayView(data, sqlite3_column_bytes(mStatement, column)) : QByteArrayView();
    }

private:
    sqlite3_stmt *mStatement;
};

// "path = ?1 or below it": ?2 and ?3 bound by bindBelow(2, path). Written as one range of the key
// so the index seeks to it: an OR of the two ranges makes SQLite walk every path of the table.
#define ZP_UNDER "(path >= ?1 AND path < ?3 AND (path = ?1 OR path >= ?2))"
constexpr const char *kFileColumns = "path, row_id, fseek, dseek, pseek, versions";

// The versions' column as QDataStream writes it (big-endian; a string as its byte count, or
// 0xffffffff when null, then its UTF-16), written and read by hand: every put writes one and every
// lookup reads one, and a QDataStream over a QBuffer cost more than the query.
// Writes into room made beforehand: appending byte by byte cost more than QDataStream.
char *putBigEndian(char *out, quint64 value, int bytes)
{
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        *out++ = char((value >> shift) & 0xff);
    return out;
}

char *putString(char *out, const QString &text)
{
    if (text.isNull())
        return putBigEndian(out, 0xffffffffu, 4);
    out = putBigEndian(out, quint64(text.size()) * 2, 4);
    for (const QChar c : text) {
        *out++ = char(c.unicode() >> 8);
        *out++ = char(c.unicode() & 0xff);
    }
    return out;
}

// Reads what putBigEndian and putString write; false at the first thing it cannot take.
class VersionReader {
public:
    explicit VersionReader(QByteArrayView bytes) : mData(bytes) {}
    bool number(quint64 *value, int bytes)
    {
        if (mData.size() - mAt < bytes)
            return false;
        quint64 read = 0;
        for (int i = 0; i < bytes; ++i)
            read = (read << 8) | quint8(mData[mAt + i]);
        mAt += bytes;
        *value = read;
        return true;
    }
    bool string(QString *text)
    {
        quint64 bytes = 0;
        if (!number(&bytes, 4))
            return false;
        if (bytes == 0xffffffffu) {
            *text = QString();
            return true;
        }
        if (bytes == 0xfffffffeu || (bytes & 1) || quint64(mData.size() - mAt) < bytes)
            return false;
        if (bytes == 0) {
            *text = QString(QLatin1StringView(""));
            return true;
        }
        QString read(qsizetype(bytes / 2), Qt::Uninitialized);
        char16_t *into = reinterpret_cast<char16_t *>(read.data());
        for (qsizetype i = 0; i < read.size(); ++i, mAt += 2)
            into[i] = char16_t((quint8(mData[mAt]) << 8) | quint8(mData[mAt + 1]));
        *text = std::move(read);
        return true;
    }

private:
    QByteArrayView mData;
    qsizetype mAt = 0;
};

// What the hand-made reader does not take (a damaged row) is read as QDataStream reads it.
QList<ServiceBucket::Version> unpackVersionsByStream(const QByteArray &bytes)
{
    QDataStream in(bytes);
    qint32 count = 0;
    in >> count;
    QList<ServiceBucket::Version> versions;
    for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        ServiceBucket::Version v;
        qint32 number = 0;
        qint32 mode = 0;
        in >> number >> v.blob >> v.md5 >> v.size >> v.mtimeMs >> mode >> v.storedMs;
        v.number = number;
        v.mode = mode;
        versions.append(v);
    }
    return versions;
}
} // namespace

QByteArray ServiceBucket::packVersions(const QList<Version> &versions)
{
    qsizetype size = 4;
    for (const Version &v : versions)
        size += 4 + 4 + v.blob.size() * 2 + 4 + v.md5.size() * 2 + 8 + 8 + 4 + 8;
    QByteArray bytes(size, Qt::Uninitialized);
    char *out = putBigEndian(bytes.data(), quint32(versions.size()), 4);
    for (const Version &v : versions) {
        out = putBigEndian(out, quint32(v.number), 4);
        out = putString(out, v.blob);
        out = putString(out, v.md5);
        out = putBigEndian(out, quint64(v.size), 8);
        out = putBigEndian(out, quint64(v.mtimeMs), 8);
        out = putBigEndian(out, quint32(v.mode), 4);
        out = putBigEndian(out, quint64(v.storedMs), 8);
    }
    Q_ASSERT(out == bytes.data() + bytes.size());
    return bytes;
}

QList<ServiceBucket::Version> ServiceBucket::unpackVersions(QByteArrayView bytes)
{
    VersionReader in(bytes);
    quint64 count = 0;
    QList<Version> versions;
    bool whole = in.number(&count, 4) && qint32(count) >= 0;
    if (whole)
        versions.reserve(qMin<qsizetype>(qint32(count), bytes.size() / 36));
    for (qint32 i = 0; whole && i < qint32(count); ++i) {
        Version v;
        quint64 number = 0, size = 0, mtime = 0, mode = 0, stored = 0;
        whole = in.number(&number, 4) && in.string(&v.blob) && in.string(&v.md5) && in.number(&size, 8) &&
                in.number(&mtime, 8) && in.number(&mode, 4) && in.number(&stored, 8);
        v.number = qint32(number);
        v.size = qint64(size);
        v.mtimeMs = qint64(mtime);
        v.mode = qint32(mode);
        v.storedMs = qint64(stored);
        versions.append(std::move(v));
    }
    return whole ? versions : unpackVersionsByStream(bytes.toByteArray());
}

namespace {
// A file row read with kFileColumns.
ServiceBucket::Entry entryOf(const Query &row)
{
    ServiceBucket::Entry entry;
    entry.path = row.text(0);
    entry.rowId = row.integer(1);
    entry.fileSeekId = row.text(2);
    entry.folderSeekId = row.text(3);
    entry.fullPathSeekId = row.text(4);
    entry.versions = ServiceBucket::unpackVersions(row.blobView(5));
    return entry;
}

qint64 journalSize(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}
} // namespace

bool ServiceBucket::load(QString *error)
{
    endRead();
    if (mIndex)
        commit();
    forget();
    mIndex = std::make_unique<Index>();
    mJournal.reset();
    mJournalFailed = false;
    QDir().mkpath(QFileInfo(mJournalPath).absolutePath());
    if (!mIndex->open(mJournalPath + QStringLiteral(".index"), error))
        return false;
    const auto meta = [this](const char *key) -> std::optional<qint64> {
        Query q(mIndex->statement("SELECT value FROM meta WHERE key = ?1"));
        q.bind(1, QString::fromLatin1(key));
        return q.next() ? std::optional<qint64>(q.integer(0)) : std::nullopt;
    };
    // The journal grows only under the index's write lock (beginChange), so with the lock held
    // here its size and the index's mark are of one moment even while another process changes it.
    if (!mIndex->exec("BEGIN IMMEDIATE", error))
        return false;
    if (meta("journal") == journalSize(mJournalPath)) {
        mNextRowId = meta("nextRow").value_or(1);
        mNextSeekId = meta("nextSeek").value_or(1);
        mChecksumsKept = meta("checksums") == 1;
        mIndex->exec("COMMIT");
        return true;
    }
    // The index does not hold the journal as it stands: it is made again from it.
    mIndex->exec("DELETE FROM checksums; DELETE FROM files; DELETE FROM folders; DELETE FROM folder_ids;"
                 " DELETE FROM meta;");
    mChecksumsKept = false;
    mNextSeekId = 1;
    mNextRowId = 1;
    QFile file(mJournalPath);
    if (file.exists() && !file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        mIndex->exec("ROLLBACK");
        return false;
    }
    mReplaying = true;
    mDamagedLines = 0;
    int lineNumber = 0;
    while (file.isOpen() && !file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        ++lineNumber;
        if (line.isEmpty())
            continue;
        QJsonDocument doc = QJsonDocument::fromJson(line);
        if (!doc.isObject()) {
            // A line cut short (a crash, a full disk) is skipped; a whole record written after it
            // before its end was mended is glued to it, and is still taken.
            ++mDamagedLines;
            for (qsizetype at = line.indexOf("{\"", 1); at > 0 && !doc.isObject(); at = line.indexOf("{\"", at + 1))
                doc = QJsonDocument::fromJson(line.mid(at));
            qWarning("bucket journal %s: line %d is damaged: %s", qPrintable(mJournalPath), lineNumber,
                     doc.isObject() ? "skipped its torn start, kept the record after it" : "skipped it");
            if (!doc.isObject())
                continue;
        }
        const QVariantMap record = doc.object().toVariantMap();
        apply(record.value(QStringLiteral("op")).toString(), record);
    }
    mReplaying = false;
    if (mDamagedLines > 0)
        qWarning("bucket journal %s: %d damaged line(s) skipped, every whole record kept", qPrintable(mJournalPath),
                 mDamagedLines);
    settle();
    mIndex->exec("COMMIT");
    forget();
    return true;
}

#define ZP_CHANGE ChangeScope change(this)

bool ServiceBucket::beginRead()
{
    const std::lock_guard lock(mTransactionLock);
    if (mReplaying || mInTransaction || mReading || !mIndex || mIndex->inTransaction())
        return false;
    mReading = mIndex->exec("BEGIN", nullptr);
    return mReading;
}

void ServiceBucket::endRead()
{
    const std::lock_guard lock(mTransactionLock);
    if (!mReading)
        return;
    mReading = false;
    mIndex->exec("COMMIT", nullptr);
}

void ServiceBucket::beginChange()
{
    const std::lock_guard lock(mTransactionLock);
    endRead();
    if (mReplaying || mInTransaction || !mIndex)
        return;
    // Taken before the journal line is written: see load().
    Query(mIndex->statement("BEGIN IMMEDIATE")).run();
    mInTransaction = true;
    ++mTransaction;
    mJournalAtBegin = journalSize(mJournalPath);
    // Another process reading the store may have made the checksums meanwhile: puts keep them
    // from then on.
    {
        Query q(mIndex->statement("SELECT value FROM meta WHERE key = 'checksums'"));
        mChecksumsKept = q.next() && q.integer(0) == 1;
    }
    mUncommitted = 0;
    mFirstUncommittedMs = QDateTime::currentMSecsSinceEpoch();
}

void ServiceBucket::endChange()
{
    const std::lock_guard lock(mTransactionLock);
    if (!mInTransaction)
        return;
    if (!mIndex->inTransaction()) {
        abandon(qPrintable(mIndex->lastError()));
        return;
    }
    // One commit a change cost more than the change: a backup stores thousands a minute.
    if (++mUncommitted >= 1000 || QDateTime::currentMSecsSinceEpoch() - mFirstUncommittedMs >= 1000)
        commit();
}

bool ServiceBucket::commit()
{
    const std::lock_guard lock(mTransactionLock);
    if (!mInTransaction)
        return true;
    settle();
    if (!Query(mIndex->statement("COMMIT")).run()) {
        abandon(qPrintable(mIndex->lastError()));
        return false;
    }
    mInTransaction = false;
    return true;
}

bool ServiceBucket::settled(qint64 ticket)
{
    const std::lock_guard lock(mTransactionLock);
    if (ticket == 0)
        return true;
    if (mInTransaction && ticket == mTransaction)
        return commit();
    return !mLostTransactions.contains(ticket);
}

qint64 ServiceBucket::currentTicket() const
{
    return mInTransaction ? mTransaction : 0;
}

void ServiceBucket::abandon(const char *why)
{
    const std::lock_guard lock(mTransactionLock);
    if (!mInTransaction)
        return;
    qWarning("bucket %s: cannot keep its latest changes (%s): they are undone", qPrintable(mJournalPath), why);
    mInTransaction = false;
    mLostTransactions.insert(mTransaction);
    // A request asks about its ticket at once: only the latest few are worth keeping.
    while (mLostTransactions.size() > 1024)
        mLostTransactions.erase(mLostTransactions.begin());
    // Changes SQLite took on its own after it rolled back may stand in the index: it is then made
    // again from the journal on load, as settle() marks it.
    if (!mIndex->exec("ROLLBACK", nullptr))
        mJournalFailed = true;
    mJournal.reset();
    if (journalSize(mJournalPath) > mJournalAtBegin && !QFile::resize(mJournalPath, mJournalAtBegin)) {
        qWarning("bucket %s: cannot cut its journal back to %lld bytes", qPrintable(mJournalPath),
                 static_cast<long long>(mJournalAtBegin));
        mJournalFailed = true;
    }
    forget();
}

void ServiceBucket::settle()
{
    const auto put = [this](const char *key, qint64 value) {
        Query(mIndex->statement("INSERT OR REPLACE INTO meta(key, value) VALUES(?1, ?2)"))
            .bind(1, QString::fromLatin1(key))
            .bind(2, value)
            .run();
    };
    // A change the journal could not take is in the index alone: the index is made again on load,
    // as the change would have been lost before.
    put("journal", mJournalFailed ? -1 : journalSize(mJournalPath));
    put("nextRow", mNextRowId);
    put("nextSeek", mNextSeekId);
}

bool ServiceBucket::append(const QJsonObject &record)
{
    return appendLine(QJsonDocument(record).toJson(QJsonDocument::Compact));
}

bool ServiceBucket::appendLine(QByteArray line)
{
    if (mReplaying)
        return true;
    // The journal stays open: a backup appends a line per file, and opening the file each time
    // cost more than the line. Each line is handed to the system as it is made.
    if (!mJournal) {
        QDir().mkpath(QFileInfo(mJournalPath).absolutePath());
        auto journal = std::make_unique<QFile>(mJournalPath);
        if (!journal->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            qWarning("cannot append to %s: %s", qPrintable(mJournalPath), qPrintable(journal->errorString()));
            abandon(qPrintable(journal->errorString()));
            return false;
        }
        // A line left cut short (a crash in its write) gets its end first: the next record is not
        // glued to it.
        if (journal->size() > 0) {
            QFile tail(mJournalPath);
            char last = '\n';
            if (tail.open(QIODevice::ReadOnly) && tail.seek(tail.size() - 1) && tail.getChar(&last) && last != '\n')
                line.prepend('\n');
        }
        mJournal = std::move(journal);
    }
    line += '\n';
    if (mJournal->write(line) != line.size()) {
        // A short write (a full disk): the line's start is cut away with the rest of the change.
        // The journal is opened again for the next change, so a passing fault stops no later one.
        abandon(qPrintable(mJournal->errorString()));
        return false;
    }
    return true;
}

void ServiceBucket::apply(const QString &op, const QVariantMap &record)
{
    const QString path = record.value(QStringLiteral("path")).toString();
    if (op == QLatin1String("put")) {
        Version v;
        v.blob = record.value(QStringLiteral("blob")).toString();
        v.md5 = record.value(QStringLiteral("md5")).toString();
        v.size = record.value(QStringLiteral("size")).toLongLong();
        v.mtimeMs = record.value(QStringLiteral("mtime")).toLongLong();
        v.mode = record.value(QStringLiteral("mode")).toInt();
        v.storedMs = record.value(QStringLiteral("stored")).toLongLong();
        const SeekIds ids{record.value(QStringLiteral("fileSeekId")).toString(),
                          record.value(QStringLiteral("folderSeekId")).toString(),
                          record.value(QStringLiteral("fullPathSeekId")).toString()};
        applyPut(path, v, record.value(QStringLiteral("keep")).toBool(), ids, remembered(false, path));
    } else if (op == QLatin1String("folder")) {
        putFolder(path, record.value(QStringLiteral("mode")).toInt(),
                  record.value(QStringLiteral("mtime")).toLongLong());
    } else if (op == QLatin1String("trash")) {
        moveToTrash(path);
    } else if (op == QLatin1String("putback")) {
        putBack(path);
    } else if (op == QLatin1String("purge")) {
        purge(path);
    } else if (op == QLatin1String("rename")) {
        rename(path, record.value(QStringLiteral("to")).toString());
    }
}

const ServiceBucket::Entry *ServiceBucket::remembered(bool inTrash, const QString &path) const
{
    const std::pair<bool, QString> key{inTrash, path};
    if (const auto it = mFetched.find(key); it != mFetched.end())
        return &it->second;
    if (mAbsent.contains(key))
        return nullptr;
    Query q(mIndex->statement("SELECT path, row_id, fseek, dseek, pseek, versions FROM files"
                              " WHERE trash = ?1 AND path = ?2"));
    q.bind(1, qint64(inTrash)).bind(2, path);
    if (!q.next()) {
        if (mAbsent.size() >= 4096)
            mAbsent.clear();
        mAbsent.insert(key);
        return nullptr;
    }
    // A request asks about a batch of files at most: older entries it no longer holds go.
    if (mFetched.size() >= 4096)
        mFetched.clear();
    return &mFetched.emplace(key, entryOf(q)).first->second;
}

void ServiceBucket::forget() const
{
    mUsedBytes.reset();
    mFetched.clear();
    mAbsent.clear();
    mFetchedFolders.clear();
    mNumberedFolders.clear();
    mSeekFolders.clear();
}

QString ServiceBucket::folderSeekIdFor(const QString &folder)
{
    if (const auto it = mSeekFolders.find(folder); it != mSeekFolders.end())
        return it->second;
    if (mSeekFolders.size() >= 4096)
        mSeekFolders.clear();
    {
        Query q(mIndex->statement("SELECT seek FROM folder_ids WHERE path = ?1"));
        q.bind(1, folder);
        if (q.next() && !q.isNull(0))
            return mSeekFolders[folder] = q.text(0);
    }
    const QString id = mSeekFolders[folder] = QString::number(mNextSeekId++);
    // The SQLite beside SQLCipher knows no upsert.
    Query(mIndex->statement("INSERT OR IGNORE INTO folder_ids(path) VALUES(?1)")).bind(1, folder).run();
    Query(mIndex->statement("UPDATE folder_ids SET seek = ?2 WHERE path = ?1")).bind(1, folder).bind(2, id).run();
    return id;
}

qint64 ServiceBucket::folderRowId(const QString &folder) const
{
    Query q(mIndex->statement("SELECT row_id FROM folder_ids WHERE path = ?1"));
    q.bind(1, folder);
    return q.next() ? q.integer(0) : 0;
}

void ServiceBucket::numberFolders(const QString &path)
{
    const QString parent = parentOf(path);
    if (mNumberedFolders.contains(parent))
        return;
    QStringList missing;
    for (QString folder = parentOf(path); folder != QLatin1String("/") && folderRowId(folder) == 0;
         folder = parentOf(folder))
        missing.prepend(folder);
    for (const QString &folder : std::as_const(missing)) {
        Query(mIndex->statement("INSERT OR IGNORE INTO folder_ids(path) VALUES(?1)")).bind(1, folder).run();
        Query(mIndex->statement("UPDATE folder_ids SET row_id = ?2 WHERE path = ?1"))
            .bind(1, folder)
            .bind(2, mNextRowId++)
            .run();
    }
    if (mNumberedFolders.size() >= 4096)
        mNumberedFolders.clear();
    mNumberedFolders.insert(parent);
}

ServiceBucket::Entry ServiceBucket::applyPut(const QString &path, const Version &version, bool keepVersions,
                                             const SeekIds &seekIds, const Entry *held)
{
    Entry entry;
    if (held) {
        entry = *held;
    } else {
        entry.path = path;
        if (seekIds.isComplete()) {
            // The client's own ids, so that what it computes matches what the service reports.
            entry.folderSeekId = seekIds.folder;
            entry.fileSeekId = seekIds.file;
            entry.fullPathSeekId = seekIds.fullPath;
        } else {
            entry.folderSeekId = folderSeekIdFor(parentOf(path));
            entry.fileSeekId = QString::number(mNextSeekId++);
            entry.fullPathSeekId = entry.folderSeekId + QLatin1Char('-') + entry.fileSeekId;
        }
        numberFolders(path);
        entry.rowId = mNextRowId++;
    }
    Version v = version;
    QList<Version> &versions = entry.versions;
    if (!keepVersions && !versions.isEmpty()) {
        v.number = versions.constLast().number;
        versions.last() = v;
    } else {
        v.number = versions.isEmpty() ? 1 : versions.constLast().number + 1;
        versions.append(v);
        while (versions.size() > mMaxVersions)
            versions.removeFirst();
    }
    QStringList md5s;
    for (const Version &held : std::as_const(versions))
        md5s.append(held.md5);
    if (mUsedBytes)
        *mUsedBytes += versions.constLast().size -
                       (held && !held->versions.isEmpty() ? held->versions.constLast().size : 0);
    Query(mIndex->statement("INSERT OR REPLACE INTO files(trash, path, row_id, fseek, dseek, pseek, versions, md5s,"
                            " size) VALUES(0, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"))
        .bind(1, path)
        .bind(2, entry.rowId)
        .bind(3, entry.fileSeekId)
        .bind(4, entry.folderSeekId)
        .bind(5, entry.fullPathSeekId)
        .bind(6, packVersions(versions))
        .bind(7, md5s.join(QLatin1Char(' ')))
        .bind(8, versions.constLast().size)
        .run();
    if (mChecksumsKept) {
        // A replaced row fires no delete trigger: its checksums are written again here.
        Query(mIndex->statement("DELETE FROM checksums WHERE trash = 0 AND path = ?1")).bind(1, path).run();
        addChecksums(false, path, md5s);
    }
    // Kept as written: the answer to the put and the next question about the file need no read.
    std::pair<bool, QString> key{false, path};
    mAbsent.erase(key);
    if (mFetched.size() >= 4096)
        mFetched.clear();
    mFetched.insert_or_assign(std::move(key), entry);
    return entry;
}

ServiceBucket::PutResult ServiceBucket::put(const QString &path, const QString &blob, const QString &md5,
                                            qint64 size, qint64 mtimeMs, int mode, bool keepVersions,
                                            const SeekIds &seekIds)
{
    PutResult result;
    const Entry *existing = file(path);
    if (existing && existing->latest().md5 == md5 && existing->latest().size == size &&
        existing->latest().mtimeMs == mtimeMs) {
        result.kind = PutKind::InSync;
        result.entry = *existing;
        return result;
    }
    result.kind = existing ? PutKind::Incremental : PutKind::Full;
    ZP_CHANGE;
    Version v;
    v.blob = blob;
    v.md5 = md5;
    v.size = size;
    v.mtimeMs = mtimeMs;
    v.mode = mode;
    v.storedMs = QDateTime::currentMSecsSinceEpoch();
    const Entry stored = applyPut(path, v, keepVersions, seekIds, existing);
    result.ticket = currentTicket();
    // Written straight as the line QJsonDocument would make of it (keys in QJsonObject's order):
    // a backup appends one for every file.
    StandinJsonWriter line;
    line.beginObject();
    line.key(QLatin1StringView("blob"));
    line.string(blob);
    if (seekIds.isComplete()) {
        line.key(QLatin1StringView("fileSeekId"));
        line.string(seekIds.file);
        line.key(QLatin1StringView("folderSeekId"));
        line.string(seekIds.folder);
        line.key(QLatin1StringView("fullPathSeekId"));
        line.string(seekIds.fullPath);
    }
    line.key(QLatin1StringView("keep"));
    line.boolean(keepVersions);
    line.key(QLatin1StringView("md5"));
    line.string(md5);
    line.key(QLatin1StringView("mode"));
    line.integer(mode);
    line.key(QLatin1StringView("mtime"));
    line.integer(mtimeMs);
    line.key(QLatin1StringView("op"));
    line.string(u"put");
    line.key(QLatin1StringView("path"));
    line.string(path);
    line.key(QLatin1StringView("size"));
    line.integer(size);
    line.key(QLatin1StringView("stored"));
    line.integer(v.storedMs);
    line.endObject();
    appendLine(line.take());
    result.entry = stored;
    return result;
}

const ServiceBucket::Entry *ServiceBucket::file(const QString &path) const
{
    return remembered(false, path);
}

bool ServiceBucket::putFolder(const QString &path, int mode, qint64 mtimeMs, qint64 *ticket)
{
    // The same folder sent again changes nothing.
    if (const Folder *held = folder(path); held && held->mode == mode && held->mtimeMs == mtimeMs)
        return false;
    ZP_CHANGE;
    // The folder's own row id, numbered with the folders that hold files.
    numberFolders(path + QStringLiteral("/_"));
    mFetchedFolders.erase({false, path});
    Query(mIndex->statement("INSERT OR REPLACE INTO folders(trash, path, mode, mtime, row_id)"
                            " VALUES(0, ?1, ?2, ?3, ?4)"))
        .bind(1, path)
        .bind(2, qint64(mode))
        .bind(3, mtimeMs)
        .bind(4, folderRowId(path))
        .run();
    if (ticket)
        *ticket = currentTicket();
    append({{QStringLiteral("op"), QStringLiteral("folder")},
            {QStringLiteral("path"), path},
            {QStringLiteral("mode"), mode},
            {QStringLiteral("mtime"), mtimeMs}});
    return true;
}

const ServiceBucket::Folder *ServiceBucket::folder(const QString &path, bool inTrash) const
{
    const std::pair<bool, QString> key{inTrash, path};
    if (const auto it = mFetchedFolders.find(key); it != mFetchedFolders.end())
        return &it->second;
    Query q(mIndex->statement("SELECT mode, mtime, row_id FROM folders WHERE trash = ?1 AND path = ?2"));
    q.bind(1, qint64(inTrash)).bind(2, path);
    if (!q.next())
        return nullptr;
    if (mFetchedFolders.size() >= 4096)
        mFetchedFolders.clear();
    return &mFetchedFolders.emplace(key, Folder{int(q.integer(0)), q.integer(1), q.integer(2)}).first->second;
}

QMap<QString, ServiceBucket::Folder> ServiceBucket::emptyFoldersUnder(const QString &folder,
                                                                      bool inTrash) const
{
    QMap<QString, Folder> found;
    Query q(mIndex->statement("SELECT path, mode, mtime, row_id FROM folders WHERE trash = ?4 AND " ZP_UNDER
                              " ORDER BY path"));
    q.bind(1, folder).bindBelow(2, folder).bind(4, qint64(inTrash));
    while (q.next()) {
        const QString path = q.text(0);
        Query inside(mIndex->statement("SELECT 1 FROM files WHERE trash = ?4 AND path >= ?2 AND path < ?3 LIMIT 1"));
        inside.bindBelow(2, path).bind(4, qint64(inTrash));
        if (!inside.next())
            found.insert(path, Folder{int(q.integer(1)), q.integer(2), q.integer(3)});
    }
    return found;
}

const ServiceBucket::Entry *ServiceBucket::trashed(const QString &path) const
{
    return remembered(true, path);
}

const ServiceBucket::Version *ServiceBucket::version(const QString &path, int number, bool inTrash) const
{
    const Entry *entry = inTrash ? trashed(path) : file(path);
    return entry ? versionOf(*entry, number) : nullptr;
}

const ServiceBucket::Version *ServiceBucket::versionOf(const Entry &entry, int number)
{
    if (entry.versions.isEmpty())
        return nullptr;
    if (number <= 0)
        return &entry.latest();
    for (const Version &v : entry.versions)
        if (v.number == number)
            return &v;
    return nullptr;
}

std::vector<std::optional<ServiceBucket::Entry>> ServiceBucket::files(const QStringList &paths,
                                                                      bool inTrash) const
{
    std::vector<std::optional<Entry>> found(size_t(paths.size()));
    // The paths in the index's order (SQLite compares their UTF-8 bytes), walked with one cursor:
    // a row between two paths asked about is stepped over, and a long run of them sought past.
    std::vector<std::pair<QByteArray, qsizetype>> wanted;
    wanted.reserve(size_t(paths.size()));
    for (qsizetype i = 0; i < paths.size(); ++i)
        wanted.emplace_back(paths.at(i).toUtf8(), i);
    std::sort(wanted.begin(), wanted.end());
    constexpr int kStepsBeforeSeek = 8;
    Query q(mIndex->statement("SELECT path, row_id, fseek, dseek, pseek, versions FROM files"
                              " WHERE trash = ?1 AND path >= ?2 ORDER BY path"));
    size_t next = 0;
    while (next < wanted.size()) {
        q.rewind();
        q.bind(1, qint64(inTrash)).bindUtf8(2, wanted[next].first);
        int stepped = 0;
        while (next < wanted.size() && stepped < kStepsBeforeSeek) {
            if (!q.next()) {
                next = wanted.size();
                break;
            }
            const QByteArrayView row = q.textView(0);
            while (next < wanted.size() && QByteArrayView(wanted[next].first) < row)
                ++next;
            if (next == wanted.size() || QByteArrayView(wanted[next].first) != row) {
                ++stepped;
                continue;
            }
            stepped = 0;
            Entry entry = entryOf(q);
            for (; next < wanted.size() && QByteArrayView(wanted[next].first) == row; ++next)
                found[size_t(wanted[next].second)] = entry;
        }
    }
    for (size_t i = 0; i < found.size(); ++i) {
        if (found[i])
            continue;
        if (mAbsent.size() >= 4096)
            mAbsent.clear();
        mAbsent.insert({inTrash, paths.at(qsizetype(i))});
    }
    return found;
}

QList<ServiceBucket::Entry> ServiceBucket::list(const QString &folder, bool recursive, bool inTrash) const
{
    QList<Entry> entries;
    const QString prefix = folder == QLatin1String("/") ? folder : folder + QLatin1Char('/');
    Query q(mIndex->statement("SELECT path, row_id, fseek, dseek, pseek, versions FROM files WHERE trash = ?4 AND "
                              ZP_UNDER " ORDER BY path"));
    q.bind(1, folder).bindBelow(2, folder).bind(4, qint64(inTrash));
    while (q.next()) {
        const QString path = q.text(0);
        if (!recursive && path != folder && path.indexOf(QLatin1Char('/'), prefix.size()) >= 0)
            continue;
        entries.append(entryOf(q));
    }
    return entries;
}

QList<ServiceBucket::Entry> ServiceBucket::listPage(const QString &folder, bool inTrash, const QString &after,
                                                    qsizetype limit) const
{
    QList<Entry> page;
    const bool resume = !after.isEmpty() && after >= folder;
    // A later page starts its range at the last path of the one before: every page costs its own
    // rows, not all the rows in front of it.
    Query q(mIndex->statement(resume ? "SELECT path, row_id, fseek, dseek, pseek, versions FROM files WHERE trash = ?4 AND"
                                       " path > ?5 AND path < ?3 AND (path = ?1 OR path >= ?2) ORDER BY path LIMIT ?6"
                                     : "SELECT path, row_id, fseek, dseek, pseek, versions FROM files WHERE trash = ?4 AND "
                                       ZP_UNDER " ORDER BY path LIMIT ?6"));
    q.bind(1, folder).bindBelow(2, folder).bind(4, qint64(inTrash)).bind(6, qint64(limit));
    if (resume)
        q.bind(5, after);
    while (q.next())
        page.append(entryOf(q));
    return page;
}

int ServiceBucket::moveToTrash(const QString &path)
{
    ZP_CHANGE;
    forget();
    // What the trash held at a name is replaced by what comes in under it.
    Query(mIndex->statement("DELETE FROM files WHERE trash = 1 AND path IN (SELECT path FROM files WHERE trash = 0"
                            " AND " ZP_UNDER ")"))
        .bind(1, path).bindBelow(2, path).run();
    Query(mIndex->statement("UPDATE files SET trash = 1 WHERE trash = 0 AND " ZP_UNDER))
        .bind(1, path).bindBelow(2, path).run();
    int moved = mIndex->changes();
    // A folder entry goes with the folder it lies in, so a trash restore makes it again.
    Query(mIndex->statement("DELETE FROM folders WHERE trash = 1 AND path IN (SELECT path FROM folders"
                            " WHERE trash = 0 AND " ZP_UNDER ")"))
        .bind(1, path).bindBelow(2, path).run();
    Query(mIndex->statement("UPDATE folders SET trash = 1 WHERE trash = 0 AND " ZP_UNDER))
        .bind(1, path).bindBelow(2, path).run();
    moved += mIndex->changes();
    if (moved > 0)
        append({{QStringLiteral("op"), QStringLiteral("trash")}, {QStringLiteral("path"), path}});
    return moved;
}

int ServiceBucket::putBack(const QString &path)
{
    ZP_CHANGE;
    forget();
    Query(mIndex->statement("UPDATE files SET trash = 0 WHERE trash = 1 AND " ZP_UNDER
                            " AND path NOT IN (SELECT path FROM files WHERE trash = 0)"))
        .bind(1, path).bindBelow(2, path).run();
    int moved = mIndex->changes();
    // A folder entry holds no content that a newer one could have replaced.
    Query(mIndex->statement("DELETE FROM folders WHERE trash = 0 AND path IN (SELECT path FROM folders"
                            " WHERE trash = 1 AND " ZP_UNDER ")"))
        .bind(1, path).bindBelow(2, path).run();
    Query(mIndex->statement("UPDATE folders SET trash = 0 WHERE trash = 1 AND " ZP_UNDER))
        .bind(1, path).bindBelow(2, path).run();
    moved += mIndex->changes();
    if (moved > 0)
        append({{QStringLiteral("op"), QStringLiteral("putback")}, {QStringLiteral("path"), path}});
    return moved;
}

int ServiceBucket::purge(const QString &path)
{
    ZP_CHANGE;
    forget();
    Query(mIndex->statement("DELETE FROM files WHERE trash = 1 AND " ZP_UNDER)).bind(1, path).bindBelow(2, path).run();
    int removed = mIndex->changes();
    Query(mIndex->statement("DELETE FROM folders WHERE trash = 1 AND " ZP_UNDER)).bind(1, path).bindBelow(2, path).run();
    removed += mIndex->changes();
    if (removed > 0)
        append({{QStringLiteral("op"), QStringLiteral("purge")}, {QStringLiteral("path"), path}});
    return removed;
}

int ServiceBucket::rename(const QString &from, const QString &to)
{
    if (from == QLatin1String("/") || to == QLatin1String("/") || from == to ||
        to.startsWith(from + QLatin1Char('/')))
        return 0;
    const auto target = [&](const QString &p) { return to + p.mid(from.size()); };
    const auto pathsIn = [&](const char *sql) {
        QStringList paths;
        Query q(mIndex->statement(sql));
        q.bind(1, from).bindBelow(2, from);
        while (q.next())
            paths.append(q.text(0));
        return paths;
    };
    const QStringList paths = pathsIn("SELECT path FROM files WHERE trash = 0 AND " ZP_UNDER " ORDER BY path");
    const QStringList folders = pathsIn("SELECT path FROM folders WHERE trash = 0 AND " ZP_UNDER " ORDER BY path");
    for (const QString &p : paths + folders)
        if (file(target(p)))
            return 0;
    ZP_CHANGE;
    forget();
    for (const QString &p : paths) {
        const QString moved = target(p);
        numberFolders(moved);
        Query(mIndex->statement("UPDATE files SET path = ?2 WHERE trash = 0 AND path = ?1")).bind(1, p).bind(2, moved).run();
    }
    for (const QString &p : folders) {
        const QString moved = target(p);
        numberFolders(moved + QStringLiteral("/_"));
        Query(mIndex->statement("DELETE FROM folders WHERE trash = 0 AND path = ?1")).bind(1, moved).run();
        Query(mIndex->statement("UPDATE folders SET path = ?2, row_id = ?3 WHERE trash = 0 AND path = ?1"))
            .bind(1, p)
            .bind(2, moved)
            .bind(3, folderRowId(moved))
            .run();
    }
    const int moved = int(paths.size() + folders.size());
    if (moved > 0)
        append({{QStringLiteral("op"), QStringLiteral("rename")},
                {QStringLiteral("path"), from},
                {QStringLiteral("to"), to}});
    return moved;
}

void ServiceBucket::addChecksums(bool inTrash, const QString &path, const QStringList &md5s)
{
    for (const QString &md5 : md5s) {
        if (!md5.isEmpty())
            Query(mIndex->statement("INSERT OR IGNORE INTO checksums(md5, trash, path) VALUES(?1, ?2, ?3)"))
                .bind(1, md5)
                .bind(2, qint64(inTrash))
                .bind(3, path)
                .run();
    }
}

void ServiceBucket::keepChecksums()
{
    ZP_CHANGE;
    if (mChecksumsKept || !mIndex)
        return;
    mIndex->exec("DELETE FROM checksums");
    {
        Query q(mIndex->statement("SELECT trash, path, md5s FROM files"));
        while (q.next())
            addChecksums(q.integer(0) != 0, q.text(1), q.text(2).split(QLatin1Char(' ')));
    }
    mIndex->exec("INSERT OR REPLACE INTO meta(key, value) VALUES('checksums', 1)");
    mChecksumsKept = true;
}

const ServiceBucket::Entry *ServiceBucket::findByChecksum(const QString &md5)
{
    if (md5.isEmpty())
        return nullptr;
    keepChecksums();
    QString path;
    {
        Query q(mIndex->statement("SELECT path FROM checksums WHERE md5 = ?1 AND trash = 0 ORDER BY path LIMIT 1"));
        q.bind(1, md5);
        if (!q.next())
            return nullptr;
        path = q.text(0);
    }
    return file(path);
}

qint64 ServiceBucket::usedBytes() const
{
    if (!mUsedBytes) {
        Query q(mIndex->statement("SELECT COALESCE(SUM(size), 0) FROM files WHERE trash = 0"));
        mUsedBytes = q.next() ? q.integer(0) : 0;
    }
    return *mUsedBytes;
}

qsizetype ServiceBucket::fileCount() const
{
    Query q(mIndex->statement("SELECT COUNT(*) FROM files WHERE trash = 0"));
    return q.next() ? qsizetype(q.integer(0)) : 0;
}
