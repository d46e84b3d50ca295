// The engine application's cancel-backup and show-progress commands over the local link.
#include "tests/engine/shell/ShellFixture.h"

#include "tests/support/TestUsers.h"

#include "engine/driver/DriverState.h"
#include "common/foundation/QuarvelScheduleItem.h"

using namespace shelltest;

// Another user may command only the job of its own profile: the scheduled job's profile, else the
// console user's.
TEST_F(ShellTest, OnlyTheJobsOwnUserOrRootMayCommandIt)
{
    QString why;
    const auto a = TestUsers::first(&why);
    if (!a)
        GTEST_SKIP() << why.toStdString();
    startServer();
    QTcpSocket socket;
    ASSERT_TRUE(socket.setSocketDescriptor(TestUsers::connectAs(*a, controller.listeningPort())));
    const auto send = [&](const char *type) {
        socket.write(frameOf(type, QVariantMap()));
        socket.flush();
    };

    // "alice" sits at the console and no schedule runs.
    send("CancelBackup");
    send("ShowProgress");
    ASSERT_TRUE(pumpUntil([&] { return daemonTrace(*bundle).count("Refused ") >= 2; }));
    EXPECT_TRUE(daemonTrace(*bundle).contains("Refused CancelBackup from uid"));
    EXPECT_TRUE(handlers->calls().isEmpty());

    auto item = std::make_shared<QuarvelScheduleItem>();
    item->setProfileName(a->name);
    {
        std::lock_guard lock(controller.driverState().lock());
        controller.driverState().gCurrentSchedule = item;
    }
    send("CancelBackup");
    send("ShowProgress");
    EXPECT_TRUE(handlers->waitFor("cancelBackupProcess"));
    EXPECT_TRUE(handlers->waitFor("showProgress"));
}
