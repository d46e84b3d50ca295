#pragma once

#include "app/views/BackupViewControllerInterface.h"
#include "app/views/BackupsetViewControllerInterface.h"
#include "app/views/LocalBackupViewControllerInterface.h"
#include "app/views/PreferencePaneInterfaces.h"
#include "app/views/RemoteViewControllerInterface.h"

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
