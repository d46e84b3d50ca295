#include "AppMain.h"

#include "account/UserIdentityProvider.h"
#include "account/ZPUtility.h"
#include "localbackup/LocalBackupTab.h"
#include "localbackup/WifiDeviceDiscovery.h"
#include "scheduler/SchedulerTab.h"
#include "settings/SettingsTab.h"
#include "foundation/AppLocalListingSource.h"
#include "onlinebackup/QVMainControllerBackupHost.h"
#include "platform/MainBundle.h"
#include "restore/QVMainControllerRestoreHost.h"
#include "shell/QVMainController.h"
#include "shell/QVSignInBridge.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

int AppMain::run(int argc, char *argv[])
{
    MainBundle::setApplication(MainBundle::Application::Windowed);
    ZPUtility::installDedupKeySwap();
    QApplication app(argc, argv);
    // Light look only, whatever the desktop's theme.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(QApplication::style()->standardPalette());
    // The start-up refuses root (with its trace line) before any other file is touched.
    QVMainControllerOptions options;
    options.backupTab = &QVMainControllerBackupHost::makeTab;
    options.restoreTab = &QVMainControllerRestoreHost::makeTab;
    options.localTab = &LocalBackupTab::makeTab;
    options.settingsTab = &SettingsTab::makeTab;
    options.schedulerTab = &SchedulerTab::makeTab;
    QVMainController controller(options);
    if (!controller.awakeFromNib())
        return 0;
    UserIdentityProvider::install();
    AppLocalListingSource::install();
    // The restore tab's Wi-Fi probe is a discovery round of the local tab's kind.
    WifiDeviceDiscovery restoreProbe(WifiDeviceDiscovery::optionsFromTable());
    QVMainControllerRestoreHost::installWifiProbe([&restoreProbe] { restoreProbe.routerConnectedWifiDevices(); });
    QVSignInBridge signIn(&controller);
    controller.mainWindow()->show();
    signIn.start();
    const int code = app.exec();
    QVMainControllerRestoreHost::installWifiProbe({});
    return code;
}
