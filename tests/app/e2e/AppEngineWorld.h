#pragma once

#include "tests/support/LoopbackService.h"
#include "tests/support/NetworkTestSupport.h"
#include "tests/support/NoPauses.h"
#include "tests/support/TestBundle.h"
#include "common/account/QVSupportFileManager.h"
#include "common/platform/PropertyList.h"
#include "app/shell/QVMainController.h"
#include "app/shell/QVSignInBridge.h"
#include "app/signin/QVLoginPanel.h"
#include "app/views/QVAlertPresenter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace e2etest {

inline QString binDir()
{
    const QByteArray build = qgetenv("ZP_BUILD_DIR");
    return (build.isEmpty() ? QStringLiteral(ZP_BUILD_DIR_DEFAULT) : QString::fromLocal8Bit(build)) +
           QStringLiteral("/bin");
}

inline QString consoleName()
{
    const passwd *entry = getpwuid(geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QStringLiteral("root");
}

struct AnswerYes : QVAlertPresenter {
    QStringList shown;
    int present(const QVAlertRequest &request) override
    {
        shown << request.message;
        return 1;
    }
};

// Starts the real engine as the console user over a copy of its table whose machine-wide places
// lie in `bundle`'s private root, pointed at `service`, and waits for its port file. The transfer
// engine trusts the authorities of its own trust folder only: the service's goes there as
// `trust` ("<trustName>-<pid>.pem"), which the caller removes.
struct EngineStart {
    QString trustName;
    // Entries of the engine's table that replace the copy's (more service hosts, say).
    QVariantMap table;
    // The installation's pauses instead of none: for a case that watches a run go on.
    bool installationPacing = false;
};

inline void startRealEngine(QProcess &engine, TestBundle &bundle, LoopbackService &service, const EngineStart &start,
                            QString *trust)
{
    QVariantMap table;
    const QVariantMap original = PropertyList::readDictionary(binDir() + "/../share/ZazivurAvevez/Localizable.plist");
    ASSERT_FALSE(original.isEmpty());
    for (auto it = original.cbegin(); it != original.cend(); ++it) {
        const QString value = it.value().toString();
        table.insert(it.key(), value.startsWith('/') ? bundle.relocated(value) : it.value());
    }
    for (const auto &[key, value] : std::initializer_list<std::pair<QString, QVariant>>{
             {"ExecuterPathVorn", binDir() + "/qvornutil"},
             {"ExecuterPathDedupVorn", binDir() + "/qvornutil-dedup"},
             {"ProfileHomeFolderPath", bundle.home()},
             {"AccountServerURL", service.url()},
             {"TrustedCACertificatesPath", service.caPath()}})
        table.insert(key, value);
    // The service's second port, when it has one, takes the engine's retried runs.
    if (const QVariant retry = service.bundleOverrides().value("EngineRetryPort"); retry.isValid())
        table.insert("EngineRetryPort", retry);
    for (auto it = start.table.cbegin(); it != start.table.cend(); ++it)
        table.insert(it.key(), it.value());
    // Without the installation's pauses; a pacing file the test put there first is kept.
    const QString pacing = table.value("EnginePacingFilePath").toString();
    if (!start.installationPacing && !pacing.isEmpty() && !QFileInfo::exists(pacing)) {
        ASSERT_TRUE(zptest::writeNoPauses(pacing));
    }
    const QString engineBundle = bundle.root() + "/engine-bundle";
    QDir().mkpath(engineBundle);
    ASSERT_TRUE(PropertyList::write(engineBundle + "/Localizable.plist", table));
    *trust = binDir() + "/../share/standins/trust/" + start.trustName + "-" + QString::number(::getpid()) + ".pem";
    QDir().mkpath(QFileInfo(*trust).path());
    QFile::remove(*trust);
    ASSERT_TRUE(QFile::copy(service.caPath(), *trust));

    // The engine writes its traces only into a folder that exists, as the installer leaves it.
    QDir().mkpath(bundle.relocated("/var/log/Quarvel"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ZP_BUNDLE_DIR", engineBundle);
    environment.insert("ZP_CONSOLE_USER", consoleName());
    environment.insert("HOME", bundle.root() + "/engine-home");
    engine.setProcessEnvironment(environment);
    engine.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    engine.setProcessChannelMode(QProcess::ForwardedChannels);
    engine.start(binDir() + "/ZazivurAvevez", {});
    ASSERT_TRUE(engine.waitForStarted(10000));
    const QString portFile = bundle.pathForKey("TCPPortFile");
    ASSERT_TRUE(nettest::waitFor([&] { return PropertyList::readDictionary(portFile).contains("port"); }, 30000))
        << "the engine wrote no port file";
}

// One run of the windowed application against real parts: the stand-in service with one account,
// a private bundle, the real engine started over a copy of its table pointed at both, and the
// application's controller with its sign-in bridge. Each step asserts; the test checks
// HasFatalFailure() after it. Everything stops with the world, the application first.
class AppEngineWorld {
public:
    ~AppEngineWorld()
    {
        bridge.reset();
        controller.reset();
        if (engine.state() != QProcess::NotRunning) {
            // The engine ends by itself on a stop signal, whatever work it still had running.
            engine.terminate();
            EXPECT_TRUE(engine.waitForFinished(30000)) << "the engine did not end on its stop signal";
            EXPECT_EQ(engine.exitStatus(), QProcess::NormalExit);
        }
        if (!trust.isEmpty())
            QFile::remove(trust);
        bundle.reset();
        service.reset();
        qunsetenv("ZP_CONSOLE_USER");
    }

    // `beforeEngine` prepares what the engine must find at its start (a drive in the mount table).
    void start(const QString &user, const QString &password, const std::function<void()> &beforeEngine = {})
    {
        if (!QCoreApplication::instance()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "app_e2e_tests";
            static char *argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        qputenv("ZP_CONSOLE_USER", consoleName().toLocal8Bit());
        // Made after the application object: the service would make a plain one.
        service = std::make_unique<LoopbackService>();
        service->setServeArguments(serviceArguments);
        ASSERT_TRUE(service->start());
        ASSERT_TRUE(service->addAccount(user, password, 0));
        QVariantMap overrides = service->bundleOverrides();
        overrides.insert("ExecuterPathVorn", binDir() + "/qvornutil");
        overrides.insert("ExecuterPathDedupVorn", binDir() + "/qvornutil-dedup");
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Windowed, overrides);
        bundle->pathForKey("AppInterfaceTraceFilePath");
        if (beforeEngine)
            beforeEngine();
        startRealEngine(engine, *bundle, *service,
                        {QStringLiteral("tab-e2e"), engineTable ? engineTable(*service) : QVariantMap(),
                         installationPacing},
                        &trust);
    }

    // The controller with the tabs `tabs` asks for, its window shown and linked to the engine.
    void makeController(const std::function<void(QVMainControllerOptions &)> &tabs)
    {
        QVMainControllerOptions options;
        options.isRoot = [] { return false; };
        options.exitProcess = [](int) {};
        options.launchMonitor = [] {};
        options.relaunch = [] {};
        options.expectedPortFileOwner = 0;
        options.useSystemBus = false;
        tabs(options);
        controller = std::make_unique<QVMainController>(options);
        controller->setAlertPresenter(&answer);
        ASSERT_TRUE(controller->awakeFromNib());
        bridge = std::make_unique<QVSignInBridge>(controller.get());
        controller->mainWindow()->resize(1000, 700);
        controller->mainWindow()->show();
        controller->connectToDaemon();
    }

    // start() and makeController(): the world up to its sign-in.
    void startWithTabs(const QString &user, const QString &password,
                       const std::function<void(QVMainControllerOptions &)> &tabs,
                       const std::function<void()> &beforeEngine = {})
    {
        start(user, password, beforeEngine);
        if (::testing::Test::HasFatalFailure())
            return;
        makeController(tabs);
    }

    // signIn(), then the account's user info turns dedup off: the backups send the files
    // themselves.
    void signInPlain(const QString &user, const QString &password)
    {
        signIn(user, password);
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_TRUE(PropertyList::write(
            QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::UserInfoPath),
            QVariantMap{{"dedup", "off"}}));
    }

    // Types the account into the sign-in panel and waits until the sign-in is done and linked.
    void signIn(const QString &user, const QString &password)
    {
        bridge->start();
        QVLoginPanel *login = bridge->panel();
        login->userField()->setText(user);
        login->passwordField()->setText(password);
        login->signInButton()->click();
        ASSERT_TRUE(nettest::waitFor(
            [&] { return !bridge->login().isValidating() && bridge->login().isPerformLoginDone(); }, 60000))
            << bridge->login().lastError().toStdString();
        ASSERT_TRUE(nettest::waitFor([&] { return controller->connected(); }, 30000));
    }

    // Entries of the engine's table made from the started service; set before start().
    std::function<QVariantMap(const LoopbackService &)> engineTable;
    // Set before start(): see EngineStart.
    bool installationPacing = false;
    // Further "serve" options of the service; set before start().
    QStringList serviceArguments;
    std::unique_ptr<LoopbackService> service;
    std::unique_ptr<TestBundle> bundle;
    QProcess engine;
    QString trust;
    AnswerYes answer;
    std::unique_ptr<QVMainController> controller;
    std::unique_ptr<QVSignInBridge> bridge;

};

} // namespace e2etest
