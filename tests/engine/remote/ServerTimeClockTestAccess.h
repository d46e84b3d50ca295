#pragma once

#include "engine/remote/ServerTimeClock.h"

#include <mutex>

class ServerTimeClockTestAccess {
public:
    static bool isRunning(const ServerTimeClock &clock)
    {
        std::lock_guard lock(clock.mLock);
        return clock.mThread.joinable() && !clock.mStop;
    }
};
