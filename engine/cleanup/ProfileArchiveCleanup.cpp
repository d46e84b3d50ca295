#include "engine/cleanup/ProfileArchiveCleanup.h"

#include "common/account/AccountType.h"
#include "engine/cleanup/CleanupBackupSet.h"
#include "engine/cleanup/CleanupRemovals.h"
#include "engine/database/DataBaseController.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QThreadPool>

#include <exception>

#include <fcntl.h>
#include <unistd.h>

namespace {
const QString kOnline = QStringLiteral("Online");

ZPBackupProgressLogger *logger()
{
    return ZPBackupProgressLogger::progressLogger();
}

QString profileListPath(const QString &key, const QString &profile, const QString &user)
{
    QString value = ZPLocalizedString(key);
    const QString home = SystemLocations::homeDirectoryForProfile(profile);
    if (value.isEmpty() || value == key || home.isEmpty())
        return {};
    if (value.startsWith(QLatin1Char('~')))
        value = home + value.mid(1);
    return StandardPath::standardize(
        value.replace(QStringLiteral("%@"), home).replace(QStringLiteral("%@"), user));
}

// Removes a file the profile's applications wrote, reaching it from "/" folder by folder without
// following a link, so a link planted on the way never makes the engine remove another file.
void removeProfileFile(const QString &path)
{
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty() || !path.startsWith(QLatin1Char('/')))
        return;
    int dir = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (qsizetype i = 0; dir >= 0 && i + 1 < parts.size(); ++i) {
        const int next = ::openat(dir, QFile::encodeName(parts.at(i)).constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(dir);
        dir = next;
    }
    if (dir < 0)
        return;
    ::unlinkat(dir, QFile::encodeName(parts.last()).constData(), 0);
    ::close(dir);
}

// The lines of a text file of the profile; empty when it is missing or refused.
QStringList profileLines(const QString &path, const QString &profile, bool *read)
{
    const ProfileFiles::Content content = ProfileFiles::read(path, profile);
    *read = content.ok();
    if (!content.ok())
        return {};
    return QString::fromUtf8(content.bytes).split(QLatin1Char('\n'));
}
} // namespace

void ProfileArchiveCleanup::setUserName(const QString &account)
{
    std::lock_guard lock(mLock);
    mUser = account;
}

void ProfileArchiveCleanup::setProfileName(const QString &profile)
{
    std::lock_guard lock(mLock);
    mProfile = profile;
}

QString ProfileArchiveCleanup::userName() const
{
    std::lock_guard lock(mLock);
    return mUser;
}

QString ProfileArchiveCleanup::profileName() const
{
    std::lock_guard lock(mLock);
    return mProfile;
}

void ProfileArchiveCleanup::setMessageSender(MessageSender sender)
{
    std::lock_guard lock(mLock);
    mSender = std::move(sender);
}

bool ProfileArchiveCleanup::fetch(const QStringList &backupSet)
{
    mInProgress.store(true);
    const QString user = userName();
    const QString profile = profileName();
    const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
    if (!database)
        return false;
    if (UserDS::userDsObject()->typeOfUser(user) == AccountType::Plain)
        return database->fetchAndWriteFilesForProductionCleanupForProfile(profile, kOnline, backupSet);
    return database->fetchAndWriteFilesForCleanupForProfile(profile, kOnline, backupSet);
}

void ProfileArchiveCleanup::answer(bool ok)
{
    logger()->logDedupTrace(ok ? QStringLiteral("ArchiveCleanup FetchComplete ")
                               : QStringLiteral("ArchiveCleanup FetchError"),
                            true);
    MessageSender sender;
    {
        std::lock_guard lock(mLock);
        sender = mSender;
    }
    if (!sender)
        return;
    const QString profile = profileName();
    const QString user = userName();
    sender(
        {{QStringLiteral("type"), QStringLiteral("archiveCleanup")},
         {QStringLiteral("data"), QVariantMap{{QStringLiteral("profile"), profile},
                                              {QStringLiteral("UserName"), user},
                                              {QStringLiteral("backuptype"), kOnline},
                                              {QStringLiteral("state"), ok ? QStringLiteral("FetchComplete")
                                                                           : QStringLiteral("Error")}}}},
        profile, user);
}

void ProfileArchiveCleanup::performCleanupForArchiveCleanup(bool notify)
{
    const QString user = userName();
    const QString profile = profileName();
    const QStringList backupSet = CleanupBackupSet::forAccount(user, profile, true);
    const QString list = profileListPath(QStringLiteral("ArchiveCleanupFileList"), profile, user);
    if (!list.isEmpty())
        removeProfileFile(list);
    const bool ok = fetch(backupSet);
    if (notify)
        answer(ok);
}

void ProfileArchiveCleanup::performSelectiveCleanupForArchiveCleanup(const QStringList &paths)
{
    answer(fetch(CleanupBackupSet::forAccount(userName(), profileName(), true, &paths)));
}

void ProfileArchiveCleanup::completeCleanupOperationForFilePath(const QString &path)
{
    mInProgress.store(false);
    removeEntriesFromZpfile_cleanupAfterCleanupSuccess(path);
}

void ProfileArchiveCleanup::removeEntriesFromZpfile_cleanupAfterCleanupSuccess(const QString &path)
{
    logger()->logAppInterfaceTrace(
        QStringLiteral("removeEntriesFromZpfile_cleanupfor file path: %1").arg(path), true);
    const QString profile = profileName();
    const QString user = userName();
    bool read = false;
    // The list is the application's: read as the profile's own file, never through a link.
    const QStringList lines = path.isEmpty() ? QStringList() : profileLines(path, profile, &read);
    if (!read) {
        logger()->logAppInterfaceTrace(QStringLiteral("File path doesn't exist to delete: %1 ").arg(path),
                                       true);
        return;
    }
    logger()->logAppInterfaceTrace(QStringLiteral("removeEntriesFromZpfile_cleanupAfterCleanupSuccess "),
                                   true);
    const bool production = UserDS::userDsObject()->typeOfUser(user) == AccountType::Plain;
    CleanupRemovals::removeDeletedFiles(user, profile, lines, production,
                                        production ? UserDS::userDsObject()->currentMPCNameForUser(user, profile)
                                                   : QString());
    removeProfileFile(path);
}

void ProfileArchiveCleanup::removeEntriesFromZpfile_cleanupAfterRestoreDelete(const QString &user,
                                                                              const QString &profile)
{
    if (UserDS::userDsObject()->typeOfUser(user) != AccountType::Plain) {
        const QString path = profileListPath(QStringLiteral("RestoreDeletedFilesList"), profile, user);
        bool read = false;
        const QStringList lines = profileLines(path, profile, &read);
        CleanupRemovals::removeDeletedFiles(user, profile, lines, false, QString());
        if (!path.isEmpty())
            removeProfileFile(path);
        return;
    }
    const QString path = profileListPath(QStringLiteral("RestoreDeletedFilesProductionList"), profile, user);
    const QVariantMap computers =
        path.isEmpty() ? QVariantMap() : ProfileFiles::readDictionary(path, profile);
    for (auto it = computers.cbegin(); it != computers.cend(); ++it)
        CleanupRemovals::removeDeletedFiles(user, profile, it.value().toStringList(), true, it.key());
    if (!path.isEmpty())
        removeProfileFile(path);
}

void ProfileArchiveCleanup::addBackedupFilesInArchiveCleanupTableForUser(const QString &user,
                                                                         const QString &profile)
{
    QThreadPool::globalInstance()->start([user, profile] {
        try {
            if (const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile))
                database->updateCleanupTableForProfile(profile, kOnline);
        } catch (const std::exception &failure) {
            logger()->logDaemonTrace(
                QStringLiteral("The backed-up files of %1 did not reach the cleanup table: %2")
                    .arg(profile, QString::fromLocal8Bit(failure.what())),
                true);
        }
    });
}
