#include "common/database/LocalQVDatabaseWrapper.h"

#include "common/database/ListingJournalCopy.h"
#include "common/database/LocalListingReader.h"
#include "common/database/LocalListingTables.h"
#include "common/database/QBDatabase.h"
#include "common/database/QVDatabaseWrapper.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/FileModes.h"
#include "common/platform/MainBundle.h"
#include "common/platform/SafeFile.h"
#include "common/platform/UserFileIdentity.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::mutex gLookupLock;
LocalQVDatabaseWrapper::DedupAccountLookup gDedupLookup;

const QString kCreateJournal = QStringLiteral(
    "CREATE TABLE FILE_TABLE_TEMP(FILEPATH char(1024) primary key,FILE_LMD char(256),FILE_SIZE __int64, "
    "ENC_METHOD char(3), ENC_PSWD char(300), FILE_OR_FOLDER bool, OPERATION_TYPE char(32),BKSET_LMD "
    "char(50), "
    "SYNC_DATE char(50),VERSION integer(3),FOLDER_ID char(1024),MPC char(50),ENC_NAME char(1024))");
const QString kInsertJournalRow = QStringLiteral(
    "INSERT OR REPLACE INTO FILE_TABLE_TEMP ( FILEPATH, FILE_LMD, FILE_SIZE, ENC_METHOD, ENC_PSWD, "
    "FILE_OR_FOLDER, OPERATION_TYPE, BKSET_LMD, SYNC_DATE,VERSION,FOLDER_ID,MPC,ENC_NAME ) "
    "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)");
constexpr int kJournalValues = 13;

const QString kUnopened = QStringLiteral("unable to open database");

void setError(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

void daemonTrace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(text, false);
}

// The windowed application names its failures by the operation, in its application-interface
// trace; an empty text there means it logs nothing.
void failureTrace(const QString &engineText, const QString &applicationText)
{
    if (MainBundle::application() != MainBundle::Application::Windowed) {
        if (!engineText.isEmpty())
            daemonTrace(engineText);
    } else if (!applicationText.isEmpty())
        ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(applicationText, false);
}

// A journal closed or renamed after a failed statement: its path, the path without ".progress",
// and the error.
QString journalErrorText(const char *label, const QString &journal, const QBDatabase &database)
{
    return QStringLiteral("%1 %2 ext %3 \n error is %4 and code is %5")
        .arg(QString::fromLatin1(label), journal, journal.chopped(std::min<qsizetype>(9, journal.size())),
             database.lastErrorMessage())
        .arg(database.lastErrorCode());
}

QString codeText(const char *label, const QString &message, int code)
{
    return QStringLiteral("%1 %2 code %3").arg(QString::fromLatin1(label), message).arg(code);
}

// A drive's listing file opened for writing rows, or null when it is no regular file or does not
// open. The file's own layout (`checksumLayout`) decides how rows are written: an account whose
// type changed since the file was made must not lose its rows to a layout the file does not have.
std::unique_ptr<QBDatabase> openListingForRows(const QString &path, bool dedup, bool *checksumLayout,
                                               QString *error)
{
    if (SafeFile::isSymbolicLink(path) || !QFileInfo(path).isFile()) {
        const QString message = QStringLiteral("%1 is not a listing file").arg(path);
        setError(error, message);
        failureTrace(QStringLiteral("DB Error 2 %1").arg(14),
                     codeText("DB Error updateMasterDatabaseWorker", message, 14));
        return nullptr;
    }
    auto main = std::make_unique<QBDatabase>(path);
    if (!main->open()) {
        setError(error, main->lastErrorMessage());
        failureTrace(
            QStringLiteral("DB Error 2 %1").arg(main->lastErrorCode()),
            codeText("DB Error updateMasterDatabaseWorker", main->lastErrorMessage(), main->lastErrorCode()));
        return nullptr;
    }
    LocalListingTables::configure(*main);
    *checksumLayout = LocalListingTables::hasChecksumLayout(*main);
    if (*checksumLayout != dedup)
        daemonTrace(QStringLiteral("Listing %1 has the %2 layout; its rows are written so")
                        .arg(path, *checksumLayout ? QStringLiteral("dedup") : QStringLiteral("plain")));
    return main;
}

QString withSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// Creates a journal file that did not exist, so a start never takes over another writer's journal:
// the name carries the start time (no ':', which FAT refuses) and a number when that is taken.
QString createJournalFile(const QString &folder, int wifiIndex)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    for (int n = 0; n < 1000; ++n) {
        const QString base = n == 0 ? stamp : QStringLiteral("%1-%2").arg(stamp).arg(n);
        const QString name = wifiIndex != -1
                                 ? QStringLiteral("%1.zpt.wifi_%2.progress").arg(base).arg(wifiIndex)
                                 : QStringLiteral("%1.zpt.progress").arg(base);
        const QString path = QDir::cleanPath(folder + QLatin1Char('/') + name);
        // Every name of the start counts as taken: a finished journal may wait for its merge, and a
        // Wi-Fi batch's journal ends as the plain "<start>.zpt" once its batch is committed.
        if (!QDir(folder).entryList({base + QStringLiteral(".zpt*")}, QDir::Files | QDir::Hidden | QDir::System).isEmpty())
            continue;
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            // Owner-only and, made by root, the folder owner's, as every listing file.
            LocalListingTables::prepareFile(path);
            return path;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

QString columnText(const QBResultSet &rs, const char *column)
{
    const int index = rs.columnIndexForName(QLatin1String(column));
    return index < 0 || rs.columnIndexIsNull(index) ? QString() : rs.stringForColumnIndex(index);
}

bool columnMissing(const QBResultSet &rs, const char *column)
{
    const int index = rs.columnIndexForName(QLatin1String(column));
    return index < 0 || rs.columnIndexIsNull(index);
}

} // namespace

LocalQVDatabaseWrapper::LocalQVDatabaseWrapper(std::optional<ChildUser> fileUser) : mFileUser(std::move(fileUser)) {}

std::unique_ptr<UserFileIdentity> LocalQVDatabaseWrapper::asFileUser() const
{
    return mFileUser ? std::make_unique<UserFileIdentity>(*mFileUser) : nullptr;
}

bool LocalQVDatabaseWrapper::refused(const std::unique_ptr<UserFileIdentity> &identity, QString *error)
{
    if (!identity || identity->active())
        return false;
    daemonTrace(QStringLiteral("Listing: the user's file-system identity could not be taken; nothing is opened"));
    setError(error, QStringLiteral("the listing cannot be used with its user's rights"));
    return true;
}

void LocalQVDatabaseWrapper::setDedupAccountLookup(DedupAccountLookup lookup)
{
    const std::lock_guard lock(gLookupLock);
    gDedupLookup = std::move(lookup);
}

LocalQVDatabaseWrapper::~LocalQVDatabaseWrapper()
{
    closeDatabase();
}

QString LocalQVDatabaseWrapper::encryptPath(const QString &path)
{
    return QVDatabaseWrapper::encryptPath(path);
}

QString LocalQVDatabaseWrapper::decryptPath(const QString &path)
{
    return QVDatabaseWrapper::decryptPath(path);
}

QString LocalQVDatabaseWrapper::databasePath(const QString &folder, const QString &account)
{
    return QDir::cleanPath(withSlash(folder) + account + QStringLiteral(".zpenc"));
}

// ---- Dedup state and the place of the file ----

bool LocalQVDatabaseWrapper::dedupFor(const QString &name, const QString &folder) const
{
    QString account = name;
    if (account.isEmpty() && !folder.isNull()) {
        // ".../<account>/LDBNEW/...": the account folder in front of the listing folder.
        const qsizetype at = folder.indexOf(QLatin1String("LDBNEW"));
        const QStringList parts = (at < 0 ? folder : folder.left(at)).split(QLatin1Char('/'));
        account = parts.size() >= 2 ? parts.at(parts.size() - 2) : QString();
    }
    if (account.isEmpty())
        return mIsDedupServer;
    // A re-index writes "<account>_reindex" beside the account's listing, in the account's form.
    if (account.endsWith(QLatin1String("_reindex")))
        account.chop(8);
    DedupAccountLookup lookup;
    {
        const std::lock_guard lock(gLookupLock);
        lookup = gDedupLookup;
    }
    return lookup ? lookup(account) : mIsDedupServer;
}

bool LocalQVDatabaseWrapper::refusesDedupFolder(const QString &folder, bool dedup) const
{
    const QString destination =
        ZPUtilityBase::applicationName() + QStringLiteral("Local");
    if (!dedup || !folder.contains(destination))
        return false;
    // A dedup listing lies in a named folder directly below "LDBNEW": ".../LDBNEW/<root>/".
    const QStringList parts = withSlash(folder).split(QLatin1Char('/'));
    const qsizetype n = parts.size();
    return n < 4 || parts.at(n - 3) != QLatin1String("LDBNEW") || parts.at(n - 2).isEmpty();
}

void LocalQVDatabaseWrapper::migrateOldName(const QString &folder, const QString &name)
{
    const QString old = QDir::cleanPath(folder + QStringLiteral("/%1_Dedup.zpenc").arg(name));
    const QString current = databasePath(folder, name);
    if (!QFileInfo(old).isFile() || SafeFile::isSymbolicLink(old) || QFileInfo::exists(current))
        return;
    if (::rename(QFile::encodeName(old).constData(), QFile::encodeName(current).constData()) != 0)
        return;
    // "dbpaths.xml" beside "LDBNEW" names every device's listing; it follows the new name.
    const QString list = QDir::cleanPath(folder + QStringLiteral("/../../dbpaths.xml"));
    QFile file(list);
    if (SafeFile::isSymbolicLink(list) || !file.open(QIODevice::ReadOnly))
        return;
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    if (!text.contains(QLatin1String("_Dedup.zpenc")))
        return;
    text.replace(QStringLiteral("_Dedup.zpenc"), QStringLiteral(".zpenc"));
    SafeFile::replace(list, text.toUtf8(), 0600);
}

// ---- Main file and journals ----

bool LocalQVDatabaseWrapper::initializeDatabaseAtPath(const QString &folder, const QString &name,
                                                      bool listingCGI, QString *error)
{
    const auto identity = asFileUser();
    if (refused(identity, error))
        return false;
    const bool dedup = dedupFor(name, listingCGI ? QString() : folder);
    if (refusesDedupFolder(folder, dedup)) {
        setError(error, QStringLiteral("%1 is not a device folder below LDBNEW").arg(folder));
        return false;
    }
    if (!FileModes::makeFolder(folder)) {
        setError(error, QStringLiteral("cannot make the folder %1").arg(folder));
        return false;
    }
    if (!name.isEmpty())
        migrateOldName(folder, name);
    if (!listingCGI)
        return startJournal(folder, error);

    closeDatabase();
    const QString path = databasePath(folder, name);
    QString prepared;
    if (!LocalListingTables::prepareFile(path, &prepared)) {
        failureTrace(QStringLiteral("DB Error while Opening Main DB %1 code %2").arg(prepared).arg(-1),
                     codeText("DB Error 1", prepared, -1));
        setError(error, prepared);
        return false;
    }
    mDatabase = std::make_unique<QBDatabase>(path);
    if (!mDatabase->open()) {
        failureTrace(QStringLiteral("DB Error while Opening Main DB %1 code %2")
                         .arg(mDatabase->lastErrorMessage())
                         .arg(mDatabase->lastErrorCode()),
                     codeText("DB Error 1", mDatabase->lastErrorMessage(), mDatabase->lastErrorCode()));
        setError(error, mDatabase->lastErrorMessage());
        closeDatabase();
        return false;
    }
    LocalListingTables::configure(*mDatabase);
    if (!LocalListingTables::isFATFolder(folder) && ZPUtilityBase::isWifiDiskForUser(name) == 0)
        mDatabase->setWal();
    mDatabase->beginTransaction();
    if (!LocalListingTables::hasTables(*mDatabase))
        LocalListingTables::createTables(*mDatabase, dedup);
    mDatabase->commit();
    if (mDatabase->lastErrorCode() != 0)
        failureTrace(QStringLiteral("DB Error while commiting local database: %1 code: %2")
                         .arg(mDatabase->lastErrorMessage())
                         .arg(mDatabase->lastErrorCode()),
                     {});
    mMainPath = path;
    mDatabase->close();
    mDatabase.reset();
    return true;
}

bool LocalQVDatabaseWrapper::startJournal(const QString &folder, QString *error)
{
    closeDatabase();
    const QString path = createJournalFile(folder, mWifiIndex);
    if (path.isEmpty()) {
        failureTrace(QStringLiteral("DB Error While Opening Temp Table %1 %2").arg(folder).arg(-1),
                     codeText("DB Error while Creating temp DB", folder, -1));
        setError(error, QStringLiteral("cannot create a journal in %1").arg(folder));
        return false;
    }
    mTempFilePath = path;
    mDatabase = std::make_unique<QBDatabase>(path);
    bool ready = mDatabase->open();
    if (!ready) {
        failureTrace(QStringLiteral("DB Error While Opening Temp Table %1 %2")
                         .arg(mDatabase->lastErrorMessage())
                         .arg(mDatabase->lastErrorCode()),
                     codeText("DB Error while Creating temp DB", mDatabase->lastErrorMessage(),
                              mDatabase->lastErrorCode()));
    } else {
        mDatabase->beginTransaction();
        ready = mDatabase->executeUpdate(kCreateJournal);
        if (!ready) {
            failureTrace(QStringLiteral("DB Error While Creating temp table in file %1  %2")
                             .arg(mDatabase->lastErrorMessage())
                             .arg(mDatabase->lastErrorCode()),
                         codeText("DB Error while Creating Temp Table", mDatabase->lastErrorMessage(),
                                  mDatabase->lastErrorCode()));
            mDatabase->commit();
        }
    }
    if (ready)
        return true;
    setError(error, mDatabase->lastErrorMessage());
    // The file is this start's own (made just now), so it may go.
    closeDatabase();
    ::unlink(QFile::encodeName(path).constData());
    mTempFilePath.clear();
    return false;
}

void LocalQVDatabaseWrapper::openDatabaseAtPath(const QString &folder, const QString &name, QString *error)
{
    openFile(folder, name, error, false);
}

void LocalQVDatabaseWrapper::openFile(const QString &folder, const QString &name, QString *error,
                                      bool mergeLabel)
{
    const auto identity = asFileUser();
    if (refused(identity, error))
        return;
    closeDatabase();
    const QString path = name.isEmpty() ? mTempFilePath : QDir::cleanPath(folder + QLatin1Char('/') + name);
    if (path.isEmpty() || SafeFile::isSymbolicLink(path) || !QFileInfo(path).isFile()) {
        failureTrace(
            QStringLiteral("DB Error while Opening tempDatabase %1, %2").arg(path).arg(14),
            codeText(mergeLabel ? "DB Error mergeDatabase" : "DB Error openDatabaseAtPath", path, 14));
        setError(error, QStringLiteral("%1 is not a listing file").arg(path));
        return;
    }
    mDatabase = std::make_unique<QBDatabase>(path);
    if (!mDatabase->open()) {
        failureTrace(QStringLiteral("DB Error while Opening tempDatabase %1, %2")
                         .arg(mDatabase->lastErrorMessage())
                         .arg(mDatabase->lastErrorCode()),
                     codeText(mergeLabel ? "DB Error mergeDatabase" : "DB Error openDatabaseAtPath",
                              mDatabase->lastErrorMessage(), mDatabase->lastErrorCode()));
        setError(error, mDatabase->lastErrorMessage());
        mDatabase.reset();
        return;
    }
    LocalListingTables::configure(*mDatabase);
}

void LocalQVDatabaseWrapper::closeDatabase()
{
    const auto identity = asFileUser();
    if (refused(identity))
        return;
    if (mDatabase)
        mDatabase->close();
    mDatabase.reset();
}

void LocalQVDatabaseWrapper::removeDataBaseAtPath(ListingJournalCopy &journal)
{
    closeDatabase();
    journal.removeOriginal();
}

bool LocalQVDatabaseWrapper::beginTransaction()
{
    const auto identity = asFileUser();
    if (refused(identity))
        return false;
    return mDatabase && mDatabase->beginTransaction();
}

bool LocalQVDatabaseWrapper::commitTransaction()
{
    const auto identity = asFileUser();
    if (refused(identity))
        return false;
    return mDatabase && mDatabase->commit();
}

QString LocalQVDatabaseWrapper::lastErrorMessage() const
{
    return mDatabase ? mDatabase->lastErrorMessage() : QString();
}

int LocalQVDatabaseWrapper::lastErrorCode() const
{
    return mDatabase ? mDatabase->lastErrorCode() : 0;
}

// ---- Re-index ----

bool LocalQVDatabaseWrapper::initializeReIndex()
{
    const auto identity = asFileUser();
    if (refused(identity) || mMainPath.isEmpty())
        return false;
    closeDatabase();
    mDatabase = std::make_unique<QBDatabase>(mMainPath);
    if (!mDatabase->open()) {
        const QString text =
            codeText("DB Error renameFolder", mDatabase->lastErrorMessage(), mDatabase->lastErrorCode());
        failureTrace(text, text);
        mDatabase.reset();
        return false;
    }
    LocalListingTables::configure(*mDatabase);
    mDatabase->setLogsErrors(true);
    mDatabase->beginTransaction();
    LocalListingTables::createTables(*mDatabase, mIsDedupServer);
    return true;
}

bool LocalQVDatabaseWrapper::addFolderToDatabase(const QVariantMap &folder)
{
    const auto identity = asFileUser();
    if (refused(identity) || !mDatabase)
        return false;
    static const QString insert =
        QStringLiteral("INSERT INTO zpFolder (NAME, FILE_LMD, FILE_SIZE,LEVEL_NO) VALUES(?,?,?,?)");
    QString path = folder.value(QStringLiteral("FilePath")).toString();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.isEmpty() || path == QLatin1String("/"))
        return true;
    // "/a/b" is at level 2; its parents are written with the same level, as they always were.
    const QString level = QString::number(path.split(QLatin1Char('/')).size() - 1);
    mDatabase->executeUpdate(insert, LocalListingTables::folderName(path),
                             folder.value(QStringLiteral("FileModificationTime")).toString(),
                             folder.value(QStringLiteral("FileSize")).toString(), level);
    for (QString parent = LocalListingTables::parentOf(path); parent != QLatin1String("/");
         parent = LocalListingTables::parentOf(parent)) {
        if (!mDatabase->executeUpdate(insert, LocalListingTables::folderName(parent), QStringLiteral(""),
                                      QStringLiteral("1024"), level))
            break;
    }
    return !LocalListingTables::isLockCode(mDatabase->lastErrorCode());
}

bool LocalQVDatabaseWrapper::addFilesToDatabase(const QVariantList &files, const QString &parent)
{
    const auto identity = asFileUser();
    if (refused(identity) || !mDatabase)
        return false;
    std::optional<qint64> dirId = LocalListingTables::dirIdOfFolder(*mDatabase, parent);
    if (!dirId && (parent.isEmpty() || parent == QLatin1String("/")))
        dirId = 1;
    if (!dirId) {
        daemonTrace(QStringLiteral("Re-index: no folder row for %1; its %2 file(s) are not listed")
                        .arg(parent)
                        .arg(files.size()));
        return false;
    }
    const bool dedup = LocalListingTables::hasChecksumLayout(*mDatabase);
    const QString folder = parent.endsWith(QLatin1Char('/')) ? parent : parent + QLatin1Char('/');
    for (const QVariant &item : files) {
        const QVariantMap file = item.toMap();
        LocalListingTables::FileRow row;
        row.dirId = *dirId;
        row.path = folder + file.value(QStringLiteral("FilePath")).toString();
        row.date = file.value(QStringLiteral("FileModificationTime")).toString();
        row.size = file.value(QStringLiteral("FileSize")).toLongLong();
        row.version = file.value(QStringLiteral("VersionNumber")).toLongLong();
        row.folderId = file.value(QStringLiteral("folderID")).toString();
        row.mpc = file.value(QStringLiteral("mpcName")).toString();
        row.encName = file.value(QStringLiteral("encFilename")).toString();
        if (file.value(QStringLiteral("FilePath")).toString().isEmpty())
            continue;
        // One row the database refuses is traced; the rest of the device's listing still goes in.
        if (!LocalListingTables::writeFileRow(*mDatabase, row, dedup)) {
            if (LocalListingTables::isLockCode(mDatabase->lastErrorCode()))
                return false;
            daemonTrace(QStringLiteral("Re-index: %1 not listed: %2").arg(row.path, mDatabase->lastErrorMessage()));
        }
    }
    return true;
}

bool LocalQVDatabaseWrapper::concludeReIndex()
{
    const auto identity = asFileUser();
    if (refused(identity) || !mDatabase)
        return false;
    const bool committed = mDatabase->commit();
    closeDatabase();
    return committed;
}

// ---- Journal rows ----

bool LocalQVDatabaseWrapper::insertRecord(const QVariantList &record, bool shouldEncrypt, bool,
                                          QString *error)
{
    if (record.size() != LocalListingTables::kRecordSize) {
        setError(error,
                 QStringLiteral("a listing record has %1 values").arg(LocalListingTables::kRecordSize));
        return false;
    }
    QVariantList values = record;
    if (shouldEncrypt)
        values[0] = encryptPath(values.at(0).toString());
    values.insert(6, QStringLiteral("INSERT"));
    return insertValues(values, kJournalTable, error);
}

bool LocalQVDatabaseWrapper::deleteRecord(const QString &path, bool shouldEncrypt, bool, QString *error)
{
    const QVariantList values{shouldEncrypt ? encryptPath(path) : path,
                              QStringLiteral("NA"),
                              0,
                              QString(),
                              QString(),
                              false,
                              QStringLiteral("DELETE"),
                              QString(),
                              QString(),
                              QString(),
                              QString(),
                              QString(),
                              QString()};
    return insertValues(values, kJournalTable, error);
}

bool LocalQVDatabaseWrapper::updateRecord(const QVariantList &values, bool shouldEncrypt, bool,
                                          QString *error)
{
    QVariantList row = values;
    if (shouldEncrypt && !row.isEmpty())
        row[0] = encryptPath(row.at(0).toString());
    return insertValues(row, kJournalTable, error);
}

bool LocalQVDatabaseWrapper::renameRecord(const QVariantList &values, bool shouldEncrypt, bool listingCGI,
                                          QString *error)
{
    return updateRecord(values, shouldEncrypt, listingCGI, error);
}

bool LocalQVDatabaseWrapper::vacuum(const QString &subfolder, const QString &mainFolder, const QString &name,
                                    QString *error)
{
    const auto identity = asFileUser();
    if (refused(identity, error))
        return false;
    closeDatabase();
    const QString path = QStringLiteral("%1/%2/%3.zpenc").arg(mainFolder, subfolder, name);
    // Compacting never makes a listing where there was none.
    if (!QFileInfo(path).isFile()) {
        setError(error, QStringLiteral("no listing at %1").arg(path));
        return false;
    }
    QBDatabase db(path);
    if (!db.open()) {
        setError(error, db.lastErrorMessage());
        return false;
    }
    LocalListingTables::configure(db);
    const bool done = db.executeUpdate(QStringLiteral("VACUUM"));
    if (!done)
        setError(error, db.lastErrorMessage());
    db.close();
    return done;
}

bool LocalQVDatabaseWrapper::insertValues(const QVariantList &values, const QString &table, QString *error)
{
    const auto identity = asFileUser();
    if (refused(identity, error))
        return false;
    if (values.size() != kJournalValues || table != kJournalTable) {
        setError(error, QStringLiteral("a journal row has 13 values"));
        return false;
    }
    if (!mDatabase || mTempFilePath.isEmpty()) {
        setError(error, QStringLiteral("no journal is open"));
        return false;
    }
    if (mDatabase->executeUpdateWithArgumentsInArray(kInsertJournalRow, values))
        return true;
    setError(error, mDatabase->lastErrorMessage());
    return false;
}

void LocalQVDatabaseWrapper::unInitializeDatabase()
{
    const auto identity = asFileUser();
    if (refused(identity))
        return;
    if (mDatabase && mDatabase->lastErrorCode() != 0)
        failureTrace(journalErrorText("unInitializeDatabase", mTempFilePath, *mDatabase), {});
    closeDatabase();
    // A dedup account's journal keeps its ".progress" name: its writers apply straight to the file.
    if (!mIsDedupServer)
        renameZptProgressToZpt();
}

void LocalQVDatabaseWrapper::renameZptProgressToZpt()
{
    const auto identity = asFileUser();
    if (refused(identity))
        return;
    if (mDatabase && mDatabase->lastErrorCode() != 0)
        failureTrace(journalErrorText("renameZptProgressToZpt", mTempFilePath, *mDatabase), {});
    if (mTempFilePath.endsWith(QLatin1String(".progress"))) {
        const QString finished = mTempFilePath.chopped(9);
        ::rename(QFile::encodeName(mTempFilePath).constData(), QFile::encodeName(finished).constData());
    }
    mTempFilePath.clear();
}

// ---- Merges ----

bool LocalQVDatabaseWrapper::pace(int *count) const
{
    if (mPaceEvery <= 0)
        return false;
    if (++*count >= mPaceEvery) {
        *count = 0;
        std::this_thread::sleep_for(mPause);
    }
    return true;
}

bool LocalQVDatabaseWrapper::updateMasterDatabase(const QString &folder, const QString &name, QString *error)
{
    const auto identity = asFileUser();
    if (refused(identity, error))
        return false;
    if (!QFileInfo(folder).isDir()) {
        setError(error, QStringLiteral("%1 is not a folder").arg(folder));
        return false;
    }
    return updateMasterDatabaseWorker(folder, name, error);
}

bool LocalQVDatabaseWrapper::updateMasterDatabaseWorker(const QString &folder, const QString &name,
                                                        QString *error)
{
    const auto identity = asFileUser();
    if (refused(identity, error))
        return false;
    if (!mDatabase) {
        setError(error, QStringLiteral("no journal is open"));
        return false;
    }
    bool layout = false;
    const std::unique_ptr<QBDatabase> opened =
        openListingForRows(databasePath(folder, name), dedupFor(name, folder), &layout, error);
    if (!opened)
        return false;
    QBDatabase &main = *opened;
    main.beginTransaction();
    const bool whole = mergeInto(main, layout, error);
    main.commit();
    main.close();
    return whole;
}

bool LocalQVDatabaseWrapper::mergeInto(QBDatabase &main, bool dedup, QString *error)
{
    int count = 0;
    const auto stopped = [&](QBResultSet &rs) {
        if (!LocalListingTables::isLockCode(main.lastErrorCode()))
            return false;
        setError(error, main.lastErrorMessage());
        rs.close();
        return true;
    };
    auto inserts = mDatabase->executeQuery(
        QStringLiteral("SELECT * FROM FILE_TABLE_TEMP WHERE OPERATION_TYPE = ? order by FILEPATH"),
        QStringLiteral("INSERT"));
    if (!inserts) {
        setError(error, mDatabase->lastErrorMessage());
        return false;
    }
    QString lastFolder;
    std::optional<qint64> lastDirId;
    while (inserts->next()) {
        const QString path = columnText(*inserts, "FILEPATH");
        const QString folder = LocalListingTables::parentOf(path);
        if (folder != lastFolder || !lastDirId) {
            if (!LocalListingTables::insertAncestors(main, path)) {
                stopped(*inserts);
                return false;
            }
            pace(&count);
            lastFolder = folder;
            lastDirId = LocalListingTables::dirIdOfFolder(main, folder);
        }
        if (!lastDirId || path.isEmpty() || columnMissing(*inserts, "FILE_LMD") ||
            columnMissing(*inserts, "FILE_SIZE") || columnMissing(*inserts, "VERSION") ||
            columnMissing(*inserts, "FOLDER_ID") || columnMissing(*inserts, "MPC") ||
            columnMissing(*inserts, "ENC_NAME"))
            continue;
        LocalListingTables::FileRow row;
        row.dirId = *lastDirId;
        row.path = path;
        row.date = columnText(*inserts, "FILE_LMD");
        row.size = inserts->longForColumn(QStringLiteral("FILE_SIZE"));
        row.version = inserts->longForColumn(QStringLiteral("VERSION"));
        row.folderId = columnText(*inserts, "FOLDER_ID");
        row.mpc = columnText(*inserts, "MPC");
        row.encName = columnText(*inserts, "ENC_NAME");
        LocalListingTables::writeFileRow(main, row, dedup);
        if (stopped(*inserts))
            return false;
        pace(&count);
    }
    inserts->close();

    auto deletes = mDatabase->executeQuery(
        QStringLiteral("SELECT FILEPATH FROM FILE_TABLE_TEMP WHERE OPERATION_TYPE = ? order by rowid"),
        QStringLiteral("DELETE"));
    if (!deletes) {
        setError(error, mDatabase->lastErrorMessage());
        return false;
    }
    while (deletes->next()) {
        LocalListingTables::deletePath(main, deletes->stringForColumnIndex(0));
        if (stopped(*deletes))
            return false;
        pace(&count);
    }
    deletes->close();
    // UPDATE rows carry nothing the listing tables keep; they are left in the journal unread.
    return true;
}

bool LocalQVDatabaseWrapper::mergeDatabase(const QString &journal, const QString &folder, const QString &name,
                                           QString *error)
{
    const auto identity = asFileUser();
    if (refused(identity, error))
        return false;
    closeDatabase();
    const QFileInfo info(journal);
    openFile(info.path(), info.fileName(), error, true);
    if (!mDatabase)
        return false;
    const bool merged = updateMasterDatabaseWorker(folder, name, error);
    closeDatabase();
    return merged;
}

bool LocalQVDatabaseWrapper::cleanupDatabaseAtPath(const QString &folder, const QString &name, QString *error)
{
    const auto identity = asFileUser();
    if (refused(identity, error))
        return false;
    QStringList journals;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        if (it.fileInfo().suffix() == QLatin1String("zpt") && !it.fileInfo().isSymLink())
            journals.append(QDir::cleanPath(path));
    }
    // Names begin with their start time: oldest first, so a later change of a path wins.
    std::sort(journals.begin(), journals.end());
    bool any = false;
    for (const QString &journal : journals) {
        any = true;
        // The folder may be a user's: only a private copy of a checked journal is opened.
        const QFileInfo info(journal);
        ListingJournalCopy copy(info.path(), info.fileName());
        if (!copy.isValid()) {
            daemonTrace(QStringLiteral("Journal %1 is not merged: %2").arg(journal, copy.error()));
            continue;
        }
        // A journal that did not merge whole stays for the next merge; merging it again is harmless.
        if (mergeDatabase(copy.copyPath(), withSlash(folder), name, error))
            removeDataBaseAtPath(copy);
    }
    return any;
}

// ---- Queries (the reader's, over the main file) ----

QVariantList LocalQVDatabaseWrapper::fetchChildrenForPath(const QString &relativeFolder, QString *error)
{
    const auto identity = asFileUser();
    if (refused(identity, error))
        return {};
    closeDatabase();
    const auto children = LocalListingReader(mMainPath).childrenOf(relativeFolder);
    if (!children) {
        const QString failure = QStringLiteral("unable to open database");
        setError(error, failure);
        failureTrace(QStringLiteral("DB Error : fetchChildrenForPath is %1").arg(failure),
                     QStringLiteral("DB Error fetchChildrenForPath %1 code %2").arg(failure).arg(14));
    }
    return children.value_or(QVariantList());
}

namespace {
QVariantMap renamed(QVariantMap request, bool done)
{
    request.insert(QStringLiteral("Status"), done ? QStringLiteral("Success") : QStringLiteral("Failure"));
    if (!done)
        request.insert(QStringLiteral("ErrorDesc"), QStringLiteral("Database update failed"));
    return request;
}
} // namespace

QVariantMap LocalQVDatabaseWrapper::renameFile(const QVariantMap &request)
{
    const QString from = request.value(QStringLiteral("OriginalPath")).toString();
    const QString to = request.value(QStringLiteral("RenamedPath")).toString();
    const auto identity = asFileUser();
    if (refused(identity) || from.isEmpty() || QFileInfo(to).fileName().isEmpty())
        return renamed(request, false);
    closeDatabase();
    QBDatabase db(mMainPath);
    if (mMainPath.isEmpty() || !QFileInfo(mMainPath).isFile() || !db.open()) {
        failureTrace({},
                     QStringLiteral("DB Error renameFile %1 code %2").arg(kUnopened).arg(SQLITE_CANTOPEN));
        return renamed(request, false);
    }
    LocalListingTables::configure(db);
    // Names are matched as they stand: a "_" or "%" in a name is no wildcard here.
    const bool done = db.executeUpdate(
        QStringLiteral("UPDATE zpfile SET NAME = ? WHERE NAME = ? AND DIRID=(select DIRID from zpfolder where NAME = ?)"),
        LocalListingTables::fileName(QFileInfo(to).fileName()), LocalListingTables::fileName(QFileInfo(from).fileName()),
        LocalListingTables::folderName(LocalListingTables::parentOf(from)));
    const bool changed = done && db.changes() > 0;
    db.close();
    return renamed(request, changed);
}

QVariantMap LocalQVDatabaseWrapper::renameFolder(const QVariantMap &request)
{
    const QString from = request.value(QStringLiteral("OriginalPath")).toString();
    const QString to = request.value(QStringLiteral("RenamedPath")).toString();
    const auto identity = asFileUser();
    if (refused(identity) || from.isEmpty() || from == QLatin1String("/") || to.isEmpty() || to == QLatin1String("/"))
        return renamed(request, false);
    closeDatabase();
    QBDatabase db(mMainPath);
    if (mMainPath.isEmpty() || !QFileInfo(mMainPath).isFile() || !db.open())
        return renamed(request, false);
    LocalListingTables::configure(db);
    // "'/old/" starts the stored name of the folder and of every folder below it; only that start changes.
    const QString oldPrefix = LocalListingTables::folderName(from).chopped(1);
    const QString newPrefix = LocalListingTables::folderName(to).chopped(1);
    const bool done = db.executeUpdate(
        QStringLiteral("UPDATE zpfolder SET NAME = ? || substr(NAME, ?) WHERE NAME LIKE ? ESCAPE '\\'"), newPrefix,
        qint64(oldPrefix.size() + 1), LocalListingTables::escapeLike(oldPrefix) + QLatin1Char('%'));
    const bool changed = done && db.changes() > 0;
    db.close();
    return renamed(request, changed);
}

namespace {

const QString kUnreadable = kUnopened;

// A listing that does not open: the windowed application names the query in its trace
// (`format` takes the message and the code).
void unreadableTrace(const QString &format)
{
    failureTrace({}, format.arg(kUnreadable).arg(SQLITE_CANTOPEN));
}

QVariantList rowsOrError(const std::optional<QVariantList> &rows, QString *error, const QString &format)
{
    if (!rows) {
        setError(error, kUnreadable);
        unreadableTrace(format);
    }
    return rows.value_or(QVariantList());
}

// A statement that failed once the listing opened: the windowed application traces it (`format`
// takes the message and the code) and the caller hears the message.
bool statementFailed(const LocalListingReader &reader, const QString &format, QString *error)
{
    const auto failure = reader.statementError();
    if (!failure)
        return false;
    failureTrace({}, format.arg(failure->message).arg(failure->code));
    setError(error, failure->message);
    return true;
}

bool yes(const QVariant &value)
{
    const QString text = value.toString();
    return text == QLatin1String("YES") || text == QLatin1String("true") || text == QLatin1String("1");
}

} // namespace

QVariantList LocalQVDatabaseWrapper::searchForKeyInsidePath(const QVariantMap &request, QString *error)
{
    const auto identity = asFileUser();
    if (refused(identity, error))
        return {};
    closeDatabase();
    const QString root = request.value(QStringLiteral("PathRootForSearch")).toString();
    LocalListingReader reader(mMainPath);
    auto rows = reader.searchKey(request.value(QStringLiteral("SearchKey")).toString(), root);
    // The rows found go back also when a statement failed.
    statementFailed(reader, QStringLiteral("DB Error: IN searchForKeyInsidePath error is %1 code is %2"),
                    error);
    // From a context menu only the files directly in the folder searched count.
    if (rows && yes(request.value(QStringLiteral("isContextualMenuSearch")))) {
        const QString top = QLatin1Char('/') + LocalListingReader::relativeForm(root);
        QVariantList direct;
        for (const QVariant &row : std::as_const(*rows)) {
            const QString name =
                LocalListingReader::relativeForm(row.toMap().value(QStringLiteral("FileName")).toString());
            if (QLatin1Char('/') + name.section(QLatin1Char('/'), 0, -2) == top)
                direct.append(row);
        }
        *rows = direct;
    }
    return rowsOrError(rows, error, QStringLiteral("DB Error searchForKeyInsidePath %1 code %2"));
}

QVariantList LocalQVDatabaseWrapper::searchEncryptedNameForPath(const QString &relativeFile, QString *error)
{
    const auto identity = asFileUser();
    if (refused(identity, error))
        return {};
    closeDatabase();
    return rowsOrError(LocalListingReader(mMainPath).detailsOfFile(relativeFile), error,
                       QStringLiteral("DB Error searchEncryptedNameForPath %1 code %2"));
}

QVariantList LocalQVDatabaseWrapper::searchEncryptedNameForPaths(const QVariantMap &folderAndNames, QString *error)
{
    const auto identity = asFileUser();
    if (refused(identity, error))
        return {};
    closeDatabase();
    if (folderAndNames.isEmpty())
        return {};
    const auto first = folderAndNames.constBegin();
    LocalListingReader reader(mMainPath);
    const auto rows = reader.detailsOfFiles(first.key(), first.value().toStringList());
    if (statementFailed(
            reader, QStringLiteral("DB Error: IN searchEncryptedNameForPaths error is %1 code is %2"), error))
        return {};
    return rowsOrError(rows, error, QStringLiteral("DB Error searchEncryptedNameForPaths %1 code %2"));
}

QVariantList LocalQVDatabaseWrapper::searchEncryptedNameInsidePaths(const QStringList &relativeFolders, QString *error)
{
    const auto identity = asFileUser();
    if (refused(identity, error))
        return {};
    closeDatabase();
    return rowsOrError(LocalListingReader(mMainPath).detailsInsideFolders(relativeFolders), error,
                       QStringLiteral("DB Error searchEncryptedNameInsidePaths %1 code %2"));
}

QVariantList LocalQVDatabaseWrapper::searchEncryptedNameInsidePath(const QString &folder, QString *error)
{
    const auto identity = asFileUser();
    if (refused(identity, error))
        return {};
    closeDatabase();
    LocalListingReader reader(mMainPath);
    const auto rows = reader.detailsInsideFolder(folder);
    // A failed statement answers with its failure instead of the rows.
    if (statementFailed(reader,
                        QStringLiteral("DB Error: IN searchEncryptedNameInsidePath error is %1 code is %2"),
                        error))
        return {};
    return rowsOrError(rows, error, QStringLiteral("DB Error searchEncryptedNameInsidePath %1 code %2"));
}

QVariantList LocalQVDatabaseWrapper::searchEncryptedNameInsidePathForFolderVersion(const QVariantMap &request,
                                                                                   QString *error)
{
    const auto identity = asFileUser();
    if (refused(identity, error))
        return {};
    closeDatabase();
    return rowsOrError(LocalListingReader(mMainPath).detailsNewerThan(
                           request.value(QStringLiteral("RootPath")).toString(),
                           request.value(QStringLiteral("folderVersionInfo")).toLongLong()),
                       error,
                       QStringLiteral("DB Error searchEncryptedNameInsidePathForFolderVersion %1 code %2"));
}

std::optional<QStringList> LocalQVDatabaseWrapper::getAllFilesInside(const QString &path)
{
    const auto identity = asFileUser();
    if (refused(identity))
        return std::nullopt;
    closeDatabase();
    auto all = LocalListingReader(mMainPath).allInside(path);
    if (!all)
        unreadableTrace(QStringLiteral("DB Error getAllFilesInside %1 code %2"));
    return all;
}

bool LocalQVDatabaseWrapper::doesFileExistOnPortable(const QString &path)
{
    const auto identity = asFileUser();
    if (refused(identity))
        return false;
    closeDatabase();
    const auto found = LocalListingReader(mMainPath).containsFile(path);
    if (!found)
        unreadableTrace(QStringLiteral("DB Error doesFileExistOnPortable %1 code %2"));
    return found.value_or(false);
}

QVariantMap LocalQVDatabaseWrapper::getProperties(const QVariantMap &request)
{
    const auto identity = asFileUser();
    if (refused(identity))
        return {};
    closeDatabase();
    LocalListingReader reader(mMainPath);
    const QVariantMap answer = reader.properties(request);
    statementFailed(reader, QStringLiteral("DB Error: IN getProperties error is %1 code is %2"), nullptr);
    return answer;
}

double LocalQVDatabaseWrapper::usedQuotaForUser(const QString &folder, const QString &name, QString *error)
{
    const auto identity = asFileUser();
    if (refused(identity, error))
        return 0;
    closeDatabase();
    const QString path = databasePath(folder, name);
    if (SafeFile::isSymbolicLink(path) || !QFileInfo(path).isFile()) {
        setError(error, QStringLiteral("%1 is not a listing file").arg(path));
        return 0;
    }
    QBDatabase db(path);
    if (!LocalListingTables::openReadOnly(db)) {
        setError(error, db.lastErrorMessage());
        return 0;
    }
    auto rs = db.executeQuery(QStringLiteral("SELECT TOTAL(FILE_SIZE) FROM zpFile"));
    const double used = rs && rs->next() ? rs->doubleForColumnIndex(0) : 0;
    if (rs)
        rs->close();
    db.close();
    return used;
}
