// The online pane's set-up after sign-in: the line naming the account folder this computer backs
// up to, the administrator's lock of the online set, and the set file the pane follows.
#include "app/onlinebackup/BackupViewController.h"

#include "common/account/QVSupportFileManager.h"
#include "app/onlinebackup/BackupSetFiles.h"
#include "app/onlinebackup/OnlineBackupHost.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"
#include "app/views/BackupsetViewControllerInterface.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace {

constexpr int kFolderNameWidth = 150;

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

} // namespace

void BackupViewController::initializers()
{
    // The account that signed in decides the backup-type choice and whether the throttle window
    // is offered (the dedup server has none).
    if (mContainer)
        mContainer->showBackupTypeChoice(mHost.isVornUser());
    mBandwidthButton->setHidden(ZPUtilityBase::isDedupServer());
    // The trees keep the set files of the account that signed in.
    mTree->setMUserName(mHost.accountName());
    mNetworkTree->setMUserName(mHost.accountName());
    backupInitialise();
    // Nothing of the previous account's sessions or set file stays in use.
    mSessionPath.clear();
    mSessionErrorsPath.clear();
    mSetFilePath.clear();
}

void BackupViewController::backupInitialise()
{
    mLocationPrefix->show();
    mLocationSuffix->show();
    mLocationButton->show();
    mLocationButton->setEnabled(mHost.planType() != QStringLiteral("Unlimited"));
    mLocationFolder->show();
    setOpLabel(mHost.mpcName().mid(1));
    mBackupLocationTimer->start();
    if (mProgress)
        mProgress->progressStatuViewHideShow();
}

void BackupViewController::updateOpLabel()
{
    if (!mHost.isDisconnected()) {
        setOpLabel(mHost.mpcName().mid(1));
        return;
    }
    mLocationFolder->clear();
    mLocationFolder->setToolTip(QString());
    for (QWidget *w : std::initializer_list<QWidget *>{mLocationPrefix, mLocationSuffix, mLocationFolder,
                                                      mLocationField, mLocationButton})
        w->hide();
    mLocationButton->setEnabled(false);
}

void BackupViewController::setOpLabel(const QString &folder)
{
    if (mLocationFolder->toolTip() == folder && !mLocationFolder->text().isEmpty())
        return;
    // A long name keeps its beginning and end.
    mLocationFolder->setText(mLocationFolder->fontMetrics().elidedText(folder, Qt::ElideMiddle, kFolderNameWidth));
    mLocationFolder->setToolTip(folder);
    mLocationField->setText(folder);
    mLocationPrefix->setText(localized("Application is configured to backup to '"));
    mLocationSuffix->setText(localized("' folder"));
    if (!mHost.isDisconnected() && !mLocationField->isVisible()) {
        mLocationPrefix->show();
        mLocationFolder->show();
        mLocationSuffix->show();
        mLocationButton->show();
    }
}

void BackupViewController::editBackupLocation()
{
    mLocationFolder->hide();
    mLocationField->show();
    mLocationField->setToolTip(localized("Change the folder name"));
    mLocationField->setText(mLocationFolder->toolTip());
    mLocationField->setFocus();
    mLocationPrefix->setText(localized("Application is configured to backup to"));
    mLocationSuffix->setText(localized(" folder"));
    mBackupLocationTimer->stop();
}

void BackupViewController::displayBackupLocationLabel(const QString &folder)
{
    mLocationField->hide();
    mLocationFolder->show();
    mLocationPrefix->setText(localized("Application is configured to backup to '"));
    mLocationSuffix->setText(localized("' folder"));
    mLocationFolder->setText(mLocationFolder->fontMetrics().elidedText(folder, Qt::ElideMiddle, kFolderNameWidth));
}

void BackupViewController::checkFoOnlineBackupsetLock()
{
    const QString path =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::lockDetailsPath);
    const bool locked = PropertyList::readDictionary(path).value(QStringLiteral("Default BackupSet")).toBool();
    mIsChangeButtonLocked = locked;
    mChangeButton->setEnabled(!locked);
    mLockImage->setVisible(locked);
    if (locked) {
        mChangeButton->setText(QString());
        mChangeButton->setToolTip(
            localized("This option has been locked by Administrator. Contact your Administrator to unlock it."));
        mChangeButton->setStyleSheet(QStringLiteral("background-color: rgb(199, 223, 245); text-align: right;"));
    } else {
        mChangeButton->setText(localized("Change..."));
        mChangeButton->setToolTip(localized("Add / edit files for your backup"));
        mChangeButton->setStyleSheet(QString());
    }
}

void BackupViewController::BackupSetSavedAtPath(const QString &path)
{
    const QFileInfo saved(path);
    QVSupportFileManager *files = QVSupportFileManager::idFileManager();
    // The network-drive set stands for the online set's file beside it.
    if (saved.fileName() ==
        QFileInfo(files->pathForApplicationFile(ApplicationFile::networkDriveBackupSetPath)).fileName())
        mSetFilePath = saved.absolutePath() + QLatin1Char('/') +
                       QFileInfo(files->pathForApplicationFile(ApplicationFile::BackupsetPath)).fileName();
    else
        mSetFilePath = path;
    if (BackupsetViewControllerInterface *pane = mHost.backupsetPane())
        pane->readBackupSetFromFile(mSetFilePath);
}

QStringList BackupViewController::backupSet() const
{
    const QString path = mBackupSetFilePath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {};
    return BackupSetFiles::readArray(path);
}
