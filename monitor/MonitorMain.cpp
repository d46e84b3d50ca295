#include "monitor/MonitorMain.h"

#include "common/account/UserIdentityProvider.h"
#include "monitor/fda/FullDiskAccessPrompt.h"
#include "monitor/notices/BackupFailureDays.h"
#include "monitor/notices/BackupFailureWindow.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "monitor/preferences/MonitorPreferences.h"
#include "monitor/logs/MonitorSessionLogs.h"
#include "common/account/ZPUtility.h"
#include "common/platform/ConsoleUser.h"
#include "common/platform/DistributedNotificationCenter.h"
#include "common/platform/MainBundle.h"
#include "monitor/scheduler/ErrorReportForm.h"
#include "monitor/scheduler/MonitorSchedulerController.h"
#include "monitor/scheduler/SchedulerListWindow.h"
#include "monitor/shell/MonitorAlerts.h"
#include "monitor/shell/MonitorSchedulerWindow.h"
#include "monitor/shell/MonitorTargetOpener.h"
#include "monitor/shell/VurivevAzoveriController.h"
#include "monitor/status/DesktopNotifier.h"
#include "monitor/theme/ColorSchemeFollower.h"
#include "monitor/status/TrayStatusItem.h"
#include "monitor/sync/WebAccessRequests.h"
#include "monitor/theme/MonitorWidgets.h"
#include "monitor/update/MonitorSoftwareUpdate.h"
#include "common/utility/ZPUtilityBase.h"
#include "monitor/windows/DisplayController.h"

#include <QAction>
#include <algorithm>
#include <QApplication>
#include <QDBusConnection>
#include <QProcess>
#include <QScreen>
#include <QTimer>

int MonitorMain::run(int argc, char *argv[])
{
    MainBundle::setApplication(MainBundle::Application::Monitor);
    ZPUtility::installDedupKeySwap();
    UserIdentityProvider::install();
    QApplication app(argc, argv);
    // A tray program: closing an alert must not end it.
    app.setQuitOnLastWindowClosed(false);

    TrayStatusItem statusItem;
    DesktopTargetOpener opener;
    MessageBoxMonitorAlerts alerts;
    DistributedNotificationCenter notifications;
    opener.tell = [&alerts](const QString &message) { alerts.displayWindowWithAlertMsg(message); };
    VurivevAzoveriController *main = nullptr;
    // The monitor runs in its user's desktop session: its profile is that user, whoever holds the
    // console seat (with no logind session, as under a bare X server, the seat names nobody and
    // the engine refused every message of a monitor speaking for profile ""). The engine answers
    // only for the user of the connection anyway.
    const QString profile = ConsoleUser::sessionUserName();
    SchedulerHost host;
    host.consoleUser = profile;
    host.sendData = [&main](const QVariantMap &message, int tag) {
        if (main)
            main->sendData(message, tag);
    };
    host.sendCoreOperation = [&main](int action) {
        if (main)
            main->sendDataToDaemonForCoreOperation(CoreOperationRequest::Action(action));
    };
    host.alerts = &alerts;
    host.openUrl = [&opener](const QUrl &page) { opener.openUrl(page); };
    host.notifications = &notifications;
    host.showNotice = [&alerts](const QString &, const QString &text) { alerts.showNotice(text); };
    SchedulerListWindow *window = nullptr;
    host.showWindow = [&window] {
        if (!window)
            return;
        window->show();
        window->raise();
        window->activateWindow();
    };
    ErrorReportForm errorReport(&alerts);
    host.showErrorReport = [&errorReport] {
        if (!errorReport.prepare())
            return;
        errorReport.show();
        errorReport.raise();
        errorReport.activateWindow();
    };
    MonitorSchedulerController scheduler(host);
    QObject::connect(&errorReport, &ErrorReportForm::helpRequested, &scheduler,
                     &MonitorSchedulerController::onlineHelp);
    SchedulerListWindow listWindow(&scheduler);
    window = &listWindow;
    DesktopNotifier desktopNotes(QDBusConnection::sessionBus(), QStringLiteral("VurivevAzoveri"));
    MonitorOptions options;
    options.statusItem = &statusItem;
    options.opener = &opener;
    options.alerts = &alerts;
    options.notifications = &notifications;
    options.scheduler = &scheduler;
    options.desktopNotes = &desktopNotes;
    options.consoleUser = profile;
    options.thinClient = ZPUtility::isThinClient();
    options.startDetached = [](const QString &program, const QStringList &arguments) {
        return QProcess::startDetached(program, arguments);
    };
    options.exit = [](int status) { QCoreApplication::exit(status); };
    VurivevAzoveriController controller(options);
    main = &controller;
    // The desktop's colour scheme is followed while the monitor runs, not only read at start.
    ColorSchemeFollower colorScheme(QDBusConnection::sessionBus());
    QObject::connect(&colorScheme, &ColorSchemeFollower::colorSchemeChanged, &controller,
                     &VurivevAzoveriController::colorSchemeChanged);
    DisplayHost displayHost;
    displayHost.sendData = [&controller](const QVariantMap &message, int tag) { controller.sendData(message, tag); };
    displayHost.userDetails = [&controller] { return controller.userDetails(); };
    displayHost.upgradeAccount = [&controller](const QString &account) { controller.upgradeAccount(account); };
    displayHost.openLogfile = [&controller] { controller.openLogfile(); };
    displayHost.isVornUser = [&controller](const QString &account) { return controller.isVornUser(account); };
    displayHost.fetchQuota = [&controller](const QString &account, bool privateCloud) {
        if (privateCloud)
            controller.calculateQuotaForPrivateCloudForUserName(account);
        else
            controller.calculateQuotaForNormalUserWithUserName(account);
    };
    displayHost.notifications = &notifications;
    displayHost.consoleUser = profile;
    displayHost.trayGeometry = [&statusItem] { return statusItem.geometry(); };
    displayHost.notesOnScreen = [&desktopNotes] { return desktopNotes.hasNotesOnScreen(); };
    DisplayController display(displayHost);
    QObject::connect(&desktopNotes, &DesktopNotifier::notesGone, &display, &DisplayController::notesGone);
    QObject::connect(&controller, &VurivevAzoveriController::neighbourRequested, &display,
                     [&display, &controller](const QString &what, const QVariant &detail) {
                         const QVariantMap map = detail.toMap();
                         // Every status update carries the account's business flag (the banner's rule).
                         if (what == QLatin1String("displayDesktopNotfn"))
                             display.displayDesktopNotfn(false, controller.isBusinessUser(), map);
                         else if (what == QLatin1String("showStatusWindow"))
                             display.displayDesktopNotfn(true, map.value(QStringLiteral("isBusinessUser")).toBool(),
                                                         map.value(QStringLiteral("details")).toMap());
                         else if (what == QLatin1String("displayMessage"))
                             display.displayMessage(map);
                         else if (what == QLatin1String("displayDesktopNotificationWithData"))
                             display.displayDesktopNotificationWithData(map);
                         else if (what == QLatin1String("VornQuotaCalculationDidFinishSuccessfully"))
                             display.VornQuotaCalculationDidFinishSuccessfully(map);
                         else if (what == QLatin1String("VornQuotaCalculationDidFailWithError"))
                             display.VornQuotaCalculationDidFailWithError();
                         else if (what == QLatin1String("ResetUpgradeButtonChangesForNonBusinessUser"))
                             display.ResetUpgradeButtonChangesForNonBusinessUser();
                         else if (what == QLatin1String("closeAccountWindows"))
                             display.closeAccountWindows();
                     });
    SoftwareUpdateHost updateHost;
    updateHost.alerts = &alerts;
    updateHost.opener = &opener;
    updateHost.popOver = [&controller](const QString &text) { controller.showPopOverMessegeWithContent(text); };
    updateHost.startDetached = options.startDetached;
    updateHost.account = [&controller] { return controller.quarvelUsername(); };
    MonitorSoftwareUpdate update(updateHost);
    update.follow(&controller);
    SessionLogsHost logsHost;
    logsHost.opener = &opener;
    logsHost.remoteInstall = [&update] { update.remoteInstall(); };
    logsHost.manageSchedules = [&controller] { controller.manageSchedules(); };
    FullDiskAccessHost accessHost;
    accessHost.sendData = [&controller](const QVariantMap &message, int tag) { controller.sendData(message, tag); };
    accessHost.notifications = &notifications;
    accessHost.opener = &opener;
    accessHost.alerts = &alerts;
    accessHost.account = [&controller] { return controller.quarvelUsername(); };
    accessHost.consoleUser = [&controller] { return controller.loggedInProfile(); };
    accessHost.isDark = [&controller] { return controller.isDarkModeEnabled(); };
    MonitorSessionLogs *logsForPrompt = nullptr; // made below: the logs take the prompt's calls
    accessHost.logsWindow = [&logsForPrompt] { return logsForPrompt ? logsForPrompt->logsWindow() : nullptr; };
    FullDiskAccessPrompt accessPrompt(accessHost);
    accessPrompt.follow(&controller);
    logsHost.closeFullDiskAccessWindow = [&accessPrompt] { accessPrompt.closeFullDiskAccessWindow(); };
    BackupFailureWindowHost failureWindowHost;
    failureWindowHost.alerts = &alerts;
    failureWindowHost.recordPath = [&controller](const QString &account) {
        return StandardPath::standardize(StringFormat::format(
            controller.pathForApplicationFile(MonitorFile::BackupFailCountFilePath), {account}));
    };
    failureWindowHost.hasSchedule = [&scheduler](const QString &account) {
        const auto items = scheduler.scheduleFile().read();
        return items && std::any_of(items->begin(), items->end(), [&account](const QuarvelScheduleItem &item) {
                   return item.quarvelUserName() == account;
               });
    };
    failureWindowHost.openMonitor = [&controller] { controller.displayScheduleDetails(); };
    failureWindowHost.sendErrorReport = [&controller](const QVariantMap &request) {
        controller.sendData({{QStringLiteral("type"), QStringLiteral("SendFailureErrorReport")},
                             {QStringLiteral("data"), request}},
                            1);
    };
    BackupFailureWindow failureWindow(failureWindowHost);
    failureWindow.follow(&controller);
    MonitorSessionLogs sessionLogs(logsHost);
    logsForPrompt = &sessionLogs;
    sessionLogs.follow(&controller);
    PreferencesHost preferencesHost;
    preferencesHost.userDetails = [&controller] { return controller.userDetails(); };
    preferencesHost.isVorn = [&controller](const QString &account) { return controller.isVornUser(account); };
    preferencesHost.manageLaunchOnStartup = [&controller] { controller.manageLaunchOnStartup(); };
    preferencesHost.showErrorReport = [&scheduler] { scheduler.showErrorReport(); };
    preferencesHost.setIconState = [&controller](int state) { controller.setStatusMenuIconForState(state); };
    preferencesHost.setContinuousProtectionMark = [&controller](bool checked) {
        if (QAction *item = controller.itemWithTag(VurivevAzoveriController::TagContinuousProtection))
            item->setChecked(checked);
    };
    preferencesHost.bandwidth = MonitorPreferences::sharedBandwidthView(
        [&controller] { return controller.quarvelUsername(); },
        [&controller] { return controller.isVornUser(controller.quarvelUsername()); }, &opener,
        [&alerts](const QString &message) { alerts.displayWindowWithAlertMsg(message); });
    preferencesHost.thinClient = options.thinClient;
    preferencesHost.opener = &opener;
    MonitorPreferences preferences(preferencesHost);
    preferences.follow(&controller);
    controller.awakeFromNib();
    update.start();
    sessionLogs.createPlistForOldSessionLogs();
    QTimer::singleShot(1000, &sessionLogs, &MonitorSessionLogs::shouldShowLogView);
    FailureDaysHost failureHost;
    failureHost.account = [&controller] { return controller.quarvelUsername(); };
    failureHost.profile = controller.loggedInProfile();
    failureHost.isScheduleRunning = [&scheduler](const QString &owner) {
        return scheduler.isScheduleBackupInProgressForUser(owner);
    };
    failureHost.details = [&controller](const QString &account) {
        return controller.constructDetailsforDesktopNotificationWindowForUser(account);
    };
    failureHost.show = [&controller](const QVariantMap &details) {
        QVariantMap notice = details;
        notice.insert(QStringLiteral("kind"), 0);
        notice.insert(QStringLiteral("isBusinessUser"), controller.isBusinessUser());
        emit controller.neighbourRequested(QStringLiteral("displayDesktopNotfn"), notice);
    };
    BackupFailureDays failureDays(failureHost);
    failureDays.start();
    TrayHelp trayHelp([&statusItem] {
        const QRect place = statusItem.geometry();
        if (!place.isEmpty())
            return place.bottomLeft();
        const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                              : QRect(0, 0, 800, 600);
        return QPoint(screen.right() - 160, screen.top());
    });
    QTimer::singleShot(20000, &trayHelp, [&trayHelp] { trayHelp.showTrayHelp(); });
    WebAccessRequests webAccess(&opener);
    webAccess.start();
    return app.exec();
}
