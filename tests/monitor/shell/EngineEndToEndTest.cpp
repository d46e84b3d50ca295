#include "MonitorTestSupport.h"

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

// The monitor against the real engine: it binds, and the windowed application's request for the
// application folder's permissions goes to the engine and comes back as "gotPermissionInfo".
TEST(MonitorWithEngine, PermissionRequestThroughTheRealEngine)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the engine only starts as root";
    if (!QFileInfo::exists(engineExecutable()))
        GTEST_SKIP() << "the engine is not built";
    ensureApplication();
    auto engineBundle = std::make_unique<TestBundle>(MainBundle::Application::Engine);
    const QString portFile = engineBundle->pathForKey("TCPPortFile");
    engineBundle->pathForKey("DaemonTraceFilePath");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZP_CONSOLE_USER"), QStringLiteral("root"));
    QProcess engine;
    engine.setProcessEnvironment(environment);
    engine.setProgram(engineExecutable());
    engine.start();
    ASSERT_TRUE(engine.waitForStarted(5000));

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
        << engine.readAllStandardError().toStdString();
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
    engine.kill();
    engine.waitForFinished(5000);
    EXPECT_TRUE(bound);
    EXPECT_TRUE(answered) << engine.readAllStandardError().toStdString();
}

} // namespace
