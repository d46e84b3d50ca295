#include "DriverTestWorld.h"
#include "TestFiles.h"

#include "driver/DriverState.h"
#include "driver/DriverVornLauncher.h"

#include <gtest/gtest.h>

namespace {

class DriverVornLauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *key : {"SchedulerSourceAFilePath", "SchedulerSourceBFilePath", "SchedulerEngine1ErrorPath",
                                "SchedulerEngine2ErrorPath"})
            paths.place(key, world.root() + "/sb", key);
        paths.paths["RootUserFolder"] = world.root() + "/user";
        paths.paths["ScheduleBackupFolderPath"] = world.root() + "/sb";
        state.mZephaneExecutorPath = "/opt/q/qvornutil";
        state.gServerName = "127.0.0.1";
        state.gPasswordString = "secret";
        state.portNumber = "--port=443";
        state.mBandwidthFilePath1 = "--bw-file=/a";
        state.mBandwidthFilePath2 = "--bw-file=/b";
        state.shouldStartEngineTwo = true;
    }
    DriverVornLauncher make()
    {
        DriverVornLauncher::Hooks hooks;
        hooks.start = [this](const DriverVornLauncher::Start &start) { starts << start; };
        hooks.inputs = [] {
            DriverVornLauncher::Inputs in;
            in.accountUser = "Me";
            in.keyFile = "/run/k";
            in.passwordFile = "/run/p";
            return in;
        };
        hooks.placeList = [this](int engine, const QString &list) {
            TestFiles::write(paths.paths[engine == 1 ? "SchedulerSourceAFilePath" : "SchedulerSourceBFilePath"],
                             TestFiles::read(list));
            return true;
        };
        hooks.volumeMounted = [this](const QString &) { return mounted; };
        hooks.ejectedVolumeReport = [this] { ++ejectedReports; };
        hooks.clearBackupStatus = [this](int engine) { cleared << engine; };
        return DriverVornLauncher(state, paths, nullptr, hooks);
    }
    DriverTestWorld world;
    TablePaths paths;
    DriverState state;
    QList<DriverVornLauncher::Start> starts;
    QList<int> cleared;
    bool mounted = true;
    int ejectedReports = 0;
};

TEST_F(DriverVornLauncherTest, ALaunchNumbersItsDataFilesAndPassesThePasswordOnlyInTheEnvironment)
{
    const QString list = world.root() + "/lists/File_0";
    TestFiles::write(list, "/home/a/x");
    DriverVornLauncher launcher = make();
    ASSERT_TRUE(launcher.VornfireBackupProcessForEngine(1, list));
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0].outputData, world.root() + "/sb/OutData_0.txt");
    EXPECT_EQ(starts[0].errorData, world.root() + "/sb/ErrorData_0.txt");
    EXPECT_EQ(starts[0].arguments.first(), "/opt/q/qvornutil");
    EXPECT_TRUE(starts[0].arguments.contains("--bw-file=/a"));
    EXPECT_EQ(starts[0].arguments.last(), "me@127.0.0.1::zephane/");
    EXPECT_EQ(starts[0].environment.value("VORN_PASSWORD"), "secret");
    EXPECT_FALSE(starts[0].arguments.join(' ').contains("secret"));

    // Engine two waits for its permission on a first start, not on a restart.
    state.shouldStartEngineTwo = false;
    EXPECT_FALSE(launcher.VornfireBackupProcessForEngine(2, list));
    TestFiles::write(paths.paths["SchedulerSourceBFilePath"], "/home/a/y");
    EXPECT_TRUE(launcher.VornProcessLoadsharing(2));
    EXPECT_TRUE(starts.last().arguments.contains("--bw-file=/b"));
}

TEST_F(DriverVornLauncherTest, RestartNumbersRunFromTwoToNineThousandNineHundredNinetyNine)
{
    qint64 first = DriverVornLauncher::nextRestartNumber();
    EXPECT_GE(first, 2);
    EXPECT_LE(first, 9999);
    // Walk up to the wrap.
    qint64 number = first;
    while (number != 9999)
        number = DriverVornLauncher::nextRestartNumber();
    EXPECT_EQ(DriverVornLauncher::nextRestartNumber(), 2);
    EXPECT_EQ(DriverVornLauncher::nextRestartNumber(), 3);
}

TEST_F(DriverVornLauncherTest, AGoneVolumeEndsTheRunOnceAndAMissingListStartsNothing)
{
    state.mIsLocalBackup = true;
    state.mVolumePathOfCurrentLocalBackup = "/media/gone";
    state.setRunning(true);
    state.mIsBackupRunning = true;
    mounted = false;
    DriverVornLauncher launcher = make();
    TestFiles::write(paths.paths["SchedulerSourceAFilePath"], "/x");
    TestFiles::write(paths.paths["SchedulerSourceBFilePath"], "/y");
    EXPECT_FALSE(launcher.VornProcessLoadsharing(1));
    state.mIsLocalBackup = true; // the second engine still ran a local backup
    EXPECT_FALSE(launcher.VornProcessLoadsharing(2));
    EXPECT_EQ(ejectedReports, 1);
    EXPECT_TRUE(starts.isEmpty());
    EXPECT_FALSE(state.isRunning());
    EXPECT_TRUE(state.mIsDiskEjectedWhileBackupIsInprogress);

    state.mIsLocalBackup = false;
    QFile::remove(paths.paths["SchedulerSourceAFilePath"]);
    EXPECT_FALSE(launcher.VornProcessLoadsharing(1));
    EXPECT_EQ(cleared, QList<int>{1});
}

} // namespace
