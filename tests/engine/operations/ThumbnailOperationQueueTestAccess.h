#pragma once

#include "engine/foundation/ThumbnailOperationQueue.h"

#include <mutex>

class ThumbnailOperationQueueTestAccess {
public:
    // Blocks until no batch is waiting, generating or uploading.
    static void waitUntilIdle(ThumbnailOperationQueue &queue)
    {
        std::unique_lock lock(queue.mMutex);
        queue.mIdle.wait(lock, [&queue] { return queue.mBatchesRunning == 0 && queue.mControllers.empty(); });
    }
};
