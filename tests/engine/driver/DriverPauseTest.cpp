#include "tests/engine/driver/DriverTestWorld.h"
#include "tests/support/TestFiles.h"

#include "engine/driver/DriverCancelHandOver.h"
#include "engine/driver/DriverPause.h"
#include "engine/driver/DriverState.h"
#include "engine/foundation/ProfileThrottleFiles.h"
#include "engine/foundation/QuarvelDBManager.h"
#include "common/foundation/QuarvelScheduleItem.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

class DriverPauseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The job's engines read the throttle files of its profile's own account folder.
        const ProfileThrottleFiles::Paths files = ProfileThrottleFiles::paths(world.profile(), "acct");
        throttle = files.first;
        second = files.second;
        ASSERT_TRUE(throttle.startsWith(world.homes() + "/")) << throttle.toStdString();
        QDir().mkpath(QFileInfo(throttle).path());
        // The pause mark is the engine's own, in the scheduled account's root-only folder.
        pauseFile = StandardPath::standardize(
                        ZPLoggerSupport::stringWithFormat(ZPLocalizedString("RootUserFolder"), {"acct"})) +
                    "/pause.txt";
        QDir().mkpath(QFileInfo(pauseFile).path());
        state.CurrentSchedulerUser = "acct";
        state.gQuarvelUserName = "acct";
        state.currentDaemonOperationProfile = world.profile();
        pause.setClock([this] { return now; });
    }

    DriverTestWorld world;
    DriverState state;
    RecordingDriverLink link;
    DriverPause pause{state, &link};
    QString throttle, second, pauseFile;
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000);
};

TEST_F(DriverPauseTest, PauseHoldsBothThrottleFilesAndResumeRestoresTheValue)
{
    TestFiles::write(throttle, "70");
    pause.pauseResume();
    EXPECT_TRUE(state.isPause);
    EXPECT_EQ(TestFiles::readOrMissing(throttle), "-1");
    EXPECT_EQ(TestFiles::readOrMissing(second), "-1");
    EXPECT_EQ(TestFiles::readOrMissing(pauseFile), "1");
    EXPECT_TRUE(pause.button().paused);

    now = now.addSecs(42);
    pause.pauseResume();
    EXPECT_FALSE(state.isPause);
    EXPECT_EQ(TestFiles::readOrMissing(throttle), "70");
    EXPECT_EQ(TestFiles::readOrMissing(second), "70");
    EXPECT_EQ(TestFiles::readOrMissing(pauseFile), "0");
    EXPECT_DOUBLE_EQ(state.mTotalPausedTime, 42.0);
    EXPECT_FALSE(state.mPauseStarted.isValid());

    ASSERT_EQ(link.monitors.size(), 2);
    EXPECT_EQ(link.monitors[0].toMap(), (QVariantMap{{"type", "SetPauseState"}, {"data", ""}}));
    EXPECT_EQ(link.monitors[1].toMap(),
              (QVariantMap{{"type", "SetResumeState"}, {"data", QVariantMap{{"message", ""}}}}));
    EXPECT_EQ(link.lastTag, 100);
}

TEST_F(DriverPauseTest, TheRunsOwnResetIsNotReportedButLaterPressesAre)
{
    TestFiles::write(throttle, "100");
    pause.resetWithoutReport();
    EXPECT_TRUE(link.monitors.isEmpty());
    EXPECT_FALSE(state.isPause);
    // Nothing was held yet: the throttle keeps its value and no paused time is added.
    EXPECT_EQ(TestFiles::readOrMissing(throttle), "100");
    EXPECT_DOUBLE_EQ(state.mTotalPausedTime, 0.0);
    EXPECT_EQ(TestFiles::readOrMissing(pauseFile), "0");

    pause.pauseResume();
    ASSERT_EQ(link.monitors.size(), 1);
    EXPECT_EQ(link.monitors[0].toMap().value("type"), "SetPauseState");
}

TEST_F(DriverPauseTest, PauseStateNeedsAPlainScheduledAccount)
{
    state.CurrentSchedulerUser.clear();
    pause.setPauseState(true);
    EXPECT_FALSE(QFileInfo::exists(pauseFile));
    state.CurrentSchedulerUser = "../acct";
    pause.setPauseState(true);
    EXPECT_FALSE(QFileInfo::exists(pauseFile));
    state.CurrentSchedulerUser = "acct";
    pause.setPauseState(true);
    EXPECT_EQ(TestFiles::readOrMissing(pauseFile), "1");
}

// The listing queue of a job, counting what it was asked.
class RecordingListing : public QuarvelDBManager {
public:
    void setIsDedupServer(bool) override {}
    void setIsCDP(bool value) override { cdp = value; }
    void updateDBinBackground() override { ++movedToWorkingList; }
    void updateDataIntoMainDB() override { ++written; }
    bool cdp = false;
    int movedToWorkingList = 0;
    int written = 0;
};

class DriverCancelHandOverTest : public ::testing::Test {
protected:
    DriverCancelHandOver make()
    {
        DriverCancelHandOver::Parts parts;
        parts.listing = listing;
        parts.settle = std::chrono::milliseconds(0);
        parts.emptyChecksumTable = [this](const QString &account, const QString &profile, const QString &type) {
            emptied << account + "|" + profile + "|" + type;
            return true;
        };
        parts.stopDedupRuns = [this] { ++stops; };
        return DriverCancelHandOver(state, parts);
    }
    DriverState state;
    std::shared_ptr<RecordingListing> listing = std::make_shared<RecordingListing>();
    QStringList emptied;
    int stops = 0;
};

TEST_F(DriverCancelHandOverTest, QueuedPathsGoToTheDatabasesAndOnlyTypeOneLosesItsChecksums)
{
    state.gQuarvelUserName = "acct";
    state.currentDaemonOperationProfile = "alice";
    state.mISCDPBackupRunning = true;
    DriverCancelHandOver handOver = make();

    handOver.updateStatusCleanInDBInBackground(AccountType::Dedup);
    EXPECT_EQ(listing->movedToWorkingList, 1);
    EXPECT_EQ(listing->written, 1);
    EXPECT_TRUE(listing->cdp);
    EXPECT_TRUE(emptied.isEmpty());

    state.mIsLocalBackup = true;
    handOver.updateStatusCleanInDBInBackground(AccountType::DedupDBFetch);
    EXPECT_EQ(emptied, QStringList{"acct|alice|Local"});
}

TEST_F(DriverCancelHandOverTest, TheResetRunsOncePerJob)
{
    state.gQuarvelUserName = "acct";
    auto item = std::make_shared<QuarvelScheduleItem>();
    item->setProfileName("bob");
    state.gCurrentSchedule = item;
    DriverCancelHandOver handOver = make();

    state.mIsBackupRunning = true;
    handOver.stopExecutionAndResetDBForBackupCancellation();
    EXPECT_FALSE(state.mIsBackupRunning);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(emptied, QStringList{"acct|bob|Online"});

    state.mIsBackupRunning = true;
    handOver.stopExecutionAndResetDBForBackupCancellation();
    EXPECT_FALSE(state.mIsBackupRunning);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(emptied.size(), 1);
}

} // namespace
