#include "engine/driver/DriverAccountCancel.h"

#include "engine/driver/DriverState.h"

namespace {

const QLatin1String kCancelled("@ERROR: account has been cancelled");
const QLatin1String kExpired("@ERROR: account has been expired");
const QLatin1String kPassword("password mismatch");
const QLatin1String kBlocked("@ERROR: account has been blocked");
const QLatin1String kInvalidDevice("Invalid device id");
const QLatin1String kNoDeviceInfo("@ERROR: failed to get the device information");
const QLatin1String kDeviceDeleted("device is deleted/removed.");
const QLatin1String kKey("encryption verification failed");

template <typename F>
void call(const F &f)
{
    if (f)
        f();
}

} // namespace

DriverAccountCancel::DriverAccountCancel(DriverState &state, Hooks hooks) : mState(state), mHooks(std::move(hooks)) {}

QString DriverAccountCancel::messageFor(const QString &text) const
{
    QString account;
    bool continuous = false;
    {
        std::lock_guard lock(mState.lock());
        account = mState.gQuarvelUserName;
        continuous = mState.mISCDPBackupRunning;
    }
    QString message;
    if (text.contains(kCancelled))
        message = QStringLiteral("Unable to connect to the server.\nReason: Account '%1' has been canceled.").arg(account);
    else if (text.contains(kExpired))
        message = QStringLiteral("Unable to connect to the server.\nReason: Account '%1' has been expired.").arg(account);
    else if (text.contains(kBlocked))
        message = continuous ? QStringLiteral("The Continuous Backup has failed. Reason: Your account has been "
                                              "blocked. Contact your Administrator.")
                             : QStringLiteral("The scheduled backup has failed. Reason: Your account has been "
                                              "blocked. Contact your Administrator.");
    else if (text.contains(kPassword))
        message = QStringLiteral("Unable to login to account '%1'.\nReason: Password mismatch.").arg(account);
    if (text.contains(kInvalidDevice) || text.contains(kNoDeviceInfo))
        message = QStringLiteral(
            "Unable to perform backup operation.Please Re-Login.\nReason: Failed to get the device information");
    if (text.contains(kKey))
        message = QStringLiteral("Unable to perform backup operation.\nReason: encryption verification failed");
    if (text.contains(kDeviceDeleted))
        message = QStringLiteral("Unable to perform backup operation.Please Re-Login.\nReason: Device is deleted/removed.");
    return message;
}

bool DriverAccountCancel::handleCancelAccount(const QString &text)
{
    const QString message = messageFor(text);
    if (message.isNull())
        return false;
    bool continuous = false, restore = false, local = false, enterprise = false, running = false;
    {
        std::lock_guard lock(mState.lock());
        continuous = mState.mISCDPBackupRunning;
        restore = mState.isRestore;
        local = mState.mIsLocalBackup;
        enterprise = mState.shouldDisplayDesktopNotificationForEnterpriseAccount;
        running = mState.mIsBackupRunning;
    }
    const bool passwordRule = !text.contains(kCancelled) && !text.contains(kExpired) && !text.contains(kBlocked) &&
                              text.contains(kPassword);
    if (passwordRule) {
        {
            std::lock_guard lock(mState.lock());
            ++mState.mFailureCount;
        }
        QVariantMap details = mHooks.desktopNotificationDetails ? mHooks.desktopNotificationDetails() : QVariantMap();
        details.insert(QStringLiteral("ScheduledType"), restore ? QStringLiteral("Restore") : QStringLiteral("Backup"));
        details.insert(QStringLiteral("ErrorMessage"),
                       restore ? QStringLiteral("Unable to perform the restore operation. Reason: Password mismatch.")
                       : local ? QStringLiteral("Unable to perform the local backup operation. Reason: Password mismatch.")
                               : QStringLiteral("Unable to perform the backup operation. Reason: Password mismatch."));
        if (enterprise && mHooks.sendToScheduleMonitor)
            mHooks.sendToScheduleMonitor(
                {{QStringLiteral("type"), QStringLiteral("ShowDesktopNotification")}, {QStringLiteral("data"), details}});
    }
    if (mHooks.trace)
        mHooks.trace(message);
    if (mHooks.logMessage)
        mHooks.logMessage(message, continuous);
    call(mHooks.closeProgressWindow);
    if (mHooks.sendToApplication) {
        if (text.contains(kKey))
            mHooks.sendToApplication({{QStringLiteral("type"), QStringLiteral("IncorrectEncryptionKey")}});
        if (text.contains(kInvalidDevice) || text.contains(kNoDeviceInfo))
            mHooks.sendToApplication({{QStringLiteral("type"), QStringLiteral("InvalidDeviceId")}});
    }
    if (!continuous) {
        if (running) {
            call(mHooks.postScheduleSettings);
            if (mHooks.sendNotificationReports)
                mHooks.sendNotificationReports(message);
        }
    } else if (text.contains(kCancelled) || text.contains(kPassword) || text.contains(kBlocked) ||
               text.contains(kInvalidDevice) || text.contains(kNoDeviceInfo) || text.contains(kDeviceDeleted) ||
               text.contains(kKey)) {
        // An expired account alone keeps its session log where it is.
        call(mHooks.moveSessionLogToDayLog);
        if (mHooks.sendNotificationReports)
            mHooks.sendNotificationReports(message);
    }
    if (mHooks.trace)
        mHooks.trace(QStringLiteral("sendNotificationReports 02"));
    call(mHooks.killFileManagers);
    call(mHooks.deleteProcessFileList);
    {
        std::lock_guard lock(mState.lock());
        mState.mEngineOneRetryFlag = mState.mEngineTwoRetryFlag = false;
        mState.mEngineOneRetryInProgress = mState.mEngineTwoRetryInProgress = false;
        mState.mRetryCountEngine1 = mState.mRetryCountEngine2 = 0;
        mState.mCleanupCalledOnce = true;
        mState.mIsBackupRunning = false;
        mState.mISCDPBackupRunning = false;
        mState.mSchedulerState = QStringLiteral("0");
        mState.mISScheduleBackup = false;
        mState.shouldSendScheduleProgress = false;
    }
    call(mHooks.continuousLogOff);
    mState.setRunning(false);
    call(mHooks.writeSchedulerIdle);
    call(mHooks.recordScheduleFailure);
    return true;
}
