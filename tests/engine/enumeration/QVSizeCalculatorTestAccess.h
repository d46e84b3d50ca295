#pragma once

#include "engine/enumeration/QVSizeCalculator.h"

#include <mutex>

class QVSizeCalculatorTestAccess {
public:
    // The rests of every size walk a test starts.
    static void setTimings(QVSizeCalculator::Timings timings)
    {
        std::lock_guard lock(QVSizeCalculator::sTimingsLock);
        QVSizeCalculator::sTimings = timings;
    }
};
