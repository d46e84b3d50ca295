#include "monitor/shell/VurivevAzoveriController.h"

#include "monitor/shell/MonitorProgressWindow.h"
#include "monitor/shell/MonitorQuotaRun.h"

#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/logging/ZPLogger.h"
#include "common/platform/ConsoleUser.h"
#include "common/platform/DistributedNotificationCenter.h"
#include "common/platform/MessageSendingModule.h"
#include "common/platform/ProcessTable.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/PathSetting.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/shell/LoginItem.h"
#include "monitor/shell/MonitorAlerts.h"
#include "monitor/shell/MonitorSchedulerWindow.h"
#include "monitor/status/MonitorStatusItem.h"
#include "monitor/status/OperationEndNotes.h"
#include "monitor/status/PushNoteController.h"
#include "monitor/status/QVTrayPopOverController.h"
#include "monitor/status/MenuIconAnimation.h"
#include "common/utility/ZPUtilityBase.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <QTimer>

#include <unistd.h>

namespace {
QString key(const char *name)
{
    return ZPLocalizedString(QLatin1String(name));
}

// The monitor's numbering of its files: code -> (configuration key, how the path is formed).
enum class Form { AsIs, Standardised, WithAccount, WithHomeAndAccount };
struct FileCode {
    int code;
    const char *key;
    Form form;
};
constexpr FileCode kFileCodes[] = {
    {MonitorFile::UserDetailsPath, "UserDetailsPath", Form::AsIs},
    {MonitorFile::SessionLogsPlistPath, "SessionLogsPlistPath", Form::Standardised},
    {MonitorFile::LastUserLoginDetailsFilePath, "LastUserLoginDetailsFilePath", Form::Standardised},
    {MonitorFile::SessionLogsFolderPath, "SessionLogsFolderPath", Form::Standardised},
    {MonitorFile::SessionLogsNewFolderPath, "SessionLogsNewFolderPath", Form::Standardised},
    {MonitorFile::SchedulerState, "SchedulerState", Form::Standardised},
    {MonitorFile::ApplicationStatusPath, "ApplicationStatusPath", Form::Standardised},
    {MonitorFile::ApplicationExecName, "ApplicationExecName", Form::AsIs},
    {MonitorFile::ApplicationExecPath, "ApplicationExecPath", Form::Standardised},
    {MonitorFile::ApplicationRootFolderPath, "ApplicationRootFolderPath", Form::Standardised},
    {MonitorFile::SchedulerSettingsFile, "SchedulerSettingsFile", Form::Standardised},
    {MonitorFile::SchedulerProgress, "SchedulerProgress", Form::Standardised},
    {MonitorFile::BackupFailCountFilePath, "BackupFailCountFilePath", Form::AsIs},
    {MonitorFile::ApplicationPreferenceFile, "ApplicationPreferenceFile", Form::Standardised},
    {MonitorFile::UserInfoPath, "UserInfoPath", Form::WithAccount},
    {MonitorFile::InProcessState, "InProcessState", Form::WithHomeAndAccount},
    {MonitorFile::CDPFilePath, "CDPFilePath", Form::AsIs},
};
// The programs this user runs: another session's application is not this monitor's.
QStringList ownProcessNames()
{
    QStringList names;
    const uid_t self = ::getuid();
    for (qint64 pid : ProcessTable::processIds()) {
        const auto process = ProcessTable::entry(pid);
        if (!process || process->uid != self)
            continue;
        const QString name = ZPUtility::infoForPID(pid).value(QStringLiteral("CFBundleName")).toString();
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}
} // namespace

VurivevAzoveriController::VurivevAzoveriController(MonitorOptions options, QObject *parent)
    : QObject(parent), mOptions(std::move(options))
{
    if (!mOptions.scheduler) {
        static NoSchedulerWindow none;
        mOptions.scheduler = &none;
    }
    if (!mOptions.runningProcesses)
        mOptions.runningProcesses = [] { return ownProcessNames(); };
    if (mOptions.autostartFolder.isEmpty())
        mOptions.autostartFolder = LoginItem::defaultFolder();
    if (mOptions.executablePath.isEmpty())
        mOptions.executablePath = QCoreApplication::applicationFilePath();
    mProgressWindow = std::make_unique<MonitorProgressWindow>();
    mPushNotes = new PushNoteController(mOptions.desktopNotes, this);
    connect(mPushNotes, &PushNoteController::clicked, this,
            [this](const QString &url, const QString &) { openPushNoteTarget(url); });
    mPopOver = new QVTrayPopOverController(mOptions.desktopNotes, key("ApplicationFullName"), this);
    mEndNotes = new OperationEndNotes(mOptions.desktopNotes, {}, this);
    connect(mEndNotes, &OperationEndNotes::statusWindowRequested, this, &VurivevAzoveriController::showStatusWindow);
    mNotificationTimer = new QTimer(this);
    connect(mNotificationTimer, &QTimer::timeout, this,
            [this] { NotificationMessageDisplay(mNotificationTimerUserInfo); });
    mBlinkingTimer = new QTimer(this);
    mBlinkingTimer->setInterval(500);
    connect(mBlinkingTimer, &QTimer::timeout, this, &VurivevAzoveriController::blinkStatusImageOnQuotaExceed);
    // The desktop's appearance follows the application palette.
    qApp->installEventFilter(this);
    connect(mProgressWindow.get(), &MonitorProgressWindow::pauseResumeClicked, this,
            &VurivevAzoveriController::SCpauseresume);
    connect(mProgressWindow.get(), &MonitorProgressWindow::stopClicked, this, &VurivevAzoveriController::SCstop);
    // The menus are part of the controller as its nib would make them.
    buildMenus();
}

VurivevAzoveriController::~VurivevAzoveriController()
{
    // The fetch thread posts back to this controller: it ends before the controller does.
    if (mFetchThread.joinable())
        mFetchThread.join();
    delete mZpMenu;
    delete mSignInMenu;
}

void VurivevAzoveriController::trace(const QString &text) const
{
    ZPLogger::logMonitorTrace(text);
}

QString VurivevAzoveriController::readText(const QString &path) const
{
    QFile file(path);
    if (path.isEmpty() || SafeFile::isSymbolicLink(path) || !file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(64 * 1024));
}

bool VurivevAzoveriController::writeText(const QString &path, const QString &text, mode_t mode) const
{
    QString error;
    if (SafeFile::replace(path, text.toUtf8(), mode, &error))
        return true;
    trace(QStringLiteral("Could not write %1: %2").arg(path, error));
    return false;
}

QString VurivevAzoveriController::applicationName()
{
    return key("ApplicationName");
}

QString VurivevAzoveriController::quarvelUsername() const
{
    return mUserDetails.value(QStringLiteral("QuarvelUsername")).toString();
}

QString VurivevAzoveriController::pathForApplicationFile(int code) const
{
    for (const FileCode &entry : kFileCodes) {
        if (entry.code != code)
            continue;
        const QString key = QLatin1String(entry.key);
        const QString value = ZPLocalizedString(key);
        switch (entry.form) {
        case Form::AsIs:
            // As it stands, "~" included, for the caller to expand; a missing setting is no path.
            return value == key ? PathSetting::placedOrEmpty(value, key, value) : value;
        case Form::Standardised:
            return PathSetting::placedOrEmpty(StandardPath::standardize(value), key, value);
        case Form::WithAccount:
            return PathSetting::placedOrEmpty(StandardPath::standardize(StringFormat::format(value, {quarvelUsername()})), key, value);
        case Form::WithHomeAndAccount:
            // Our table names the file under "~", leaving the account alone to fill in.
            if (value.count(QLatin1String("%@")) < 2)
                return PathSetting::placedOrEmpty(StandardPath::standardize(StringFormat::format(value, {quarvelUsername()})), key, value);
            return PathSetting::placedOrEmpty(StandardPath::standardize(
                StringFormat::format(value, {StandardPath::homeDirectory(), quarvelUsername()})), key, value);
        }
    }
    return QString(QLatin1String(""));
}

QString VurivevAzoveriController::copyOldPreferences() const
{
    const QString oldKey = QStringLiteral("ApplicationPrefOldFilePath");
    const QString newKey = QStringLiteral("ApplicationPrefNewFilePath");
    const QString oldValue = ZPLocalizedString(oldKey);
    // No older release kept its preferences elsewhere on this system unless the table says so.
    if (oldValue.isEmpty() || oldValue == oldKey)
        return QStringLiteral("preferences copy: no older location");
    const QString newValue = ZPLocalizedString(newKey);
    // Without the account in its name the new path is the shared cut-off file the scheduler
    // writes: another file's content must never land there.
    if (!newValue.contains(QLatin1String("%@"))) {
        trace(QStringLiteral("Preferences copy skipped: %1 names no account's file").arg(newKey));
        return QStringLiteral("preferences copy: no account file");
    }
    const QString account =
        PropertyList::readDictionary(pathForApplicationFile(MonitorFile::LastUserLoginDetailsFilePath))
            .value(QStringLiteral("Username"))
            .toString();
    if (account.isEmpty() || account.contains(QLatin1Char('/')))
        return QStringLiteral("preferences copy: no account");
    const QString source = StandardPath::standardize(oldValue);
    const QString target = StandardPath::standardize(StringFormat::format(newValue, {account}));
    if (source == target || !QFile::exists(source) || QFileInfo::exists(target))
        return QStringLiteral("preferences copy: nothing to copy");
    // The monitor runs as the signed-in user: both files are the user's own. QFile::copy never
    // replaces an existing file.
    QDir().mkpath(QFileInfo(target).absolutePath());
    if (!QFile::copy(source, target)) {
        trace(QStringLiteral("Preferences copy from %1 to %2 failed").arg(source, target));
        return QStringLiteral("preferences copy: failed");
    }
    return QStringLiteral("preferences copy: copied");
}

bool VurivevAzoveriController::isVornUser(const QString &account) const
{
    if (account.isNull())
        return false;
    return QFile::exists(StandardPath::standardize(StringFormat::format(key("VornUserDetails"), {account})));
}

bool VurivevAzoveriController::isDisconnnectedUser(const QString &account) const
{
    return QFile::exists(
        StandardPath::standardize(StringFormat::format(key("UserDisconnectedInfoPath"), {account})));
}

bool VurivevAzoveriController::isSignedIn() const
{
    const QString signIn = pathForApplicationFile(MonitorFile::LastUserLoginDetailsFilePath);
    if (!QFileInfo::exists(signIn))
        return false;
    const QString account =
        PropertyList::readDictionary(signIn).value(QStringLiteral("QuarvelUsername")).toString();
    return !QFileInfo::exists(
        StandardPath::standardize(StringFormat::format(key("DisconnectFilePath"), {account})));
}

void VurivevAzoveriController::awakeFromNib()
{
    const auto step = [this](int n, const QString &what) {
        mStartupSteps.append(QStringLiteral("%1 %2").arg(n).arg(what));
    };
    const QString root = pathForApplicationFile(MonitorFile::ApplicationRootFolderPath);
    // 1
    QFile::remove(root + QStringLiteral("/autoLaunchCheckfile.txt"));
    step(1, QStringLiteral("leftover launch check removed"));
    // 2: the installation's client identity for the service calls; the program's entry hands it to
    // every exchange (UserIdentityProvider).
    User::sharedUser()->SaveCertificateIdentityData();
    if (PropertyList::readDictionary(StandardPath::standardize(key("UnLockStatus")))
            .value(QStringLiteral("status"))
            .toBool()) {
        User::sharedUser()->setKeyChainUnlockEnabled(true);
        ZPLogger::logAppInterfaceTrace(QStringLiteral("Monitor:KEY CHAIN UNLOCK Enabled"));
    }
    step(2, QStringLiteral("client identity"));
    step(3, QStringLiteral("window title bars"));
    // 4
    mLoggedInProfile =
        mOptions.consoleUser.isEmpty() ? ConsoleUser::sessionUserName() : mOptions.consoleUser;
    mIsSchedulePaused = false;
    mScheduleBackupRunning = false;
    mIsRestoreProgress = false;
    mIsQuotaExceeded = false;
    mIsMonitorClickedAfterQuotaExceed = false;
    mIsBusinessUser = mIsPersonalUser = mIsUnlimitedUser = false;
    mIsDarkModeEnabled = applicationIsOnTheDarkSide();
    themeShouldChanged();
    reSetSchedulerProgressWindow();
    step(4, QStringLiteral("start-up fields"));
    step(5, QStringLiteral("no file manager process to follow: search skipped"));
    trace(QStringLiteral("The file manager's process is not followed on this system"));
    observeNotifications();
    step(6, QStringLiteral("first observers"));
    step(7, copyOldPreferences());
    step(8, QStringLiteral("monitor preferences"));
    ZPUtilityBase::machineID();
    trace(QStringLiteral("isThinClient == %1").arg(mOptions.thinClient ? 1 : 0));
    step(9, QStringLiteral("machine identifier"));
    const QString signInFile = pathForApplicationFile(MonitorFile::LastUserLoginDetailsFilePath);
    const bool signedIn = QFile::exists(signInFile);
    if (signedIn) {
        enablePreferences();
        mSessionLogScheduledBackup.clear();
    } else {
        for (int tag : {int(TagScheduler), int(TagContinuousProtection), int(TagWebAccess)})
            itemWithTag(tag)->setEnabled(false);
    }
    step(10, signedIn ? QStringLiteral("signed in") : QStringLiteral("signed out"));
    trace(QStringLiteral("Start of awakeFromNib"));
    applyIconState(0);
    step(11, QStringLiteral("status item"));
    mPreviouslyLoggedInUser = setWebManagementState();
    step(12, QStringLiteral("web management state"));
    const QString status = schedulerStatus();
    step(13, QStringLiteral("scheduler status"));
    const QString fullName = key("ApplicationFullName");
    mAppName->setText(tr("Start %1").arg(fullName));
    mQuitApp->setText(tr("Quit %1 Monitor").arg(fullName));
    step(14, QStringLiteral("titles"));
    updateMonitorMenu();
    step(15, QStringLiteral("menu"));
    if (status == QLatin1String("2")) {
        itemWithTag(TagPauseResume)->setText(tr("Resume the scheduled job"));
        setStatusMenuToolTipWithMessage(tr("Scheduled backup is paused"), QString());
    } else if (status == QLatin1String("0")) {
        itemWithTag(TagDisableAll)->setText(tr("Enable all scheduled jobs"));
    } else {
        setStatusMenuToolTipWithMessage(fullName, QString());
    }
    step(16, QStringLiteral("scheduler status applied"));
    mOptions.statusItem->setEnabled(true);
    manageLaunchOnStartup();
    step(17, QStringLiteral("login item"));
    trace(QStringLiteral("Exit of awakeFromNib"));
    auto *periodic = new QTimer(this);
    connect(periodic, &QTimer::timeout, this, &VurivevAzoveriController::checkForTotalQuota);
    periodic->start(kPeriodicCheckMs);
    checkWebmanagementState();
    step(18, QStringLiteral("periodic check"));
    handleLaunchRequestFile();
    step(19, QStringLiteral("launch request"));
    if (mUserDetails.isEmpty())
        disablePreferences();
    step(20, QStringLiteral("signed-out look"));
    itemWithTag(TagScheduler)->setMenu(mSchedulerSubMenu);
    step(21, QStringLiteral("scheduler submenu"));
    // The link's coming up may have started it already.
    if (!mIsSyncEnabled && isSyncOnForAccount())
        enableDedavirOrod();
    step(22, QStringLiteral("sync"));
    QStringList colour, mono;
    for (int i = 5; i >= 1; --i) {
        colour << QStringLiteral("sync_menucol%1").arg(i);
        mono << QStringLiteral("sync_menubw%1%2")
                    .arg(i)
                    .arg(mIsDarkModeEnabled ? QStringLiteral("_alt") : QString());
    }
    mColourAnimation = new MenuIconAnimation(mOptions.statusItem, colour, this);
    mMonochromeAnimation = new MenuIconAnimation(mOptions.statusItem, mono, this);
    step(23, QStringLiteral("sync animations"));
    step(24, QStringLiteral("window colours"));
    step(25, QStringLiteral("tray help, log observer"));
    step(26, QStringLiteral("updates"));
    step(27, QStringLiteral("failure days"));
    trace(QStringLiteral("Sharing the sync folder at start-up is not needed on this system"));
    step(28, QStringLiteral("sync sharing skipped"));
    enableDisableManageSubMenus();
    step(29, QStringLiteral("scheduler submenu state"));
    if (mOptions.thinClient)
        setMenuItems(true);
    step(30, QStringLiteral("last observers"));
    step(31, QStringLiteral("look and old logs"));
    // The update keeps its marker in the user's hand-over folder (the machine-wide one is root's).
    const QString silentInstall =
        StandardPath::standardize(key("UpdateHandOverFolderPath")) + QStringLiteral("/silentInstall.txt");
    if (QFile::exists(silentInstall)) {
        QFile::remove(silentInstall);
        showPopOverMessegeWithContent(fullName + QStringLiteral(" is up-to-date"));
    }
    step(32, QStringLiteral("silent install"));
    step(33, QStringLiteral("full disk access"));
}

void VurivevAzoveriController::observeNotifications()
{
    DistributedNotificationCenter *center = mOptions.notifications;
    if (!center)
        return;
    const auto on = [center](const char *name, std::function<void()> work) {
        center->addObserver(ZPLocalizedString(QLatin1String(name)),
                            [work = std::move(work)](const QString &, const QVariantMap &) { work(); });
    };
    on("EnablePreferencesNotification", [this] { enablePreferences(); });
    on("DisablePreferencesNotification", [this] { disablePreferences(); });
    on("ManageScheduledJobsNotification", [this] { manageSchedules(); });
    on("setPermissionsToRootFolder", [this] { changePermission(); });
    on("ShowSchedulerProgress", [this] { showSchedulerProgress(); });
    on("setRemoteManage", [this] { checkForTotalQuota(); });
    center->addObserver(ZPLocalizedString(QStringLiteral("LoginSuccessForThinClient")),
                        [this](const QString &, const QVariantMap &info) {
                            showPopOverMessegeWithContent(info.value(QStringLiteral("message")).toString());
                            mIsQuotaCaculationInitiatedFromLogin = true;
                            fetchQuota(quarvelUsername());
                        });
    center->addObserver(ZPLocalizedString(QStringLiteral("EnableDisableSync")),
                        [this](const QString &, const QVariantMap &info) {
                            if (info.value(QStringLiteral("Operation")).toString() ==
                                QLatin1String("EnableSync"))
                                enableDedavirOrod();
                            else
                                disableSync(false);
                        });
    on("RecalQuotaForSync", [this] { sendToSyncHelper(QStringLiteral("SyncRecalculateQuota"), 508); });
    on("selectiveSyncPlistDidChange", [this] { sendToSyncHelper(QString(QLatin1String("")), 513); });
    center->addObserver(QStringLiteral("changeLanguage"), [this](const QString &, const QVariantMap &info) {
        // Only the monitor's own account follows the windowed application's language.
        if (quarvelUsername().isEmpty() || info.value(QStringLiteral("userName")).toString() != quarvelUsername())
            return;
        changeSystemLanguage(info.value(QStringLiteral("language")).toString());
    });
    // Observed for the windows the monitor's other parts open; each is traced so a missing one shows.
    for (const char *name :
         {"ReloadPreferences", "ViewLogs", "OpenPreferencesNotification",
          "ScheduleProgress", "QuotaExceededForUser",
          "FDAOpenFromQuarvel", "ShowLastWeekLogs", "ShowLastTwoWeeksLogs", "ShowLastOneMonthLogs",
          "ShowLogsFromTheBeginning", "logNotification"}) {
        const QString configured = ZPLocalizedString(QLatin1String(name));
        center->addObserver(configured, [this](const QString &posted, const QVariantMap &info) {
            trace(QStringLiteral("Notification %1 heard").arg(posted));
            emit neighbourRequested(posted, info);
        });
    }
}

void VurivevAzoveriController::enablePreferences()
{
    const QString signInFile = pathForApplicationFile(MonitorFile::LastUserLoginDetailsFilePath);
    mUserDetails = PropertyList::readDictionary(signInFile);
    // The account kind every dedup check of this process reads.
    ZPUtility::setUserTypeWithDedupServerState(mUserDetails.value(QStringLiteral("dedup")).toString() ==
                                               QLatin1String("on"));
    const QString account = quarvelUsername();
    const QStringList processes = mOptions.runningProcesses();
    const bool vorn = isVornUser(account);
    getPlanForUser(account);
    const QString recordUser = User::sharedUser()->UserName();
    if (!recordUser.isEmpty() && recordUser != account)
        emit neighbourRequested(QStringLiteral("ResetUpgradeButtonChangesForNonBusinessUser"), QVariant());
    // The account the running operations are looked up by: a Vorn record's own name.
    const QString operationsAccount = User::sharedUser()->isVornUser()
                                          ? mUserDetails.value(QStringLiteral("Username")).toString()
                                          : account;
    const bool applicationRunning = processes.contains(applicationName());
    itemWithTag(TagShowProgress)
        ->setEnabled(isAnyOperationRunningForUser(operationsAccount) && !applicationRunning);
    // An open scheduled-job window closes with the sign-in; it comes back for a job of another
    // account, or when the windowed application (which shows its own progress) is not running.
    if (mProgressWindow->isVisible()) {
        mProgressWindow->close();
        MonitorSchedulerWindow *scheduler = mOptions.scheduler;
        if (scheduler && scheduler->isScheduleBackupInProgress() &&
            (scheduler->currentscheduleuser() != operationsAccount || !applicationRunning))
            mProgressWindow->bringToFront();
    }
    mPreviouslyLoggedInUser = account;
    // A new link each time: the account may have changed.
    if (mLink)
        mLink->close();
    QVEngineLink::Options linkOptions;
    linkOptions.portFilePath = StandardPath::standardize(key("TCPPortFile"));
    linkOptions.expectedPortFileOwner = mOptions.portFileOwner;
    linkOptions.schedule = mOptions.linkSchedule;
    mLink = std::make_unique<QVEngineLink>(linkOptions);
    connect(mLink.get(), &QVEngineLink::linkConnected, this, &VurivevAzoveriController::onLinkConnected);
    connect(mLink.get(), &QVEngineLink::linkDropped, this, &VurivevAzoveriController::onLinkDropped);
    connect(mLink.get(), &QVEngineLink::messageReceived, this,
            [this](const QVariantList &list) { didReceiveIPCMessage(list, Source::Engine); });
    connect(mLink.get(), &QVEngineLink::progressReceived, this, [this](const QVariantMap &progress) {
        didReceiveIPCMessageOperationForProgress(progress);
        emit neighbourRequested(QStringLiteral("operationProgress"), progress);
        mEndNotes->progressReceived(progress);
        // Trays that show the menu without announcing it get the item's state from here.
        updateShowProgressItem();
    });
    connectToDaemon();
    const QString accountType =
        readText(StringFormat::format(StandardPath::standardize(key("AccountTypeFilePath")), {account}));
    if (vorn && !mIsBusinessUser && !mIsPersonalUser && !mIsUnlimitedUser) {
        itemWithTag(TagAccountType2)->setVisible(true);
        itemWithTag(TagAccountType3)->setVisible(true);
    } else {
        itemWithTag(TagAccountType2)
            ->setVisible(!accountType.isEmpty() && accountType.trimmed() != QLatin1String("true"));
    }
    itemWithTag(TagWebAccess)->setVisible(vorn);
    itemWithTag(TagContinuousProtection)->setVisible(vorn && !mOptions.thinClient);
    itemWithTag(TagContinuousProtection)->setEnabled(vorn && !mOptions.thinClient);
    itemWithTag(TagNibItem)->setEnabled(true);
    itemWithTag(TagScheduler)->setEnabled(true);
    QAction *web = itemWithTag(TagWebAccess);
    web->setEnabled(true);
    // The mark was the previous account's; the web-management check sets it again.
    if (web->text() == tr("Remote Manage"))
        web->setChecked(false);
    if (mOptions.thinClient)
        mOptions.statusItem->setMenu(mZpMenu);
    // The preferences take the account record and their view's values again once the link is up.
    emit neighbourRequested(QStringLiteral("reloadPreferences"), QVariant());
    reloadSyncPreferences();
    startNotificationSchedule();
    if (mBlinkingTimer)
        mBlinkingTimer->stop();
    mIsQuotaExceeded = false;
}

void VurivevAzoveriController::disablePreferences()
{
    resetMonitorUI();
    // Signed out: the panels that show the account and its figures go with it.
    emit neighbourRequested(QStringLiteral("closeAccountWindows"), QVariant());
}

void VurivevAzoveriController::onLogout(bool fromMenu)
{
    const QString account = quarvelUsername();
    const QVariantMap jobs = PropertyList::readDictionary(StandardPath::standardize(key("CurrentJobs")));
    bool running = false;
    for (const QVariant &job : jobs.value(account).toList()) {
        const QVariantMap details = job.toMap();
        const int type = details.value(QStringLiteral("operationStartType")).toInt();
        if (details.value(QStringLiteral("profileName")).toString() == mLoggedInProfile && type != 1 &&
            type != 2)
            running = true;
    }
    if (fromMenu && mOptions.alerts) {
        const QString question =
            running
                ? tr("This action will stop the backup / restore operation which is currently in progress. "
                     "Would "
                     "you like to proceed?")
                : tr("If you switch to another %1 account on this computer, you will lose all your scheduled "
                     "backup jobs. \n\nAre you sure you want to switch your account?")
                      .arg(applicationName());
        if (mOptions.alerts->ask(key("ApplicationFullName"), question, tr("Yes"), tr("No"),
                                     MonitorAlerts::Harmless::Alternate) != 1)
            return;
    }
    QFile::remove(pathForApplicationFile(MonitorFile::LastUserLoginDetailsFilePath));
    writeText(StandardPath::standardize(StringFormat::format(key("DisconnectFilePath"), {account})),
              QStringLiteral("1"));
    if (!mOptions.thinClient) {
        mOptions.statusItem->setMenu(mSignInMenu);
        launchApplication();
    }
}

void VurivevAzoveriController::launchApplication()
{
    // The running application comes forward: a second one would share its files and its link.
    if (mOptions.runningProcesses().contains(applicationName())) {
        trace(QStringLiteral("The application runs already: asked to show its window"));
        postDistributed(key("ShowApplicationWindow"));
        return;
    }
    if (!mOptions.startDetached)
        return;
    if (!mOptions.startDetached(pathForApplicationFile(MonitorFile::ApplicationExecPath), {}))
        mOptions.startDetached(pathForApplicationFile(MonitorFile::ApplicationExecName), {});
}

void VurivevAzoveriController::quitMonitor()
{
    if (mOptions.exit)
        mOptions.exit(0);
}

QStringList VurivevAzoveriController::languagesForCode(const QString &code)
{
    return ZPUtilityBase::languageOrderForCode(code);
}

bool VurivevAzoveriController::changeSystemLanguage(const QString &code)
{
    // Kept in the monitor's own settings; the new process reads them at start.
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quarvel"),
                       QStringLiteral("VurivevAzoveri"));
    settings.setValue(QStringLiteral("AppleLanguages"), languagesForCode(code));
    settings.sync();
    // While the windowed application runs the monitor starts again at once, by itself and with no
    // shell between; otherwise the order takes effect at the next start.
    if (!mOptions.runningProcesses().contains(applicationName()))
        return false;
    if (!mOptions.startDetached || !mOptions.startDetached(mOptions.executablePath, {}))
        return false;
    quitMonitor();
    return true;
}

void VurivevAzoveriController::handleLaunchRequestFile()
{
    const QString path = StandardPath::standardize(key("MonitorLaunchPath"));
    if (!QFile::exists(path))
        return;
    const QString request = readText(path).trimmed();
    QFile::remove(path);
    if (request == key("DisablePreferencesNotification")) {
        disablePreferences();
        emit neighbourRequested(QStringLiteral("OpenPreferences"), QVariant());
    } else if (request == QLatin1String("sendErrorReport")) {
        mOptions.scheduler->showErrorReport();
    } else {
        emit neighbourRequested(QStringLiteral("OpenPreferences"), request);
    }
}

void VurivevAzoveriController::manageLaunchOnStartup()
{
    // "launchOnStartup" in the account's entry of the application settings; on unless switched off.
    const QVariantMap settings =
        PropertyList::readDictionary(StandardPath::standardize(key("AppDefaultSettings")));
    const QVariant entry = settings.value(quarvelUsername()).toMap().value(QStringLiteral("launchOnStartup"));
    const bool launch = !entry.isValid() || entry.toBool();
    if (!LoginItem::apply(mOptions.autostartFolder, launch, mOptions.executablePath))
        trace(QStringLiteral("Could not update the login item in %1").arg(mOptions.autostartFolder));
}

bool VurivevAzoveriController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        darkModeChanged();
    return QObject::eventFilter(watched, event);
}
