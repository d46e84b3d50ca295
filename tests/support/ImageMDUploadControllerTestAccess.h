#pragma once

#include "engine/foundation/ImageMDUploadController.h"

#include <chrono>
#include <mutex>

// The tests' hold on the image metadata uploads: shorter pauses, and a wait for every batch.
class ImageMDUploadControllerTestAccess {
public:
    // The pauses between rename tries (also the poll of a running batch) and between uploads
    // (5 s and 60 s).
    static void setWaits(std::chrono::milliseconds renameWait, std::chrono::milliseconds uploadWait)
    {
        ImageMDUploadController::sRenameWaitMs = renameWait.count();
        ImageMDUploadController::sUploadWaitMs = uploadWait.count();
    }

    // Returns when no batch of any uploader runs.
    static void waitForRunningBatches()
    {
        std::unique_lock lock(ImageMDUploadController::sBatchesLock);
        ImageMDUploadController::sBatchesEnded.wait(
            lock, [] { return ImageMDUploadController::sBatchesRunning == 0; });
    }
};
