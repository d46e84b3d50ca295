#pragma once

#include "engine/legacy/LegacyDatabasePages.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class LegacyChecksumFlow;

// The database-fed loop of an online backup on the older path: while the walk fills the profile's
// file-state database, pages of it are read from the last row seen and gathered, and the list
// writer gets them in slices (`LegacyDatabasePages`). The loop of a dedup account of type 2 reads
// the pending or considered rows and waits for the checksums too; the loop of a storage account
// reads every walked row. Each loop takes the job's totals once, when it first sees the walk ended
// with rows still coming (else at its end), and ends on its second sight of a finished walk with
// nothing new.
// One pass is one step of the loop; the caller runs the next one after the pass's pause.
class LegacyDatabaseFeed {
public:
    // A dedup account of type 1 is no loop over pages: once the walk and its checksums are done,
    // its checksum and link flow (`checksumFlow`) feeds the job.
    enum class Kind { DedupType2, Storage, DedupType1 };
    struct Page {
        QList<QVariantMap> rows;
        qint64 lastRowId = 0;
        quint64 bytes = 0;
    };
    struct Totals {
        quint64 files = 0;
        quint64 bytes = 0;
    };
    // Why the loop ends at the top of a pass: the job cancelled, stopped or failed (its error
    // code), or its engines out of retries; and whether the account ran out of quota.
    struct StopFlags {
        bool cancelled = false;
        int errorCode = 0;
        bool stopped = false;
        bool retriesSpent = false;
        bool quotaExceeded = false;
        bool any() const { return cancelled || errorCode != 0 || stopped || retriesSpent; }
    };
    struct Hooks {
        std::function<Page(qint64 offset)> readPage;
        std::function<bool()> walkInProgress;
        // Dedup type 2: the checksums of the walked files are all made.
        std::function<bool()> checksumsDone;
        // Rows for the list writer.
        std::function<void(const QList<QVariantMap> &rows)> handOver;
        // Reads the job's totals from the database (once).
        std::function<void()> totals;
        // The source's reader of those totals (none when they cannot be read); the transfer
        // manager turns them into the job's through `totals`.
        std::function<std::optional<Totals>()> readTotals;
        // Dedup type 2: how many rows wait to be backed up (none when not known).
        std::function<quint64()> pendingLeft;
        // Cancelled, stopped, failed or out of retries: the loop ends at the top of a pass.
        std::function<StopFlags()> stopFlags;
        std::function<bool()> paused;
        std::function<void(const QString &line)> trace;
        std::shared_ptr<LegacyChecksumFlow> checksumFlow;
    };
    struct Pass {
        bool done = false;
        std::chrono::milliseconds pause{0};
    };

    LegacyDatabaseFeed(Kind kind, bool onlineBackup, Hooks hooks);

    Pass pass();
    // Runs passes until the loop ends, each after the previous pass's pause through `later`, then
    // tells `ended` what `finish` answers. The feed must outlive the run or be stopped first.
    using Later = std::function<void(std::chrono::milliseconds pause, std::function<void()> then)>;
    void run(Later later, std::function<void(bool nothingToRun)> ended);
    // After the last pass: a finished loop hands the rest over; a stopped one drops it. True when
    // the job has nothing to run (no row was ever handed over) and ends by itself.
    bool finish();

    bool stoppedEarly() const { return mStopped; }
    // A loop stopped without an error code (and, for a dedup account, within its quota): the job
    // is ended formally rather than left to its engines.
    bool exitFormally() const { return mExitFormally; }
    // Rows the database still holds as waiting to be backed up, per the source.
    quint64 pendingLeft() const { return mHooks.pendingLeft ? mHooks.pendingLeft() : 0; }
    quint64 filesConsidered() const { return mFiles; }
    quint64 bytesConsidered() const { return mBytes; }

private:
    void give(const QList<QVariantMap> &rows);
    // The job's totals from the database, once: when the walk is first seen ended while rows
    // still come, else at the loop's end.
    void takeTotals();
    void trace(const QString &line) const;
    StopFlags stopFlags() const { return mHooks.stopFlags ? mHooks.stopFlags() : StopFlags{}; }

    Kind mKind;
    Hooks mHooks;
    LegacyDatabasePages mPages;
    qint64 mOffset = 0;
    quint64 mFiles = 0;
    quint64 mBytes = 0;
    bool mEndSeen = false;     // a finished walk was seen once with nothing new
    bool mTotalsTaken = false; // the totals step ran
    bool mStopped = false;
    bool mExitFormally = false;
    bool mDone = false;
    bool mHandedAny = false;
};
