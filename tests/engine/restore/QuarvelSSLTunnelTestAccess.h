#pragma once

#include "engine/operations/QuarvelSSLTunnel.h"
#include "common/platform/ProcessTable.h"

#include <mutex>

class QuarvelSSLTunnelTestAccess {
public:
    using Kind = QuarvelSSLTunnel::Kind;

    // Moves the tunnel of that kind to free ports.
    static void setPorts(const QuarvelSSLTunnel::Ports &ports, Kind kind = Kind::Restore)
    {
        std::lock_guard lock(QuarvelSSLTunnel::state().lock);
        QuarvelSSLTunnel::state().of(kind).ports = ports;
    }
    // The process id of the running tunnel of that kind the engine started, 0 when there is none.
    static qint64 runningProcessId(Kind kind = Kind::Restore)
    {
        std::lock_guard lock(QuarvelSSLTunnel::state().lock);
        const qint64 pid = QuarvelSSLTunnel::state().of(kind).pid;
        return pid > 0 && !ProcessTable::hasEnded(pid) ? pid : 0;
    }
};
