#include "shell/EngineParts.h"

#include "enumeration/DedupChecksumCreator.h"
#include "database/QVServerDatabaseController.h"
#include "enumeration/DedupFileEnumerationView.h"
#include "enumeration/EnumerationStateReader.h"
#include "foundation/UserDS.h"
#include "lists/QuarvelDBFetchAccountDedupFlows.h"
#include "lists/QuarvelDBFetchBackupManager.h"
#include "lists/QuarvelEnumerationBackupProcessesFilesCreator.h"
#include "lists/QuarvelRestoreProcessesFilesCreator.h"
#include "lists/ServerDatabaseMirrorUpdater.h"
#include "operations/QuarvelRestoreManager.h"
#include "shell/ClientBindingMessageHandler.h"
#include "shell/CoreOperations.h"
#include "shell/EnumerationShellServices.h"
#include "shell/LegacyJobHooks.h"
#include "shell/ServerDatabaseOrchestration.h"
#include "shell/ZazivurAvevezController.h"

namespace {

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
    installRestoreListCreator();

    // The enumerations, for the list creators and the coordinator below them.
    installProfileEnumeration();
    installEnumerationStateReader(*UserDS::userDsObject());
    // The server mirrors of dedup accounts, their updater and their downloads.
    installServerDatabaseMirrors(*UserDS::userDsObject());
    installServerDatabaseUpdaters(*UserDS::userDsObject());
    installServerDatabaseOrchestration(controller);

    auto enumerationServices = std::make_shared<EnumerationShellServices>(controller);
    ClientBindingHooks hooks;
    hooks.validateUser = [&controller](const QVariantMap &details) {
        return controller.validateUser(details);
    };
    hooks.legacyJobState = [&controller] {
        ClientBindingHooks::LegacyJobState state;
        state.isRunning = controller.mIsRunning();
        if (const auto legacy = controller.legacyJobHooks())
            state.currentSchedulerProfile = legacy->currentScheduleProfileName();
        return state;
    };
    hooks.sendScanningStatus = [enumerationServices](const QString &backupType, const QString &profile,
                                                     const QString &user, bool shouldStop, bool isDBUpdate) {
        enumerationServices->sendScanningStatus(backupType, profile, user, shouldStop, isDBUpdate);
    };
    installClientBinding(controller, hooks);
    if (!controller.messageHandlers().support)
        controller.messageHandlers().support = controller.controllerSupportHandler();
}

} // namespace

void installEngineParts(ZazivurAvevezController &controller)
{
    installCoreOperations(controller);
    installOperationParts(controller);
}
