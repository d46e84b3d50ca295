#include "shell/DriverShellServices.h"

#include "driver/DriverRetainSettings.h"
#include "driver/DriverRunDefaults.h"
#include "driver/DriverState.h"
#include "shell/FilePathAPIs.h"
#include "shell/ZazivurAvevezController.h"

DriverShellServices::DriverShellServices(ZazivurAvevezController &controller)
    : mController(controller),
      mProcessFiles(*this),
      mRsync(controller.driverState(), *this),
      mHandOver(controller.driverState(), {}),
      mPause(controller.driverState(), *this, this)
{
}

QString DriverShellServices::pathForKey(const QString &key) const
{
    const int code = applicationFileCode(key);
    return code < 0 ? QString() : pathForApplicationFile(mController, code);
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
