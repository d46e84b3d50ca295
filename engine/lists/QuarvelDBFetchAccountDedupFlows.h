#pragma once

#include "engine/lists/QuarvelDBFetchDedupFlows.h"
#include "common/platform/OperationQueue.h"

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class DataBaseController;
class ProfileEnumeration;

// The flows of a dedup account's database-driven backup: the preparation with the file-index
// sync check (QuarvelDBFetchDedupPreparation.cpp), the link flow that links every further file of
// a checksum to its first uploaded copy (QuarvelDBFetchLinkFlow.cpp), and the retry that uploads a
// second file of a checksum whose first upload failed (QuarvelDBFetchFailedFileFlow.cpp).
//
// Link lists go to the link folder and run as link engines; the failed-file retries go through
// the list creator's dedup split, as ordinary backup lists. The two never share a folder: the
// link folder is the link flow's own, the retry writes into the operation folder.
class QuarvelDBFetchAccountDedupFlows : public QuarvelDBFetchDedupFlows {
public:
    QuarvelDBFetchAccountDedupFlows();
    ~QuarvelDBFetchAccountDedupFlows() override;

    // Makes every new database-driven backup use these flows.
    static void install();

    // ---- Preparation ----
    // In order: the device data, the checksum pass, then the sync check and the counts.
    bool prepareBackup(QuarvelDBFetchBackupManager &manager) override;
    // The account's server root and device id from its device information file, when there is one.
    void fetchDeviceIdAndServerRoot(QuarvelDBFetchBackupManager &manager);
    // The sync check, the wait for the checksum pass `pass` (when one was started) and for the
    // mirror updates, then the counts: false when the backup ends here (all in sync, or failed).
    bool processChecksumData(QuarvelDBFetchBackupManager &manager, const std::shared_ptr<ProfileEnumeration> &pass);
    // The profile's online checksum creation has finished.
    static bool isCheckSumCreationComplete(const QString &profile);
    // Rows of the set without a checksum: the enumeration's checksum pass is started for them.
    // Answers the enumeration when a pass runs that the backup waits for.
    std::shared_ptr<ProfileEnumeration> updateChecksumForEnumerator(QuarvelDBFetchBackupManager &manager);
    // Waits for that pass; ends too on a cancel, a failure or a stop of the enumeration, and
    // fails the run when the pass handles no row within the stall limit. False when it failed the run.
    bool waitForChecksumPass(QuarvelDBFetchBackupManager &manager, ProfileEnumeration &enumeration);
    // The sync check: true when the backup may go on.
    bool performSyncCheckWithIndexCommand(QuarvelDBFetchBackupManager &manager);
    // The arguments of one sync-check run (without the executable).
    static QStringList syncCheckArguments(const QString &fileIndex, const QString &deviceId,
                                          const QString &output, const QString &error,
                                          const QString &proxyArgument, const QString &passwordFileArgument,
                                          const QString &privateKeyArgument, const QString &portArgument,
                                          const QString &destination);

    // What one file-index answer asks of the backup-state database and the account mirror.
    struct IndexAnswer {
        QStringList files;   // marked for upload again
        QStringList folders; // their files marked for upload again
        QVariantList accountEntries; // {"fileName", "fullPathSeekID"} to drop from the mirror
        QString lastIndex;           // stored as the account's file index; null when none came
        bool resetAll = false;       // an index of -1 or a new re-creation time of the server database
        QString newCreateTime;       // a re-creation time other than the stored one; empty when none came
    };
    // Reads the engine's file-index answer. `lastCreateTime` is the stored re-creation time (null
    // when none was stored). Reading stops at a cancel, with what was read so far.
    static IndexAnswer readIndexAnswer(const QString &text, const QString &lastCreateTime,
                                       const std::function<bool()> &cancelled = {});
    // Brings the account's backup-state database, stored file index and mirror up to date from an
    // index answer (the re-creation time is kept in the account's "LastCreateTime.txt").
    static void applyIndexAnswer(const QString &user, const QString &profile, const QString &text,
                                 const std::function<void(const QString &)> &trace,
                                 const std::function<bool()> &cancelled = {});
    // Marks every file of the profile's online set for upload again, in the previous-state copy
    // too while the enumeration's checksum creation has not finished (the enumeration still reads
    // the copy then). The result is the main database's.
    static bool resetAllFileStatuses(const QString &user, const QString &profile);

    // ---- Listing ----
    QVariantList backupRecordsForPage(QuarvelDBFetchBackupProcessFileCreator &creator,
                                      const QVariantMap &uniqueRecords, quint64 offset, quint64 maxRowId,
                                      const QVariantMap &duplicateRecords, bool enumerationInProgress) override;
    qsizetype pendingServerLinkCount() const override;
    void startLinkForServerDBMatch(QuarvelDBFetchBackupProcessFileCreator &creator) override;
    void fetchMissedRecordsForLinkInPreviousBatch(QuarvelDBFetchBackupProcessFileCreator &creator) override;
    void dropServerLinks() override;
    quint64 totalServerLinkFilesWriteIntoInputFile() const override { return mTotalServerLinks; }
    quint64 totalLinkFilesWriteIntoInputFile() const override { return mTotalAssociatedLinks; }

    // ---- Engine pool and engine runs ----
    bool shouldStartLinkFileGeneration(QuarvelDBFetchBackupManager &manager) override;
    void startLinkFileGeneration(QuarvelDBFetchBackupManager &manager) override;
    void addBackupDetailsToAccountDBUpdater(QuarvelDBFetchBackupManager &manager,
                                            const QVariantMap &details) override;
    void updateAndFetchSecondMatchingFileDetailsFromMainDBWithChecksum(QuarvelDBFetchBackupManager &manager,
                                                                       const QVariantMap &details) override;
    bool hasPendingFailedFilesOperation(QuarvelDBFetchBackupManager &manager) override;
    void completePendingFailedFilesBackupOperations(QuarvelDBFetchBackupManager &manager) override;
    void didSendToCollectLinkFailedDetails(QuarvelDBFetchBackupManager &manager,
                                           const QuarvelFailedLinkEntries &entries) override;
    bool hasPendingLinkFailedFilesOperation(QuarvelDBFetchBackupManager &manager) override;
    void completePendingLinkFailedFilesBackupOperation(QuarvelDBFetchBackupManager &manager) override;
    void didCreateLinkFileWithIndex(QuarvelDBFetchBackupManager &manager, qint64 index,
                                    const QVariantMap &statistics, const QString &fileName) override;
    void didCompleteLinkFileCration(QuarvelDBFetchBackupManager &manager) override;
    void didCompleteErrorFilesCration(QuarvelDBFetchBackupManager &manager) override;
    void completeServerDatabaseUpdates(QuarvelDBFetchBackupManager &manager) override;
    void operationEnded() override;

    // The link line of a record to a target ({"FILE_PATH", "VERSION", "REPO_NUMBER"}; empty for
    // none): the record's own "TARGET_FILEPATH" stands in for a missing target, a target path
    // holding ":" becomes "NA".
    static QString linkLineForRecord(const QVariantMap &record, const QVariantMap &target);

private:
    enum class LinkKind { Server, Associated };
    std::shared_ptr<DataBaseController> database(const QString &user, const QString &profile) const;
    void formLinks(QuarvelDBFetchBackupProcessFileCreator &creator, const QVariantList &records,
                   const QVariantMap &targets, LinkKind kind);
    // checksum -> link target of the account's own files, when its mirror is downloaded.
    QVariantMap accountMirrorTargets(QuarvelDBFetchBackupProcessFileCreator &creator,
                                     const QStringList &checksums) const;
    // Links the duplicates whose checksum has an uploaded copy; answers how many checksums found none.
    qsizetype linkToUploadedCopies(QuarvelDBFetchBackupProcessFileCreator &creator,
                                   const QVariantMap &duplicateRecords, LinkKind kind);
    bool writeNextLinkList(QuarvelDBFetchBackupProcessFileCreator &creator, LinkKind kind);
    void fetchRecordsForLinkAfterBackupCompletion(QuarvelDBFetchBackupManager &manager);
    void startBackupforLinkFailedFiles(QuarvelDBFetchBackupManager &manager);
    void retryBatch(QuarvelDBFetchBackupManager &manager, QStringList checksums, const QStringList &seekIds,
                    bool final);
    QVariantMap eligibleSecondFiles(QuarvelDBFetchBackupManager &manager, const QStringList &checksums,
                                    const QStringList &seekIds) const;

    mutable std::mutex mLinkLock; // the link lines and the link-list index
    QStringList mServerLinks;
    QStringList mAssociatedLinks;
    quint64 mLinkFileCreationIndex = 0;
    std::atomic<quint64> mTotalServerLinks{0};
    std::atomic<quint64> mTotalAssociatedLinks{0};
    std::atomic<quint64> mPendingRecordsOffset{0};

    std::mutex mLinkFailedLock;
    QVariantList mLinkFailedEntries;

    std::mutex mBackupFailedLock;
    QStringList mBackupFailedChecksums;
    QStringList mBackupFailedSeekIds;

    std::atomic<bool> mEnded{false};
    // Last, so their blocks, which reach the members above, end before those go.
    std::unique_ptr<OperationQueue> mLinkQueue;
    std::unique_ptr<OperationQueue> mErrorQueue;
};
