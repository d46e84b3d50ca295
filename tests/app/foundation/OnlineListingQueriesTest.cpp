// The rsync path query over the account's listing database.
#include "app/foundation/OnlineListingQueries.h"

#include "tests/support/TestBundle.h"
#include "common/database/QBDatabase.h"
#include "common/database/QVDatabaseWrapper.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

TEST(OnlineListingQueries, RsyncPathsBelowAPrefixInTheirStoredForm)
{
    TestBundle bundle{MainBundle::Application::Windowed};
    const QString folder = bundle.root() + "/ldb";
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_FALSE(OnlineListingQueries::getAllEntriesFromMainDBForRsyncWithPathLike("/a", folder, "alice"))
        << "no database";
    {
        QBDatabase db(folder + "/alice.zp");
        ASSERT_TRUE(db.openWithOutKey());
        ASSERT_TRUE(db.executeUpdate(QVDatabaseWrapper::kCreateMainTable));
        ASSERT_TRUE(db.beginTransaction());
        // The stored form: two leading backslashes, quotes doubled.
        for (const char *stored : {R"(\\it''s\f)", R"(\\a_x\c)", R"(\\abx\c)", R"(\\c\d)"})
            ASSERT_TRUE(db.executeUpdate("INSERT INTO FILE_TABLE VALUES(?,?,?,?,?,?,?,?)", QString(stored), "d",
                                         qint64(1), "", "", false, "NA", "NA"));
        ASSERT_TRUE(db.commit());
        db.close();
    }
    const auto query = [&](const char *path) {
        return OnlineListingQueries::getAllEntriesFromMainDBForRsyncWithPathLike(path, folder, "alice");
    };
    EXPECT_EQ(query("/it's").value(), QStringList{"it's/f"});
    EXPECT_EQ(query("/a_x").value(), QStringList{"a_x/c"}) << "\"_\" is no wildcard";
    EXPECT_EQ(query("/c").value(), QStringList{"c/d"});
    EXPECT_EQ(query("/nothing").value(), QStringList{});
    EXPECT_EQ(QVDatabaseWrapper::ldbWindowsPathWithString(QString(), true), "");
}

} // namespace
