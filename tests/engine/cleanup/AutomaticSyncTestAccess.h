#pragma once

#include "engine/cleanup/AutomaticSync.h"

#include <mutex>

class AutomaticSyncTestAccess {
public:
    static AutomaticSync::Outcome lastOutcome(const AutomaticSync &sync)
    {
        std::lock_guard lock(sync.mOutcomeLock);
        return sync.mOutcome;
    }
};
