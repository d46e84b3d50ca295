#pragma once

#include "engine/driver/DriverListFiles.h"
#include "engine/driver/DriverState.h"

#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class OperationQueue;

// The upload side of the driver's dedup and database-fed flows: file records become the two
// engines' lists (odd positions to engine one), records already backed up are counted in sync
// and never listed, and each engine is started once on its first list. Link runs go through a
// queue of the job, at most four at once.
class DriverDedupUploads {
public:
    static constexpr int kLinkQueueWidth = 4;

    struct Hooks {
        std::function<bool()> cancelled;
        // Starts the engine on a list (on the main thread, waited for).
        std::function<void(int engine, const QString &list)> startEngine;
        // A file found in sync: {FILE_PATH, FILE_SIZE, "transferMode": "[Sync File]"}.
        std::function<void(const QVariantMap &record)> syncedFile;
    };

    DriverDedupUploads(DriverState &state, const DriverListFiles &files, int accountType, Hooks hooks);
    ~DriverDedupUploads();

    void writeForUpload(const QVariantList &records);
    OperationQueue &linkQueue();

    // The engine input line of a file record with a checksum (the bare path without one).
    static QString engineLine(const QVariantMap &record);

    // Files left to show of a raw count: never below 0.
    static qint64 remainingFiles(qint64 rawRemaining);
    // The same before the floor: the job's file count (the larger of the two counts when the
    // expected one is 0 or smaller) less the files done.
    static qint64 rawRemainingFiles(const DriverState &state);

private:
    DriverState &mState;
    const DriverListFiles &mFiles;
    const int mAccountType;
    Hooks mHooks;
    std::unique_ptr<OperationQueue> mLinkQueue;
};
