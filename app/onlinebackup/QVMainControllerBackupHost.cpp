#include "app/onlinebackup/QVMainControllerBackupHost.h"

#include "common/account/User.h"
#include "app/foundation/ErrorReportRequest.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "app/onlinebackup/BackupViewController.h"
#include "app/onlinebackup/BackupsetViewController.h"
#include "app/onlinebackup/DedupBackupContainerViewController.h"
#include "app/onlinebackup/ExcludeViewController.h"
#include "app/onlinebackup/NetworkDriveBackupSetViewController.h"
#include "common/platform/ConsoleUser.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/restore/RemoteViewController.h"
#include "app/scheduler/ScheduleRunQueries.h"
#include "app/settings/SettingsViewController.h"
#include "app/shell/QVMainController.h"
#include "app/shell/QVSignInBridge.h"
#include "app/signin/QVAccountData.h"

#include <QUrl>

namespace {

void trace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(text, true);
}

// Owns the host for as long as the tab lives.
class BackupTabPage : public DedupBackupContainerViewController {
public:
    explicit BackupTabPage(std::unique_ptr<QVMainControllerBackupHost> host)
        : DedupBackupContainerViewController(*host), mHost(std::move(host))
    {
    }

private:
    std::unique_ptr<QVMainControllerBackupHost> mHost;
};

} // namespace

QVBackupTabParts QVMainControllerBackupHost::makeTab(QVMainController &controller,
                                                     ProgressViewController *progress)
{
    auto host = std::make_unique<QVMainControllerBackupHost>(controller);
    QVMainControllerBackupHost &ref = *host;
    auto *page = new BackupTabPage(std::move(host));
    auto *view = new BackupViewController(ref, progress, page);
    page->setBackupViewController(view);
    auto *online = new BackupsetViewController(ref, BackupsetViewController::Kind::Online);
    auto *network = new NetworkDriveBackupSetViewController(ref);
    online->setBackupViewController(view);
    network->setBackupViewController(view);
    view->setBackupsetView(online, online);
    view->setNetworkDriveBackupSetView(network);
    page->setNetworkDriveView(network);
    auto *exclude = new ExcludeViewController(ref);
    exclude->setBackupViewController(view);
    exclude->followTree(view->mFileSysController());
    view->setExcludeView(exclude, exclude);
    QObject::connect(online, &BackupsetViewController::viewExcludeRequested, view,
                     &BackupViewController::openExcludeSettings);
    QVBackupTabParts parts{page, view, page};
    parts.backupset = online;
    parts.networkDriveBackupset = network;
    parts.exclude = exclude;
    return parts;
}

void QVMainControllerBackupHost::updateDetailsServer(const QString &channel)
{
    mController.updateDetailsServer(channel);
}

QVTabViewController *QVMainControllerBackupHost::tabView()
{
    return mController.mTabViewController();
}

QWidget *QVMainControllerBackupHost::mainWindow()
{
    return mController.mainWindow();
}

bool QVMainControllerBackupHost::isLocalBackupRunning() const
{
    return mController.views().local && mController.views().local->mBackupRunning();
}

bool QVMainControllerBackupHost::isScheduleBackupInProgressForUser(const QString &account) const
{
    const auto items = QuarvelScheduleFile(QuarvelScheduleFile::pathForCurrentUser()).read();
    return items &&
           ScheduleRunQueries::isScheduleBackupInProgressForUserIrrespectiveOfProfile(*items, account);
}

bool QVMainControllerBackupHost::isOnlineScheduleBackupUnderway() const
{
    const auto items = QuarvelScheduleFile(QuarvelScheduleFile::pathForCurrentUser()).read();
    return items && ScheduleRunQueries::isOnlineScheduleBackupUnderway(*items, accountName(),
                                                                        ConsoleUser::sessionUserName());
}

void QVMainControllerBackupHost::displaySchedulerView()
{
    if (QVTabViewController *tab = mController.mTabViewController())
        tab->selectItem(QVTabViewController::kScheduler);
}

void QVMainControllerBackupHost::displayNetworkDriveScheduler(bool backButton)
{
    displaySchedulerView();
    if (SchedulerControllerInterface *scheduler = mController.views().scheduler) {
        scheduler->setNetworkDriveTag();
        if (backButton)
            scheduler->showBackupButton();
    }
}

void QVMainControllerBackupHost::displaySchedulerWithBackButton(bool backButton)
{
    displaySchedulerView();
    if (SchedulerControllerInterface *scheduler = mController.views().scheduler) {
        if (backButton)
            scheduler->showBackupButton();
        else
            scheduler->hideBackButton();
    }
}

void QVMainControllerBackupHost::setNetworkDriveJobHidden(bool hidden)
{
    if (SchedulerControllerInterface *scheduler = mController.views().scheduler)
        scheduler->setNetworkDriveJobHidden(hidden);
}

void QVMainControllerBackupHost::displaySettingView()
{
    if (QVTabViewController *tab = mController.mTabViewController())
        tab->selectItem(QVTabViewController::kSettings);
}

void QVMainControllerBackupHost::sendErrorReport()
{
    ErrorReportRequest::Options request;
    request.monitorRunning = QVMainController::isMonitorRunning();
    request.launchMonitor = [this] { mController.launchMonitor(); };
    request.postSignal = [this](const QString &name, const QVariantMap &info) {
        postSessionSignal(name, info);
    };
    ErrorReportRequest::send(request);
}

void QVMainControllerBackupHost::displayOnlineScheduler()
{
    displaySchedulerView();
    if (SchedulerControllerInterface *scheduler = mController.views().scheduler)
        scheduler->SelectOnlineMenuItem();
}

void QVMainControllerBackupHost::refreshRestoreOnlineView()
{
    mController.refreshRestoreOnlineView();
}

void QVMainControllerBackupHost::updateUserInfoWthAccountStatus(const QString &status)
{
    trace(QStringLiteral("Account status of %1 is now %2").arg(accountName(), status));
}

void QVMainControllerBackupHost::checkForDevicesAndShowAdoptWindow(bool atSignIn)
{
    if (mController.views().restore)
        mController.views().restore->checkForDevicesAndSHowAdoptWindowIsLoginTime(atSignIn);
}

void QVMainControllerBackupHost::upgrade()
{
    openURL(ZPLocalizedString(QStringLiteral("WebSiteURL")));
}

void QVMainControllerBackupHost::setBackupOrDeleteInProgress(bool running)
{
    trace(QStringLiteral("Backup or delete in progress: %1").arg(running ? 1 : 0));
}

QVariantMap QVMainControllerBackupHost::getQuotaDetails() const
{
    const QVariantMap details = mController.loggedInUserDetails();
    return {{QStringLiteral("USEDQUOTASIZE"), details.value(QStringLiteral("QuarvelQuotaUsed")).toDouble()},
            {QStringLiteral("TOTALQUOTASIZE"), details.value(QStringLiteral("QuarvelQuota")).toDouble()}};
}

QString QVMainControllerBackupHost::planType() const
{
    return User::sharedUser()->mAccountPlanType();
}

void QVMainControllerBackupHost::postSessionSignal(const QString &name, const QVariantMap &info)
{
    QVSignInBridge::sendSessionSignal(name, info);
}

void QVMainControllerBackupHost::openURL(const QString &url)
{
    mController.openURL(QUrl(url));
}

void QVMainControllerBackupHost::setPreferencesLockedForBackup(bool locked)
{
    const QVViewSet &views = mController.views();
    if (views.settings)
        views.settings->setMpcNameEnabled(!locked);
    if (views.exclude) {
        views.exclude->setSaveButtonEnabled(!locked);
        views.exclude->loadTableViews();
    }
}

void QVMainControllerBackupHost::setNetworkDriveScheduleDuringOverInstallation()
{
    if (mController.views().scheduler)
        mController.views().scheduler->setNetworkDriveScheduleDuringOverInstallation();
}

BackupsetViewControllerInterface *QVMainControllerBackupHost::backupsetPane()
{
    return mController.views().backupset;
}

NetworkViewController *QVMainControllerBackupHost::bandwidthView()
{
    auto *settings = dynamic_cast<SettingsViewController *>(mController.views().settings);
    return settings ? settings->bandwidthView() : nullptr;
}

QString QVMainControllerBackupHost::mRestoreDeviceId() const
{
    const auto *restore = dynamic_cast<const RemoteViewController *>(mController.views().restore);
    return restore ? restore->restoreDeviceId() : QString();
}

bool QVMainControllerBackupHost::isW2Account() const
{
    return QVAccountData::isW2Account(mController.loggedInUserDetails());
}

bool QVMainControllerBackupHost::isDisconnected() const
{
    return mController.mLoginViewController() && mController.mLoginViewController()->isDisconnected();
}

QString QVMainControllerBackupHost::mpcName() const
{
    return User::sharedUser()->mMPCName();
}

void QVMainControllerBackupHost::signOutForAccountCancel()
{
    mController.performLogOutOnAccountCancel();
}

void QVMainControllerBackupHost::performLogoutOnComputerDelete()
{
    mController.performLogoutOnComputerDelete();
}

void QVMainControllerBackupHost::logoutOnMachineAdopt()
{
    mController.logoutOnMachineAdopt();
}

QString QVMainControllerBackupHost::profileNameBeforeLockingScreen() const
{
    return mController.profileNameBeforeLockingScreen();
}
