// What finishing operations ask of the engine controller (DaemonOperationServices).

#include "common/account/ZPUtility.h"
#include "engine/foundation/ProfileFiles.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/remote/ConsoleComputerDeletion.h"
#include "engine/remote/RemoteAccessControl.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/scheduler/QuarvelSchedulerController.h"
#include "engine/shell/DedupStartupPasses.h"
#include "engine/shell/ListingMessages.h"
#include "engine/shell/LocalBackupSpaceReport.h"
#include "engine/shell/ProfileFileWriter.h"
#include "engine/shell/ZazivurAvevezController.h"

#include "engine/foundation/MachineAdoption.h"
#include "engine/foundation/UserDS.h"
#include "engine/shell/ZazivurAvevezControllerPrivate.h"

#include <QFileInfo>
#include <QThreadPool>

namespace {

constexpr long kClientTag = 100;

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
}

QString accountFile(const QString &key, const QString &user)
{
    if (user.isEmpty() || user.contains(QLatin1Char('/')) || user == QLatin1String("..") || user == QLatin1String("."))
        return {};
    return StandardPath::standardize(ZPLoggerSupport::stringWithFormat(ZPLocalizedString(key), {user}));
}

} // namespace

std::shared_ptr<DaemonOperationServices> ZazivurAvevezController::daemonServices()
{
    // The controller lives for the process; the coordinator only borrows it.
    return std::shared_ptr<DaemonOperationServices>(std::shared_ptr<void>(), this);
}

QDateTime ZazivurAvevezController::getCurrentConsideredScheduleTime()
{
    // The time of the schedule item the scheduler considers now; without one there is no time.
    const auto scheduler = schedulerController();
    const std::optional<QuarvelScheduleItem> item =
        scheduler ? scheduler->currentConsideredScheduleItem() : std::nullopt;
    return item ? item->scheduleTime() : QDateTime();
}

void ZazivurAvevezController::stopAllOperationOnMachineAdoptforUser(const QString &user, const QString &deviceID)
{
    const QString stored =
        PropertyList::readDictionary(accountFile(QStringLiteral("DeviceInfoPath"), user)).value(QStringLiteral("device_id")).toString();
    if (stored != deviceID || deviceID.isEmpty()) {
        trace(QStringLiteral("Device id doesn't match.Hence, not stopping channels"));
        return;
    }
    trace(QStringLiteral("Removing all channels since the device ID:%1 adopted for user : %2 ").arg(deviceID, user));
    if (const auto remote = mHandlers.remote)
        QThreadPool::globalInstance()->start([remote, user] {
            remote->stopConnectedChannelForUser(user);
            remote->stopAdminChannelForUser(user);
        });
    if (!MachineAdoption::isAdopted(user) && MachineAdoption::mark(user))
        trace(QStringLiteral("MachineAdoptStatus file created for user : %1 ").arg(user));
    // The account's monitors cannot read the engine's mark: they are told.
    UserDS::userDsObject()->sendToMonitorsOfUser(MachineAdoption::statusMessage(user), kClientTag, user);
    ZPUtility::updateTrustInfoForUser(user, 0);
    // The adopted computer's mirrors are the other computer's now: downloads end, the folder empties.
    if (const auto passes = mHandlers.dedupStartup)
        passes->cancelAllServerDBDownloadOperationForUserName(user);
    else
        trace(QStringLiteral("No server-database downloads of user %1 to cancel").arg(user));
    sendDataTagToProfileForUser({{QStringLiteral("type"), QStringLiteral("logoutOnAdopt")},
                                 {QStringLiteral("data"), QVariantMap{{QStringLiteral("UserName"), user}}}},
                                kClientTag, QString(), user);
    trace(QStringLiteral("logoutOnAdopt message sent to App  for user : %1 ").arg(user));
}

void ZazivurAvevezController::stopAllOperationOnMachineDetailsForUserWithMupltipleProfile(const QString &user)
{
    if (const auto remote = mHandlers.remote) {
        remote->removeAllSettingFilesForUser(user, true, std::nullopt);
        return;
    }
    if (!ConsoleComputerDeletion::removeAllSettingFilesForUserInBackground(user, true))
        trace(QStringLiteral("Computer deleted from the account of user %1: no remote management to remove its settings")
                  .arg(user));
}

void ZazivurAvevezController::notifyDaemonWithOpCode(const QString &code, const QStringList &backupSet,
                                                     const QString &user, const QString &profile)
{
    // The background-update request for the windowed application of the profile.
    const QString home = SystemLocations::homeDirectoryForProfile(profile);
    const QString path =
        home.isEmpty() ? QString()
                       : StandardPath::standardize(QuarvelEngineRunnerServices::profilePath(QStringLiteral("BGFilePath"), profile, {}));
    if (path.isEmpty() || home.isEmpty() || user.isEmpty()) {
        trace(QStringLiteral("No background-update request for user %1 in profile %2").arg(user, profile));
        return;
    }
    QStringList paths = backupSet;
    // Without the operation's set, the profile's backup set as it stands.
    if (paths.isEmpty() && (code == QLatin1String("bckp") || code == QLatin1String("dscn")) &&
        !user.contains(QLatin1Char('/')))
        paths = ProfileFiles::readPropertyList(
                    StandardPath::standardize(ZPLoggerSupport::stringWithFormat(
                        ZPLocalizedString(QStringLiteral("BackupsetPath")), {home, user})),
                    profile)
                    .toStringList();
    // The listing's work queue: its poll refreshes the account.
    if (!mHandlers.listing || !mHandlers.listing->queueAccountForRefresh(code, paths, user, profile))
        trace(QStringLiteral("Could not write the background-update request %1").arg(path));
}

void ZazivurAvevezController::uploadLocalBackupQuotaForUser(const QString &user, const QString &profile)
{
    if (const auto report = localBackupSpaceReport()) {
        report->uploadLocalBackupQuotaForUser(user, profile);
        return;
    }
    trace(QStringLiteral("Local-backup space of user %1 in profile %2 not measured: no report is installed")
              .arg(user, profile));
}

void ZazivurAvevezController::setLocalBackupSpaceReport(std::shared_ptr<LocalBackupSpaceReport> report)
{
    d->localBackupSpaceReport.set(std::move(report));
}

std::shared_ptr<LocalBackupSpaceReport> ZazivurAvevezController::localBackupSpaceReport() const
{
    return d->localBackupSpaceReport.get();
}
