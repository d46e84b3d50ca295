#include "scheduler/SchedulerTab.h"

#include "account/User.h"
#include "onlinebackup/HostedTabPage.h"
#include "scheduler/SchedulerViewController.h"

QVSchedulerTabParts SchedulerTab::makeTab(QVMainController &controller)
{
    auto *page = new HostedTabPage(controller);
    SchedulerViewController::Options options;
    options.registersAlerts = [&controller] {
        return User::sharedUser()->mIsSubAccount() || controller.isSuperAccount();
    };
    options.monitorRunning = [] { return QVMainController::isMonitorRunning(); };
    options.launchMonitor = [&controller] { controller.launchMonitor(); };
    auto *view = page->place(new SchedulerViewController(page->host(), options, page));
    return {page, view};
}
