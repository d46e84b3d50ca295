#include "tests/engine/database/ControllerFixture.h"

#include <QFileInfo>

#include <fcntl.h>
#include <future>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
mode_t modeOf(const QString &path)
{
    struct stat st {};
    EXPECT_EQ(lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

// While it lives, entries of the folder can be made but not removed (the append-only flag).
class AppendOnlyFolder {
public:
    explicit AppendOnlyFolder(const QString &folder)
        : mFd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY))
    {
        if (mFd < 0 || ioctl(mFd, FS_IOC_GETFLAGS, &mFlags) != 0)
            return;
        int flags = mFlags | FS_APPEND_FL;
        mSet = ioctl(mFd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ~AppendOnlyFolder()
    {
        if (mSet)
            ioctl(mFd, FS_IOC_SETFLAGS, &mFlags);
        if (mFd >= 0)
            ::close(mFd);
    }
    bool set() const { return mSet; }

private:
    int mFd = -1;
    int mFlags = 0;
    bool mSet = false;
};
} // namespace

class DataBaseControllerLifecycleTest : public ControllerFixture {
protected:
    static int count(const std::shared_ptr<QBDatabaseQueue> &queue, const QString &table)
    {
        return value(queue, "SELECT COUNT(*) FROM " + table).toInt();
    }

    void fill(DataBaseController &controller)
    {
        seed(controller.qbdbq(), {{.path = data("x/1")}, {.path = data("x/2")}});
        exec(controller.cleanupQbDbQ(), "INSERT INTO zpfolder (NAME) VALUES ('cleanup-marker')");
        ASSERT_TRUE(controller.updateCDPChangesDuringBackupWithDetailsForProfileNameForBackupType(
            {QVariantMap{{"Type", "Delete"}, {"filePath", data("x/1")}}}, kProfile, kOnline));
    }
};

TEST_F(DataBaseControllerLifecycleTest, StopReplacesTheMainDatabaseAndTheJournal)
{
    auto controller = make(true, 1);
    fill(*controller);
    const auto oldQueue = controller->qbdbq();
    EXPECT_TRUE(
        controller->stopDBOperationAndDeleteAllRecordsFromMainTableWithNewBucketOrAdoptionFlag(false, false));
    EXPECT_NE(controller->qbdbq(), oldQueue);
    EXPECT_FALSE(controller->shouldStopDBOperation());
    EXPECT_EQ(count(controller->qbdbq(), "zpfile"), 0);
    EXPECT_EQ(count(controller->qbdbq(), "zpchecksum"), 0);
    EXPECT_EQ(value(controller->qbdbq(), "SELECT NAME FROM zpfolder"), "'/'");
    EXPECT_EQ(modeOf(controller->dbPath()), mode_t(0600));
    EXPECT_EQ(count(controller->cdpQbDbQ(), "cdp_temp"), 0);
    EXPECT_EQ(modeOf(controller->cdpDbPath()), mode_t(0600));
    // Without the bucket flag the cleanup database keeps its rows.
    EXPECT_EQ(value(controller->cleanupQbDbQ(), "SELECT COUNT(*) FROM zpfolder WHERE NAME = 'cleanup-marker'")
                  .toInt(),
              1);
    EXPECT_TRUE(trace("DeduplicationTraceFilePath").contains("Recreating DB at : " + controller->dbPath()));

    // Later requests reach the new database.
    EXPECT_TRUE(controller->insertChecksumConsideredAndBackupstatusInZpfile({result(data("x/3"), "h")},
                                                                            kProfile, kOnline, true, false));
    EXPECT_EQ(controller->getTotalFileCountForProfile(kProfile, kOnline), 1);
}

TEST_F(DataBaseControllerLifecycleTest, NewBucketEmptiesTheCleanupDatabaseToo)
{
    auto controller = make(true, 1);
    fill(*controller);
    const auto oldCleanupQueue = controller->cleanupBackgroundQueue();
    EXPECT_TRUE(
        controller->stopDBOperationAndDeleteAllRecordsFromMainTableWithNewBucketOrAdoptionFlag(true, false));
    EXPECT_NE(controller->cleanupBackgroundQueue(), oldCleanupQueue);
    EXPECT_FALSE(controller->shouldStopCleanupDBOperation());
    EXPECT_EQ(value(controller->cleanupQbDbQ(), "SELECT NAME FROM zpfolder"), "'/'");
    EXPECT_EQ(count(controller->cleanupQbDbQ(), "zpfile_cleanup"), 0);
    EXPECT_EQ(modeOf(controller->cleanupDBPath()), mode_t(0600));
}

TEST_F(DataBaseControllerLifecycleTest, AMainFileThatCannotBeDeletedHasItsFileTableSetAside)
{
    auto controller = make(true, 1);
    fill(*controller);
    AppendOnlyFolder guard(folder(true));
    if (!guard.set())
        GTEST_SKIP() << "the file system takes no append-only flag here";
    EXPECT_TRUE(
        controller->stopDBOperationAndDeleteAllRecordsFromMainTableWithNewBucketOrAdoptionFlag(false, false));
    EXPECT_TRUE(QFileInfo::exists(controller->dbPath()));
    EXPECT_EQ(count(controller->qbdbq(), "zpfile_old0"), 2);
    EXPECT_EQ(count(controller->qbdbq(), "zpfile"), 0);
    EXPECT_TRUE(DataBaseControllerTestAccess::toDeleteProfileBackupSetType(*controller).isEmpty());
    EXPECT_TRUE(trace("DeduplicationTraceFilePath").contains("Starting renaming the main table in DB: "));
}

TEST_F(DataBaseControllerLifecycleTest, WithoutAMainFileOrWithTheSkipFlagOnlyTheJournalIsRenewed)
{
    auto controller = make(true, 1);
    fill(*controller);
    const auto queue = controller->qbdbq();
    EXPECT_TRUE(
        controller->stopDBOperationAndDeleteAllRecordsFromMainTableWithNewBucketOrAdoptionFlag(false, true));
    EXPECT_EQ(controller->qbdbq(), queue);
    EXPECT_EQ(count(queue, "zpfile"), 2);
    EXPECT_EQ(count(controller->cdpQbDbQ(), "cdp_temp"), 0);

    ASSERT_TRUE(QFile::remove(controller->dbPath()));
    EXPECT_TRUE(
        controller->stopDBOperationAndDeleteAllRecordsFromMainTableWithNewBucketOrAdoptionFlag(true, false));
    EXPECT_EQ(controller->qbdbq(), queue);
    EXPECT_EQ(value(controller->cleanupQbDbQ(), "SELECT COUNT(*) FROM zpfolder WHERE NAME = 'cleanup-marker'")
                  .toInt(),
              1);
}

TEST_F(DataBaseControllerLifecycleTest, StopCancelsQueuedRequestsAndReleasesTheirCallers)
{
    auto controller = make(true, 1);
    fill(*controller);
    std::promise<void> holding;
    std::promise<void> release;
    std::thread holder([&] {
        controller->qbdbq()->inDatabase([&](QBDatabase *) {
            holding.set_value();
            release.get_future().wait();
        });
    });
    holding.get_future().wait();
    // The signalled reset waits for the held database; the queued update waits behind it.
    std::atomic<int> signalled{-1};
    std::atomic<int> queued{-1};
    std::thread first([&] {
        signalled =
            controller->resetBackupStatusForAllFilesInZpfileForProfileForBackupType(kProfile, kOnline);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    std::thread second(
        [&] { queued = controller->updateZpfile({result(data("x/1"), "late")}, kProfile, kOnline); });
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        stopped = controller->stopDBOperationAndDeleteAllRecordsFromMainTableWithNewBucketOrAdoptionFlag(
            false, false);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    release.set_value();
    holder.join();
    first.join();
    second.join();
    stopper.join();
    EXPECT_EQ(signalled, 1); // skipped: its initial result
    EXPECT_EQ(queued, 0);    // cancelled before it ran
    EXPECT_TRUE(stopped);
    EXPECT_EQ(count(controller->qbdbq(), "zpfile"), 0);
}

TEST_F(DataBaseControllerLifecycleTest, PreviousStateCopyHoldsCommittedChangesAndGoesAway)
{
    auto controller = make(true, 1);
    seed(controller->qbdbq(), {{.path = data("c/1")}, {.path = data("c/2")}});
    // The changes are in the write-ahead log, not yet in the main file.
    ASSERT_TRUE(QFileInfo(controller->dbPath() + "-wal").size() > 0);
    controller->copyMainDBToCacheDB();
    ASSERT_TRUE(controller->isCacheDBExists());
    EXPECT_EQ(modeOf(controller->dbPath_Prev()), mode_t(0600));
    EXPECT_EQ(count(controller->qbdbq_prev(), "zpfile"), 2);
    EXPECT_EQ(value(controller->qbdbq_prev(), "PRAGMA integrity_check"), "ok");

    // A renewed copy replaces the old one.
    seed(controller->qbdbq(), {{.path = data("c/3")}});
    controller->copyMainDBToCacheDB();
    EXPECT_EQ(count(controller->qbdbq_prev(), "zpfile"), 3);

    controller->removeCacheDB();
    EXPECT_FALSE(controller->isCacheDBExists());
    EXPECT_EQ(controller->qbdbq_prev(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(controller->dbPath_Prev() + "-wal"));
    EXPECT_TRUE(trace("DeduplicationTraceFilePath").contains("Removing Cache DB : State 1 Error: "));
}

TEST_F(DataBaseControllerLifecycleTest, StorageAndRsyncAccountsKeepNoCopy)
{
    for (int type : {0, 3}) {
        auto controller = make(false, type);
        QFile stale(controller->dbPath_Prev());
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.close();
        controller->copyMainDBToCacheDB();
        EXPECT_FALSE(controller->isCacheDBExists()) << type;
        EXPECT_EQ(controller->qbdbq_prev(), nullptr) << type;
        controller.reset();
        QDir(folder(false)).removeRecursively();
    }
}

TEST_F(DataBaseControllerLifecycleTest, RecreationOfAnExistingDatabaseCreatesNothing)
{
    auto controller = make(true, 1);
    seed(controller->qbdbq(), {{.path = data("r/1")}});
    controller->recreateMainDB();
    EXPECT_EQ(count(controller->qbdbq(), "zpfile"), 1);
    EXPECT_TRUE(trace("DeduplicationTraceFilePath")
                    .contains("recreateMainDB at Path : " + controller->dbPath() +
                              " zpfile creation : 0 zpfolder creation : 0"));

    // A type-0 recreation makes the per-computer layout without a root row.
    auto storage = make(false, 0);
    storage->setCleanupDBPath(folder(false) + "/fresh_ac.zp");
    storage->recreateCleanupDB();
    EXPECT_EQ(count(storage->cleanupQbDbQ(), "zpfolder"), 0);
    EXPECT_TRUE(value(storage->cleanupQbDbQ(), "SELECT sql FROM sqlite_master WHERE name = 'zpfolder'")
                    .toString()
                    .contains("UNIQUE(NAME,MPC_NAME)"));
}
