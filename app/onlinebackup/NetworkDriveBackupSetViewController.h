#pragma once

#include "app/onlinebackup/BackupsetViewController.h"

// The network-drive backup-set pane of the Online Backup tab: the set pane of the network-drive
// kind (the paths on network and external drives), beside the online set's pane.
class NetworkDriveBackupSetViewController : public BackupsetViewController {
public:
    explicit NetworkDriveBackupSetViewController(OnlineBackupHost &host, QWidget *parent = nullptr);
};
