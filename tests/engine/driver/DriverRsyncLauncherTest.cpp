// Starts of an rsync-kind account's engines: the list placed and counted, the error file fresh,
// the password only in the child's environment, restarts on the engine's own list.
#include "tests/engine/driver/DriverTestWorld.h"
#include "tests/support/TestFiles.h"
#include "tests/engine/driver/DriverSessionSizesTestAccess.h"

#include "engine/driver/DriverListPlacement.h"
#include "engine/driver/DriverRsyncLauncher.h"
#include "engine/driver/DriverSessionSizes.h"
#include "engine/driver/DriverState.h"
#include "common/platform/PropertyList.h"

#include <gtest/gtest.h>

namespace {

class DriverRsyncLauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        paths.placeEngineFiles(world.root() + "/sb");
        state.currentDaemonOperationProfile = world.profile();
        state.mZephaneExecutorPath = "/usr/bin/rsync";
        state.guserName = "MixedCase";
        state.gServerName = "127.0.0.1";
        state.gPasswordString = "secret";
        state.mBackupsetCountOnTheFly = 0;
    }
    std::unique_ptr<DriverRsyncLauncher> make()
    {
        DriverRsyncLauncher::Hooks hooks;
        hooks.start = [this](const DriverRsyncLauncher::Start &start) { starts << start; };
        hooks.inputs = [] {
            DriverRsyncLauncher::Inputs in;
            in.tunnelPort = "43720";
            in.plainPort = "65368";
            in.accountUser = "MixedCase";
            in.accountServer = "127.0.0.1";
            in.restoreDestination = "/home/me/Restored";
            return in;
        };
        hooks.launchStunnel = [this] {
            ++tunnels;
            return true;
        };
        hooks.clearBackupStatus = [this](int engine) { cleared << engine; };
        hooks.trace = [this](const QString &line) { traces << line; };
        hooks.daemonSessionLine = [this](const QString &line) { session << line; };
        hooks.rollSessionSizes = [this](int engine) { sizes[engine - 1].rollOver(); };
        return std::make_unique<DriverRsyncLauncher>(state, paths, placement, nullptr, hooks);
    }
    DriverTestWorld world;
    TablePaths paths;
    DriverState state;
    DriverListPlacement placement{state, paths};
    QList<DriverRsyncLauncher::Start> starts;
    QList<int> cleared;
    QStringList traces, session;
    int tunnels = 0;
    std::array<DriverSessionSizes, 2> sizes;
};

} // namespace

TEST_F(DriverRsyncLauncherTest, AFirstStartPlacesItsListAndKeepsThePasswordOutOfTheArguments)
{
    const QString list = world.root() + "/lists/List_0";
    TestFiles::write(list, "/home/a/x");
    TestFiles::write(paths.paths["SchedulerEngine1ErrorPath"], "an old error");
    const auto launcher = make();
    ASSERT_TRUE(launcher->fireBackupProcessForEngine(1, list));
    ASSERT_EQ(starts.size(), 1);
    const DriverRsyncLauncher::Start &start = starts.at(0);
    EXPECT_EQ(start.arguments.first(), "/usr/bin/rsync");
    EXPECT_TRUE(start.arguments.contains("--files-from=" + paths.paths["SchedulerSourceAFilePath"]));
    EXPECT_TRUE(start.arguments.contains("--port=65368"));
    EXPECT_EQ(start.arguments.last(), "mixedcase@127.0.0.1::zephane") << "engine one lower-cases the name";
    EXPECT_EQ(start.environment.value("RSYNC_PASSWORD"), "secret");
    EXPECT_FALSE(start.arguments.join(' ').contains("secret"));
    EXPECT_FALSE(session.join(' ').contains("secret"));
    EXPECT_FALSE(QFile::exists(list)) << "the list moved into the engine's file";
    EXPECT_EQ(TestFiles::read(paths.paths["SchedulerSourceAFilePath"]), "/home/a/x");
    EXPECT_FALSE(QFile::exists(paths.paths["SchedulerEngine1ErrorPath"])) << "the last run's errors are gone";
    EXPECT_EQ(state.mBackupsetCountOnTheFly, 1);
    EXPECT_EQ(session.size(), 1);

    // Engine two names the user as stored; a list that is not there starts nothing but is counted.
    TestFiles::write(world.root() + "/lists/List_1", "/home/a/y");
    ASSERT_TRUE(launcher->fireBackupProcessForEngine(2, world.root() + "/lists/List_1"));
    EXPECT_EQ(starts.last().arguments.last(), "MixedCase@127.0.0.1::zephane");
    QFile::remove(paths.paths["SchedulerSourceAFilePath"]);
    EXPECT_FALSE(launcher->fireBackupProcessForEngine(1, world.root() + "/lists/List_9"));
    EXPECT_EQ(starts.size(), 2);
    EXPECT_EQ(state.mBackupsetCountOnTheFly, 3);
    EXPECT_TRUE(traces.contains("fireBackupProcessForEnginge1WithFile: 1 source file not exist"));
}

TEST_F(DriverRsyncLauncherTest, RestartsRunTheEnginesOwnListOrClearItsPart)
{
    state.isRestore = true;
    state.mIsUseSSL = true;
    state.mLoadSharerParentPathFolder = "";
    const auto launcher = make();
    TestFiles::write(paths.paths["SchedulerSourceBFilePath"], "b.txt");
    ASSERT_TRUE(launcher->processLoadSharingForEngine(2));
    EXPECT_EQ(tunnels, 1) << "a restore through the tunnel starts it";
    const QStringList &arguments = starts.last().arguments;
    EXPECT_EQ(arguments.at(arguments.size() - 2), "MixedCase@127.0.0.1::zephane/") << "no parent folder: one slash";
    EXPECT_EQ(arguments.last(), "/home/me/Restored");
    const QString cancel = paths.profilePath("RSyncCancelFilePath", world.profile());
    EXPECT_FALSE(cancel.isEmpty());
    EXPECT_TRUE(arguments.contains("--chk-cancel=" + cancel)) << "the profile's own cancel marker";

    EXPECT_FALSE(launcher->processLoadSharingForEngine(1));
    EXPECT_EQ(cleared, QList<int>{1});
    EXPECT_TRUE(traces.contains("ProcessLoadSharingForEngine: 1 source file not exist"));
}

// A restart on the next list rolls the runner's sizes of the ended list over, but a retry of the
// same list after an earlier retry does not: its bytes would count twice.
TEST_F(DriverRsyncLauncherTest, ARestartRollsTheSessionSizesOverOnlyWhileTheEngineHadNoRetry)
{
    const auto launcher = make();
    TestFiles::write(paths.paths["SchedulerSourceAFilePath"], "a.txt");
    TestFiles::write(paths.paths["SchedulerSourceBFilePath"], "b.txt");
    sizes[0].setSession(1000, 10);
    sizes[1].setSession(2000, 20);
    state.mRetryCountEngine2 = 1;
    ASSERT_TRUE(launcher->processLoadSharingForEngine(1));
    ASSERT_TRUE(launcher->processLoadSharingForEngine(2));
    const auto one = DriverSessionSizesTestAccess::values(sizes[0]);
    EXPECT_EQ(one.session, 0);
    EXPECT_EQ(one.tillPreviousSession, 1000);
    EXPECT_EQ(one.skippedTillPreviousSession, 10);
    const auto two = DriverSessionSizesTestAccess::values(sizes[1]);
    EXPECT_EQ(two.session, 2000) << "engine two had a retry: nothing rolled over";
    EXPECT_EQ(two.tillPreviousSession, 0);

    // A second list's bytes add to the first's.
    sizes[0].setSession(500, 5);
    TestFiles::write(paths.paths["SchedulerSourceAFilePath"], "c.txt");
    ASSERT_TRUE(launcher->processLoadSharingForEngine(1));
    EXPECT_EQ(DriverSessionSizesTestAccess::values(sizes[0]).tillPreviousSession, 1500);
    EXPECT_EQ(DriverSessionSizesTestAccess::values(sizes[0]).skippedTillPreviousSession, 15);
}

// An account that keeps one folder per computer sends into this computer's folder: the
// profile's multiple-computer state says so, without the job's inputs saying it.
TEST_F(DriverRsyncLauncherTest, AMultipleComputerAccountSendsIntoTheComputersFolder)
{
    const QString stateFile = paths.place("MultiplePCStateFilePath", world.root() + "/state", "MultiplePC.plist");
    state.gQuarvelUserName = "MixedCase";
    state.mDestinationPath = "MyMac";
    for (const auto &[enabled, target] : {std::pair("1", "mixedcase@127.0.0.1::zephane/MyMac"),
                                          std::pair("0", "mixedcase@127.0.0.1::zephane")}) {
        ASSERT_TRUE(PropertyList::write(stateFile, QVariantMap{{"MixedCase", QVariantMap{{"EnableMultipleMacBackupKey", enabled},
                                                                                         {"MultipleMacFolderName", "MyMac"}}}}));
        const QString list = world.root() + "/lists/List_0";
        TestFiles::write(list, "/home/a/x");
        starts.clear();
        ASSERT_TRUE(make()->fireBackupProcessForEngine(1, list));
        ASSERT_EQ(starts.size(), 1);
        EXPECT_EQ(starts.at(0).arguments.last(), target) << enabled;
    }
}
