#pragma once

#include "common/account/AccountType.h"
#include "engine/lists/QuarvelDBFetchTimings.h"
#include "engine/operations/QuarvelCoreOperationManager.h"
#include "engine/operations/QuarvelOperationProcessesFilesCreatorProtocol.h"
#include "common/platform/OperationQueue.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

class DedupFileEnumeration;
class ProfileEnumeration;
class QuarvelDBFetchBackupProcessFileCreator;
class QuarvelDBFetchDedupFlows;

// The manager of an online backup whose lists come from the backup-state database. It prepares the
// database (a fresh enumeration for an account without deduplication, the dedup flows' preparation
// for a dedup account), has its list creator page the rows into lists on the manager's thread,
// starts one engine run per list, shows files the server already holds as synced, and completes
// the operation once, whichever of the list creator, the engine pool or the preparation gets there.
class QuarvelDBFetchBackupManager : public QuarvelCoreOperationManager,
                                    public QuarvelOperationProcessesFilesCreatorProtocol {
public:
    // How a new enumeration object is run; by default startEnumeration() on a detached thread that
    // keeps the object alive.
    using EnumerationRunner = std::function<void(const std::shared_ptr<DedupFileEnumeration> &)>;
    // How the completion waits until the synced-files queue has counted every record handed to
    // it; by default waitUntilAllOperationsAreFinished().
    using SyncQueueWaiter = std::function<void(OperationQueue &)>;

    QuarvelDBFetchBackupManager();
    ~QuarvelDBFetchBackupManager() override;

    void setTimings(const QuarvelDBFetchTimings &timings) { mTimings = timings; }
    QuarvelDBFetchTimings timings() const { return mTimings; }
    void setEnumerationRunner(EnumerationRunner runner) { mEnumerationRunner = std::move(runner); }
    void setSyncQueueWaiter(SyncQueueWaiter waiter) { mSyncQueueWaiter = std::move(waiter); }

    // ---- The run ----
    void startOperationExecutionWithDetails(const CoreOperationRequest &details) override;
    bool initializeBackupOperation();
    void startEnumerationAndDeleteOldDBForVorn();
    // Null when nothing makes enumerations.
    std::shared_ptr<ProfileEnumeration> createFileEnumerationObject(const QString &userName,
                                                                    const QString &profile,
                                                                    const QString &backupsetType);
    void removeEnumerationObject();
    void cancelOperation() override;
    // Every file counted as considered is done: the counts are settled and the operation completed.
    void completeOperationProcessing();

    // ---- List creator ----
    void didCreateFileWithIndex(qint64 index, const QVariantMap &cumulativeStatistics,
                                const QString &fileName) override;
    void didCompleteFileListCreationWithDetails(const QVariantMap &details) override;
    void didFailToWriteRunFile(const QString &reason) override { failForUnwritableRunFile(reason); }
    void updateOperationExtraDataWithKey(const QString &key) override
    {
        QuarvelCoreOperationManager::updateOperationExtraDataWithKey(key);
    }
    void didSkipItem(const QString &path, const QString &reason) override;
    void didSkipUnnamedItems(qint64 count, const QString &reason) override;
    void updateFileCountAndShowPercentage(const QVariantMap &statistics) override;
    void updateSyncFilesCount(const QVariantMap &record) override;
    void showProgressUIForRecords(const QVariantList &records, const QVariantMap &statistics) override;
    bool allEnginesLaunchedAnWaiting() override;
    void didCreateLinkFileWithIndex(qint64 index, const QVariantMap &cumulativeStatistics,
                                    const QString &fileName) override;
    void didCompleteLinkFileCration() override;
    void didCompleteErrorFilesCration() override;

    // ---- Engine pool ----
    bool shouldContinueEngineProcessing() override;
    bool shouldCompleteEngineProcessing() override;
    void enginesControllerDidCompleteAllEnginesProcessing() override;
    void resetParserOutputReceived() override;
    bool shouldStartLinkFileGeneration() override;
    void startLinkFileGeneration() override;
    bool hasPendingLinkFailedFilesOperation() override;
    void completePendingLinkFailedFilesBackupOperation() override;
    bool hasPendingFailedFilesOperation() override;
    void completePendingFailedFilesBackupOperations() override;
    bool shouldSlowDownProgress() const override;

    // ---- Engine runs ----
    bool shouldStartEngineWithEngineNumber(qint64) const;
    bool isDBFetchBackupManager() const override { return true; }
    void updateAndFetchSecondMatchingFileDetailsFromMainDBWithChecksum(const QVariantMap &details) override;
    void addBackupDetailsToAccountDBUpdater(const QVariantMap &details) override;
    void didSendToCollectLinkFailedDetails(const QuarvelFailedLinkEntries &entries) override;

    // ---- Dedup flows ----
    // A link list was written: its totals are taken and a link engine is asked to run it.
    void startLinkList(qint64 index, const QVariantMap &cumulativeStatistics);
    // Ends the run as failed with the reason in its error record and the trace.
    void failOperation(const QString &reason);
    // Files the server already holds, counted before any list.
    void setSyncedFilesFetchedFromDB(quint64 count);
    // Files that did not reach the server although no engine reported them.
    void addFailedFiles(quint64 count);

    // ---- Synced files ----
    void completeSyncQueueOperations();
    static QString xmlEscapeCharacters(const QString &text);

    // ---- State ----
    quint64 nonSyncFileCount() const { return mNonSyncFileCount; }
    void setNonSyncFileCount(quint64 count) { mNonSyncFileCount = count; }
    std::shared_ptr<QuarvelDBFetchBackupProcessFileCreator> listCreator() const { return mCreator; }
    std::shared_ptr<QuarvelDBFetchDedupFlows> dedupFlows() const { return mFlows; }
    OperationQueue &syncProgressQueue() { return *mSyncProgressQueue; }
    AccountType accountType() const;

protected:
    void completeOperation() override;

private:
    // Fails the run when the backup state database refused a write during it.
    void failIfRecordsWereLost();
    void showSyncedRecords(const QVariantList &records, bool dedup);
    void showSyncedFile(const QVariantMap &file);
    void moveSyncedFilesFetchedIntoSyncCount(const QString &traceFormat);
    // Returns once every record handed to the synced-files queue so far is counted.
    void waitForSyncedRecords();
    void countSyncedRecordsHandedOverWhileCompleting();
    bool isRunState(std::initializer_list<qint32> states) const;

    QuarvelDBFetchTimings mTimings;
    EnumerationRunner mEnumerationRunner;
    SyncQueueWaiter mSyncQueueWaiter;
    std::atomic<quint64> mNonSyncFileCount{0};
    std::atomic<qint32> mSyncCheckRetryCount{0};
    std::atomic<bool> mIsDNSRetryError{false};
    std::atomic<bool> mDidComplete{false};
    // How much of the synced-from-database count is already in the sync count; guarded by the
    // stats' lock.
    quint64 mFetchedCountedAsSync = 0;
    std::shared_ptr<QuarvelDBFetchDedupFlows> mFlows;
    std::shared_ptr<QuarvelDBFetchBackupProcessFileCreator> mCreator;
    // Last, so that its blocks, which reach the members above, are done before those go.
    std::unique_ptr<OperationQueue> mSyncProgressQueue;
};

// Makes the engine's operation controllers run this manager for database-driven backups; the
// timings are those of every manager made from then on.
void installDatabaseBackupManager(const QuarvelDBFetchTimings &timings = {});
