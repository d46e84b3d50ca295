#include "engine/listing/OnlineListingUpdater.h"

#include "common/categories/ZephaneExtension.h"
#include "engine/database/DataBaseController.h"
#include "common/database/ListingPaths.h"
#include "common/database/QVDatabaseWrapper.h"
#include "engine/foundation/ListingJobDetails.h"
#include "engine/foundation/ProfileCopies.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/FileModes.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

const QString kOnline = QStringLiteral("Online");

QString dateText(const QDateTime &date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

} // namespace

OnlineListingUpdater::OnlineListingUpdater() = default;

OnlineListingUpdater::~OnlineListingUpdater()
{
    {
        std::lock_guard lock(mThreadLock);
        mQuit = true;
    }
    mWake.notify_all();
    mWritten.notify_all();
    releaseTakeWaiters();
    if (mThread.joinable())
        mThread.join();
}

void OnlineListingUpdater::setCoreOperationUserObject(const ListingJobDetails *manager)
{
    if (!manager)
        return;
    const auto user = manager->userObject();
    const auto data = manager->operationData();
    {
        std::lock_guard lock(mLock);
        mUserName = user ? user->userName() : QString();
        mProfileName = manager->profile();
        mServerType = data ? data->serverType() : 0;
        mMpcName = user ? user->mpcName() : QString();
        if (mServerType == 3 && !mMpcName.isEmpty() && !mMpcName.startsWith(QLatin1Char('/')))
            mMpcName.prepend(QLatin1Char('/'));
        mPathToUpdate = QDir::cleanPath(
            ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("LDBFolder")), {mUserName}));
        mDetailsPath = ZPLoggerSupport::stringWithFormat(
            ZPLocalizedString(QStringLiteral("LDBDetailsFilePath")), {mUserName});
    }
    FileModes::makeFolder(pathToUpdate());
    startDBOperation();
    setLDBDetailsPList(manager);
}

QString OnlineListingUpdater::pathToUpdate() const
{
    std::lock_guard lock(mLock);
    return mPathToUpdate;
}

void OnlineListingUpdater::setLDBDetailsPList(const ListingJobDetails *manager)
{
    const auto user = manager->userObject();
    if (!user || mDetailsPath.isEmpty())
        return;
    const bool storage = mServerType == 0;
    QVariantMap details = PropertyList::readDictionary(mDetailsPath);
    details.insert(QStringLiteral("User Name"), storage ? user->userName() : user->loggedUserName());
    // Kept scrambled, in a file of the account's root-owned folder that only root reads.
    details.insert(QStringLiteral("Password"),
                   encryptedString(storage ? user->encodedPwd() : user->loggedPassword()));
    details.insert(QStringLiteral("Server Address"), user->serverIP());
    details.insert(QStringLiteral("Server IP"), user->serverIP());
    if (!user->webServerIP().isEmpty())
        details.insert(QStringLiteral("WebDAVServer"), user->webServerIP());
    details.insert(QStringLiteral("Account Type"), storage);
    if (storage) {
        details.insert(QStringLiteral("Encryption Key"),
                       user->isDefaultKeyAccount() ? QStringLiteral("NA") : QStringLiteral("pvtkey"));
    } else {
        details.insert(QStringLiteral("Should perform listing for recalculate"), true);
        details.insert(QStringLiteral("Is listing done for recalculate"), false);
    }
    FileModes::makeFolder(QFileInfo(mDetailsPath).path());
    if (PropertyList::write(mDetailsPath, details))
        ProfileCopies::listingDetails(mUserName, details);
}

void OnlineListingUpdater::startDBOperation()
{
    mDrainThenStop = false;
    std::lock_guard lock(mThreadLock);
    if (mThread.joinable() && !mQuit)
        return;
    if (mThread.joinable())
        mThread.join();
    mQuit = false;
    mThread = std::thread([this] { run(); });
}

void OnlineListingUpdater::run()
{
    std::unique_lock lock(mThreadLock);
    while (!mQuit) {
        mWake.wait_for(lock, mTick, [this] { return mQuit.load() || mWriteRequested != mWriteDone; });
        if (mQuit)
            break;
        const quint64 request = mWriteRequested;
        lock.unlock();
        tick();
        lock.lock();
        mWriteDone = request;
        mWritten.notify_all();
    }
    mWriteDone = mWriteRequested;
    mWritten.notify_all();
    lock.unlock();
    releaseTakeWaiters();
}

bool OnlineListingUpdater::waitForQueuedWrites(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mThreadLock);
    if (!mThread.joinable() || mQuit)
        return true;
    const quint64 ticket = ++mWriteRequested;
    mWake.notify_all();
    return mWritten.wait_for(lock, limit, [&] { return mWriteDone >= ticket || mQuit.load(); });
}

void OnlineListingUpdater::tick()
{
    qint32 type;
    {
        std::lock_guard lock(mLock);
        type = mServerType;
    }
    if (type != 3) {
        updateDBinBackground();
        return;
    }
    PackedPathSet paths;
    {
        std::lock_guard lock(mLock);
        paths.takeFrom(mFilesToBackup);
        tookPending();
    }
    if (!paths.isEmpty())
        writeJournalRows(paths);
    else if (mDrainThenStop)
        mQuit = true;
}

void OnlineListingUpdater::stopDBOperation()
{
    mDrainThenStop = true;
}

void OnlineListingUpdater::addBackedUpFile(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1String("/private/")))
        return;
    {
        std::lock_guard lock(mLock);
        mFilesToBackup.insert(path);
        if (mFilesToBackup.bytes() < kPendingBytesLimit || mTakeOverdue)
            return;
    }
    waitForPendingToBeTaken();
}

void OnlineListingUpdater::waitForPendingToBeTaken()
{
    {
        std::lock_guard lock(mThreadLock);
        if (!mThread.joinable() || mQuit)
            return;
        ++mWriteRequested;
    }
    mWake.notify_all();
    std::unique_lock lock(mLock);
    const bool taken = mTaken.wait_for(lock, kTakeWait, [this] {
        return mFilesToBackup.bytes() < kPendingBytesLimit || mQuit.load();
    });
    if (!taken) {
        mTakeOverdue = true;
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("Listing: the updater took no uploads for %1 s; %2 wait to be marked")
                .arg(kTakeWait.count())
                .arg(mFilesToBackup.size()),
            false);
    }
}

void OnlineListingUpdater::releaseTakeWaiters()
{
    // Taken and let go: a caller between its check of mQuit and its wait sees the change.
    {
        std::lock_guard lock(mLock);
    }
    mTaken.notify_all();
}

void OnlineListingUpdater::tookPending()
{
    mTakeOverdue = false;
    mTaken.notify_all();
}

void OnlineListingUpdater::updateDBinBackground()
{
    bool mark;
    {
        std::lock_guard lock(mLock);
        mBackupFileArray.takeFrom(mFilesToBackup);
        tookPending();
        mark = mBackupFileArray.size() >= kMarkBatch;
    }
    if (mark)
        updateDataIntoMainDB();
}

void OnlineListingUpdater::updateDataIntoMainDB()
{
    PackedPathSet paths;
    QString user;
    QString profile;
    {
        std::lock_guard lock(mLock);
        paths.takeFrom(mBackupFileArray);
        user = mUserName;
        profile = mProfileName;
    }
    if (paths.isEmpty() || user.isEmpty())
        return;
    const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
    if (!database) {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("Listing: no backup-state database for %1; %2 uploads stay unmarked")
                .arg(user)
                .arg(paths.size()),
            false);
        return;
    }
    const bool cleanup = mIsCDP && UserDS::userDsObject()->typeOfUser(user) == AccountType::Plain;
    // A slice at a time: what a tick gathered in a fast backup would otherwise be copied whole.
    for (qsizetype first = 0; first < paths.size(); first += kMarkBatch) {
        const QStringList slice = paths.slice(first, kMarkBatch);
        database->updateStatusinDBForFilePathsForProfileNameForBackupTypeSetStatus(slice, profile, kOnline,
                                                                                   false);
        if (cleanup)
            database->insertRecordsToProductionCleanupTableWithFilePathDetails(slice, profile, kOnline);
    }
}

QVariantList OnlineListingUpdater::listingRow(const QString &path) const
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return {};
    QString computer;
    qint32 type;
    QString stamp;
    {
        std::lock_guard lock(mLock);
        computer = mMpcName;
        type = mServerType;
    }
    if (type == 0) {
        stamp = QStringLiteral("NA");
    } else {
        stamp = PropertyList::readDictionary(mDetailsPath).value(QStringLiteral("BKPTimestamp")).toString();
        if (stamp.isEmpty())
            stamp = dateText(QDateTime::currentDateTimeUtc());
    }
    return {ListingPaths::onlineUpdaterPath(path, computer, type == 0),
            dateText(QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec)),
            qint64(st.st_size),
            QStringLiteral("NA"),
            QStringLiteral("NA"),
            false,
            stamp,
            QStringLiteral("NA")};
}

void OnlineListingUpdater::writeJournalRows(const PackedPathSet &paths)
{
    if (mIsDedupServer)
        return;
    QVDatabaseWrapper journal;
    QString error;
    if (!journal.initializeDatabaseAtPath(pathToUpdate(), QString(), false, &error)) {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("Listing: no journal in %1 (%2); %3 uploads not listed")
                .arg(pathToUpdate(), error)
                .arg(paths.size()),
            false);
        return;
    }
    journal.beginTransaction();
    for (QStringView path : paths.paths()) {
        const QVariantList row = listingRow(path.toString());
        if (row.size() == 8)
            journal.insertRecord(row, false, false, nullptr);
    }
    journal.commitTransaction();
    journal.unInitializeDatabase(nullptr);
}
