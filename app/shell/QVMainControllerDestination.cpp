#include "app/shell/QVMainController.h"

#include "common/account/QVSupportFileManager.h"
#include "app/foundation/AppListingUpdaters.h"
#include "common/platform/SystemLocations.h"
#include "app/signin/QVAccountFiles.h"
#include "app/signin/QVDestinationDrive.h"
#include "app/views/LocalBackupViewControllerInterface.h"
#include "app/views/RemoteViewControllerInterface.h"

#include <QFileInfo>

#include <unistd.h>

namespace {

// The write check follows the destination: present (empty) while this user can write there.
void setWriteCheck(const LocalBackupViewControllerInterface *local, const QString &destination)
{
    const QString check = QVAccountFiles::catalogue(QVAccountFiles::DestinationDrivePermissionCheck);
    const bool writable = local ? local->isDestinationWritable(destination)
                                : ::access(QFile::encodeName(destination).constData(), W_OK) == 0;
    if (writable)
        QVAccountFiles::writeText(check, QString());
    else
        QVAccountFiles::removeFile(check);
}

} // namespace

QString QVMainController::currentDestinationDrive() const
{
    return mViews.local ? mViews.local->currentDestinationDrive() : QString();
}

void QVMainController::destinationDriveDidChange(const QVariantMap &userInfo)
{
    LocalBackupViewControllerInterface *local = mViews.local;
    const QString name = currentDestinationDrive();
    const QString destination = SystemLocations::volumePath(name);
    const QString driveFile = QVAccountFiles::catalogue(QVAccountFiles::DestinationDrivePath);
    const std::optional<QString> storedText = QVAccountFiles::readText(driveFile);
    const QString stored = storedText ? storedText->trimmed() : QString();

    if (name.isEmpty() || !QFileInfo(destination).isDir()) {
        if (local && local->mBackupRunning()) {
            mIsDiskEjectedWhileBackupIsInprogress = true;
            local->setDiskEjectedWhileBackupIsInprogress(true);
            local->stopLocalBackup();
        }
        if (local && !stored.isEmpty())
            local->addLastSelectedDestinationVolumeIfEjected(QFileInfo(stored).fileName());
        return;
    }

    auto *catalogue = QVSupportFileManager::idFileManager();
    const QString unmounted = userInfo.value(QStringLiteral("UnmountedVolumnPath")).toString();
    if (!unmounted.isEmpty() && !stored.isEmpty() && unmounted == stored) {
        // The old destination came back: it is the destination again, nothing to set up afresh.
        QVAccountFiles::writeText(driveFile, destination);
        setWriteCheck(local, destination);
        catalogue->setDestinationDrive(destination, nullptr);
        changeBackupPathLableWithPath(destination);
        return;
    }

    if (local)
        local->removeLastSeletedVolumeFromMenu();
    QVAccountFiles::writeText(driveFile, destination);
    bool changed = false;
    catalogue->setDestinationDrive(destination, &changed);
    setWriteCheck(local, destination);

    if (!changed && !userInfo.value(QStringLiteral("WifiVolumeMounted")).toBool()) {
        changeBackupPathLableWithPath(destination);
        return;
    }
    // A new destination: its own listing, no restore set of the old one, and the views set up
    // for it.
    AppLocalListingUpdater::renew();
    for (const std::function<void()> &afresh : std::as_const(mListPagesAfterDisconnect))
        afresh();
    for (const int file : {QVAccountFiles::LocalRestoresetPath, QVAccountFiles::LocalRestoreSetSizePath}) {
        const QString path = QVAccountFiles::catalogue(file);
        if (QFileInfo::exists(path))
            QVAccountFiles::removeFile(path);
    }
    changeBackupPathLableWithPath(destination);
    if (RemoteViewControllerInterface *restore = mViews.restore) {
        restore->restoreInitialise();
        // The local listing is opened where it is read; a restore from a local disk lists again.
        if (restore->isLocalDiskRestore())
            restore->refresh(QStringLiteral("authList"));
    }
}

void QVMainController::changeBackupPathLableWithPath(const QString &path)
{
    LocalBackupViewControllerInterface *local = mViews.local;
    if (!path.isEmpty()) {
        if (local)
            local->setBackupPathTitle(QVDestinationDrive::backupPathLabel(path));
        if (mViews.restore)
            mViews.restore->addDestinationsToPopupButton();
        if (mSearchPageLocation)
            mSearchPageLocation(path);
    } else if (local) {
        local->setBackupPathTitle(QString());
    }
    if (local)
        local->updateLocalBackupUsedSapce();
}

void QVMainController::showDestinationAtSignIn(const QString &destination)
{
    if (destination.isEmpty())
        return;
    // The destination's listing updater is made once the destination is known and present: on a
    // first sign-in that is only now.
    if (QFileInfo(destination).isDir())
        makeLocalListingUpdater();
    if (LocalBackupViewControllerInterface *local = mViews.local) {
        const QString name = QFileInfo(destination).fileName();
        if (QFileInfo(destination).isDir())
            local->selectDestinationVolume(name);
        else
            local->addLastSelectedDestinationVolumeIfEjected(name);
    }
    changeBackupPathLableWithPath(destination);
}
