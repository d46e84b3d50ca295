#pragma once

#include <QVariantMap>

// Network returns and machine wakes reach every console session: a session whose remote management
// was not running is replaced (`ConsoleSessionResets`); a running one sends its held-back final
// status again (the polling flow's status channel, the web-socket flow's dashboard).
class ConsoleSessionNetworkEvents {
public:
    ConsoleSessionNetworkEvents() = delete;

    // {"Rechability": 1} when the network is reachable.
    static void networkReachability(const QVariantMap &info);
    static void machineSleepWake(bool awake);
};
