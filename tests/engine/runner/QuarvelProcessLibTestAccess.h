#pragma once

#include "engine/runner/QuarvelProcessLib.h"

#include <mutex>

class QuarvelProcessLibTestAccess {
public:
    // The running engine's process id; 0 while none runs.
    static qint32 processId(const QuarvelProcessLib &lib)
    {
        std::lock_guard lock(lib.mLock);
        return lib.mRunner ? qint32(lib.mRunner->processId()) : 0;
    }
};
