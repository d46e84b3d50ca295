#pragma once

#include "app/shell/QVSignInHandler.h"
#include "app/views/QVViewSet.h"

#include <QJsonDocument>
#include <QStringList>
#include <QVariant>

// Views and a sign-in window that write each call the shell makes into one log, as
// "view.method(arguments)", so a test sees what reached which view and in what order.
namespace recording {

inline QString text(const QVariant &value)
{
    if (!value.isValid())
        return QStringLiteral("none");
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (value.canConvert<QString>() && value.typeId() != QMetaType::QVariantMap &&
        value.typeId() != QMetaType::QVariantList)
        return value.toString();
    return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
}

struct Log {
    QStringList calls;
    void add(const QString &view, const char *method, const QVariantList &arguments = {})
    {
        QStringList parts;
        for (const QVariant &argument : arguments)
            parts << text(argument);
        calls << QStringLiteral("%1.%2(%3)").arg(view, QLatin1String(method), parts.join(QLatin1Char(',')));
    }
    QStringList of(const QString &prefix) const { return calls.filter(prefix); }
};

#define ZP_REC(method, ...) mLog.add(mName, #method, {__VA_ARGS__})

struct Recorder {
    Recorder(Log &log, QString name) : mLog(log), mName(std::move(name)) {}
    Log &mLog;
    QString mName;
};

struct Tree : FileSystemControllerInterface, Recorder {
    using Recorder::Recorder;
    void refreshLocalView() override { ZP_REC(refreshLocalView); }
    void loadDataFromDisk() override { ZP_REC(loadDataFromDisk); }
    void remoteLoadDataFromDisk() override { ZP_REC(remoteLoadDataFromDisk); }
    void reloadData() override { ZP_REC(reloadData); }
    void setTreeViewController() override { ZP_REC(setTreeViewController); }
    void initializeTreeView() override { ZP_REC(initializeTreeView); }
    void saveBackupSetForSizeCalculation(const QStringList &set, bool network) override
    {
        ZP_REC(saveBackupSetForSizeCalculation, set, network);
    }
    void addRemoveTimeMachineFilesToBackupSet(const QString &object, const QVariantMap &info) override
    {
        ZP_REC(addRemoveTimeMachineFilesToBackupSet, object, info);
    }
};

struct Backupset : BackupsetViewControllerInterface, Recorder {
    using Recorder::Recorder;
    void startScanning(const QString &t) override { ZP_REC(startScanning, t); }
    void stopScanning() override { ZP_REC(stopScanning); }
    void checkForFileCountAndSize() override { ZP_REC(checkForFileCountAndSize); }
    void readBackupSetFromFile(const QString &) override { ZP_REC(readBackupSetFromFile); }
    void reloadBackupsetView() override { ZP_REC(reloadBackupsetView); }
    void updateFileCount(const QVariantMap &c) override { ZP_REC(updateFileCount, c); }
    void setControlsStatus(bool on) override { ZP_REC(setControlsStatus, on); }
};

struct Backup : BackupViewControllerInterface, Recorder {
    Backup(Log &log)
        : Recorder(log, QStringLiteral("backup")), tree(log, QStringLiteral("tree")),
          network(log, QStringLiteral("networkTree"))
    {
    }
    Tree tree, network;
    bool running = false;
    bool archiveCleanup = false;
    QStringList set;
    QStringList backupSet() const override { return set; }
    FileSystemControllerInterface *fileSystemController() override { return &tree; }
    FileSystemControllerInterface *netWorkystemController() override { return &network; }
    void setControlsStatus(bool on) override { ZP_REC(setControlsStatus, on); }
    bool mBackupRunning() const override { return running; }
    void setMBackupRunning(bool v) override { ZP_REC(setMBackupRunning, v); }
    void resetViewOnSignOut() override { ZP_REC(resetViewOnSignOut); }
    bool pathBoxVisible = false;
    bool isBackupPathBoxVisible() const override { return pathBoxVisible; }
    void presentFullDiskAccessWindow() override { ZP_REC(presentFullDiskAccessWindow); }
    void setForcefullyClosedFDAWindow(bool v) override { ZP_REC(setForcefullyClosedFDAWindow, v); }
    void closeFullDiskAccessWindow() override { ZP_REC(closeFullDiskAccessWindow); }
    void resetView() override { ZP_REC(resetView); }
    void setProgressValueWithJobType(const QString &j) override { ZP_REC(setProgressValueWithJobType, j); }
    void setMInteractiveOperation(bool v) override { ZP_REC(setMInteractiveOperation, v); }
    void setMOtherClient(bool v) override { ZP_REC(setMOtherClient, v); }
    void setIsNetworkDriveBackup(bool v) override { ZP_REC(setIsNetworkDriveBackup, v); }
    void setIsNetworkDriveBackupRunning(bool v) override { ZP_REC(setIsNetworkDriveBackupRunning, v); }
    void didReceiveOperationProgress(const QVariantMap &p) override
    {
        ZP_REC(didReceiveOperationProgress, p.value(QStringLiteral("progressType")));
    }
    void didreceiveProgressMessage(const QVariantList &p) override { ZP_REC(didreceiveProgressMessage, p); }
    void showEnumerationProgressWithDetails(const QVariant &d, int s) override
    {
        ZP_REC(showEnumerationProgressWithDetails, d, s);
    }
    void updateTimerDetails(const QVariant &d) override { ZP_REC(updateTimerDetails, d); }
    void setIsBackupsetEnumerationInProgress(bool v) override
    {
        ZP_REC(setIsBackupsetEnumerationInProgress, v);
    }
    void setInitializingDBStatus() override { ZP_REC(setInitializingDBStatus); }
    void setIsArchiveCleanupRunning(bool v) override { ZP_REC(setIsArchiveCleanupRunning, v); }
    bool isArchiveCleanupRunning() const override { return archiveCleanup; }
    void orderOutFirstWindow() override { ZP_REC(orderOutFirstWindow); }
    void fetchFilesAndDisplayForArchiveCleanup() override { ZP_REC(fetchFilesAndDisplayForArchiveCleanup); }
    void closeBackupsetWindow() override { ZP_REC(closeBackupsetWindow); }
    void checkFoOnlineBackupsetLock() override { ZP_REC(checkFoOnlineBackupsetLock); }
    void stopProcess() override { ZP_REC(stopProcess); }
    void setTotalBackupSize(const QString &t) override { ZP_REC(setTotalBackupSize, t); }
    void setFileNameDisplayForEnumHidden(bool v) override { ZP_REC(setFileNameDisplayForEnumHidden, v); }
    // Whether the split finds network-drive paths in the online set.
    bool networkPathsInOnlineSet = false;
    bool seprateNetworkDriveData() override
    {
        ZP_REC(seprateNetworkDriveData);
        return networkPathsInOnlineSet;
    }
    void startEnumerationForFiles(const QStringList &files) override { ZP_REC(startEnumerationForFiles, files); }
};

struct Local : LocalBackupViewControllerInterface, Recorder {
    Local(Log &log) : Recorder(log, QStringLiteral("local")), tree(log, QStringLiteral("localTree")) {}
    Tree tree;
    bool running = false;
    FileSystemControllerInterface *localFileSystemController() override { return &tree; }
    void setControlsStatus(bool on) override { ZP_REC(setControlsStatus, on); }
    bool mBackupRunning() const override { return running; }
    void removeWifiDeviceFromList(const QString &n) override { ZP_REC(removeWifiDeviceFromList, n); }
    void addWifiDeviceToList(const QString &n) override { ZP_REC(addWifiDeviceToList, n); }
    void resetView() override { ZP_REC(resetView); }
    void setProgressValueWithJobType(const QString &j) override { ZP_REC(setProgressValueWithJobType, j); }
    void setMInteractiveOperation(bool v) override { ZP_REC(setMInteractiveOperation, v); }
    void setMOtherClient(bool v) override { ZP_REC(setMOtherClient, v); }
    void didreceiveProgressMessage(const QVariantList &p) override { ZP_REC(didreceiveProgressMessage, p); }
    void didReceiveOperationProgress(const QVariantMap &p) override
    {
        ZP_REC(didReceiveOperationProgress, p.value(QStringLiteral("progressType")));
    }
    void readBackupSetFromFile(const QString &) override { ZP_REC(readBackupSetFromFile); }
    void reloadLocalBackupSetTable() override { ZP_REC(reloadLocalBackupSetTable); }
    void checkFoLocalBackupsetLock() override { ZP_REC(checkFoLocalBackupsetLock); }
    void setLocalBackupUI(const QString &t) override { ZP_REC(setLocalBackupUI, t); }
    void stopLocalBackup() override { ZP_REC(stopLocalBackup); }
    void setMBackupRunning(bool v) override { ZP_REC(setMBackupRunning, v); }
    void hideFourthBoxCompletely() override { ZP_REC(hideFourthBoxCompletely); }
    void hideAndShowVisualHelp(bool hide) override { ZP_REC(hideAndShowVisualHelp, hide); }
};

struct Restore : RemoteViewControllerInterface, Recorder {
    using Recorder::Recorder;
    bool running = false;
    bool snapshotShown = false;
    bool snapshotRestoreRunning = false;
    QVariantList devices;
    bool isRestoreRunning() const override { return running; }
    bool twoStepVisible = false;
    bool isTwoStepVerificationVisible() const override { return twoStepVisible; }
    void setIsRestoreRunning(bool v) override { ZP_REC(setIsRestoreRunning, v); }
    bool isSnapShotForDedup() const override { return snapshotShown; }
    bool isSnapShotRestoreRunning() const override { return snapshotRestoreRunning; }
    void backButtonAction(bool reload) override { ZP_REC(backButtonAction, reload); }
    void reloadData() override { ZP_REC(reloadData); }
    void resetView() override { ZP_REC(resetView); }
    void stopReIndexing() override { ZP_REC(stopReIndexing); }
    void selectLocalRestoreDestination() override { ZP_REC(selectLocalRestoreDestination); }
    void setIsTrashTreeViewRestoreRunning(bool v) override { ZP_REC(setIsTrashTreeViewRestoreRunning, v); }
    void setMOtherClient(bool v) override { ZP_REC(setMOtherClient, v); }
    void setMIsLocalDiskRestore(bool v) override { ZP_REC(setMIsLocalDiskRestore, v); }
    void setIsInteractive(bool v) override { ZP_REC(setIsInteractive, v); }
    void setIsOnlineRestoreRunning(bool v) override { ZP_REC(setIsOnlineRestoreRunning, v); }
    void updateRestoreSet() override { ZP_REC(updateRestoreSet); }
    void showRestoreView() override { ZP_REC(showRestoreView); }
    void didreceiveProgressMessage(const QVariantList &p) override { ZP_REC(didreceiveProgressMessage, p); }
    void didReceiveOperationProgress(const QVariantMap &p) override
    {
        ZP_REC(didReceiveOperationProgress, p.value(QStringLiteral("progressType")));
    }
    void didReceiveOperationProgressForVersion(const QVariantMap &p) override
    {
        ZP_REC(didReceiveOperationProgressForVersion, p.value(QStringLiteral("progressType")));
    }
    void willStartVersionRestoreforPath(const QVariant &a, const QVariant &b, const QVariant &c) override
    {
        ZP_REC(willStartVersionRestoreforPath, a, b, c);
    }
    void didFinishVersionRestoreforPath(const QVariant &a, const QVariant &b, const QVariant &c,
                                        const QVariant &d, const QVariant &e) override
    {
        ZP_REC(didFinishVersionRestoreforPath, a, b, c, d, e);
    }
    void didDownloadLatestVersionForFile(const QVariant &a, const QVariant &b) override
    {
        ZP_REC(didDownloadLatestVersionForFile, a, b);
    }
    void versionRestoreDidCancel(const QVariant &a) override { ZP_REC(versionRestoreDidCancel, a); }
    void checkForDevicesAndSHowAdoptWindowIsLoginTime(bool v) override
    {
        ZP_REC(checkForDevicesAndSHowAdoptWindowIsLoginTime, v);
    }
    void addDestinationsToPopupButton() override { ZP_REC(addDestinationsToPopupButton); }
    void setRestoreDestination(const QString &t) override { ZP_REC(setRestoreDestination, t); }
    void setMRestoreDeviceId(const QString &t) override { ZP_REC(setMRestoreDeviceId, t); }
    void setMRestoreNickName(const QString &t) override { ZP_REC(setMRestoreNickName, t); }
    QVariantList onlineDeviceArray() const override { return devices; }
    void setOnlineSelectedIndex(int i) override { ZP_REC(setOnlineSelectedIndex, i); }
    void refresh(const QString &r) override { ZP_REC(refresh, r); }
    void stopProcess() override { ZP_REC(stopProcess); }
    bool localDiskRestore = false;
    bool isLocalDiskRestore() const override { return localDiskRestore; }
    void restoreInitialise() override { ZP_REC(restoreInitialise); }
};

struct Scheduler : SchedulerControllerInterface, Recorder {
    using Recorder::Recorder;
    void setSchedulerUIOnSelectionChange() override { ZP_REC(setSchedulerUIOnSelectionChange); }
    void resetUI() override { ZP_REC(resetUI); }
    void onLoginSuccessForUser(const QString &a) override { ZP_REC(onLoginSuccessForUser, a); }
    void setRestoreTab(bool v) override { ZP_REC(setRestoreTab, v); }
    void hideBackupTypePopUp() override { ZP_REC(hideBackupTypePopUp); }
    void lockSchedulerDetails() override { ZP_REC(lockSchedulerDetails); }
    void stopSchduleTimer() override { ZP_REC(stopSchduleTimer); }
    void createDefaultSchedule() override { ZP_REC(createDefaultSchedule); }
    void setIsDirtyWindow(bool v) override { ZP_REC(setIsDirtyWindow, v); }
    void showBackupButton() override { ZP_REC(showBackupButton); }
    void hideBackButton() override { ZP_REC(hideBackButton); }
    void setNetworkDriveJobHidden(bool v) override { ZP_REC(setNetworkDriveJobHidden, v); }
    void setLocalTag() override { ZP_REC(setLocalTag); }
    void removeAllScheduleJobsOfUser(const QString &a) override { ZP_REC(removeAllScheduleJobsOfUser, a); }
    void removeAllSchJobFromAllProfileForAUserFromPlist(const QString &a) override
    {
        ZP_REC(removeAllSchJobFromAllProfileForAUserFromPlist, a);
    }
};

struct Settings : SettingsViewControllerInterface, Recorder {
    using Recorder::Recorder;
    QString mpcName;
    void loadPrefrences() override { ZP_REC(loadPrefrences); }
    void resetUI() override { ZP_REC(resetUI); }
    void showSettingsContainer() override { ZP_REC(showSettingsContainer); }
    void mpcNamefromFile() override { ZP_REC(mpcNamefromFile); }
    void saveSettings() override { ZP_REC(saveSettings); }
    void lockDetails() override { ZP_REC(lockDetails); }
    void updatePeriodicCleanupLock() override { ZP_REC(updatePeriodicCleanupLock); }
    void setIsDirtyWindow(bool v) override { ZP_REC(setIsDirtyWindow, v); }
    void setMpcNameEnabled(bool v) override { ZP_REC(setMpcNameEnabled, v); }
    QString mpcNameText() const override { return mpcName; }
    void updateMPCName() override { ZP_REC(updateMPCName); }
    void updateMPCNameInTextField(const QString &name) override { ZP_REC(updateMPCNameInTextField, name); }
    void redrawGeneralView() override { ZP_REC(redrawGeneralView); }
    void setShouldExpandTab(bool v) override { ZP_REC(setShouldExpandTab, v); }
    void updateExpandedHeaders() override { ZP_REC(updateExpandedHeaders); }
    void ChangeLocalizedLanguageTo(const QString &t) override { ZP_REC(ChangeLocalizedLanguageTo, t); }
};

struct Exclude : ExcludeViewControllerInterface, Recorder {
    using Recorder::Recorder;
    void loadTableViews() override { ZP_REC(loadTableViews); }
    void setSaveButtonEnabled(bool v) override { ZP_REC(setSaveButtonEnabled, v); }
    void loadExcludeSet() override { ZP_REC(loadExcludeSet); }
    void saveExcludePreference() override { ZP_REC(saveExcludePreference); }
    void lockExcludeDetails() override { ZP_REC(lockExcludeDetails); }
    void fetchPreferenceValuesFromFile() override { ZP_REC(fetchPreferenceValuesFromFile); }
    void loadPartialExcludePreference() override { ZP_REC(loadPartialExcludePreference); }
    void loadExcludePreference() override { ZP_REC(loadExcludePreference); }
    void changePathView(int v) override { ZP_REC(changePathView, v); }
};

struct Loader : PreferenceLoaderInterface, Recorder {
    using Recorder::Recorder;
    void loadPrefrences() override { ZP_REC(loadPrefrences); }
};

struct Sync : SyncViewControllerInterface, Recorder {
    using Recorder::Recorder;
    void setSyncStatus(bool v) override { ZP_REC(setSyncStatus, v); }
    void removeSSChildWindowOnDisconnect() override { ZP_REC(removeSSChildWindowOnDisconnect); }
    void syncClicked() override { ZP_REC(syncClicked); }
};

struct Container : DedupBackupContainerViewControllerInterface, Recorder {
    using Recorder::Recorder;
    void setMainUI() override { ZP_REC(setMainUI); }
    void setControlsStatus(bool on) override { ZP_REC(setControlsStatus, on); }
    void resetBackupViewFrame() override { ZP_REC(resetBackupViewFrame); }
};

struct SignIn : QVSignInHandler, Recorder {
    using Recorder::Recorder;
    bool disconnected = false;
    bool isDisconnected() const override { return disconnected; }
    void DisconnectAccount() override { ZP_REC(DisconnectAccount); }
    void logoutOnMachineAdopt() override { ZP_REC(logoutOnMachineAdopt); }
    void resetLoginWindowIfComputerIsAdopted(const QString &t) override
    {
        ZP_REC(resetLoginWindowIfComputerIsAdopted, t);
    }
    void setEncryptionFailedFromCLU(bool v) override { ZP_REC(setEncryptionFailedFromCLU, v); }
    void setEncryptionAcceptanceView() override { ZP_REC(setEncryptionAcceptanceView); }
    void setIsMachineDeletedFromWeb(bool v) override { ZP_REC(setIsMachineDeletedFromWeb, v); }
    void closeDisconnectWindow() override { ZP_REC(closeDisconnectWindow); }
    void showLoginAsDiffUserButton() override { ZP_REC(showLoginAsDiffUserButton); }
    void blockProfile() override { ZP_REC(blockProfile); }
    void updateUserTextfield(const QString &t) override { ZP_REC(updateUserTextfield, t); }
    void setIsNewlyBucketCreated(bool v) override { ZP_REC(setIsNewlyBucketCreated, v); }
};

#undef ZP_REC

// All of them, wired into one view set.
struct Views {
    Log log;
    Backup backup{log};
    Backupset backupset{log, QStringLiteral("backupset")};
    Backupset networkSet{log, QStringLiteral("networkSet")};
    Local local{log};
    Restore restore{log, QStringLiteral("restore")};
    Scheduler scheduler{log, QStringLiteral("scheduler")};
    Settings settings{log, QStringLiteral("settings")};
    Exclude exclude{log, QStringLiteral("exclude")};
    Loader network{log, QStringLiteral("network")};
    Loader advance{log, QStringLiteral("advance")};
    Sync sync{log, QStringLiteral("sync")};
    Container container{log, QStringLiteral("container")};
    SignIn signIn{log, QStringLiteral("signIn")};

    QVViewSet set()
    {
        return {&backup,   &backupset, &networkSet, &local,   &restore, &scheduler,
                &settings, &exclude,   &network,    &advance, &sync,    &container};
    }
};

} // namespace recording
