#pragma once

#include "engine/cleanup/PeriodicCleanup.h"

#include <mutex>

class PeriodicCleanupTestAccess {
public:
    static PeriodicCleanup::Outcome lastOutcome(const PeriodicCleanup &cleanup)
    {
        std::lock_guard lock(cleanup.mOutcomeLock);
        return cleanup.mOutcome;
    }
};
