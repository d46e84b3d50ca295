#pragma once

#include "engine/driver/DriverRsyncControl.h"
#include "common/account/SSLTunnel.h"

#include <QString>

class DriverRsyncControlTestAccess {
public:
    // The configuration text the tunnel is started with; null when a value would break its lines.
    static QString tunnelConfiguration(const DriverRsyncControl &control)
    {
        const DriverRsyncControl::Tunnel t = control.tunnel();
        return SSLTunnel::configurationText(t.server, t.proxy, t.paths.pidFile, t.paths.caFile);
    }
};
