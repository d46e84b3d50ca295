#pragma once

#include "engine/remote/ConsolePollingFlow.h"

#include <mutex>

// The tests' hold on the console session's pauses and its background work: shorter pauses, the
// resets run in place, the socket's state read.
class ConsolePollingFlowTestAccess {
public:
    // Every pause of the flows made from now on (monitor, channels, pings) scaled.
    static void setPauseScale(double scale) { ConsolePollingFlow::sPauseScale = scale; }
    // The console pages the flow counts as connected.
    static QStringList connectedBrowsers(const ConsolePollingFlow &flow)
    {
        std::lock_guard lock(flow.mLock);
        return flow.mConnected;
    }
};
