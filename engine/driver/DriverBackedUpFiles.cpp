#include "engine/driver/DriverBackedUpFiles.h"

#include "engine/driver/DriverState.h"

#include "engine/database/DataBaseController.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"

namespace {
const QString kOnline = QStringLiteral("Online");
} // namespace

void DriverBackedUpFiles::addBackedUpFile(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1String("/private/")))
        return;
    bool full = false;
    {
        std::lock_guard lock(mLock);
        mQueued.append(path);
        full = mQueued.size() >= kBatch;
    }
    if (full)
        updateDBinBackground();
}

void DriverBackedUpFiles::updateDBinBackground()
{
    bool full = false;
    {
        std::lock_guard lock(mLock);
        mWorking += mQueued;
        mQueued.clear();
        full = mWorking.size() >= kBatch;
    }
    if (full)
        updateDataIntoMainDB();
}

void DriverBackedUpFiles::updateDataIntoMainDB()
{
    QStringList paths;
    {
        std::lock_guard lock(mLock);
        paths.swap(mWorking);
    }
    if (paths.isEmpty())
        return;
    QString account, profile;
    {
        std::lock_guard lock(mState.lock());
        account = mState.gQuarvelUserName;
        profile = mState.currentDaemonOperationProfile;
    }
    const auto database =
        account.isEmpty() ? nullptr : UserDS::userDsObject()->dbControllerForUser(account, profile);
    if (!database) {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("No backup-state database for %1: %2 backed-up files stay unmarked")
                .arg(account)
                .arg(paths.size()),
            true);
        return;
    }
    database->updateStatusinDBForFilePathsForProfileNameForBackupTypeSetStatus(paths, profile, kOnline,
                                                                               false);
    if (mIsCDP)
        database->insertRecordsToProductionCleanupTableWithFilePathDetails(paths, profile, kOnline);
}
