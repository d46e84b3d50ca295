#include "tests/monitor/shell/MonitorTestSupport.h"
#include "tests/monitor/shell/SyncHelperStandIn.h"

#include <QAction>

#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

using namespace monitortest;

namespace {

QString engineExecutable()
{
    const QByteArray build = qgetenv("ZP_BUILD_DIR");
    return (build.isEmpty() ? QStringLiteral(ZP_BUILD_DIR_DEFAULT) : QString::fromLocal8Bit(build)) +
           QStringLiteral("/bin/ZazivurAvevez");
}

// The real engine, started as root over a bundle of its own; stopped when the test ends.
struct RunningEngine {
    RunningEngine()
        : bundle(std::make_unique<TestBundle>(MainBundle::Application::Engine)),
          portFile(bundle->pathForKey("TCPPortFile"))
    {
        bundle->pathForKey("DaemonTraceFilePath");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZP_CONSOLE_USER"), QStringLiteral("root"));
        process.setProcessEnvironment(environment);
        process.setProgram(engineExecutable());
        process.start();
    }
    ~RunningEngine() { stop(); }
    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        process.waitForFinished(5000);
    }

    std::unique_ptr<TestBundle> bundle;
    QString portFile;
    QProcess process;
};

// The monitor against the real engine: it binds, and the windowed application's request for the
// application folder's permissions goes to the engine and comes back as "gotPermissionInfo".
TEST(MonitorWithEngine, PermissionRequestThroughTheRealEngine)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the engine only starts as root";
    if (!QFileInfo::exists(engineExecutable()))
        GTEST_SKIP() << "the engine is not built";
    ensureApplication();
    RunningEngine engine;
    const QString portFile = engine.portFile;
    ASSERT_TRUE(engine.process.waitForStarted(5000));

    TestBundle monitorBundle(MainBundle::Application::Monitor, {{QStringLiteral("TCPPortFile"), portFile}});
    reloadZPLocalizedStringTable();
    RecordingStatusItem item;
    RecordingNotifications notifications;
    FakeScheduler scheduler;
    MonitorOptions options;
    options.statusItem = &item;
    options.notifications = &notifications;
    options.scheduler = &scheduler;
    options.portFileOwner = 0;
    options.runningProcesses = [] { return QStringList(); };
    options.autostartFolder = monitorBundle.home() + QStringLiteral("/.config/autostart");
    options.consoleUser = QStringLiteral("root");
    options.sendToSyncHelper = [](const QVariant &, int) {};
    const QString signIn =
        StandardPath::standardize(ZPLocalizedString(QStringLiteral("LastUserLoginDetailsFilePath")));
    QDir().mkpath(QFileInfo(signIn).absolutePath());
    PropertyList::write(signIn, QVariantMap{{QStringLiteral("QuarvelUsername"), kAccount}});
    VurivevAzoveriController controller(options);
    ASSERT_TRUE(RecordingEnginePeer::waitFor(
        [&] { return PropertyList::readDictionary(portFile).contains("port"); }, 15000))
        << engine.process.readAllStandardError().toStdString();
    controller.awakeFromNib();
    const bool bound = RecordingEnginePeer::waitFor(
        [&] { return controller.engineLink() && controller.engineLink()->isConnected(); }, 10000);
    if (bound)
        notifications.hear(ZPLocalizedString(QStringLiteral("setPermissionsToRootFolder")));
    const bool answered = bound && RecordingEnginePeer::waitFor(
                                       [&] {
                                           return notifications.posted.contains(
                                               ZPLocalizedString(QStringLiteral("gotPermissionInfo")));
                                       },
                                       15000);
    engine.stop();
    EXPECT_TRUE(bound);
    EXPECT_TRUE(answered) << engine.process.readAllStandardError().toStdString();
}

// The monitor bound to the real engine while it also serves the sync helper's stand-in: pausing
// sync from the menu reaches the helper and the engine ("6000"), the helper's status reaches the
// tooltip, and the engine link stays whole for the next request.
TEST(MonitorWithEngine, EngineAndSyncHelperTogether)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the engine only starts as root";
    if (!QFileInfo::exists(engineExecutable()) || !SyncHelperStandIn::isBuilt())
        GTEST_SKIP() << "the engine or the sync helper's stand-in is not built";
    ensureApplication();
    RunningEngine engine;
    const QString portFile = engine.portFile;
    ASSERT_TRUE(engine.process.waitForStarted(5000));

    TestBundle monitorBundle(MainBundle::Application::Monitor, {{QStringLiteral("TCPPortFile"), portFile}});
    reloadZPLocalizedStringTable();
    QFile::copy(TestBundle::sourceDir() + QStringLiteral("/resources/VurivevAzoveri/MonitorMessages.plist"),
                monitorBundle.bundlePath() + QStringLiteral("/MonitorMessages.plist"));
    SyncHelperStandIn helper;
    ASSERT_TRUE(helper.start(monitorBundle.root()));
    const auto tablePath = [](const char *key) {
        const QString path = StandardPath::standardize(ZPLocalizedString(QLatin1String(key)));
        QDir().mkpath(QFileInfo(path).absolutePath());
        return path;
    };
    PropertyList::write(tablePath("LastUserLoginDetailsFilePath"),
                        QVariantMap{{QStringLiteral("QuarvelUsername"), kAccount}});
    PropertyList::write(tablePath("SyncStateFilePath"), QVariantMap{{kAccount, true}});
    // The account's folders, as the sign-in makes them.
    for (const char *key :
         {"BandwidthThrottleFilePathForVorn", "CancelledAccountInfoPath", "SyncStatusMessagePath"})
        QDir().mkpath(
            QFileInfo(StandardPath::standardize(
                          ZPLocalizedString(QLatin1String(key)).replace(QStringLiteral("%@"), kAccount)))
                .absolutePath());
    RecordingStatusItem item;
    RecordingNotifications notifications;
    FakeScheduler scheduler;
    MonitorOptions options;
    options.statusItem = &item;
    options.notifications = &notifications;
    options.scheduler = &scheduler;
    options.portFileOwner = 0;
    options.runningProcesses = [] { return QStringList(); };
    options.autostartFolder = monitorBundle.home() + QStringLiteral("/.config/autostart");
    options.consoleUser = QStringLiteral("root");
    options.syncPortFolder = helper.portFolder();
    auto controller = std::make_unique<VurivevAzoveriController>(options);
    ASSERT_TRUE(RecordingEnginePeer::waitFor(
        [&] { return PropertyList::readDictionary(portFile).contains("port"); }, 15000))
        << engine.process.readAllStandardError().toStdString();
    controller->awakeFromNib();
    const bool bound = RecordingEnginePeer::waitFor(
        [&] { return controller->engineLink() && controller->engineLink()->isConnected(); }, 10000);
    bool helperSetUp = false, paused = false, status = false, answered = false;
    if (bound) {
        helperSetUp = helper.journalHas(QStringLiteral("510\t"));
        controller->itemWithTag(VurivevAzoveriController::TagSyncPauseResume)->trigger();
        paused = helper.journalHas(QStringLiteral("502\t[\"Pause Sync\"]"));
        controller->itemWithTag(VurivevAzoveriController::TagSyncPauseResume)->trigger();
        status = helper.send(500, QStringLiteral("T1007||4")) == 0 && RecordingEnginePeer::waitFor([&] {
                     return controller->syncToolTip() == QStringLiteral("Syncing 4 files\n");
                 });
        notifications.hear(ZPLocalizedString(QStringLiteral("setPermissionsToRootFolder")));
        answered = RecordingEnginePeer::waitFor(
            [&] {
                return notifications.posted.contains(ZPLocalizedString(QStringLiteral("gotPermissionInfo")));
            },
            15000);
    }
    const bool stillBound = controller->engineLink() && controller->engineLink()->isConnected();
    const QString syncTip = controller->syncToolTip();
    controller.reset();
    engine.stop();
    EXPECT_TRUE(bound);
    EXPECT_TRUE(helperSetUp);
    EXPECT_TRUE(paused);
    EXPECT_TRUE(status) << syncTip.toStdString();
    EXPECT_TRUE(answered) << engine.process.readAllStandardError().toStdString();
    EXPECT_TRUE(stillBound);
}

} // namespace
