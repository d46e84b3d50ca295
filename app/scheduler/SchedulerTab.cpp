#include "scheduler/SchedulerTab.h"

#include "onlinebackup/HostedTabPage.h"
#include "scheduler/SchedulerViewController.h"

QVSchedulerTabParts SchedulerTab::makeTab(QVMainController &controller)
{
    auto *page = new HostedTabPage(controller);
    auto *view = page->place(new SchedulerViewController(page->host(), {}, page));
    return {page, view};
}
