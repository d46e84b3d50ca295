#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

class DriverState;

// The start of the driver's dedup flow: after the sync check and the enumeration's checksum pass,
// the backup-state database's totals decide the run. A run whose files are all in sync ends at
// once; an account of type 1 goes on to the checksum table and the checksum and link loop, an
// account of type 2 to the database-fed loop.
class DriverChecksumFlow {
public:
    struct Hooks {
        // The backup-timer data of the schedule's profile is dropped (online backups).
        std::function<void()> removeTimerData;
        std::function<bool()> syncCheck;
        // Waits for the enumeration's checksum pass; false when the job was cancelled meanwhile.
        std::function<bool()> waitForChecksums;
        std::function<bool()> enumerationInProgress;
        // 2 once the checksums are made.
        std::function<int()> checksumStatus;
        // {"fileCount", "fileSize"} of all, synced and not synced files; empty when unreadable.
        std::function<QVariantMap()> fileTotals;
        std::function<QVariantMap()> syncTotals;
        std::function<QVariantMap()> nonSyncTotals;
        std::function<int()> accountType;
        std::function<void()> addEjectedVolumes;
        std::function<void()> cleanUpSection;
        // Account type 1, in this order.
        std::function<void()> updateConsidered;
        std::function<void()> deleteChecksumRecords;
        std::function<void()> addUniqueChecksums;
        std::function<void()> fetchChecksumsAndUpload;
        // Account type 2.
        std::function<void()> fetchForNonDedupUser;
        std::function<void(const QString &line)> dedupTrace;
    };

    DriverChecksumFlow(DriverState &state, Hooks hooks);

    void processChecksumData();

    struct TableHooks {
        // Inserts the profile's unique checksums into the checksum table; false when it failed.
        std::function<bool()> insertUniqueChecksums;
        std::function<bool()> cancelled;
        // The database reset and end of a cancelled flow.
        std::function<void()> stopForCancel;
        std::function<void(const QString &line)> dedupTrace;
        std::function<void(const QString &line)> daemonTrace;
    };
    // The checksum table of the run; a cancel seen afterwards ends the flow.
    static void addUniqueChecksumsIntoChecksumTable(DriverState &state, const QString &userName,
                                                    const QString &profile, const TableHooks &hooks);

private:
    void trace(const QString &line) const;

    DriverState &mState;
    Hooks mHooks;
};
