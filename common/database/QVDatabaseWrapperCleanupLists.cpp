#include "common/database/QVDatabaseWrapper.h"

#include "common/database/ListingPaths.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"

#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <thread>

#include <sys/stat.h>

// The archive cleanup of the windowed application: which items the account still holds that no
// longer exist on this computer. The main table is read page by page, each stored path turned into
// a local one and checked; three lists are appended in chunks: every item looked at, the missing
// ones (to be deleted from the account) and the thumbnail names of missing pictures and videos.

namespace {

void appInterfaceTrace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(message, true);
}

QString listPath(const char *key, const QString &user)
{
    return StandardPath::standardize(
        ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QLatin1String(key)), {user}));
}

// Appends the lines to a list file (made whole when it is new); false when nothing could be written.
bool appendLines(const QString &path, const QStringList &lines)
{
    if (lines.isEmpty())
        return true;
    return writeToFile(path, lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

QString doubledQuotes(QString text)
{
    return text.replace(QLatin1Char('\''), QStringLiteral("''"));
}

} // namespace

QString QVDatabaseWrapper::ldbWindowsPathWithString(const QString &path, bool)
{
    // The listing's form as it stands: no computer folder, no marker, a third backslash kept.
    if (path.isNull())
        return QString(QLatin1String(""));
    return ListingPaths::storedForm(path, {.autosync = true});
}

QString QVDatabaseWrapper::ldbMacPathForString(const QString &storedPath, bool isUserZAR)
{
    // The listing's local path without its leading "/" (the lists put it back).
    const QString path = ListingPaths::macPath(storedPath, isUserZAR);
    if (path.size() <= 1)
        return QStringLiteral("");
    return StandardPath::standardize(path.mid(1));
}

bool QVDatabaseWrapper::isVornKindAccount()
{
    // The last sign-in details, where the account catalogue keeps them (its file 52).
    const QString detailsFile =
        StandardPath::standardize(ZPLocalizedString(QStringLiteral("LastUserLoginDetailsFilePath")));
    const QString user =
        PropertyList::readDictionary(detailsFile).value(QStringLiteral("QuarvelUsername")).toString();
    const QString vornDetails = StandardPath::standardize(
        ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("VornUserDetails")), {user}));
    return QFileInfo::exists(vornDetails);
}

void QVDatabaseWrapper::setListPaths(const QString &user)
{
    if (oldDbCleanupFilePath.isEmpty())
        oldDbCleanupFilePath = listPath("ArchiveCleanupOldDBDeletedFileList", user);
    if (oldDbConsideredFilePath.isEmpty())
        oldDbConsideredFilePath = listPath("ArchiveCleanupOldDBTotalFileList", user);
    if (thumbNailFilePath.isEmpty())
        thumbNailFilePath = listPath("ArchiveCleanupOldDbThumbnailList", user);
}

std::unique_ptr<QBDatabase> QVDatabaseWrapper::openListDatabase(const QString &databaseFolder,
                                                                const QString &user) const
{
    // Read only: a missing database is reported, not made.
    auto db = std::make_unique<QBDatabase>(databaseFolder + QLatin1Char('/') + user + QStringLiteral(".zp"));
    if (!db->openWithFlags(SQLITE_OPEN_READONLY)) {
        db->close();
        return nullptr;
    }
    db->executeStatements(QStringLiteral("PRAGMA case_sensitive_like = ON;"));
    return db;
}

void QVDatabaseWrapper::SelectAllFilesUserWithPathLike(const QString &databaseFolder, const QString &user,
                                                       const QString &pathLike)
{
    const std::unique_ptr<QBDatabase> db = openListDatabase(databaseFolder, user);
    if (!db)
        return;
    setListPaths(user);
    const bool isUserZAR = isVornKindAccount();
    qint64 offset = 0;
    int rows = fetchFilesFromOldDb(*db, pathLike, isUserZAR, offset);
    while (rows > 0) {
        offset += rows;
        appInterfaceTrace(QStringLiteral("RowOffset for old DB: %1").arg(offset));
        std::this_thread::sleep_for(std::chrono::milliseconds(kPagePauseMs));
        rows = fetchFilesFromOldDb(*db, pathLike, isUserZAR, offset);
    }
    appInterfaceTrace(QStringLiteral("Fetch completed from old db"));
    db->close();
}

int QVDatabaseWrapper::fetchFilesFromOldDb(QBDatabase &db, const QString &pathLike, bool isUserZAR,
                                           qint64 offset)
{
    QSet<QString> deleteCandidates;
    QSet<QString> considered;
    int rows = 0;
    // Pages follow the row order, so no row is read twice or skipped between pages.
    auto rs =
        db.executeQuery(QStringLiteral("SELECT FILEPATH FROM FILE_TABLE WHERE FILEPATH LIKE ? ESCAPE '\\' "
                                       "ORDER BY rowid LIMIT ? OFFSET ?"),
                        escapeLike(pathLike) + QLatin1Char('%'), qint64(kPageSize), offset);
    if (!rs)
        return 0;
    while (rs->next()) {
        QString path = ldbMacPathForString(rs->stringForColumnIndex(0), isUserZAR);
        if (!path.startsWith(QLatin1Char('/')))
            path.prepend(QLatin1Char('/'));
        if (!mMpcName.isEmpty() && path.startsWith(mMpcName, Qt::CaseInsensitive))
            path.remove(0, mMpcName.size());
        const QString missing = getFileToDelete(path);
        considered.insert(path);
        if (!missing.isEmpty())
            deleteCandidates.insert(missing);
        if (deleteCandidates.size() >= kChunkSize) {
            writeToDeletedCleanupFile(deleteCandidates);
            deleteCandidates.clear();
        }
        if (considered.size() >= kChunkSize) {
            writeToCleanupFile(considered.values());
            considered.clear();
        }
        ++rows;
    }
    appInterfaceTrace(QStringLiteral("Record count for old DB: %1 | Deleted file count: %2")
                          .arg(rows)
                          .arg(deleteCandidates.size()));
    rs->close();
    if (!deleteCandidates.isEmpty())
        writeToDeletedCleanupFile(deleteCandidates);
    if (!considered.isEmpty())
        writeToCleanupFile(considered.values());
    return rows;
}

QString QVDatabaseWrapper::getFileToDelete(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) == 0)
        return QStringLiteral("");
    // What the existence check cannot see but is there (a link that points nowhere) goes; what
    // cannot be looked at for lack of permission stays.
    if (::lstat(native.constData(), &st) != 0 && (errno == EACCES || errno == EPERM))
        return QStringLiteral("");
    getThumbnailFilesIfSupported(path);
    return path;
}

void QVDatabaseWrapper::getThumbnailFilesIfSupported(const QString &path)
{
    const bool picture = ZPUtilityBase::isSupportedImageFileIsVideoFile(path, false);
    const bool video = ZPUtilityBase::isSupportedImageFileIsVideoFile(path, true);
    if (!picture && !video)
        return;
    QStringList names{path + QStringLiteral("_THINT"), path + QStringLiteral("_THSML"),
                      path + QStringLiteral("_THTIN")};
    if (video)
        names.append(path + QStringLiteral("_THVID"));
    appendLines(thumbNailFilePath, names);
}

void QVDatabaseWrapper::writeToDeletedCleanupFile(const QSet<QString> &paths)
{
    appendLines(oldDbCleanupFilePath, paths.values());
}

bool QVDatabaseWrapper::writeToCleanupFile(const QStringList &paths)
{
    return appendLines(oldDbConsideredFilePath, paths);
}

std::optional<QStringList> QVDatabaseWrapper::localPaths(const QString &databaseFolder, const QString &user,
                                                         const std::optional<QString> &prefix,
                                                         bool doubleQuotes) const
{
    const std::unique_ptr<QBDatabase> db = openListDatabase(databaseFolder, user);
    if (!db)
        return std::nullopt;
    std::unique_ptr<QBResultSet> rs =
        prefix ? db->executeQuery(QStringLiteral("SELECT FILEPATH FROM FILE_TABLE WHERE FILEPATH LIKE ? "
                                                 "ESCAPE '\\' ORDER BY rowid"),
                                  escapeLike(*prefix) + QLatin1Char('%'))
               : db->executeQuery(QStringLiteral("SELECT FILEPATH FROM FILE_TABLE ORDER BY rowid"));
    QStringList paths;
    QSet<QString> seen;
    while (rs && rs->next()) {
        QString path = ldbMacPathForString(rs->stringForColumnIndex(0), false);
        if (doubleQuotes)
            path = doubledQuotes(path);
        if (!seen.contains(path)) {
            seen.insert(path);
            paths.append(path);
        }
    }
    if (rs)
        rs->close();
    db->close();
    return paths;
}

std::optional<QStringList> QVDatabaseWrapper::SelectAllFilesForRsync(const QString &databaseFolder,
                                                                     const QString &user,
                                                                     const QString &pathLike)
{
    return localPaths(databaseFolder, user, pathLike, false);
}

std::optional<QStringList> QVDatabaseWrapper::SelectAllFilesUser(const QString &databaseFolder,
                                                                 const QString &user)
{
    return localPaths(databaseFolder, user, std::nullopt, true);
}

std::optional<QStringList> QVDatabaseWrapper::SelectAllFilesUserForMPC(const QString &databaseFolder,
                                                                       const QString &user,
                                                                       const QString &mpcPrefix)
{
    return localPaths(databaseFolder, user, mpcPrefix, true);
}
