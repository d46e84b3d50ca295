#include "engine/listing/ListingLifecycle.h"

#include "common/account/AccountType.h"
#include "common/categories/ZephaneExtension.h"
#include "common/database/QVDatabaseWrapper.h"
#include "engine/foundation/LocalQBDBQueueWrapper.h"
#include "engine/foundation/ProfileCopies.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/UserDS.h"
#include "engine/listing/LocalListingSearch.h"
#include "common/database/LocalQVDatabaseWrapper.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/FileModes.h"
#include "common/platform/UserFileIdentity.h"
#include "common/platform/PathComponent.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {
// The console profile and the account signed in there last (empty when nobody is at the console
// or nobody signed in there).
std::pair<QString, QString> consoleAccount(const ListingLifecycle::Services &services)
{
    const QString console = services.consoleUser ? services.consoleUser() : QString();
    if (console.isEmpty())
        return {};
    const QString last = QDir::cleanPath(SystemLocations::expandTildeForProfile(
        ZPLocalizedString(QStringLiteral("LastUserLoginDetailsFilePath")), console));
    return {console,
            ProfileFiles::readDictionary(last, console).value(QStringLiteral("QuarvelUsername")).toString()};
}

QString format(const char *key, const QVariantList &values)
{
    return ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QLatin1String(key)), values);
}

void trace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(text, false);
}

QString onlineListing(const QString &account)
{
    return QDir::cleanPath(format("LDBFolder", {account}) + QStringLiteral("/%1.zp").arg(account));
}

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

bool yes(const QVariant &value)
{
    return value.toBool();
}

} // namespace

ListingLifecycle::ListingLifecycle(Services services) : mServices(std::move(services))
{
    DataBaseWrapper::Hooks hooks;
    hooks.isDedupServer = [](const QString &user) {
        return UserDS::userDsObject()->isDedupServerForUserName(user);
    };
    mCommonDatabaseHandler = std::make_unique<DataBaseWrapper>(std::move(hooks));
}

ListingLifecycle::~ListingLifecycle()
{
    uninitializeLDB();
}

void ListingLifecycle::initLDB(std::chrono::milliseconds interval)
{
    if (mPoller.joinable())
        return;
    deleteProgressFiles();
    mStop = false;
    mPoller = std::thread([this, interval] {
        std::unique_lock lock(mLock);
        while (!mStop) {
            mWake.wait_for(lock, interval, [this] { return mStop.load(); });
            if (mStop)
                break;
            lock.unlock();
            poll();
            lock.lock();
        }
    });
}

void ListingLifecycle::uninitializeLDB()
{
    {
        std::lock_guard lock(mLock);
        mStop = true;
    }
    mWake.notify_all();
    if (mPoller.joinable())
        mPoller.join();
    waitForRefresh();
}

void ListingLifecycle::deleteProgressFiles()
{
    const QString root = ZPLocalizedString(QStringLiteral("ApplicationRootFolderPath"));
    if (root.isEmpty() || !FileModes::isRealFolder(root))
        return;
    for (QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        it.next();
        if (it.fileInfo().suffix() == QLatin1String("progress") && !it.fileInfo().isSymLink())
            QFile::remove(it.filePath());
    }
}

ListingWorkQueue ListingLifecycle::workQueue() const
{
    return workQueueOfProfile(mServices.consoleUser ? mServices.consoleUser() : QString());
}

ListingWorkQueue ListingLifecycle::workQueueOfProfile(const QString &profile) const
{
    ListingWorkQueue::Writer writer;
    if (mServices.queueWriter)
        writer = [write = mServices.queueWriter, profile](const QString &path, const QByteArray &bytes) {
            return write(profile, path, bytes);
        };
    return ListingWorkQueue(QDir::cleanPath(SystemLocations::expandTildeForProfile(
                                ZPLocalizedString(QStringLiteral("BGFilePath")), profile)),
                            profile, std::move(writer));
}

QVariant ListingLifecycle::ldbDetailForKey(const QString &account, const QString &key) const
{
    const QString path = format("LDBDetailsFilePath", {account});
    if (!QFileInfo(path).isFile())
        return {};
    return PropertyList::readDictionary(path).value(key);
}

void ListingLifecycle::setLDBDetail(const QString &account, const QString &key, const QVariant &value)
{
    const QString path = format("LDBDetailsFilePath", {account});
    // The online updater makes the file; a missing one stays missing.
    if (!QFileInfo(path).isFile() || SafeFile::isSymbolicLink(path))
        return;
    QVariantMap details = PropertyList::readDictionary(path);
    if (value.isValid())
        details.insert(key, value);
    else
        details.remove(key);
    if (PropertyList::write(path, details))
        ProfileCopies::listingDetails(account, details);
}

// ---- Poll and refresh ----

void ListingLifecycle::poll()
{
    updateLocalDBinBackground();
    if (mRefreshing)
        return;
    const QString profile = mServices.consoleUser ? mServices.consoleUser() : QString();
    ListingWorkQueue queue = workQueueOfProfile(profile);
    const QStringList users = queue.users();
    if (users.isEmpty())
        return;
    const QString account = users.first();
    if (!isOnePathComponent(account)) {
        trace(QStringLiteral("Listing: the queued name \"%1\" is no account; taken out of the queue")
                  .arg(account));
        queue.removeUser(account);
        return;
    }
    if (mServices.profileActsFor && !mServices.profileActsFor(profile, account)) {
        trace(QStringLiteral("Listing: profile %1 has not signed in with the queued account %2; taken out of "
                             "the queue")
                  .arg(profile, account));
        queue.removeUser(account);
        return;
    }
    const QString password = decryptedString(ldbDetailForKey(account, QStringLiteral("Password")).toString());
    if (password.isEmpty()) {
        // Without the account's details nothing can be refreshed: the account leaves the queue.
        trace(QStringLiteral("Listing: %1 has no listing details; taken out of the queue").arg(account));
        queue.removeUser(account);
        return;
    }
    std::lock_guard lock(mRefreshLock);
    if (mRefresh.joinable())
        mRefresh.join();
    mRefreshing = true;
    const bool dedup = UserDS::userDsObject()->isDedupServerForUserName(account);
    mRefresh = std::thread([this, account, dedup] {
        if (dedup)
            performPostScheduleOperationForDedupUser(account);
        else
            updateDatabase(account);
    });
}

void ListingLifecycle::waitForRefresh()
{
    std::lock_guard lock(mRefreshLock);
    if (mRefresh.joinable())
        mRefresh.join();
}

void ListingLifecycle::startRefresh(const QString &account)
{
    mRefreshing = true;
    setLDBDetail(account, QStringLiteral("isLDBOperationInProgress"), true);
}

void ListingLifecycle::clearScheduleFlags(const QString &account)
{
    setLDBDetail(account, QStringLiteral("IsScheduleBackupRun"), false);
    setLDBDetail(account, QStringLiteral("ISMultiplePCEnabled"), false);
    setLDBDetail(account, QStringLiteral("MultiplePCName"), QVariant());
    setLDBDetail(account, QStringLiteral("ISAutosyncEnabled"), QVariant());
}

void ListingLifecycle::autosyncIfAsked(const QString &account, const QString &listing)
{
    if (!yes(ldbDetailForKey(account, QStringLiteral("ISAutosyncEnabled"))) ||
        !yes(ldbDetailForKey(account, QStringLiteral("IsScheduleBackupRun"))) ||
        UserDS::userDsObject()->typeOfUser(account) != AccountType::Rsync || !QFileInfo(listing).isFile())
        return;
    if (!mServices.autosync) {
        trace(QStringLiteral("Listing: automatic sync of %1 is asked for, but this engine has none").arg(account));
        return;
    }
    mServices.autosync(account);
}

void ListingLifecycle::endRefresh(const QString &account)
{
    workQueue().removeUser(account);
    setLDBDetail(account, QStringLiteral("isLDBOperationInProgress"), false);
    setLDBDetail(account, QStringLiteral("BKPTimestamp"), QVariant());
    mRefreshing = false;
}

void ListingLifecycle::updateDatabase(const QString &account)
{
    startRefresh(account);
    const QString listing = onlineListing(account);
    const QString folder = QFileInfo(listing).path();
    // A copy of the listing as it stood before this refresh.
    const QString copy =
        QDir::cleanPath(format("LDBMergeFolderPath", {account}) + QStringLiteral("/%1.zp").arg(account));
    if (QFileInfo(listing).isFile() && !QFileInfo::exists(copy) &&
        FileModes::makeFolder(QFileInfo(copy).path()))
        QFile::copy(listing, copy);
    if (QFileInfo(listing).isFile())
        QVDatabaseWrapper().cleanupDatabaseAtPath(folder + QLatin1Char('/'), account, nullptr);
    autosyncIfAsked(account, listing);
    clearScheduleFlags(account);
    // The refresh is stamped first; the decision then reads the details as stamped, so only the
    // recalculation keys, "Account Type" and a missing listing ask for a rebuild. Without details
    // there is nothing to decide on.
    const bool hasDetails = QFileInfo(format("LDBDetailsFilePath", {account})).isFile();
    setLDBDetail(account, QStringLiteral("Login Date"), now());
    const bool rebuild =
        hasDetails &&
        (!QFileInfo(listing).isFile() || !ldbDetailForKey(account, QStringLiteral("Login Date")).isValid() ||
         !(yes(ldbDetailForKey(account, QStringLiteral("Is listing done for recalculate"))) ||
           yes(ldbDetailForKey(account, QStringLiteral("Should perform listing for recalculate"))) ||
           yes(ldbDetailForKey(account, QStringLiteral("Account Type")))));
    if (rebuild) {
        if (!mServices.rebuild)
            trace(QStringLiteral(
                      "Listing: the listing of %1 is due for a rebuild, which this engine cannot do; "
                      "it stays as it is")
                      .arg(account));
        else if (!mServices.rebuild(account))
            trace(QStringLiteral("Listing: the rebuild of %1 did not complete; the listing stays as it was")
                      .arg(account));
    }
    if (QFileInfo(listing).isFile())
        QVDatabaseWrapper().cleanupDatabaseAtPath(folder + QLatin1Char('/'), account, nullptr);
    if (!(mServices.isLocalBackupRunning && mServices.isLocalBackupRunning()) && mServices.systemInfo)
        mServices.systemInfo(account);
    // Storage accounts get their quota from the service; older accounts count their listing.
    if (!yes(ldbDetailForKey(account, QStringLiteral("Account Type"))) && QFileInfo(listing).isFile() &&
        mServices.recomputeQuota)
        mServices.recomputeQuota(account);
    endRefresh(account);
}

void ListingLifecycle::performPostScheduleOperationForDedupUser(const QString &account)
{
    startRefresh(account);
    clearScheduleFlags(account);
    if (!(mServices.isLocalBackupRunning && mServices.isLocalBackupRunning()) && mServices.systemInfo)
        mServices.systemInfo(account);
    endRefresh(account);
}

// ---- Drives ----

QString ListingLifecycle::driveOf(const QString &driveKey, const QString &profile,
                                  const QString &account) const
{
    const QString home = SystemLocations::homeDirectoryForProfile(profile);
    if (home.isEmpty())
        return {};
    // The engine's table gives some of these files as a format of the home folder and the account,
    // others as a "~" path formatted with the account alone.
    const QString value = ZPLocalizedString(driveKey);
    const QString path =
        QDir::cleanPath(value.startsWith(QLatin1Char('~'))
                            ? ZPLoggerSupport::stringWithFormat(
                                  SystemLocations::expandTildeForProfile(value, profile), {account})
                            : ZPLoggerSupport::stringWithFormat(value, {home, account}));
    // The profile's own one-line file, read as that user's.
    const ProfileFiles::Content file = ProfileFiles::read(path, profile);
    return file.ok() ? QString::fromUtf8(file.bytes).trimmed() : QString();
}

void ListingLifecycle::updateLocalDBinBackground()
{
    updateLocalDBinBackgroundForLocalRestore();
    const auto [console, user] = consoleAccount(mServices);
    if (console.isEmpty())
        return;
    if (!user.isEmpty())
        mergeDrive(QStringLiteral("DestinationDrivePath"), user, console);
    const QString current = mServices.currentBackupAccount ? mServices.currentBackupAccount() : QString();
    if (!current.isEmpty() && current != user)
        mergeDrive(QStringLiteral("DestinationDrivePath"), current, console);
}

void ListingLifecycle::updateLocalDBinBackgroundForLocalRestore()
{
    const auto [console, user] = consoleAccount(mServices);
    if (!user.isEmpty())
        mergeDrive(QStringLiteral("LocalRestoreDestinationDrivePath"), user, console);
}

void ListingLifecycle::mergeDrive(const QString &driveKey, const QString &account, const QString &console)
{
    const QString drive = driveOf(driveKey, console, account);
    if (drive.isEmpty() || !FileModes::isRealFolder(drive))
        return;
    const QString folder = QDir::cleanPath(format("LDBLocalFolder", {drive, account}));
    // The drive is the profile's user's to write: its journals are renamed and removed with that
    // user's rights, so a folder on the way swapped for a link leads nowhere of root's.
    if (ZPUtilityBase::isWifiDiskForUser(account) != 0)
        UserFileIdentity::runForProfileIfKnown(console, [&] {
            mergeWifiJournals(folder);
            return true;
        });
    if (UserDS::userDsObject()->isDedupServerForUserName(account))
        return;
    const QString database = LocalQVDatabaseWrapper::databasePath(folder, account);
    if (!QFileInfo(database).isFile() || SafeFile::isSymbolicLink(database))
        return;
    bool seen = false;
    // So are the journals' merge into the drive's listing and the listing's side files.
    mCommonDatabaseHandler->updateMasterDataBase(folder + QLatin1Char('/'), account, &seen,
                                                 UserFileIdentity::userOfProfile(console));
    if (seen && mServices.restoreViewChanged)
        mServices.restoreViewChanged(account, console);
}

void ListingLifecycle::mergeWifiJournals(const QString &folder)
{
    const QString listPath = folder + QStringLiteral("/wifiZpt");
    if (!QFileInfo(listPath).isFile() || SafeFile::isSymbolicLink(listPath))
        return;
    QStringList closed;
    QStringList wifiFiles;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        if (!it.fileName().contains(QLatin1String("wifi_")))
            continue;
        wifiFiles.append(path);
        if (!it.fileName().contains(QLatin1String("progress")))
            closed.append(QDir::cleanPath(path));
    }
    QStringList open = PropertyList::read(listPath).toStringList();
    QStringList still;
    for (const QString &entry : std::as_const(open)) {
        const QString journal = QDir::cleanPath(entry);
        // Only journals of this folder are ever touched.
        if (!journal.startsWith(folder + QLatin1Char('/')))
            continue;
        const QString closedName = journal.left(journal.lastIndexOf(QLatin1Char('.')));
        if (closed.contains(closedName)) {
            const QString mergeable = closedName.left(closedName.lastIndexOf(QLatin1Char('.')));
            ::rename(QFile::encodeName(closedName).constData(), QFile::encodeName(mergeable).constData());
            continue;
        }
        if (QFileInfo::exists(journal))
            still.append(journal);
    }
    if (!still.isEmpty()) {
        PropertyList::write(listPath, still);
        return;
    }
    for (const QString &path : std::as_const(wifiFiles))
        if (QFileInfo::exists(path))
            QFile::remove(path);
    QFile::remove(listPath);
}

bool ListingLifecycle::deleteRecordInLocalDB(const QVariantMap &data, const QString &senderProfile)
{
    const QString profile = data.value(QStringLiteral("Profile")).toString();
    const QString account = data.value(QStringLiteral("UserName")).toString();
    const QStringList paths = data.value(QStringLiteral("deleteArray")).toStringList();
    // A peer removes rows from its own drive's listing only, for an account its profile signed in with.
    if (profile.isEmpty() || !isOnePathComponent(account) || paths.isEmpty() ||
        (!senderProfile.isEmpty() && senderProfile != profile)) {
        trace(QStringLiteral("DeleteFilesFromDB refused for profile %1 from %2").arg(profile, senderProfile));
        return false;
    }
    const QString drive = driveOf(QStringLiteral("LocalRestoreDestinationDrivePath"), profile, account);
    if (drive.isEmpty() || !FileModes::isRealFolder(drive))
        return false;
    const bool dedup = UserDS::userDsObject()->isDedupServerForUserName(account);
    const QString device = dedup ? paths.first().section(QLatin1Char('/'), 1, 1) : QString();
    const QString database = LocalListingSearch::listingFile(drive, account, dedup, device);
    if (database.isEmpty() || !QFileInfo(database).isFile() || SafeFile::isSymbolicLink(database))
        return false;
    // The drive's journals are merged, renamed and removed with the profile user's rights.
    if (!dedup)
        UserFileIdentity::runForProfileIfKnown(profile, [&] {
            return LocalQVDatabaseWrapper().cleanupDatabaseAtPath(QFileInfo(database).path() + QLatin1Char('/'),
                                                                  account);
        });
    const auto wrapper = UserDS::userDsObject()->getLocalQBDBQueueWrapperObject(database, dedup, profile);
    if (!wrapper)
        return false;
    QVariantList items;
    for (const QString &path : paths)
        items.append(path);
    wrapper->updateLocalDatabase(items, 1);
    UserDS::userDsObject()->removeEntryForLocalQBDBPath(database);
    return true;
}
