#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"

#include "engine/legacy/LegacyControlFiles.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelOperationFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace {

QString selfName()
{
    const passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

QString configured(const char *key)
{
    return StandardPath::standardize(ZPLocalizedString(QLatin1String(key)));
}

class LegacyControlFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "run folders are root's: this needs root";
        support = QuarvelOperationFolder::runFolderForProfile(selfName(), "acct", "Legacy");
        ASSERT_FALSE(support.isEmpty());
    }
    LegacyControlFiles make(bool restore = false)
    {
        return LegacyControlFiles({support, restore, selfName(), "acct", [this] { return clock; }});
    }
    void writePreferences(const QVariantMap &preferences)
    {
        const QString path = configured("DeamonPreferencePath");
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(PropertyList::write(path, preferences));
    }
    void setIdle(bool idle)
    {
        const QString marker = configured("SystemIdleStateFilePath");
        QDir().mkpath(QFileInfo(marker).path());
        if (idle) {
            QFile file(marker);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        } else {
            QFile::remove(marker);
        }
    }

    TestBundle bundle;
    QString support;
    QDateTime clock = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
};

} // namespace

TEST_F(LegacyControlFilesTest, CancelFileFollowsTheJobAndComesBackWhenDeleted)
{
    LegacyControlFiles files = make();
    ASSERT_TRUE(files.createTempFilePaths());
    EXPECT_EQ(files.operationFolder(), support + "/Operation/Backup");
    EXPECT_EQ(TestFiles::readOrMissing(files.cancelFile()), "0");
    EXPECT_TRUE(QFileInfo(files.tempPath()).isDir());
    files.startRSyncOperation();
    EXPECT_EQ(TestFiles::readOrMissing(files.cancelFile()), "1");
    QFile::remove(files.cancelFile());
    files.stopRSyncOperation();
    EXPECT_EQ(TestFiles::readOrMissing(files.cancelFile()), "3");
    // Set-up again empties the folder.
    QFile stray(files.operationFolder() + "/File_0");
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    ASSERT_TRUE(files.createTempFilePaths());
    EXPECT_FALSE(QFileInfo::exists(files.operationFolder() + "/File_0"));
    EXPECT_EQ(TestFiles::readOrMissing(files.cancelFile()), "0");
    EXPECT_EQ(make(true).operationFolder(), support + "/Operation/Restore");
}

TEST_F(LegacyControlFilesTest, ThrottleTakesTheValueInForceAndReportsOnlyChanges)
{
    LegacyControlFiles files = make();
    ASSERT_TRUE(files.createTempFilePaths());
    // No preferences: the plain key and 100.
    EXPECT_EQ(files.initBandwidthThrottle(), (LegacyControlFiles::Throttle{"100", "BandwidthThrottleKey"}));
    EXPECT_EQ(files.bandWidthThrottleValue(), "100");
    EXPECT_FALSE(files.setBandwidthThrottle());

    // The account's own entry wins over the top level; the idle marker picks the idle value.
    writePreferences({{"EnableBandwidthThrottleKey", false},
                      {"BandwidthThrottleKey", 10},
                      {"acct", QVariantMap{{"EnableBandwidthThrottleKey", true},
                                           {"BandwidthThrottleForIdleKey", 90},
                                           {"BandwidthThrottleAutoPauseKey", 30}}}});
    setIdle(true);
    EXPECT_EQ(files.setBandwidthThrottle(), (LegacyControlFiles::Throttle{"90", "BandwidthThrottleForIdleKey"}));
    EXPECT_EQ(files.bandWidthThrottleValue(), "90");
    setIdle(false);
    EXPECT_EQ(files.setBandwidthThrottle(), (LegacyControlFiles::Throttle{"30", "BandwidthThrottleAutoPauseKey"}));
    EXPECT_FALSE(files.setBandwidthThrottle());

    // Paused: "-1" until the resume, no change taken meanwhile, the pause's length counted.
    files.pause();
    EXPECT_EQ(files.bandWidthThrottleValue(), "-1");
    setIdle(true);
    EXPECT_FALSE(files.setBandwidthThrottle());
    EXPECT_EQ(files.bandWidthThrottleValue(), "-1");
    clock = clock.addSecs(42);
    files.resume();
    EXPECT_EQ(files.bandWidthThrottleValue(), "30");
    EXPECT_DOUBLE_EQ(files.totalPausedSeconds(), 42.0);
    files.pause();
    clock = clock.addSecs(8);
    files.resume();
    EXPECT_DOUBLE_EQ(files.totalPausedSeconds(), 50.0);
    // After the resume the idle value that came meanwhile is taken.
    EXPECT_EQ(files.setBandwidthThrottle(), (LegacyControlFiles::Throttle{"90", "BandwidthThrottleForIdleKey"}));
}
