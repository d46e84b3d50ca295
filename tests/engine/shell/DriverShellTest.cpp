#include "ShellFixture.h"

#include "TestFiles.h"
#include "driver/DriverState.h"
#include "shell/DriverShellServices.h"
#include "shell/FilePathAPIs.h"
#include "shell/LegacyJobServices.h"

#include <QDir>
#include <QFileInfo>

using namespace shelltest;

// While the in-controller driver runs a job, a link client's pause holds both throttle files and
// marks the account paused; its resume gives the throttle back.
TEST_F(ShellTest, BackupRestorePauseAndResumeReachTheRunningDriver)
{
    auto driver = std::make_shared<DriverShellServices>(controller);
    controller.messageHandlers().driver = driver;
    controller.setGQuarvelUserName("acct");
    const QString throttle = driver->pathForKey("BandwidthThrottleFilePathForVorn");
    ASSERT_FALSE(throttle.isEmpty());
    const QString folder = QFileInfo(throttle).path();
    TestFiles::write(throttle, "60");
    {
        std::lock_guard lock(controller.driverState().lock());
        controller.driverState().CurrentSchedulerUser = "acct";
    }
    startServer();
    auto client = connect();
    const auto request = [&](const char *state) {
        return QVariantMap{{"Profile", selfName()}, {"UserName", "acct"}, {"JobType", "IntBackup"}, {"State", state}};
    };

    // No driver job: the request stays on the older path.
    client->send("BackupRestore", request("Pause"));
    ASSERT_TRUE(handlers->waitForCount("checkForBackup", 1));
    EXPECT_EQ(TestFiles::readOrMissing(folder + "/pause.txt"), "<missing>");

    controller.setMIsRunning(true);
    client->send("BackupRestore", request("Pause"));
    ASSERT_TRUE(pumpUntil([&] { return TestFiles::readOrMissing(folder + "/pause.txt") == "1"; }));
    EXPECT_EQ(TestFiles::readOrMissing(throttle), "-1");
    EXPECT_EQ(TestFiles::readOrMissing(folder + "/QVThrottleB.txt"), "-1");
    // A second pause changes nothing.
    client->send("BackupRestore", request("Pause"));
    client->send("BackupRestore", request("Resume"));
    ASSERT_TRUE(pumpUntil([&] { return TestFiles::readOrMissing(folder + "/pause.txt") == "0"; }));
    EXPECT_EQ(TestFiles::readOrMissing(throttle), "60");
    EXPECT_EQ(TestFiles::readOrMissing(folder + "/QVThrottleB.txt"), "60");
    EXPECT_EQ(handlers->methods().count("checkForBackup"), 1);
    controller.setMIsRunning(false);
}

// At engine start the scheduled jobs' process files of every profile go and the retain settings
// are made.
TEST_F(ShellTest, DriverStartUpClearsProcessFilesAndMakesTheRetainFile)
{
    DriverShellServices driver(controller);
    const QString profile = selfName();
    const QString support = driver.profilePath("ApplicationSupportFolderPath", profile);
    ASSERT_TRUE(support.startsWith(homes.path()));
    TestFiles::write(support + "/acct/Processfiles/schedule/File_0", "a");
    const QString retain = bundle->pathForKey("RetainDetailsFile");
    QFile::remove(retain);
    driver.atEngineStart({profile});
    EXPECT_FALSE(QFileInfo::exists(support + "/acct/Processfiles/schedule"));
    EXPECT_TRUE(QFileInfo::exists(retain));
}

// The older path's hand-overs reach the controller's driver: a job is refused with its own reason
// (no longer "not available"), and a driver job still running refuses the next.
TEST_F(ShellTest, OlderPathHandOversRunAsDriverJobs)
{
    const auto services = installLegacyJobServices(controller);
    ASSERT_TRUE(services);
    const QString unavailable = QString::fromLatin1(LegacyJobHooks::kNoTransferDriver);
    controller.messageHandlers().driver.reset();
    EXPECT_EQ(services->executeScheduledJob("acct", selfName(), QuarvelScheduleItem()).failure, unavailable);

    controller.messageHandlers().driver = std::make_shared<DriverShellServices>(controller);
    const LegacyJobHooks::JobStart missing = services->executeScheduledJob("acct", selfName(), QuarvelScheduleItem());
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.failure, "The sign-in details of account acct are missing or cannot be read. Sign in again.");
    const LegacyJobHooks::JobStart stranger =
        services->executeContinuousBackup("acct", "no-such-profile-here", {"/tmp/x"});
    EXPECT_FALSE(stranger.started);
    EXPECT_TRUE(stranger.failure.contains("no user of this machine")) << stranger.failure.toStdString();

    controller.setMIsRunning(true);
    const LegacyJobHooks::JobStart busy = services->executeContinuousBackup("acct", selfName(), {"/tmp/x"});
    EXPECT_FALSE(busy.started);
    EXPECT_TRUE(busy.failure.contains("in progress")) << busy.failure.toStdString();
    controller.setMIsRunning(false);
}
