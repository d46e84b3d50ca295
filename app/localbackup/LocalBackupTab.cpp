#include "app/localbackup/LocalBackupTab.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/ZPUtility.h"
#include "app/localbackup/LocalBackupViewController.h"
#include "app/localbackup/WifiShareMounter.h"
#include "app/onlinebackup/BackupViewController.h"
#include "app/onlinebackup/QVMainControllerBackupHost.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"
#include "app/views/QVTabViewController.h"
#include "common/platform/ConsoleUser.h"

#include <QDir>
#include <QProcess>
#include <QVBoxLayout>

namespace {

// Owns the host and the mounter for as long as the tab lives.
class LocalTabPage : public QWidget {
public:
    LocalTabPage(QVMainController &controller)
        : mHost(std::make_unique<QVMainControllerBackupHost>(controller)), mMounter(std::make_unique<GioShareMounter>())
    {
        setObjectName(QStringLiteral("LocalBackupTab"));
        LocalBackupViewOptions options;
        options.onlineBackupRunning = [&controller] {
            return controller.views().backup && controller.views().backup->mBackupRunning();
        };
        options.reIndexInProgress = [&controller] { return controller.isReIndexInProgress(); };
        auto *files = QVSupportFileManager::idFileManager();
        options.destinations.drivePermissionsPath =
            files->pathForApplicationFile(ApplicationFile::DrivePermissions);
        options.destinations.wifiDriveListPath =
            files->pathForApplicationFile(ApplicationFile::WifrOdovuPath);
        options.destinations.mounter = mMounter.get();
        options.destinations.deviceAddressPath =
            ZPLocalizedString(QStringLiteral("WifiDeviceAddress")).replace(QStringLiteral("~"), QDir::homePath());
        options.scheduler = [&controller] { return controller.views().scheduler; };
        options.restore = [&controller] { return controller.views().restore; };
        options.diskEjectedDuringRestore = [&controller] { controller.setMIsDiskEjectedWhileBackupIsInprogress(true); };
        options.cancelSearch = [&controller] { controller.cancelSearchOnDestinationEjected(); };
        options.exclusions = [&controller] { return controller.views().exclude; };
        options.exclusionsWidget = [&controller] { return dynamic_cast<QWidget *>(controller.views().exclude); };
        options.monitorRunning = [] {
            return ZPUtility::isApplicationRunningForUser(ZPLocalizedString(QStringLiteral("MonitorName")),
                                                          ConsoleUser::sessionUserName());
        };
        options.discovery = WifiDeviceDiscovery::optionsFromTable();
        options.launchMonitor = [] { QProcess::startDetached(ZPLocalizedString(QStringLiteral("MonitorExecPath")), {}); };
        options.onlineDestinationButtonEnabled = [&controller](bool enabled) {
            if (auto *online = dynamic_cast<BackupViewController *>(controller.views().backup))
                online->backupLocationButton()->setEnabled(enabled);
        };
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        mView = new LocalBackupViewController(*mHost, options, this);
        layout->addWidget(mView);
        // Leaving the tab folds a run's progress into the sidebar's line.
        if (QVTabViewController *tab = controller.mTabViewController())
            connect(tab->mTableView, &QListWidget::currentRowChanged, mView, [tab, view = mView] {
                if (tab->selectedTitle() != QVTabViewController::kLocalBackup)
                    view->hideAndShowProgressBar(false);
            });
    }

    LocalBackupViewController *view() const { return mView; }

private:
    std::unique_ptr<QVMainControllerBackupHost> mHost;
    std::unique_ptr<WifiShareMounter> mMounter;
    LocalBackupViewController *mView;
};

} // namespace

QVLocalTabParts LocalBackupTab::makeTab(QVMainController &controller)
{
    auto *page = new LocalTabPage(controller);
    return {page, page->view()};
}
