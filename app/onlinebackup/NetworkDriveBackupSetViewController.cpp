#include "onlinebackup/NetworkDriveBackupSetViewController.h"

#include "onlinebackup/BackupViewController.h"

NetworkDriveBackupSetViewController::NetworkDriveBackupSetViewController(OnlineBackupHost &host, QWidget *parent)
    : BackupsetViewController(host, Kind::NetworkDrive, parent)
{
}
