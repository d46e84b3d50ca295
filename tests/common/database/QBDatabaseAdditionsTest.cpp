#include "tests/common/database/DatabaseTestSupport.h"

#include "common/database/QBDatabaseAdditions.h"

class QBDatabaseAdditionsTest : public DatabaseFolder {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.openWithOutKey());
        ASSERT_TRUE(db.executeUpdate("CREATE TABLE FILE_TABLE (NAME text, SIZE integer, DATA blob)"));
    }
    QBDatabase db;
};

TEST_F(QBDatabaseAdditionsTest, OneValueQueriesGiveEmptyValuesForNoRowsAndFailures)
{
    EXPECT_EQ(intForQuery(db, "select count(*) from FILE_TABLE"), 0);
    EXPECT_DOUBLE_EQ(doubleForQuery(db, "select sum(SIZE) from FILE_TABLE"), 0.0);
    EXPECT_EQ(intForQuery(db, "select count(*) from missing_table"), 0);
    EXPECT_EQ(db.lastErrorCode(), SQLITE_ERROR);
    ASSERT_TRUE(db.executeUpdate("insert into FILE_TABLE values (?, ?, ?)", QVariant(), 5, QByteArray("ab")));
    ASSERT_TRUE(db.executeUpdate("insert into FILE_TABLE values (?, ?, ?)", "second", 7, QByteArray()));
    EXPECT_TRUE(stringForQuery(db, "select NAME from FILE_TABLE where SIZE = 5").isNull());
    EXPECT_EQ(longForQuery(db, "select SIZE from FILE_TABLE order by SIZE"), 5); // first row only
    EXPECT_TRUE(boolForQuery(db, "select count(*) from FILE_TABLE where NAME = ?", "second"));
    EXPECT_EQ(dataForQuery(db, "select DATA from FILE_TABLE where SIZE = ?", 5), QByteArray("ab"));
    EXPECT_FALSE(db.hasOpenResultSets());
}

TEST_F(QBDatabaseAdditionsTest, SchemaChecks)
{
    EXPECT_TRUE(tableExists(db, "file_table"));
    EXPECT_FALSE(tableExists(db, "other"));
    EXPECT_TRUE(columnExistsInTableWithName(db, "size", "FILE_TABLE"));
    EXPECT_TRUE(columnExistsColumnName(db, "file_table", "Data"));
    EXPECT_FALSE(columnExistsInTableWithName(db, "nothing", "FILE_TABLE"));
    EXPECT_FALSE(columnExistsInTableWithName(db, "NAME", "x') union select 1,'NAME',3,4,5,6 --"));
    auto schema = getSchema(db);
    ASSERT_TRUE(schema && schema->next());
    EXPECT_EQ(schema->stringForColumn("name"), "FILE_TABLE");
    schema->close();
    EXPECT_FALSE(db.hasOpenResultSets());
}

TEST_F(QBDatabaseAdditionsTest, HeaderNumbers)
{
    setUserVersion(db, 7);
    EXPECT_EQ(userVersion(db), 7u);
    setApplicationIDString(db, "ZPDB");
    EXPECT_EQ(applicationID(db), 0x5A504442u);
    EXPECT_EQ(applicationIDString(db), "ZPDB");
}

TEST_F(QBDatabaseAdditionsTest, ValidateSqlChangesNothing)
{
    QBError error;
    EXPECT_FALSE(validateSQL(db, "creat table x (a)", &error));
    EXPECT_EQ(error.code, SQLITE_ERROR);
    EXPECT_FALSE(error.description.isEmpty());
    EXPECT_TRUE(validateSQL(db, "drop table FILE_TABLE"));
    EXPECT_TRUE(tableExists(db, "FILE_TABLE"));
}
