#include "engine/lists/ServerDatabaseMirrorUpdater.h"

#include "common/account/ZPUtility.h"
#include "engine/database/DataBaseController.h"
#include "engine/database/QVServerDatabaseController.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/OperationQueue.h"

namespace {
const QString kOnline = QStringLiteral("Online");

QVariantList takeAll(QVariantList &list)
{
    QVariantList taken;
    taken.swap(list);
    return taken;
}
} // namespace

ServerDatabaseMirrorUpdater::ServerDatabaseMirrorUpdater(const QString &userName, const QString &profileName)
    : mUserName(userName), mProfileName(profileName),
      mBackupUpdateQueue(std::make_unique<OperationQueue>(1, QStringLiteral("backupUpdateQueue"))),
      mLinkUpdateQueue(std::make_unique<OperationQueue>(1, QStringLiteral("linkUpdateQueue"))),
      mMasterDBUpdates(std::make_unique<OperationQueue>(1, QStringLiteral("masterDBUpdates")))
{
}

ServerDatabaseMirrorUpdater::~ServerDatabaseMirrorUpdater()
{
    for (const auto &queue : {mBackupUpdateQueue.get(), mLinkUpdateQueue.get(), mMasterDBUpdates.get()})
        queue->cancelAllOperations();
}

void ServerDatabaseMirrorUpdater::trace(const QString &line) const
{
    ZPBackupProgressLogger::progressLogger()->logOperationTrace(line, false);
}

bool ServerDatabaseMirrorUpdater::isAccountMirrorDownloaded() const
{
    return mMirrorCheck ? mMirrorCheck(mUserName) : ZPUtility::isAccountDBDownloadedForUser(mUserName);
}

void ServerDatabaseMirrorUpdater::startServerDBWatcher()
{
    mUpdateCount = 0;
    mDidComplete = false;
    trace(QStringLiteral("ServerDBUpdater:Starting for user :%1 profile:%2").arg(mUserName, mProfileName));
}

void ServerDatabaseMirrorUpdater::addBackupRecords(const QVariantMap &record)
{
    QVariantList batch;
    {
        std::lock_guard lock(mDbUpdateLock);
        mBackupRecords.append(record);
        if (mBackupRecords.size() < kBatchSize)
            return;
        batch = takeAll(mBackupRecords);
    }
    updateBackupRecordsIntoServerDB(batch);
}

void ServerDatabaseMirrorUpdater::addLinkRecords(const QVariantMap &record)
{
    QVariantList batch;
    {
        std::lock_guard lock(mLinkUpdateLock);
        mLinkRecords.append(record);
        if (mLinkRecords.size() < kBatchSize)
            return;
        batch = takeAll(mLinkRecords);
    }
    updateLinkRecordsIntoServerDB(batch);
}

void ServerDatabaseMirrorUpdater::completePedingBackupRecordsUpdates()
{
    trace(QStringLiteral("ServerDBUpdater:completePedingBackupRecordsUpdates Insert/Update records"));
    QVariantList batch;
    {
        std::lock_guard lock(mDbUpdateLock);
        if (mBackupRecords.isEmpty())
            return;
        batch = takeAll(mBackupRecords);
    }
    updateBackupRecordsIntoServerDB(batch);
}

bool ServerDatabaseMirrorUpdater::hasPendingBackupRecords() const
{
    std::lock_guard lock(mDbUpdateLock);
    return !mBackupRecords.isEmpty();
}

bool ServerDatabaseMirrorUpdater::isBackupUpdatesRunning() const
{
    return mBackupUpdateQueue->operationCount() > 0 || mMasterDBUpdates->operationCount() > 0;
}

bool ServerDatabaseMirrorUpdater::isDBUpdateRunning() const
{
    return isBackupUpdatesRunning() || mLinkUpdateQueue->operationCount() > 0;
}

void ServerDatabaseMirrorUpdater::setCompletionStatus()
{
    mDidComplete = true;
    QVariantList backups;
    QVariantList links;
    {
        std::lock_guard lock(mDbUpdateLock);
        backups = takeAll(mBackupRecords);
    }
    {
        std::lock_guard lock(mLinkUpdateLock);
        links = takeAll(mLinkRecords);
    }
    if (!backups.isEmpty())
        updateBackupRecordsIntoServerDB(backups);
    if (!links.isEmpty())
        updateLinkRecordsIntoServerDB(links);
}

void ServerDatabaseMirrorUpdater::updateBackupRecordsIntoServerDB(const QVariantList &batch)
{
    if (batch.isEmpty())
        return;
    const QString user = mUserName;
    const QString profile = mProfileName;
    if (isAccountMirrorDownloaded()) {
        mBackupUpdateQueue->addOperation([this, batch, user, profile] {
            const auto mirror = UserDS::userDsObject()->serverAccountDatabaseControllerForUser(user, profile);
            const bool written = mirror && mirror->updateDataIntoAccountDB(batch);
            mUpdateCount += batch.size();
            if (!written && !mDidComplete) {
                const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
                const bool result = database && database->updateBackupDetailsIntoChekcksumTable(batch);
                trace(QStringLiteral("CheckSumUpdater:Server db update failed,Insert/Update records count:%1 "
                                     "result:%2 updateCount:%3")
                          .arg(batch.size())
                          .arg(int(result))
                          .arg(mUpdateCount.load()));
            } else {
                trace(QStringLiteral("ServerDBUpdater:Backup:Server db update records count:%1 result:%2 "
                                     "updatecount:%3")
                          .arg(batch.size())
                          .arg(int(written))
                          .arg(mUpdateCount.load()));
            }
        });
    } else if (!mDidComplete) {
        mMasterDBUpdates->addOperation([this, batch, user, profile] {
            const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
            const bool result = database && database->updateBackupDetailsIntoChekcksumTable(batch);
            trace(QStringLiteral("CheckSumUpdater:Insert/Update records count:%1 result:%2")
                      .arg(batch.size())
                      .arg(int(result)));
        });
    } else {
        // The backup is over and the mirror is being downloaded: the download brings these rows.
        trace(QStringLiteral("ServerDBUpdater:Backup:dropped %1 records, the account database is not downloaded")
                  .arg(batch.size()));
    }
}

void ServerDatabaseMirrorUpdater::updateLinkRecordsIntoServerDB(const QVariantList &batch)
{
    if (batch.isEmpty())
        return;
    if (!isAccountMirrorDownloaded()) {
        trace(QStringLiteral("ServerDBUpdater:Link:dropped %1 records, the account database is not downloaded")
                  .arg(batch.size()));
        return;
    }
    const QString user = mUserName;
    const QString profile = mProfileName;
    mLinkUpdateQueue->addOperation([this, batch, user, profile] {
        const auto mirror = UserDS::userDsObject()->serverAccountDatabaseControllerForUser(user, profile);
        const bool written = mirror && mirror->updateDataIntoAccountDB(batch);
        mUpdateCount += batch.size();
        trace(QStringLiteral("ServerDBUpdater:Link:Insert/Update records count:%1 updateCount:%2 result:%3")
                  .arg(batch.size())
                  .arg(mUpdateCount.load())
                  .arg(int(written)));
    });
}

void ServerDatabaseMirrorUpdater::updateMasterDBOnBackupCompletion()
{
    const QString user = mUserName;
    const QString profile = mProfileName;
    mMasterDBUpdates->addOperation([this, user, profile] {
        const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
        const bool result = database && database->deleteAllHashValuesFromZpChecksumTable();
        trace(QStringLiteral("MasterDBUpdater:Clear checksum result %1").arg(int(result)));
    });
    mMasterDBUpdates->addOperation([this, user, profile] {
        const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
        const bool result = database && database->resetLinkConsideredForNonBackedUpFiles();
        trace(QStringLiteral("MasterDBUpdater:reset flag status %1").arg(int(result)));
    });
}

void installServerDatabaseUpdaters(UserDS &registry)
{
    registry.setServerDatabaseUpdaterFactory([](const QString &user, const QString &profile) {
        return std::make_shared<ServerDatabaseMirrorUpdater>(user, profile);
    });
}
