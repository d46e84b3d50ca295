#pragma once

#include "engine/remote/ConsolePollingStatus.h"

#include <chrono>

// The pause between device pushes, shortened.
class ConsolePollingStatusTestAccess {
public:
    static void setDevicePushPause(std::chrono::milliseconds pause)
    {
        ConsolePollingStatus::sDevicePushPauseMs = pause.count();
    }
};
