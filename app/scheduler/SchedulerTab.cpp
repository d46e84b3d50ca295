#include "app/scheduler/SchedulerTab.h"

#include "common/account/User.h"
#include "app/localbackup/LocalBackupViewController.h"
#include "app/onlinebackup/BackupViewController.h"
#include "app/onlinebackup/HostedTabPage.h"
#include "common/platform/DistributedNotificationCenter.h"
#include "app/restore/RemoteViewController.h"
#include "app/scheduler/SchedulerController.h"

#include <QComboBox>
#include <QPushButton>

QVSchedulerTabParts SchedulerTab::makeTab(QVMainController &controller)
{
    return makeTabWithClock(controller, {});
}

QVSchedulerTabParts SchedulerTab::makeTabWithClock(QVMainController &controller,
                                                   std::function<QDateTime()> clock)
{
    auto *page = new HostedTabPage(controller);
    SchedulerController::Options options;
    options.clock = std::move(clock);
    options.registersAlerts = [&controller] {
        return User::sharedUser()->mIsSubAccount() || controller.isSuperAccount();
    };
    options.monitorRunning = [] { return QVMainController::isMonitorRunning(); };
    options.launchMonitor = [&controller] { controller.launchMonitor(); };
    options.viewRuns = [&controller] {
        SchedulerController::Options::ViewRuns runs;
        if (auto *online = dynamic_cast<BackupViewController *>(controller.views().backup)) {
            runs.onlineRunning = online->mBackupRunning();
            runs.onlineUnattended = runs.onlineRunning && !online->interactiveOperation();
        }
        if (auto *local = dynamic_cast<LocalBackupViewController *>(controller.views().local)) {
            runs.localRunning = local->mBackupRunning();
            runs.localUnattended = runs.localRunning && !local->interactiveOperation();
        }
        if (auto *restore = dynamic_cast<RemoteViewController *>(controller.views().restore))
            runs.restoreUnattended = restore->isRestoreRunning() && !restore->isInteractive();
        return runs;
    };
    options.stopScheduledJob = [&controller](const QuarvelScheduleItem &item) {
        const QString account = item.quarvelUserName();
        const int type = item.backupType();
        if (type == 0 || type == 2) {
            if (auto *online = dynamic_cast<BackupViewController *>(controller.views().backup)) {
                online->stopProcess();
                return online->sendScheduleStopForUser(account);
            }
        } else if (type == 1) {
            if (auto *local = dynamic_cast<LocalBackupViewController *>(controller.views().local)) {
                local->stopProcess();
                return local->sendScheduleStopForUser(account);
            }
        } else if (auto *restore = dynamic_cast<RemoteViewController *>(controller.views().restore)) {
            restore->stopProcess();
            return restore->sendScheduleStopForUser(account);
        }
        return true;
    };
    options.destinationControls = [&controller](std::optional<bool> button, std::optional<bool> popUp) {
        if (auto *online = dynamic_cast<BackupViewController *>(controller.views().backup); online && button)
            online->backupLocationButton()->setEnabled(*button);
        if (auto *local = dynamic_cast<LocalBackupViewController *>(controller.views().local); local && popUp)
            local->mVolumes()->setEnabled(*popUp);
    };
    options.notifications = new DistributedNotificationCenter(page);
    auto *view = page->place(new SchedulerController(page->host(), options, page));
    return {page, view};
}
