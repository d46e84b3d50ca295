#pragma once

#include <QString>
#include <QVariantMap>

// What the shell asks of the online and the network-drive backup-set panes.
class BackupsetViewControllerInterface {
public:
    virtual ~BackupsetViewControllerInterface() = default;
    virtual void startScanning(const QString &) {}
    virtual void stopScanning() {}
    virtual void checkForFileCountAndSize() {}
    virtual void readBackupSetFromFile(const QString &) {}
    virtual void reloadBackupsetView() {}
    // The network-drive pane's table read again.
    virtual void reloadMappedDriveBackupsetView() {}
    virtual void updateFileCount(const QVariantMap &) {}
    virtual void setControlsStatus(bool) {}
    // Tells the user the set cannot change while a backup runs.
    virtual void doNotAllowBackupsetModification() {}
    // Whether the pane still wants the unreadable-items controls shown.
    virtual bool showFDAControls() const { return false; }
    virtual void setShowFDAControls(bool) {}
};
