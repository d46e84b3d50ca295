#pragma once

#include "common/account/AccountType.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class DriverState;
class QuarvelDBManager;

// What a cancelled or ended driver backup hands to the databases: the backed-up paths still
// queued for the listing, and the dedup checksum table, which is emptied once per job.
class DriverCancelHandOver {
public:
    struct Parts {
        // The listing-record queue of the job; none when the job kept no listing.
        std::shared_ptr<QuarvelDBManager> listing;
        // Empties the account's checksum table of the profile for "Local" or "Online"; the
        // account's database controller unless a test stands in.
        std::function<bool(const QString &account, const QString &profile, const QString &backupType)>
            emptyChecksumTable{};
        // Stops the dedup flow's one-shot engine runs that still run.
        std::function<void()> stopDedupRuns{};
        // Lets the engines' last records arrive before the hand-over.
        std::chrono::milliseconds settle{2000};
    };

    DriverCancelHandOver(DriverState &state, Parts parts);

    // On the caller's thread, waiting `settle` first. The checksum table goes only for a dedup
    // account of the checksum-and-link flow (type 1).
    void updateStatusCleanInDBInBackground(AccountType accountType);
    // Clears `mIsBackupRunning`; the first call of a job stops the dedup runs and empties the
    // checksum table, a later one only traces "already Called".
    void stopExecutionAndResetDBForBackupCancellation();

private:
    QString backupType() const;

    DriverState &mState;
    Parts mParts;
};
