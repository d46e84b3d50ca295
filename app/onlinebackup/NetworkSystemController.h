#pragma once

#include "app/onlinebackup/FileSystemController.h"

// The data source of the online backup tab's second outline: the network shares and external
// drives whose folders go into the network-drive set. The tree is the selection tree's, kept in
// the network-drive set's own files.
class NetworkSystemController : public FileSystemController {
public:
    explicit NetworkSystemController(QObject *parent = nullptr)
        : FileSystemController(BackupSetFiles::Owner::NetworkDrive, parent)
    {
    }

    // A drive that went away leaves the tree. A deduplicating account keeps it: there the main
    // controller separates the network-drive set when volumes change.
    void volumeUnmounted(const QString &volumePath);
};
