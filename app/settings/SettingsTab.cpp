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
    auto *view = page->place(new SettingsViewController(page->host(), options, page));
    return {page, view};
}
