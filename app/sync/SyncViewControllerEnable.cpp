// Switching sync on and off from the sync tab: activation, the status switch, enabling with its
// files and the helper's user unit, the password window of an unlinked account, and stopping.
#include "app/sync/SyncViewController.h"

#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "common/platform/MainBundle.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/signin/QVAccountFiles.h"
#include "app/sync/SyncSidebarBookmarks.h"
#include "common/ui/ZPUtilityWindows.h"
#include "app/views/QVAlertPresenter.h"
#include "common/utility/ZPUtilityBase.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace {

const QString kFailedToEnable = QStringLiteral("Failed to enable sync. Try again.");

QString setting(const char *key, const QString &account = QString())
{
    return QVAccountFiles::setting(QString::fromLatin1(key), account);
}

} // namespace

void SyncViewController::setSyncStatus(bool fromSwitch)
{
    if (!fromSwitch) {
        stopSteps();
        return;
    }
    if (mLocateTag == kShownOn) {
        QVAlertRequest request;
        request.message = QStringLiteral("If you stop sync, your files will no longer be in sync with the linked "
                                         "computers. Are you sure, you wish to proceed?");
        request.title = ZPLocalizedString(QStringLiteral("ApplicationFullName"));
        request.defaultButton = QStringLiteral("Yes");
        request.alternateButton = QStringLiteral("No");
        request.harmless = QVAlertButton::Alternate;
        if (mAlerts.present(request) == 1)
            stopSteps();
        return;
    }
    if (mLocateTag != kShownOff)
        return;
    if (syncDetailsComplete() || syncFolderExists()) {
        mLocateTag = kShownOn;
        removeSSChildWindowOnDisconnect();
        updateSyncViewWithState(kEnable);
        writeEnableState(true);
        enableSync();
        return;
    }
    QVAccountFiles::trace(QStringLiteral("Sync details not found"));
    if (mHost.performSyncLoginForSwitch)
        mHost.performSyncLoginForSwitch();
    mSyncStatusButton->setEnabled(false);
    mEnableSyncProgress->show();
}

void SyncViewController::stopSteps()
{
    post("EnableDisableSync", {{QStringLiteral("Operation"), QStringLiteral("DisableSync")}});
    mLocateTag = kShownOff;
    writeEnableState(false);
    updateSyncViewWithState(kDisable);
}

void SyncViewController::handleSyncEnable()
{
    mEnableSyncProgress->hide();
    mSyncStatusButton->setEnabled(true);
    if (!syncFolderExists()) {
        alert(kFailedToEnable);
        return;
    }
    mLocateTag = kShownOn;
    removeSSChildWindowOnDisconnect();
    updateSyncViewWithState(kEnable);
    writeEnableState(true);
    enableSync();
}

void SyncViewController::locateSyncHomeFolder()
{
    if (mLocateSyncFolder->text() != QLatin1String("Enable Sync")) {
        const QUrl url = QUrl::fromLocalFile(mSyncHomePathField->text());
        const bool opened = !mSyncHomePathField->text().isEmpty() && mHost.openURL;
        if (opened)
            mHost.openURL(url);
        QVAccountFiles::trace(QStringLiteral("Sync container path:%1 state:%2").arg(url.toString()).arg(opened));
        return;
    }
    // The signed-in account's entry in the enable-state file, whichever its value.
    if (!ZPUtility::isSyncActivatedForUser()) {
        // The first activation: the shell makes the sync account and its folder (the Change button
        // moves the folder later).
        startSyncActivateAnimation();
        activateSync();
    } else {
        enableSync();
    }
}

void SyncViewController::enableDisableActivateSync()
{
    if (mHost.planType && mHost.planType() == QLatin1String("MobileOnly")) {
        QVAlertRequest request;
        request.message = QStringLiteral("Your current plan allows data backup only from mobiles. Upgrade your "
                                         "account to backup unlimited computers and devices.");
        request.title = ZPLocalizedString(QStringLiteral("ApplicationFullName"));
        request.defaultButton = QStringLiteral("Upgrade");
        request.alternateButton = QStringLiteral("Close");
        request.harmless = QVAlertButton::Alternate;
        if (mAlerts.present(request) == 1 && mHost.upgrade)
            mHost.upgrade();
        return;
    }
    const QString title = mEnableSyncButton->text();
    if (title == QLatin1String("Activate Sync"))
        activateSync();
    else if (title == QLatin1String("Enable Sync"))
        enableSync();
    else if (title == QLatin1String("Disable Sync"))
        disableSync();
}

void SyncViewController::activateSync()
{
    QVAccountFiles::trace(QStringLiteral("Enabling sync for the user %1").arg(account()));
    if (mHost.createSyncUser)
        mHost.createSyncUser();
    createKeepAliveFile();
}

void SyncViewController::createKeepAliveFile() const
{
    const QString file = setting("KeepSDAlive");
    if (file.isEmpty() || QFileInfo::exists(file))
        return;
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile keepAlive(file);
    if (!keepAlive.open(QIODevice::WriteOnly))
        QVAccountFiles::trace(QStringLiteral("Failed to write %1").arg(file));
}

void SyncViewController::enableSync()
{
    const QVariantMap unlinked = QVAccountFiles::readDictionary(setting("SyncUnlinkFilePath"));
    if (unlinked.value(lowerAccount()).toBool()) {
        QVAccountFiles::trace(
            QStringLiteral("Sync is unlinked for user %1, prompt login panel in Quarvel app").arg(account()));
        mSyncUserName->setText(account());
        mSyncPassword->clear();
        mErrorMessage->clear();
        mSyncLoginWindow->show();
        mSyncLoginWindow->raise();
        return;
    }
    createKeepAliveFile();
    post("EnableDisableSync", {{QStringLiteral("Operation"), QStringLiteral("EnableSync")}});
    QVAccountFiles::removeFile(setting("SyncFirstTimeUsageDetails", account()));
    const QString last = setting("LastSyncUserLoginDetailsFilePath");
    QVAccountFiles::removeFile(last);
    // The helper runs as the user's own systemd unit.
    if (mHost.startSyncHelper)
        mHost.startSyncHelper();
    const QString details = setting("SyncDetailsFilePath", account());
    if (QFileInfo::exists(details)) {
        QFile source(details);
        if (!source.copy(last)) {
            QVAccountFiles::trace(QStringLiteral("Sync file copy failed due to %1").arg(source.errorString()));
            if (mHost.restartSyncHelper)
                mHost.restartSyncHelper();
        }
    }
    displayFolderOnSidebar();
    writeEnableState(true);
    stopSyncActivateAnimationWithError(QString());
    updateSyncViewWithState(kDisable);
    if (mIsSyncUserCreationInProcess && mHost.copySyncHelpFile)
        mHost.copySyncHelpFile();
    showSwitchedOnControls();
}

void SyncViewController::showSwitchedOnControls()
{
    mEnableSyncButton->hide();
    mShowNotificationButton->setEnabled(true);
    mSyncStatusButton->show();
    mStatusTextLabel->show();
    mSelectiveSyncButton->show();
    mLayout = kEnable;
    showEnabledUI();
}

void SyncViewController::validateSyncUser(int tag)
{
    if (tag != 0) {
        mSyncLoginWindow->hide();
        return;
    }
    const QVariantMap last = QVAccountFiles::readDictionary(setting("LastUserLoginDetailsFilePath"));
    const QString stored = decryptedString(last.value(QStringLiteral("QuarvelPassword")).toString());
    if (stored.isEmpty() || mSyncPassword->text() != stored) {
        mErrorMessage->setText(QStringLiteral("Invalid password"));
        return;
    }
    const QString file = setting("SyncUnlinkFilePath");
    QVariantMap unlinked = QVAccountFiles::readDictionary(file);
    if (unlinked.value(lowerAccount()).toBool()) {
        unlinked.insert(lowerAccount(), false);
        QVAccountFiles::writeDictionary(file, unlinked);
    }
    mSyncPassword->clear();
    mSyncLoginWindow->hide();
    enableSync();
}

void SyncViewController::disableSync()
{
    const QVariantMap last = QVAccountFiles::readDictionary(setting("LastUserLoginDetailsFilePath"));
    const bool signedIn = last.contains(QStringLiteral("QuarvelUsername"));
    if (signedIn) {
        QVAlertRequest request;
        request.message = QStringLiteral("If you stop sync, your files will no longer be in sync with the linked "
                                         "computers. Do you wish to proceed?");
        request.title = ZPLocalizedString(QStringLiteral("ApplicationFullName"));
        request.defaultButton = QStringLiteral("Yes");
        request.alternateButton = QStringLiteral("No");
        request.harmless = QVAlertButton::Alternate;
        if (mAlerts.present(request) != 1)
            return;
    }
    post("EnableDisableSync", {{QStringLiteral("Operation"), QStringLiteral("DisableSync")}});
    mEnableSyncButton->hide();
    mShowNotificationButton->setEnabled(false);
    removeSSChildWindowOnDisconnect();
    mSelectiveSyncButton->hide();
    updateSyncViewWithState(kDisable);
    if (signedIn)
        alert(QStringLiteral("The Sync feature has been stopped"));
}

void SyncViewController::startSyncActivateAnimation()
{
    if (mIsSyncUserCreationInProcess)
        return;
    mActivatingUserLabel->hide();
    mActivatingProgress->show();
    mEnableSyncButton->setEnabled(false);
    mIsSyncUserCreationInProcess = true;
}

void SyncViewController::stopSyncActivateAnimationWithError(const QString &message)
{
    mSyncStatusButton->setEnabled(true);
    mEnableSyncProgress->hide();
    if (!mIsSyncUserCreationInProcess)
        return;
    mActivatingProgress->hide();
    mActivatingUserLabel->hide();
    mEnableSyncButton->setEnabled(true);
    if (message.isEmpty())
        return;
    alert(message);
    mIsSyncUserCreationInProcess = false;
    mLayout = kActivate;
    showActivateUI();
}

void SyncViewController::showSyncEnableError()
{
    mSyncStatusButton->setEnabled(true);
    mEnableSyncProgress->hide();
    alert(kFailedToEnable);
}

void SyncViewController::displayFolderOnSidebar()
{
    const QString folder = syncFolder();
    const QString application = ZPUtilityBase::applicationName();
    removeFolderFromSideBar();
    SyncSidebarBookmarks::displayFolder(folder, application);
    // The file managers show the sync folder with the application's folder icon.
    if (SyncSidebarBookmarks::isSyncFolder(folder, application))
        ZPUtilityWindows::setIcon(
            MainBundle::pathForResource(QStringLiteral("folder_512_yosmite"), QStringLiteral("png")), folder);
}

void SyncViewController::removeFolderFromSideBar()
{
    SyncSidebarBookmarks::removeSyncItems(ZPUtilityBase::applicationName());
    // An entry under the sync folder's default name goes too, from KDE's places as well.
    ZPUtilityWindows::removeFolderFromSideBar();
}
