#pragma once

#include <QVariantMap>

// Continuous backup of the console profile, as the engine shell drives it.
class QuarvelVornCDPBackupController {
public:
    virtual ~QuarvelVornCDPBackupController() = default;
    // "CDPTimer": re-reads the pair's continuous-backup settings and starts, restarts or stops.
    virtual void receivedCDPUpdateMessageWithDetails(const QVariantMap &details) = 0;
};
