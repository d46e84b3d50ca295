#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

class DriverState;

// The database-fed upload loop of the driver for a dedup account of type 2: the backup-state
// database is read page by page while the walk of the set may still run, and the files are handed
// to the upload list writer in slices of 2,000 once 8,000 wait (a local backup gathers them all).
// The walk's end is confirmed by two empty pages in a row before the loop leaves. The production
// loop of an online account without dedup does the same over a walk it starts again itself.
class DriverDatabaseLoops {
public:
    static constexpr qsizetype kHandOverAt = 8000;
    static constexpr qsizetype kSlice = 2000;
    struct Hooks {
        // A page after `offset`: file records keyed by path, with "ROW_ID" and "TOTAL_FILE_SIZE".
        std::function<QVariantMap(quint64 offset, bool pendingOnly)> fetchPage;
        std::function<bool()> enumerationInProgress;
        std::function<int()> checksumStatus;
        // {"fileCount", "fileSize"} of all files and of the files not in sync; empty when unreadable.
        std::function<QVariantMap()> fileTotals;
        std::function<QVariantMap()> nonSyncTotals;
        std::function<void(const QVariantList &records)> writeForUpload;
        // Both engines idle: the stop sequence of the list writing runs.
        std::function<bool()> enginesRunning;
        std::function<void()> stopSequence;
        std::function<void()> updateStatusClean;
        std::function<void()> addEjectedVolumes;
        std::function<void()> cleanUpSection;
        // "Progress" with "State" "SizeCalculated".
        std::function<void(const QVariantMap &message)> sendProgress;
        // Waits between pages; answers early on a cancel.
        std::function<void(std::chrono::seconds)> wait;
        std::function<void(const QString &line)> scheduleTrace;

        // Production loop only: the database is emptied and a new walk of the set started; false
        // when no walk could be made (the loop then leaves at once).
        std::function<bool()> restartWalk;
        // A page of the walked files that are not excluded, as `fetchPage`.
        std::function<QVariantMap(quint64 offset)> fetchEnumeratedPage;
        // The walk has ended: its exclusions and ejected volumes are taken and it is let go.
        std::function<void()> takeWalkResults;
        std::function<void()> stopWalk;

        // Older combined loop only: a page of the set's files as `fetchPage`, the metadata check of
        // a page's records (the records to upload; nothing when cancelled or unanswered), the
        // stop of the job's one-shot engine runs, and the session's continuous-protection mark off.
        std::function<QVariantMap(quint64 offset)> fetchFilesPage;
        std::function<std::optional<QVariantList>(const QVariantMap &records)> metadataCheck;
        std::function<void()> stopOneShotRuns;
        std::function<void()> cdpOff;
    };

    DriverDatabaseLoops(DriverState &state, Hooks hooks);

    void fetchRecordsForNonDedupUser();
    // False when the walk could not be started again (nothing was read).
    bool fetchRecordsForProductionUser();
    // The older loop: each page goes through the engine's metadata check and only the files it
    // reports changed are uploaded, 1,900 at a time.
    void fetchRecordsFromDBAndUpload();
    static constexpr qsizetype kCombinedHandOver = 1900;

private:
    bool stopRequested();
    void handOver(QVariantList &pending, bool all);
    void totalsStep(bool pendingOnly);
    void productionTotals();
    void reset();
    void waitWhilePaused(bool traced);
    void gather(QVariantList &pending, const QVariantMap &page);
    void sendSizeCalculated();
    void trace(const QString &line) const;

    DriverState &mState;
    Hooks mHooks;
};
