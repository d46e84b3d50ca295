#include "engine/driver/DriverChecksumFlow.h"
#include "engine/driver/DriverState.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

class DriverChecksumFlowTest : public ::testing::Test {
protected:
    DriverState state;
    QStringList calls, traces;
    bool synced = true;
    bool enumerating = false;
    int status = 2;
    int type = 1;
    QVariantMap totals{{"fileCount", 10}, {"fileSize", 5000}};
    QVariantMap syncTotals{{"fileCount", 4}, {"fileSize", 2000}};

    void run()
    {
        DriverChecksumFlow::Hooks hooks;
        const auto note = [this](const char *name) { return [this, name] { calls << name; }; };
        hooks.removeTimerData = note("removeTimerData");
        hooks.syncCheck = [this] { return synced; };
        hooks.waitForChecksums = [] { return true; };
        hooks.enumerationInProgress = [this] { return enumerating; };
        hooks.checksumStatus = [this] { return status; };
        hooks.fileTotals = [this] { return totals; };
        hooks.syncTotals = [this] { return syncTotals; };
        hooks.nonSyncTotals = [] { return QVariantMap{{"fileCount", 6}, {"fileSize", 3000}}; };
        hooks.accountType = [this] { return type; };
        hooks.addEjectedVolumes = note("addEjectedVolumes");
        hooks.cleanUpSection = note("cleanUpSection");
        hooks.updateConsidered = note("updateConsidered");
        hooks.deleteChecksumRecords = note("deleteChecksumRecords");
        hooks.addUniqueChecksums = note("addUniqueChecksums");
        hooks.fetchChecksumsAndUpload = note("fetchChecksumsAndUpload");
        hooks.fetchForNonDedupUser = note("fetchForNonDedupUser");
        hooks.dedupTrace = [this](const QString &line) { traces << line; };
        DriverChecksumFlow(state, hooks).processChecksumData();
    }
};

TEST_F(DriverChecksumFlowTest, TheDatabaseTotalsChooseTheRoad)
{
    struct Case {
        const char *name;
        QVariantMap totals;
        QVariantMap syncTotals;
        int type;
        QStringList calls;
        qint32 totalFileCount;
    };
    const QStringList typeOne{"removeTimerData", "updateConsidered", "deleteChecksumRecords", "addUniqueChecksums",
                              "fetchChecksumsAndUpload"};
    const Case cases[]{
        {"type 1", {{"fileCount", 10}, {"fileSize", 5000}}, {{"fileCount", 4}}, 1, typeOne, 6},
        {"type 2", {{"fileCount", 10}}, {{"fileCount", 4}}, 2, {"removeTimerData", "fetchForNonDedupUser"}, 10},
        {"other type", {{"fileCount", 10}}, {{"fileCount", 4}}, 0, {"removeTimerData"}, 10},
        {"all in sync", {{"fileCount", 7}}, {{"fileCount", 7}}, 1,
         {"removeTimerData", "addEjectedVolumes", "cleanUpSection"}, 7},
        {"empty database", {{"fileCount", 0}}, {{"fileCount", 0}}, 1,
         {"removeTimerData", "addEjectedVolumes", "cleanUpSection"}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        totals = c.totals;
        syncTotals = c.syncTotals;
        type = c.type;
        state.mSuccessCount = 3;
        run();
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(state.mTotalFileCount, c.totalFileCount);
        EXPECT_TRUE(state.mIsBackupRunning);
    }
    EXPECT_EQ(state.mSuccessCount, 0) << "the all-in-sync end shows no uploads";
    EXPECT_EQ(state.fileInSyncCount, 0);
}

TEST_F(DriverChecksumFlowTest, SizesAndNonSyncCountsAreTaken)
{
    state.isBackupSetModified = true;
    run();
    EXPECT_FALSE(state.isBackupSetModified);
    EXPECT_EQ(state.mTotalSize, 5000u);
    EXPECT_EQ(state.mTotalSizeForDedupUser, 5000u);
    EXPECT_EQ(state.successFileCount, 4u);
    EXPECT_EQ(state.totalSyncBytes, 2000u);
    EXPECT_EQ(state.nonSyncFileCount, 6u);
    EXPECT_TRUE(traces.contains("Total Non-Sync File count and Size: 6 3000 \n"));
}

TEST_F(DriverChecksumFlowTest, UnreadCountsNeverEndTheRunAsInSync)
{
    for (const bool busy : {true, false}) {
        SCOPED_TRACE(busy ? "enumerating" : "checksums not made");
        calls.clear();
        enumerating = busy;
        status = busy ? 2 : 1;
        run();
        EXPECT_FALSE(calls.contains("cleanUpSection"));
        EXPECT_TRUE(calls.contains("fetchChecksumsAndUpload"));
        EXPECT_EQ(state.mTotalFileCount, 0);
    }
}

TEST_F(DriverChecksumFlowTest, AFailedSyncCheckStopsTheFlow)
{
    synced = false;
    state.mIsLocalBackup = true;
    run();
    EXPECT_TRUE(calls.isEmpty()) << "a local backup keeps its timer data";
    EXPECT_EQ(traces.last(), "return from processChecksumData sch backup");
}

TEST(DriverChecksumTable, TheInsertIsMarkedAndTracedAndACancelEndsTheFlow)
{
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "inserted" : "failed");
        DriverState state;
        QStringList dedup, daemon;
        int stops = 0;
        bool sawCleared = false;
        DriverChecksumFlow::TableHooks hooks;
        hooks.insertUniqueChecksums = [&] {
            sawCleared = !state.isChecksumInsertCompleted;
            return ok;
        };
        hooks.cancelled = [&] { return !ok; };
        hooks.stopForCancel = [&] { ++stops; };
        hooks.dedupTrace = [&](const QString &line) { dedup << line; };
        hooks.daemonTrace = [&](const QString &line) { daemon << line; };
        state.isChecksumInsertCompleted = true;
        DriverChecksumFlow::addUniqueChecksumsIntoChecksumTable(state, "alice", "Default", hooks);
        EXPECT_TRUE(sawCleared);
        EXPECT_TRUE(state.isChecksumInsertCompleted);
        EXPECT_EQ(ok ? dedup : daemon,
                  QStringList{ok ? "SchBackup: Insert unique checksum into DB success for user: alice in profile: Default"
                                 : "SchBackup:Insert unique checksum into DB failed for user: alice in profile: Default"});
        EXPECT_EQ(stops, ok ? 0 : 1);
    }
}

} // namespace
