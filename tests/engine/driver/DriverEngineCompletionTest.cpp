#include "tests/engine/driver/DriverEndsTestSupport.h"
#include "tests/engine/driver/DriverTestSupport.h"

#include "engine/driver/DriverEngineCompletion.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace drivertest;
using namespace std::chrono_literals;

namespace {
class DriverEngineCompletionTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    DriverListFiles files{{dir.path(), dir.path() + "/List_%ld", dir.path() + "/Small_%ld", self()}, false};
    DriverState state;
    RecordingServices services;
    DriverJobEnds ends{state, services};
    DriverEngineCompletion completion{state, services, ends, files};

    void SetUp() override
    {
        state.mIsBackupRunning = true;
        state.setRunning(true);
        state.shouldStartEngineTwo = true;
        state.mTotalFileCount = 5;
    }
    // Lists 0..n-1 written; both engines took their first list.
    void listsWritten(int n, bool enumerationDone = true)
    {
        for (int i = 0; i < n; ++i)
            writeFile(files.listPath(i), "/x");
        state.mBackupsetFileCount = n;
        state.mBackupsetCountOnTheFly = 1;
        state.mFilesEnumerationDone = enumerationDone;
    }
};
} // namespace

TEST_F(DriverEngineCompletionTest, RetriesWaitByTheirCountAndStopAfterTwentyOne)
{
    listsWritten(2);
    state.mRetryCountEngine2 = 12;
    state.mEngineOneRetryFlag = true;
    std::vector<long> waits;
    for (int end = 0; end < 30 && state.mRetryCountEngine1 <= 20; ++end) {
        completion.processFinishedOfEngine(1);
        ASSERT_EQ(services.pending.size(), 1u);
        waits.push_back(long(std::chrono::duration_cast<std::chrono::seconds>(services.runNext()).count()));
        if (end == 0) {
            EXPECT_EQ(state.mRetryCountEngine2, 5) << "the other engine's count starts again from 5";
        }
    }
    std::vector<long> expected(6, 10);
    expected.insert(expected.end(), 13, 120);
    expected.insert(expected.end(), 2, 10);
    EXPECT_EQ(waits, expected);
    EXPECT_EQ(services.count("loadSharing 1"), 21);
    EXPECT_EQ(services.count("progress Retry"), 21);
    EXPECT_TRUE(state.isRetry);

    // The 22nd end is not retried: with the retries spent the job ends as a connection failure,
    // once.
    state.mSuccessCount = 1;
    completion.processFinishedOfEngine(1);
    EXPECT_TRUE(services.pending.empty());
    EXPECT_TRUE(state.cleanUpSectionCalledAsRetryCountExceeded);
    EXPECT_EQ(services.count("session: " + DriverJobEnds::kConnectionFailedBackup), 1);
    EXPECT_EQ(services.count("uploadSessionLog: " + DriverJobEnds::kNoConnectionUpload), 1);
    EXPECT_FALSE(state.isRunning());
    const int calls = services.calls.size();
    completion.processFinishedOfEngine(2);
    EXPECT_EQ(services.calls.size(), calls) << "later ends are ignored";
}

TEST_F(DriverEngineCompletionTest, FromTheSecondRetryTheJobRunsWithoutTheTunnel)
{
    listsWritten(2);
    state.mIsUseSSL = true;
    state.mEngineTwoRetryFlag = true;
    completion.processFinishedOfEngine(2);
    EXPECT_TRUE(state.mIsUseSSL) << "the first retry keeps it";
    services.runNext();
    services.running[0] = true;
    completion.processFinishedOfEngine(2);
    EXPECT_FALSE(state.mIsUseSSL);
    EXPECT_EQ(services.count("stopEngine 1"), 1);
    EXPECT_TRUE(state.mEngineOneRetryFlag) << "engine one restarts without the tunnel too";
}

TEST_F(DriverEngineCompletionTest, TheNextListGoesToWhicheverEngineEndsFirst)
{
    listsWritten(4);
    services.running[0] = true;
    completion.processFinishedOfEngine(2);
    completion.processFinishedOfEngine(2);
    EXPECT_EQ(services.calls.filter("loadList"),
              (QStringList{"loadList 2 " + files.listPath(2), "loadList 2 " + files.listPath(3)}));
    EXPECT_EQ(services.count("loadSharing 2"), 2);
    EXPECT_EQ(services.count("progress Success"), 0) << "engine one still runs";

    // The last end: nothing is left, both are idle; the success report goes out once.
    services.running[0] = false;
    completion.processFinishedOfEngine(1);
    completion.processFinishedOfEngine(2);
    EXPECT_EQ(services.count("progress Success"), 1);
    EXPECT_EQ(services.count("uploadSessionLog: Backup completed successfully."), 1);
    EXPECT_EQ(services.count("reports: Completed Successfully"), 1);
    EXPECT_FALSE(state.isRunning());
}

TEST_F(DriverEngineCompletionTest, WhileTheListsAreWrittenTheEndIsCheckedAgainAfterFiveSeconds)
{
    listsWritten(2, false);
    completion.processFinishedOfEngine(1);
    ASSERT_EQ(services.pending.size(), 1u);
    EXPECT_TRUE(services.calls.filter("loadList").isEmpty());
    writeFile(files.listPath(2), "/y");
    state.mBackupsetFileCount = 4;
    writeFile(files.listPath(3), "/z");
    EXPECT_EQ(services.runNext(), 5s);
    EXPECT_EQ(services.calls.filter("loadList"), QStringList{"loadList 1 " + files.listPath(2)});
}

TEST_F(DriverEngineCompletionTest, NoSuccessReportAfterMoreThanTenRetries)
{
    listsWritten(2);
    state.mRetryCountEngine2 = 11;
    completion.processFinishedOfEngine(1);
    EXPECT_EQ(services.count("progress Success"), 0);
    EXPECT_TRUE(services.calls.filter("uploadSessionLog").isEmpty());
}

TEST_F(DriverEngineCompletionTest, ACancelStopsTheOtherEngineAndEndsTheJobOnce)
{
    listsWritten(2);
    state.mIsBackupCancel = true;
    state.mISScheduleBackup = true;
    services.running[1] = true;
    completion.processFinishedOfEngine(1);
    EXPECT_EQ(services.calls.join(", "), "parseErrorFile 1, stopEngine 2");
    services.running[1] = false;
    completion.processFinishedOfEngine(2);
    EXPECT_EQ(services.count("reports:  The scheduled backup has been cancelled."), 1);
    EXPECT_EQ(services.count("session: Backup operation cancelled by the user"), 1);
    EXPECT_EQ(services.count("daemonSession: Backup operation cancelled by user"), 1);
    EXPECT_EQ(services.count("progress Success"), 0);
    EXPECT_FALSE(state.mIsBackupCancel);
    EXPECT_FALSE(state.isRunning());
}

TEST_F(DriverEngineCompletionTest, AnEncryptionFailureEndsTheJobOnce)
{
    state.mISEncFailedCount = 1;
    completion.processFinishedOfEngine(1);
    completion.processFinishedOfEngine(2);
    EXPECT_EQ(services.count("reports: encryption verification failed"), 1);
    EXPECT_EQ(services.count("schedulerState 0"), 1);
    EXPECT_FALSE(state.mIsBackupRunning);
}

// An rsync account's run ends like a storage account's once both engines have run their lists;
// left to its engines alone it would never end.
TEST_F(DriverEngineCompletionTest, AnRsyncAccountsRunEndsOnceItsEnginesAreDone)
{
    services.type = 3;
    listsWritten(2);
    services.running[1] = true;
    completion.processFinishedOfEngine(1);
    EXPECT_TRUE(state.isRunning()) << "engine two still runs";
    services.running[1] = false;
    completion.processFinishedOfEngine(2);
    EXPECT_EQ(services.count("progress Success"), 1);
    EXPECT_FALSE(state.isRunning());
}
