#include "engine/shell/ContinuousBackupRoute.h"

#include "engine/database/DataBaseController.h"
#include "engine/enumeration/ContinuousProtectionSettings.h"
#include "engine/enumeration/VornCDPBackupController.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/operations/QuarvelCoreOperationsCoordinator.h"
#include "engine/shell/CoreOperations.h"
#include "engine/shell/ZazivurAvevezController.h"

namespace {

void trace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(QStringLiteral("CDP_> ") + text, true);
}

// The steps of the start decision, numbered as the dedup trace has always shown them.
void decision(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logDedupTrace(text, true);
}

} // namespace

void initiateCDPBackup(ZazivurAvevezController &controller, const QString &user, const QString &profile,
                       bool fromTimer)
{
    if (user.isEmpty() || profile.isEmpty())
        return;
    const ContinuousProtectionSettings settings = ContinuousProtectionSettings::read(user, profile);
    if (settings.enabled != 1 || settings.userName != user)
        return;
    decision(QStringLiteral("CDP_> 1. CDP_ENABLED_IN_SETTINGS = [1]"));
    const bool realTime = settings.frequency == 1;
    if (!fromTimer) {
        if (!realTime) {
            decision(QStringLiteral("CDP_> 5. isCalledFromTimer = [0] CDP_REAL_TIME = [0]"));
            return; // the timer of the chosen period takes the changes
        }
        // The merge that calls in real time has just marked the changes it found.
        decision(QStringLiteral("CDP_> 4. isCalledFromTimer = [0] CDP_REAL_TIME = [1]"));
    } else {
        if (realTime) {
            decision(QStringLiteral("CDP_> 2. isCalledFromTimer = [1] CDP_REAL_TIME = [1]"));
            return; // real-time protection starts from the changes, never from the timer
        }
        const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
        const bool available =
            database && database->checkCDPChangesAvailablity(profile, controller.mIsLocalBackup()
                                                                          ? QStringLiteral("Local")
                                                                          : QStringLiteral("Online"));
        decision(QStringLiteral("CDP_> 3. isCalledFromTimer = [1] CDP_REAL_TIME = [0] DURATION = [%1] "
                                "isCDPAvailable = [%2]")
                     .arg(settings.frequency)
                     .arg(available ? 1 : 0));
        if (!available)
            return;
    }
    const QVariantMap running =
        QuarvelCoreOperationsCoordinator::sharedCoordinator()->currentOperationDetailsForUser(user, 0, profile);
    const int detailed = running.value(QStringLiteral("operationDetailedType")).toInt();
    const bool backupRunning = !running.isEmpty() && detailed != 1 && detailed != 8 && detailed != 9;
    decision(QStringLiteral("CDP_> In [ZazivurAvevezController initiateCDPBackup:] isBackupRunning = [%1]")
                 .arg(backupRunning ? 1 : 0));
    // Without the engine's continuous-backup controller nothing starts.
    if (backupRunning || !controller.vornCDPBackupController())
        return;
    decision(QStringLiteral("CDP_> Initiating CDP backup from [ZazivurAvevezController initiateCDPBackup:]"));
    trace(QStringLiteral("Starting continuous backup of the changes of %1 in profile %2").arg(user, profile));
    // The rows the merges marked in this account's database are the backup's list.
    const QVariantMap details = VornCDPBackupController::continuousBackupRequest(user, profile, {});
    QMetaObject::invokeMethod(
        &controller, [&controller, details] { startCDPBackupOperationWithDetails(controller, details); },
        Qt::QueuedConnection);
}
