#pragma once

#include "views/BackupViewControllerInterface.h"
#include "views/BackupsetViewControllerInterface.h"
#include "views/LocalBackupViewControllerInterface.h"
#include "views/PreferencePaneInterfaces.h"
#include "views/RemoteViewControllerInterface.h"

// The views the shell drives, as the main controller holds them (not owned here).
struct QVViewSet {
    BackupViewControllerInterface *backup = nullptr;
    BackupsetViewControllerInterface *backupset = nullptr;
    BackupsetViewControllerInterface *networkDriveBackupset = nullptr;
    LocalBackupViewControllerInterface *local = nullptr;
    RemoteViewControllerInterface *restore = nullptr;
    SchedulerControllerInterface *scheduler = nullptr;
    SettingsViewControllerInterface *settings = nullptr;
    ExcludeViewControllerInterface *exclude = nullptr;
    PreferenceLoaderInterface *network = nullptr;
    PreferenceLoaderInterface *advance = nullptr;
    SyncViewControllerInterface *sync = nullptr;
    DedupBackupContainerViewControllerInterface *container = nullptr;
};
