#pragma once

#include "engine/foundation/ThumbnailBackupManager.h"

#include <chrono>

// The pause between failed uploads, shortened, and a wait for the queue's batches.
class ThumbnailBackupManagerTestAccess {
public:
    static void setRetryWait(std::chrono::milliseconds wait)
    {
        ThumbnailBackupManager::sRetryWaitMs = wait.count();
    }
};
