#include "tests/support/TestBundle.h"

#include "engine/legacy/LegacyDatabaseSource.h"

#include <gtest/gtest.h>

// Rows below a folder the profile's user cannot list or enter (at any depth) leave the page, with
// their bytes; each folder is asked once across pages.
TEST(LegacyDatabaseSource, RowsBelowFoldersTheUserCannotReachLeaveThePage)
{
    TestBundle bundle;
    QStringList asked;
    const auto mayList = [&](const QString &folder) {
        asked << folder;
        return folder != "/home/a/secret";
    };
    const auto row = [](const QString &path, int size) { return QVariantMap{{"FILE_PATH", path}, {"FILE_SIZE", size}}; };
    LegacyDatabaseFeed::Page page;
    page.rows = {row("/home/a/open.txt", 10), row("/home/a/secret/x", 20), row("/home/a/secret/deep/y", 30),
                 row("/home/a/secretive/z", 40)};
    page.bytes = 100;
    page.lastRowId = 9;
    QHash<QString, bool> known;

    const LegacyDatabaseSource::Hidden hidden = LegacyDatabaseSource::keepReachable(page, mayList, known);
    EXPECT_EQ(hidden.files, 2u);
    EXPECT_EQ(hidden.bytes, 50u);
    EXPECT_EQ(page.bytes, 50u);
    EXPECT_EQ(page.lastRowId, 9) << "the next page still starts after the last row read";
    ASSERT_EQ(page.rows.size(), 2);
    EXPECT_EQ(page.rows.at(0).value("FILE_PATH").toString(), "/home/a/open.txt");
    EXPECT_EQ(page.rows.at(1).value("FILE_PATH").toString(), "/home/a/secretive/z") << "a prefix is no parent";
    EXPECT_FALSE(asked.contains("/home/a/secret/deep")) << "below an unreachable folder nothing more is asked";

    const qsizetype before = asked.size();
    LegacyDatabaseFeed::Page next;
    next.rows = {row("/home/a/secret/again", 5), row("/home/a/more.txt", 1)};
    EXPECT_EQ(LegacyDatabaseSource::keepReachable(next, mayList, known).files, 1u);
    EXPECT_EQ(asked.size(), before) << "folders are asked once";

    LegacyDatabaseFeed::Page open = next;
    EXPECT_EQ(LegacyDatabaseSource::keepReachable(open, {}, known).files, 0u) << "no rule keeps every row";
}
