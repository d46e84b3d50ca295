#include "tests/engine/driver/DriverTestSupport.h"
#include "tests/engine/driver/DriverTestWorld.h"
#include "tests/support/TestApplication.h"

#include "engine/driver/DriverRunDefaults.h"
#include "engine/driver/DriverState.h"
#include "common/foundation/QuarvelScheduleItem.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace drivertest;

namespace {

class DriverRunDefaultsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString preferences = dir.filePath("prefs.plist");
    DriverState state;
    QStringList calls;
    bool running[2] = {false, false};
    std::vector<DriverRunDefaults::Bandwidth> shown;

    std::unique_ptr<DriverRunDefaults> make()
    {
        DriverRunDefaults::Hooks h;
        h.resetEngineSizes = [this] { calls << "reset sizes"; };
        h.showBandwidth = [this](const DriverRunDefaults::Bandwidth &b) { shown.push_back(b); };
        h.writeThrottleFile = [this] { calls << "throttle file"; };
        h.engineRunning = [this](int engine) { return running[engine - 1]; };
        h.stopEngine = [this](int engine) { calls << QString("stop %1").arg(engine); };
        h.closeBackupProgressWindow = [this] { calls << "close window"; };
        h.stopRSyncOperation = [this] { calls << "marker 3"; };
        h.writeBackupFailureCount = [this](const QuarvelScheduleItem *item, const QString &message) {
            calls << QString("failure %1 %2").arg(item ? item->profileName() : "-", message);
        };
        h.stopProgressChannel = [this](const QString &profile, const QString &account) {
            calls << QString("progress channel %1 %2").arg(profile, account);
        };
        return std::make_unique<DriverRunDefaults>(state, preferences, h);
    }
};

TEST_F(DriverRunDefaultsTest, ARunStartsFromZeroWithTheAccountsBandwidthAndOneWatch)
{
    const std::unique_ptr<QCoreApplication> app = applicationUnlessRunning();
    PropertyList::write(preferences, QVariantMap{{"EnableBandwidthThrottleKey", false},
                                                 {"BandwidthThrottleKey", 10},
                                                 {"acct", QVariantMap{{"EnableBandwidthThrottleKey", true},
                                                                      {"BandwidthThrottleKey", 40},
                                                                      {"BandwidthThrottleForIdleKey", 70}}}});
    state.mIsBackupRunning = true;
    state.mSuccessCount = 4;
    state.mFailureCount = 2;
    state.skippedFileCount = 1;
    state.mTotalSize = 99;
    state.mEngineOneErrorStr = "x";
    state.gQuarvelUserName = "acct";
    auto defaults = make();
    defaults->loadBackupDefaults();
    defaults->loadBackupDefaults();
    QCoreApplication::processEvents();
    EXPECT_TRUE(defaults->watching());
    EXPECT_FALSE(state.mIsBackupRunning);
    EXPECT_EQ(state.mSuccessCount + state.mFailureCount + state.skippedFileCount, 0);
    EXPECT_EQ(state.mTotalSize, 0u);
    EXPECT_TRUE(state.mEngineOneErrorStr.isEmpty());
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[0].enabled);
    EXPECT_EQ(shown[0].value, 70) << "the idle value while it is on";
    EXPECT_EQ(calls.count("throttle file"), 2);

    // Without an account entry the file's top level holds the settings; no account, no throttle file.
    state.gQuarvelUserName.clear();
    calls.clear();
    defaults->loadBackupDefaults();
    EXPECT_FALSE(shown.back().enabled);
    EXPECT_EQ(shown.back().value, 10);
    EXPECT_FALSE(calls.contains("throttle file"));
    const auto none = DriverRunDefaults::readBandwidth(dir.filePath("missing"), "acct");
    EXPECT_FALSE(none.enabled);
    EXPECT_EQ(none.value, 0);
}

TEST_F(DriverRunDefaultsTest, CutOffOfAScheduledBackupStopsBothEnginesAndCountsAFailure)
{
    state.mISScheduleBackup = true;
    state.shouldStartEngineTwo = true;
    state.gQuarvelUserName = "acct";
    auto item = std::make_shared<QuarvelScheduleItem>();
    item->setProfileName("pat");
    state.gCurrentSchedule = item;
    running[0] = true;
    state.mRetryCountEngine1 = 3;
    make()->stopBackupDueToCutoff();
    EXPECT_EQ(calls, (QStringList{"close window", "stop 1", "stop 2", "marker 3", "failure pat Login Failure",
                                  "progress channel pat acct"}))
        << "a cut-off during a retry closes the window once";
    EXPECT_EQ(state.mRetryCountEngine1, 0);
    EXPECT_TRUE(state.mIsCutoffBackup);
    EXPECT_TRUE(state.mFilesEnumerationDone);

    // No engine running: the flags are cleared first; a schedule item without a profile gets no
    // final progress item.
    calls.clear();
    running[0] = false;
    state.mIsBackupCancel = state.mEngineTwoRetryFlag = state.mIsBackupRunning = true;
    item->setProfileName("");
    make()->stopBackupDueToCutoff();
    EXPECT_EQ(calls, (QStringList{"close window", "stop 1", "stop 2", "marker 3", "failure  Login Failure"}));
    EXPECT_FALSE(state.mIsBackupCancel || state.mEngineTwoRetryFlag || state.mIsBackupRunning);
    EXPECT_TRUE(state.mIsCutoffBackup);

    // Not a scheduled backup: only the cut-off flag changes.
    calls.clear();
    state.mISScheduleBackup = false;
    state.mFilesEnumerationDone = false;
    make()->stopBackupDueToCutoff();
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(state.mIsCutoffBackup);
    EXPECT_FALSE(state.mFilesEnumerationDone);
}

} // namespace

TEST(DriverRunDefaultsThrottle, AThrottleChangeGoesUnderTheKeyInUse)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("engine.plist");
    ASSERT_TRUE(PropertyList::write(file, QVariantMap{{"BandwidthThrottleKey", 100}, {"Other", "kept"}}));
    EXPECT_EQ(DriverRunDefaults::bandwidthThrottleVaclueChange(file, "BandwidthThrottleKey", QVariant("40")), "40 %");
    EXPECT_EQ(DriverRunDefaults::bandwidthThrottleVaclueChange(file, "BandwidthThrottleForIdleKey", QVariant(25)),
              "25 %");
    const QVariantMap written = PropertyList::readDictionary(file);
    EXPECT_EQ(written.value("BandwidthThrottleKey").toInt(), 40);
    EXPECT_EQ(written.value("BandwidthThrottleForIdleKey").toInt(), 25);
    EXPECT_EQ(written.value("Other").toString(), "kept");

    // A value that is no number writes nothing; a missing file is not made, the value still shown.
    EXPECT_EQ(DriverRunDefaults::bandwidthThrottleVaclueChange(file, "BandwidthThrottleKey", QVariant("fast")), "");
    EXPECT_EQ(PropertyList::readDictionary(file).value("BandwidthThrottleKey").toInt(), 40);
    EXPECT_EQ(DriverRunDefaults::bandwidthThrottleVaclueChange(dir.filePath("none.plist"), "BandwidthThrottleKey", 7),
              "7 %");
    EXPECT_FALSE(QFile::exists(dir.filePath("none.plist")));
}
