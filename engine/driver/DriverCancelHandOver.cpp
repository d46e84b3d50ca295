#include "engine/driver/DriverCancelHandOver.h"

#include "engine/driver/DriverState.h"
#include "engine/database/DataBaseController.h"
#include "engine/foundation/QuarvelDBManager.h"
#include "common/foundation/QuarvelScheduleItem.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"

#include <thread>

namespace {

bool emptyThroughDatabase(const QString &account, const QString &profile, const QString &backupType)
{
    const auto db = UserDS::userDsObject()->dbControllerForUser(account, profile);
    return db && db->deleteRecordsFromChecksumForProfileForBackupType(profile, backupType);
}

} // namespace

DriverCancelHandOver::DriverCancelHandOver(DriverState &state, Parts parts) : mState(state), mParts(std::move(parts))
{
    if (!mParts.emptyChecksumTable)
        mParts.emptyChecksumTable = emptyThroughDatabase;
}

QString DriverCancelHandOver::backupType() const
{
    std::lock_guard lock(mState.lock());
    return mState.mIsLocalBackup ? QStringLiteral("Local") : QStringLiteral("Online");
}

void DriverCancelHandOver::updateStatusCleanInDBInBackground(AccountType accountType)
{
    bool cdp = false;
    QString account, profile;
    {
        std::lock_guard lock(mState.lock());
        cdp = mState.mISCDPBackupRunning;
        account = mState.gQuarvelUserName;
        profile = mState.currentDaemonOperationProfile;
    }
    std::this_thread::sleep_for(mParts.settle);
    if (mParts.listing) {
        mParts.listing->updateDBinBackground();
        mParts.listing->setIsCDP(cdp);
        mParts.listing->updateDataIntoMainDB();
    }
    if (accountType == AccountType::DedupDBFetch)
        mParts.emptyChecksumTable(account, profile, backupType());
}

void DriverCancelHandOver::stopExecutionAndResetDBForBackupCancellation()
{
    QString account, profile;
    {
        std::lock_guard lock(mState.lock());
        mState.mIsBackupRunning = false;
        if (mState.mResetDBFlagsCalledOnce) {
            ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
                QStringLiteral("stopExecutionAndResetDBForBackupCancellation---- already Called"), true);
            return;
        }
        mState.mResetDBFlagsCalledOnce = true;
        account = mState.gQuarvelUserName;
        if (mState.gCurrentSchedule)
            profile = mState.gCurrentSchedule->profileName();
    }
    if (mParts.stopDedupRuns)
        mParts.stopDedupRuns();
    mParts.emptyChecksumTable(account, profile, backupType());
}
