#pragma once

#include <QVariantMap>

// The updater of an account's server-database mirror for one (account, profile): during a backup
// of a dedup account it turns each uploaded or linked file into a row of the account mirror (or,
// while the mirror is not complete, of the backup-state database's checksum table), and cleans up
// after the backup. The engine's lists layer installs the real one.
class QVServerDatabaseUpdater {
public:
    virtual ~QVServerDatabaseUpdater() = default;
    // A backup starts: counts and the completion mark are reset.
    virtual void startServerDBWatcher() {}
    // One uploaded file ({FILE_PATH, CHECKSUM, FULLPATH_SEEKID, VERSION, SOFT_LINK}); a record
    // with SOFT_LINK 1 was linked and belongs to addLinkRecords.
    virtual void addBackupRecords(const QVariantMap &record) { (void)record; }
    virtual void addLinkRecords(const QVariantMap &record) { (void)record; }
    // Writes the backup records still batched for the mirror.
    virtual void completePedingBackupRecordsUpdates() {}
    virtual bool hasPendingBackupRecords() const { return false; }
    virtual bool isBackupUpdatesRunning() const { return false; }
    virtual bool isDBUpdateRunning() const { return false; }
    // The backup completed: what waits is written, later batches are no longer redirected.
    virtual void setCompletionStatus() {}
    // Queues the end-of-backup clean-up of the backup-state database.
    virtual void updateMasterDBOnBackupCompletion() {}
};
