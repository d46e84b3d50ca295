#include "tests/engine/shell/ShellFixture.h"
#include "tests/support/TestFiles.h"

#include "common/platform/ConsoleUserWatch.h"
#include "common/platform/PropertyList.h"
#include "engine/driver/DriverState.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/ZazivurAvevezControllerTestAccess.h"

#include <QDir>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>

using namespace shelltest;

namespace {

const QString kSeat = "/org/freedesktop/login1/seat/seat0";

// logind as the watch sees it: seat0 with one active session, whose user and class the test sets.
// It answers on a thread of its own, since the watch asks with blocking calls.
class FakeLogind : public QDBusVirtualObject {
public:
    std::mutex lock;
    QString sessionUser;
    QString sessionClass = "user";
    int sessionNumber = 1;

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() != "Get" || message.arguments().size() != 2)
            return false;
        const QString property = message.arguments().at(1).toString();
        std::lock_guard guard(lock);
        QVariant value;
        if (message.path() == kSeat && property == "ActiveSession") {
            QDBusArgument session;
            session.beginStructure();
            if (sessionUser.isEmpty())
                session << QString() << QDBusObjectPath("/");
            else
                session << QString::number(sessionNumber) << QDBusObjectPath(sessionPath());
            session.endStructure();
            value = QVariant::fromValue(session);
        } else if (message.path() == sessionPath() && property == "Class") {
            value = sessionClass;
        } else if (message.path() == sessionPath() && property == "Name") {
            value = sessionUser;
        } else {
            return false;
        }
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        return true;
    }
    QString sessionPath() const { return "/org/freedesktop/login1/session/_" + QString::number(sessionNumber); }
    // A new active session on the seat, announced as logind does.
    void switchTo(QDBusConnection &bus, const QString &user, const QString &kind = "user")
    {
        {
            std::lock_guard guard(lock);
            ++sessionNumber;
            sessionUser = user;
            sessionClass = kind;
        }
        QDBusMessage changed =
            QDBusMessage::createSignal(kSeat, "org.freedesktop.DBus.Properties", "PropertiesChanged");
        changed << QString("org.freedesktop.login1.Seat") << QVariantMap{} << QStringList{"ActiveSession"};
        bus.send(changed);
    }
};

class ConsoleWatchTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The seat's sessions here are alice's and bob's, whoever runs the tests.
        qputenv("ZP_CONSOLE_USER", "alice");
        if (!daemon.start())
            GTEST_SKIP() << "dbus-daemon is not installed";
        address = daemon.address();
        ASSERT_FALSE(address.isEmpty());
        logind.moveToThread(&logindThread);
        logindThread.start();
        logindBus = QDBusConnection::connectToBus(address, "fake-logind");
        ASSERT_TRUE(logindBus.registerService("org.freedesktop.login1"));
        ASSERT_TRUE(logindBus.registerVirtualObject("/org/freedesktop/login1", &logind,
                                                    QDBusConnection::SubPath));
        logind.switchTo(logindBus, "alice");
        loadAppFilePath(controller);
        ZazivurAvevezControllerTestAccess::setConsoleUserBusAddress(controller, address);
        ZazivurAvevezControllerTestAccess::setProcessExit(controller,
                                                          [this](int status) { exits.append(status); });
        ZazivurAvevezControllerTestAccess::setSessionRunningCheck(
            controller, [this](const QString &profile) { return running.contains(profile); });
    }
    void TearDown() override
    {
        QDBusConnection::disconnectFromBus("fake-logind");
        QDBusConnection::disconnectFromBus("console-user-watch");
        logindThread.quit();
        logindThread.wait();
        daemon.stop();
        ShellTest::TearDown();
    }
    QVariantMap stateOf(const QString &profile)
    {
        for (const QVariant &entry : PropertyList::read(controller.applicationFilePathLogoutState()).toList())
            if (entry.toMap().value("UserName") == profile)
                return entry.toMap();
        return {};
    }
    PrivateBus daemon;
    QThread logindThread;
    QString address;
    QDBusConnection logindBus{"none"};
    FakeLogind logind;
    QList<int> exits;
    QStringList running{"alice", "bob"};
};

TEST_F(ConsoleWatchTest, SwitchingUsersIsSeenAndTheLoginWindowIsNoChange)
{
    controller.ConsoleUserDetector();
    EXPECT_EQ(controller.presentConsoleUser(), "alice");

    logind.switchTo(logindBus, "bob");
    ASSERT_TRUE(pumpUntil([&] { return controller.presentConsoleUser() == "bob"; }));
    EXPECT_TRUE(controller.homeDirProfile().values().contains("bob"));

    // A greeter in front, then bob again: nothing changes. The watch's report of the greeter
    // reaches the controller before the spy, connected after it.
    auto *watch = controller.findChild<ConsoleUserWatch *>();
    ASSERT_NE(watch, nullptr);
    int reports = 0;
    QObject::connect(watch, &ConsoleUserWatch::consoleUserChanged, [&reports] { ++reports; });
    logind.switchTo(logindBus, "gdm", "greeter");
    ASSERT_TRUE(pumpUntil([&] { return reports == 1; }));
    EXPECT_EQ(controller.presentConsoleUser(), "bob");
    logind.switchTo(logindBus, "alice");
    ASSERT_TRUE(pumpUntil([&] { return controller.presentConsoleUser() == "alice"; }));
}

TEST_F(ConsoleWatchTest, ASwitchDuringALegacyJobTellsEveryMonitor)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, whose clients may bind the profiles of several users";
    startServer();
    auto monitor = bound("carol", "c@example.com", true);
    controller.ConsoleUserDetector();
    controller.setMIsRunning(true);
    logind.switchTo(logindBus, "bob");
    QStringList types;
    ASSERT_TRUE(pumpUntil([&] {
        types.clear();
        for (const QVariantMap &frame : monitor->frames())
            types.append(frame.value("type").toString());
        return types.contains("SetToolTip");
    }));
    EXPECT_EQ(types, (QStringList{"ScheduledBackupStatus", "SetToolTip"}));
}

TEST_F(ConsoleWatchTest, LogoutAndReturnOfTheConsoleProfileDuringABackup)
{
    controller.ConsoleUserDetector();
    ASSERT_EQ(controller.presentConsoleUser(), "alice");
    {
        std::lock_guard lock(controller.driverState().lock());
        controller.driverState().CurrentSchedulerUser = "acct@example.com";
        controller.driverState().mSessionFilePath = "/logs/session.log";
    }
    controller.setGQuarvelUserName("acct@example.com");
    const QString pause = bundle->table().value("RootUserFolder").toString().replace("%@", "acct@example.com") + "/pause.txt";
    QDir().mkpath(QFileInfo(pause).path());

    // alice logs out: her session is gone and a greeter takes the seat.
    running.removeAll("alice");
    logind.switchTo(logindBus, "gdm", "greeter");
    ASSERT_TRUE(pumpUntil([&] { return stateOf("alice").value("LogoutState").toBool(); }));
    EXPECT_FALSE(stateOf("alice").value("LoginState").toBool());
    EXPECT_TRUE(exits.isEmpty());

    // A backup was marked running: at the next switch with alice still away the pause mark goes.
    QVariantList states = PropertyList::read(controller.applicationFilePathLogoutState()).toList();
    QVariantMap entry = states.first().toMap();
    entry.insert("BackupProgressState", true);
    states[0] = entry;
    ASSERT_TRUE(PropertyList::write(controller.applicationFilePathLogoutState(), states));
    logind.switchTo(logindBus, "gdm", "greeter");
    ASSERT_TRUE(pumpUntil([&] { return QFileInfo::exists(pause); }));
    EXPECT_EQ(TestFiles::read(pause), "0");

    // She comes back: the session of the backup is recorded and the engine ends with status 0.
    running.append("alice");
    logind.switchTo(logindBus, "alice");
    ASSERT_TRUE(pumpUntil([&] { return !exits.isEmpty(); }));
    EXPECT_EQ(exits, QList<int>{0});
    const QVariantMap back = stateOf("alice");
    EXPECT_FALSE(back.value("LogoutState").toBool());
    EXPECT_FALSE(back.value("LoginState").toBool());
    EXPECT_EQ(back.value("Session"), "/logs/session.log");
    EXPECT_EQ(back.value("QuarvelUser"), "acct@example.com");
}

} // namespace
