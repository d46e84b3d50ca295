#include "engine/shell/OlderControllerPaths.h"

#include "common/platform/MountTable.h"
#include "common/platform/PathComponent.h"
#include "common/platform/PropertyList.h"
#include "engine/shell/EnumerationMessages.h"
#include "engine/shell/LegacyJobPlanner.h"
#include "engine/shell/SearchController.h"

#include "engine/driver/DriverState.h"
#include "engine/foundation/OnlineLogController.h"
#include "engine/foundation/ProfileAccountFiles.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/UserDS.h"
#include "engine/legacy/LegacyJobSessionFiles.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "engine/operations/QuarvelSignInDetails.h"
#include "common/platform/StandardPath.h"
#include "common/platform/UserFileIdentity.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/scheduler/QuarvelSchedulerController.h"
#include "engine/shell/ControllerRoutines.h"
#include "engine/shell/LegacyJobHooks.h"
#include "engine/shell/LegacyJobMessages.h"
#include "engine/shell/ControllerAccountFlags.h"
#include "engine/shell/LegacyJobServices.h"
#include "engine/shell/OlderControllerRoutines.h"
#include "engine/shell/OlderFolderWatch.h"
#include "engine/shell/OlderFolderWatchRules.h"
#include "engine/shell/OlderQuotaChecks.h"
#include "engine/shell/OlderScheduleRunner.h"
#include "engine/shell/OlderScheduleRunnerRules.h"
#include "engine/shell/ZazivurAvevezController.h"
#include "common/utility/ZPUtilityBase.h"

#include <QFile>
#include <QThreadPool>
#include <QTimer>

namespace {

// The monitors show what the root engine cannot.
void alertMonitors(ZazivurAvevezController &controller, const QString &profile, const QString &message)
{
    controller.sendDataTagToProfile({{QStringLiteral("type"), QStringLiteral("ShowDesktopNotification")},
                                     {QStringLiteral("data"), QVariantMap{{QStringLiteral("ErrorMessage"), message}}}},
                                    1, profile);
}

QList<OlderFolderWatchRules::ScheduledItem> scheduledItems(const QString &profile)
{
    QList<OlderFolderWatchRules::ScheduledItem> items;
    if (const auto read = QuarvelSchedulerController::readItems(profile))
        for (const QuarvelScheduleItem &item : *read)
            items.append({item.scheduleTime(), item.status()});
    return items;
}

LegacyJobHooks::JobStart noDriver()
{
    return {false, {}, QString::fromLatin1(LegacyJobHooks::kNoTransferDriver)};
}

} // namespace

void installOlderControllerPaths(ZazivurAvevezController &controller)
{
    // The controller's own services of the older path (quota, job summary, alerts, look-ups).
    const std::shared_ptr<LegacyJobServices> services = installLegacyJobServices(controller);
    // "BackupRestore" online backups and restores run through the older transfer path; the
    // searches of their restore sets are the services' (held weakly: the controller owns them).
    installLegacyTransferJobs(controller, [weak = std::weak_ptr<LegacyJobServices>(services)](
                                              const ClientUser &user, const QString &profile) {
        const auto services = weak.lock();
        return services ? services->makeRestoreSearch(user, profile) : nullptr;
    });
    OlderFolderWatch::Services watch;
    // The e-mail report of a scheduled job not yet sent counts as that job still running.
    watch.legacyJobRunning = [&controller] {
        return controller.mIsRunning() || !controller.isEmailNotificationSentForSchBackup();
    };
    watch.storageServiceAccount = [](const OlderFolderWatch::Settings &settings) {
        return ProfileAccountFiles::exists(QStringLiteral("VornUserDetails"), settings.profile, settings.account);
    };
    watch.shouldExecuteBackup = [](const QString &account) {
        return ControllerRoutines::shouldExecuteBackup(account, false);
    };
    watch.continuousJobRunning = [&controller] {
        DriverState &state = controller.driverState();
        std::lock_guard guard(state.lock());
        return state.mISCDPBackupRunning;
    };
    watch.markContinuousBackup = [](bool running) { OnlineLogController::SharedOnlineLogController()->setIsCDP(running); };
    watch.cancelBackup = [&controller] { controller.cancelBackupProcess(QVariant()); };
    watch.scheduleJobSoon = [&controller] {
        return OlderFolderWatchRules::checkAnyScheduleJobNow(scheduledItems(controller.profileNameForConsole()),
                                                             QDateTime::currentDateTime());
    };
    watch.executeBackup = [&controller](const OlderFolderWatch::Settings &settings, const QStringList &paths) {
        const auto hooks = controller.legacyJobHooks();
        return hooks ? hooks->executeContinuousBackup(settings.account, settings.profile, paths) : noDriver();
    };
    watch.alert = [&controller](const QString &profile, const QString &message) {
        alertMonitors(controller, profile, message);
    };
    if (services) {
        watch.accountCheck = [weak = std::weak_ptr<LegacyJobServices>(services)](const OlderFolderWatch::Settings &settings) {
            const auto services = weak.lock();
            return services && services->isValidVornUser(settings.account, settings.profile);
        };
        watch.loginReply = &LegacyJobServices::loginCheckReply;
    }
    const auto folderWatch = std::make_shared<OlderFolderWatch>(std::move(watch));
    controller.setOlderFolderWatch(folderWatch);

    OlderScheduleRunner::Services runner;
    runner.profile = [&controller] { return controller.profileNameForConsole(); };
    runner.readItems = [](const QString &profile) { return QuarvelSchedulerController::readItems(profile); };
    runner.updateItems = [](const QString &profile, const std::function<bool(OlderScheduleRunner::Items &)> &change) {
        return QuarvelSchedulerController::updateItems(profile, change, nullptr);
    };
    runner.missedJobsMayStart = [](const QString &account, const QString &profile) {
        const QString path =
            QuarvelEngineRunnerServices::profilePath(QStringLiteral("NotificationDetailsFilePath"), profile, {account});
        return !path.isEmpty() &&
               ProfileFiles::readDictionary(path, profile).value(QStringLiteral("startMissedJobState")).toBool();
    };
    runner.legacyJobRunning = [&controller] { return controller.mIsRunning(); };
    runner.continuousBackupRunning = [folderWatch] { return folderWatch->isBackupRunning(); };
    runner.executeScheduledJob = [&controller](const QString &account, const QString &profile,
                                               const QuarvelScheduleItem &item) {
        const auto hooks = controller.legacyJobHooks();
        return hooks ? hooks->executeScheduledJob(account, profile, item) : noDriver();
    };
    runner.skipForLowBattery = [&controller](const QString &account, const QString &profile,
                                             const QuarvelScheduleItem &item) {
        return OlderScheduleRunnerRules::skipForLowBattery(QuarvelSignInDetails::userSettings(account, profile),
                                                           item.frequency(), item.backupType(),
                                                           controller.getBatteryStatusDetails());
    };
    runner.magicFileExists = [](const QString &profile) { return ControllerAccountFlags::isMagicFileExists(profile); };
    runner.writeBatterySessionLog = [&controller](const QString &profile, const QuarvelScheduleItem &item) {
        // The skipped job's own session log, made as the profile's user like a job's.
        LegacyJobSessionFiles sessionLog;
        const QString folder = StandardPath::standardize(
            QuarvelEngineRunnerServices::profilePath(QStringLiteral("SessionLogsNewFolderPath"), profile, {}));
        if (folder.isEmpty() || !sessionLog.open(folder, item.scheduleType() == 1, profile)) {
            ZPBackupProgressLogger::progressLogger()->logScheduleTrace(
                QStringLiteral("The low-battery session log of %1 cannot be made in %2").arg(profile, folder), true);
            return;
        }
        controller.setMSessionFilePath(sessionLog.path());
        // The lines are appended by path into the profile's folder: with the user's rights, so a
        // folder swapped for a link leads only where the user could write.
        if (!UserFileIdentity::runForPath(sessionLog.path(), profile, [&controller] {
                controller.writeSessionLogForBatteryStatus();
                return true;
            }))
            ZPBackupProgressLogger::progressLogger()->logScheduleTrace(
                QStringLiteral("The low-battery session log of %1 cannot be written as its user").arg(profile), true);
    };
    runner.alert = [&controller](const QString &profile, const QString &message) {
        alertMonitors(controller, profile, message);
    };
    runner.signedInAccounts = [] {
        QFile file(StandardPath::standardize(ZPLocalizedString(QStringLiteral("LoggedInUserNamesListPath"))));
        if (!file.open(QIODevice::ReadOnly))
            return QStringList();
        return QString::fromUtf8(file.read(1 << 20)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    runner.reminderDays = [](const QString &account, const QString &profile) -> std::optional<qint64> {
        const QVariantMap settings = QuarvelSignInDetails::userSettings(account, profile);
        if (!settings.value(QStringLiteral("ScheduleBackupFailAlert")).toBool())
            return std::nullopt;
        return settings.value(QStringLiteral("BackupFailTextFieldValue")).toLongLong();
    };
    runner.reminderMarker = [](const QString &account) {
        if (!isOnePathComponent(account.trimmed()))
            return QString();
        return StandardPath::standardize(ZPLocalizedString(QStringLiteral("ApplicationRootFolderPath"))) +
               QLatin1Char('/') + account.trimmed() + QStringLiteral("/NoScheduledJobs.txt");
    };
    runner.accountStatus = [&controller](const QString &account) {
        return OlderQuotaChecks({account,
                                 controller.gPasswordString(),
                                 {},
                                 {},
                                 ZPLocalizedString(QStringLiteral("AccountServerURL"))})
            .isAccountExpiredForUser();
    };
    runner.sessionLog = [](const QString &line) {
        ZPBackupProgressLogger::progressLogger()->logDaemonSession(line, true);
    };
    runner.autoSyncEnabled = [](const QString &account, const QString &profile) {
        return QuarvelSignInDetails::userSettings(account, profile)
            .value(QStringLiteral("AutomaticSync"))
            .toBool();
    };
    runner.sessionLogTime = [] { return ZPUtilityBase::getSessionLogTime(); };
    runner.schedulesDisabled = [](const QString &profile) {
        const QString path = StandardPath::standardize(
            QuarvelEngineRunnerServices::profilePath(QStringLiteral("SchedulerStatusFilePath"), profile, {}));
        if (path.isEmpty())
            return false;
        const ProfileFiles::Content content = ProfileFiles::read(path, profile, 64);
        return content.ok() && QString::fromUtf8(content.bytes).trimmed() == QLatin1String("0");
    };
    runner.reIndexing = [] {
        return QFile::exists(
            StandardPath::standardize(ZPLocalizedString(QStringLiteral("DatabaseReIndexingStatusPath"))));
    };
    runner.interactiveBackupRunning = [](const QString &account) {
        return !ControllerRoutines::shouldExecuteBackup(account, false);
    };
    runner.interactiveOperationRegistered = [](const QString &account, bool restore) {
        const UserDS *registry = UserDS::userDsObject();
        return restore ? registry->doesOperation(QStringLiteral("IntRestore"), account) ||
                             registry->doesOperation(QStringLiteral("IntLocalRestore"), account)
                       : registry->doesOperation(QStringLiteral("IntBackup"), account) ||
                             registry->doesOperation(QStringLiteral("IntLocalBackup"), account);
    };
    runner.localDestinationUsable = [](const QString &account, const QString &profile) {
        const QString pathFile = StandardPath::standardize(QuarvelEngineRunnerServices::profilePath(
            QStringLiteral("DestinationDrivePath"), profile, {account}));
        const QString marker = StandardPath::standardize(QuarvelEngineRunnerServices::profilePath(
            QStringLiteral("DestinationDrivePermissionCheck"), profile, {account}));
        if (pathFile.isEmpty() || marker.isEmpty())
            return false;
        const auto trace = [](const QString &line) {
            ZPBackupProgressLogger::progressLogger()->logScheduleTrace(line, true);
        };
        const ProfileFiles::Content content = ProfileFiles::read(pathFile, profile, 64 * 1024);
        if (!content.ok())
            trace(QStringLiteral("Local backup destination volume doesn't exitst %1").arg(pathFile));
        const QString destination = content.ok() ? QString::fromUtf8(content.bytes).trimmed() : QString();
        trace(QStringLiteral("Local backup destination pmn %1")
                  .arg(!destination.isEmpty() && MountTable::mountAt(destination, MountTable::mounts()) ? 1
                                                                                                        : 0));
        return QuarvelSchedulerController::localDestinationUsable(destination, marker);
    };
    runner.accountCancelled = [](const QString &account, const QString &profile) {
        return ProfileAccountFiles::dictionary(QStringLiteral("UserInfoPath"), profile, account)
                   .value(QStringLiteral("accstat"))
                   .toString() == QLatin1String("C");
    };
    runner.notificationsBlocked = &LegacyJobServices::desktopNotificationsBlocked;
    runner.homeFolder = [](const QString &profile) {
        return QuarvelEngineRunnerServices::homeFolderForProfile(profile);
    };
    runner.clearLogoutSessions = [](const QString &account) { return clearLogoutSessionsOf(account); };
    runner.keepSessionLog = [&controller](const QString &session) { controller.setMSessionFilePath(session); };
    runner.dedupAccount = [](const QString &account) {
        return UserDS::userDsObject()->isDedupServerForUserName(account);
    };
    runner.refreshTotalQuota = [&controller](const QString &account, const QString &profile,
                                             const QuarvelScheduleItem &item) {
        QString quotaServer = item.quotaServername();
        if (!quotaServer.isEmpty() && !quotaServer.contains(QLatin1String("://")))
            quotaServer.prepend(QStringLiteral("https://"));
        OlderQuotaChecks checks({account, controller.gPasswordString(), quotaServer,
                                 ZPLocalizedString(QStringLiteral("AccountWebServerURL")),
                                 ZPLocalizedString(QStringLiteral("AccountServerURL"))});
        const QString lastSignInPath = QuarvelEngineRunnerServices::profilePath(
            QStringLiteral("LastUserLoginDetailsFilePath"), profile, {});
        // The servers may take minutes to answer: never on the pass's thread.
        QThreadPool::globalInstance()->start([&controller, checks, lastSignInPath, profile]() mutable {
            const QVariantMap lastSignIn =
                lastSignInPath.isEmpty() ? QVariantMap() : ProfileFiles::readDictionary(lastSignInPath, profile);
            ControllerAccountFlags::PlanFlags flags{controller.mIsBusinessUser(), controller.mIsPersonalUser()};
            checks.checkAndUpdateTotalQuota(lastSignIn, flags);
            controller.setMIsBusinessUser(flags.business);
            controller.setMIsPersonalUser(flags.personal);
        });
    };
    if (services) {
        runner.loginCheck = [weak = std::weak_ptr<LegacyJobServices>(services)](
                                const QString &account, const QString &profile, const QuarvelScheduleItem &item) {
            const auto services = weak.lock();
            return services && services->isValidUser(account, profile, item);
        };
        runner.loginReply = &LegacyJobServices::loginCheckReply;
        runner.noScheduledJobsAlert = [services](const QString &account, const QString &profile) {
            services->failureAlerts().displayNoScheduledJobsAlert(account, profile);
        };
        runner.recordResult = [services](const QuarvelScheduleItem &item, const QString &text) {
            services->failureAlerts().writeBackupFailureCountToFile(item, text);
        };
        runner.checkFailureAlert = [services](const QuarvelScheduleItem &item) {
            services->failureAlerts().checkBackupFailurNotification(item);
        };
    }
    controller.setOlderScheduleRunner(std::make_shared<OlderScheduleRunner>(std::move(runner)));
}

QStringList clearLogoutSessionsOf(const QString &account)
{
    // The logout-state file is the engine's own, in its root-owned folder.
    const QString path = StandardPath::standardize(ZPLocalizedString(QStringLiteral("LogoutStatePath")));
    if (path.isEmpty() || !QFile::exists(path))
        return {};
    QVariantList entries = PropertyList::read(path).toList();
    QStringList sessions;
    for (QVariant &entry : entries) {
        QVariantMap session = entry.toMap();
        if (session.value(QStringLiteral("QuarvelUser")).toString() != account ||
            !session.contains(QStringLiteral("Session")))
            continue;
        sessions << session.take(QStringLiteral("Session")).toString();
        session.remove(QStringLiteral("QuarvelUser"));
        entry = session;
    }
    if (!sessions.isEmpty() && !PropertyList::write(path, entries))
        ZPBackupProgressLogger::progressLogger()->logScheduleTrace(
            QStringLiteral("The logout state %1 cannot be written").arg(path), true);
    return sessions;
}

OlderFolderWatch::Settings olderFolderWatchSettings(const ZazivurAvevezController &controller)
{
    OlderFolderWatch::Settings settings = OlderFolderWatch::readSettings(controller.profileNameForConsole());
    settings.excludeHiddenFiles = controller.EnableExcludeHiddenFiles(settings.account);
    return settings;
}

void initializeOlderFolderWatch(ZazivurAvevezController &controller)
{
    const auto watch = controller.olderFolderWatch();
    if (watch && !controller.profileNameForConsole().isEmpty())
        watch->initialize(olderFolderWatchSettings(controller));
}

void stopBackupDueToEnumSetting(ZazivurAvevezController &controller)
{
    controller.cancelBackupProcess(QVariant());
}

void startSkippedEnumeration(ZazivurAvevezController &controller, const QString &account,
                             const QString &profile)
{
    if (const auto enumeration = controller.messageHandlers().enumeration)
        enumeration->startEnumeration({{QStringLiteral("Username"), account},
                                       {QStringLiteral("Profile"), profile},
                                       {QStringLiteral("BackupsetType"), QStringLiteral("Online")}});
}

void stopLocalBackupAndStartOnlineBackup(ZazivurAvevezController &controller, const QString &account,
                                         const QString &profile)
{
    OlderControllerRoutines::SwitchServices services;
    const auto legacy = controller.messageHandlers().legacyJobs;
    if (legacy)
        services.checkForBackup = [legacy](const QVariantMap &request) { legacy->checkForBackup(request); };
    services.later = [&controller](std::chrono::milliseconds delay, std::function<void()> then) {
        QTimer::singleShot(delay, &controller, std::move(then));
    };
    if (!legacy)
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("No older job path: the local backup of %1 is not switched to an online backup").arg(account),
            true);
    OlderControllerRoutines::stopLocalBackupAndStartOnlineBackup(account, profile, services);
}
