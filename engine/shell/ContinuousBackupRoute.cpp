#include "shell/ContinuousBackupRoute.h"

#include "database/DataBaseController.h"
#include "enumeration/ContinuousProtectionSettings.h"
#include "enumeration/VornCDPBackupController.h"
#include "foundation/UserDS.h"
#include "logging/ZPBackupProgressLogger.h"
#include "operations/QuarvelCoreOperationsCoordinator.h"
#include "shell/CoreOperations.h"
#include "shell/ZazivurAvevezController.h"

namespace {

void trace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(QStringLiteral("CDP_> ") + text, true);
}

} // namespace

void initiateCDPBackup(ZazivurAvevezController &controller, const QString &user, const QString &profile,
                       bool fromTimer)
{
    if (user.isEmpty() || profile.isEmpty())
        return;
    const ContinuousProtectionSettings settings = ContinuousProtectionSettings::read(user, profile);
    if (settings.enabled != 1 || settings.userName != user) {
        trace(QStringLiteral("No continuous backup of %1: continuous protection is off for the account").arg(user));
        return;
    }
    if (!fromTimer && settings.frequency != 1)
        return; // the timer of the chosen period takes the changes
    const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
    if (!database || !database->checkCDPChangesAvailablity(profile, QStringLiteral("Online")))
        return;
    const QVariantMap running =
        QuarvelCoreOperationsCoordinator::sharedCoordinator()->currentOperationDetailsForUser(user, 0, profile);
    if (!running.isEmpty()) {
        const int detailed = running.value(QStringLiteral("operationDetailedType")).toInt();
        if (detailed != 1 && detailed != 8 && detailed != 9) {
            trace(QStringLiteral("Backup of %1 is running: the continuous backup waits").arg(user));
            return;
        }
    }
    trace(QStringLiteral("Starting continuous backup of the changes of %1 in profile %2").arg(user, profile));
    const QVariantMap details = VornCDPBackupController::continuousBackupRequest(user, profile, {});
    QMetaObject::invokeMethod(
        &controller, [&controller, details] { startCDPBackupOperationWithDetails(controller, details); },
        Qt::QueuedConnection);
}
