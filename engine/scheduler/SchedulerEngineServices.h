#pragma once

#include <QString>
#include <QVariantMap>

// What the scheduler asks of the engine controller above it; the engine shell installs it.
class SchedulerEngineServices {
public:
    virtual ~SchedulerEngineServices() = default;

    // Routed like a client's request, with start type 1.
    virtual void startScheduleOperationWithDetails(const QVariantMap &details) = 0;
    // Cancellation types: 1 cut-off time reached, 2 low battery.
    virtual void stopOperationForOpDetails(const QVariantMap &details, int cancellationType) = 0;
    virtual bool isVornCDPBackupRunning(const QVariantMap &details) = 0;
    virtual void stopVornCDPBackupOperationWithDetails(const QVariantMap &details) = 0;
    virtual bool isDaemonStartedWithin5mins() = 0;
    // {"Profile", "UserName", "Deduplication", "DeviceId"}.
    virtual void deduplicationCheckMethodWithDetails(const QVariantMap &details) = 0;
    virtual void checkForRemoteManageIpChangeWithUserInfo(const QVariantMap &lastSignIn,
                                                          const QString &profile) = 0;
    // The console's schedule list changed: {"BackupType", "Profile", "UserName", "ChannelType"}.
    // The first power source in the platform's words ("Current Capacity", "Is Charging",
    // "Power Source State"); empty without a battery.
    virtual QVariantMap getBatteryStatusDetails() = 0;
    virtual void invokeConnectedChannels(const QVariantMap &details, const QString &profile) = 0;
};
