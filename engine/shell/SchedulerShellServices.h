#pragma once

#include "engine/scheduler/SchedulerEngineServices.h"

class ZazivurAvevezController;

// The engine controller's side of the scheduler: starts and stops through the core-operation
// routing, continuous protection, deduplication and the console's channels.
class SchedulerShellServices : public SchedulerEngineServices {
public:
    explicit SchedulerShellServices(ZazivurAvevezController &controller) : mController(controller) {}

    void startScheduleOperationWithDetails(const QVariantMap &details) override;
    void stopOperationForOpDetails(const QVariantMap &details, int cancellationType) override;
    bool isVornCDPBackupRunning(const QVariantMap &details) override;
    void stopVornCDPBackupOperationWithDetails(const QVariantMap &details) override;
    bool isDaemonStartedWithin5mins() override;
    void deduplicationCheckMethodWithDetails(const QVariantMap &details) override;
    void checkForRemoteManageIpChangeWithUserInfo(const QVariantMap &lastSignIn,
                                                  const QString &profile) override;
    QVariantMap getBatteryStatusDetails() override;
    void invokeConnectedChannels(const QVariantMap &details, const QString &profile) override;

private:
    ZazivurAvevezController &mController;
};

// Makes the scheduler, hands it to the controller and the coordinator, migrates the schedule
// files and starts the watcher.
void installScheduler(ZazivurAvevezController &controller);
