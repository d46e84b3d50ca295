#include "tests/engine/shell/ShellFixture.h"

#include "common/platform/PropertyList.h"
#include "engine/shell/EngineMain.h"
#include "engine/shell/QuarvelApplication.h"
#include "engine/shell/QuarvelApplicationScripting.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TestApplication.h"
#include "tests/engine/shell/EngineMainTestAccess.h"

#include <QDir>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <atomic>
#include <thread>

#include <openssl/evp.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace shelltest;

namespace {

QString engineExecutable()
{
    const QByteArray build = qgetenv("ZP_BUILD_DIR");
    return (build.isEmpty() ? QStringLiteral(ZP_BUILD_DIR_DEFAULT) : QString::fromLocal8Bit(build)) +
           QStringLiteral("/bin/ZazivurAvevez");
}

class EngineMainHooks : public ::testing::Test {
protected:
    void TearDown() override
    {
        EngineMainTestAccess::setConsoleUserSource({});
        EngineMainTestAccess::setWaitStep({});
    }
};

} // namespace

TEST_F(EngineMainHooks, WaitsInStepsUntilAConsoleUserCanBeNamed)
{
    int asked = 0;
    int steps = 0;
    EngineMainTestAccess::setConsoleUserSource(
        [&] { return ++asked < 3 ? QString() : QStringLiteral("alice"); });
    EngineMainTestAccess::setWaitStep([&] { ++steps; });
    EXPECT_EQ(EngineMain::waitForConsoleUser(), "alice");
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(steps, 2);

    // The empty name of "nobody has ever logged in" is a name: no wait at all.
    steps = 0;
    EngineMainTestAccess::setConsoleUserSource([] { return QStringLiteral(""); });
    EXPECT_EQ(EngineMain::waitForConsoleUser(), QString(""));
    EXPECT_EQ(steps, 0);
}

TEST(EngineMain, ConsoleUserFallsBackToTheLastOneAndIsNeverNull)
{
    qputenv("ZP_CONSOLE_USER", "alice");
    EXPECT_EQ(EngineMain::CopyCurrentConsoleUsername(), "alice");
    qputenv("ZP_CONSOLE_USER", "");
    EXPECT_FALSE(EngineMain::CopyCurrentConsoleUsername().isNull());
    EXPECT_EQ(EngineMain::checkForRoot(), ::getuid() == 0);
}

TEST(EngineMain, LockFiles)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.path() + "/engine.lock");
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct flock lock {};
        int fd = -1;
        const char ok = EngineMain::ChildLockfile(path.constData(), &lock, &fd) ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        char c;
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    EXPECT_EQ(held, '1');

    // Held by another process: refused, with the descriptor kept for the clean-up.
    struct flock lock {};
    int fd = -1;
    EXPECT_FALSE(EngineMain::ChildLockfile(path.constData(), &lock, &fd));
    EXPECT_GE(fd, 0);
    EXPECT_EQ(EngineMain::cleanuplockfiles(&lock, &fd), 1);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(EngineMain::cleanuplockfiles(&lock, &fd), -1);

    (void)!::write(release[1], "x", 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(EngineMain::ChildLockfile(path.constData(), &lock, &fd));
    EXPECT_EQ(lock.l_pid, ::getpid());
    struct stat st {};
    ASSERT_EQ(::stat(path.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a lock file is nobody else's to write";
    EXPECT_EQ(EngineMain::cleanuplockfiles(&lock, &fd), 1);

    EXPECT_FALSE(
        EngineMain::ChildLockfile(QFile::encodeName(dir.path() + "/missing/x.lock").constData(), &lock, &fd));
    EXPECT_EQ(fd, -1);
    for (int p : {ready[0], ready[1], release[0], release[1]})
        ::close(p);
}

// The engine's end while a thread it could not stop is still at work in the TLS library (a request
// blocked on the network, say): the process ends with its status, the thread does not bring it
// down on the library's exit-time clean-up.
TEST(EngineProcess, EndsWithItsStatusWhileAThreadStillUsesTheTlsLibrary)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto endWhileBusy = [] {
        std::atomic<int> rounds{0};
        std::thread([&rounds] {
            for (;;) {
                EVP_MD_free(EVP_MD_fetch(nullptr, "SHA256", nullptr));
                ++rounds;
            }
        }).detach();
        while (rounds < 100)
            std::this_thread::yield();
        EngineMain::endProcess(7);
    };
    EXPECT_EXIT(endWhileBusy(), testing::ExitedWithCode(7), "");
}

// Anyone but root: the engine ends at once with status 0 and touches nothing.
TEST(EngineProcess, ExitsQuietlyUnlessRoot)
{
    TestBundle bundle(MainBundle::Application::Engine);
    const QString portFile = bundle.pathForKey("TCPPortFile");
    QProcess engine;
    engine.setProgram(engineExecutable());
    if (::geteuid() == 0) {
        engine.setChildProcessModifier([] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(99);
        });
    }
    engine.start();
    ASSERT_TRUE(engine.waitForFinished(10000));
    EXPECT_EQ(engine.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(engine.exitCode(), 0);
    EXPECT_TRUE(engine.readAll().isEmpty());
    EXPECT_FALSE(QFile::exists(portFile));
}

// Root with someone at the console: the engine starts and serves the local link.
TEST(EngineProcess, StartsAsRoot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the engine only starts as root";
    const std::unique_ptr<QCoreApplication> app = applicationUnlessRunning();
    TestBundle bundle(MainBundle::Application::Engine);
    const QString portFile = bundle.pathForKey("TCPPortFile");
    bundle.pathForKey("DaemonTraceFilePath");
    QProcess engine;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ZP_CONSOLE_USER", "alice");
    engine.setProcessEnvironment(environment);
    engine.setProgram(engineExecutable());
    engine.start();
    ASSERT_TRUE(engine.waitForStarted(5000));
    const bool published =
        pumpUntil([&] { return PropertyList::readDictionary(portFile).contains("port"); }, 15000);
    const quint16 port = quint16(PropertyList::readDictionary(portFile).value("port").toUInt());
    bool stayed = false;
    bool closed = false;
    if (published) {
        Client good(port);
        good.send("clientCoreOperation", QVariantMap{{"operationType", 0}});
        Client broken(port);
        broken.sendRaw(frameOf(QByteArray("not json")));
        closed = broken.waitForDisconnect(5000);
        // The other client is still served: a re-index request is answered on its connection.
        good.send("LocalReIndexDatabase", QVariantMap{{"Profile", selfName()}});
        stayed = pumpUntil(
            [&] {
                for (const QVariantMap &frame : good.frames())
                    if (frame.value("type") == "LocalReIndexDatabase")
                        return true;
                return false;
            },
            15000);
    }
    const bool running = engine.state() == QProcess::Running;
    engine.kill();
    engine.waitForFinished(5000);
    ASSERT_TRUE(published) << engine.readAllStandardError().toStdString();
    EXPECT_TRUE(running);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(stayed);
}

// A service stop sends SIGTERM: the engine ends its operations and exits normally, not killed where
// it stood.
TEST(EngineProcess, AStopSignalEndsTheEngineNormally)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the engine only starts as root";
    const std::unique_ptr<QCoreApplication> app = applicationUnlessRunning();
    TestBundle bundle(MainBundle::Application::Engine);
    const QString portFile = bundle.pathForKey("TCPPortFile");
    const QString traceFile = bundle.pathForKey("DaemonTraceFilePath");
    QProcess engine;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ZP_CONSOLE_USER", "alice");
    engine.setProcessEnvironment(environment);
    engine.setProgram(engineExecutable());
    engine.start();
    ASSERT_TRUE(engine.waitForStarted(5000));
    const bool published =
        pumpUntil([&] { return PropertyList::readDictionary(portFile).contains("port"); }, 15000);
    if (!published)
        engine.kill();
    ASSERT_TRUE(published) << engine.readAllStandardError().toStdString();
    engine.terminate();
    const bool ended = engine.waitForFinished(20000);
    if (!ended)
        engine.kill();
    ASSERT_TRUE(ended);
    EXPECT_EQ(engine.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(engine.exitCode(), 0);
    QFile trace(traceFile);
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    EXPECT_TRUE(trace.readAll().contains("Stop signal: no operation runs; the engine exits"));
}

TEST_F(ShellTest, ScriptingCommandsReachTheControllerWithTheApplicationAsSender)
{
    QuarvelApplication application;
    application.setDelegate(&controller);
    application.handleCancelBackupCommand(QVariant("the command"));
    application.handleShowProgressCommand(QVariant("the command"));
    ASSERT_EQ(handlers->methods(), (QStringList{"cancelBackupProcess", "showProgress"}));
    EXPECT_EQ(handlers->calls()[0].argument.value<QObject *>(), &application);
    EXPECT_EQ(handlers->calls()[1].argument.value<QObject *>(), &application);
}

// The same commands over D-Bus, on a private bus of this test.
TEST_F(ShellTest, ScriptingCommandsOverDBus)
{
    PrivateBus bus;
    if (!bus.start())
        GTEST_SKIP() << "dbus-daemon is not installed";
    const QString address = bus.address();
    ASSERT_FALSE(address.isEmpty());
    {
        QDBusConnection engineSide = QDBusConnection::connectToBus(address, "engine-side");
        QDBusConnection scriptSide = QDBusConnection::connectToBus(address, "script-side");
        QuarvelApplication application;
        application.setDelegate(&controller);
        QuarvelApplicationScripting scripting(&application);
        ASSERT_TRUE(scripting.registerOn(engineSide));

        const auto call = [&](const char *method) {
            const QDBusMessage message = QDBusMessage::createMethodCall(
                QuarvelApplicationScripting::kServiceName, QuarvelApplicationScripting::kObjectPath,
                QuarvelApplicationScripting::kInterfaceName, method);
            QDBusPendingCallWatcher watcher(scriptSide.asyncCall(message));
            EXPECT_TRUE(pumpUntil([&] { return watcher.isFinished(); }));
            return watcher.isError() ? watcher.error().name() : QString();
        };
        // The caller here is the console user (or root).
        qputenv("ZP_CONSOLE_USER", selfName().toLocal8Bit());
        EXPECT_EQ(call("CancelBackup"), QString());
        EXPECT_EQ(call("ShowProgress"), QString());
        ASSERT_EQ(handlers->methods(), (QStringList{"cancelBackupProcess", "showProgress"}));
        EXPECT_EQ(handlers->calls()[0].argument.value<QObject *>(), &application);

        // Someone else at the console: only root may still give the commands.
        qputenv("ZP_CONSOLE_USER", "alice");
        const QString answer = call("CancelBackup");
        if (::geteuid() == 0) {
            EXPECT_EQ(answer, QString());
            EXPECT_EQ(handlers->calls().size(), 3);
        } else {
            EXPECT_EQ(answer, "org.freedesktop.DBus.Error.AccessDenied");
            EXPECT_EQ(handlers->calls().size(), 2);
        }
    }
    QDBusConnection::disconnectFromBus("engine-side");
    QDBusConnection::disconnectFromBus("script-side");
}
