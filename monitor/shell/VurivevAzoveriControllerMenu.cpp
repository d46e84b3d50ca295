#include "monitor/shell/VurivevAzoveriController.h"

#include "monitor/shell/MonitorProgressWindow.h"

#include "common/foundation/QuarvelScheduleFile.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/shell/MonitorAlerts.h"
#include "monitor/shell/MonitorSchedulerWindow.h"
#include "monitor/status/MonitorStatusItem.h"

#include <QAction>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTimeZone>

#include <algorithm>

namespace {
QString key(const char *name)
{
    return ZPLocalizedString(QLatin1String(name));
}
} // namespace

QAction *VurivevAzoveriController::addItem(QMenu *menu, const QString &title, int tag)
{
    QAction *item = menu->addAction(title);
    item->setData(tag);
    return item;
}

namespace {
QAction *findTag(const QMenu *menu, int tag)
{
    if (!menu)
        return nullptr;
    for (QAction *item : menu->actions()) {
        if (item->data().isValid() && item->data().toInt() == tag)
            return item;
        if (QAction *inner = findTag(item->menu(), tag))
            return inner;
    }
    return nullptr;
}
} // namespace

QAction *VurivevAzoveriController::itemWithTag(int tag) const
{
    if (QAction *item = findTag(mZpMenu, tag))
        return item;
    return findTag(mSignInMenu, tag);
}

void VurivevAzoveriController::buildMenus()
{
    const QString fullName = key("ApplicationFullName");
    mZpMenu = new QMenu;
    mZpMenu->setObjectName(QStringLiteral("zpMenu"));
    mAppName = mZpMenu->addAction(tr("Start %1").arg(fullName), this, [this] { launchApplication(); });
    mZpMenu->addSeparator();
    addItem(mZpMenu, tr("Current user: %1").arg(QString()), TagCurrentUser)->setVisible(false);
    connect(addItem(mZpMenu, tr("Upgrade Storage"), TagAccountType), &QAction::triggered, this,
            [this] { upgradeAccount(); });
    connect(addItem(mZpMenu, tr("Buy More Storage"), TagAccountType2), &QAction::triggered, this,
            [this] { upgradeAccount(); });
    connect(addItem(mZpMenu, tr("Refer a Friend"), TagAccountType3), &QAction::triggered, this,
            [this] { referQuarvelCall(); });
    connect(addItem(mZpMenu, tr("Access %1 Web").arg(fullName), TagWebFiles), &QAction::triggered, this,
            [this] { launchWeb(); });
    QAction *web = addItem(mZpMenu, tr("Remote Manage"), TagWebAccess);
    web->setCheckable(true);
    connect(web, &QAction::triggered, this, [this, web](bool checked) {
        web->setChecked(!checked); // the mark shows the stored state, not the click
        webManagement();
    });
    QAction *cdp = addItem(mZpMenu, tr("Continuous Data Protection"), TagContinuousProtection);
    cdp->setCheckable(true);
    connect(cdp, &QAction::triggered, this, [this, cdp](bool checked) {
        // The mark follows the stored choice only: undo the toggle the click made.
        cdp->setChecked(!checked);
        ContinuousDataProtectionSelected();
    });
    QAction *progress = addItem(mZpMenu, tr("Show Progress"), TagShowProgress);
    connect(progress, &QAction::triggered, this, [this] { showOngoingProgress(); });
    QAction *backup = addItem(mZpMenu, tr("Backup Now"), TagNibItem);
    connect(backup, &QAction::triggered, this, [this] { backupNow(); });
    QAction *scheduler = addItem(mZpMenu, tr("Scheduler"), TagScheduler);
    addItem(mZpMenu, QStringLiteral("Cloud Drive"), TagSyncMenu)->setVisible(false);
    mZpMenu->addSeparator();
    mChangePasswordMenuItem = mZpMenu->addAction(tr("Change Password"), this, [this] { changePassword(); });
    mChangePasswordMenuItem->setObjectName(QStringLiteral("changePasswordMenuItem"));
    mOnlineHelpMenuItem = mZpMenu->addAction(tr("Online Help"), this, [this] { onlineHelp(); });
    mOnlineHelpMenuItem->setObjectName(QStringLiteral("onlineHelpMenuItem"));
    // The manual update check belongs to the software update beside the controller.
    QAction *update = mZpMenu->addAction(tr("check for update"), this, [this] {
        emit neighbourRequested(QStringLiteral("checkForUpdate"), QVariant());
    });
    update->setObjectName(QStringLiteral("checkForUpdateItem"));
    update->setToolTip(tr("Download the latest version of Quarvel"));
    mLogoutMenuItem = mZpMenu->addAction(tr("Disconnect"), this, [this] { onLogout(true); });
    mLogoutMenuItem->setVisible(false);
    mQuitApp = mZpMenu->addAction(tr("Quit %1 Monitor").arg(fullName), this, [this] { quitMonitor(); });

    mSchedulerSubMenu = new QMenu(mZpMenu);
    mSchedulerSubMenu->setObjectName(QStringLiteral("schedulerSubMenu"));
    QAction *manage = addItem(mSchedulerSubMenu, tr("Manage scheduled jobs"), TagSchedulerNib);
    connect(manage, &QAction::triggered, this, [this] { manageSchedules(); });
    QAction *pause = addItem(mSchedulerSubMenu, tr("Pause the scheduled job"), TagPauseResume);
    connect(pause, &QAction::triggered, this, [this, pause] { pauseResume(pause); });
    QAction *stop = addItem(mSchedulerSubMenu, tr("Stop the scheduled job"), TagStopSchedule);
    connect(stop, &QAction::triggered, this, [this] { cancelBackupFromSubmenu(); });
    QAction *all = addItem(mSchedulerSubMenu, tr("Disable all scheduled jobs"), TagDisableAll);
    connect(all, &QAction::triggered, this, [this, all] { removeAllSchedules(all); });
    scheduler->setMenu(mSchedulerSubMenu);

    mSignInMenu = new QMenu;
    mSignInMenu->setObjectName(QStringLiteral("signInMenu"));
    mSignInStart = mSignInMenu->addAction(tr("Login"), this, [this] { launchApplication(); });
    mSignInMenu->addAction(tr("Quit %1 Monitor").arg(fullName), this, [this] { quitMonitor(); });

    // The menu is updated before it opens: the signed-out state then has the last word on what
    // stays enabled.
    connect(mZpMenu, &QMenu::aboutToShow, this, [this] {
        menuNeedsUpdate();
        menuWillOpen();
    });
}

QString VurivevAzoveriController::schedulerStatus() const
{
    return readText(StandardPath::standardize(key("SchedulerStatusInfoPath"))).trimmed();
}

void VurivevAzoveriController::writeSchedulerStatus(const QString &status)
{
    writeText(StandardPath::standardize(key("SchedulerStatusInfoPath")), status);
}

void VurivevAzoveriController::menuWillOpen()
{
    if (isBlinking()) {
        mBlinkingTimer->stop();
        mIsMonitorClickedAfterQuotaExceed = true;
    }
    const bool signedIn = isSignedIn();
    if (signedIn) {
        itemWithTag(TagScheduler)->setEnabled(true);
        itemWithTag(TagContinuousProtection)->setEnabled(true);
        itemWithTag(TagNibItem)->setEnabled(true);
        hideCDPForNonDedupUser();
        checkAndUpdateCDPState(); // a lock set by the web console outlasts the enabling above
    } else {
        // Nothing of the account that signed out stays on offer, its backup least of all.
        for (int tag : {int(TagScheduler), int(TagContinuousProtection), int(TagWebAccess),
                        int(TagShowProgress), int(TagNibItem)})
            itemWithTag(tag)->setEnabled(false);
        mPreviouslyLoggedInUser = QLatin1String("");
    }
    setMenuItems(mOptions.thinClient);
    if (signedIn)
        updateShowProgressItem();
    itemWithTag(TagCurrentUser)->setVisible(mOptions.thinClient);
    if (mOptions.thinClient)
        itemWithTag(TagCurrentUser)->setText(tr("Current user: %1").arg(quarvelUsername()));
    itemWithTag(TagCurrentUser)->setEnabled(false);
    mLogoutMenuItem->setVisible(mOptions.thinClient);
    if (mIsSyncEnabled) {
        recentlyModifiedItems();
        showOrHideSyncStatusMenu();
    }
    showAccountTypeItems();
}

void VurivevAzoveriController::showAccountTypeItems()
{
    // The upgrade offers come back on each opening unless the account's plan has no upper limit.
    QAction *upgrade = itemWithTag(TagAccountType);
    QAction *refer = itemWithTag(TagAccountType3);
    if (!upgrade->isVisible()) {
        upgrade->setVisible(true);
        refer->setVisible(true);
    }
    const QString type = readText(
        StringFormat::format(StandardPath::standardize(key("AccountTypeFilePath")), {quarvelUsername()}));
    if (type.trimmed() == QLatin1String("true")) {
        upgrade->setVisible(false);
        refer->setVisible(false);
    }
}

void VurivevAzoveriController::updateShowProgressItem()
{
    if (!QFileInfo::exists(pathForApplicationFile(MonitorFile::LastUserLoginDetailsFilePath)))
        return;
    const bool appRunning = mOptions.runningProcesses().contains(applicationName());
    bool enable = isAnyOperationRunningForUser(quarvelUsername()) && !appRunning;
    // While a scheduled job runs the item brings up its progress window, when not already shown.
    if (mScheduleBackupRunning && !appRunning)
        enable = !mProgressWindow->isVisible();
    itemWithTag(TagShowProgress)->setEnabled(enable);
}

void VurivevAzoveriController::menuNeedsUpdate()
{
    const bool allOff = schedulerStatus() == QLatin1String("0");
    itemWithTag(TagDisableAll)
        ->setText(allOff ? tr("Enable all scheduled jobs") : tr("Disable all scheduled jobs"));
    itemWithTag(TagSchedulerNib)->setEnabled(!allOff);
    if (mOptions.thinClient) {
        const bool adopted = mAdoptedAccounts.contains(mUserDetails.value(QStringLiteral("Username")).toString());
        mLogoutMenuItem->setText(adopted ? tr("Login") : tr("Disconnect"));
    }
    itemWithTag(TagWebFiles)->setText(tr("Access %1 Web").arg(key("ApplicationFullName")));
    for (QAction *item : mZpMenu->actions())
        if (item->text() == tr("Remote Manage"))
            item->setEnabled(true);
}

void VurivevAzoveriController::setMenuItems(bool hide)
{
    for (QAction *item :
         {mAppName, itemWithTag(TagWebFiles), itemWithTag(TagScheduler), itemWithTag(TagShowProgress),
          mOnlineHelpMenuItem, itemWithTag(TagWebAccess), itemWithTag(TagContinuousProtection)})
        item->setVisible(!hide);
    const QVariantMap login = PropertyList::readDictionary(
        StandardPath::standardize(StringFormat::format(key("LoginDetailsFilePath"), {quarvelUsername()})));
    if (login.value(QStringLiteral("remote_manage_websock_server")).toString() == QLatin1String("yes"))
        itemWithTag(TagWebAccess)->setVisible(false);
}

void VurivevAzoveriController::enableDisableManageSubMenus()
{
    // Once the engine has told of a scheduled job, its word decides: the schedule list marks a job
    // running a while after it has ended, and the periodic look at it came up to ten seconds late.
    // Until then (a monitor started while a job may run) the list is all there is to go by.
    const bool running =
        mScheduleBackupRunning || (mMonitorLaunched && mOptions.scheduler->isScheduleBackupInProgress());
    if (running) {
        const bool restore = mScheduleBackupRunning ? mRestore : mOptions.scheduler->scheduleOperationType();
        itemWithTag(TagPauseResume)->setEnabled(!restore);
        itemWithTag(TagStopSchedule)->setEnabled(true);
        itemWithTag(TagDisableAll)->setEnabled(false);
    } else {
        itemWithTag(TagPauseResume)->setEnabled(false);
        itemWithTag(TagStopSchedule)->setEnabled(false);
        itemWithTag(TagDisableAll)->setEnabled(true);
    }
}

void VurivevAzoveriController::sendDataToDaemonForCoreOperation(CoreOperationRequest::Action action)
{
    // The scheduled job the monitor shows: its pause, resume or stop.
    CoreOperationRequest request;
    request.profileName = mLoggedInProfile;
    request.userName = mOptions.scheduler->currentscheduleuser();
    request.operationStartType = CoreOperationRequest::StartType::Scheduled;
    request.actionType = action;
    request.operationType = mOptions.scheduler->scheduleOperationType()
                                ? CoreOperationRequest::OperationType::OnlineRestore
                                : CoreOperationRequest::OperationType::OnlineBackup;
    request.serverType = mUserDetails.value(QStringLiteral("dedup")).toString() == QLatin1String("on")
                             ? CoreOperationRequest::ServerType::Dedup
                             : CoreOperationRequest::ServerType::Storage;
    sendData({{QStringLiteral("type"), QStringLiteral("clientCoreOperation")},
              {QStringLiteral("data"), request.toMap()}},
             100);
}

void VurivevAzoveriController::showPausedState()
{
    mIsSchedulePaused = true;
    itemWithTag(TagPauseResume)->setText(tr("Resume the scheduled job"));
    setStatusMenuIconForState(2);
    setStatusMenuToolTipWithMessage(tr("Your scheduled job is paused."), QString());
    writeSchedulerStatus(QStringLiteral("2"));
    // The progress window says so too, and a paused job is not busy: its bar stands still.
    mProgressWindow->scProceesStatus->setText(tr("Your scheduled job is paused."));
    mProgressWindow->scLevelIndicator->setRange(0, 100);
}

void VurivevAzoveriController::showRunningState()
{
    mIsSchedulePaused = false;
    itemWithTag(TagPauseResume)->setText(tr("Pause the scheduled job"));
    setStatusMenuIconForState(0);
    setStatusMenuToolTipWithMessage(tr("Scheduled Backup is in progress."), QString());
    writeSchedulerStatus(QStringLiteral("1"));
    // Running again: the window shows what it showed before the pause.
    if (mIsProgressAnimating) {
        setBusyIndicator(true);
        mProgressWindow->scProceesStatus->setText(tr("Preparing file list..."));
    } else {
        mProgressWindow->scProceesStatus->setText(mRestore ? tr("Schedule Restore progress")
                                                           : tr("Schedule Backup progress"));
    }
}

void VurivevAzoveriController::pauseResume(QAction *sender)
{
    if (!sender || sender->data().toInt() != TagPauseResume)
        return;
    if (sender->text().toLower().contains(tr("pause"))) {
        pauseToResume();
        sendDataToDaemonForCoreOperation(CoreOperationRequest::Action::Pause);
        showPausedState();
    } else {
        resumeToPause();
        sendDataToDaemonForCoreOperation(CoreOperationRequest::Action::Resume);
        showRunningState();
    }
}

void VurivevAzoveriController::statusIconClicked()
{
    mOptions.statusItem->setMenu(mZpMenu);
    itemWithTag(TagPauseResume)->setText(tr("Pause the scheduled job"));
    mIsSchedulePaused = false;
    setStatusMenuIconForState(0);
    setStatusMenuToolTipWithMessage(tr("Scheduled Backup is in progress."), QString());
    // The pause and throttle files are the engine's, in the account's root-only folder: the engine
    // resumes the job and puts back the throttle it held when told, and writes them itself.
    sendDataToDaemonForCoreOperation(CoreOperationRequest::Action::Resume);
    sendData({{QStringLiteral("type"), QStringLiteral("SetResumeState")},
              {QStringLiteral("data"), QString(QLatin1String(""))}},
             3);
    writeSchedulerStatus(QStringLiteral("1"));
    sendData({{QStringLiteral("type"), QStringLiteral("OpenDesktopNotification")},
              {QStringLiteral("data"), QString(QLatin1String(""))}},
             4);
}

bool VurivevAzoveriController::shouldExecuteBackup()
{
    const QString path = pathForApplicationFile(MonitorFile::ApplicationStatusPath);
    const QVariantMap status = PropertyList::readDictionary(path);
    const QString interactive = status.value(QStringLiteral("Interactive")).toString();
    if (interactive.isEmpty() || interactive != quarvelUsername())
        return true;
    if (mOptions.alerts)
        mOptions.alerts->displayWindowWithAlertMsg(
            tr("Backup is in progress. Wait till it is complete to begin the backup on this machine."));
    return false;
}

void VurivevAzoveriController::backupNow()
{
    // The details of an account that signed out are still there: its backup is not run for it.
    if (!isSignedIn()) {
        if (mOptions.alerts)
            mOptions.alerts->displayWindowWithAlertMsg(
                tr("Please login to the %1 and configure a backup set").arg(key("ApplicationFullName")));
        return;
    }
    if (!shouldExecuteBackup())
        return;
    const QString statePath = pathForApplicationFile(MonitorFile::SchedulerState);
    if (!mOptions.scheduler->hasAnyScheduleItem() || !mOptions.scheduler->hasImmediateScheduleItem())
        QFile::remove(statePath);
    QString state = readText(statePath).trimmed();
    if (state.isEmpty())
        state = QStringLiteral("0");
    if (state == QLatin1String("0"))
        mIsCondifugeredBackupNowItem = false;
    if (state != QLatin1String("0") || mIsCondifugeredBackupNowItem) {
        if (mOptions.alerts)
            mOptions.alerts->displayWindowWithAlertMsg(
                tr("Immediate schedule has already been scheduled. Please try after it completes."));
        return;
    }
    if (!mOptions.scheduler->backupNow()) {
        if (mOptions.alerts)
            mOptions.alerts->displayWindowWithAlertMsg(
                tr("Please login to the %1 and configure a backup set").arg(key("ApplicationFullName")));
        return;
    }
    mIsCondifugeredBackupNowItem = true;
    writeText(statePath, QStringLiteral("2"));
}

void VurivevAzoveriController::cancelBackup()
{
    mOptions.scheduler->stopRunningSchedule();
}

void VurivevAzoveriController::cancelBackupFromSubmenu()
{
    // The scheduler asks first; only a confirmed stop clears the progress window.
    if (!mOptions.scheduler->stopSchedulerSubmenu())
        return;
    reSetSchedulerProgressWindow();
    resumeToPause();
}

void VurivevAzoveriController::removeAllSchedules(QAction *sender)
{
    if (!sender)
        return;
    if (sender->text() == tr("Disable all scheduled jobs")) {
        sender->setText(tr("Enable all scheduled jobs"));
        writeSchedulerStatus(QStringLiteral("0"));
    } else {
        sender->setText(tr("Disable all scheduled jobs"));
        writeSchedulerStatus(QStringLiteral("1"));
    }
}

void VurivevAzoveriController::showProgress()
{
    if (!isBackupInProgress() && !mIsRestoreProgress) {
        if (mOptions.alerts)
            mOptions.alerts->displayWindowWithAlertMsg(tr("No backup operation is in progress"));
        return;
    }
    writeText(pathForApplicationFile(MonitorFile::SchedulerProgress), QStringLiteral("1"));
}

void VurivevAzoveriController::manageSchedules()
{
    mOptions.scheduler->showSchedulerMainWindow();
}

void VurivevAzoveriController::changePermission()
{
    sendData({{QStringLiteral("type"), QStringLiteral("SetPermisson")},
              {QStringLiteral("data"), QString(QLatin1String(""))}},
             5);
}

void VurivevAzoveriController::triggerCutOffBackup(const QDateTime &now)
{
    const QString account = [this] {
        return mOptions.scheduler->isScheduleBackupInProgress() ? mOptions.scheduler->currentscheduleuser()
                                                                : QString();
    }();
    if (account.isEmpty())
        return;
    // The account's cut-off file, the one the scheduler tab and the engine use.
    const QVariantMap entry = PropertyList::readDictionary(
        StandardPath::standardize(StringFormat::format(key("NotificationDetailsRootFilePath"), {account})));
    if (!entry.value(QStringLiteral("EnableCutoffTimeKey")).toBool())
        return;
    // The cut-off is a time of day the user chose: compared in local time.
    const QTime cutOff = entry.value(QStringLiteral("CutoffTimeKey")).toDateTime().toLocalTime().time();
    const QTime current = now.toLocalTime().time();
    if (cutOff.isValid() && cutOff.hour() == current.hour() && cutOff.minute() == current.minute())
        writeText(pathForApplicationFile(MonitorFile::SchedulerState), QStringLiteral("5"));
}

bool VurivevAzoveriController::isBackupInProgress() const
{
    const QVariantMap status =
        PropertyList::readDictionary(pathForApplicationFile(MonitorFile::ApplicationStatusPath));
    const QString account = quarvelUsername();
    if (!account.isEmpty() && status.value(QStringLiteral("Interactive")).toString() == account)
        return true;
    // A scheduled job runs for whichever account its item names, not only the signed-in one.
    const QString schedule = status.value(QStringLiteral("Schedule")).toString();
    if (schedule.isEmpty())
        return false;
    const QuarvelScheduleFile file(pathForApplicationFile(MonitorFile::SchedulerSettingsFile),
                                   QuarvelScheduleItem::Form::Monitor);
    const auto items = file.read().value_or(QuarvelScheduleFile::Items());
    return std::any_of(items.cbegin(), items.cend(),
                       [&schedule](const QuarvelScheduleItem &item) { return item.quarvelUserName() == schedule; });
}

bool VurivevAzoveriController::isAnyOperationRunningForUser(const QString &account) const
{
    if (account.isEmpty())
        return false;
    const QVariantMap jobs = PropertyList::readDictionary(StandardPath::standardize(key("CurrentJobs")));
    for (const QVariant &job : jobs.value(account).toList()) {
        const int type = job.toMap().value(QStringLiteral("operationStartType"), -1).toInt();
        if (type == 0 || type == 1 || type == 3)
            return true;
    }
    return false;
}

QString VurivevAzoveriController::getCurrentBandwidthThrottleValeKey() const
{
    const QVariantMap prefs =
        PropertyList::readDictionary(StandardPath::standardize(key("DeamonPreferencePath")));
    if (!prefs.value(QStringLiteral("EnableBandwidthThrottleKey")).toBool())
        return QStringLiteral("BandwidthThrottleKey");
    return QFileInfo::exists(StandardPath::standardize(key("SystemIdleStateFilePath")))
               ? QStringLiteral("BandwidthThrottleForIdleKey")
               : QStringLiteral("BandwidthThrottleAutoPauseKey");
}

QString VurivevAzoveriController::getBandwidthThrottleVale() const
{
    const QVariantMap prefs =
        PropertyList::readDictionary(StandardPath::standardize(key("DeamonPreferencePath")));
    const QVariant value = prefs.value(getCurrentBandwidthThrottleValeKey());
    return value.isValid() ? value.toString() : QStringLiteral("100");
}
