#pragma once

#include "engine/enumeration/DedupFileEnumeration.h"
#include "common/platform/OperationQueue.h"
#include "common/platform/SerialQueue.h"

#include <QMutexLocker>
#include <QVariantList>

#include <mutex>

class DedupFileEnumerationTestAccess {
public:
    // The waits of every enumeration a test starts.
    static void setTimings(const DedupFileEnumerationTimings &timings)
    {
        std::lock_guard lock(DedupFileEnumeration::sTimingsLock);
        DedupFileEnumeration::sTimings = timings;
    }
    // The change records the watcher holds, as it would have gathered them.
    static void setCDPChanges(DedupFileEnumeration &enumeration, const QVariantList &changes)
    {
        QMutexLocker lock(&enumeration.mFieldsMutex);
        enumeration.mCDPChanges = changes;
    }
    // Waits until the queued merges of change records are done.
    static void waitForCDPMerges(DedupFileEnumeration &enumeration)
    {
        enumeration.mOpQueueCDPDedup->waitUntilAllOperationsAreFinished();
    }
    // Waits until the mounted-volume work handed to the background so far is done.
    static void waitForVolumeWork(DedupFileEnumeration &enumeration)
    {
        enumeration.mVolumeQueue->sync([] {});
    }
};
