// The cleanup table's folder-tree and single-file matches: a folder takes every folder below it and
// nothing beside it, names with LIKE's own characters match only themselves, and a removal takes
// exactly what it names.
#include "OperationsTestSupport.h"

#include "database/DataBaseController.h"
#include "foundation/UserDS.h"
#include "platform/SystemLocations.h"

#include <gtest/gtest.h>

namespace {
struct CleanupTable : testing::Test {
    OperationWorld w;
    std::shared_ptr<DataBaseController> db;

    void SetUp() override
    {
        DataBaseController::AccountServices services;
        services.homeFolder = w.home();
        services.typeOfUser = [] { return AccountType::Dedup; };
        services.currentMPCName = [] { return QStringLiteral("Mac"); };
        db = std::make_shared<DataBaseController>(w.user, w.profile, services);
        ASSERT_TRUE(db->initializeMainDataBase(true));
        db->updateCleanupTableWithFilePaths({"/a/b/one.txt", "/a/b/deep/two.txt", "/a/bc/three.txt",
                                             "/a/x_y/four.txt", "/a/xzy/five.txt", "/a/100%/six.txt",
                                             "/a/b/one.txt", "", "/root.txt"},
                                            w.profile, "Online");
    }

    QStringList fetched(const QStringList &set)
    {
        QStringList paths;
        for (const QVariant &row :
             db->fetchFilesForPeriodicCleanupFromDBWithBackupset(set, w.profile, "Online", "stamp of now"))
            paths << row.toMap().value("FILEPATH").toString();
        paths.sort();
        return paths;
    }
};
} // namespace

TEST_F(CleanupTable, FoldersMatchTheirTreeAndFilesThemselves)
{
    const struct {
        QStringList set;
        QStringList rows;
    } cases[] = {
        {{"/a/b/"}, {"/a/b/deep/two.txt", "/a/b/one.txt"}},
        {{"/a/x_y/"}, {"/a/x_y/four.txt"}},
        {{"/a/100%/"}, {"/a/100%/six.txt"}},
        {{"/a/b/one.txt"}, {"/a/b/one.txt"}},
        {{"/root.txt"}, {"/root.txt"}},
        {{"/a/b/missing.txt"}, {}},
        {{"/"},
         {"/a/100%/six.txt", "/a/b/deep/two.txt", "/a/b/one.txt", "/a/bc/three.txt", "/a/x_y/four.txt",
          "/a/xzy/five.txt", "/root.txt"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fetched(c.set), c.rows) << qPrintable(c.set.join(","));
    for (const QVariant &row :
         db->fetchFilesForPeriodicCleanupFromDBWithBackupset({"/a/b/one.txt"}, w.profile, "Online", "x"))
        EXPECT_EQ(row.toMap().value("SYNC_DATE"), "NA")
            << "recording the same path twice leaves one fresh row";
}

TEST_F(CleanupTable, RemovalsTakeExactlyWhatTheyName)
{
    db->removeDeletedFilesFromZpfile_cleanup({"/a/b/", "/a/x_y/four.txt", "", "/a/none.txt"}, w.profile,
                                             "Online");
    db->waitForCleanupWork();
    EXPECT_EQ(fetched({"/"}),
              QStringList({"/a/100%/six.txt", "/a/bc/three.txt", "/a/xzy/five.txt", "/root.txt"}));

    db->updateSyncDateInZpfilescleanupForFiles(
        {QVariantMap{{"fileName", "/a/bc/three.txt"}, {"syncStatus", "when"}}}, w.profile, "Online");
    db->waitForCleanupWork();
    const QVariantList rows =
        db->fetchFilesForPeriodicCleanupFromDBWithBackupset({"/a/bc/three.txt"}, w.profile, "Online", "x");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().toMap().value("SYNC_DATE"), "when");
    EXPECT_EQ(db->fetchTotalFileCountFromZpfiles_cleanupforProfile(w.profile, "Online"), 4);
}
