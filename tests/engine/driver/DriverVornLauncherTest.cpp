#include "tests/engine/driver/DriverTestWorld.h"
#include "tests/support/TestFiles.h"

#include "tests/engine/driver/DriverEndsTestSupport.h"
#include "tests/engine/driver/DriverSessionSizesTestAccess.h"

#include "engine/driver/DriverJobEnds.h"
#include "engine/driver/DriverSessionSizes.h"
#include "engine/driver/DriverState.h"
#include "engine/driver/DriverVornLauncher.h"
#include "common/platform/SystemLocations.h"

#include <gtest/gtest.h>

namespace {

class DriverVornLauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        paths.placeEngineFiles(world.root() + "/sb");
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
        hooks.inputs = [this] {
            DriverVornLauncher::Inputs in;
            in.restoreDestination = restoreDestination;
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
        hooks.trace = [this](const QString &line) { traces << line; };
        hooks.ejectedVolumeStop = [this](bool restart, const QString &volume) { ends.ejectedVolumeStop(restart, volume); };
        hooks.clearBackupStatus = [this](int engine) { cleared << engine; };
        hooks.moveSessionSizes = [this](int engine) {
            sizes[engine - 1].moveInto(engine == 1 ? state.mCumulativeSizeTillPreviousSession1
                                                   : state.mCumulativeSizeTillPreviousSession2);
        };
        return DriverVornLauncher(state, paths, nullptr, hooks);
    }
    DriverTestWorld world;
    TablePaths paths;
    DriverState state;
    QList<DriverVornLauncher::Start> starts;
    QList<int> cleared;
    bool mounted = true;
    QString restoreDestination;
    QStringList traces;
    drivertest::RecordingServices services;
    DriverJobEnds ends{state, services};
    std::array<DriverSessionSizes, 2> sizes;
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

// A restart that finds the local backup's volume gone ends the run for good, once; the other
// engine's start afterwards is no online backup of the local set but nothing at all.
TEST_F(DriverVornLauncherTest, AGoneVolumeEndsTheRunOnceAndNothingStartsAfterIt)
{
    state.mIsLocalBackup = true;
    state.mVolumePathOfCurrentLocalBackup = "/media/gone";
    state.gQuarvelUserName = "me";
    state.setRunning(true);
    state.mIsBackupRunning = true;
    state.mRetryCountEngine1 = 4;
    state.mEngineOneRetryFlag = true;
    mounted = false;
    DriverVornLauncher launcher = make();
    TestFiles::write(paths.paths["SchedulerSourceAFilePath"], "/x");
    const QString list = world.root() + "/lists/File_1";
    TestFiles::write(list, "/y");
    EXPECT_FALSE(launcher.VornProcessLoadsharing(1));
    mounted = true;
    EXPECT_FALSE(launcher.VornfireBackupProcessForEngine(2, list));
    EXPECT_FALSE(launcher.VornProcessLoadsharing(1));
    EXPECT_TRUE(starts.isEmpty());

    EXPECT_EQ(services.count("reports: " + DriverJobEnds::kEjectedVolume), 1);
    EXPECT_EQ(services.count("daemonSession: Error : device is not conected."), 1);
    EXPECT_EQ(services.count("summary: \nBackup failed since the selected disk for local backup was ejected. Kindly "
                             "load the disk again to continue backups.\n"),
              1);
    for (const char *step : {"closeProgressWindow", "postScheduleSettings", "deleteProcessFiles", "logTransferCounts",
                             "clearSchedulerBackupStatus", "cleanExecutables", "writePermissionDeniedFolders",
                             "logoutLine", "cdpOff"})
        EXPECT_EQ(services.count(step), 1) << step;
    EXPECT_TRUE(services.traces.contains("start file doesnot exitst /media/gone"));
    EXPECT_TRUE(services.traces.contains("END file doesnot exitst /media/gone"));
    EXPECT_FALSE(state.isRunning());
    EXPECT_TRUE(state.mIsDiskEjectedWhileBackupIsInprogress);
    EXPECT_TRUE(state.isFailureMessage);
    EXPECT_FALSE(state.mIsLocalBackup);
    EXPECT_EQ(state.mRetryCountEngine1, 0);
    EXPECT_FALSE(state.mEngineOneRetryFlag);
    EXPECT_TRUE(state.gQuarvelUserName.isEmpty());

    // A later run whose engine list is gone starts nothing and clears that engine's status.
    state.mIsDiskEjectedWhileBackupIsInprogress = false;
    QFile::remove(paths.paths["SchedulerSourceAFilePath"]);
    EXPECT_FALSE(launcher.VornProcessLoadsharing(1));
    EXPECT_EQ(cleared, QList<int>{1});
}

} // namespace

// Every restart of a storage-service engine, retry or not, moves the bytes of its ended list into
// the job's earlier-list total of that engine; a first start moves nothing.
TEST_F(DriverVornLauncherTest, EveryRestartMovesTheSessionBytesIntoTheJobsTotal)
{
    const QString list = world.root() + "/lists/File_0";
    TestFiles::write(list, "/home/a/x");
    DriverVornLauncher launcher = make();
    sizes[0].setSession(700, 7);
    ASSERT_TRUE(launcher.VornfireBackupProcessForEngine(1, list));
    EXPECT_EQ(state.mCumulativeSizeTillPreviousSession1, 0);
    state.mRetryCountEngine1 = 3;
    ASSERT_TRUE(launcher.VornProcessLoadsharing(1));
    sizes[0].setSession(300, 3);
    ASSERT_TRUE(launcher.VornProcessLoadsharing(1));
    EXPECT_EQ(state.mCumulativeSizeTillPreviousSession1, 1000);
    EXPECT_EQ(state.mCumulativeSizeTillPreviousSession2, 0);
    EXPECT_EQ(DriverSessionSizesTestAccess::values(sizes[0]).session, 0);
    EXPECT_EQ(DriverSessionSizesTestAccess::values(sizes[0]).skippedTillPreviousSession, 10);
}

// A local backup's small files are staged whichever start runs their list, or a restart would put
// them on the device past the Wi-Fi road.
TEST_F(DriverVornLauncherTest, ALocalBackupsSmallFilesAreStagedOnEveryStart)
{
    const QString list = world.root() + "/lists/Small_0";
    TestFiles::write(list, "/home/a/x");
    state.mIsLocalBackup = true;
    state.isLessThan3MBBackupStartedSchB = true;
    state.tempDestinationPath = world.root() + "/stage/MyMac";
    state.mDestinationPath = world.root() + "/drive/QuarvelLocal/me/MyMac";
    DriverVornLauncher launcher = make();
    ASSERT_TRUE(launcher.VornfireBackupProcessForEngine(1, list));
    ASSERT_TRUE(launcher.VornProcessLoadsharing(1));
    ASSERT_EQ(starts.size(), 2);
    for (const auto &start : starts)
        EXPECT_TRUE(start.arguments.contains("--portable-dest=" + state.tempDestinationPath + "/"))
            << start.arguments.join(' ').toStdString();
}

// A restore without a location goes to the downloads folder of the profile's home, and says so.
TEST_F(DriverVornLauncherTest, ARestoreWithoutALocationGoesToTheProfilesDownloads)
{
    const QString list = world.root() + "/lists/File_0";
    TestFiles::write(list, "$$$$$$$$$$$$$$###############\n/Docs/a");
    state.isRestore = true;
    state.currentDaemonOperationProfile = world.profile();
    DriverVornLauncher launcher = make();
    ASSERT_TRUE(launcher.VornfireBackupProcessForEngine(1, list));
    const QString downloads = SystemLocations::homeDirectoryForProfile(world.profile()) + "/Zephane Downloads";
    ASSERT_FALSE(downloads.startsWith("/Zephane"));
    EXPECT_EQ(starts.last().arguments.last(), downloads);
    EXPECT_TRUE(traces.contains("Considering restore destination path to default location"));
    EXPECT_TRUE(traces.contains("Destination Path " + downloads));

    restoreDestination = world.root() + "/chosen";
    ASSERT_TRUE(launcher.VornfireBackupProcessForEngine(1, list));
    EXPECT_EQ(starts.last().arguments.last(), restoreDestination);
}
