// The updater of a dedup account's mirror during a backup: batches of 100 to the account mirror
// while it is complete, to the checksum table while it is being downloaded, and the clean-up of the
// backup-state database after the backup.
#include "tests/engine/lists/ServerDatabaseMirrorUpdaterTestAccess.h"
#include "tests/engine/lists/ListsTestSupport.h"

#include "engine/database/QVServerDatabaseController.h"
#include "engine/lists/ServerDatabaseMirrorUpdater.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/OperationQueue.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/platform/SafeFile.h"

#include <QFileInfo>

namespace {

class ServerDatabaseUpdater : public testing::Test {
protected:
    void SetUp() override
    {
        UserDS *registry = UserDS::userDsObject();
        registry->setShouldUpdateDedupType(true);
        registry->setUserType(AccountType::DedupDBFetch, world.w.user);
        registry->setShouldUpdateDedupType(false);
        installServerDatabaseMirrors(*registry);
        // Each test has a folder of its own: the mirror kept from an earlier test is opened afresh.
        registry->setShouldRecreateAccountDB(true);
        mirror = registry->serverAccountDatabaseControllerForUser(world.w.user, world.w.profile);
        ASSERT_NE(mirror, nullptr);
        ASSERT_TRUE(QFileInfo::exists(mirror->accountDBPath()));
    }
    void TearDown() override { UserDS::userDsObject()->setServerDatabaseControllerFactory(nullptr); }

    static QVariantMap record(int i, int softLink = 0)
    {
        return {{"FILE_PATH", QStringLiteral("/Users/a/f%1").arg(i)},
                {"CHECKSUM", QStringLiteral("sum%1").arg(i)},
                {"FULLPATH_SEEKID", QStringLiteral("seek%1").arg(i)},
                {"VERSION", 1},
                {"SOFT_LINK", softLink}};
    }

    qint64 value(const std::shared_ptr<QBDatabaseQueue> &queue, const QString &sql)
    {
        qint64 n = -1;
        queue->inDatabase([&](QBDatabase *db) { n = longForQuery(*db, sql); });
        return n;
    }
    qint64 mirrorRows()
    {
        return value(QBDatabaseQueue::databaseQueueWithPath(mirror->accountDBPath()), "SELECT COUNT(*) FROM zpfile");
    }
    void markDownloading(bool downloading)
    {
        const QString marker = StandardPath::standardize(ZPLoggerSupport::stringWithFormat(
            ZPLocalizedString(QStringLiteral("AccountDBTempTextFile")), {world.w.user}));
        if (downloading)
            ASSERT_TRUE(SafeFile::replace(marker, QByteArray()));
        else
            QFile::remove(marker);
    }
    // Checksum rows of the backup, each waiting for its upload.
    void seedChecksums(int count)
    {
        world.database()->qbdbq()->inTransaction([&](QBDatabase *db, bool *) {
            for (int i = 0; i < count; ++i)
                db->executeUpdate("INSERT INTO zpchecksum (HASH_VALUE, BACKUP_STATUS) VALUES (?, 1)",
                                  QStringLiteral("sum%1").arg(i));
        });
    }

    ListsWorld world;
    std::shared_ptr<QVServerDatabaseController> mirror;
};

TEST_F(ServerDatabaseUpdater, UploadsReachTheMirrorInBatchesOf100AndTheRestAtCompletion)
{
    ServerDatabaseMirrorUpdater updater(world.w.user, world.w.profile);
    updater.startServerDBWatcher();
    for (int i = 0; i < 250; ++i)
        updater.addBackupRecords(record(i));
    ServerDatabaseMirrorUpdaterTestAccess::waitUntilIdle(updater);
    EXPECT_EQ(mirrorRows(), 200);
    EXPECT_TRUE(updater.hasPendingBackupRecords());

    updater.setCompletionStatus();
    ServerDatabaseMirrorUpdaterTestAccess::waitUntilIdle(updater);
    EXPECT_EQ(mirrorRows(), 250);
    EXPECT_EQ(updater.updateCount(), 250);
    EXPECT_FALSE(updater.hasPendingBackupRecords());
    EXPECT_FALSE(updater.isDBUpdateRunning());
}

TEST_F(ServerDatabaseUpdater, WhileTheMirrorDownloadsUploadsGoToTheChecksumTableAndLateOnesAreDropped)
{
    markDownloading(true);
    seedChecksums(250);
    ServerDatabaseMirrorUpdater updater(world.w.user, world.w.profile);
    updater.startServerDBWatcher();
    for (int i = 0; i < 250; ++i)
        updater.addBackupRecords(record(i));
    for (int i = 0; i < 120; ++i)
        updater.addLinkRecords(record(1000 + i, 1));
    updater.setCompletionStatus();
    ServerDatabaseMirrorUpdaterTestAccess::waitUntilIdle(updater);

    const auto database = world.database()->qbdbq();
    EXPECT_EQ(value(database, "SELECT COUNT(*) FROM zpchecksum WHERE BACKUP_STATUS = 0"), 200);
    EXPECT_EQ(value(database, "SELECT COUNT(*) FROM zpchecksum WHERE BACKUP_STATUS = 1"), 50);
    EXPECT_EQ(mirrorRows(), 0);
    markDownloading(false);
}

TEST_F(ServerDatabaseUpdater, TheEndOfTheBackupEmptiesTheChecksumTableAndResetsLinkMarksOfFilesNotBackedUp)
{
    world.addDedupRows({{world.data("a"), "x", 1}, {world.data("b"), "y", 0}});
    seedChecksums(3);
    world.database()->qbdbq()->inDatabase(
        [](QBDatabase *db) { db->executeUpdate("UPDATE zpfile SET LINK_CONSIDERED = 1"); });

    ServerDatabaseMirrorUpdater updater(world.w.user, world.w.profile);
    updater.setCompletionStatus();
    updater.updateMasterDBOnBackupCompletion();
    ServerDatabaseMirrorUpdaterTestAccess::waitUntilIdle(updater);

    const auto database = world.database()->qbdbq();
    EXPECT_EQ(value(database, "SELECT COUNT(*) FROM zpchecksum"), 0);
    EXPECT_EQ(value(database, "SELECT COUNT(*) FROM zpfile WHERE BACKUP_STATUS = 1 AND LINK_CONSIDERED != 0"), 0);
    EXPECT_EQ(value(database, "SELECT COUNT(*) FROM zpfile WHERE BACKUP_STATUS = 0 AND LINK_CONSIDERED = 1"), 1);
}

} // namespace
