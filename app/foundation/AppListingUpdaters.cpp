#include "app/foundation/AppListingUpdaters.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/database/DataBaseWrapper.h"
#include "common/database/LocalQVDatabaseWrapper.h"
#include "app/foundation/OnlineListingQueries.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/FileModes.h"
#include "common/utility/ZPUtilityBase.h"
#include "common/platform/ConsoleUser.h"

#include <QDir>
#include <QTimer>

#include <chrono>
#include <utility>

namespace {

// The catalogue's numbers of the listing folders on the backup destination and on the
// local-restore device.
constexpr int kDestinationListingFolder = ApplicationFile::LDBLocalFolder;
constexpr int kLocalRestoreListingFolder = ApplicationFile::LDBLocalFolderForRestore;
constexpr int kOnlineListingFolder = ApplicationFile::LDBFolder;

void trace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(text, true);
}

std::mutex gSlotsLock;
std::shared_ptr<AppOnlineListingUpdater> gOnline;
std::shared_ptr<AppLocalListingUpdater> gLocal;

// Each updater made becomes its class's shared one.
template <typename T> std::shared_ptr<T> stored(std::shared_ptr<T> &slot, T *made)
{
    std::shared_ptr<T> owned(made);
    std::shared_ptr<T> previous; // ends outside the lock: a local one waits for its batches
    {
        const std::lock_guard lock(gSlotsLock);
        previous = std::exchange(slot, owned);
    }
    return owned;
}

template <typename T> std::shared_ptr<T> sharedOrNone(const std::shared_ptr<T> &slot)
{
    const std::lock_guard lock(gSlotsLock);
    return slot;
}

} // namespace

// ---- Online ----

std::shared_ptr<AppOnlineListingUpdater> AppOnlineListingUpdater::make()
{
    return stored(gOnline, new AppOnlineListingUpdater);
}

std::shared_ptr<AppOnlineListingUpdater> AppOnlineListingUpdater::sharedDBManager()
{
    const auto shared = sharedOrNone(gOnline);
    return shared ? shared : make();
}

void AppOnlineListingUpdater::setMainController(ListingUpdaterHost host)
{
    const std::lock_guard lock(mLock);
    mHost = std::move(host);
}

QString AppOnlineListingUpdater::pathToUpdate() const
{
    return QVSupportFileManager::idFileManager()->pathForApplicationFile(kOnlineListingFolder);
}

std::optional<QStringList>
AppOnlineListingUpdater::getAllEntriesFromMainDBForRsyncWithPathLike(const QString &path) const
{
    return OnlineListingQueries::getAllEntriesFromMainDBForRsyncWithPathLike(path, pathToUpdate());
}

// ---- Local ----

AppLocalListingUpdater::AppLocalListingUpdater() : mCommonDatabaseHandler(std::make_unique<DataBaseWrapper>())
{
    setPathToUpdate();
}

AppLocalListingUpdater::~AppLocalListingUpdater()
{
    mStopImmediately = true;
    waitForDeletions();
}

std::shared_ptr<AppLocalListingUpdater> AppLocalListingUpdater::make()
{
    return stored(gLocal, new AppLocalListingUpdater);
}

std::shared_ptr<AppLocalListingUpdater> AppLocalListingUpdater::sharedDBManager()
{
    const auto shared = sharedOrNone(gLocal);
    return shared ? shared : make();
}

std::shared_ptr<AppLocalListingUpdater> AppLocalListingUpdater::renew()
{
    const auto previous = sharedDBManager();
    const auto made = make();
    {
        const std::lock_guard lock(previous->mLock);
        made->mHost = previous->mHost;
    }
    made->mIsDedupServer = previous->mIsDedupServer.load();
    return made;
}

void AppLocalListingUpdater::setMainController(ListingUpdaterHost host)
{
    const std::lock_guard lock(mLock);
    mHost = std::move(host);
}

QString AppLocalListingUpdater::preparedFolder(int fileNumber, bool make)
{
    const QVSupportFileManager *catalogue = QVSupportFileManager::idFileManager();
    const QString drive = fileNumber == kLocalRestoreListingFolder ? catalogue->restoreDestinationDrive()
                                                                   : catalogue->destinationDrive();
    // Without a drive or an account the catalogue's path would name a folder at the top of the system.
    if (drive.isEmpty() || catalogue->quarvelUserName().isEmpty())
        return {};
    const QString folder = QDir::cleanPath(catalogue->pathForApplicationFile(fileNumber));
    if (make && !FileModes::makeFolder(folder, 0700)) {
        trace(QStringLiteral("The listing folder %1 cannot be made").arg(folder));
        return {};
    }
    return folder;
}

QString AppLocalListingUpdater::pathToUpdate() const
{
    const std::lock_guard lock(mLock);
    return mPathToUpdate;
}

QString AppLocalListingUpdater::setPathToUpdate()
{
    // Made only when a journal is opened there: choosing a destination writes nothing on it.
    const QString folder = preparedFolder(kDestinationListingFolder, false);
    const std::lock_guard lock(mLock);
    mPathToUpdate = folder;
    return folder;
}

QString AppLocalListingUpdater::setPathToUpdateForLocalRestore()
{
    const QString folder = preparedFolder(kLocalRestoreListingFolder, true);
    const std::lock_guard lock(mLock);
    mPathToUpdate = folder;
    return folder;
}

std::unique_ptr<LocalQVDatabaseWrapper> AppLocalListingUpdater::openJournalIn(const QString &folder)
{
    if (folder.isEmpty())
        return nullptr;
    auto journal = std::make_unique<LocalQVDatabaseWrapper>();
    journal->setIsDedupServer(mIsDedupServer);
    QString error;
    if (!journal->initializeDatabaseAtPath(folder, QString(), false, &error)) {
        trace(QStringLiteral("No listing journal in %1: %2").arg(folder, error));
        return nullptr;
    }
    return journal;
}

// Each opens its journal in the folder it set, never in the working folder read back: a deletion
// batch's switch to the restore device, or its switch back, cannot move another's journal.
std::unique_ptr<LocalQVDatabaseWrapper> AppLocalListingUpdater::openTempDB()
{
    return openJournalIn(setPathToUpdate());
}

std::unique_ptr<LocalQVDatabaseWrapper> AppLocalListingUpdater::openTempDBForLocalRestore()
{
    return openJournalIn(setPathToUpdateForLocalRestore());
}

void AppLocalListingUpdater::addFileToDelete(const QString &path)
{
    if (path.isEmpty())
        return;
    const std::lock_guard lock(mLock);
    mFilesToDelete.append(path);
    if (mBatchPending)
        return;
    mBatchPending = true;
    QTimer::singleShot(0, this, [this] { deleteQueuedFiles(); });
}

void AppLocalListingUpdater::deleteQueuedFiles()
{
    QStringList paths;
    {
        const std::lock_guard lock(mLock);
        paths.swap(mFilesToDelete);
        mBatchPending = false;
    }
    if (paths.isEmpty())
        return;
    if (mIsDedupServer) {
        sendDeletionsToEngine(paths);
        return;
    }
    mStopImmediately = false;
    const std::lock_guard lock(mBatchesLock);
    mBatches.emplace_back([this, paths] { threadToUpDateDeleteFiles(paths); });
}

void AppLocalListingUpdater::waitForDeletions()
{
    std::vector<std::thread> batches;
    {
        const std::lock_guard lock(mBatchesLock);
        batches.swap(mBatches);
    }
    for (std::thread &batch : batches)
        if (batch.joinable())
            batch.join();
}

bool AppLocalListingUpdater::sendDeletionsToEngine(const QStringList &paths)
{
    ListingUpdaterHost host;
    {
        const std::lock_guard lock(mLock);
        host = mHost;
    }
    const QVariantMap message{
        {QStringLiteral("type"), QStringLiteral("DeleteFilesFromDB")},
        {QStringLiteral("data"), QVariantMap{{QStringLiteral("Profile"), ConsoleUser::sessionUserName()},
                                             {QStringLiteral("UserName"), User::sharedUser()->UserName()},
                                             {QStringLiteral("Location"), QStringLiteral("Local")},
                                             {QStringLiteral("deleteArray"), paths}}}};
    if (host.sendData && host.sendData(message))
        return true;
    trace(QStringLiteral("deleteFilesFromLDB Error : %1 deletions did not reach the engine").arg(paths.size()));
    return false;
}

void AppLocalListingUpdater::threadToUpDateDeleteFiles(const QStringList &paths)
{
    const std::unique_ptr<LocalQVDatabaseWrapper> journal = openTempDBForLocalRestore();
    if (!journal) {
        trace(QStringLiteral("deleteFilesFromLDB Error : no journal; %1 deletions are not recorded").arg(paths.size()));
    } else {
        int count = 0;
        for (const QString &path : paths) {
            if (mStopImmediately)
                break;
            QString error;
            if (!journal->deleteRecord(path, false, false, &error))
                trace(QStringLiteral("deleteFilesFromLDB Error : %1").arg(error));
            if (++count % 2 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Committed and given its finished name, so the engine's next merge takes it.
        journal->commitTransaction();
        journal->unInitializeDatabase();
    }
    setPathToUpdate();
}
