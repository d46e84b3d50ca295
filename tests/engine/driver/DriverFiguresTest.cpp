#include "tests/engine/driver/DriverTestWorld.h"
#include "tests/support/TestFiles.h"

#include "engine/driver/DriverEstimate.h"
#include "engine/driver/DriverPorts.h"
#include "engine/driver/DriverQuotaFit.h"
#include "engine/driver/DriverState.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(DriverEstimate, EstimatedTime)
{
    using DriverEstimate::calculateEstimatedTime;
    EXPECT_EQ(calculateEstimatedTime(1000, 1000, 60), 60);
    EXPECT_EQ(calculateEstimatedTime(0, 1000, 60), 5);
    EXPECT_EQ(calculateEstimatedTime(1000, 0, 60), 5);
    EXPECT_EQ(calculateEstimatedTime(43200, 1, 1), 43200);
    EXPECT_EQ(calculateEstimatedTime(43201, 1, 1, [] { return quint32(0); }), 28800);
    EXPECT_EQ(calculateEstimatedTime(43201, 1, 1, [] { return quint32(14399); }), 43199);
    // A quotient that does not fit counts as not positive.
    EXPECT_EQ(calculateEstimatedTime(1e30, 1, 1), 5);
}

TEST(DriverEstimate, AverageSpeedAndPlausibility)
{
    using namespace DriverEstimate;
    EXPECT_DOUBLE_EQ(calulateAverageTransferSpeed({"100.00kB/s", "1.00MB/s"}), 115097.6);
    EXPECT_DOUBLE_EQ(calulateAverageTransferSpeed({}), 51200.0);
    // An unknown unit repeats the sample before it.
    EXPECT_DOUBLE_EQ(calulateAverageTransferSpeed({"1.00kB/s", "5.00xx/s"}), 204.8);

    const double GiB = 1073741824.0;
    EXPECT_TRUE(checkEstimatedTimeRange(0, 1.0));
    EXPECT_FALSE(checkEstimatedTimeRange(100 * GiB, 1.2));
    EXPECT_TRUE(checkEstimatedTimeRange(GiB, 2.0));
    EXPECT_FALSE(checkEstimatedTimeRange(GiB - 1, 2.0));
    EXPECT_TRUE(checkEstimatedTimeRange(11 * GiB, 12.5));
    EXPECT_FALSE(checkEstimatedTimeRange(100 * GiB, 13));
}

class DriverQuotaFitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *key : {"SchedulerSourceAFilePath", "ScheduleBackupRequestListA", "ScheduleBackupRequestSizeA",
                                "ScheduleBackupRequestIncrementListA", "MultiplePCStateFilePath"})
            paths.place(key, world.root() + "/engine", key);
        TestFiles::write(paths.paths["SchedulerSourceAFilePath"], "/original");
        state.mZephaneExecutorPath = "/opt/engine/rsync";
        state.guserName = "acct";
        state.gServerName = "127.0.0.1";
        state.mQuotaKnown = true;
    }
    // The stand-in size run writes what the engine would send.
    DriverQuotaFit make(const QByteArray &size, const QStringList &requests, const QStringList &increments = {})
    {
        return DriverQuotaFit(state, paths, [=, this](const QString &program, const QStringList &arguments) {
            runs << (QStringList{program} + arguments);
            TestFiles::write(paths.paths["ScheduleBackupRequestSizeA"], size);
            TestFiles::write(paths.paths["ScheduleBackupRequestListA"], requests.join(QChar(13)).toUtf8());
            TestFiles::write(paths.paths["ScheduleBackupRequestIncrementListA"], increments.join(QChar(13)).toUtf8());
        });
    }
    QString fileOfMiB(const QString &name, qint64 mib, qint64 extraBytes = 0)
    {
        const QString path = world.root() + "/data/" + name;
        TestFiles::write(path, "");
        QFile file(path);
        EXPECT_TRUE(file.resize(mib * 1048576 + extraBytes));
        return path;
    }
    QString sourceList() { return QString::fromUtf8(TestFiles::read(paths.paths["SchedulerSourceAFilePath"])); }

    DriverTestWorld world;
    TablePaths paths;
    DriverState state;
    QList<QStringList> runs;
};

TEST_F(DriverQuotaFitTest, AListWithinTheQuotaIsKept)
{
    struct Case {
        double quota;
        double left;
        bool limit;
    };
    for (const Case c : {Case{10.6, 0.6, false}, Case{10.4, 0.4, true}}) {
        state.mTotalAvailableQuota = c.quota;
        DriverQuotaFit fit = make(QByteArray::number(10 * 1048576), {"/x"});
        fit.checkforBackupQuotaLimitForEngine(1);
        EXPECT_NEAR(state.mTotalAvailableQuota, c.left, 1e-9) << c.quota;
        EXPECT_EQ(state.bNoBackup2GBLimit, c.limit) << c.quota;
        EXPECT_EQ(sourceList(), "/original");
    }
}

TEST_F(DriverQuotaFitTest, AListOverTheQuotaKeepsWhatFitsInOrder)
{
    const QString a = fileOfMiB("a", 3), b = fileOfMiB("b", 4), c = fileOfMiB("c", 2);
    // Under one MiB counts as nothing; a vanished file and a relative line are handled.
    const QString tiny = fileOfMiB("tiny", 0, 1048575);
    state.mTotalAvailableQuota = 5;
    DriverQuotaFit fit = make(QByteArray::number(9 * 1048576), {a, b, c, tiny, world.root() + "/gone", " ", ""},
                              {"/always/kept"});
    fit.checkforBackupQuotaLimitForEngine(1);
    EXPECT_EQ(sourceList(), QStringList({"/always/kept", a, c, tiny}).join('\n'));
    EXPECT_DOUBLE_EQ(state.mTotalAvailableQuota, 0);
    EXPECT_TRUE(state.bNoBackup2GBLimit);

    TestFiles::write(paths.paths["ScheduleBackupRequestListA"], (a.mid(1) + QChar(13) + c).toUtf8());
    TestFiles::write(paths.paths["ScheduleBackupRequestIncrementListA"], "");
    double remaining = 100;
    fit.updateTransferFilesForEngine(1, &remaining);
    EXPECT_EQ(sourceList(), a + "\n" + c);
}

TEST_F(DriverQuotaFitTest, SizeRunIsAnArgumentVectorAndOnlyForRsyncAccountsWithoutABusinessPlan)
{
    state.mTotalAvailableQuota = 50;
    DriverQuotaFit fit = make("0", {});
    fit.checkforBackupQuotaLimitForEngine(1);
    ASSERT_EQ(runs.size(), 1);
    const QStringList expected{"/opt/engine/rsync", "-v", "-t", "-j", "--compress", "--inplace",
                               "--port=" + DriverPorts::configured("NonSSLPort"), "--timeout=90", "--block-size=30720",
                               "--progress", "--relative", "--files-from=" + paths.paths["SchedulerSourceAFilePath"],
                               "/", "acct@127.0.0.1::zephane//"};
    EXPECT_EQ(runs[0], expected);
    // The configuration holds the whole argument; the vector carries the prefix once.
    EXPECT_EQ(runs[0][6].count("--port="), 1) << runs[0][6].toStdString();
    EXPECT_DOUBLE_EQ(state.mTotalAvailableQuota, 50);

    state.mIsBusinessUser = true;
    fit.checkforBackupQuotaLimitForEngine(1);
    state.mIsBusinessUser = false;
    state.mIsVornUser = true;
    fit.checkforBackupQuotaLimitForEngine(1);
    // A quota record without a total leaves nothing known to fit to: 0 left must not cut the list.
    state.mIsVornUser = false;
    state.mQuotaKnown = false;
    state.mTotalAvailableQuota = 0;
    DriverQuotaFit unknown = make(QByteArray::number(9 * 1048576), {});
    unknown.checkforBackupQuotaLimitForEngine(1);
    EXPECT_EQ(sourceList(), "/original");
    EXPECT_FALSE(state.bNoBackup2GBLimit);
    EXPECT_EQ(runs.size(), 1);
    EXPECT_FALSE(DriverQuotaFit::isQuotaExceededforUser("acct"));
}

} // namespace
