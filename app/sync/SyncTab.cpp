#include "sync/SyncTab.h"

#include "account/User.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/ZPLocalizedString.h"
#include "signin/QVAccountFiles.h"
#include "sync/SyncViewController.h"
#include "views/QVAlertPresenter.h"

#include <QFileDialog>

namespace {

// The sync helper runs as the user's own systemd unit.
void runHelperUnit(QVMainController &controller, const QString &verb)
{
    const QString unit = ZPLocalizedString(QStringLiteral("SyncHelperUnitName"));
    if (unit.isEmpty() || unit == QLatin1String("SyncHelperUnitName")) {
        QVAccountFiles::trace(QStringLiteral("No sync helper unit is configured"));
        return;
    }
    controller.runDetached(QStringLiteral("systemctl"), {QStringLiteral("--user"), verb, unit});
}

} // namespace

QVSyncTabParts SyncTab::makeTab(QVMainController &controller)
{
    SyncTabHost host;
    host.accountName = [] { return User::sharedUser()->UserName(); };
    host.isSubAccount = [] { return User::sharedUser()->mIsSubAccount(); };
    host.planType = [] { return User::sharedUser()->mAccountPlanType(); };
    host.syncFolder = [&controller] {
        return controller.syncContainerPathForUser(User::sharedUser()->UserName());
    };
    host.syncFolderAt = [&controller](const QString &location) {
        return controller.syncContainerPathForUser(User::sharedUser()->UserName(), location);
    };
    host.chooseFolder = [&controller](const QString &start) {
        return QFileDialog::getExistingDirectory(controller.mainWindow(), QStringLiteral("Choose"), start);
    };
    host.createSyncUser = [&controller] { controller.createSyncUser(); };
    host.copySyncHelpFile = [&controller] { controller.copySyncHelpFile(); };
    host.performSyncLoginForSwitch = [&controller] {
        QVSyncAccount *sync = controller.syncAccount();
        sync->setIsPerformSyncLogingCalledOnce(false);
        sync->setHandleSyncEnable(true);
        sync->performSyncLogin();
    };
    host.startSyncHelper = [&controller] { runHelperUnit(controller, QStringLiteral("start")); };
    host.restartSyncHelper = [&controller] { runHelperUnit(controller, QStringLiteral("restart")); };
    host.openURL = [&controller](const QUrl &url) { controller.openURL(url); };
    host.upgrade = [&controller] { controller.upgrade(); };
    // Until the chooser window exists the button says so rather than doing nothing.
    host.showSelectiveSync = [&controller] {
        QVAlertRequest request;
        request.message = QStringLiteral("Selective sync is not available in this version.");
        request.defaultButton = QStringLiteral("OK");
        controller.alertPresenter().present(request);
    };
    auto *center = new DistributedNotificationCenter;
    auto *tab = new SyncViewController(std::move(host), controller.alertPresenter(), center);
    center->setParent(tab);
    return {tab, tab, tab};
}
