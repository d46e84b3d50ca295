#pragma once

#include "app/views/FileSystemControllerInterface.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

class EngineRefusal;

// What the shell asks of the online backup view.
class BackupViewControllerInterface {
public:
    virtual ~BackupViewControllerInterface() = default;
    virtual FileSystemControllerInterface *fileSystemController() { return nullptr; }
    virtual FileSystemControllerInterface *netWorkystemController() { return nullptr; }

    virtual void setControlsStatus(bool) {}
    virtual bool mBackupRunning() const { return false; }
    virtual void setMBackupRunning(bool) {}
    // The online set as saved.
    virtual QStringList backupSet() const { return {}; }
    // The guide window asking for access to protected folders (it starts the shell's poll).
    virtual void presentFullDiskAccessWindow() {}
    virtual void closeFullDiskAccessWindow() {}
    // A request from the monitor brings the guide back even after the user closed it.
    virtual void showFullDiskAccessOnRequest() {}
    // Cleared at each sign-in: the user's earlier "skip" does not keep the guide away for good.
    virtual void setForcefullyClosedFDAWindow(bool closed) { (void)closed; }
    virtual void resetView() {}
    // The desktop's appearance changed: colours and fonts again.
    virtual void themeChanged() {}
    // The engine would not take an operation request this view sent (its "operationError").
    virtual void requestRefused(const EngineRefusal &) {}
    // The engine keeps this view's start until the account's running backup ends.
    virtual void operationQueued() {}
    // The engine withdrew that kept start on this view's stop: nothing of it runs.
    virtual void operationWithdrawn() {}
    virtual void setProgressValueWithJobType(const QString &) {}
    virtual void setMInteractiveOperation(bool) {}
    virtual void setMOtherClient(bool) {}
    virtual void setIsNetworkDriveBackup(bool) {}
    virtual void setIsNetworkDriveBackupRunning(bool) {}
    virtual void didReceiveOperationProgress(const QVariantMap &) {}
    virtual void didreceiveProgressMessage(const QVariantList &) {}
    virtual void showEnumerationProgressWithDetails(const QVariant &, int /*state*/) {}
    virtual void updateTimerDetails(const QVariant &) {}
    virtual void setIsBackupsetEnumerationInProgress(bool) {}
    virtual void setInitializingDBStatus() {}
    virtual void setIsArchiveCleanupRunning(bool) {}
    virtual bool isArchiveCleanupRunning() const { return false; }
    virtual void orderOutFirstWindow() {}
    virtual void fetchFilesAndDisplayForArchiveCleanup() {}
    virtual void closeBackupsetWindow() {}
    virtual void checkFoOnlineBackupsetLock() {}
    // After sign-in: the location line and the session paths.
    virtual void initializers() {}
    // Dedup servers: moves the network-drive paths of the online set into the network-drive set
    // and lays the container out; true when any path moved.
    virtual bool seprateNetworkDriveData() { return false; }
    // Enumerates the given files of the online set, or the whole set without any.
    virtual void startEnumerationForFiles(const QStringList &files) { (void)files; }
    // The default backup set ticked in the online tree (first sign-in on this computer).
    virtual void setDefaultBackupSetCheckStateToOne(bool firstLogin) { (void)firstLogin; }
    // Starts a backup of the online set (its checks, then the request to the engine).
    virtual void startBackupProcess() {}
    // Stops the online backup through the engine.
    virtual void stopProcess() {}
    // The total line ("Total: ...") and the enumeration file-name label.
    virtual void setTotalBackupSize(const QString &) {}
    virtual void setFileNameDisplayForEnumHidden(bool) {}
    // After sign-out: no totals, no running ring or progress pane, and nothing to start.
    virtual void resetViewOnSignOut() {}
    // Whether the line naming where the backups go is shown.
    virtual bool isBackupPathBoxVisible() const { return false; }
    // "Cleanup Now" of the settings tab with its cut-off percentage; false when the view refuses
    // (it has told the user why; the settings tab stops its indicator).
    virtual bool startCleanupNow(qint64 totalPercentage)
    {
        (void)totalPercentage;
        return false;
    }
    // The panel that explains the cleanup percentage, for the settings window.
    virtual void knowMoreCalled() {}
};
