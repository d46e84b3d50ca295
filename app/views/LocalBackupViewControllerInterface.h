#pragma once

#include "app/views/FileSystemControllerInterface.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

class EngineRefusal;

// What the shell asks of the local-device backup view.
class LocalBackupViewControllerInterface {
public:
    virtual ~LocalBackupViewControllerInterface() = default;
    // The local tree (`tvCtrl`'s file-system controller).
    virtual FileSystemControllerInterface *localFileSystemController() { return nullptr; }

    virtual void setControlsStatus(bool) {}
    virtual bool mBackupRunning() const { return false; }
    // The view's progress box is out of sight (idle, or folded away while a backup runs).
    virtual bool isProgressBoxHidden() const { return true; }
    virtual void setMBackupRunning(bool) {}
    virtual void resetView() {}
    // The engine would not take an operation request this view sent (its "operationError").
    virtual void requestRefused(const EngineRefusal &) {}
    // The engine keeps this view's start until the account's running backup ends.
    virtual void operationQueued() {}
    // The engine withdrew that kept start on this view's stop: nothing of it runs.
    virtual void operationWithdrawn() {}
    virtual void setProgressValueWithJobType(const QString &) {}
    virtual void setMInteractiveOperation(bool) {}
    virtual void setMOtherClient(bool) {}
    virtual void didreceiveProgressMessage(const QVariantList &) {}
    virtual void didReceiveOperationProgress(const QVariantMap &) {}
    virtual void readBackupSetFromFile(const QString &) {}
    virtual void reloadLocalBackupSetTable() {}
    virtual void checkFoLocalBackupsetLock() {}
    virtual void setLocalBackupUI(const QString &) {}
    virtual void stopLocalBackup() {}
    // The idle layout: the progress box hidden (sign-in, sign-out and cancellation).
    virtual void hideFourthBoxCompletely() {}
    // The help images over the set table, destination, schedule and Backup Now controls.
    virtual void hideAndShowVisualHelp(bool hide) { (void)hide; }
    // After sign-in: destinations, lock, set table and its refresh timer.
    virtual void didSignIn() {}
    // The Wi-Fi storage device of a network leaves or joins the destination list.
    virtual void removeWifiDeviceFromList(const QString &network) { (void)network; }
    virtual void addWifiDeviceToList(const QString &network) { (void)network; }
    // The destinations offered: entries with "path" (the volume name) and, for a Wi-Fi device,
    // "IpAddress".
    virtual QVariantList volumesDetails() const { return {}; }

    // The destination: the chosen volume's name, an ejected one kept in the pop-up, the one missing
    // dropped from it, the location shown, and the space used on it asked for again.
    virtual QString currentDestinationDrive() const { return {}; }
    virtual void selectDestinationVolume(const QString &name) { (void)name; }
    virtual void addLastSelectedDestinationVolumeIfEjected(const QString &name) { (void)name; }
    virtual void removeLastSeletedVolumeFromMenu() {}
    virtual void setDiskEjectedWhileBackupIsInprogress(bool ejected) { (void)ejected; }
    virtual void setBackupPathTitle(const QString &title) { (void)title; }
    virtual void updateLocalBackupUsedSapce() {}
    // Whether this user can write to the destination folder.
    virtual bool isDestinationWritable(const QString &path) const { (void)path; return false; }
};
