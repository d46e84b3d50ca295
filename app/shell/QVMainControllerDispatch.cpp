// The engine's messages (other than the current flow's progress) turned into actions on the views.
#include "app/shell/QVMainController.h"

#include "app/signin/QVPostSignIn.h"

#include "common/account/MultipleComputerState.h"
#include "common/account/QVSupportFileManager.h"
#include "common/account/ZPUtility.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/views/AlertPaneWindowController.h"
#include "app/views/EngineRefusal.h"
#include "app/views/QVTabViewController.h"

#include <QFile>
#include <QFileInfo>

namespace {
// A set the console rewrote: the tree reloads from disk, the set read before goes back to its file
// (the reload may have rewritten it) and is measured again.
void reloadSetIntoTree(FileSystemControllerInterface *tree, const QString &path, const QVariant &list)
{
    if (tree) {
        tree->refreshLocalView();
        tree->remoteLoadDataFromDisk();
        tree->reloadData();
    }
    if (list.isValid())
        PropertyList::write(path, list);
    if (tree)
        tree->saveBackupSetForSizeCalculation(list.toStringList(), false);
}

QString at(const QVariantList &list, int index)
{
    return index < list.size() ? list.at(index).toString() : QString();
}

QVariant item(const QVariantList &list, int index)
{
    return index < list.size() ? list.at(index) : QVariant();
}

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(64 * 1024));
}
} // namespace

bool QVMainController::isForAccount(const QVariant &name) const
{
    const QString account = accountName();
    return !account.isEmpty() && name.toString() == account;
}

void QVMainController::didReceiveIPCMessage(const QVariantList &message)
{
    const QString type = at(message, 0);
    const QVariant data = item(message, 1);
    const QVariantMap map = data.toMap();
    BackupViewControllerInterface *backup = mViews.backup;
    FileSystemControllerInterface *tree = backup ? backup->fileSystemController() : nullptr;

    if (const auto refusal = EngineRefusal::fromMessage(type, map)) {
        // A start refused because a run started elsewhere holds the slot: this application follows it.
        if (const auto run = OperationFollower::runNamedByRefusal(map))
            mFollower.follow(*run);
        requestRefused(*refusal);
    } else if (type == QLatin1String("operationQueued") || type == QLatin1String("operationWithdrawn")) {
        // A start kept until the account's running operation ends: this application waits for the
        // run that carries it and follows no other meanwhile. Withdrawn on this application's stop,
        // nothing of it runs, and the running operation it waited behind goes on without it.
        const bool kept = type == QLatin1String("operationQueued");
        trace(QStringLiteral("The engine %1 request of operation %2 for %3: %4")
                  .arg(kept ? QStringLiteral("keeps") : QStringLiteral("withdrew the kept"))
                  .arg(map.value(QStringLiteral("operationType")).toInt())
                  .arg(map.value(QStringLiteral("userName")).toString(),
                       map.value(QStringLiteral("reason")).toString()));
        if (isForAccount(map.value(QStringLiteral("userName"))) && !isDisconnected()) {
            if (kept)
                mFollower.queued(map);
            else
                mFollower.withdrawn(map);
            const int operation = map.value(QStringLiteral("operationType")).toInt();
            if (operation == 0 && mViews.backup)
                kept ? mViews.backup->operationQueued() : mViews.backup->operationWithdrawn();
            else if (operation == 1 && mViews.local)
                kept ? mViews.local->operationQueued() : mViews.local->operationWithdrawn();
        }
    } else if (type == QLatin1String("ArchiveCleanupDBRecreationComplete")) {
        ArchiveCleanupDBRecreationComplete(map.value(QStringLiteral("isSuccessFull")).toBool());
    } else if (type == QLatin1String("RemoteManage")) {
        updateClientUI(map);
    } else if (type == QLatin1String("UpdateFileCount")) {
        updateFileCountUI(map);
    } else if (type == QLatin1String("ScanningLabel")) {
        if (mViews.backupset)
            mViews.backupset->startScanning(QStringLiteral("Synchronizing files ..."));
    } else if (type == QLatin1String("enumDisplayFile")) {
        const QVariantList pair = data.toList();
        if (backup)
            backup->showEnumerationProgressWithDetails(item(pair, 0), 1);
        updateFileCountUI(item(pair, 1).toMap());
    } else if (type == QLatin1String("updateTimerDetails")) {
        if (backup)
            backup->updateTimerDetails(data);
    } else if (type == QLatin1String("scanningStatus")) {
        scanningStatus(map);
    } else if (type == QLatin1String("refreshView")) {
        if (tree) {
            tree->refreshLocalView();
            tree->loadDataFromDisk();
        }
        if (mViews.backupset)
            mViews.backupset->readBackupSetFromFile({});
        if (backup) {
            backup->setIsBackupsetEnumerationInProgress(true);
            backup->showEnumerationProgressWithDetails({}, 1);
        }
    } else if (type == QLatin1String("IncorrectEncryptionKey")) {
        if (mSignIn)
            mSignIn->setEncryptionFailedFromCLU(true);
        ShowAlertForEncryptionVerification();
    } else if (type == QLatin1String("logoutOnAdopt")) {
        trace(QStringLiteral("Received logoutOnAdopt message"));
        if (isForAccount(map.value(QStringLiteral("UserName"))) && !isDisconnected()) {
            mSignIn->DisconnectAccount();
            mSignIn->resetLoginWindowIfComputerIsAdopted(QVPostSignIn::adoptedSignOutText());
        }
    } else if (type == QLatin1String("logoutOnMachineDelete")) {
        trace(QStringLiteral("Received logoutOnMachineDelete message"));
        if (isForAccount(map.value(QStringLiteral("UserName"))) && !isDisconnected())
            performLogoutOnComputerDeleteWithIPCMessage(false);
    } else if (type == QLatin1String("StopSyncOnLogout")) {
        trace(QStringLiteral("Received StopSyncOnLogout message"));
        if (isForAccount(map.value(QStringLiteral("UserName"))) && mViews.sync)
            mViews.sync->setSyncStatus(false);
    } else if (type == QLatin1String("FullDiskAccessCheck")) {
        trace(QStringLiteral("Received FullDiskAccessCheck message in Drive"));
        checkDaemonFullDiskAccess(map);
    } else if (type == QLatin1String("InvalidDeviceId")) {
        trace(QStringLiteral("InvalidDeviceId Message Received\n"));
        if (mViews.restore)
            mViews.restore->checkForDevicesAndSHowAdoptWindowIsLoginTime(false);
    } else if (type == QLatin1String("updateRestoreView")) {
        // The engine merged a drive's listing journals: the restore view reads the listing again.
        if (isForAccount(map.value(QStringLiteral("UserName"))) && mViews.restore)
            mViews.restore->refresh(map.value(QStringLiteral("UserName")).toString());
    } else if (type == QLatin1String("BackupWillRestart")) {
        showAlertForBackupUnderway();
    } else if (type == QLatin1String("archiveCleanup")) {
        archiveCleanupStatus(message);
    } else if (type == QLatin1String("SchedulerViewUpdate")) {
        if (mViews.scheduler) {
            mViews.scheduler->setSchedulerUIOnSelectionChange();
            mViews.scheduler->lockSchedulerDetails();
        }
    } else if (type == QLatin1String("Progress") || type == QLatin1String("versionRestore")) {
        if (!isForAccount(item(message, 3)) || isDisconnected())
            return;
        if (type == QLatin1String("Progress"))
            progressOfOtherClient(message);
        else
            versionRestore(message);
    }
}

void QVMainController::requestRefused(const EngineRefusal &refusal)
{
    trace(QStringLiteral("The engine refused request %1 of operation %2 for %3: %4")
              .arg(refusal.action)
              .arg(refusal.operationType)
              .arg(refusal.account, refusal.reason));
    // Another account's answer (a request sent before a switch) belongs to no view here.
    if (!isForAccount(refusal.account) || isDisconnected())
        return;
    if (refusal.operationType == 0 && mViews.backup)
        mViews.backup->requestRefused(refusal);
    else if (refusal.operationType == 1 && mViews.local)
        mViews.local->requestRefused(refusal);
    else if ((refusal.operationType == 2 || refusal.operationType == 3) && mViews.restore)
        mViews.restore->requestRefused(refusal);
}

void QVMainController::scanningStatus(const QVariantMap &data)
{
    if (data.value(QStringLiteral("backuptype")).toString() != QLatin1String("Online"))
        return;
    const QString state = data.value(QStringLiteral("state")).toString();
    BackupViewControllerInterface *backup = mViews.backup;
    if (state == QLatin1String("start")) {
        if (backup) {
            backup->setIsBackupsetEnumerationInProgress(true);
            backup->showEnumerationProgressWithDetails({}, 1);
        }
        if (mViews.backupset) {
            mViews.backupset->startScanning(QStringLiteral("Scanning..."));
            if (ZPUtilityBase::isDedupServer())
                mViews.backupset->checkForFileCountAndSize();
        }
    } else if (state == QLatin1String("stop")) {
        if (backup)
            backup->setIsBackupsetEnumerationInProgress(false);
        if (mViews.backupset)
            mViews.backupset->stopScanning();
        if (backup)
            backup->showEnumerationProgressWithDetails({}, 0);
    } else if (state == QLatin1String("dbCleaning")) {
        if (backup)
            backup->setInitializingDBStatus();
    }
    if (mViews.exclude)
        mViews.exclude->loadTableViews();
}

void QVMainController::archiveCleanupStatus(const QVariantList &message)
{
    QStringList parts;
    for (const QVariant &value : message)
        parts << value.toString();
    trace(QStringLiteral("Received archiveCleanup status %1").arg(parts.join(QLatin1Char(' '))));
    BackupViewControllerInterface *backup = mViews.backup;
    if (!backup)
        return;
    const QString state = item(message, 1).toMap().value(QStringLiteral("state")).toString();
    if (state == QLatin1String("Error")) {
        backup->setIsArchiveCleanupRunning(false);
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (mViews.backup)
                    mViews.backup->orderOutFirstWindow();
            },
            Qt::QueuedConnection);
    } else if (state == QLatin1String("FetchComplete") && backup->isArchiveCleanupRunning()) {
        backup->fetchFilesAndDisplayForArchiveCleanup();
    }
}

void QVMainController::versionRestore(const QVariantList &message)
{
    RemoteViewControllerInterface *restore = mViews.restore;
    if (!restore)
        return;
    const QString step = at(message, 4);
    if (step == QLatin1String("versionWillStart"))
        restore->willStartVersionRestoreforPath({}, {}, item(message, 5));
    else if (step == QLatin1String("versionDidFinish"))
        restore->didFinishVersionRestoreforPath({}, {}, item(message, 5), item(message, 6), {});
    else if (step == QLatin1String("versionDidDownloadLatest"))
        restore->didDownloadLatestVersionForFile({}, {});
    else if (step == QLatin1String("VersiondidCancel"))
        restore->versionRestoreDidCancel({});
}

void QVMainController::progressOfOtherClient(const QVariantList &message)
{
    const QString job = at(message, 4);
    BackupViewControllerInterface *backup = mViews.backup;
    LocalBackupViewControllerInterface *local = mViews.local;
    RemoteViewControllerInterface *restore = mViews.restore;
    if (!mCurrentProcess.contains(job)) {
        mCurrentProcess.append(job);
        if (job == QLatin1String("IntRestore") && restore) {
            const QVariant data = item(message, 1);
            const bool dedupTrash = data.typeId() == QMetaType::QVariantMap &&
                                    data.toMap().value(QStringLiteral("isDedupTrashRestore")).toBool();
            restore->setIsTrashTreeViewRestoreRunning(dedupTrash);
            mTabView->setMIsTrashTreeViewRestoreProgress(dedupTrash);
            restore->setMOtherClient(true);
            restore->setMIsLocalDiskRestore(false);
            restore->setIsInteractive(true);
            restore->updateRestoreSet();
        } else if ((job == QLatin1String("IntBackup") || job == QLatin1String("IntNetworkDriveBackup")) &&
                   backup) {
            // A network-drive backup follows the online view's network-drive progress.
            if (job == QLatin1String("IntNetworkDriveBackup"))
                backup->setIsNetworkDriveBackup(true);
            backup->setProgressValueWithJobType(job);
            backup->setMInteractiveOperation(true);
            backup->setMOtherClient(true);
        } else if (job == QLatin1String("IntLocalBackup") && local) {
            local->setProgressValueWithJobType(job);
            local->setMInteractiveOperation(true);
            local->setMOtherClient(true);
        } else if (job == QLatin1String("SchOnlineBackup") || job == QLatin1String("SchNetworkDriveBackup")) {
            launchMonitor();
            if (backup) {
                if (job == QLatin1String("SchNetworkDriveBackup"))
                    backup->setIsNetworkDriveBackup(true);
                backup->setProgressValueWithJobType(job);
                backup->setMInteractiveOperation(false);
                backup->setMOtherClient(true);
            }
        } else if (job == QLatin1String("SchLocalBackup") && local) {
            local->setProgressValueWithJobType(job);
            local->setMInteractiveOperation(false);
            local->setMOtherClient(true);
        } else if (job == QLatin1String("IntLocalRestore") && restore) {
            restore->setMOtherClient(true);
            restore->setMIsLocalDiskRestore(true);
            restore->setIsInteractive(true);
            restore->updateRestoreSet();
        } else if (job == QLatin1String("SchRestore")) {
            mTabView->setTrashSearchInProgress(false);
            mTabView->setSearchInProgress(false);
            if (restore) {
                restore->setMOtherClient(true);
                restore->setMIsLocalDiskRestore(false);
                restore->setIsInteractive(false);
            }
        }
    }
    const QVariantList pair{item(message, 1), item(message, 2)};
    if ((job == QLatin1String("IntBackup") || job == QLatin1String("SchOnlineBackup") ||
         job == QLatin1String("IntNetworkDriveBackup") || job == QLatin1String("SchNetworkDriveBackup")) &&
        backup)
        backup->didreceiveProgressMessage(pair);
    else if ((job == QLatin1String("IntLocalBackup") || job == QLatin1String("SchLocalBackup")) && local)
        local->didreceiveProgressMessage(pair);
    else if ((job == QLatin1String("IntRestore") || job == QLatin1String("SchRestore") ||
              job == QLatin1String("IntLocalRestore")) &&
             restore)
        restore->didreceiveProgressMessage(pair);
}

QString QVMainController::userFolder() const
{
    return StandardPath::standardize(
        StringFormat::format(ZPLocalizedString(QStringLiteral("UserFolder")), {accountName()}));
}

void QVMainController::refreshLocks()
{
    checkFoBackupsetLock();
}

void QVMainController::replaceLocalBackupSetFromTemporary()
{
    QVSupportFileManager *files = QVSupportFileManager::idFileManager();
    const QString set = files->pathForApplicationFile(ApplicationFile::LocalBackupsetPath);
    const QString temporary = files->pathForApplicationFile(ApplicationFile::TempLocalBackupsetPath);
    // The set is replaced only by a copy that reads as a list: a copy this user cannot read, or a
    // broken one, leaves the set as it was.
    QString error;
    const QVariant copy = PropertyList::read(temporary, &error);
    if (copy.metaType().id() != QMetaType::QVariantList) {
        trace(QStringLiteral("The console's local backup set was not taken: %1 %2").arg(temporary, error));
        return;
    }
    if (!PropertyList::write(set, copy, PropertyList::Format::Xml, &error)) {
        trace(QStringLiteral("The console's local backup set was not written: %1").arg(error));
        return;
    }
    QFile::remove(temporary);
}

void QVMainController::updateClientUI(const QVariantMap &change)
{
    if (change.contains(QStringLiteral("PropChannelType"))) {
        propagatedChange(change);
        return;
    }
    const QString channel = change.value(QStringLiteral("ChannelType")).toString();
    BackupViewControllerInterface *backup = mViews.backup;
    FileSystemControllerInterface *tree = backup ? backup->fileSystemController() : nullptr;
    LocalBackupViewControllerInterface *local = mViews.local;
    FileSystemControllerInterface *localTree = local ? local->localFileSystemController() : nullptr;
    RemoteViewControllerInterface *restore = mViews.restore;

    if (channel == QLatin1String("OnlineBackupSet")) {
        if (tree) {
            tree->refreshLocalView();
            tree->remoteLoadDataFromDisk();
            tree->reloadData();
        }
        if (mViews.backupset) {
            mViews.backupset->readBackupSetFromFile({});
            mViews.backupset->reloadBackupsetView();
        }
        refreshLocks();
    } else if (channel == QLatin1String("LocalBackupSet")) {
        replaceLocalBackupSetFromTemporary();
        if (localTree) {
            localTree->refreshLocalView();
            localTree->remoteLoadDataFromDisk();
            localTree->reloadData();
        }
        if (local) {
            local->readBackupSetFromFile({});
            local->reloadLocalBackupSetTable();
        }
        refreshLocks();
    } else if (channel == QLatin1String("Settings")) {
        settingsChannel(change);
    } else if (channel == QLatin1String("Scheduler")) {
        if (mViews.scheduler) {
            mViews.scheduler->setSchedulerUIOnSelectionChange();
            mViews.scheduler->lockSchedulerDetails();
        }
    } else if (channel == QLatin1String("LogChannel")) {
        // The engine writes the chosen drive where the local backup tab keeps it.
        const QString destination = readText(QVSupportFileManager::idFileManager()->pathForApplicationFile(
                                                 ApplicationFile::DestinationDrivePath))
                                        .trimmed();
        if (local)
            local->setLocalBackupUI(QFileInfo(destination).fileName());
        if (restore)
            restore->addDestinationsToPopupButton();
    } else if (channel == QLatin1String("RestoreChannel")) {
        if (restore)
            restore->setRestoreDestination(readText(userFolder() + QStringLiteral("/RestorePath")).trimmed());
    } else if (channel == QLatin1String("RefreshRestoreTreeView")) {
        if (!restore)
            return;
        if (change.contains(QStringLiteral("device_id")) && ZPUtilityBase::isDedupServer()) {
            const QString device = change.value(QStringLiteral("device_id")).toString();
            restore->setMRestoreDeviceId(device);
            restore->setMRestoreNickName(change.value(QStringLiteral("nick_name")).toString());
            const QVariantList devices = restore->onlineDeviceArray();
            int selected = 0;
            for (int i = 0; i < devices.size(); ++i) {
                const QVariantList entry = devices.at(i).toList();
                if (!entry.isEmpty() && entry.first().toString() == device) {
                    selected = i;
                    break;
                }
            }
            restore->setOnlineSelectedIndex(selected);
        }
        restore->refresh({});
    } else if (channel == QLatin1String("StartStop")) {
        if (mViews.scheduler)
            mViews.scheduler->setIsDirtyWindow(false);
        if (mViews.settings)
            mViews.settings->setIsDirtyWindow(false);
        if (mSignIn) {
            mSignIn->showLoginAsDiffUserButton();
            mSignIn->blockProfile();
        }
    } else if (channel == QLatin1String("UpdateLockDetails")) {
        const QString tab = change.value(QStringLiteral("tabType")).toString();
        const bool all = tab == QLatin1String("AllTabs");
        if (all || tab == QLatin1String("bck"))
            refreshLocks();
        if ((all || tab == QLatin1String("sch")) && mViews.scheduler)
            mViews.scheduler->lockSchedulerDetails();
        if ((all || tab == QLatin1String("set")) && mViews.settings)
            mViews.settings->lockDetails();
        if ((all || tab == QLatin1String("exc")) && mViews.exclude)
            mViews.exclude->lockExcludeDetails();
        if ((all || tab == QLatin1String("periodic_Cleanup")) && mViews.settings)
            mViews.settings->updatePeriodicCleanupLock();
    } else if (channel == QLatin1String("archivecleanup")) {
        if (mViews.settings)
            mViews.settings->loadPrefrences();
    }
}

bool QVMainController::installConsoleSettings()
{
    const QString consoleCopy = userFolder() + QStringLiteral("/DriveDefaultsSettings.Plist");
    if (!QFileInfo::exists(consoleCopy))
        return false;
    // The console's settings become the application's preferences; the window frame and the
    // language order are this computer's own and stay.
    const QString preferencesFile =
        StandardPath::standardize(ZPLocalizedString(QStringLiteral("ApplicationPreferenceFile")));
    const QVariantMap old = PropertyList::readDictionary(preferencesFile);
    QVariantMap installed = PropertyList::readDictionary(consoleCopy);
    for (const char *own : {"NSWindow Frame MainWindow", "AppleLanguages"})
        if (old.contains(QLatin1String(own)))
            installed.insert(QLatin1String(own), old.value(QLatin1String(own)));
    return PropertyList::write(preferencesFile, installed);
}

void QVMainController::settingsChannel(const QVariantMap &change)
{
    installConsoleSettings();
    if (mViews.network)
        mViews.network->loadPrefrences();
    if (mViews.settings)
        mViews.settings->loadPrefrences();
    const QVariant folderName =
        MultipleComputerState::readOwn().entry(accountName()).value(MultipleComputerState::kFolderName);
    if (mViews.settings &&
        (!folderName.isValid() || folderName.toString() != mViews.settings->mpcNameText())) {
        // After this handler, not inside it: the view's requests are asynchronous, so the
        // interface's thread is never held and the view is never touched from another thread.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (mViews.settings)
                    mViews.settings->updateMPCName();
            },
            Qt::QueuedConnection);
    }
    if (mViews.settings)
        mViews.settings->redrawGeneralView();
    if (mViews.advance)
        mViews.advance->loadPrefrences();
    if (mViews.exclude) {
        mViews.exclude->loadTableViews();
        mViews.exclude->fetchPreferenceValuesFromFile();
        mViews.exclude->loadPartialExcludePreference();
        mViews.exclude->loadExcludePreference();
    }
    if (ZPUtilityBase::isDedupServer() &&
        change.value(QStringLiteral("settingType")).toString() == QLatin1String("newCDP") && mViews.backup)
        mViews.backup->updateTimerDetails({});
}

void QVMainController::propagatedChange(const QVariantMap &change)
{
    const QString channel = change.value(QStringLiteral("PropChannelType")).toString();
    QVSupportFileManager *files = QVSupportFileManager::idFileManager();
    BackupViewControllerInterface *backup = mViews.backup;
    FileSystemControllerInterface *tree = backup ? backup->fileSystemController() : nullptr;
    if (channel == QLatin1String("OnlineBackupSet")) {
        if (ZPUtilityBase::isDedupUser()) {
            if (tree) {
                tree->refreshLocalView();
                tree->remoteLoadDataFromDisk();
                tree->reloadData();
            }
            if (mViews.backupset) {
                mViews.backupset->readBackupSetFromFile({});
                mViews.backupset->reloadBackupsetView();
            }
            if (FileSystemControllerInterface *network = backup ? backup->netWorkystemController() : nullptr)
                network->refreshLocalView();
            if (mViews.container)
                mViews.container->setMainUI();
        } else {
            const QString path = files->pathForApplicationFile(ApplicationFile::BackupsetPath);
            const QVariant list = PropertyList::read(path);
            reloadSetIntoTree(tree, path, list);
            if (mViews.backupset) {
                mViews.backupset->readBackupSetFromFile({});
                mViews.backupset->reloadBackupsetView();
            }
        }
    } else if (channel == QLatin1String("LocalBackupSet")) {
        const QString path = files->pathForApplicationFile(ApplicationFile::LocalBackupsetPath);
        const QVariant list = PropertyList::read(path);
        replaceLocalBackupSetFromTemporary();
        LocalBackupViewControllerInterface *local = mViews.local;
        FileSystemControllerInterface *localTree = local ? local->localFileSystemController() : nullptr;
        reloadSetIntoTree(localTree, path, list);
        if (local) {
            local->readBackupSetFromFile({});
            local->reloadLocalBackupSetTable();
        }
    }
    refreshLocks();
}

void QVMainController::updateFileCountUI(const QVariantMap &counts)
{
    if (counts.value(QStringLiteral("backuptype")).toString() == QLatin1String("Online") &&
        counts.contains(QStringLiteral("fileSize")) && mViews.backupset)
        mViews.backupset->updateFileCount(counts);
    if (counts.contains(QStringLiteral("deleteAction")) && mViews.backup)
        mViews.backup->closeBackupsetWindow();
}

void QVMainController::logoutOnMachineAdopt()
{
    if (!mSignIn || isDisconnected())
        return;
    trace(QStringLiteral("This computer's device was adopted by another computer; signing out %1")
              .arg(accountName()));
    mSignIn->logoutOnMachineAdopt();
    stopSyncOnMachineAdopt();
}

void QVMainController::performLogoutOnComputerDelete()
{
    performLogoutOnComputerDeleteWithIPCMessage(true);
}

void QVMainController::performLogoutOnComputerDeleteWithIPCMessage(bool local)
{
    FileSystemControllerInterface *tree = mViews.backup ? mViews.backup->fileSystemController() : nullptr;
    if (tree)
        tree->setTreeViewController();
    if (mSignIn)
        mSignIn->setIsMachineDeletedFromWeb(true);
    const QString account = accountName();
    if (local)
        sendData(
            {{QStringLiteral("type"), QStringLiteral("StopSync")},
             {QStringLiteral("data"), QVariantMap{{QStringLiteral("quarvelUserName"), account},
                                                  {QStringLiteral("profileName"), mLoggedInProfileName}}}},
            0);
    if (mSignIn) {
        mSignIn->DisconnectAccount();
        mSignIn->resetLoginWindowIfComputerIsAdopted(
            tr("You have been logged out as this computer has been deleted"));
    }
    if (tree)
        tree->initializeTreeView();
    if (mSignIn)
        mSignIn->setIsMachineDeletedFromWeb(false);
    if (mViews.sync)
        mViews.sync->setSyncStatus(false);
    if (local)
        sendData({{QStringLiteral("type"), QStringLiteral("MachineDelete")},
                  {QStringLiteral("data"), QVariantMap{{QStringLiteral("quarvelUserName"), account}}}},
                 0);
}

void QVMainController::ArchiveCleanupDBRecreationComplete(bool success)
{
    AlertPaneWindowController alert(alertPresenter(), tr("OK"));
    alert.displayMessage(success ? tr("Archive cleanup DB Recreation complete.")
                                 : tr("Error occurred during Archive cleanup DB Recreation"),
                         ZPLocalizedString(QStringLiteral("ApplicationFullName")), true);
}

void QVMainController::ShowAlertForEncryptionVerification()
{
    trace(QStringLiteral("Incorrect Encryption Message Received\n"));
    AlertPaneWindowController alert(alertPresenter(), tr("OK"));
    const int answer = alert.displayMessage(
        tr("Unable to continue the operation as the private encryption key verification has failed."),
        ZPLocalizedString(QStringLiteral("ApplicationFullName")), true);
    if (answer != 1)
        return;
    if (mSignIn)
        mSignIn->setEncryptionFailedFromCLU(true);
    setEnableViews(false);
    if (mSignIn)
        mSignIn->setEncryptionAcceptanceView();
    mIsEncryptionVerificationFailed = true;
}

void QVMainController::showAlertForBackupUnderway()
{
    trace(QStringLiteral("Interactive backup will restart due to Change backupSet/Verify Now/Exclude\n"));
    AlertPaneWindowController alert(alertPresenter(), tr("OK"));
    const int answer = alert.displayMessage(tr("Backup is about to restart.Try later."),
                                            ZPLocalizedString(QStringLiteral("ApplicationFullName")), true);
    if (answer == 1)
        mTabView->setBackupMiniProgressHidden(true);
}
