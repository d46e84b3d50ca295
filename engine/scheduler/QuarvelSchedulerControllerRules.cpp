// Start rules, the start request, and the stop rules of a running scheduled operation.
#include "engine/scheduler/QuarvelSchedulerController.h"

#include "engine/foundation/ProfileAccountFiles.h"
#include "common/categories/ZephaneExtension.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "engine/operations/QuarvelCoreOperationsCoordinator.h"
#include "engine/operations/QuarvelOperationLogsController.h"
#include "engine/operations/QuarvelSignInDetails.h"
#include "common/platform/ConsoleUser.h"
#include "common/platform/MountTable.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/scheduler/SchedulerEngineServices.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

void scheduleTrace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logScheduleTrace(message, true);
}

QString format(const QString &pattern, const QVariantList &args)
{
    return ZPLoggerSupport::stringWithFormat(pattern, args);
}

QString standardized(const QString &key, const QVariantList &args)
{
    return StandardPath::standardize(format(ZPLocalizedString(key), args));
}

// A per-profile path of the table: "~" is the profile's home, a leading "%@" takes it as well.
QString profilePath(const QString &key, const QString &profile, const QVariantList &args = {})
{
    const QString value = ZPLocalizedString(key);
    const QString home = SystemLocations::homeDirectoryForProfile(profile);
    if (value.startsWith(QLatin1Char('~')))
        return StandardPath::standardize(
            format(SystemLocations::expandTildeForProfile(value, profile), args));
    if (value.startsWith(QLatin1String("%@"))) {
        QVariantList all{home};
        all.append(args);
        return StandardPath::standardize(format(value, all));
    }
    return StandardPath::standardize(format(value, args));
}

} // namespace

void QuarvelSchedulerController::setReason(const QString &reason)
{
    std::lock_guard lock(mLock);
    mErrorMsg = reason;
}

QVariantMap QuarvelSchedulerController::notificationDetailsForUser(const QString &user) const
{
    QString account = user;
    const qsizetype cut = account.indexOf(QStringLiteral(": "));
    if (cut >= 0)
        account = account.left(cut);
    QString profile = considered().profile;
    if (profile.isEmpty())
        profile = ConsoleUser::currentConsoleUserName();
    const QString path = profilePath(QStringLiteral("NotificationDetailsFilePath"), profile, {account});
    return ProfileFiles::readDictionary(path, profile);
}

QVariantMap QuarvelSchedulerController::profileSettingsEntry(const QString &user,
                                                             const QString &profile) const
{
    return QuarvelSignInDetails::userSettings(user, profile);
}

bool QuarvelSchedulerController::shouldStartMissedScheduleJob() const
{
    const Considered c = considered();
    const QVariantMap details = notificationDetailsForUser(c.user);
    QString key = QStringLiteral("startMissedJobState");
    if (c.item && c.item->backupType() == 3 && details.contains(QStringLiteral("restoreStartMissedJobState")))
        key = QStringLiteral("restoreStartMissedJobState");
    return details.value(key).toBool();
}

bool QuarvelSchedulerController::isOnlineScheduleBackupRunningForUSer(const QString &user,
                                                                      const QString &profile)
{
    std::lock_guard lock(mInProgressLock);
    const Considered c = considered();
    return mInProgress && c.item && c.item->backupType() == 0 && c.user == user && c.profile == profile;
}

// ---------------------------------------------------------------------------------------------
// Start rules

bool QuarvelSchedulerController::isSchedulesDisabled() const
{
    const QString profile = considered().profile;
    const ProfileFiles::Content content =
        ProfileFiles::read(profilePath(QStringLiteral("SchedulerStatusFilePath"), profile), profile, 64);
    return content.ok() && QString::fromUtf8(content.bytes).trimmed() == QLatin1String("0");
}

bool QuarvelSchedulerController::localDestinationUsable(const QString &destination, const QString &permissionFile)
{
    return !destination.isEmpty() && MountTable::mountAt(destination, MountTable::mounts()).has_value() &&
           ::access(QFile::encodeName(destination).constData(), W_OK) == 0 && QFile::exists(permissionFile);
}

bool QuarvelSchedulerController::shouldStartScheduleLocalBackup()
{
    const Considered c = considered();
    bool usable = true;
    if (QFile::exists(standardized(QStringLiteral("DatabaseReIndexingStatusPath"), {}))) {
        setReason(QStringLiteral(
            "Unable to perform scheduled local backup as database re-indexing is in progress."));
        usable = false;
    } else {
        const QString destinationFile =
            profilePath(QStringLiteral("DestinationDrivePath"), c.profile, {c.user});
        const QString destination = getLocalBackupDrivePathForCurrentScheduleUser();
        const QString permissionFile =
            profilePath(QStringLiteral("DestinationDrivePermissionCheck"), c.profile, {c.user});
        if (!QFile::exists(destinationFile) || !localDestinationUsable(destination, permissionFile)) {
            setReason(
                QStringLiteral("Unable to perform scheduled local backup as destination volume has been "
                               "ejected or lack proper permissions. Please choose another volume."));
            usable = false;
        }
    }
    const QString status = ProfileAccountFiles::dictionary(QStringLiteral("UserInfoPath"), c.profile, c.user)
                               .value(QStringLiteral("accstat"))
                               .toString();
    if (status == QLatin1String("C")) {
        setReason(
            format(QStringLiteral("Unable to perform the local backup operation.\nReason: Account '%@' has "
                                  "been canceled."),
                   {c.user}));
        usable = false;
    } else if (status == QLatin1String("M")) {
        setReason(QStringLiteral(
            "Unable to perform the local backup operation.\nReason: Account is under maintenance"));
        usable = false;
    } else if (status == QLatin1String("E")) {
        setReason(QStringLiteral(
            "Unable to perform the local backup operation.\nReason: Account has been expired."));
        usable = false;
    }
    return usable;
}

bool QuarvelSchedulerController::shouldSkipScheduleDueToLowBattery() const
{
    const Considered c = considered();
    if (!mHasBattery || !c.item || !mServices)
        return false;
    const QVariantMap settings = profileSettingsEntry(c.user, c.profile);
    if (settings.value(QStringLiteral("batteryButtonStatus")).toInt() != 1)
        return false;
    const qint32 frequency = c.item->frequency();
    if (frequency != Item::Daily && frequency != Item::SelectedDays)
        return false;
    if (c.item->backupType() < 0 || c.item->backupType() > 2)
        return false;
    const QVariantMap battery = mServices->getBatteryStatusDetails();
    if (battery.isEmpty())
        return false;
    return battery.value(QStringLiteral("Current Capacity")).toInt() <=
               settings.value(QStringLiteral("batteryPercent")).toInt() &&
           !isBatteryCharged(battery);
}

bool QuarvelSchedulerController::isBatteryCharged(const QVariantMap &battery)
{
    // Full and on mains: what the platform's power source calls charged.
    return battery.contains(QStringLiteral("Is Charged")) ||
           (battery.value(QStringLiteral("Power Source State")).toString() == QLatin1String("AC Power") &&
            !battery.value(QStringLiteral("Is Charging")).toBool());
}

bool QuarvelSchedulerController::shouldSkipOperationDueToOtherHighPriorityOperationInProgress()
{
    const Considered c = considered();
    if (!c.item)
        return false;
    const bool restore = c.item->scheduleType() == 1;
    const qint32 type = restore ? 2 : 0;
    auto *coordinator = QuarvelCoreOperationsCoordinator::sharedCoordinator();
    if (!coordinator->isOperationRunning(c.user, type))
        return false;
    if (!restore) {
        QVariantMap details;
        for (const QString &profile : coordinator->profilesRunningOperationForUser(c.user, type))
            details = coordinator->currentOperationDetailsForUser(c.user, type, profile);
        scheduleTrace(
            format(QStringLiteral("Skipping schedule operation Due To Other High Priority Operation In "
                                  "Progress for current schedule operation with details %@"),
                   {details}));
    }
    mLogsUpdateType = 1;
    setReason(restore ? QStringLiteral("Scheduled restore has been skipped because Interactive restore is in "
                                       "progress. The scheduled restore may reinitiate at the next scheduled "
                                       "frequency.")
                      : QStringLiteral("Scheduled backup has been skipped because Interactive backup is in "
                                       "progress. The scheduled backup may reinitiate at the next scheduled "
                                       "frequency."));
    return true;
}

bool QuarvelSchedulerController::shouldSkipOperationDueQuotaExceededForRsyncUsers()
{
    const Considered c = considered();
    if (UserDS::userDsObject()->typeOfUser(c.user) != AccountType::Rsync)
        return false;
    // The quota the profile's applications and the engine keep in the profile's own folder.
    const QVariantMap details = ProfileAccountFiles::dictionary(QStringLiteral("UserDetailsPath"), c.profile, c.user);
    if (!details.contains(QStringLiteral("TOTALQUOTASIZE")) ||
        !details.contains(QStringLiteral("USEDQUOTASIZE")))
        return false;
    const double total = scrambledNumber(details.value(QStringLiteral("TOTALQUOTASIZE")));
    const double used = scrambledNumber(details.value(QStringLiteral("USEDQUOTASIZE")));
    if (total - used >= 0)
        return false;
    setReason(QStringLiteral("Quota exceeded. For further backups, upgrade your account."));
    return true;
}

bool QuarvelSchedulerController::shouldStartScheduleOperationForCurrentScheduleItem()
{
    mShouldAddViewLogsWithDetail = true;
    const Considered c = considered();
    const auto refuse = [this] {
        if (mLogsUpdateType == 0)
            mLogsUpdateType = 5;
        return false;
    };
    if (isSchedulesDisabled()) {
        mShouldAddViewLogsWithDetail = false;
        setReason(QStringLiteral("You have disabled all scheduled jobs."));
        return refuse();
    }
    if (c.item && c.item->backupType() == 1 && !shouldStartScheduleLocalBackup())
        return refuse();
    if (shouldSkipScheduleDueToLowBattery()) {
        setReason(QStringLiteral("Backup has been skipped due to low battery."));
        return refuse();
    }
    if (shouldSkipOperationDueToOtherHighPriorityOperationInProgress())
        return refuse();
    if (shouldSkipOperationDueQuotaExceededForRsyncUsers())
        return refuse();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Start

QString QuarvelSchedulerController::getLocalBackupDrivePathForCurrentScheduleUser() const
{
    const Considered c = considered();
    const QString path = profilePath(QStringLiteral("DestinationDrivePath"), c.profile, {c.user});
    const ProfileFiles::Content content = ProfileFiles::read(path, c.profile, 64 * 1024);
    return content.ok() ? QString::fromUtf8(content.bytes).trimmed() : QString();
}

QVariantMap QuarvelSchedulerController::operationDetailsForCurrentItem(bool forStop) const
{
    const Considered c = considered();
    const AccountType type = UserDS::userDsObject()->typeOfUser(c.user);
    int serverType = 0;
    if (type == AccountType::DedupDBFetch || type == AccountType::Dedup)
        serverType = 1;
    else if (type == AccountType::Rsync && !forStop)
        serverType = 3;
    QVariantMap details{{QStringLiteral("profileName"), c.profile},
                        {QStringLiteral("userName"), c.user},
                        {QStringLiteral("operationStartType"), 1},
                        {QStringLiteral("serverType"), serverType}};
    QVariantMap operationData;
    const auto set = [&details](int type, int detailed) {
        details.insert(QStringLiteral("operationType"), type);
        details.insert(QStringLiteral("operationDetailedType"), detailed);
    };
    if (c.item && c.item->scheduleType() == 1 && !forStop) {
        set(2, 2);
        const QString userFolder = profilePath(QStringLiteral("UserFolder"), c.profile, {c.user});
        const ProfileFiles::Content content =
            ProfileFiles::read(userFolder + QStringLiteral("/RestorePath"), c.profile, 64 * 1024);
        if (content.ok())
            operationData.insert(QStringLiteral("restoreLocation"), QString::fromUtf8(content.bytes));
    } else if (c.item) {
        switch (c.item->backupType()) {
        case 0:
            set(0, 0);
            break;
        case 1:
            set(1, 8);
            if (!forStop)
                operationData.insert(
                    QStringLiteral("localBackupDestination"),
                    format(QStringLiteral("%@"), {getLocalBackupDrivePathForCurrentScheduleUser()}));
            break;
        case 2:
            set(0, 1);
            break;
        default:
            break;
        }
    }
    details.insert(QStringLiteral("actionType"), forStop ? 3 : 0);
    details.insert(QStringLiteral("operationData"), operationData);
    return details;
}

void QuarvelSchedulerController::startSceduleOperation()
{
    const QVariantMap details = operationDetailsForCurrentItem(false);
    mIsScriptCalled = false;
    if (mServices)
        mServices->startScheduleOperationWithDetails(details);
}

void QuarvelSchedulerController::skipScheduleOperationDueToConfirmationFailureForScheduleItem(
    const Item &item)
{
    resetTimeAndSettingAfterScheduleOperation({});
    writeLogsForScheduleOperationSkip(item, errorMsg(), mShouldAddViewLogsWithDetail);
}

namespace {

QuarvelOperationLogsController::ScheduleItem describedForLogs(const QuarvelScheduleItem &item)
{
    QuarvelOperationLogsController::ScheduleItem described;
    described.profile = item.profileName();
    described.userName = item.username();
    described.quarvelUserName = item.accountName();
    described.scheduleType = item.scheduleType();
    described.backupType = item.backupType();
    return described;
}

} // namespace

void QuarvelSchedulerController::writeLogsForScheduleOperationSkip(const Item &item, const QString &message,
                                                                   bool withViewLogs)
{
    QuarvelOperationLogsController logs;
    logs.setLogsUpdateType(qint32(mLogsUpdateType.load()));
    logs.displayScheduleLogs(describedForLogs(item), message, withViewLogs);
}

// ---------------------------------------------------------------------------------------------
// Stop rules

void QuarvelSchedulerController::checkCancellationFlagsForCurrentScheuleOperation()
{
    if (!shouldStopScheduleOperationDueToCuttOff())
        shouldStopScheduleOperationDueLowBattery();
}

bool QuarvelSchedulerController::shouldStopScheduleOperationDueToCuttOff()
{
    const Considered c = considered();
    if (!c.item)
        return false;
    QString enableKey;
    QString timeKey;
    switch (c.item->backupType()) {
    case 0:
        enableKey = QStringLiteral("EnableCutoffTimeKey");
        timeKey = QStringLiteral("CutoffTimeKey");
        break;
    case 1:
        enableKey = QStringLiteral("LocalEnableCutoffTimeKey");
        timeKey = QStringLiteral("LocalCutoffTimeKey");
        break;
    case 2:
        enableKey = QStringLiteral("NetworkDriveEnableCutoffTimeKey");
        timeKey = QStringLiteral("NetworkDriveCutoffTimeKey");
        break;
    default:
        return false;
    }
    const QString path = profilePath(QStringLiteral("NotificationDetailsRootFilePath"), c.profile, {c.user});
    const QVariantMap settings = ProfileFiles::readDictionary(path, c.profile);
    if (!settings.value(enableKey).toBool())
        return false;
    const QDateTime cutoff = settings.value(timeKey).toDateTime().toLocalTime();
    if (!cutoff.isValid())
        return false;
    const QTime at = cutoff.time();
    const QTime current = now().time();
    const bool reached = at.hour() == current.hour() && at.minute() == current.minute() &&
                         at.second() <= current.second() + 30;
    if (!reached || !mInProgress)
        return false;
    scheduleTrace(QStringLiteral("Stopping Schedule due to cut-off"));
    // The stopped run ends as cancelled, which its own logs never count as a failed day: the
    // cut-off is recorded here, against the item's own schedule time.
    QuarvelOperationLogsController logs;
    logs.setScheduleAccount(describedForLogs(*c.item));
    logs.updateScheduleBackupStatusAndTimeForFailedDaysDesktopNotificationWithStatus(
        2, QStringLiteral("Backup failed due to cutoff"), c.item->scheduleTime());
    stopSceduleOperationWithCancellationType(1);
    return true;
}

bool QuarvelSchedulerController::shouldStopScheduleOperationDueLowBattery()
{
    if (!shouldSkipScheduleDueToLowBattery())
        return false;
    stopSceduleOperationWithCancellationType(2);
    return true;
}

void QuarvelSchedulerController::stopSceduleOperationWithCancellationType(int cancellationType)
{
    scheduleTrace(
        format(QStringLiteral("Stop Schedule Operation Cancellation Type : %d"), {cancellationType}));
    QVariantMap details = operationDetailsForCurrentItem(true);
    details.remove(QStringLiteral("actionType"));
    if (mServices)
        mServices->stopOperationForOpDetails(details, cancellationType);
}
