#include "engine/shell/DriverShellServices.h"

#include "engine/foundation/QuarvelDBManager.h"
#include "engine/foundation/UserDS.h"

#include "engine/driver/DriverRetainSettings.h"
#include "engine/driver/DriverRunDefaults.h"
#include "engine/driver/DriverState.h"
#include "engine/shell/FilePathAPIs.h"
#include "engine/shell/ZazivurAvevezController.h"

DriverShellServices::DriverShellServices(ZazivurAvevezController &controller)
    : mController(controller), mProcessFiles(*this), mRsync(controller.driverState(), *this),
      mHandOver(controller.driverState(), {}), mPause(controller.driverState(), this),
      mEndSteps(controller.driverState(), *this, this, &controller, {})
{
    mJobs.setDisplaySyncStatus([this] { displaySyncStatus(); });
}

bool DriverShellServices::parseError()
{
    mEndSteps.parseErrorSummary();
    return true;
}

bool DriverShellServices::postScheduleSettings()
{
    mEndSteps.postScheduleSettings();
    return true;
}

bool DriverShellServices::insertPendingRecordsForEngine()
{
    QString account;
    bool local = false;
    {
        DriverState &s = state();
        std::lock_guard lock(s.lock());
        account = s.gQuarvelUserName;
        local = s.mIsLocalBackup;
    }
    if (account.isEmpty())
        return true;
    if (const auto listing = UserDS::userDsObject()->dbManagerForUser(account, local))
        listing->updateDataIntoMainDB();
    return true;
}

void DriverShellServices::displaySyncStatus()
{
    QString account;
    {
        std::lock_guard lock(state().lock());
        account = state().gQuarvelUserName;
    }
    // Without a job the strip is the signed-in account's, as the driver's paths are.
    if (account.isEmpty())
        account = mController.gQuarvelUserName();
    std::lock_guard lock(mWindowLock);
    mWindow.displaySyncStatus(account);
}

void DriverShellServices::accountDataChanged()
{
    displaySyncStatus();
    std::lock_guard lock(mWindowLock);
    mWindow.setSyncPauseButtonTitle();
}

DriverStatusWindow DriverShellServices::statusWindow() const
{
    std::lock_guard lock(mWindowLock);
    return mWindow;
}

QVariantMap DriverShellServices::viewWasClicked()
{
    displaySyncStatus();
    {
        std::lock_guard lock(mWindowLock);
        mWindow.setSyncPauseButtonTitle();
        mWindow.setWindowPositiontoTopRightCorner();
    }
    QVariantMap shown = statusWindow().shown();
    shown.insert(QStringLiteral("front"), true);
    return shown;
}

QVariantMap DriverShellServices::syncPauseResume()
{
    {
        std::lock_guard lock(mWindowLock);
        mWindow.syncPauseResume();
    }
    return statusWindow().shown();
}

namespace {
// The driver's account paths are those of the job's account (the driver's own account name),
// which a scheduled job of another account than the signed-in one sets; without a job, the
// controller's.
class JobAccountFiles : public ApplicationFileUsers {
public:
    JobAccountFiles(const ZazivurAvevezController &controller, QString account)
        : mController(controller), mAccount(std::move(account))
    {
    }
    QString applicationFileConsoleUser() const override { return mController.applicationFileConsoleUser(); }
    QString applicationFileAccount() const override
    {
        return mAccount.isEmpty() ? mController.applicationFileAccount() : mAccount;
    }

private:
    const ZazivurAvevezController &mController;
    QString mAccount;
};
} // namespace

QString DriverShellServices::pathForKey(const QString &key) const
{
    const int code = applicationFileCode(key);
    if (code < 0)
        return {};
    QString account;
    {
        std::lock_guard lock(state().lock());
        account = state().gQuarvelUserName;
    }
    return pathForApplicationFile(JobAccountFiles(mController, account), code);
}

QString DriverShellServices::homeProfile() const
{
    return mController.applicationFileConsoleUser();
}

void DriverShellServices::sendToMonitors(const QVariantMap &message, long tag)
{
    mController.sendDataTagToProfile(message, tag, QString());
}

void DriverShellServices::sendToApplication(const QVariantMap &message, long tag, const QString &profile,
                                            const QString &account)
{
    mController.sendTCPToClientSpecifiedProfileWithData(message, tag, profile, account);
}

DriverState &DriverShellServices::state() const
{
    return mController.driverState();
}

void DriverShellServices::atEngineStart(const QStringList &profiles)
{
    mProcessFiles.deleteProcessFilesForAllAccounts(profiles);
    DriverRetainSettings::writeReatinOperationFile();
}

bool DriverShellServices::pauseFromLink(bool pause)
{
    if (!state().isRunning())
        return false;
    std::lock_guard lock(mPauseLock);
    // The job's own start cleared any pause left by an earlier one.
    mPause.followState();
    if (mPause.button().paused != pause)
        mPause.pauseResume();
    return true;
}

DriverDedupStatus DriverShellServices::dedupStatus() const
{
    return DriverDedupStatus(*this, mController.getConsoleUserName());
}

void DriverShellServices::bandwidthThrottleVaclueChange(const QVariant &value)
{
    QString key;
    {
        std::lock_guard lock(state().lock());
        key = state().mCurrentBandWidthKey;
    }
    // The engine's own preferences, as the configuration names them.
    DriverRunDefaults::bandwidthThrottleVaclueChange(pathForKey(QStringLiteral("DeamonPreferencePath")), key, value);
}
