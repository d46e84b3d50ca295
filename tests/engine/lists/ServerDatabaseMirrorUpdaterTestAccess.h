#pragma once

#include "engine/lists/ServerDatabaseMirrorUpdater.h"
#include "common/platform/OperationQueue.h"

class ServerDatabaseMirrorUpdaterTestAccess {
public:
    // Waits until every queued batch and clean-up has run; a batch may queue clean-up work, so the
    // queues are drained until all are empty together.
    static void waitUntilIdle(const ServerDatabaseMirrorUpdater &updater)
    {
        while (updater.isDBUpdateRunning()) {
            updater.mBackupUpdateQueue->waitUntilAllOperationsAreFinished();
            updater.mLinkUpdateQueue->waitUntilAllOperationsAreFinished();
            updater.mMasterDBUpdates->waitUntilAllOperationsAreFinished();
        }
    }
};
