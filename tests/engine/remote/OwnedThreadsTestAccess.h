#pragma once

#include "engine/remote/OwnedThreads.h"

// The threads of the set not yet ended.
class OwnedThreadsTestAccess {
public:
    static int running(const OwnedThreads &threads)
    {
        std::lock_guard lock(threads.mLock);
        int count = 0;
        for (const OwnedThreads::Owned &owned : threads.mThreads)
            if (!*owned.done)
                ++count;
        return count;
    }
};
