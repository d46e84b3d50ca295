// Starting restores: the restore button's checks, the trusted-device gate, and the one
// "clientCoreOperation" request each restore sends.
#include "app/restore/RemoteViewController.h"

#include "common/account/User.h"
#include "common/categories/DirectiryCreation.h"
#include "common/account/ZPUtility.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/restore/RestoreDestination.h"
#include "app/restore/RestoreHost.h"
#include "app/restore/TrustedDeviceGate.h"
#include "app/signin/QVAccountFiles.h"
#include "common/utility/ZPUtilityBase.h"
#include "app/views/UnsentRequestAlert.h"
#include "common/platform/ConsoleUser.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>

namespace {

constexpr int kCoreOperationTag = 100;

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

} // namespace

RestoreRequest::Context RemoteViewController::requestContext() const
{
    RestoreRequest::Context context;
    context.localDisk = mIsLocalDiskRestore;
    context.dedup = ZPUtilityBase::isDedupServer();
    context.snapshot = mIsSnapShotForDedup;
    context.endDate = mEndDate;
    context.deviceId = mRestoreDeviceId;
    context.nickName = mRestoreNickName;
    context.restoreLocation = restoreDestination();
    context.localVolume = getLocalRestoreSourceVolume();
    context.newDBVorn = User::sharedUser()->isNewDBVornUser();
    context.localSearch = mIsLocalSearch;
    context.selectedTag = mSelectedTag;
    return context;
}

void RemoteViewController::RstoreFileFromServer(int tag)
{
    if (mProgress)
        mProgress->onOperationStart();
    mIsInteractive = true;
    isSearchRestore = isTrashSearchRestore = isTrashTreeViewRestoreRunning = false;
    isOnlineRestoreRunning = !mIsLocalDiskRestore;
    if (localVolumeGone() || reIndexRefused())
        return;
    // In the backup-location mode the button starts a backup of the backup view instead.
    if (tag == 1) {
        hideBackupLocationForRelativeBackup();
        return;
    }
    if (mIsRestoreRunning) {
        alert(localized("Unable to proceed as another instance of the restore operation is underway."),
              QStringLiteral("OK"), {}, localized("Restore in progress"));
        return;
    }
    setRestoreDestinationUI(RestoreDestination::Use::Restore);
    if (mProgress) {
        mProgress->setHiddenPauseButton(true);
        mProgress->setPercentage(0);
    }
    // A version chosen in the panel is restored instead of the set.
    if (!mVersionView->isHidden() && mVersionView->isVersionTableRowSelected()) {
        mVersionView->performVersionRestore();
        return;
    }
    saveDataToDisk();
    const QVariant sizes = QFileInfo::exists(RestoreSetFiles::sizeFile(restoreSetKind()))
                               ? PropertyList::read(RestoreSetFiles::sizeFile(restoreSetKind()))
                               : QVariant();
    if (sizes.toList().isEmpty()) {
        alert(localized("Please select a file/folder that you wish to restore."));
        return;
    }
    mRestoreFilesList = mPanel->restoreFiles();
    prepareRestoreSessionLog(false);
    if (mHost.isVornUser())
        mIsFolderVersionRestore = false;
    isTrashTreeViewRestoreRunning = false;
    if (ZPUtilityBase::isDedupServer() && mIsSnapShotForDedup)
        mIsSnapShotRestoreRunning = true;
    startRestoreOperationWithType(3);
}

void RemoteViewController::prepareRestoreSessionLog(bool namesFile)
{
    const QString logs = QVAccountFiles::setting(QStringLiteral("SessionLogsNewFolderPath"), mHost.accountName());
    const QString folder = logs + QStringLiteral("/Restore");
    if (!logs.isEmpty() && QFileInfo(logs).isDir())
        QDir().mkdir(folder);
    if (namesFile)
        mRestoreSessionFilePath = QStringLiteral("%1/%2").arg(folder, ZPUtilityBase::getLogTime());
    mTotalFileCount = 0;
}

void RemoteViewController::startRestoreOperationWithType(int type)
{
    if (mGate && mGate->window() && mGate->window()->isVisible()) {
        mGate->window()->raise();
        mGate->window()->activateWindow();
        return;
    }
    if (mGate && mGate->isBusy())
        return;
    mRestoreOperationType = type;
    if (mIsLocalDiskRestore) {
        sendDaemonOperationDataFortype(type);
        return;
    }
    if (mGate)
        mGate->deleteLater();
    mGate = mHost.makeTrustedDeviceGate(window());
    if (!mGate) {
        alert(localized("Failed to continue with restore. Try again."));
        resetRestoreControls();
        return;
    }
    mGate->setParent(this);
    connect(mGate, &TrustedDeviceGate::proceed, this, [this] { sendDaemonOperationDataFortype(mRestoreOperationType); });
    connect(mGate, &TrustedDeviceGate::failed, this, [this](const QString &message) {
        alert(message.isEmpty() ? localized("Failed to continue with restore. Try again.") : message);
        resetRestoreControls();
    });
    connect(mGate, &TrustedDeviceGate::cancelled, this, [this] { resetRestoreControls(); });
    mGate->start(false);
}

void RemoteViewController::sendDaemonOperationDataFortype(int type)
{
    if (type == 8) {
        startRestoreForDraggedFiles();
        return;
    }
    if (type == 1 || type == 2) {
        const QVariantMap version = mVersionRestorePanel ? mVersionRestorePanel->versionRestoreDetails() : QVariantMap();
        mVersionRestorePanel.clear();
        if (version.isEmpty()) {
            trace(QStringLiteral("Version restore without a chosen version: nothing sent"));
            resetRestoreControls();
            return;
        }
        sendOperationToDaemonWithDetails(version, RestoreRequest::kStart);
        return;
    }
    // The destination is made now that a restore goes into it (a look at the tab makes nothing).
    if (const QString destination = restoreDestination(); !destination.isEmpty() && !QFileInfo(destination).isDir())
        createDirectoryHierarchyAtPath(destination);
    const std::optional<QVariantMap> details = RestoreRequest::detailsForType(type, requestContext());
    if (!details) {
        trace(QStringLiteral("Restore type %1 is not started from the restore view").arg(type));
        return;
    }
    sendOperationToDaemonWithDetails(*details, RestoreRequest::kStart);
}

bool RemoteViewController::sendOperationToDaemonWithDetails(const QVariantMap &details, int action)
{
    const QVariantMap complete = RestoreRequest::complete(details, action, requestContext());
    // A line break in a value would split a list line or an argument the engine writes from it.
    if (!RestoreRequest::unsafeValue(complete).isEmpty()) {
        trace(QStringLiteral("Restore request refused: a value holds a line break or NUL"));
        alert(localized("Unable to restore items whose names hold line breaks."));
        resetRestoreControls();
        return false;
    }
    const auto send = [this, &complete] {
        return mHost.sendDataToDaemonForCoreOperationWithDetails(CoreOperationRequest::fromDetails(complete));
    };
    if (action != RestoreRequest::kStart) {
        if (send())
            return true;
        trace(QStringLiteral("Restore request %1 was not sent").arg(action));
        return false;
    }
    return UnsentRequestAlert::send({localized("The restore could not be started"),
                              localized("Press Restore to try again once it runs."), send,
                              [this] {
                                  resetView();
                                  resetRestoreControls();
                              }},
                             mHost.alertPresenter());
}

bool RemoteViewController::sendScheduleStopForUser(const QString &user)
{
    trace(QStringLiteral("Sending stop of the scheduled restore for %1").arg(user));
    const QVariantMap details{{QStringLiteral("operationType"), 2},
                              {QStringLiteral("operationDetailedType"), 2},
                              {QStringLiteral("actionType"), RestoreRequest::kStop},
                              {QStringLiteral("operationData"), QVariantMap()},
                              {QStringLiteral("profileName"), ConsoleUser::sessionUserName()},
                              {QStringLiteral("userName"), user},
                              {QStringLiteral("operationStartType"), 0},
                              {QStringLiteral("serverType"), ZPUtilityBase::isDedupUser() ? 1 : 0}};
    if (!QFileInfo::exists(QVAccountFiles::catalogue(QVAccountFiles::LoginDetailsFilePath))) {
        trace(QStringLiteral(
                  "Sending Schedule Stop For OOperationType = EOnlineBackup For User %1 faield as log in "
                  "plist is missing")
                  .arg(user));
        return true;
    }
    return mHost.sendData(
        {{QStringLiteral("type"), QStringLiteral("clientCoreOperation")}, {QStringLiteral("data"), details}},
        kCoreOperationTag);
}

void RemoteViewController::restoreFileFrom(const QStringList &treePaths, const QString &destination)
{
    mDraggedFiles = treePaths;
    if (mProgress)
        mProgress->onOperationStart();
    isSearchRestore = isTrashSearchRestore = isTrashTreeViewRestoreRunning = false;
    if (localVolumeGone()) {
        mDraggedFiles.clear();
        return;
    }
    // Only an absolute folder: the engine writes there with the user's rights.
    if (!QDir::isAbsolutePath(destination)) {
        mDraggedFiles.clear();
        return;
    }
    if (mRestoreButton->isEnabled() && !mIsRestoreRunning) {
        if (mProgress) {
            mProgress->setHiddenPauseButton(true);
            mProgress->setPercentage(0);
        }
        mIsDragDropRestore = true;
        mDragDropRestoreLocation = QDir::cleanPath(destination);
        startRestoreOperationWithType(8);
    } else {
        alert(localized("Unable to proceed as another instance of the restore operation is underway."));
    }
}

void RemoteViewController::startRestoreForDraggedFiles()
{
    if (mProgress) {
        mProgress->setHiddenPauseButton(true);
        mProgress->setPercentage(0);
    }
    QVariantMap set;
    QVariantList sizes;
    for (const QString &path : std::as_const(mDraggedFiles)) {
        const TreeViewNode *node = mModel->treeViewController().nodeForPath(path);
        if (!node)
            continue;
        set.insert(path, node->isAFile);
        sizes.append(QVariantMap{{QStringLiteral("FileName"), path},
                                 {QStringLiteral("FileType"), node->isAFile ? QStringLiteral("File") : QStringLiteral("Folder")},
                                 {QStringLiteral("fileSize"), QString::number(node->mSize)}});
    }
    prepareRestoreSessionLog(true);
    if (ZPUtilityBase::isDedupServer() && mIsSnapShotForDedup)
        mIsSnapShotRestoreRunning = true;
    mIsDragDropRestore = true;
    const QVariantMap details{
        {QStringLiteral("operationType"), mIsLocalDiskRestore ? 3 : 2},
        {QStringLiteral("operationDetailedType"), mIsLocalDiskRestore ? 10 : 2},
        {QStringLiteral("operationData"),
         QVariantMap{{QStringLiteral("restoreLocation"), mDragDropRestoreLocation},
                     {QStringLiteral("restoreSetDictionary"), set},
                     {QStringLiteral("restoreSetSize"), sizes}}}};
    mDraggedFiles.clear();
    if (set.isEmpty()) {
        trace(QStringLiteral("None of the chosen items is in the tree: nothing to restore"));
        mIsDragDropRestore = false;
        return;
    }
    sendOperationToDaemonWithDetails(details, RestoreRequest::kStart);
}

void RemoteViewController::resetRestoreControls()
{
    mIsRestoreRunning = false;
    if (!isSearchRestore && !isTrashSearchRestore && !isTrashTreeViewRestoreRunning) {
        mDraggedFiles.clear();
        mIsDragDropRestore = false;
    }
    isSearchRestore = isTrashSearchRestore = isTrashTreeViewRestoreRunning = false;
    mRestoreButton->setEnabled(!mHost.isDisconnected());
    mIsSnapShotRestoreRunning = false;
    emit restoreEnded();
}
