#include "app/AppMain.h"

#include "common/account/UserIdentityProvider.h"
#include "common/account/ZPUtility.h"
#include "app/localbackup/LocalBackupTab.h"
#include "app/localbackup/WifiDeviceDiscovery.h"
#include "app/scheduler/SchedulerTab.h"
#include "app/settings/SettingsTab.h"
#include "app/foundation/AppLocalListingSource.h"
#include "app/onlinebackup/QVMainControllerBackupHost.h"
#include "common/platform/MainBundle.h"
#include "app/restore/QVMainControllerRestoreHost.h"
#include "app/search/SearchShareRequest.h"
#include "app/sync/SyncTab.h"
#include "app/trash/AccountListPages.h"
#include "app/shell/QVMainController.h"
#include "app/shell/QVSignInBridge.h"
#include "app/shell/QVSingleInstance.h"
#include "common/utility/ZPUtilityBase.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <optional>

int AppMain::run(int argc, char *argv[])
{
    MainBundle::setApplication(MainBundle::Application::Windowed);
    ZPUtility::installDedupKeySwap();
    QApplication app(argc, argv);
    // Light look only, whatever the desktop's theme.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(QApplication::style()->standardPalette());
    // One application per user: a later launch hands its request to the first and ends before it
    // touches a file.
    QVSingleInstance instance(QVSingleInstance::Options{});
    if (const std::optional<int> status = instance.startOrHandOver(QCoreApplication::arguments().mid(1)))
        return *status;
    // The start-up refuses root (with its trace line) before any other file is touched.
    QVMainControllerOptions options;
    options.backupTab = &QVMainControllerBackupHost::makeTab;
    options.restoreTab = &QVMainControllerRestoreHost::makeTab;
    options.searchView = &AccountListPages::searchPage;
    options.trashView = &AccountListPages::trashPage;
    options.dedupTrashView = &AccountListPages::dedupTrashPage;
    options.localTab = &LocalBackupTab::makeTab;
    options.settingsTab = &SettingsTab::makeTab;
    options.schedulerTab = &SchedulerTab::makeTab;
    options.syncTab = &SyncTab::makeTab;
    QVMainController controller(options);
    if (!controller.awakeFromNib())
        return 0;
    instance.setHandler([&controller](const QVSingleInstance::Request &request) {
        controller.openRequestedByLaterLaunch(request.arguments);
    });
    UserIdentityProvider::install();
    AppLocalListingSource::install();
    // The restore tab's Wi-Fi probe is a discovery round of the local tab's kind.
    WifiDeviceDiscovery restoreProbe(WifiDeviceDiscovery::optionsFromTable());
    QVMainControllerRestoreHost::installWifiProbe([&restoreProbe] { restoreProbe.routerConnectedWifiDevices(); });
    // The restore tab's share link is the search view's request.
    SearchShareRequest restoreShare;
    restoreShare.setOpener([&controller](const QString &url) { controller.openURL(QUrl(url)); });
    QVMainControllerRestoreHost::installShareLink(
        [&restoreShare](const QList<FileSystemNode> &items, const QString &nickName, const QString &deviceId) {
            restoreShare.start(SearchShareRequest::shareForm(items, ZPUtilityBase::isDedupServer(), nickName, deviceId));
        });
    QVSignInBridge signIn(&controller);
    controller.mainWindow()->show();
    signIn.start();
    const int code = app.exec();
    QVMainControllerRestoreHost::installWifiProbe({});
    QVMainControllerRestoreHost::installShareLink({});
    return code;
}
