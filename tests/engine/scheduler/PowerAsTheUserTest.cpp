// The power-off and the sleep after a scheduled job are asked of logind as the user whose job it
// was, on a bus every user of the machine reaches, where a stand-in logind answers as the system's
// policy does while other users' sessions are open: root may, an ordinary user may not without
// a password, and a non-interactive request is refused.
#include "tests/engine/scheduler/SchedulerFixture.h"

#include "common/platform/SystemSleepWatcher.h"
#include "engine/scheduler/SchedulePower.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/StandInLogind.h"
#include "tests/support/TestUsers.h"

#include <QDBusConnection>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// The stand-in on a thread of its own (the engine side's calls wait for it), on a bus for every user.
struct LoginManagerBus {
    PrivateBus bus;
    QThread thread;
    StandInLogind logind;
    QString address;
    QString skip;

    LoginManagerBus()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("busctl")).isEmpty()) {
            skip = QStringLiteral("busctl is not installed");
            return;
        }
        if (!bus.start(PrivateBus::Access::EveryUser) || (address = bus.address()).isEmpty()) {
            skip = QStringLiteral("dbus-daemon is not installed or did not start");
            return;
        }
        TestUsers::allowTraversal(bus.folder());
        logind.moveToThread(&thread);
        thread.start();
        QDBusConnection side = QDBusConnection::connectToBus(address, QStringLiteral("stand-in-logind"));
        EXPECT_TRUE(side.registerService(SystemSleepWatcher::kLogin1Service));
        EXPECT_TRUE(side.registerVirtualObject(SystemSleepWatcher::kLogin1Path, &logind));
        // Other users' sessions are open: only root is let through without a password.
        logind.allows = [](uint uid, const QString &) { return uid == 0; };
    }
    ~LoginManagerBus()
    {
        if (!thread.isRunning())
            return;
        QDBusConnection::connectToBus(address, QStringLiteral("stand-in-logind"))
            .unregisterObject(SystemSleepWatcher::kLogin1Path);
        thread.quit();
        thread.wait();
        QDBusConnection::disconnectFromBus(QStringLiteral("stand-in-logind"));
    }
};

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// She set "PowerAfterScheduledJob " and her scheduled job ended: the power-off is asked as her,
// refused by the policy, and her session log says so; root's own job is asked as root.
TEST(PowerAsTheUser, HerJobsPowerOffIsAskedAsHerAndItsRefusalLandsInHerSessionLog)
{
    SchedulerWorld w;
    QString why;
    const std::optional<TestUser> her = TestUsers::first(&why);
    if (!her)
        GTEST_SKIP() << qPrintable(why);
    LoginManagerBus login;
    if (!login.skip.isEmpty())
        GTEST_SKIP() << qPrintable(login.skip);
    const QString home = w.bundle.root() + QStringLiteral("/homes/") + her->name;
    ASSERT_TRUE(TestUsers::makeOwnedFolder(*her, home));
    const QString sessionLog = home + QStringLiteral("/job.log");
    ASSERT_TRUE(TestUsers::writeOwnedFile(*her, sessionLog, "Scheduled Backup\n"));

    auto power = std::make_shared<LogindSchedulePower>(login.address, SystemSleepWatcher::kLogin1Service);
    QuarvelSchedulerController scheduler(w.services, {}, power);
    scheduler.scheduleOperationCompletedWithDetails(
        {{"shouldShutDown", true}, {"profileName", her->name}, {"sessionLogPath", sessionLog}});
    scheduler.waitForPowerWork();
    QList<StandInLogind::Call> calls = login.logind.calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.first().method, QStringLiteral("PowerOff"));
    EXPECT_EQ(calls.first().arguments, QVariantList{false}) << "never an interactive request";
    EXPECT_EQ(calls.first().callerUid, her->uid);
    const QByteArray told = contentOf(sessionLog);
    EXPECT_TRUE(told.contains("The computer was not powered off after the scheduled job"));
    EXPECT_TRUE(told.contains("Interactive authentication required.")) << told.constData();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(sessionLog).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, her->uid) << "her log stays hers";

    // A sleep asked for her the same way is hers to be refused too.
    QString error;
    const Result<ChildUser> asHer = ChildUser::forName(her->name);
    ASSERT_TRUE(asHer);
    EXPECT_EQ(power->sleepAfter(0, asHer.value(), &error), SchedulePower::SleepResult::Error);
    EXPECT_TRUE(error.contains(QStringLiteral("Interactive authentication required."))) << qPrintable(error);

    // Root's own scheduled job: asked as root, whom the policy lets through.
    scheduler.scheduleOperationCompletedWithDetails({{"shouldShutDown", true}, {"profileName", "root"}});
    scheduler.waitForPowerWork();
    calls = login.logind.calls();
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls.at(1).callerUid, her->uid);
    EXPECT_EQ(calls.at(2).method, QStringLiteral("PowerOff"));
    EXPECT_EQ(calls.at(2).callerUid, 0u);

    // A profile the machine has no account for asks nothing with the engine's rights.
    scheduler.scheduleOperationCompletedWithDetails(
        {{"shouldShutDown", true}, {"profileName", "nobody-here"}});
    scheduler.waitForPowerWork();
    EXPECT_EQ(login.logind.calls().size(), 3);
}
