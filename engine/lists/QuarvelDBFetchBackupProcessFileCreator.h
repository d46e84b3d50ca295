#pragma once

#include "engine/lists/QuarvelDBFetchTimings.h"
#include "engine/operations/QuarvelOperationProcessesFilesCreator.h"

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class DataBaseController;
class QuarvelDBFetchDedupFlows;

// The list creator of the database-driven backup. On the manager's thread it pages the rows of
// the backup-state database that wait for an upload (also while the enumeration still fills it),
// collects them until 4,000 are pending, splits each batch into up to four lists of at most 1,000
// lines balanced by bytes, and tells the manager about files the server already holds. Dedup
// accounts (type 1) page the master view and hand each page to the link matching of the dedup
// flows first; every other account pages the enumerated or considered files.
class QuarvelDBFetchBackupProcessFileCreator : public QuarvelOperationProcessesFilesCreator {
public:
    static constexpr qsizetype kBatchSize = 4000;
    static constexpr qsizetype kListSize = 1000;

    QuarvelDBFetchBackupProcessFileCreator();
    ~QuarvelDBFetchBackupProcessFileCreator() override;

    void startProcessFileCreation() override;
    void stopProcessFileCreation() override;

    // ---- Splits and writers ----
    void splitFileListWithFilesArray(const QVariantList &records);
    // Also entered from the retry flows' threads; one split at a time.
    void splitFileListWithFilesArrayForDedupUser(const QVariantList &records);
    void writeFileForEngineWithFileList(const QStringList &lines, quint64 index,
                                        const QString &name) override;
    void writeFileForEngineWithFileListForDedupUser(const QStringList &lines, quint64 index,
                                                    const QString &name);
    // The dedup line of a database record.
    static QString createFilePathWithChecksumValue(const QVariantMap &record);

    // ---- Missing backup-set files ----
    void fetchSyncStatusForMissingFiles();
    void removeMissingBackupsetFilesFromDB();

    // ---- State questions ----
    bool shouldExitBackup() const;
    bool shouldExitBackupOperation() const;
    bool isEnumerationChecksumComplete() const;
    bool isCDPQueueCompleted() const;
    // Fails the run through the manager, with the reason.
    void failRun(const QString &reason) const;
    void setFailRun(std::function<void(const QString &)> fail) { mFailRun = std::move(fail); }
    void clearDelegateReferenceOnComplteOperation() { setDelegate(nullptr); }

    // ---- The link folder of dedup backups ----
    // The run folder "Link" of the profile's user and the account (no trailing "/"); empty for a
    // profile the machine does not know.
    QString linkOperationPath() const;
    // Empties and makes the folder again as root's run folder, never through a link.
    bool createLinkOpFolder();
    static bool removeLinkOpFolder(const QString &folder);
    // Writes link list "File_<index>" into the link folder; false, with the reason traced, when it
    // could not be written.
    bool writeLinkList(const QStringList &lines, quint64 index);
    // The statistics a new list reports: nil once the totals were taken or the lists are complete.
    QVariantMap statisticsForNewList() const;

    // ---- Fields ----
    quint64 nonSyncFileCount() const { return mNonSyncFileCount; }
    void setNonSyncFileCount(quint64 count) { mNonSyncFileCount = count; }
    quint64 rowOffset() const { return mRowOffset; }
    quint64 fetchInProgressOffSet() const { return mFetchInProgressOffSet; }
    void setFetchInProgressOffSet(quint64 offset) { mFetchInProgressOffSet = offset; }
    quint64 linkFileCreationIndex() const { return mLinkFileCreationIndex; }
    void setLinkFileCreationIndex(quint64 index) { mLinkFileCreationIndex = index; }
    bool isBackupInitiatedWhenEnumInProgress() const { return mIsBackupInitiatedWhenEnumInProgress; }
    bool totalSizeCalculationUpdated() const { return mTotalSizeCalculationUpdated; }
    std::shared_ptr<QuarvelDBFetchDedupFlows> flows() const { return mFlows; }
    void setFlows(std::shared_ptr<QuarvelDBFetchDedupFlows> flows) { mFlows = std::move(flows); }
    QuarvelDBFetchTimings timings() const { return mTimings; }
    void setTimings(const QuarvelDBFetchTimings &timings) { mTimings = timings; }

private:
    void fetchRecordsFromDBAndCreateFileList();
    void fetchRecordsFromDBForDedupAccountAndCreateFileList();
    void splitRecords(const QVariantList &records, bool dedup);
    void writeList(const QStringList &lines, quint64 index, const QString &name, bool dedup);
    // Splits the first 4,000 of backupArray, or all of it when fewer wait.
    // The backup-state database the pages come from, with the counts of a new listing started.
    std::shared_ptr<DataBaseController> beginListing();
    // Before each page: the counts once the enumeration has finished, and any pause sat out.
    void prepareForPage();
    // A page's rows count as considered until the checksums are complete; then, once, the
    // database's own totals are taken.
    void takePageTotals(DataBaseController *database, quint64 count, quint64 bytes, bool *totalsTaken);
    void splitPending(QVariantList &backupArray, bool dedup);
    // Writes one engine list and hands it to the delegate.
    void writeEngineList(const QStringList &lines, quint64 index, const QString &name, bool dedup);
    void showSyncedRecords(const QVariantList &synced, quint64 count, quint64 bytes);
    void updateFileCountsFromEnumerator();
    void updateFileCountsFetched(DataBaseController *database);
    void updateFileCountOnEnumerationCompleteForVorn(DataBaseController *database);
    void updateExtraDataKeysDuringEnumeration();
    std::atomic<bool> mSkippedLinksReported{false};
    void getTotalFileCountFromDB(DataBaseController *database, bool dedup);
    bool isEnumerationInProgress() const;
    qint32 serverType() const;
    void sleepFor(std::chrono::milliseconds pause) const;
    // After a page without rows. A pacing without this pause waits for the database's next
    // notice (rows of the walk, the walk's end) since `seen`, or none once the walk is complete.
    void pauseAfterEmptyPage(const DataBaseController *database, quint64 seen, bool complete) const;

    std::atomic<quint64> mNonSyncFileCount{0};
    std::atomic<quint64> mRowOffset{0};
    std::atomic<quint64> mFetchInProgressOffSet{0};
    std::atomic<quint64> mLinkFileCreationIndex{0};
    std::atomic<bool> mIsBackupInitiatedWhenEnumInProgress{false};
    std::atomic<bool> mTotalSizeCalculationUpdated{false};
    std::mutex mLockBackupFileWrite;
    std::shared_ptr<QuarvelDBFetchDedupFlows> mFlows;
    QuarvelDBFetchTimings mTimings;
    std::function<void(const QString &)> mFailRun;
};
