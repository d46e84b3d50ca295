#include "app/settings/SettingsTab.h"

#include "app/onlinebackup/BackupViewController.h"
#include "app/onlinebackup/HostedTabPage.h"
#include "common/platform/DistributedNotificationCenter.h"
#include "common/platform/SystemLocations.h"
#include "app/restore/RemoteViewController.h"
#include "app/settings/ArchiveCleanupSection.h"
#include "app/settings/LanguageSwitch.h"
#include "app/settings/AdvanceViewController.h"
#include "app/settings/SettingsViewController.h"
#include "common/ui/NetworkViewController.h"

#include <QFileInfo>
#include <QPointer>

namespace {

// The bandwidth section as the shell reloads it: the view is shared with the monitor and knows
// nothing of the shell. Owned by the view, so it never outlives it.
class BandwidthLoader : public QObject, public PreferenceLoaderInterface {
public:
    explicit BandwidthLoader(NetworkViewController *view) : QObject(view), mView(view) {}
    void loadPrefrences() override { mView->loadPrefrences(); }

private:
    NetworkViewController *mView;
};

} // namespace

QVSettingsTabParts SettingsTab::makeTab(QVMainController &controller)
{
    auto *page = new HostedTabPage(controller);
    SettingsViewController::Options options;
    options.backupRunning = [&controller] {
        return (controller.views().backup && controller.views().backup->mBackupRunning()) ||
               (controller.views().local && controller.views().local->mBackupRunning());
    };
    options.startCleanupNow = [&controller](qint64 totalPercentage) {
        return controller.views().backup && controller.views().backup->startCleanupNow(totalPercentage);
    };
    options.exclusions = [&controller] { return controller.views().exclude; };
    options.exclusionsWidget = [&controller] { return dynamic_cast<QWidget *>(controller.views().exclude); };
    options.exclusionWindowOpen = [&controller] {
        auto *backup = dynamic_cast<BackupViewController *>(controller.views().backup);
        return backup && backup->excludeWindow() && backup->excludeWindow()->isVisible();
    };
    options.setTotalPercentageOfFiles = [&controller](qint64 totalPercentage) {
        if (auto *backup = dynamic_cast<BackupViewController *>(controller.views().backup))
            backup->setMTotalPercentageOfFiles(totalPercentage);
    };
    options.notifications = new DistributedNotificationCenter(page);
    // The chosen local destination while it is mounted: its device list follows the computer name.
    options.localDestinationFolder = [&controller] {
        const QString drive = controller.currentDestinationDrive();
        if (drive.isEmpty())
            return QString();
        const QString folder = SystemLocations::volumePath(drive);
        return QFileInfo(folder).isDir() ? folder : QString();
    };
    options.getNickName = [&controller] {
        if (auto *restore = dynamic_cast<RemoteViewController *>(controller.views().restore))
            restore->getNickName();
    };
    auto *view = page->place(new SettingsViewController(page->host(), options, page));
    // A new language starts the application again the way the controller starts it (later: a
    // controller gone by then starts nothing).
    LanguageSwitch::Hooks language;
    language.relaunch = [target = QPointer<QVMainController>(&controller)] {
        if (target)
            target->relaunchApplication();
    };
    view->setLanguageHooks(std::move(language));
    // The online view's cleanup stopped preparing (before any alert it shows): "Cleanup Now" stops too.
    if (auto *backup = dynamic_cast<BackupViewController *>(controller.views().backup))
        QObject::connect(backup, &BackupViewController::cleanupIndicatorStopped, view,
                         [view] { view->archiveCleanup()->stopCleanupProgressInd(); });
    return {page, view, new BandwidthLoader(view->bandwidthView()), view->timeMachineDrives()};
}
