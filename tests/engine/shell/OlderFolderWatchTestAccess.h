#pragma once

#include "engine/enumeration/FSWatcher.h"
#include "engine/shell/OlderFolderWatch.h"

#include <mutex>

class OlderFolderWatchTestAccess {
public:
    // The paths waiting for a backup; the queued ones join them first, as the check moves them.
    static QStringList pendingPaths(OlderFolderWatch &watch)
    {
        std::lock_guard queue(watch.mQueueLock);
        watch.mCDPBackupFiles << watch.mFilesToBackup.dataArray();
        return watch.mCDPBackupFiles;
    }
    // Waits until the watcher's kernel source is in place (false when it gave up or none runs).
    static bool waitUntilWatching(const OlderFolderWatch &watch, int timeoutMs)
    {
        return watch.mWatcher && watch.mWatcher->waitUntilWatching(timeoutMs);
    }
};
