#include "engine/shell/EngineParts.h"

#include "engine/shell/DriverShellServices.h"

#include "common/foundation/QuarvelScheduleItem.h"

#include "engine/enumeration/DedupChecksumCreator.h"
#include "engine/database/QVServerDatabaseController.h"
#include "engine/enumeration/DedupFileEnumerationView.h"
#include "engine/enumeration/EnumerationStateReader.h"
#include "engine/enumeration/QuarvelAutoUnistaller.h"
#include "engine/enumeration/VornCDPBackupController.h"
#include "engine/foundation/ProfileAccountFiles.h"
#include "engine/foundation/ThumbnailOperationQueue.h"
#include "engine/foundation/StartBackupTimerRecord.h"
#include "engine/shell/BackupTimerHandler.h"
#include "engine/foundation/UserDS.h"
#include "engine/listing/ListingParts.h"
#include "engine/lists/QuarvelDBFetchAccountDedupFlows.h"
#include "engine/lists/QuarvelDBFetchBackupManager.h"
#include "engine/lists/QuarvelEnumerationBackupProcessesFilesCreator.h"
#include "engine/lists/QuarvelRestoreProcessesFilesCreator.h"
#include "engine/lists/ServerDatabaseMirrorUpdater.h"
#include "engine/operations/QuarvelRestoreManager.h"
#include "engine/operations/QuarvelRsyncBackupManager.h"
#include "engine/shell/CleanupShellServices.h"
#include "engine/operations/QuarvelWifiWebDavTransfer.h"
#include "engine/operations/QVXattrBackupManager.h"
#include "engine/shell/ClientBindingMessageHandler.h"
#include "engine/shell/ContinuousBackupRoute.h"
#include "engine/shell/CoreOperations.h"
#include "engine/operations/QuarvelCoreOperationsCoordinator.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/shell/DedupStartupPasses.h"
#include "engine/shell/EnumerationMessageHandler.h"
#include "engine/shell/EnumerationShellServices.h"
#include "engine/shell/LegacyJobHooks.h"
#include "engine/shell/LegacyJobMessageHandler.h"
#include "engine/shell/LocalBackupSpaceReport.h"
#include "engine/shell/PerAccountRequestHandler.h"
#include "engine/shell/ProfileAccounts.h"
#include "engine/shell/StopOperationHandler.h"
#include "engine/shell/VolumeEventHandler.h"
#include "engine/shell/ScheduledEnumeration.h"
#include "engine/shell/UpdateInstallation.h"
#include "engine/shell/AccountReload.h"
#include "engine/shell/SchedulerCommands.h"
#include "engine/shell/UninstallRequest.h"
#include "engine/shell/SchedulerShellServices.h"
#include "engine/shell/ConsoleSettingsShellFollowUp.h"
#include "engine/shell/RemoteChannelsShellWiring.h"
#include "engine/shell/RemoteShellServices.h"
#include "engine/remote/ConsoleRemoteAccess.h"
#include "engine/remote/ConsoleSessionStarter.h"
#include "engine/shell/ListingShellServices.h"
#include "engine/shell/SizeTriggerShellServices.h"
#include "engine/shell/OlderControllerPaths.h"
#include "engine/shell/ServerDatabaseOrchestration.h"
#include "engine/shell/ZazivurAvevezController.h"

#include <QThreadPool>
#include <QTimer>

namespace {

// Continuous protection of the signed-in account: its backups start on the engine's thread through
// the core-operation routing, as the application's would.
std::shared_ptr<QuarvelVornCDPBackupController> installContinuousBackup(ZazivurAvevezController &controller)
{
    if (const auto existing = controller.vornCDPBackupController())
        return existing;
    VornCDPBackupController::Services services;
    services.startCDPBackupOperationWithDetails = [&controller](const QVariantMap &details) {
        QMetaObject::invokeMethod(
            &controller, [&controller, details] { startCDPBackupOperationWithDetails(controller, details); },
            Qt::QueuedConnection);
    };
    services.initiateCDPBackup = [&controller](const QString &user, const QString &profile, bool fromTimer) {
        initiateCDPBackup(controller, user, profile, fromTimer);
    };
    services.isBackupRunning = [](const QString &user, const QString &profile) {
        return !QuarvelCoreOperationsCoordinator::sharedCoordinator()
                    ->currentOperationDetailsForUser(user, 0, profile)
                    .isEmpty();
    };
    auto cdp = std::make_shared<VornCDPBackupController>(services);
    controller.setVornCDPBackupController(cdp);
    return cdp;
}

// The application-removal watcher: one per engine process, watching from start-up on.
void installRemovalWatcher()
{
    static std::unique_ptr<QuarvelAutoUnistaller> watcher;
    if (watcher)
        return;
    watcher = std::make_unique<QuarvelAutoUnistaller>(QuarvelAutoUnistaller::installedSettings());
    if (!watcher->launchWather())
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("Start-up: the application's folder cannot be watched for its removal"), true);
}

// The managers and list creators of backups and restores, and the handlers of the binding
// messages with what exists of their neighbours.
void installOperationParts(ZazivurAvevezController &controller)
{
    installDatabaseBackupManager();
    // Dedup accounts: checksums through the transfer engine, links instead of repeated uploads.
    QuarvelDBFetchAccountDedupFlows::install();
    DedupChecksumCreator::install();
    installEnumerationListCreator();
    installRestoreManager();
    installRsyncBackupManager();
    installRestoreListCreator();

    // The enumerations, for the list creators and the coordinator below them.
    installProfileEnumeration();
    // A profile's own account files (key checks, settings) are found through its sign-ins and the
    // windowed applications bound now. The controller takes the lookup away when it goes.
    ProfileAccountFiles::installProfileLookup([&controller](const QString &account) {
        QStringList profiles = controller.profileAccounts().profilesOf(account);
        for (const QString &bound : UserDS::userDsObject()->profilesForUser(account))
            if (!profiles.contains(bound))
                profiles.append(bound);
        return profiles;
    });
    installEnumerationStateReader(*UserDS::userDsObject());
    // The listings of the account and of backup drives, their updaters and the local restore search.
    installListingParts(*UserDS::userDsObject());
    // The server mirrors of dedup accounts, their updater and their downloads.
    installServerDatabaseMirrors(*UserDS::userDsObject());
    installServerDatabaseUpdaters(*UserDS::userDsObject());
    installServerDatabaseOrchestration(controller);
    // Thumbnails of the images an online backup uploaded.
    ThumbnailOperationQueue::install();
    // Extended attributes of Time Machine folders, saved beside the backed-up data.
    QVXattrBackupManager::install();
    // Small files of a backup to the maker's Wi-Fi device go there over WebDAV.
    QuarvelWifiWebDavTransfer::install();

    auto enumerationServices = std::make_shared<EnumerationShellServices>(controller);
    auto enumerationMessages = std::make_shared<EnumerationMessageHandler>(controller, enumerationServices);
    auto perAccount = std::make_shared<PerAccountRequestHandler>(controller);
    ZazivurAvevezController::MessageHandlers &handlers = controller.messageHandlers();
    handlers.enumeration = enumerationMessages;
    handlers.perAccount = perAccount;
    handlers.stopOperations = std::make_shared<StopOperationHandler>(controller);
    handlers.volumes = std::make_shared<VolumeEventHandler>();
    // The clients' remote-management requests reach the console sessions.
    if (!handlers.remote)
        handlers.remote = std::make_shared<ConsoleRemoteAccess>();

    ClientBindingHooks hooks;
    hooks.validateUser = [&controller](const QVariantMap &details) {
        return controller.validateUser(details);
    };
    hooks.legacyJobState = [&controller] {
        ClientBindingHooks::LegacyJobState state;
        const ZazivurAvevezController::DriverJob job = controller.driverJob();
        state.isRunning = job.running;
        state.progressStarted = job.progressStarted;
        state.isPause = job.paused;
        state.scheduleOpType = job.opType;
        state.currentSchedulerUser = job.schedulerUser;
        if (job.schedule)
            state.currentSchedulerProfile = job.schedule->profileName();
        else if (const auto legacy = controller.legacyJobHooks())
            state.currentSchedulerProfile = legacy->currentScheduleProfileName();
        return state;
    };
    hooks.sendScanningStatus = [enumerationServices](const QString &backupType, const QString &profile,
                                                     const QString &user, bool shouldStop, bool isDBUpdate) {
        enumerationServices->sendScanningStatus(backupType, profile, user, shouldStop, isDBUpdate);
    };
    hooks.updateFileDetailsClient = [enumerationMessages](const QString &profile, const QString &user,
                                                          const QString &backupType, bool isCDP) {
        enumerationMessages->updateFileDetailsClient(profile, user, backupType, isCDP);
    };
    hooks.updateUI = [enumerationMessages](const QVariantMap &details) { enumerationMessages->updateUI(details); };
    hooks.stopAllOperationsForUser = [perAccount](const QString &user, const QString &profile) {
        perAccount->stopAllOperationsForUser(user, profile);
    };
    // The server-database side is looked up when asked: it may be installed after this.
    hooks.getLastIndexAndUpdate = [&controller](const QString &user, const QString &profile) {
        if (const auto passes = controller.messageHandlers().dedupStartup)
            passes->getLastIndexAndUpdate(user, profile);
    };
    hooks.callForPerformSyncCheck = [&controller](const QVariantMap &details) {
        if (const auto passes = controller.messageHandlers().dedupStartup)
            passes->callForPerformSyncCheck(details);
    };
    const auto cdp = installContinuousBackup(controller);
    hooks.cdpWatcherUser = [cdp] { return cdp->watchedUserName(); };
    hooks.stopCDPController = [cdp] { cdp->stopCDPController(); };
    hooks.timerCallForInitilazeCDP = [cdp](const QVariantMap &details) { cdp->timerCallForInitilazeCDP(details); };
    installLegacyJobMessages(controller, hooks);
    // A sign-in brings the profile's console session in line; the token fetch stays off the main thread.
    hooks.resetRemoteOnLoginForUser = [](const QString &user, const QString &profile) {
        QThreadPool::globalInstance()->start([user, profile] { ConsoleSessionStarter::resetRemoteOnLogin(user, profile); });
    };
    installRemoteChannelHooks(hooks);
    installClientBinding(controller, hooks);
    QuarvelCoreOperationsCoordinator::sharedCoordinator()->setRepositoryRebuild([&controller](const QString &profile) {
        const auto passes = controller.messageHandlers().dedupStartup;
        if (!passes || !passes->recreateRepoDBPostBackupCompletionWithProfile(profile))
            ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
                QStringLiteral("Repository database of profile %1 not rebuilt: no server-database side").arg(profile),
                true);
    });
    if (!controller.localBackupSpaceReport()) {
        LocalBackupSpaceReport::Settings report;
        report.owns = [&controller](const QString &profile, const QString &account) {
            return controller.profileAccounts().owns(profile, account);
        };
        report.consoleProfile = [&controller] { return controller.profileNameForConsole(); };
        controller.setLocalBackupSpaceReport(std::make_shared<LocalBackupSpaceReport>(report));
    }
    if (!controller.messageHandlers().listing)
        controller.messageHandlers().listing = std::make_shared<ListingShellServices>(controller);
    if (!controller.messageHandlers().support)
        controller.messageHandlers().support = controller.controllerSupportHandler();
}

} // namespace

void installEngineParts(ZazivurAvevezController &controller)
{
    // The in-controller transfer driver's services, before the parts that call them.
    if (!controller.messageHandlers().driver) {
        const auto driver = std::make_shared<DriverShellServices>(controller);
        controller.messageHandlers().driver = driver;
        // "ScThrottlechanged" and the cut-off stop of a paused job reach the driver too.
        if (!controller.messageHandlers().legacyDriver)
            controller.messageHandlers().legacyDriver = driver;
    }
    installCoreOperations(controller);
    // The registry's start-backup timer records: never armed, so no delayed start ever waits.
    UserDS::userDsObject()->setTimerDataFactory([] { return std::make_shared<StartBackupTimerRecord>(); });
    if (!controller.messageHandlers().backupTimer)
        controller.messageHandlers().backupTimer = std::make_shared<BackupTimerHandler>();
    installOperationParts(controller);
    installScheduler(controller);
    installCleanup(controller);
    installSizeTrigger(controller);
    installOlderControllerPaths(controller);
    installSchedulerCommands(controller);
    // Before the enumeration check, as the tick's own order has it.
    AccountReload::install(controller);
    ScheduledEnumeration::install(controller);
    // After the enumeration check: the uninstaller's request ends the tick and the engine.
    UninstallRequest::install(controller);
    // Chained last, so the installation runs first on every update tick.
    UpdateInstallation::install(controller);
    installRemovalWatcher();
    RemoteShellServices::install(controller);
    // The console sessions start once the start-up has listed the machine's profiles.
    QTimer::singleShot(0, &controller, [&controller] { RemoteShellServices::startConsoleSessions(controller); });
    installRemoteChannelWatches(controller);
    ConsoleSettingsShellFollowUp::install(controller);
}
