#include "app/onlinebackup/NetworkDriveBackupSetViewController.h"

#include "app/onlinebackup/BackupViewController.h"

NetworkDriveBackupSetViewController::NetworkDriveBackupSetViewController(OnlineBackupHost &host, QWidget *parent)
    : BackupsetViewController(host, Kind::NetworkDrive, parent)
{
}
