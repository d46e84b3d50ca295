#pragma once

// The updater of an account's server-database mirror for one (account, profile).
class QVServerDatabaseUpdater {
public:
    virtual ~QVServerDatabaseUpdater() = default;
    // Writes the backup and link records still batched for the mirror.
    virtual void completePedingBackupRecordsUpdates() {}
    // Starts watching for the records of a backup.
    virtual void startServerDBWatcher() {}
};
