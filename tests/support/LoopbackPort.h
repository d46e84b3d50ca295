#pragma once

#include <QtGlobal>

// Ports on 127.0.0.1 for the servers a test starts itself.
class LoopbackPort {
public:
    // A port nothing listens on right now, for a server that binds it later (a child process): one
    // the system does not hand out by itself, and no other test process of the machine is given.
    static quint16 unused();
    // Waits until something on the port takes connections.
    static bool accepts(quint16 port, int milliseconds = 10000);
};
