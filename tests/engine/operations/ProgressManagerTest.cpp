#include "tests/support/TestBundle.h"
#include "engine/foundation/UserDS.h"
#include "engine/operations/QuarvelCoreOperationProgressManager.h"

#include <gtest/gtest.h>

namespace {
using Data = QuarvelCoreOperationProgressManager::BackedUpData;

Data report(double bytes, quint64 total, const QString &engine = QStringLiteral("1"))
{
    Data d;
    d.progressModelData.setFilename(QStringLiteral("/home/u/a.txt"));
    d.progressModelData.setTotalBytesTransferred(bytes);
    d.progressModelData.setTransferSpeed(QStringLiteral("0.00kB/s"));
    d.statsModelData.setTotalBackedUpFileSizeForEngine(total);
    d.engineNumber = engine;
    return d;
}

struct ProgressManager : testing::Test {
    TestBundle bundle;
    QuarvelCoreOperationProgressManager manager;
    void SetUp() override
    {
        manager.setOperationStartTime(QDateTime::currentDateTime());
        manager.setUserNameForDedup(QStringLiteral("plain"));
        UserDS::userDsObject()->setUserType(AccountType::Plain, QStringLiteral("plain"));
        UserDS::userDsObject()->setUserType(AccountType::DedupDBFetch, QStringLiteral("dedup"));
    }
};
} // namespace

TEST_F(ProgressManager, PercentageIsCutAtTheTotalAndNeverShows100Early)
{
    struct Case {
        double bytes;
        quint64 total;
        QString percentage;
        QString cumulative;
    } cases[] = {
        {0, 0, "0", "0"},
        {996, 1000, "99", "996"},
        {999.9, 1000, "99", "1000"},
        {1000, 1000, "100", "1000"},
        {5000, 1000, "100", "1000"},
        {250, 1000, "25", "250"},
    };
    for (const Case &c : cases) {
        QuarvelCoreOperationProgressManager m;
        m.setOperationStartTime(QDateTime::currentDateTime());
        m.showProgressDetailsForBackedUpData(report(c.bytes, c.total));
        const QVariantMap data = m.progressDetailsForOperation();
        EXPECT_EQ(data.value("percentage").toString(), c.percentage) << c.bytes << "/" << c.total;
        EXPECT_EQ(data.value("RemoteCumulativeSize").toString(), c.cumulative) << c.bytes << "/" << c.total;
        EXPECT_EQ(data.value("RemoteTotalSize").toString(), QString::number(c.total));
    }
}

TEST_F(ProgressManager, SpeedOfUnsentFilesIsReplacedOnlyWhenThereIsATotal)
{
    manager.showProgressDetailsForBackedUpData(report(0, 0));
    EXPECT_EQ(manager.progressDetailsForOperation().value("speed").toString(), "0.00kB/s");

    manager.showProgressDetailsForBackedUpData(report(0, 100));
    const QString speed = manager.progressDetailsForOperation().value("speed").toString();
    ASSERT_TRUE(speed.endsWith("kB/s"));
    const int value = speed.chopped(4).toInt();
    EXPECT_GE(value, 500);
    EXPECT_LE(value, 1000);

    Data other = report(10, 100);
    other.progressModelData.setTransferSpeed("12.5MB/s");
    manager.showProgressDetailsForBackedUpData(other);
    EXPECT_EQ(manager.progressDetailsForOperation().value("RemoteTransferSpeed").toString(), "12.5MB/s");
}

TEST_F(ProgressManager, AnEngineNeverLowersItsOwnCountAndFinishedRunsCountThroughThePreviousTotal)
{
    manager.showProgressDetailsForBackedUpData(report(600, 1000, "1"));
    manager.showProgressDetailsForBackedUpData(report(200, 1000, "1"));
    manager.showProgressDetailsForBackedUpData(report(100, 1000, "2"));
    EXPECT_DOUBLE_EQ(manager.cumulativeTransferredSize(), 700);

    manager.removeBytesTransferredDetailsforEngine("1");
    manager.setCumulativePreviousSessionTransferredSize(600);
    manager.showProgressDetailsForBackedUpData(report(150, 1000, "2"));
    EXPECT_DOUBLE_EQ(manager.cumulativeTransferredSize(), 750);
}

TEST_F(ProgressManager, EstimatesStartAtFiveSecondsAndLongOnesShowEightToTwelveHours)
{
    manager.showProgressDetailsForBackedUpData(report(0, 1000));
    EXPECT_EQ(manager.progressDetailsForOperation().value("estimatedTime").toString(), "00:00:05");
    EXPECT_EQ(manager.progressDetailsForOperation().value("elapsedtime").toString(), "00:00:01");

    for (int i = 0; i < 50; ++i) {
        const qint64 estimate =
            QuarvelCoreOperationProgressManager::calculateEstimatedTime(13 * 3600, 100, 100);
        EXPECT_GE(estimate, 28800);
        EXPECT_LE(estimate, 43199);
    }
    EXPECT_EQ(QuarvelCoreOperationProgressManager::calculateEstimatedTime(10, 300, 100), 30);

    QuarvelCoreOperationProgressManager m;
    m.setOperationStartTime(QDateTime::currentDateTime().addSecs(-3725));
    m.showProgressDetailsForBackedUpData(report(500, 1000));
    EXPECT_EQ(m.elapsedtime(), "01:02:05");
    EXPECT_EQ(m.estimatedTimeString(), "01:02:05");
}

TEST_F(ProgressManager, FileCountsDependOnTheAccountKindAndNeverGoNegative)
{
    struct Case {
        QString user;
        quint64 considered, success, sync, fetched;
        QString completed, remaining;
    } cases[] = {
        {"plain", 10, 3, 1, 2, "4", "4"}, {"dedup", 10, 3, 1, 2, "6", "4"}, {"plain", 10, 9, 0, 5, "9", "1"},
        {"dedup", 5, 6, 1, 0, "7", "0"},  {"plain", 5, 6, 1, 0, "7", "0"},  {"plain", 0, 2, 0, 0, "2", "0"},
    };
    for (const Case &c : cases) {
        QuarvelCoreOperationProgressManager m;
        m.setUserNameForDedup(c.user);
        Data d = report(1, 10);
        d.statsModelData.setFileCountConsideredForEngine(c.considered);
        d.statsModelData.setFileCountSuccessForEngine(c.success);
        d.statsModelData.setFileCountSyncForEngine(c.sync);
        d.statsModelData.setFileCountSyncFetchedFromDB(c.fetched);
        m.showProgressDetailsForBackedUpData(d);
        EXPECT_EQ(m.completedFileCount(), c.completed) << qPrintable(c.user) << c.considered << c.success;
        EXPECT_EQ(m.remainingFileCount(), c.remaining) << qPrintable(c.user) << c.considered << c.success;
    }
}

TEST_F(ProgressManager, ProgressDataHoldsOnlyWhatIsSetAndNeedsAFileName)
{
    EXPECT_TRUE(manager.progressDetailsForOperation().isEmpty());

    manager.setProgressDetailsForfileName("/home/u/synced.txt", 2048);
    Data d;
    d.progressModelData = manager.progressModel();
    d.statsModelData.setTotalBackedUpFileSizeForEngine(4096);
    d.statsModelData.setFileCountConsideredForEngine(3);
    d.engineNumber = "0";
    manager.showProgressDetailsForBackedUpData(d);
    const QVariantMap data = manager.progressDetailsForOperation();
    EXPECT_EQ(data.value("filename").toString(), "/home/u/synced.txt");
    EXPECT_EQ(data.value("tansferMode").toString(), "[Sync File]");
    EXPECT_EQ(data.value("fileTransferedStatus").toString(), "Done");
    EXPECT_EQ(data.value("VersionNumber").toString(), "-1");
    EXPECT_EQ(data.value("currentFilePercent").toString(), "100%");
    EXPECT_EQ(data.value("fileSizeInBytes").toDouble(), 2048);
    EXPECT_EQ(data.value("totalFileCount").toULongLong(), 3u);
    EXPECT_FALSE(data.contains("checkSum"));
    EXPECT_FALSE(data.contains("soft_link"));
    EXPECT_TRUE(data.value("transferSpeed").toString().contains(" out of "));
}
