#include "common/database/QVDatabaseWrapper.h"

#include "common/database/PrivateDatabaseFile.h"
#include "common/database/QBDatabaseAdditions.h"
#include "common/platform/FileModes.h"
#include "common/platform/StandardPath.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kInsertMain = QStringLiteral(
    "INSERT INTO FILE_TABLE (FILEPATH, FILE_LMD, FILE_SIZE, ENC_METHOD, ENC_PSWD, FILE_OR_FOLDER, BKSET_LMD, "
    "SYNC_DATE) VALUES(?,?,?,?,?,?,?,?)");
const QString kInsertProgress = QStringLiteral(
    "INSERT INTO FILE_TABLE_TEMP  ( FILEPATH, FILE_LMD, FILE_SIZE, ENC_METHOD, ENC_PSWD, FILE_OR_FOLDER, "
    "OPERATION_TYPE, BKSET_LMD, SYNC_DATE ) VALUES(?,?,?,?,?,?,?,?,?)");
const QLatin1String kNA("NA");

// Offset of the path scramble within the code units it moves.
constexpr int kScrambleOffset = 7;
constexpr int kSurrogateStart = 0xD800;
constexpr int kSurrogateEnd = 0xE000;
// The code units that stay where they are besides the surrogates, ascending.
constexpr char16_t kFixed[] = {u'\'', u'/', u'\\'};
constexpr int kMovableCount = 0x10000 - (kSurrogateEnd - kSurrogateStart) - 3;

bool isFixed(char16_t unit)
{
    return unit == u'\'' || unit == u'/' || unit == u'\\' ||
           (unit >= kSurrogateStart && unit < kSurrogateEnd);
}

int movableIndex(char16_t unit)
{
    int index = unit;
    for (char16_t fixed : kFixed)
        index -= unit > fixed ? 1 : 0;
    if (unit >= kSurrogateEnd)
        index -= kSurrogateEnd - kSurrogateStart;
    return index;
}

char16_t movableUnit(int index)
{
    int unit = index;
    for (char16_t fixed : kFixed)
        unit += unit >= fixed ? 1 : 0;
    if (unit >= kSurrogateStart)
        unit += kSurrogateEnd - kSurrogateStart;
    return char16_t(unit);
}

QString shiftPath(const QString &path, int offset)
{
    QString result = path;
    for (QChar &c : result) {
        const char16_t unit = c.unicode();
        if (isFixed(unit))
            continue;
        const int moved = (movableIndex(unit) + offset % kMovableCount + kMovableCount) % kMovableCount;
        c = QChar(movableUnit(moved));
    }
    return result;
}

void setError(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

// LIKE folds ASCII case by default; stored paths compare byte for byte.
void useCaseSensitiveLike(QBDatabase &db)
{
    db.executeStatements(QStringLiteral("PRAGMA case_sensitive_like = ON;"));
}

QString stringOrNA(const QBResultSet &rs, const QString &column)
{
    const int index = rs.columnIndexForName(column);
    if (index < 0 || rs.columnIndexIsNull(index))
        return kNA;
    return rs.stringForColumnIndex(index);
}

QVariantList mainRowFromProgress(const QBResultSet &rs)
{
    return {
        rs.stringForColumn(QStringLiteral("FILEPATH")), rs.stringForColumn(QStringLiteral("FILE_LMD")),
        rs.longForColumn(QStringLiteral("FILE_SIZE")),  rs.stringForColumn(QStringLiteral("ENC_METHOD")),
        rs.stringForColumn(QStringLiteral("ENC_PSWD")), rs.boolForColumn(QStringLiteral("FILE_OR_FOLDER")),
        stringOrNA(rs, QStringLiteral("BKSET_LMD")),    stringOrNA(rs, QStringLiteral("SYNC_DATE"))};
}

bool isConstraintFailure(const QBDatabase &db)
{
    return (db.lastErrorCode() & 0xff) == SQLITE_CONSTRAINT;
}

// A folder path without its closing separator (a lone separator stays).
QString withoutTrailingSeparator(const QString &path)
{
    return path.size() > 1 && path.endsWith(QLatin1Char('\\')) ? path.chopped(1) : path;
}

} // namespace

QVDatabaseWrapper::QVDatabaseWrapper() = default;

QVDatabaseWrapper::~QVDatabaseWrapper()
{
    dropConnection();
}

QString QVDatabaseWrapper::encryptPath(const QString &path)
{
    return shiftPath(path, kScrambleOffset);
}

QString QVDatabaseWrapper::decryptPath(const QString &path)
{
    return shiftPath(path, -kScrambleOffset);
}

QString QVDatabaseWrapper::escapeLike(const QString &text)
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

void QVDatabaseWrapper::dropConnection()
{
    mSearchResultSet.reset();
    if (mDatabase)
        mDatabase->close();
    mDatabase.reset();
}

// ---- Setting up and closing ----

bool QVDatabaseWrapper::initialize(const QString &folder, const QString &name, bool listingCGI,
                                   QString *error)
{
    FileModes::makeFolder(folder);
    QString path;
    if (listingCGI) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        path = folder + QLatin1Char('/') + name + QStringLiteral(".zp");
    } else {
        // Named after the session's start to the second; the pause below keeps the next name apart,
        // and a name taken already (another object in the same second) moves on a second.
        QDateTime start = QDateTime::currentDateTimeUtc();
        for (;;) {
            path = StandardPath::standardize(
                QStringLiteral("%1/%2 +0000.zpt.progress")
                    .arg(folder, start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
            if (!QFileInfo::exists(path) && !QFileInfo::exists(path.chopped(9)))
                break;
            start = start.addSecs(1);
        }
        mTempFilePath = path;
    }
    dropConnection();
    if (!listingCGI)
        std::this_thread::sleep_for(std::chrono::seconds(1));
    QString prepareError;
    mDatabase = std::make_unique<QBDatabase>(path);
    if (!PrivateDatabaseFile::prepare(path, &prepareError) || !mDatabase->openWithOutKey()) {
        setError(error, prepareError.isEmpty() ? mDatabase->lastErrorMessage() : prepareError);
        return false;
    }
    const bool created = mDatabase->executeUpdate(listingCGI ? kCreateMainTable : kCreateProgressTable);
    if (!error)
        return true;
    if (!created)
        *error = mDatabase->lastErrorMessage();
    return created;
}

bool QVDatabaseWrapper::initializeDatabaseAtPath(const QString &folder, const QString &name, bool listingCGI,
                                                 QString *error)
{
    return initialize(folder, name, listingCGI, error);
}

bool QVDatabaseWrapper::initializeDatabaseAtPathFor1000(const QString &folder, const QString &name,
                                                        bool listingCGI, QString *error, QString *atFilePath)
{
    const bool done = initialize(folder, name, listingCGI, error);
    if (done && atFilePath)
        *atFilePath = mTempFilePath;
    return done;
}

void QVDatabaseWrapper::openDatabaseAtPath(const QString &folder, const QString &name, QString *error)
{
    dropConnection();
    const QString path = name.isEmpty() ? mTempFilePath : folder + QLatin1Char('/') + name;
    mDatabase = std::make_unique<QBDatabase>(path);
    if (!mDatabase->openWithOutKey())
        setError(error, mDatabase->lastErrorMessage());
}

void QVDatabaseWrapper::unInitializeDatabase(QString *)
{
    dropConnection();
    if (mTempFilePath.endsWith(QLatin1String(".progress"))) {
        const QString finished = mTempFilePath.chopped(9);
        ::rename(QFile::encodeName(mTempFilePath).constData(), QFile::encodeName(finished).constData());
    }
    mTempFilePath.clear();
}

void QVDatabaseWrapper::closeDatabase(QString *)
{
    mSearchResultSet.reset();
    if (mDatabase)
        mDatabase->close();
}

bool QVDatabaseWrapper::isGoodConnection()
{
    return mDatabase && mDatabase->goodConnection();
}

// ---- Records ----

bool QVDatabaseWrapper::insertValues(const QVariantList &values, const QString &table, QString *error)
{
    const bool main = table == kMainTable;
    if (!main && table != kProgressTable)
        return false;
    if (values.size() != (main ? 8 : 9))
        return false;
    if (!mDatabase || !mDatabase->databaseExists()) {
        setError(error, QStringLiteral("no database is open"));
        return false;
    }
    if (mDatabase->executeUpdateWithArgumentsInArray(main ? kInsertMain : kInsertProgress, values))
        return true;
    setError(error, mDatabase->lastErrorMessage());
    return false;
}

bool QVDatabaseWrapper::insertRecord(const QVariantList &record, bool shouldEncrypt, bool listingCGI,
                                     QString *error)
{
    QVariantList values = record;
    if (shouldEncrypt && !values.isEmpty())
        values[0] = encryptPath(values.at(0).toString());
    if (listingCGI)
        return insertValues(values, kMainTable, error);
    if (values.size() != 8)
        return false;
    values.insert(6, QStringLiteral("INSERT"));
    return insertValues(values, kProgressTable, error);
}

bool QVDatabaseWrapper::renameRecord(const QVariantList &record, bool shouldEncrypt, bool listingCGI,
                                     QString *error)
{
    QVariantList values = record;
    if (shouldEncrypt && !values.isEmpty())
        values[0] = encryptPath(values.at(0).toString());
    return insertValues(values, listingCGI ? kMainTable : kProgressTable, error);
}

bool QVDatabaseWrapper::updateRecord(const QVariantList &record, bool shouldEncrypt, bool listingCGI,
                                     QString *error)
{
    return renameRecord(record, shouldEncrypt, listingCGI, error);
}

bool QVDatabaseWrapper::deleteRecord(const QString &path, bool shouldEncrypt, bool listingCGI, QString *error)
{
    const QVariantList values{shouldEncrypt ? encryptPath(path) : path,
                              QString(kNA),
                              qint64(0),
                              QStringLiteral(""),
                              QStringLiteral(""),
                              false,
                              QStringLiteral("DELETE"),
                              QStringLiteral(""),
                              QStringLiteral("")};
    return insertValues(values, listingCGI ? kMainTable : kProgressTable, error);
}

// ---- Merging ----

bool QVDatabaseWrapper::cleanupDatabaseAtPath(const QString &folder, const QString &name, QString *error)
{
    QStringList finished;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().suffix() == QLatin1String("zpt"))
            finished.append(QDir(folder).relativeFilePath(it.filePath()));
    }
    // Names are their session's start time: the oldest changes go first.
    finished.sort();
    bool merged = false;
    for (const QString &relative : std::as_const(finished)) {
        const QString path = StandardPath::standardize(folder + QLatin1Char('/') + relative);
        if (!mergeDatabase(path, folder, name, error))
            continue; // kept for the next merge
        ::unlink(QFile::encodeName(path).constData());
        merged = true;
    }
    return merged;
}

bool QVDatabaseWrapper::mergeDatabase(const QString &progressFile, const QString &folder, const QString &name,
                                      QString *error)
{
    dropConnection();
    struct stat st {};
    if (::lstat(QFile::encodeName(progressFile).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        setError(error, QStringLiteral("%1 is not a progress file").arg(progressFile));
        return false;
    }
    mDatabase = std::make_unique<QBDatabase>(progressFile);
    bool committed = false;
    if (mDatabase->openWithFlags(SQLITE_OPEN_READONLY))
        committed = updateMasterDatabaseWorker(folder, name, error);
    else
        setError(error, mDatabase->lastErrorMessage());
    dropConnection();
    return committed;
}

bool QVDatabaseWrapper::updateMasterDatabase(const QString &folder, const QString &name, QString *error)
{
    return updateMasterDatabaseWorker(folder, name, error);
}

bool QVDatabaseWrapper::updateMasterDatabaseWorker(const QString &folder, const QString &name, QString *error)
{
    if (!mDatabase || !mDatabase->databaseExists()) {
        setError(error, QStringLiteral("no progress database is open"));
        return false;
    }
    QBDatabase &progress = *mDatabase;
    const QString mainPath = folder + name + QStringLiteral(".zp");
    QString prepareError;
    if (!PrivateDatabaseFile::prepare(mainPath, &prepareError)) {
        setError(error, prepareError);
        return false;
    }
    QBDatabase main(mainPath);
    if (!main.openWithOutKey() || !main.beginTransaction()) {
        setError(error, main.lastErrorMessage());
        return false;
    }
    useCaseSensitiveLike(main);
    const auto fail = [&](const QString &message) {
        setError(error, message);
        main.rollback();
        main.close();
        return false;
    };

    // Schema: a missing table is made; one of the older six columns gets the two date columns.
    if (::intForQuery(main,
                      QStringLiteral("select count(*) from sqlite_master where type='table' and name=?"),
                      kMainTable) == 0) {
        if (!main.executeUpdate(kCreateMainTable))
            setError(error, main.lastErrorMessage());
    } else {
        int columns = 0;
        if (auto rs = main.executeQuery(QStringLiteral("select * from FILE_TABLE"))) {
            columns = rs->columnCount();
            rs->close();
        }
        if (columns == 6) {
            main.executeUpdate(
                QStringLiteral("ALTER TABLE FILE_TABLE ADD COLUMN BKSET_LMD char(50) DEFAULT 'NA'"));
            if (!main.executeUpdate(
                    QStringLiteral("ALTER TABLE FILE_TABLE ADD COLUMN SYNC_DATE char(50) DEFAULT 'NA'")))
                setError(error, main.lastErrorMessage());
        }
    }

    const QString select = QStringLiteral("SELECT * FROM FILE_TABLE_TEMP WHERE OPERATION_TYPE = ?");
    const auto rows = [&](const char *operation) {
        return progress.executeQuery(select, QString::fromLatin1(operation));
    };

    // Inserts; a path the main table has already takes the new dates and size.
    auto rs = rows("INSERT");
    if (!rs)
        return fail(progress.lastErrorMessage());
    while (rs->next()) {
        const QVariantList row = mainRowFromProgress(*rs);
        if (main.executeUpdateWithArgumentsInArray(kInsertMain, row) || !isConstraintFailure(main))
            continue;
        main.executeUpdate(QStringLiteral("UPDATE FILE_TABLE SET FILE_LMD = ?, FILE_SIZE = ?, BKSET_LMD = ?, "
                                          "SYNC_DATE = ? WHERE FILEPATH = ?"),
                           row.at(1), row.at(2), row.at(6), row.at(7), row.at(0));
    }
    rs->close();

    // Deletes; a folder (closing separator) takes everything below it.
    rs = rows("DELETE");
    if (!rs)
        return fail(progress.lastErrorMessage());
    while (rs->next()) {
        const QString path = rs->stringForColumn(QStringLiteral("FILEPATH"));
        if (path.endsWith(QLatin1Char('\\')))
            main.executeUpdate(QStringLiteral("DELETE FROM FILE_TABLE WHERE FILEPATH LIKE ? ESCAPE '\\'"),
                               escapeLike(path) + QLatin1Char('%'));
        else
            main.executeUpdate(QStringLiteral("DELETE FROM FILE_TABLE WHERE FILEPATH = ?"), path);
    }
    rs->close();

    // Updates; a row the statement cannot take at all is inserted whole.
    rs = rows("UPDATE");
    if (!rs)
        return fail(progress.lastErrorMessage());
    while (rs->next()) {
        const QVariantList row = mainRowFromProgress(*rs);
        if (!main.executeUpdate(
                QStringLiteral("UPDATE FILE_TABLE SET FILE_LMD = ?, FILE_SIZE = ? WHERE FILEPATH = ?"),
                row.at(1), row.at(2), row.at(0)))
            main.executeUpdateWithArgumentsInArray(kInsertMain, row);
    }
    rs->close();

    // Renames: the old path (FILEPATH) becomes the new one (FILE_LMD). A folder takes what lies
    // below it along, its prefix replaced once.
    rs = rows("RENAME");
    if (!rs)
        return fail(progress.lastErrorMessage());
    while (rs->next()) {
        const QString oldPath = rs->stringForColumn(QStringLiteral("FILEPATH"));
        const QString newPath = rs->stringForColumn(QStringLiteral("FILE_LMD"));
        if (!rs->boolForColumn(QStringLiteral("FILE_OR_FOLDER"))) {
            main.executeUpdate(QStringLiteral("UPDATE FILE_TABLE SET FILEPATH = ? WHERE FILEPATH = ?"),
                               newPath, oldPath);
            continue;
        }
        const QString oldBase = withoutTrailingSeparator(oldPath);
        const QString newBase = withoutTrailingSeparator(newPath);
        // substr counts characters, as toUcs4 does.
        const qint64 tail = qint64(oldBase.toUcs4().size()) + 1;
        main.executeUpdate(QStringLiteral("UPDATE FILE_TABLE SET FILEPATH = ? || substr(FILEPATH, ?) "
                                          "WHERE FILEPATH = ? OR FILEPATH LIKE ? ESCAPE '\\'"),
                           newBase, tail, oldBase,
                           escapeLike(oldBase + QLatin1Char('\\')) + QLatin1Char('%'));
    }
    rs->close();

    if (!main.commit())
        return fail(main.lastErrorMessage());
    main.close();
    FileModes::setMode(mainPath, 0600);
    return true;
}

bool QVDatabaseWrapper::vacuum(const QString &subFolder, const QString &folder, const QString &name,
                               QString *error)
{
    dropConnection();
    QBDatabase db(QStringLiteral("%1/%2/%3.zp").arg(folder, subFolder, name));
    if (!db.openWithFlags(SQLITE_OPEN_READWRITE) || !db.executeStatements(QStringLiteral("VACUUM"))) {
        setError(error, db.lastErrorMessage());
        return false;
    }
    db.close();
    return true;
}

// ---- Sums and searches ----

double QVDatabaseWrapper::usedQuotaForUser(const QString &, const QString &folder, const QString &name,
                                           const QString &, bool, QString *error)
{
    dropConnection();
    QBDatabase db(folder + name + QStringLiteral(".zp"));
    if (!db.openWithFlags(SQLITE_OPEN_READONLY)) {
        setError(error, db.lastErrorMessage());
        return 0;
    }
    const double total = ::doubleForQuery(db, QStringLiteral("SELECT SUM(FILE_SIZE) FROM FILE_TABLE"));
    db.close();
    return total;
}

double QVDatabaseWrapper::getFolderSize(const QString &databaseFolder, const QString &folderPath,
                                        qint64 *filesCount, const QString &name, bool, QString *error)
{
    dropConnection();
    QBDatabase db(databaseFolder + name + QStringLiteral(".zp"));
    if (!db.openWithFlags(SQLITE_OPEN_READONLY)) {
        setError(error, db.lastErrorMessage());
        return 0;
    }
    useCaseSensitiveLike(db);
    const QString below = escapeLike(folderPath + QLatin1Char('\\')) + QLatin1Char('%');
    const double size = ::doubleForQuery(
        db, QStringLiteral("SELECT SUM(FILE_SIZE) FROM FILE_TABLE WHERE FILEPATH LIKE ? ESCAPE '\\'"), below);
    if (filesCount)
        *filesCount = ::longForQuery(
            db, QStringLiteral("SELECT COUNT(FILEPATH) FROM FILE_TABLE WHERE FILEPATH LIKE ? ESCAPE '\\'"),
            below);
    db.close();
    return size;
}

bool QVDatabaseWrapper::stepSearch(QString *itemPath, QString *lastModifiedDate, QString *size,
                                   bool *isFolder, QString *error)
{
    if (!mSearchResultSet || !mSearchResultSet->next()) {
        mSearchResultSet.reset();
        setError(error, QStringLiteral("No Records"));
        return false;
    }
    if (itemPath)
        *itemPath = mSearchResultSet->stringForColumnIndex(0);
    if (lastModifiedDate)
        *lastModifiedDate = mSearchResultSet->stringForColumnIndex(1);
    if (size)
        *size = mSearchResultSet->stringForColumnIndex(2);
    if (isFolder)
        *isFolder = mSearchResultSet->boolForColumnIndex(5);
    return true;
}

bool QVDatabaseWrapper::findFirst(const QString &, const QString &searchPattern, QString *itemPath,
                                  QString *lastModifiedDate, QString *size, bool *isFolder, bool,
                                  QString *error)
{
    if (!mDatabase || !mDatabase->databaseExists())
        return false;
    mSearchResultSet.reset();
    useCaseSensitiveLike(*mDatabase);
    // "*" is the search's wildcard; every other character matches itself.
    const QString pattern = escapeLike(searchPattern).replace(QLatin1Char('*'), QLatin1Char('%'));
    mSearchResultSet = mDatabase->executeQuery(
        QStringLiteral("SELECT * FROM FILE_TABLE WHERE FILEPATH LIKE ? ESCAPE '\\' ORDER BY 1"), pattern);
    if (!mSearchResultSet) {
        setError(error, mDatabase->lastErrorMessage());
        return false;
    }
    return stepSearch(itemPath, lastModifiedDate, size, isFolder, error);
}

bool QVDatabaseWrapper::findNext(const QString &, const QString &, QString *itemPath,
                                 QString *lastModifiedDate, QString *size, bool *isFolder, bool,
                                 QString *error)
{
    return stepSearch(itemPath, lastModifiedDate, size, isFolder, error);
}

bool QVDatabaseWrapper::beginTransaction()
{
    return mDatabase && mDatabase->beginTransaction();
}

bool QVDatabaseWrapper::commitTransaction()
{
    return mDatabase && mDatabase->commit();
}

double QVDatabaseWrapper::doubleForQuery(const QString &sql)
{
    return mDatabase ? ::doubleForQuery(*mDatabase, sql) : 0;
}

QString QVDatabaseWrapper::lastErrorMessage() const
{
    return mDatabase ? mDatabase->lastErrorMessage() : QString();
}
