#pragma once

#include "engine/foundation/QuarvelDBManager.h"

#include <QStringList>

#include <atomic>
#include <mutex>

class DriverState;

// The paths a driver job's online backup sent, marked as backed up in the backup-state database
// of the job's account and profile, so that the next backup of a dedup account counts them in sync
// instead of sending them again. Paths are queued as the engines report them and written in
// batches of 2,000 and at the job's end (`DriverCancelHandOver`); a continuous backup also puts
// them into the production clean-up table.
class DriverBackedUpFiles : public QuarvelDBManager {
public:
    static constexpr qsizetype kBatch = 2000;

    explicit DriverBackedUpFiles(DriverState &state) : mState(state) {}

    // The marks are the same for every kind of online account.
    void setIsDedupServer(bool) override {}
    // Paths below "/private/" are not the user's files and are left out.
    void addBackedUpFile(const QString &path) override;
    void setIsCDP(bool cdp) override { mIsCDP = cdp; }
    // Moves the queued paths to the working list; a full batch is written at once.
    void updateDBinBackground() override;
    // Writes the working list into the database.
    void updateDataIntoMainDB() override;

private:
    DriverState &mState;
    std::atomic<bool> mIsCDP{false};
    std::mutex mLock;
    QStringList mQueued;
    QStringList mWorking;
};
