#pragma once

#include "engine/runner/QuarvelEngineReports.h"

#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QuarvelDBFetchBackupManager;
class QuarvelDBFetchBackupProcessFileCreator;

// The parts of a dedup account's database-driven backup that hand content over between files of
// the same checksum: the preparation with its file-index sync check, the matching of listed rows
// against what the account already holds (link lists), the post-upload link pass, and the retries
// of failed uploads and failed links. The manager and its list creator reach them only here; the
// default object keeps a backup going without any of them (see QuarvelDBFetchDefaultDedupFlows).
class QuarvelDBFetchDedupFlows {
public:
    using Factory = std::function<std::shared_ptr<QuarvelDBFetchDedupFlows>()>;

    virtual ~QuarvelDBFetchDedupFlows() = default;

    // The flows of a new backup; the default object unless a factory is set (null restores it).
    // Both are defined with the default object.
    static std::shared_ptr<QuarvelDBFetchDedupFlows> make();
    static void setFactory(Factory factory);

    // ---- Preparation, on the manager's thread ----
    // Checksums, sync check and counts before listing; false ends the run (the flows have then
    // completed it or failed it).
    virtual bool prepareBackup(QuarvelDBFetchBackupManager &manager) = 0;

    // ---- Listing, on the manager's thread ----
    // The records of one master page still to be uploaded: what the link matching leaves of the
    // unique records (and of their duplicates).
    virtual QVariantList backupRecordsForPage(QuarvelDBFetchBackupProcessFileCreator &creator,
                                              const QVariantMap &uniqueRecords, quint64 offset,
                                              quint64 maxRowId, const QVariantMap &duplicateRecords,
                                              bool enumerationInProgress) = 0;
    // Link lines found at listing time that wait for their list.
    virtual qsizetype pendingServerLinkCount() const = 0;
    // Writes the next link list of those lines (at most 4,000).
    virtual void startLinkForServerDBMatch(QuarvelDBFetchBackupProcessFileCreator &creator) = 0;
    // On an empty page during enumeration: rows the matching left for a first copy still waiting.
    virtual void
    fetchMissedRecordsForLinkInPreviousBatch(QuarvelDBFetchBackupProcessFileCreator &creator) = 0;
    // Listing ended: pending link lines are dropped.
    virtual void dropServerLinks() = 0;
    virtual quint64 totalServerLinkFilesWriteIntoInputFile() const = 0;
    virtual quint64 totalLinkFilesWriteIntoInputFile() const = 0;

    // ---- Engine pool and engine runs ----
    virtual bool shouldStartLinkFileGeneration(QuarvelDBFetchBackupManager &manager) = 0;
    virtual void startLinkFileGeneration(QuarvelDBFetchBackupManager &manager) = 0;
    virtual void addBackupDetailsToAccountDBUpdater(QuarvelDBFetchBackupManager &manager,
                                                    const QVariantMap &details) = 0;
    virtual void
    updateAndFetchSecondMatchingFileDetailsFromMainDBWithChecksum(QuarvelDBFetchBackupManager &manager,
                                                                  const QVariantMap &details) = 0;
    virtual bool hasPendingFailedFilesOperation(QuarvelDBFetchBackupManager &manager) = 0;
    virtual void completePendingFailedFilesBackupOperations(QuarvelDBFetchBackupManager &manager) = 0;
    virtual void didSendToCollectLinkFailedDetails(QuarvelDBFetchBackupManager &manager,
                                                   const QuarvelFailedLinkEntries &entries) = 0;
    virtual bool hasPendingLinkFailedFilesOperation(QuarvelDBFetchBackupManager &manager) = 0;
    virtual void completePendingLinkFailedFilesBackupOperation(QuarvelDBFetchBackupManager &manager) = 0;
    virtual void didCreateLinkFileWithIndex(QuarvelDBFetchBackupManager &manager, qint64 index,
                                            const QVariantMap &statistics, const QString &fileName) = 0;
    virtual void didCompleteLinkFileCration(QuarvelDBFetchBackupManager &manager) = 0;
    virtual void didCompleteErrorFilesCration(QuarvelDBFetchBackupManager &manager) = 0;
    // The backup of a dedup account completes: the server-database updater records its end and
    // brings the master database up to date.
    virtual void completeServerDatabaseUpdates(QuarvelDBFetchBackupManager &manager) = 0;
    // The run ends; queued work is dropped.
    virtual void operationEnded() = 0;
};
