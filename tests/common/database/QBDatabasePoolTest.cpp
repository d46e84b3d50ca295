#include "tests/common/database/DatabaseTestSupport.h"

#include "common/database/QBDatabaseAdditions.h"
#include "common/database/QBDatabasePool.h"

class QBDatabasePoolTest : public DatabaseFolder {};

TEST_F(QBDatabasePoolTest, MaximumLimitsLendingAndAReturnedConnectionIsLentAgain)
{
    auto pool = QBDatabasePool::databasePoolWithPath(file("p.db"));
    pool->setMaximumNumberOfDatabasesToCreate(1);
    auto first = pool->db();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(pool->db(), nullptr);
    EXPECT_EQ(pool->countOfCheckedOutDatabases(), 1u);
    pool->pushDatabaseBackInPool(first);
    EXPECT_EQ(pool->countOfCheckedInDatabases(), 1u);
    EXPECT_EQ(pool->db(), first);
    EXPECT_EQ(pool->countOfOpenDatabases(), 1u);
    pool->pushDatabaseBackInPool(first);
    try {
        pool->pushDatabaseBackInPool(first);
        FAIL() << "a second return went through";
    } catch (const QBDatabasePoolException &e) {
        EXPECT_STREQ(e.name(), "Database already in pool");
        EXPECT_STREQ(e.what(), "The QBDatabase being put back into the pool is already present in the pool");
    }
}

TEST_F(QBDatabasePoolTest, BlocksBorrowAndReturn)
{
    auto pool = QBDatabasePool::databasePoolWithPath(file("b.db"));
    pool->inDatabase([](QBDatabase *db) { db->executeUpdate("create table t (a)"); });
    pool->inTransaction([](QBDatabase *db, bool *rollback) {
        db->executeUpdate("insert into t values (1)");
        *rollback = true;
    });
    pool->inDeferredTransaction(
        [](QBDatabase *db, bool *) { db->executeUpdate("insert into t values (2)"); });
    // A save point rolled back leaves nothing; one the block ended itself cannot be rolled back,
    // which the caller hears.
    EXPECT_FALSE(pool->inSavePoint([](QBDatabase *db, bool *rollback) {
                         db->executeUpdate("insert into t values (3)");
                         *rollback = true;
                     })
                     .has_value());
    EXPECT_TRUE(pool->inSavePoint([](QBDatabase *db, bool *rollback) {
                        db->executeUpdate("insert into t values (4)");
                        db->executeStatements("COMMIT");
                        *rollback = true;
                    })
                    .has_value());
    int sum = -1;
    pool->inDatabase([&](QBDatabase *db) { sum = intForQuery(*db, "select sum(a) from t"); });
    EXPECT_EQ(sum, 6);
    EXPECT_EQ(pool->countOfCheckedOutDatabases(), 0u);
    pool->releaseAllDatabases();
    EXPECT_EQ(pool->countOfOpenDatabases(), 0u);
}

TEST_F(QBDatabasePoolTest, DelegateCanRefuseAConnection)
{
    struct Refusing : QBDatabasePoolDelegate {
        bool databasePoolShouldAddDatabaseToPool(QBDatabasePool *, QBDatabase *) override { return false; }
    } refusing;
    auto pool = QBDatabasePool::databasePoolWithPath(file("d.db"));
    pool->setDelegate(&refusing);
    EXPECT_EQ(pool->db(), nullptr);
    bool gotNone = false;
    pool->inDatabase([&](QBDatabase *db) { gotNone = db == nullptr; });
    EXPECT_TRUE(gotNone);
}
