#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

class EngineRefusal;

// What the shell asks of the restore view and its restore-set pane.
class RemoteViewControllerInterface {
public:
    virtual ~RemoteViewControllerInterface() = default;
    virtual bool isRestoreRunning() const { return false; }
    virtual void setIsRestoreRunning(bool) {}
    // The two-step verification window of a trusted-device check is on screen.
    virtual bool isTwoStepVerificationVisible() const { return false; }
    // Stops a running re-index of the local listing database.
    virtual void stopReIndexing() {}
    virtual void resetView() {}
    // The engine would not take an operation request this view sent (its "operationError").
    virtual void requestRefused(const EngineRefusal &) {}
    virtual void setControlsStatus(bool) {}
    virtual void setIsTrashTreeViewRestoreRunning(bool) {}
    virtual void setMOtherClient(bool) {}
    virtual void setMIsLocalDiskRestore(bool) {}
    virtual void setIsInteractive(bool) {}
    virtual void setIsOnlineRestoreRunning(bool) {}
    // The restore-set pane's `updateRestoreSet`.
    virtual void updateRestoreSet() {}
    virtual void didreceiveProgressMessage(const QVariantList &) {}
    virtual void didReceiveOperationProgress(const QVariantMap &) {}
    virtual void didReceiveOperationProgressForVersion(const QVariantMap &) {}
    virtual void willStartVersionRestoreforPath(const QVariant &, const QVariant &, const QVariant &) {}
    virtual void didFinishVersionRestoreforPath(const QVariant &, const QVariant &, const QVariant &,
                                                const QVariant &, const QVariant &)
    {
    }
    virtual void didDownloadLatestVersionForFile(const QVariant &, const QVariant &) {}
    virtual void versionRestoreDidCancel(const QVariant &) {}
    virtual void checkForDevicesAndSHowAdoptWindowIsLoginTime(bool) {}
    virtual void addDestinationsToPopupButton() {}
    // The view set up again for the account (a new local destination, among others).
    virtual void restoreInitialise() {}
    // The view lists a local disk's backups.
    virtual bool isLocalDiskRestore() const { return false; }
    // The local tab's volumes changed: the restore view reads its local source again.
    virtual void selectLocalRestoreDestination() {}
    // The local tab's "Restore Now": the local source chosen and shown.
    virtual void showRestoreView() {}
    // The account's devices as [device id, nickname] pairs; `fromLogin`: fetched at sign-in.
    virtual void setOnlineDeviceArray(const QVariantList &devices, bool fromLogin)
    {
        (void)devices;
        (void)fromLogin;
    }
    virtual void setRestoreDestination(const QString &) {}
    virtual void setMRestoreDeviceId(const QString &) {}
    virtual void setMRestoreNickName(const QString &) {}
    // Entries whose first element is a device id.
    virtual QVariantList onlineDeviceArray() const { return {}; }
    virtual void setOnlineSelectedIndex(int) {}
    virtual void refresh(const QString &) {}
    // The snapshot mode of dedup accounts: whether a snapshot is shown, whether its restore runs,
    // and leaving it (the tree listed again when `reload`).
    virtual bool isSnapShotForDedup() const { return false; }
    virtual bool isSnapShotRestoreRunning() const { return false; }
    virtual void backButtonAction(bool reload) { (void)reload; }
    // The tree shown again as it stands.
    virtual void reloadData() {}
    // Stops the restore through the engine.
    virtual void stopProcess() {}
    // The first-use guide, shown once until the shell resets it, and the refresh guide.
    virtual void displayGuide(bool show) { (void)show; }
    virtual void setRemoteGuideCalledOnce(bool shown) { (void)shown; }
    virtual void displayRefreshGuide(bool show) { (void)show; }
};
