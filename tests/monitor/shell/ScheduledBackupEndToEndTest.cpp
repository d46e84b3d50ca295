// "Backup Now" from the monitor's menu, run by the real engine: the stand-in service with a demo account
// and the engine come from zp-link-client's demo world; the monitor writes the immediate job into the
// profile's schedule file, the engine's scheduler runs it, and the monitor follows it to its end.
#include "tests/monitor/shell/MonitorTestSupport.h"

#include "monitor/scheduler/MonitorSchedulerController.h"
#include "monitor/scheduler/ScheduleNotificationSettings.h"
#include "monitor/scheduler/SchedulerFilePaths.h"
#include "monitor/shell/MonitorProgressWindow.h"
#include "monitor/windows/DisplayController.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

using namespace monitortest;

namespace {

QString buildDir()
{
    const QByteArray build = qgetenv("ZP_BUILD_DIR");
    return build.isEmpty() ? QStringLiteral(ZP_BUILD_DIR_DEFAULT) : QString::fromLocal8Bit(build);
}

// The demo world kept running by "zp-link-client serve" until the test ends.
struct DemoWorld {
    QTemporaryDir folder;
    QProcess process;
    QString portFile, profile, account;

    bool start()
    {
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(buildDir() + QStringLiteral("/bin/zp-link-client"),
                      {QStringLiteral("serve"), folder.path() + QStringLiteral("/demo")});
        if (!process.waitForStarted(10000))
            return false;
        QDeadlineTimer deadline(120000);
        while (!deadline.hasExpired() && account.isEmpty() && process.state() == QProcess::Running) {
            if (!process.canReadLine() && !process.waitForReadyRead(500))
                continue;
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            if (line.startsWith(QLatin1String("port-file=")))
                portFile = line.section(QLatin1Char('='), 1);
            else if (line.startsWith(QLatin1String("profile=")))
                profile = line.section(QLatin1Char('='), 1);
            else if (line.startsWith(QLatin1String("account=")))
                account = line.section(QLatin1Char('='), 1);
        }
        return !account.isEmpty();
    }
    QString home() const { return folder.path() + QStringLiteral("/demo/homes/") + profile; }
    QString engineOutput() const
    {
        QFile file(folder.path() + QStringLiteral("/demo/engine-output.txt"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().right(4000)) : QString();
    }
    ~DemoWorld()
    {
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

TEST(ScheduledBackupWithEngine, BackupNowIsStartedByTheEnginesScheduler)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the engine only starts as root";
    for (const char *program : {"zp-link-client", "ZazivurAvevez", "standin-service", "qvornutil"}) {
        if (!QFileInfo::exists(buildDir() + QStringLiteral("/bin/") + QLatin1String(program)))
            GTEST_SKIP() << program << " is not built";
    }
    ensureApplication();
    DemoWorld world;
    ASSERT_TRUE(world.start()) << world.process.readAllStandardError().toStdString();

    TestBundle monitorBundle(MainBundle::Application::Monitor, {{QStringLiteral("TCPPortFile"), world.portFile}});
    // The monitor runs as the profile's user: its files are the demo home's.
    qputenv("HOME", world.home().toLocal8Bit());
    reloadZPLocalizedStringTable();
    const QString signIn =
        SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::LastUserLoginDetailsFilePath);
    QVariantMap details = PropertyList::readDictionary(signIn);
    ASSERT_FALSE(details.isEmpty()) << "the demo signs the account in at " << signIn.toStdString();
    details.insert(QStringLiteral("QuarvelUsername"), world.account);
    details.insert(QStringLiteral("profileName"), world.profile);
    details.insert(QStringLiteral("serverName"), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(PropertyList::write(signIn, details));
    // The account wants the desktop note of its scheduled jobs.
    const QString notes = ScheduleNotificationSettings::notificationDetailsPath(world.account);
    QDir().mkpath(QFileInfo(notes).absolutePath());
    ASSERT_TRUE(PropertyList::write(notes, QVariantMap{{QStringLiteral("desktopNotfnState"), true}}));

    SchedulerHost host;
    host.consoleUser = world.profile;
    QStringList notices;
    // The desktop's own alerts: the notice of Backup Now is a window of them.
    MessageBoxMonitorAlerts desktop;
    host.showNotice = [&notices, &desktop](const QString &, const QString &text) {
        notices << text;
        desktop.showNotice(text);
    };
    const auto noticeShown = [&notices]() -> QMessageBox * {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(top);
                box && box->isVisible() && !notices.isEmpty() && box->text() == notices.first())
                return box;
        return nullptr;
    };
    VurivevAzoveriController *monitor = nullptr;
    host.sendCoreOperation = [&monitor](int action) {
        if (monitor)
            monitor->sendDataToDaemonForCoreOperation(CoreOperationRequest::Action(action));
    };
    MonitorSchedulerController scheduler(host);

    // The monitor bound to the engine, with its status window.
    RecordingStatusItem item;
    RecordingNotifications notifications;
    MonitorOptions options;
    options.statusItem = &item;
    options.notifications = &notifications;
    options.alerts = &desktop;
    options.scheduler = &scheduler;
    options.portFileOwner = 0;
    options.runningProcesses = [] { return QStringList(); };
    options.autostartFolder = monitorBundle.home() + QStringLiteral("/.config/autostart");
    options.consoleUser = world.profile;
    options.sendToSyncHelper = [](const QVariant &, int) {};
    VurivevAzoveriController controller(options);
    monitor = &controller;
    DisplayHost displayHost;
    displayHost.consoleUser = world.profile;
    DisplayController display(displayHost);
    QStringList asked;
    QString windowTitle;
    // The user pauses the job from the scheduler menu as soon as it shows, and resumes it once the
    // engine answers that it is paused; the engine's answers are the progress types 4 and 5.
    QAction *pauseItem = controller.itemWithTag(VurivevAzoveriController::TagPauseResume);
    QList<int> progressTypes;
    QStringList pauseItemTexts;
    // While the job runs the notice may still be up, but it holds nothing: the menu stays usable.
    QStringList heldWhileRunning;
    // The menu's Pause and Stop follow the engine's word on the job: a click on them works from the
    // job's first progress on, without waiting for a periodic look at the schedule list.
    QAction *stopItem = controller.itemWithTag(VurivevAzoveriController::TagStopSchedule);
    QList<bool> stopUsable;
    const auto chooseFromMenu = [&] {
        if (QWidget *modal = QApplication::activeModalWidget())
            heldWhileRunning << modal->metaObject()->className();
        pauseItemTexts << pauseItem->text();
        pauseItem->trigger();
    };
    QObject::connect(&controller, &VurivevAzoveriController::neighbourRequested, &display,
                     [&](const QString &what, const QVariant &detail) {
                         asked << what;
                         if (what == QLatin1String("displayDesktopNotfn"))
                             display.displayDesktopNotfn(false, false, detail.toMap());
                         if (what != QLatin1String("operationProgress"))
                             return;
                         if (windowTitle.isEmpty())
                             windowTitle = controller.progressWindow()->windowTitle();
                         const int type = detail.toMap().value(QStringLiteral("progressType")).toInt();
                         progressTypes << type;
                         stopUsable << stopItem->isEnabled();
                         if (type == 0 && pauseItemTexts.isEmpty())
                             chooseFromMenu();
                         else if (type == 4 && pauseItemTexts.size() == 1)
                             chooseFromMenu();
                     });
    controller.awakeFromNib();
    ASSERT_TRUE(RecordingEnginePeer::waitFor(
        [&] { return controller.engineLink() && controller.engineLink()->isConnected(); }, 20000))
        << world.engineOutput().toStdString();

    // "Backup Now" from the monitor's menu.
    controller.backupNow();
    QList<QuarvelScheduleItem> items = scheduler.scheduleFile().read().value_or(QList<QuarvelScheduleItem>());
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().frequency(), QuarvelScheduleItem::Immediate);
    EXPECT_EQ(items.first().username(), world.account + QStringLiteral(": ") + world.profile);
    EXPECT_EQ(notices.size(), 1);
    QMessageBox *notice = noticeShown();
    ASSERT_TRUE(notice) << "the notice of Backup Now is shown";
    EXPECT_EQ(notice->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the notice holds the tray's menu";

    // Due 45 s ahead; the engine's scheduler looks every 30 s.
    QList<int> seen;
    RecordingEnginePeer::waitFor(
        [&] {
            items = scheduler.scheduleFile().read().value_or(QList<QuarvelScheduleItem>());
            const int status = items.isEmpty() ? -1 : items.first().status();
            if (seen.isEmpty() || seen.last() != status)
                seen << status;
            return status == -1 || status == QuarvelScheduleItem::Completed || status == QuarvelScheduleItem::Cancelled;
        },
        240000);
    std::string trail;
    for (const int status : seen)
        trail += std::to_string(status) + " ";
    EXPECT_TRUE(seen.contains(QuarvelScheduleItem::InProgress)) << trail << world.engineOutput().toStdString();
    EXPECT_TRUE(seen.last() == QuarvelScheduleItem::Completed || seen.last() == -1) << trail;

    // The monitor followed the job and saw its end; the status window tells the result.
    // Both come after the list says so: the job's last progress and its desktop note.
    const QString statusPath = StandardPath::standardize(ZPLocalizedString(QStringLiteral("SchedulerStatusInfoPath")));
    const auto statusText = [&statusPath] {
        QFile file(statusPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    RecordingEnginePeer::waitFor(
        [&] { return display.statusWindow()->isVisible() && statusText() == "1" && scheduler.currentscheduleuser().isEmpty(); },
        30000);
    std::string heard;
    for (const QString &what : std::as_const(asked))
        heard += what.toStdString() + " ";
    EXPECT_TRUE(asked.contains(QStringLiteral("operationProgress"))) << heard;
    EXPECT_EQ(pauseItemTexts,
              (QStringList{QStringLiteral("Pause the scheduled job"), QStringLiteral("Resume the scheduled job")}));
    const qsizetype paused = progressTypes.indexOf(4);
    std::string types;
    for (const int type : std::as_const(progressTypes))
        types += std::to_string(type) + " ";
    ASSERT_GE(paused, 0) << "the engine paused the job: " << types;
    EXPECT_GE(progressTypes.indexOf(5, paused), 0) << "and resumed it: " << types;
    EXPECT_EQ(progressTypes.last(), 6) << "and the job still ran to its end: " << types;
    ASSERT_EQ(stopUsable.size(), progressTypes.size());
    for (qsizetype i = 0; i < progressTypes.size(); ++i)
        EXPECT_EQ(stopUsable.at(i), progressTypes.at(i) != 6) << "Stop at progress " << i << " of " << types;
    EXPECT_FALSE(controller.isSchedulePaused());
    EXPECT_TRUE(windowTitle.startsWith(world.account + QStringLiteral(": scheduled"))) << windowTitle.toStdString();
    EXPECT_EQ(statusText(), QByteArray("1")) << "completion writes status 1";
    EXPECT_TRUE(scheduler.currentscheduleuser().isEmpty()) << "completion forgets the job's account";
    EXPECT_TRUE(display.statusWindow()->isVisible()) << heard;
    EXPECT_TRUE(heldWhileRunning.isEmpty()) << heldWhileRunning.join(QLatin1Char(' ')).toStdString();
    // The job is over: its notice that it will commence is gone.
    QCoreApplication::processEvents();
    EXPECT_EQ(noticeShown(), nullptr) << "the notice stands over a job that has ended";
    EXPECT_EQ(display.label(QStringLiteral("usernameLabel"))->text(), world.account) << heard;
    EXPECT_EQ(display.label(QStringLiteral("statusTitleTextField"))->text(), QStringLiteral("Backup status"));
    EXPECT_NE(display.label(QStringLiteral("totalFileCountNumberLabel"))->text().toInt(), 0)
        << "the sample's files were considered";
}

} // namespace
