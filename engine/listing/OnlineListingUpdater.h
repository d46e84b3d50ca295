#pragma once

#include "engine/foundation/QuarvelDBManager.h"
#include "engine/listing/PackedPathSet.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Follows an online backup and records what was uploaded. Storage-service accounts get their
// uploads marked as backed up in the backup-state database once 2,000 are gathered, 2,000 to a
// call, and once more when the backup completes (a continuous backup of a plain account also adds
// them to the production cleanup table); rsync-type accounts (server type 3) get one row per
// uploaded file in a journal of the online listing, which the listing poll merges. A thread of its
// own ticks every 3 s; when the paths waiting for it reach kPendingBytesLimit, it is woken at once
// and the caller waits until it has taken them, so a backup that reports files faster than the
// database marks them holds a bounded set, not every file of the backup.
class OnlineListingUpdater : public QuarvelDBManager {
public:
    static constexpr int kMarkBatch = 2000;
    static constexpr qsizetype kPendingBytesLimit = 4 * 1024 * 1024;
    // How long a caller waits for the take; past it the set may grow until the next take, so that
    // a database that hangs slows the backup no further.
    static constexpr std::chrono::seconds kTakeWait{10};

    OnlineListingUpdater();
    ~OnlineListingUpdater() override;

    void setIsDedupServer(bool isDedup) override { mIsDedupServer = isDedup; }
    void setCoreOperationUserObject(const ListingJobDetails *manager) override;
    void setMDBOperationDone(bool) override {}
    void setIsCDP(bool cdp) override { mIsCDP = cdp; }
    void addBackedUpFile(const QString &path) override;
    void setIsOperationFinished(bool) override {}
    void updateDBinBackground() override;
    void updateDataIntoMainDB() override;
    void stopDBOperation() override;
    // Has the updater's thread write what is queued now, and waits for it at most `limit`.
    bool waitForQueuedWrites(std::chrono::milliseconds limit) override;

    // For tests: the tick interval and an immediate tick.
    void setTickInterval(std::chrono::milliseconds interval) { mTick = interval; }
    void tick();
    QString pathToUpdate() const;
    // The 8 values of the online listing row of an uploaded file, or nothing for a folder or a
    // missing item.
    QVariantList listingRow(const QString &path) const;

private:
    void startDBOperation();
    void run();
    void setLDBDetailsPList(const ListingJobDetails *manager);
    void writeJournalRows(const PackedPathSet &paths);
    void waitForPendingToBeTaken();
    // Under mLock, once mFilesToBackup has been taken.
    void tookPending();
    // Once the updater stops: callers waiting for a take go on.
    void releaseTakeWaiters();

    mutable std::mutex mLock;
    PackedPathSet mFilesToBackup;
    PackedPathSet mBackupFileArray;
    std::condition_variable mTaken;
    bool mTakeOverdue = false;
    QString mPathToUpdate;
    QString mUserName;
    QString mProfileName;
    QString mMpcName;
    QString mDetailsPath;
    qint32 mServerType = 0;
    std::atomic<bool> mIsDedupServer{false};
    std::atomic<bool> mIsCDP{false};
    std::atomic<bool> mDrainThenStop{false};
    std::atomic<bool> mQuit{false};
    std::chrono::milliseconds mTick{3000};
    std::mutex mThreadLock;
    std::condition_variable mWake;
    // Requests to write at once, and the last one written (under mThreadLock).
    quint64 mWriteRequested = 0;
    quint64 mWriteDone = 0;
    std::condition_variable mWritten;
    std::thread mThread;
};
