#include "engine/driver/DriverState.h"
#include "engine/driver/DriverSyncedProgress.h"
#include "common/foundation/QuarvelScheduleItem.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

class DriverSyncedProgressTest : public ::testing::Test {
protected:
    DriverState state;
    QDateTime clock = QDateTime(QDate(2026, 12, 15), QTime(10, 0, 0));
    QList<std::pair<QVariantMap, bool>> sent;
    QStringList recorded, traces, cancels;
    QVariantMap battery{{"batteryButtonStatus", 1}};

    DriverSyncedProgress make(int accountType)
    {
        DriverSyncedProgress::Hooks hooks;
        hooks.addBackedUpFile = [this](const QString &path) { recorded << path; };
        hooks.sendProgress = [this](const QVariantMap &message, bool toAccount) { sent.append({message, toAccount}); };
        hooks.cancelBackup = [this](const QString &reason) { cancels << reason; };
        hooks.batteryStatus = [this] { return battery; };
        hooks.trace = [this](const QString &line) { traces << line; };
        hooks.timerStarted = [this] { return clock.addSecs(-10); };
        hooks.now = [this] { return clock; };
        hooks.random = [](quint32, quint32) { return 700u; };
        return DriverSyncedProgress(state, accountType, hooks);
    }
    static QVariantMap file(const QString &path, qint64 size)
    {
        return {{"FILE_PATH", path}, {"FILE_SIZE", size}, {"transferMode", "[Sync File]"}};
    }
    QVariantMap lastData() const { return sent.last().first.value("data").toMap(); }
};

TEST_F(DriverSyncedProgressTest, ADedupFileInSyncShowsTheJobsBytesAndFiles)
{
    state.mTotalSizeForDedupUser = 1000;
    state.mTotalSyncSize = 250;
    state.mTotalTransferedBytes3 = 250;
    state.mTotalFileCount = 10;
    state.fileInSyncCount = 3;
    state.mSuccessCount = 1;
    state.guserName = "alice";
    state.ScheduleOpType = "SchOnlineBackup";
    state.CurrentSchedulerUser = "alice";
    state.shouldSendScheduleProgress = true;
    auto progress = make(1);
    progress.update(file("/home/a/x.txt", 250));

    EXPECT_EQ(recorded, QStringList{"/home/a/x.txt"});
    EXPECT_EQ(state.mTotalSize, 1000u) << "a dedup job's total is the dedup total";
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].second);
    const QVariantMap message = sent[0].first;
    EXPECT_EQ(message.value("type"), "Progress");
    EXPECT_EQ(message.value("State"), "InProgress");
    EXPECT_EQ(message.value("operation"), "SchOnlineBackup");
    const QVariantMap data = lastData();
    EXPECT_EQ(data.value("percentage"), "50");
    EXPECT_EQ(data.value("RemoteCumulativeSize"), "500");
    EXPECT_EQ(data.value("tansferMode"), "[Sync File]");
    EXPECT_EQ(data.value("dedupCompletedFiles"), "4");
    EXPECT_EQ(data.value("dedupRemainingFiles"), "6");
    EXPECT_EQ(data.value("RemoteTransferSpeed"), "700kB/s");
    EXPECT_EQ(data.value("elapsedtime"), "00:00:10");
    EXPECT_EQ(data.value("UserName"), "alice");
    EXPECT_FALSE(data.contains("totalFileCount"));
    EXPECT_FALSE(data.contains("currentFilePercent"));
    EXPECT_EQ(state.scPausestatedata, message);
}

TEST_F(DriverSyncedProgressTest, RemainingFilesNeverShowBelowZero)
{
    for (const bool local : {false, true}) {
        SCOPED_TRACE(local ? "local" : "online");
        state.mIsLocalBackup = local;
        state.mTotalFileCount = 2;
        state.totaFileCount = 2;
        state.fileInSyncCount = 2;
        state.mSuccessCount = 1;
        state.progressMsgTime = {};
        traces.clear();
        auto progress = make(1);
        progress.update(file("/a", 1));
        EXPECT_EQ(lastData().value("dedupRemainingFiles"), "0");
        EXPECT_EQ(traces.size(), local ? 0 : 2);
    }
}

TEST_F(DriverSyncedProgressTest, ThinnedPausedCancelledAndNoTotal)
{
    auto progress = make(0);
    progress.update(file("/a", 1));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(lastData().value("percentage"), "0") << "no total: 0 %";
    EXPECT_FALSE(lastData().contains("transferSpeed"));

    clock = clock.addMSecs(200);
    progress.update(file("/b", 1));
    EXPECT_EQ(sent.size(), 1) << "at most one send per 0.25 s";
    EXPECT_EQ(state.scPausestatedata.value("data").toMap().value("filename"), "/b") << "the last message is kept";

    state.isPause = true;
    progress.update(file("/c", 1));
    state.isPause = false;
    state.mIsBackupCancel = true;
    progress.update(file("/d", 1));
    EXPECT_EQ(recorded, (QStringList{"/a", "/b"}));
}

TEST_F(DriverSyncedProgressTest, ALowBatteryCancelsADailyBackupOnceAndSendsNothing)
{
    auto item = std::make_shared<QuarvelScheduleItem>();
    item->setFrequency(2);
    item->setBackupType(0);
    state.gCurrentSchedule = item;
    state.isBatteryPresent = true;
    state.currentCapacity = "15";
    state.gQuarvelUserName = "alice";
    state.batteryDetailsDictionary = {{"alice", QVariantMap{{"batteryPercent", 20}}}};
    auto progress = make(1);
    progress.update(file("/a", 1));
    clock = clock.addSecs(1);
    progress.update(file("/b", 1));
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(cancels, QStringList{"Backup operation has been cancelled due to low battery.\n"});

    battery = {{"batteryButtonStatus", 0}};
    clock = clock.addSecs(1);
    progress.update(file("/c", 1));
    EXPECT_EQ(sent.size(), 1) << "with the battery button off the progress goes out";
}

} // namespace
