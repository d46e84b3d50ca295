#include "app/sync/SyncTab.h"

#include "common/account/User.h"
#include "common/network/DomainResponseHandler.h"
#include "common/platform/DistributedNotificationCenter.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/search/SearchShareRequest.h"
#include "app/signin/QVAccountFiles.h"
#include "app/sync/SelectiveSyncViewController.h"
#include "app/sync/SyncViewController.h"
#include "app/views/QVAlertPresenter.h"

#include <QFileDialog>
#include <QPointer>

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
    auto *center = new DistributedNotificationCenter;
    // The chooser is made on first use and dropped when the tab closes it (sign-out, stop).
    auto chooser = std::make_shared<QPointer<SelectiveSyncViewController>>();
    auto webLink = std::make_shared<SearchShareRequest>();
    webLink->setOpener([&controller](const QString &url) { controller.openURL(QUrl(url)); });
    host.showSelectiveSync = [&controller, chooser, webLink] {
        if (*chooser) {
            (*chooser)->present();
            return;
        }
        const QString account = User::sharedUser()->UserName();
        SelectiveSyncWindowHost parts;
        parts.selectiveSyncFile = QVAccountFiles::setting(QStringLiteral("SelectiveSyncFilePath"), account);
        parts.syncDetails = [] { return QVAccountFiles::readDictionary(QVAccountFiles::catalogue(38)); };
        parts.syncFolder = [&controller] {
            return controller.syncContainerPathForUser(User::sharedUser()->UserName());
        };
        parts.openFolder = [&controller](const QString &path) { controller.openURL(QUrl::fromLocalFile(path)); };
        parts.viewOnWeb = [webLink](const QString &path) {
            // No token is asked for through a proxy that has not passed the service's check.
            if (!DomainResponseHandler::isValidResponse()) {
                QVAccountFiles::trace(
                    QStringLiteral("Proxy Failure:Failed to get token while accessing web"));
                return;
            }
            const User *user = User::sharedUser();
            webLink->start(SelectiveSyncViewController::browseForm(user->UserName(), user->Password(), path));
        };
        auto *notes = new DistributedNotificationCenter;
        *chooser = new SelectiveSyncViewController(std::move(parts), controller.alertPresenter(), notes,
                                           controller.mainWindow());
        notes->setParent(*chooser);
        (*chooser)->initializers();
        (*chooser)->present();
    };
    host.closeSelectiveSync = [chooser] {
        if (*chooser)
            (*chooser)->deleteLater();
        *chooser = nullptr;
    };
    auto *tab = new SyncViewController(std::move(host), controller.alertPresenter(), center);
    center->setParent(tab);
    return {tab, tab, tab};
}
