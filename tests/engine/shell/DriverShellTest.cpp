#include "ShellFixture.h"

#include "TestFiles.h"
#include "driver/DriverState.h"
#include "shell/DriverShellServices.h"
#include "shell/FilePathAPIs.h"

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
