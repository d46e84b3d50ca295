#include "tests/common/database/DatabaseTestSupport.h"

#include "common/database/QBDatabaseAdditions.h"
#include "common/database/QBResultSet.h"
#include "common/database/QBStatement.h"

#include <QObject>

class QBResultSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.openWithOutKey());
        ASSERT_TRUE(db.executeStatements(
            "create table T (ID integer, NAME text, SIZE integer, RATIO real, DATA blob);"
            "insert into T values (1, 'one', 3221225472, 0.5, x'0102');"
            "insert into T values (2, null, null, null, x'');"));
    }
    QBDatabase db;
};

TEST_F(QBResultSetTest, TypedGettersByIndexAndByNameInAnyCase)
{
    auto rs = db.executeQuery("select ID, NAME, SIZE, RATIO, DATA from T where ID = ?", 1);
    ASSERT_NE(rs, nullptr);
    ASSERT_TRUE(rs->next());
    EXPECT_TRUE(rs->hasAnotherRow());
    EXPECT_EQ(rs->columnCount(), 5);
    EXPECT_EQ(rs->columnNameForIndex(1), "NAME");
    EXPECT_EQ(rs->columnIndexForName("name"), 1);
    EXPECT_EQ(rs->stringForColumn("name"), "one");
    EXPECT_EQ(rs->longLongIntForColumn("Size"), 3221225472LL); // 3 GiB survives
    EXPECT_EQ(rs->unsignedLongLongIntForColumnIndex(2), 3221225472ULL);
    EXPECT_DOUBLE_EQ(rs->doubleForColumn("ratio"), 0.5);
    EXPECT_TRUE(rs->boolForColumnIndex(0));
    EXPECT_EQ(rs->dataForColumn("data"), QByteArray("\x01\x02", 2));
    EXPECT_STREQ(rs->UTF8StringForColumnName("NAME"), "one");
    EXPECT_EQ(rs->objectForColumnIndex(0).metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(rs->objectForColumnIndex(3).metaType().id(), QMetaType::Double);
    EXPECT_EQ((*rs)["NAME"].toString(), "one");

    EXPECT_EQ(rs->columnIndexForName("nothing"), -1);
    EXPECT_TRUE(rs->stringForColumn("nothing").isNull());
    EXPECT_EQ(rs->intForColumn("nothing"), 0);
    EXPECT_FALSE(rs->next());
    EXPECT_FALSE(rs->hasAnotherRow());
}

TEST_F(QBResultSetTest, NullAndZeroLengthBlobReadDifferently)
{
    auto rs = db.executeQuery("select NAME, DATA from T where ID = 2");
    ASSERT_TRUE(rs && rs->next());
    EXPECT_TRUE(rs->columnIndexIsNull(0));
    EXPECT_TRUE(rs->stringForColumnIndex(0).isNull());
    EXPECT_EQ(rs->intForColumnIndex(0), 0);
    EXPECT_TRUE(QBIsNull(rs->objectForColumnIndex(0)));
    EXPECT_FALSE(rs->columnIndexIsNull(1));
    EXPECT_TRUE(rs->dataForColumnIndex(1).isNull());
    const QByteArray view = rs->dataNoCopyForColumnIndex(1);
    EXPECT_FALSE(view.isNull());
    EXPECT_TRUE(view.isEmpty());
}

TEST_F(QBResultSetTest, NoRowsClosesTheResultSetAtOnce)
{
    auto rs = db.executeQuery("select * from T where ID = 99");
    ASSERT_NE(rs, nullptr);
    EXPECT_TRUE(db.hasOpenResultSets());
    EXPECT_FALSE(rs->next());
    EXPECT_FALSE(db.hasOpenResultSets());
    EXPECT_FALSE(rs->next());
}

TEST_F(QBResultSetTest, WholeRowFormsAndDuplicateColumnNames)
{
    auto rs = db.executeQuery("select ID as X, NAME as X, SIZE from T where ID = 1");
    ASSERT_TRUE(rs && rs->next());
    const QVariantMap row = rs->resultDictionary();
    EXPECT_EQ(row.size(), 2);
    EXPECT_EQ(row.value("X").toString(), "one"); // the later column wins
    const QVariantMap lower = rs->resultDict();
    EXPECT_EQ(lower.value("size").toLongLong(), 3221225472LL);
    EXPECT_EQ(lower.value("x").toString(), "one");
    rs->close();
    EXPECT_TRUE(rs->resultDictionary().isEmpty());
}

TEST_F(QBResultSetTest, KvcMagicSetsPropertiesNamedLikeColumns)
{
    QObject target;
    auto rs = db.executeQuery("select ID, NAME, SIZE from T order by ID");
    ASSERT_TRUE(rs && rs->next());
    rs->kvcMagic(&target);
    EXPECT_EQ(target.property("NAME").toString(), "one");
    EXPECT_EQ(target.property("SIZE").toString(), "3221225472");
    ASSERT_TRUE(rs->next());
    target.setProperty("NAME", "kept");
    rs->kvcMagic(&target);
    EXPECT_EQ(target.property("NAME").toString(), "kept"); // NULL columns are left alone
}

TEST_F(QBResultSetTest, CachedStatementIsReusedAndCounted)
{
    db.setShouldCacheStatements(true);
    const QString sql = "select NAME from T where ID = ?";
    for (int i = 0; i < 2; ++i) {
        auto rs = db.executeQuery(sql, 1);
        ASSERT_TRUE(rs && rs->next());
        EXPECT_EQ(rs->stringForColumnIndex(0), "one");
    }
    ASSERT_EQ(db.cachedStatements().value(sql).size(), 1);
    const auto statement = db.cachedStatements().value(sql).first();
    EXPECT_EQ(statement->useCount(), 2);
    EXPECT_TRUE(statement->description().contains("2 hit(s) for query " + sql));

    // While one result set reads the cached statement, a second query gets a fresh one.
    auto first = db.executeQuery(sql, 1);
    auto second = db.executeQuery(sql, 2);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(db.cachedStatements().value(sql).size(), 2);
    EXPECT_TRUE(first->next() && second->next());
    EXPECT_EQ(first->stringForColumnIndex(0), "one");
    EXPECT_TRUE(second->columnIndexIsNull(0));
    first.reset();
    second.reset();
    db.close();
    EXPECT_TRUE(db.cachedStatements().isEmpty());
}
