#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

// The list creator of a manager: writes the numbered engine input lists of an operation on its
// own threads and reports each list to its manager (QuarvelOperationProcessesFilesCreatorProtocol).
class QuarvelEngineInputFilesCreator {
public:
    virtual ~QuarvelEngineInputFilesCreator() = default;
    virtual void startProcessFileCreation() = 0;
    virtual void stopProcessFileCreation() = 0;
    virtual void initializeExcludeController() {}
    // Backup-set files and folders that no longer exist, and such files the backup-state database
    // still holds ({"FILE_PATH", "BACKUP_STATUS"}).
    virtual QStringList missingFileBackupsetContent() const { return {}; }
    virtual QVariantList missingSyncFileBackupsetContentDetails() const { return {}; }
    virtual QStringList missingFolderBackupsetContent() const { return {}; }
};
