#pragma once

#include "engine/foundation/ClientQVXattrBackupManager.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Extended attributes of the Time Machine folders of a driver job: before the transfer the
// attributes of each database of the backup set are saved into side files in a numbered staging
// folder and uploaded beside the data; after a restore the restored side files are put back,
// folder by folder, at most six levels below the restore location. What is put back is only ever
// "user." attributes, set without following links and only inside the restore location (the
// attribute saver's rules).
class DriverAttributes {
public:
    static constexpr int kMaxRestoreDepth = 6;

    struct Backup {
        // "<RootUserFolder>/TimeMachine/", made again for each job.
        QString stagingRoot;
        // This computer's folder on the server ("/" or its own folder).
        QString destinationPath;
        ClientQVXattrBackupManager::Account account;
        std::shared_ptr<ClientQVXattrBackupManager> manager;
        std::function<void(const QString &)> trace;
    };
    // Answers the staging folders made, one per database, in order.
    static QStringList backupXattributes(const QStringList &backupSet, const Backup &backup);

    // The folders a finished restore put its entries in: the entry's last component below the
    // restore location for a storage-service account, its first component otherwise.
    static QStringList restoredFolders(const QStringList &entries, const QString &restoreLocation, bool storageAccount);

    using Reset = std::function<void(const QString &folder)>;
    // Walks the folder (no hidden entries, no links) and resets each database found.
    static void restoreXattributes(const QString &folder, const QString &restoreLocation, const Reset &reset);
    // The saver's own reset, inside the restore location only.
    static Reset saverReset(const QString &restoreLocation);
};
