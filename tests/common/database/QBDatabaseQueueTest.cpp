#include "tests/common/database/DatabaseTestSupport.h"
#include "tests/support/SmallFileSystem.h"

#include "common/database/QBDatabaseAdditions.h"
#include "common/database/QBDatabaseQueue.h"

#include <QDir>

#include <atomic>
#include <future>
#include <thread>

#include <unistd.h>

class QBDatabaseQueueTest : public DatabaseFolder {};

TEST_F(QBDatabaseQueueTest, MissingFolderGivesNoQueue)
{
    EXPECT_EQ(QBDatabaseQueue::databaseQueueWithPath(file("missing/folder/a.db")), nullptr);
}

TEST_F(QBDatabaseQueueTest, BlocksRunOneAtATimeFromManyThreads)
{
    auto queue = QBDatabaseQueue::databaseQueueWithPath(file("q.db"));
    ASSERT_NE(queue, nullptr);
    queue->inDatabase([](QBDatabase *db) { ASSERT_TRUE(db->executeUpdate("create table t (a)")); });
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                queue->inTransaction([&](QBDatabase *db, bool *) {
                    if (++running > 1)
                        overlapped = true;
                    db->executeUpdate("insert into t values (?)", t * 100 + i);
                    --running;
                });
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_FALSE(overlapped);
    int count = 0;
    queue->inDatabase([&](QBDatabase *db) { count = intForQuery(*db, "select count(*) from t"); });
    EXPECT_EQ(count, 100);
}

TEST_F(QBDatabaseQueueTest, ReentryIsRefusedAndTheOuterBlockGoesOn)
{
    auto queue = QBDatabaseQueue::databaseQueueWithPath(file("r.db"));
    ASSERT_NE(queue, nullptr);
    bool innerRan = false;
    bool outerFinished = false;
    queue->inDatabase([&](QBDatabase *) {
        queue->inDatabase([&](QBDatabase *) { innerRan = true; });
        queue->inTransaction([&](QBDatabase *, bool *) { innerRan = true; });
        EXPECT_TRUE(queue->inSavePoint([&](QBDatabase *, bool *) { innerRan = true; }).has_value());
        outerFinished = true;
    });
    EXPECT_FALSE(innerRan);
    EXPECT_TRUE(outerFinished);
}

TEST_F(QBDatabaseQueueTest, StopFlagSkipsWaitingBlocksAndReleasesTheirCallers)
{
    auto queue = QBDatabaseQueue::databaseQueueWithPath(file("s.db"));
    ASSERT_NE(queue, nullptr);
    std::promise<void> entered;
    std::promise<void> proceed;
    auto proceedFuture = proceed.get_future().share();
    std::thread busy([&] {
        queue->inDatabase([&](QBDatabase *) {
            entered.set_value();
            proceedFuture.wait();
        });
    });
    entered.get_future().wait();
    std::atomic<int> skippedRan{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            queue->inDatabase([&](QBDatabase *) { ++skippedRan; });
            queue->inTransaction([&](QBDatabase *, bool *) { ++skippedRan; });
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    queue->setStopOperations(true);
    proceed.set_value();
    busy.join();
    for (auto &waiter : waiters)
        waiter.join(); // every caller came back
    EXPECT_EQ(skippedRan, 0);

    bool savePointRan = false;
    queue->inSavePoint([&](QBDatabase *db, bool *) { savePointRan = db != nullptr; });
    EXPECT_TRUE(savePointRan);
    queue->close();
}

TEST_F(QBDatabaseQueueTest, RollbackFlagLeavesNoChange)
{
    auto queue = QBDatabaseQueue::databaseQueueWithPath(file("t.db"));
    ASSERT_NE(queue, nullptr);
    queue->inDatabase([](QBDatabase *db) { db->executeUpdate("create table t (a)"); });
    queue->inTransaction([](QBDatabase *db, bool *rollback) {
        db->executeUpdate("insert into t values (1)");
        *rollback = true;
    });
    queue->inDeferredTransaction(
        [](QBDatabase *db, bool *) { db->executeUpdate("insert into t values (2)"); });
    auto error = queue->inSavePoint([](QBDatabase *db, bool *rollback) {
        db->executeUpdate("insert into t values (3)");
        *rollback = true;
    });
    EXPECT_FALSE(error.has_value());
    int sum = 0;
    queue->inDatabase([&](QBDatabase *db) { sum = intForQuery(*db, "select sum(a) from t"); });
    EXPECT_EQ(sum, 2);

    // A block that commits ends its save point: the rollback it asks for cannot happen, and the
    // caller hears so instead of a success.
    error = queue->inSavePoint([](QBDatabase *db, bool *rollback) {
        db->executeUpdate("insert into t values (4)");
        db->executeStatements("COMMIT");
        *rollback = true;
    });
    EXPECT_TRUE(error.has_value());
    queue->inDatabase([&](QBDatabase *db) { sum = intForQuery(*db, "select sum(a) from t"); });
    EXPECT_EQ(sum, 6);
}

TEST_F(QBDatabaseQueueTest, KeyedQueueWritesAKeyedFileAndReopensWithoutKeyAfterClose)
{
    auto queue = QBDatabaseQueue::databaseQueueWithPathAndIsEncrypted(file("k.db"), false);
    ASSERT_NE(queue, nullptr);
    bool created = false;
    queue->inDatabase([&](QBDatabase *db) { created = db->executeUpdate("create table t (a)"); });
    EXPECT_TRUE(created);

    QBDatabase plain(file("k.db"));
    ASSERT_TRUE(plain.openWithOutKey());
    EXPECT_FALSE(plain.goodConnection());

    queue->close();
    bool reachedWithoutKey = true;
    queue->inDatabase([&](QBDatabase *db) { reachedWithoutKey = db && db->goodConnection(); });
    EXPECT_FALSE(reachedWithoutKey);
}

TEST_F(QBDatabaseQueueTest, ClosedQueueReopensOnDemandAndGivesNoConnectionWhenItCannot)
{
    QDir().mkpath(file("sub"));
    auto queue = QBDatabaseQueue::databaseQueueWithPath(file("sub/c.db"));
    ASSERT_NE(queue, nullptr);
    queue->inDatabase([](QBDatabase *db) { db->executeUpdate("create table t (a)"); });
    queue->close();
    bool found = false;
    queue->inDatabase([&](QBDatabase *db) { found = db && tableExists(*db, "t"); });
    EXPECT_TRUE(found);
    queue->close();
    QDir(file("sub")).removeRecursively();
    bool gotConnection = true;
    queue->inDatabase([&](QBDatabase *db) { gotConnection = db != nullptr; });
    EXPECT_FALSE(gotConnection);
}

// A write the storage refuses is kept for whoever reports the work as done; a write the data
// refuses (a constraint) is the caller's own business and is not.
TEST_F(QBDatabaseQueueTest, StorageFailuresAreKeptAcrossReopeningUntilCleared)
{
    auto queue = QBDatabaseQueue::databaseQueueWithPath(file("s.db"));
    ASSERT_NE(queue, nullptr);
    queue->inDatabase([](QBDatabase *db) {
        ASSERT_TRUE(db->executeUpdate("create table t (a unique)"));
        ASSERT_TRUE(db->executeUpdate("insert into t values (1)"));
        EXPECT_FALSE(db->executeUpdate("insert into t values (1)"));
        EXPECT_FALSE(db->executeStatements("insert into t values (1)"));
    });
    EXPECT_FALSE(queue->storageFailures()->first());

    auto reader = QBDatabaseQueue::databaseQueueWithPathFlags(file("s.db"), SQLITE_OPEN_READONLY);
    ASSERT_NE(reader, nullptr);
    reader->inDatabase([](QBDatabase *db) { EXPECT_FALSE(db->executeUpdate("insert into t values (2)")); });
    const auto failure = reader->storageFailures()->first();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code & 0xFF, SQLITE_READONLY);
    reader->close();
    reader->inDatabase([](QBDatabase *db) { EXPECT_FALSE(db->executeStatements("delete from t")); });
    EXPECT_EQ(reader->storageFailures()->first()->description, failure->description); // the first one stays
    reader->storageFailures()->clear();
    EXPECT_FALSE(reader->storageFailures()->first());
}

TEST_F(QBDatabaseQueueTest, AFullDiskIsAStorageFailure)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small file system";
    const QString folder = file("small");
    const SmallFileSystem disk(folder, "64k");
    ASSERT_TRUE(disk.isMounted()) << disk.error().toStdString();

    auto queue = QBDatabaseQueue::databaseQueueWithPath(folder + "/full.db");
    ASSERT_NE(queue, nullptr);
    int stored = 0;
    queue->inDatabase([&](QBDatabase *db) {
        ASSERT_TRUE(db->executeUpdate("create table t (a)"));
        const QByteArray row(1024, 'x');
        while (stored < 1000 && db->executeUpdate("insert into t values (?)", row))
            ++stored;
    });
    EXPECT_LT(stored, 1000);
    const auto failure = queue->storageFailures()->first();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code & 0xFF, SQLITE_FULL);
    EXPECT_EQ(failure->description, "database or disk is full");
}
