#pragma once

#include "engine/driver/DriverSessionSizes.h"

// The sizes an engine child's runner keeps.
class DriverSessionSizesTestAccess {
public:
    static DriverSessionSizes::Values values(const DriverSessionSizes &sizes)
    {
        std::lock_guard lock(sizes.mLock);
        return sizes.mValues;
    }
};
