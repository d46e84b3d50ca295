#include "tests/engine/driver/DriverTestSupport.h"
#include "tests/engine/driver/DriverTestWorld.h"

#include "engine/driver/DriverSizeCalculation.h"
#include "engine/driver/DriverState.h"

#include <gtest/gtest.h>

using namespace drivertest;

namespace {

class DriverSizeCalculationTest : public ::testing::Test {
protected:
    DriverTestWorld world;
    DriverState state;
    QString profile = world.profile();
    QString data = world.root() + "/data";
    int pauses = 0;
    std::function<void()> onPause;

    std::unique_ptr<DriverSizeCalculation> make(quint64 rootUsed = 1000000)
    {
        DriverSizeCalculation::Hooks hooks;
        hooks.volumeUsage = [rootUsed](const QString &path, quint64 *used) {
            if (path != "/")
                return false;
            *used = rootUsed;
            return true;
        };
        hooks.walkPause = [this] {
            ++pauses;
            if (onPause)
                onPause();
        };
        auto sizes = std::make_unique<DriverSizeCalculation>(state, hooks);
        QuarvelOperationFileExcludeController rules;
        rules.setUserName("acct");
        rules.setProfileName(profile);
        QDir().mkpath(QFileInfo(rules.settingsFilePath()).absolutePath());
        EXPECT_TRUE(PropertyList::write(
            rules.settingsFilePath(),
            QVariantMap{{"acct", QVariantMap{{"User specified Exclusion",
                                              QVariantMap{{data + "/private", true}, {data + "/kept", false}}},
                                             {"Default Exclusion", QVariantMap{{data + "/cache.bin", true}}},
                                             {"Hidden", false}}}}));
        sizes->loadRules("acct", profile);
        return sizes;
    }
    void SetUp() override
    {
        writeFile(data + "/private/a", QByteArray(300, 'a'));
        writeFile(data + "/private/sub/b", QByteArray(200, 'b'));
        writeFile(data + "/kept/c", QByteArray(7000, 'c'));
        writeFile(data + "/cache.bin", QByteArray(50, 'd'));
    }
};

TEST_F(DriverSizeCalculationTest, StartVolumeIsItsUsedSpaceLessTheSelectedExclusions)
{
    const auto sizes = make();
    EXPECT_EQ(sizes->totalSizeOfUserExclusion(), 500u);
    EXPECT_EQ(sizes->totalSizeOfDefaultExclusion(), 50u);
    EXPECT_EQ(sizes->calculateSizeOfFile("/"), 1000000u - 550u);
    EXPECT_EQ(make(100)->calculateSizeOfFile("/"), 0u) << "never below nothing";
    EXPECT_EQ(sizes->calculateSizeOfFile(data + "/cache.bin"), 50u);
    EXPECT_EQ(sizes->calculateSizeOfFile(data + "/missing"), 0u);
    EXPECT_EQ(sizes->calculateSizeOfFile(data + "/kept"), 0u) << "no folder walk without a running job";
}

TEST_F(DriverSizeCalculationTest, AFolderWalkStopsWithTheJobAndKeepsItsPartialSum)
{
    const auto sizes = make();
    state.setRunning(true);
    EXPECT_EQ(sizes->calculateSizeOfFile(data + "/private"), 500u);
    EXPECT_GE(pauses, 3) << "the walk pauses after each item";
    onPause = [this] { state.setRunning(false); };
    EXPECT_LT(sizes->calculateSizeOfFile(data + "/private"), 500u);
}

TEST_F(DriverSizeCalculationTest, ExcludedEntriesAreZeroAndSizesStillCalculatedDoNotCount)
{
    const auto sizes = make();
    EXPECT_TRUE(sizes->shouldExcludeUserFile(data + "/private/sub/b"));
    EXPECT_FALSE(sizes->shouldExcludeUserFile(data + "/kept/c"));
    EXPECT_TRUE(sizes->shouldExcludeDefaultFile(data + "/cache.bin"));
    state.mSelectedFilePaths = {data + "/private", data + "/kept", data + "/cache.bin"};
    EXPECT_EQ(sizes->calculateSizeInBackground(), (QStringList{data + "/kept", data + "/cache.bin"}));
    EXPECT_EQ(state.mBackupsetTableDict.value(data + "/private").toULongLong(), 0u);

    sizes->didCalculateSize(7000, data + "/kept");
    EXPECT_EQ(state.mTotalSize, 7000u);
    state.mBackupsetTableDict.insert(data + "/cache.bin", DriverState::kSizeCalculation);
    state.setRunning(true);
    sizes->calculateTotalBackupSize();
    EXPECT_EQ(state.mTotalBackupSize, 7000u);
    EXPECT_EQ(state.mTotalSize, 7000u);

    state.mCountOfFolderSizeCalculation = -1;
    EXPECT_EQ(sizes->suspendTime(), 0);
    state.mCountOfFolderSizeCalculation = 2;
    EXPECT_EQ(sizes->suspendTime(), 2);
}

TEST_F(DriverSizeCalculationTest, AFolderTheCalculatorGaveUpOnIsWalkedOnItsOwnThread)
{
    const auto sizes = make();
    state.mSelectedFilePaths = {data + "/kept", data + "/private"};
    state.mBackupsetTableDict = {{data + "/kept", DriverState::kSizeCalculation}, {data + "/private", quint64(500)}};
    state.mCountOfFolderSizeCalculation = 2;
    state.setRunning(true);
    sizes->sizeCalculationDidFailForFolder(data + "/kept");
    sizes->waitForFolderWalks();
    EXPECT_EQ(state.mBackupsetTableDict.value(data + "/kept").toULongLong(), 7000u);
    EXPECT_EQ(state.mTotalSize, 7500u) << "the totals are added up again";
    EXPECT_EQ(state.mCountOfFolderSizeCalculation, 1);

    // Once the job has stopped the walk stores nothing, but is still counted off.
    state.setRunning(false);
    state.mBackupsetTableDict.insert(data + "/kept", DriverState::kSizeCalculation);
    sizes->sizeCalculationDidFailForFolder(data + "/kept");
    sizes->waitForFolderWalks();
    EXPECT_EQ(state.mBackupsetTableDict.value(data + "/kept").toULongLong(), DriverState::kSizeCalculation);
    EXPECT_EQ(sizes->suspendTime(), 0);
}

} // namespace
