// The cleanup table's folder-tree and single-file matches: a folder takes every folder below it and
// nothing beside it, names with LIKE's own characters match only themselves, and a removal takes
// exactly what it names.
#include "tests/engine/operations/OperationsTestSupport.h"

#include "engine/cleanup/CleanupRemovals.h"
#include "engine/database/DataBaseController.h"
#include "common/database/QBDatabase.h"
#include "common/database/QBDatabaseQueue.h"
#include "common/database/QBResultSet.h"
#include "engine/database/QVServerDatabaseController.h"
#include "engine/foundation/UserDS.h"
#include "common/platform/SystemLocations.h"

#include <QFileInfo>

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

// Recording again: a row already there is kept as it is, while rows of the same name in another folder
// or another set, and new rows after a long run of them, are still added.
TEST_F(CleanupTable, RecordingAgainKeepsKnownRowsAndAddsNewOnes)
{
    db->updateSyncDateInZpfilescleanupForFiles(
        {QVariantMap{{"fileName", "/a/bc/three.txt"}, {"syncStatus", "when"}}}, w.profile, "Online");
    db->waitForCleanupWork();
    QStringList again = {"/a/bc/three.txt", "/a/c/one.txt"};
    for (int i = 0; i < 70; ++i)
        again << QStringLiteral("/n/%1.txt").arg(i);
    // A folder's known file beside a new one: the new one is added, the known one kept.
    again << "/a/b/one.txt"
          << "/a/bc/three.txt"
          << "/a/bc/beside.txt"
          << "/a/b/late.txt";
    db->updateCleanupTableWithFilePaths(again, w.profile, "Online");
    db->updateCleanupTableWithFilePaths({"/a/bc/three.txt"}, "other", "Online");

    EXPECT_EQ(db->fetchTotalFileCountFromZpfiles_cleanupforProfile(w.profile, "Online"), 7 + 1 + 70 + 2);
    EXPECT_EQ(db->fetchTotalFileCountFromZpfiles_cleanupforProfile("other", "Online"), 1);
    const QVariantList rows =
        db->fetchFilesForPeriodicCleanupFromDBWithBackupset({"/a/bc/three.txt"}, w.profile, "Online", "x");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().toMap().value("SYNC_DATE"), "when");
    EXPECT_EQ(fetched({"/a/c/", "/a/b/late.txt", "/a/bc/beside.txt", "/n/69.txt"}),
              QStringList({"/a/b/late.txt", "/a/bc/beside.txt", "/a/c/one.txt", "/n/69.txt"}));
}

// A production account's removals leave its cleanup table and, once the account mirror has been
// downloaded, the mirror's rows of this computer's folders; before that no mirror file is made.
TEST(CleanupRemovalsOfAProductionAccount, ReachTheDownloadedMirrorForThisComputerOnly)
{
    OperationWorld w;
    DataBaseController::AccountServices services;
    services.homeFolder = w.home();
    services.typeOfUser = [] { return AccountType::Plain; };
    services.currentMPCName = [] { return QStringLiteral("Mac"); };
    auto db = std::make_shared<DataBaseController>(w.user, w.profile, services);
    ASSERT_TRUE(db->initializeMainDataBase(true));
    UserDS *registry = UserDS::userDsObject();
    registry->setDatabaseControllerFactory([db](const QString &, const QString &, bool) { return db; });
    installServerDatabaseMirrors(*registry);
    const auto cleanupRows = [&] {
        QStringList paths;
        for (const QVariant &row :
             db->fetchFilesForPeriodicCleanupFromDBWithBackupset({"/"}, w.profile, "Online", "now"))
            paths << row.toMap().value("FILEPATH").toString();
        paths.sort();
        return paths;
    };
    db->updateCleanupTableWithFilePaths({"/a/b/one.txt", "/a/b/two.txt", "/a/c/three.txt"}, w.profile, "Online");

    const QString mirrorPath = QVServerDatabaseController::accountMirrorPathForUser(w.user);
    CleanupRemovals::removeDeletedFiles(w.user, w.profile, {"/a/b/one.txt"}, true, "Mac");
    db->waitForCleanupWork();
    EXPECT_EQ(cleanupRows(), QStringList({"/a/b/two.txt", "/a/c/three.txt"}));
    EXPECT_FALSE(QFileInfo::exists(mirrorPath)) << "no mirror is made for a removal";

    const auto mirror = registry->serverAccountDatabaseControllerForUser(w.user, w.profile);
    ASSERT_TRUE(mirror);
    const auto record = [](const QString &path, const QString &seek) {
        return QVariantMap{{"FILE_PATH", path}, {"CHECKSUM", seek}, {"FULLPATH_SEEKID", seek}, {"VERSION", "2"}};
    };
    ASSERT_TRUE(mirror->updateDataIntoAccountDB({record("/a/b/two.txt", "s1"), record("/a/c/three.txt", "s2"),
                                                 record("/d/four.txt", "s3")}));
    const auto onMirror = [&](const QString &sql) {
        QStringList values;
        auto queue = QBDatabaseQueue::databaseQueueWithPath(mirrorPath);
        EXPECT_NE(queue, nullptr);
        queue->inDatabase([&](QBDatabase *d) {
            auto rs = d->executeQuery(sql);
            while (rs && rs->next())
                values << rs->stringForColumnIndex(0);
        });
        values.sort();
        return values;
    };
    // Another computer of the account owns '/d/'.
    QBDatabaseQueue::databaseQueueWithPath(mirrorPath)->inDatabase([](QBDatabase *d) {
        ASSERT_TRUE(d->executeUpdate(
            QStringLiteral("UPDATE zpfolder SET MPC_NAME = CASE WHEN instr(NAME, '/d/') > 0 THEN 'Other' ELSE 'Mac' END")));
    });
    ASSERT_EQ(onMirror("SELECT NAME FROM zpfile"), QStringList({"'four.txt'", "'three.txt'", "'two.txt'"}));

    CleanupRemovals::removeDeletedFiles(w.user, w.profile, {"/a/b/", "/d/four.txt", ""}, true, "Mac");
    db->waitForCleanupWork();
    ASSERT_TRUE(mirror->updateRecordsAccountDBForIndexingWithFiles({}, w.profile, "Online")); // after the removal
    EXPECT_EQ(onMirror("SELECT NAME FROM zpfile"), QStringList({"'four.txt'", "'three.txt'"}));
    EXPECT_EQ(cleanupRows(), QStringList({"/a/c/three.txt"}));
    registry->setServerDatabaseControllerFactory(nullptr);
    registry->setDatabaseControllerFactory(nullptr);
}
