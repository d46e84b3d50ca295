// The restore tab's sources: the online account or a local device (a volume the local tab backs
// up to), the volume pop-up, and the device pop-up of dedup accounts.
#include "app/restore/RemoteViewController.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "common/foundation/DBPathsFile.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/restore/RestoreDevices.h"
#include "app/restore/RestoreHost.h"
#include "app/signin/QVAccountFiles.h"
#include "common/utility/ZPUtilityBase.h"
#include "common/platform/ConsoleUser.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

namespace {

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

QString localEntryTitle(const QString &volume)
{
    return localized("Local Device: [%@]").replace(QStringLiteral("%@"), volume);
}

QString applicationFile(int number)
{
    return QVSupportFileManager::idFileManager()->pathForApplicationFile(number);
}

// The volume name of a drive path kept in one of the drive files.
QString driveNameIn(int number)
{
    return QFileInfo(QVAccountFiles::readText(applicationFile(number)).value_or(QString()).trimmed()).fileName();
}

constexpr qint64 kDBPathsLimit = 1024 * 1024;

} // namespace

QString RemoteViewController::destinationDriveName() const
{
    return driveNameIn(QVAccountFiles::DestinationDrivePath);
}

QString RemoteViewController::getLocalRestoreSourceVolume() const
{
    return mLocalRestoreDestination->currentText();
}

void RemoteViewController::setSourceTitle(const QString &title)
{
    const bool online = title == localized("Online Account");
    if (online) {
        mDestination->setCurrentIndex(0);
    } else {
        if (mDestination->count() < 2)
            mDestination->addItem(title);
        mDestination->setItemText(1, title);
        mDestination->setCurrentIndex(1);
    }
    // Set again: the pop-up may already show this source, with no change to follow.
    (online ? mRadioOnline : mRadioLocal)->setChecked(true);
    setTableColumnHeader();
}

void RemoteViewController::setTableColumnHeader()
{
    const bool local = mRestoreType == 1;
    QString text = QStringLiteral("  My Account");
    if (local && mHost.isVornUser())
        text = mLocalRestoreDestination->isHidden()
                   ? QStringLiteral("  ") + mDestination->currentText()
                   : QStringLiteral("  Local Device: [%1]").arg(getLocalRestoreSourceVolume());
    mModel->setNameHeader(text,
                          style()->standardIcon(local ? QStyle::SP_ComputerIcon : QStyle::SP_DriveNetIcon));
}

bool RemoteViewController::offersLocalSource() const
{
    // A private cloud keeps local backups too: what the local tab backs up, this view restores.
    return mHost.isVornUser();
}

void RemoteViewController::addDestinationsToPopupButton()
{
    const QString name = mLocalRestoreDestination->isHidden() ? destinationDriveName() : getLocalRestoreSourceVolume();
    QStringList entries{localized("Online Account")};
    if (offersLocalSource())
        entries << localEntryTitle(name);
    mDestination->clear();
    for (const QString &entry : entries)
        if (entry != QLatin1String(".DS_Store"))
            mDestination->addItem(entry);
    if (!mSelectedMenuTitle.isEmpty() && mSelectedMenuTitle != localized("Online Account") && mDestination->count() > 1) {
        mDestination->setCurrentIndex(1);
    } else {
        mDestination->setCurrentIndex(0);
        mIsWifiDeviceFlag = false;
    }
    mSelectedMenuTitle = mLocalRestoreDestination->isHidden() ? mDestination->currentText() : getLocalRestoreSourceVolume();
    setMenuForRemoteView();
}

void RemoteViewController::clickedDestMenu()
{
    const bool dedup = ZPUtilityBase::isDedupServer();
    const bool localEntry = mDestination->currentIndex() > 0;
    const QString volume = getLocalRestoreSourceVolume();
    if (localEntry && (volume.isEmpty() || !QFileInfo(SystemLocations::volumePath(volume)).isDir() ||
                       !mHost.isVornUser())) {
        if (!mIsLocalDiskRestore)
            resetOnlieRestoreUI();
        alert(localized("Unable to proceed as destination volume ejected."));
        if (dedup) {
            // The local source stays chosen and shows its empty tree.
            mIsLocalDiskRestore = true;
            setNickNameMenu(false);
            mSnapshotButton->hide();
            mModel->clear();
        }
        return;
    }
    if (mDestination->currentText() == mSelectedMenuTitle && !dedup)
        return;
    if (mHost.isReIndexInProgress() && mRestoreType == 1) {
        alert(localized("Unable to proceed as database re-indexing is underway."));
        // The controls go back to the source still shown.
        if (!mIsLocalDiskRestore)
            resetOnlieRestoreUI();
        else
            mDestination->setCurrentIndex(1);
        return;
    }
    if (localEntry) {
        mIsLocalDiskRestore = true;
        if (dedup) {
            setNickNameMenu(false);
            mSnapshotButton->hide();
        }
        mLocalizablePlaceHolder = localized("Search your local disk");
    } else {
        mIsLocalDiskRestore = false;
        if (dedup && !mIsSnapShotForDedup) {
            mSnapshotButton->show();
            setNickNameMenu(false);
        }
        mIsWifiDeviceFlag = false;
        mLocalizablePlaceHolder = localized("Search your account");
    }
    // The listing enables the pop-ups again when it ends.
    mDestination->setEnabled(false);
    removeVersionView();
    refresh({});
    mPanel->updateRestoreSet();
    shouldHideButtons(mIsLocalDiskRestore);
    mSelectedMenuTitle = mDestination->currentText();
    setMenuForRemoteView();
}

void RemoteViewController::layoutHeaderButtons()
{
    const bool online = mRestoreType != 1;
    mShareButton->setVisible(online && mHost.isVornUser() && !mIsSnapShotForDedup);
    mRefreshButton->setVisible(!mIsSnapShotForDedup);
    mDeleteFileFromServerButton->setVisible(!mIsSnapShotForDedup);
}

void RemoteViewController::shouldHideButtons(bool hidden)
{
    if (mIsSnapShotForDedup)
        return;
    mShareButton->setVisible(!hidden && mHost.isVornUser());
}

void RemoteViewController::changeRestoreSet(int tag)
{
    mRestoreDeviceId.clear();
    mRestoreNickName.clear();
    if (tag == 0 || tag == 1) {
        updateRestoreViewInProgress(tag);
        mLocalRestoreDestination->setVisible(tag == 1);
    }
    selectLocalRestoreDestination();
}

void RemoteViewController::updateRestoreViewInProgress(int tag)
{
    mRestoreDeviceId.clear();
    mRestoreNickName.clear();
    if (tag == 0) {
        mRestoreType = 0;
        setSourceTitle(localized("Online Account"));
    } else if (tag == 1) {
        mRestoreType = 1;
        const QString volume =
            mLocalRestoreDestination->isHidden() ? destinationDriveName() : getLocalRestoreSourceVolume();
        setSourceTitle(localEntryTitle(volume));
    } else {
        return;
    }
    layoutHeaderButtons();
}

void RemoteViewController::resetOnlieRestoreUI()
{
    mRestoreType = 0;
    setSourceTitle(localized("Online Account"));
    mLocalRestoreDestination->hide();
    layoutHeaderButtons();
}

void RemoteViewController::isOnlineRestoreTab(bool online)
{
    mRestoreDeviceId.clear();
    mRestoreNickName.clear();
    mRestoreType = online ? 0 : 1;
    setSourceTitle(online ? localized("Online Account") : localEntryTitle(destinationDriveName()));
    clickedDestMenu();
}

void RemoteViewController::setLocalDevicePath()
{
    setSourceTitle(localEntryTitle(destinationDriveName()));
    clickedDestMenu();
}

void RemoteViewController::showRestoreView()
{
    if (!offersLocalSource())
        return;
    // As the local radio does: the volumes are listed (the remembered one chosen) before the
    // source is applied, or an empty volume list would read as an ejected drive.
    changeRestoreSet(1);
}

void RemoteViewController::selectLocalRestoreDestination()
{
    const QStringList volumes = mHost.localVolumeNames();
    const QString remembered = QFileInfo::exists(applicationFile(QVAccountFiles::LocalRestoreDestinationDrivePath))
                                   ? driveNameIn(QVAccountFiles::LocalRestoreDestinationDrivePath)
                                   : destinationDriveName();
    QStringList names;
    for (const QString &volume : volumes)
        if (volume != QLatin1String(".DS_Store"))
            names << volume;
    if (!names.isEmpty()) {
        mLocalRestoreDestination->clear();
        mLocalRestoreDestination->addItems(names);
        const int index = names.indexOf(remembered);
        mLocalRestoreDestination->setCurrentIndex(index >= 0 ? index : 0);
        const QString drive = SystemLocations::volumePath(getLocalRestoreSourceVolume());
        if (!QVAccountFiles::writeText(applicationFile(QVAccountFiles::LocalRestoreDestinationDrivePath), drive))
            trace(QStringLiteral("The local restore source could not be remembered"));
        QVSupportFileManager::idFileManager()->setLocalRestoreDestinationDrive(drive, nullptr);
        // The local entry names the volume that is listed.
        if (mRestoreType == 1)
            setSourceTitle(localEntryTitle(getLocalRestoreSourceVolume()));
    }
    setMenuForRemoteView();
    getNickName();
    clickedDestMenu();
}

void RemoteViewController::clickedLocalRestoreDestMenu(int index)
{
    if (index < 0 || index >= mLocalRestoreDestination->count())
        return;
    const QString rememberedFile = applicationFile(QVAccountFiles::LocalRestoreDestinationDrivePath);
    if (mHost.isReIndexInProgress() && mRestoreType == 1) {
        alert(localized("Unable to proceed as database re-indexing is underway."));
        const int previous = mLocalRestoreDestination->findText(driveNameIn(QVAccountFiles::LocalRestoreDestinationDrivePath));
        if (previous >= 0)
            mLocalRestoreDestination->setCurrentIndex(previous);
        return;
    }
    // What was chosen on the previous volume means nothing on another one (nor, as before, on
    // the same one chosen again).
    if (QFileInfo::exists(rememberedFile)) {
        const User *user = User::sharedUser();
        RestoreSetFiles(RestoreSetFiles::Kind::LocalDevice,
                        {user->UserName(), user->LoggedUserName(), mHost.isVornUser()},
                        driveNameIn(QVAccountFiles::LocalRestoreDestinationDrivePath))
            .clear();
    }
    const QString volume = mLocalRestoreDestination->itemText(index);
    mLocalRestoreDestination->setCurrentIndex(index);
    const QString drive = SystemLocations::volumePath(volume);
    if (!QVAccountFiles::writeText(rememberedFile, drive))
        trace(QStringLiteral("The local restore source could not be remembered"));
    setSourceTitle(localEntryTitle(volume));
    QVSupportFileManager::idFileManager()->setLocalRestoreDestinationDrive(drive, nullptr);
    getNickName();
    clickedDestMenu();
}

void RemoteViewController::sendUpdateBackupSetStatusWithMessage(const QString &type)
{
    QVariantMap data{{QStringLiteral("Profile"), ConsoleUser::sessionUserName()},
                     {QStringLiteral("UserName"), mHost.accountName()}};
    if (type == QLatin1String("EnumerationNow"))
        data.insert(QStringLiteral("changeBackupSet"), QStringLiteral("yes"));
    mHost.sendData({{QStringLiteral("type"), type}, {QStringLiteral("data"), data}}, 0);
}

void RemoteViewController::routerConnectedWifiDevices()
{
    mHost.probeWifiDevices();
}

// ---------------------------------------------------------------------------------------------
// Devices of dedup accounts

void RemoteViewController::setDevices(const QList<QPair<QString, QString>> &devices, bool fromLogin)
{
    mDevices = devices;
    setNickNameMenu(fromLogin);
}

void RemoteViewController::setOnlineDeviceArray(const QVariantList &devices, bool fromLogin)
{
    QList<QPair<QString, QString>> pairs;
    for (const QVariant &device : devices) {
        const QVariantList entry = device.toList();
        if (entry.size() >= 2)
            pairs.append({entry.at(0).toString(), entry.at(1).toString()});
    }
    setDevices(pairs, fromLogin);
}

void RemoteViewController::getNickName()
{
    if (!ZPUtilityBase::isDedupServer())
        return;
    QVSupportFileManager *files = QVSupportFileManager::idFileManager();
    const QString drive = mLocalRestoreDestination->isHidden() ? files->destinationDrive() : files->restoreDestinationDrive();
    mLocalDiskDetailArray.clear();
    mLocalSelectedIndex = 0;
    if (drive.isEmpty())
        return;
    QFile file(DBPathsFile::pathForDestination(drive, mHost.accountName()));
    if (!file.open(QIODevice::ReadOnly))
        return;
    mLocalDiskDetailArray = DBPathsFile::devices(file.read(kDBPathsLimit));
}

void RemoteViewController::setNickNameMenu(bool fromLogin)
{
    if (!ZPUtilityBase::isDedupServer() || mIsSnapShotForDedup)
        return;
    mNickName->show();
    mSelectDeviceLbl->show();
    const QList<QPair<QString, QString>> list = mIsLocalDiskRestore ? mLocalDiskDetailArray : mDevices;
    const QString infoPath = QVAccountFiles::catalogue(QVAccountFiles::DeviceInfoPath);
    const QVariantMap record = QFileInfo::exists(infoPath) ? PropertyList::read(infoPath).toMap() : QVariantMap();
    const RestoreDevices::Menu menu =
        RestoreDevices::menuFor(list, record, mIsLocalDiskRestore, fromLogin, mRestoreDeviceId);
    if (!mIsLocalDiskRestore)
        mHost.computerNamedOnWeb(menu.thisComputerName);
    mShownDevices = list;
    mNickName->clear();
    int &selected = mIsLocalDiskRestore ? mLocalSelectedIndex : mOnlineSelectedIndex;
    if (menu.chosen < 0) {
        // No devices: one entry named after this computer's folder (local) or an empty one.
        mNickName->addItem(mIsLocalDiskRestore ? removeLeadingCharacter(ZPUtility::mpcName()) : QString());
        mRestoreDeviceId.clear();
        mRestoreNickName.clear();
        selected = 0;
        return;
    }
    mNickName->addItems(menu.titles);
    mNickName->setCurrentIndex(menu.chosen);
    mRestoreDeviceId = list.at(menu.chosen).first;
    mRestoreNickName = list.at(menu.chosen).second;
    selected = menu.chosen;
}

QVariantList RemoteViewController::onlineDeviceArray() const
{
    QVariantList devices;
    for (const auto &device : mDevices)
        devices.append(QVariant(QVariantList{device.first, device.second})); // one entry per device
    return devices;
}

void RemoteViewController::setOnlineSelectedIndex(int index)
{
    if (mIsLocalDiskRestore || index < 0 || index >= mNickName->count())
        return;
    mOnlineSelectedIndex = index;
    mNickName->setCurrentIndex(index);
}

void RemoteViewController::machineIdChanged(int index)
{
    removeVersionView();
    int &selected = mIsLocalDiskRestore ? mLocalSelectedIndex : mOnlineSelectedIndex;
    if (index >= 0 && index < mShownDevices.size()) {
        mRestoreDeviceId = mShownDevices.at(index).first;
        mRestoreNickName = mShownDevices.at(index).second;
        // Another computer's backup: what was chosen in the last one means nothing here.
        if (index != selected) {
            const User *user = User::sharedUser();
            RestoreSetFiles(restoreSetKind(), {user->UserName(), user->LoggedUserName(), mHost.isVornUser()},
                            getLocalRestoreSourceVolume())
                .clear();
            mPanel->updateRestoreSet();
        }
        selected = index;
    }
    refresh({});
}
