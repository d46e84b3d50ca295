#include "tests/common/database/DatabaseTestSupport.h"
#include "tests/support/TestBundle.h"

#include "common/database/QBDatabaseAdditions.h"
#include "common/database/QBResultSet.h"
#include "common/platform/PropertyList.h"

#include <QFile>
#include <QTimeZone>

#include <chrono>
#include <thread>

using Clock = std::chrono::steady_clock;

class QBDatabaseTest : public DatabaseFolder {};

TEST_F(QBDatabaseTest, OpensClosesAndReopensTheSameObject)
{
    QBDatabase db(file("a.db"));
    EXPECT_FALSE(db.databaseExists());
    EXPECT_FALSE(db.goodConnection());
    ASSERT_TRUE(db.openWithOutKey());
    sqlite3 *handle = db.sqliteHandle();
    EXPECT_TRUE(db.openWithOutKey()); // a second open changes nothing
    EXPECT_EQ(db.sqliteHandle(), handle);
    EXPECT_TRUE(db.goodConnection());
    EXPECT_TRUE(db.close());
    EXPECT_TRUE(db.close());
    EXPECT_FALSE(db.executeUpdate("create table t (a)"));
    EXPECT_EQ(db.executeQuery("select 1"), nullptr);
    ASSERT_TRUE(db.openWithOutKey());
    EXPECT_TRUE(db.executeUpdate("create table t (a)"));
}

TEST_F(QBDatabaseTest, SqlitePathForms)
{
    EXPECT_EQ(QBDatabase().sqlitePath(), QByteArray(":memory:"));
    EXPECT_EQ(QBDatabase(QString("")).sqlitePath(), QByteArray(""));
    EXPECT_EQ(QBDatabase(file("x.db")).sqlitePath(), QFile::encodeName(file("x.db")));
}

TEST_F(QBDatabaseTest, KeyedFileOpensWithTheRightKeyOnly)
{
    {
        QBDatabase db(file("keyed.db"));
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.executeUpdate("create table t (a)"));
        ASSERT_TRUE(db.executeUpdate("insert into t values (?)", 42));
    }
    {
        QBDatabase db(file("keyed.db"));
        ASSERT_TRUE(db.open());
        EXPECT_TRUE(db.goodConnection());
        EXPECT_EQ(intForQuery(db, "select a from t"), 42);
    }
    {
        // Without a key the file is not a database: statements fail at prepare.
        QBDatabase db(file("keyed.db"));
        ASSERT_TRUE(db.openWithOutKey());
        EXPECT_FALSE(db.goodConnection());
        EXPECT_EQ(db.lastErrorCode(), SQLITE_NOTADB);
        EXPECT_EQ(db.executeQuery("select a from t"), nullptr);
    }
    {
        QBDatabase db(file("keyed.db"));
        ASSERT_TRUE(db.openWithOutKey());
        ASSERT_TRUE(db.setKey("wrong key"));
        EXPECT_FALSE(db.goodConnection());
        EXPECT_FALSE(db.executeUpdate("insert into t values (1)"));
        EXPECT_TRUE(db.close());
    }
}

TEST_F(QBDatabaseTest, RemoveKeyTurnsTheFileIntoPlainSqlite)
{
    {
        QBDatabase db(file("k.db"));
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.executeUpdate("create table t (a)"));
        ASSERT_TRUE(db.executeUpdate("insert into t values (5)"));
        ASSERT_TRUE(db.removeKey());
        EXPECT_EQ(intForQuery(db, "select a from t"), 5); // the connection goes on, now plain
    }
    QFile f(file("k.db"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(15).startsWith("SQLite format 3"));
    QBDatabase plain(file("k.db"));
    ASSERT_TRUE(plain.openWithOutKey());
    EXPECT_TRUE(tableExists(plain, "t"));
}

TEST_F(QBDatabaseTest, TheFixedKeyComesFromTheSecretsFileWhenOneIsThere)
{
    TestBundle bundle;
    const QString secrets = bundle.pathForKey("BuiltInSecretsFilePath");
    ASSERT_TRUE(PropertyList::write(secrets, QVariantMap{{"DatabaseKey", "replacement"}}));
    QFile::setPermissions(secrets,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    {
        QBDatabase db(file("s.db"));
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.executeUpdate("create table t (a)"));
    }
    QBDatabase withReplacement(file("s.db"));
    ASSERT_TRUE(withReplacement.openWithOutKey());
    ASSERT_TRUE(withReplacement.setKey("replacement"));
    EXPECT_TRUE(withReplacement.goodConnection());

    // A secrets file that anyone may write is not trusted: the built-in key applies.
    QFile::setPermissions(secrets, QFile::permissions(secrets) | QFile::WriteOther);
    QBDatabase builtIn(file("b.db"));
    ASSERT_TRUE(builtIn.open());
    ASSERT_TRUE(builtIn.executeUpdate("create table t (a)"));
    builtIn.close();
    QBDatabase check(file("b.db"));
    ASSERT_TRUE(check.openWithOutKey());
    ASSERT_TRUE(check.setKey("9e3d2a64"));
    EXPECT_TRUE(check.goodConnection());
}

TEST_F(QBDatabaseTest, BindsEachKindOfValueAsDocumented)
{
    QBDatabase db;
    ASSERT_TRUE(db.openWithOutKey());
    ASSERT_TRUE(db.executeUpdate("create table t (k, v)"));
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1'700'000'000'500, QTimeZone::utc());
    struct Case {
        const char *name;
        QVariant value;
        const char *type;
    };
    const Case cases[] = {
        {"null", QVariant(), "null"},
        {"marker", QBNull(), "null"},
        {"nullString", QVariant(QString()), "null"},
        {"emptyString", QVariant(QString("")), "text"},
        {"emptyBlob", QVariant(QByteArray("")), "blob"},
        {"blob", QVariant(QByteArray("\x01\x02", 2)), "blob"},
        {"bool", QVariant(true), "integer"},
        {"schar", QVariant::fromValue<signed char>(65), "integer"},
        {"uchar", QVariant::fromValue<uchar>(200), "integer"},
        {"uint", QVariant::fromValue<uint>(4'000'000'000u), "integer"},
        {"ulonglong", QVariant::fromValue<qulonglong>(~0ull), "integer"},
        {"float", QVariant::fromValue<float>(1.5f), "real"},
        {"date", QVariant(date), "real"},
        {"string", QVariant(QString("Grüße")), "text"},
    };
    for (const auto &c : cases)
        ASSERT_TRUE(db.executeUpdate("insert into t values (?, ?)", c.name, c.value)) << c.name;
    for (const auto &c : cases)
        EXPECT_EQ(stringForQuery(db, "select typeof(v) from t where k = ?", c.name), c.type) << c.name;

    EXPECT_EQ(longForQuery(db, "select v from t where k = 'schar'"), 1); // signed char is a boolean
    EXPECT_EQ(longForQuery(db, "select v from t where k = 'uchar'"), 200);
    EXPECT_EQ(longForQuery(db, "select v from t where k = 'uint'"), 4'000'000'000LL);
    EXPECT_EQ(longForQuery(db, "select v from t where k = 'ulonglong'"), -1); // the 64-bit pattern
    EXPECT_DOUBLE_EQ(doubleForQuery(db, "select v from t where k = 'date'"), 1'700'000'000.5);
    EXPECT_EQ(dateForQuery(db, "select v from t where k = 'date'"), date);
    EXPECT_EQ(stringForQuery(db, "select v from t where k = 'string'"), "Grüße");

    db.setDateFormat(QBDatabase::storeableDateFormat("yyyy-MM-dd HH:mm:ss"));
    ASSERT_TRUE(db.executeUpdate("insert into t values ('fdate', ?)", date));
    EXPECT_EQ(stringForQuery(db, "select v from t where k = 'fdate'"), "2023-11-14 22:13:20");
    EXPECT_EQ(dateForQuery(db, "select v from t where k = 'fdate'"), date.addMSecs(-500));
}

TEST_F(QBDatabaseTest, WrongArgumentCountsFailAndLeaveTheConnectionUsable)
{
    QBDatabase db;
    ASSERT_TRUE(db.openWithOutKey());
    ASSERT_TRUE(db.executeUpdate("create table t (a, b)"));
    EXPECT_FALSE(db.executeUpdateWithArgumentsInArray("insert into t values (?, ?)", {1}));
    EXPECT_FALSE(db.executeUpdate("insert into t values (?, ?)", 1));
    EXPECT_TRUE(
        db.executeUpdateWithArgumentsInArray("insert into t values (?, ?)", {1, 2, 3})); // extras ignored
    EXPECT_EQ(intForQuery(db, "select count(*) from t"), 1);

    const QString named = "select count(*) from t where a = :a and b = :b";
    auto rs = db.executeQueryWithParameterDictionary(named, {{"a", 1}, {"b", 2}, {"unused", 9}});
    ASSERT_NE(rs, nullptr);
    ASSERT_TRUE(rs->next());
    EXPECT_EQ(rs->intForColumnIndex(0), 1);
    rs->close();
    EXPECT_EQ(db.executeQueryWithParameterDictionary(named, {{"a", 1}}), nullptr);
    EXPECT_TRUE(
        db.executeUpdateWithParameterDictionary("insert into t values (:a, :b)", {{"a", 5}, {"b", 6}}));
}

TEST_F(QBDatabaseTest, UpdateWithAQueryThatYieldsARowFails)
{
    QBDatabase db;
    ASSERT_TRUE(db.openWithOutKey());
    EXPECT_FALSE(db.executeUpdate("select 1"));
    EXPECT_TRUE(db.executeUpdate("create table t (a)"));
    EXPECT_FALSE(db.hasOpenResultSets());
}

TEST_F(QBDatabaseTest, PrepareFailureFillsTheErrorOfTheUpdate)
{
    QBDatabase db;
    ASSERT_TRUE(db.openWithOutKey());
    QBError error;
    EXPECT_FALSE(db.executeUpdateWithErrorAndBindings("insert into missing values (?)", &error, 1));
    EXPECT_EQ(error.domain, "QBDatabase");
    EXPECT_EQ(error.code, SQLITE_ERROR);
    EXPECT_TRUE(error.description.contains("missing"));
    EXPECT_TRUE(db.hadError());
}

TEST_F(QBDatabaseTest, ConstraintFailureLeavesItsCodeReadable)
{
    QBDatabase db;
    ASSERT_TRUE(db.openWithOutKey());
    ASSERT_TRUE(db.executeUpdate("create table t (a unique)"));
    ASSERT_TRUE(db.executeUpdate("insert into t values (1)"));
    EXPECT_FALSE(db.executeUpdate("insert into t values (1)"));
    EXPECT_EQ(db.lastErrorCode(), SQLITE_CONSTRAINT);
    EXPECT_TRUE(db.executeUpdate("insert into t values (2)"));
    EXPECT_EQ(db.lastInsertRowId(), 2);
    EXPECT_EQ(db.changes(), 1);
}

TEST_F(QBDatabaseTest, ASecondExecuteFromInsideACallBackIsRefused)
{
    QBDatabase db;
    ASSERT_TRUE(db.openWithOutKey());
    ASSERT_TRUE(db.executeUpdate("create table t (a)"));
    bool updateRefused = false;
    bool queryRefused = false;
    db.makeFunctionNamed("reenter", 0, [&](sqlite3_context *context, int, sqlite3_value **) {
        updateRefused = !db.executeUpdate("create table inner_t (a)");
        queryRefused = db.executeQuery("select 1") == nullptr && db.changes() == 0;
        sqlite3_result_int(context, 7);
    });
    // The update steps inside the guard, so the call-back's own calls are turned away.
    EXPECT_TRUE(db.executeUpdate("insert into t values (reenter())"));
    EXPECT_TRUE(updateRefused);
    EXPECT_TRUE(queryRefused);
    EXPECT_FALSE(tableExists(db, "inner_t"));
    EXPECT_EQ(intForQuery(db, "select a from t"), 7);
}

TEST_F(QBDatabaseTest, TransactionsAndSavePoints)
{
    QBDatabase db(file("t.db"));
    ASSERT_TRUE(db.openWithOutKey());
    ASSERT_TRUE(db.executeUpdate("create table t (a)"));
    ASSERT_TRUE(db.beginTransaction());
    EXPECT_TRUE(db.inTransaction());
    EXPECT_FALSE(db.beginDeferredTransaction()); // transactions do not nest
    ASSERT_TRUE(db.executeUpdate("insert into t values (1)"));
    ASSERT_TRUE(db.rollback());
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(intForQuery(db, "select count(*) from t"), 0);

    auto error = db.inSavePoint([&](bool *rollback) {
        db.executeUpdate("insert into t values (2)");
        *rollback = true;
    });
    EXPECT_FALSE(error.has_value());
    EXPECT_EQ(intForQuery(db, "select count(*) from t"), 0);
    error = db.inSavePoint([&](bool *) { db.executeUpdate("insert into t values (3)"); });
    EXPECT_FALSE(error.has_value());
    EXPECT_EQ(intForQuery(db, "select count(*) from t"), 1);

    // Quotes in a save-point name stay inside the name.
    EXPECT_TRUE(db.startSavePointWithName("it's"));
    EXPECT_TRUE(db.releaseSavePointWithName("it's"));
    QBError releaseError;
    EXPECT_FALSE(db.releaseSavePointWithName("never started", &releaseError));
    EXPECT_EQ(releaseError.code, SQLITE_ERROR);
}

TEST_F(QBDatabaseTest, BusyWaitRetriesUntilTheLockGoesAndGivesUpAfterItsLimit)
{
    QBDatabase holder(file("busy.db"));
    ASSERT_TRUE(holder.openWithOutKey());
    ASSERT_TRUE(holder.executeUpdate("create table t (a)"));
    ASSERT_TRUE(holder.beginTransaction());

    QBDatabase waiter(file("busy.db"));
    ASSERT_TRUE(waiter.openWithOutKey());
    waiter.setMaxBusyRetryTimeInterval(0.3);
    auto start = Clock::now();
    EXPECT_FALSE(waiter.executeUpdate("insert into t values (1)"));
    EXPECT_EQ(waiter.lastErrorCode(), SQLITE_BUSY);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));

    waiter.setMaxBusyRetryTimeInterval(0); // no handler: busy at once
    EXPECT_FALSE(waiter.executeUpdate("insert into t values (1)"));
    EXPECT_EQ(waiter.lastErrorCode(), SQLITE_BUSY);

    waiter.setMaxBusyRetryTimeInterval(5.0);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        holder.commit();
    });
    EXPECT_TRUE(waiter.executeUpdate("insert into t values (1)"));
    release.join();
    EXPECT_EQ(intForQuery(holder, "select count(*) from t"), 1);
}

TEST_F(QBDatabaseTest, MultiStatementRunWithAndWithoutRowBlock)
{
    QBDatabase db;
    ASSERT_TRUE(db.openWithOutKey());
    EXPECT_TRUE(db.executeStatements(
        "create table t (a, b); insert into t values (1, null); insert into t values (2, 'x');"));
    QList<QVariantMap> rows;
    EXPECT_TRUE(
        db.executeStatementsWithResultBlock("select a, b from t order by a", [&](const QVariantMap &row) {
            rows.append(row);
            return 0;
        }));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value("a").toString(), "1");
    EXPECT_TRUE(QBIsNull(rows[0].value("b")));
    EXPECT_EQ(rows[1].value("b").toString(), "x");
    EXPECT_FALSE(
        db.executeStatementsWithResultBlock("select a from t", [](const QVariantMap &) { return 1; }));
    EXPECT_FALSE(db.executeStatements("insert into t values (3, 3); bogus statement;"));
}

TEST_F(QBDatabaseTest, CloseWithOpenResultSetsClosesThem)
{
    QBDatabase db(file("c.db"));
    ASSERT_TRUE(db.openWithOutKey());
    ASSERT_TRUE(
        db.executeStatements("create table t (a); insert into t values (1); insert into t values (2);"));
    auto rs = db.executeQuery("select a from t");
    ASSERT_NE(rs, nullptr);
    ASSERT_TRUE(rs->next());
    EXPECT_TRUE(db.hasOpenResultSets());
    EXPECT_TRUE(db.close());
    EXPECT_FALSE(rs->next());
    EXPECT_EQ(rs->intForColumnIndex(0), 0);
}

TEST(QBDatabaseVersion, LibraryInformation)
{
    EXPECT_EQ(QBDatabase::QBDBUserVersion(), "2.3");
    EXPECT_EQ(QBDatabase::QBDBVersion(), 0x230u);
    EXPECT_TRUE(QBDatabase::isSQLiteThreadSafe());
    EXPECT_TRUE(QBDatabase::sqliteLibVersion().startsWith("3."));
}
