#pragma once

#include "engine/remote/ConsoleSessionStarter.h"

#include <chrono>

class ConsoleSessionStarterTestAccess {
public:
    // The pause after stopping a profile's session (10 s).
    static void setReplacePause(std::chrono::milliseconds pause)
    {
        ConsoleSessionStarter::sReplacePause = pause.count();
    }
};
