#pragma once

#include <QtGlobal>

// Ports on 127.0.0.1 for the servers a test starts itself.
class LoopbackPort {
public:
    // A port nothing listens on right now.
    static quint16 unused();
    // Waits until something on the port takes connections.
    static bool accepts(quint16 port, int milliseconds = 10000);
};
