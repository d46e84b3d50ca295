#pragma once

#include <QVariant>

// What the engine shell asks of the older in-controller transfer driver.
class LegacyTransferDriver {
public:
    virtual ~LegacyTransferDriver() = default;
    // "ScThrottlechanged": the throttle percentage, as a number or numeric text.
    virtual void bandwidthThrottleVaclueChange(const QVariant &value) = 0;
    // The paused scheduled job reached its cut-off time: the job ends.
    virtual void stopBackupDueToCutoff() = 0;
};
