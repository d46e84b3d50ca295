#pragma once

#include <QVariantMap>

// Start, pause, resume and stop requests of backups and restores, and throttle changes.
class CoreOperationRouting {
public:
    virtual ~CoreOperationRouting() = default;
    // "clientCoreOperation".
    virtual void receivedCoreOperationMessageWithDetails(const QVariantMap &details) = 0;
    // "bandwidthThrottleChanged".
    virtual void receivedBandwidthThrottleChangedMessageWithDetails(const QVariantMap &details) = 0;
};
