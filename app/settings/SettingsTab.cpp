#include "settings/SettingsTab.h"

#include "onlinebackup/HostedTabPage.h"
#include "settings/SettingsViewController.h"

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
    auto *view = page->place(new SettingsViewController(page->host(), options, page));
    return {page, view};
}
