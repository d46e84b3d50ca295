#include "engine/shell/SchedulerShellServices.h"

#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/operations/QuarvelCoreOperationsCoordinator.h"
#include "engine/remote/ConsoleSessionResets.h"
#include "engine/remote/RemoteAccessControl.h"
#include "engine/scheduler/QuarvelSchedulerController.h"
#include "engine/scheduler/ScheduleReports.h"
#include "engine/shell/CoreOperations.h"
#include "engine/shell/DeduplicationChecks.h"
#include "engine/shell/ZazivurAvevezController.h"

#include <QMetaObject>

void SchedulerShellServices::startScheduleOperationWithDetails(const QVariantMap &details)
{
    // The routing runs on the main thread, as for the clients' requests.
    ZazivurAvevezController *controller = &mController;
    QMetaObject::invokeMethod(
        controller, [controller, details] { ::startScheduleOperationWithDetails(*controller, details); });
}

void SchedulerShellServices::stopOperationForOpDetails(const QVariantMap &details, int cancellationType)
{
    ZazivurAvevezController *controller = &mController;
    QMetaObject::invokeMethod(controller, [controller, details, cancellationType] {
        ::stopOperationForOpDetails(*controller, details, cancellationType);
    });
}

bool SchedulerShellServices::isVornCDPBackupRunning(const QVariantMap &details)
{
    return ::isVornCDPBackupRunning(mController, details);
}

void SchedulerShellServices::stopVornCDPBackupOperationWithDetails(const QVariantMap &details)
{
    ::stopVornCDPBackupOperationWithDetails(mController, details);
}

bool SchedulerShellServices::isDaemonStartedWithin5mins()
{
    return mController.isDaemonStartedWithin5mins();
}

void SchedulerShellServices::deduplicationCheckMethodWithDetails(const QVariantMap &details)
{
    if (const auto checks = mController.messageHandlers().deduplication)
        checks->deduplicationCheckMethodWithDetails(details);
}

void SchedulerShellServices::checkForRemoteManageIpChangeWithUserInfo(const QVariantMap &lastSignIn,
                                                                      const QString &profile)
{
    ConsoleSessionResets::checkForRemoteManageIpChange(lastSignIn, profile);
}

QVariantMap SchedulerShellServices::getBatteryStatusDetails()
{
    return mController.getBatteryStatusDetails();
}

void SchedulerShellServices::invokeConnectedChannels(const QVariantMap &details, const QString &profile)
{
    if (const auto remote = mController.messageHandlers().remote)
        remote->invokeConnectedChannels(UserDS::userDsObject()->connChannelForProfile(profile), details);
}

void installScheduler(ZazivurAvevezController &controller)
{
    installScheduleLogsController();
    auto scheduler = std::make_shared<QuarvelSchedulerController>(
        std::make_shared<SchedulerShellServices>(controller), QuarvelSchedulerController::defaultSettings());
    scheduler->inititalizeScheduler();
    scheduler->startScheduleWatching();
    controller.setSchedulerController(scheduler);
    QuarvelCoreOperationsCoordinator::sharedCoordinator()->setScheduler(scheduler);
}
