#pragma once

#include "engine/lists/QuarvelDBFetchDedupFlows.h"

// A dedup backup without links and retries: the preparation waits for a running checksum pass of
// the enumeration and goes on, every listed record is uploaded (duplicates of a checksum too),
// nothing is linked and nothing waits for a retry.
class QuarvelDBFetchDefaultDedupFlows : public QuarvelDBFetchDedupFlows {
public:
    bool prepareBackup(QuarvelDBFetchBackupManager &manager) override;

    QVariantList backupRecordsForPage(QuarvelDBFetchBackupProcessFileCreator &creator,
                                      const QVariantMap &uniqueRecords, quint64 offset, quint64 maxRowId,
                                      const QVariantMap &duplicateRecords,
                                      bool enumerationInProgress) override;
    qsizetype pendingServerLinkCount() const override { return 0; }
    void startLinkForServerDBMatch(QuarvelDBFetchBackupProcessFileCreator &) override {}
    void fetchMissedRecordsForLinkInPreviousBatch(QuarvelDBFetchBackupProcessFileCreator &) override {}
    void dropServerLinks() override {}
    quint64 totalServerLinkFilesWriteIntoInputFile() const override { return 0; }
    quint64 totalLinkFilesWriteIntoInputFile() const override { return 0; }

    bool shouldStartLinkFileGeneration(QuarvelDBFetchBackupManager &) override { return false; }
    void startLinkFileGeneration(QuarvelDBFetchBackupManager &) override {}
    void addBackupDetailsToAccountDBUpdater(QuarvelDBFetchBackupManager &, const QVariantMap &) override {}
    void updateAndFetchSecondMatchingFileDetailsFromMainDBWithChecksum(QuarvelDBFetchBackupManager &,
                                                                       const QVariantMap &) override
    {
    }
    bool hasPendingFailedFilesOperation(QuarvelDBFetchBackupManager &) override { return false; }
    void completePendingFailedFilesBackupOperations(QuarvelDBFetchBackupManager &) override {}
    void didSendToCollectLinkFailedDetails(QuarvelDBFetchBackupManager &,
                                           const QuarvelFailedLinkEntries &) override
    {
    }
    bool hasPendingLinkFailedFilesOperation(QuarvelDBFetchBackupManager &) override { return false; }
    void completePendingLinkFailedFilesBackupOperation(QuarvelDBFetchBackupManager &) override {}
    void didCreateLinkFileWithIndex(QuarvelDBFetchBackupManager &, qint64, const QVariantMap &,
                                    const QString &) override
    {
    }
    void didCompleteLinkFileCration(QuarvelDBFetchBackupManager &) override {}
    void didCompleteErrorFilesCration(QuarvelDBFetchBackupManager &) override {}
    void completeServerDatabaseUpdates(QuarvelDBFetchBackupManager &) override {}
    void operationEnded() override {}
};
