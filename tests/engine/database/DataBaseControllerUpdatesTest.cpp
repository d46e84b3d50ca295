#include "tests/engine/database/ControllerFixture.h"

#include <future>
#include <thread>

class DataBaseControllerUpdatesTest : public ControllerFixture {};

TEST_F(DataBaseControllerUpdatesTest, PerFileResultInsertsWithTheFolderWalkThenUpdatesInPlace)
{
    auto controller = make(true, 1);
    const QString file = makeFile("u/a/b/photo.png");
    QVariantMap record = result(file, "abc");
    record["CHECKSUM_FOLDERSEEKID"] = "folder-seek";
    record["CONSIDERED"] = 1;
    ASSERT_TRUE(controller->insertChecksumConsideredAndBackupstatusInZpfile({record}, kProfile, "Local",
                                                                            false, false));
    // The file's own folder takes the reported seek id, the ancestors an empty one.
    EXPECT_EQ(
        value(controller->qbdbq(), "SELECT SEEK_ID FROM zpfolder WHERE NAME = ?", {stored(data("u/a/b"))}),
        "folder-seek");
    EXPECT_EQ(
        value(controller->qbdbq(), "SELECT SEEK_ID FROM zpfolder WHERE NAME = ?", {stored(data("u/a"))}), "");
    const QVariantMap row = rows(controller->qbdbq(), "SELECT * FROM zpfile")[0].toMap();
    EXPECT_EQ(row.value("NAME"), "'photo.png'");
    EXPECT_EQ(row.value("HASH_VALUE"), "abc");
    EXPECT_EQ(row.value("BKSET_NAME"), "Default Backupset_alice"); // "Local" writes the profile's one set
    EXPECT_EQ(row.value("BKSET_LMD"), "NA");
    EXPECT_EQ(row.value("SYNC_DATE"), "NA");
    EXPECT_EQ(row.value("THUMB").toInt(), 1);
    EXPECT_EQ(row.value("CONSIDERED").toInt(), 1);
    EXPECT_EQ(row.value("FULLPATHSEEK_ID"), "p:" + file);

    // A second report of the same file changes every column but its identity.
    record["CHECKSUM_VALUE"] = "def";
    record["CHECKSUM_FILESIZE"] = 5368709120LL;
    record["BACKUP_STATUS"] = 0;
    record["LINK_CONSIDERED"] = -1;
    record.remove("CDP_CONSIDERED"); // a missing mark is written as 0, not NULL
    ASSERT_TRUE(controller->insertChecksumConsideredAndBackupstatusInZpfile({record}, kProfile, kOnline,
                                                                            false, false));
    const QVariantList after = rows(controller->qbdbq(), "SELECT * FROM zpfile");
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after[0].toMap().value("FILEID"), row.value("FILEID"));
    EXPECT_EQ(after[0].toMap().value("HASH_VALUE"), "def");
    EXPECT_EQ(after[0].toMap().value("FILE_SIZE").toLongLong(), 5368709120LL);
    EXPECT_EQ(after[0].toMap().value("BACKUP_STATUS").toInt(), 0);
    EXPECT_EQ(after[0].toMap().value("LINK_CONSIDERED").toInt(), -1);
    EXPECT_FALSE(after[0].toMap().value("CDP_CONSIDERED").isNull());
    EXPECT_EQ(after[0].toMap().value("CDP_CONSIDERED").toInt(), 0);
    EXPECT_FALSE(trace("DeduplicationTraceFilePath").contains("InsertRecords Error code"));
}

TEST_F(DataBaseControllerUpdatesTest, FolderSeekIdDecidesWhetherANewFolderIsMade)
{
    auto controller = make(true, 2);
    const QString inNew = data("n/fresh/x.txt");
    QVariantMap noSeek = result(inNew, "h1");
    noSeek["CHECKSUM_FOLDERSEEKID"] = "";
    controller->insertChecksumConsideredAndBackupstatusInZpfile({noSeek}, kProfile, kOnline, false, false);
    // The folder is not made, its parent is, and the file is skipped.
    EXPECT_EQ(
        value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfolder WHERE NAME = ?", {stored(data("n/fresh"))})
            .toInt(),
        0);
    EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfolder WHERE NAME = ?", {stored(data("n"))})
                  .toInt(),
              1);
    EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfile").toInt(), 0);
    EXPECT_TRUE(trace("DeduplicationTraceFilePath").contains("Incorrect information received with info"));

    // New-line results make the folder without a seek id.
    controller->insertChecksumConsideredAndBackupstatusInZpfile({noSeek}, kProfile, kOnline, true, false);
    EXPECT_EQ(column(controller->qbdbq(), inNew, "HASH_VALUE"), "h1");

    // A file directly in "/" sets the root row's seek id.
    controller->insertChecksumConsideredAndBackupstatusInZpfile({result("/top.txt", "h2")}, kProfile, kOnline,
                                                                false, false);
    EXPECT_EQ(value(controller->qbdbq(), "SELECT SEEK_ID FROM zpfolder WHERE NAME = '''/'''"), "fs");
    EXPECT_EQ(column(controller->qbdbq(), "/top.txt", "HASH_VALUE"), "h2");
}

TEST_F(DataBaseControllerUpdatesTest, PendingDeleteAllHoldsBackThePerFileUpdate)
{
    auto controller = make(true, 2);
    std::promise<void> holding;
    std::promise<void> release;
    std::thread holder([&] {
        controller->qbdbq()->inDatabase([&](QBDatabase *) {
            holding.set_value();
            release.get_future().wait();
        });
    });
    holding.get_future().wait();
    std::thread deleter([&] { controller->deleteAllRecordsforProfileName(kProfile, kOnline); });
    while (DataBaseControllerTestAccess::toDeleteProfileBackupSetType(*controller).isEmpty())
        std::this_thread::yield();
    QBDatabase side(controller->dbPath());
    ASSERT_TRUE(side.openWithOutKey());
    EXPECT_TRUE(controller->setFileAndChecksumConsideredAndBackupstatusInZpfile(
        {result(data("d/1"), "h")}, kProfile, &side, kOnline, true, false));
    EXPECT_EQ(intForQuery(side, "SELECT COUNT(*) FROM zpfile"), 0);
    side.close();
    release.set_value();
    holder.join();
    deleter.join();
}

TEST_F(DataBaseControllerUpdatesTest, NarrowUpdatesSetTheirOwnColumns)
{
    auto controller = make(true, 1);
    const QString file = data("w/f");
    struct Case {
        const char *name;
        std::function<bool(const QVariantList &)> update;
        QString checksum; // expected HASH_VALUE afterwards
        int status;       // expected BACKUP_STATUS
        int considered;   // expected CONSIDERED
        int link;         // expected LINK_CONSIDERED
    };
    const QList<Case> cases = {
        {"updateZpfile", [&](auto r) { return controller->updateZpfile(r, kProfile, kOnline); }, "new", 0, 0,
         1},
        {"updateSeekIDInZpfile",
         [&](auto r) { return controller->updateSeekIDInZpfile(r, kProfile, kOnline); }, "old", 0, 0, 1},
        {"updateChecksumConsideredAndBackupstatusInZpfile",
         [&](auto r) {
             return controller->updateChecksumConsideredAndBackupstatusInZpfile(r, kProfile, kOnline);
         },
         "new", 0, 1, 0},
        {"updateChecksumAndConsideredInZpfile",
         [&](auto r) { return controller->updateChecksumAndConsideredInZpfile(r, kProfile, kOnline); }, "new",
         1, 1, 0},
        {"updateChecksumForFileDetails",
         [&](auto r) { return controller->updateChecksumForFileDetails(r, kProfile, kOnline); }, "new", 1, 0,
         0},
    };
    for (const Case &c : cases) {
        exec(controller->qbdbq(), "DELETE FROM zpfile");
        seed(controller->qbdbq(), {{.path = file, .checksum = "old"}});
        QVariantMap record = result(file, "new", 0);
        record["CHECKSUM_FILESEEKID"] = "s2";
        record["CHECKSUM_FOLDERSEEKID"] = "fs2";
        record["LINK_CONSIDERED"] = 1;
        EXPECT_TRUE(c.update({record, result("", "skipped")})) << c.name;
        EXPECT_EQ(column(controller->qbdbq(), file, "HASH_VALUE"), c.checksum) << c.name;
        EXPECT_EQ(column(controller->qbdbq(), file, "SEEK_ID"), "s2") << c.name;
        EXPECT_EQ(column(controller->qbdbq(), file, "BACKUP_STATUS").toInt(), c.status) << c.name;
        EXPECT_EQ(column(controller->qbdbq(), file, "CONSIDERED").toInt(), c.considered) << c.name;
        EXPECT_EQ(column(controller->qbdbq(), file, "LINK_CONSIDERED").toInt(), c.link) << c.name;
        EXPECT_EQ(
            value(controller->qbdbq(), "SELECT SEEK_ID FROM zpfolder WHERE NAME = ?", {stored(data("w"))}),
            "fs2")
            << c.name;
        exec(controller->qbdbq(), "UPDATE zpfolder SET SEEK_ID = 'fs'");
    }
}

TEST_F(DataBaseControllerUpdatesTest, ConsideredMarksFollowTheBackupStatus)
{
    auto controller = make(true, 1);
    seed(controller->qbdbq(), {{.path = data("c/pending"), .status = 1, .considered = 1},
                               {.path = data("c/done"), .status = 0, .considered = 0},
                               {.path = data("c/excluded"), .status = 0, .considered = 0, .excluded = 1}});
    EXPECT_TRUE(controller->updateConsideredInZpfileBasedOnBackupStatusForProfile(kProfile, kOnline));
    EXPECT_EQ(column(controller->qbdbq(), data("c/pending"), "CONSIDERED").toInt(), 0);
    EXPECT_EQ(column(controller->qbdbq(), data("c/done"), "CONSIDERED").toInt(), 1);
    EXPECT_EQ(column(controller->qbdbq(), data("c/excluded"), "CONSIDERED").toInt(), 0);
}

TEST_F(DataBaseControllerUpdatesTest, FolderStatusResetLeavesSubfoldersAndTypeTwoKeepsItsMarks)
{
    for (int type : {1, 2}) {
        auto controller = make(true, type);
        exec(controller->qbdbq(), "DELETE FROM zpfile");
        seed(controller->qbdbq(), {{.path = data("r/a/1"), .status = 0, .considered = 1, .link = 1},
                                   {.path = data("r/a/sub/2"), .status = 0, .considered = 1, .link = 1},
                                   {.path = data("r/a\"q/3"), .status = 0, .considered = 1, .link = 1}});
        // With or without the trailing "/", and a name with a double quote.
        EXPECT_TRUE(controller->updateBackupStatusInZpfileForFolderPaths({data("r/a"), data("r/a\"q/")},
                                                                         kProfile, kOnline));
        for (const QString &path : {data("r/a/1"), data("r/a\"q/3")}) {
            EXPECT_EQ(column(controller->qbdbq(), path, "BACKUP_STATUS").toInt(), 1) << type;
            EXPECT_EQ(column(controller->qbdbq(), path, "CONSIDERED").toInt(), type == 1 ? 0 : 1) << type;
            EXPECT_EQ(column(controller->qbdbq(), path, "LINK_CONSIDERED").toInt(), type == 1 ? 0 : 1)
                << type;
        }
        EXPECT_EQ(column(controller->qbdbq(), data("r/a/sub/2"), "BACKUP_STATUS").toInt(), 0) << type;
        EXPECT_TRUE(
            controller->updateBackupStatusInZpfileForFolderPaths({data("nowhere")}, kProfile, kOnline));

        EXPECT_TRUE(
            controller->resetBackupStatusForAllFilesInZpfileForProfileForBackupType(kProfile, kOnline));
        EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfile WHERE BACKUP_STATUS = 1").toInt(),
                  3);
        EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfile WHERE CONSIDERED = 1").toInt(),
                  type == 1 ? 0 : 3);
        controller.reset();
        QDir(folder(true)).removeRecursively();
    }
}

TEST_F(DataBaseControllerUpdatesTest, StopFlagAndStoppedQueueGiveInitialResults)
{
    auto controller = make(true, 1);
    seed(controller->qbdbq(), {{.path = data("s/1"), .status = 0}});
    controller->setShouldStopDBOperation(true);
    // A queued worker runs but stops before its first record; a signalled one does not run.
    EXPECT_TRUE(controller->updateZpfile({result(data("s/1"), "x")}, kProfile, kOnline));
    EXPECT_TRUE(controller->resetBackupStatusForAllFilesInZpfileForProfileForBackupType(kProfile, kOnline));
    EXPECT_TRUE(controller->fetchFilesWithDIRID(1, kProfile, kOnline).isEmpty());
    EXPECT_EQ(column(controller->qbdbq(), data("s/1"), "HASH_VALUE"), "h");
    EXPECT_EQ(column(controller->qbdbq(), data("s/1"), "BACKUP_STATUS").toInt(), 0);
    controller->setShouldStopDBOperation(false);

    controller->qbdbq()->setStopOperations(true);
    EXPECT_EQ(controller->getTotalFileCountForProfile(kProfile, kOnline), 0);
    EXPECT_TRUE(controller->getFileCountAndFileSizeForProfile(kProfile, kOnline).isEmpty());
    EXPECT_TRUE(controller->fetchConsideredFilesFromDBwithOffSet(0, kProfile, kOnline, false).isEmpty());
    EXPECT_TRUE(controller->fetchForCacheDBQuery(0, kProfile, kOnline, false).isEmpty());
    EXPECT_TRUE(controller->resetBackupStatusForAllFilesInZpfileForProfileForBackupType(kProfile, kOnline));
    EXPECT_FALSE(controller->deleteMissingFilePathsBeforeBackup({data("s/1")}, kProfile, kOnline));
    controller->qbdbq()->setStopOperations(false);
    EXPECT_EQ(controller->getTotalFileCountForProfile(kProfile, kOnline), 1);
}

TEST_F(DataBaseControllerUpdatesTest, BusyFailuresAreLoggedConstraintFailuresAreNot)
{
    auto controller = make(true, 1);
    seed(controller->qbdbq(), {{.path = data("b/1")}});
    QBDatabase holder(controller->dbPath());
    ASSERT_TRUE(holder.openWithOutKey());
    ASSERT_TRUE(holder.beginTransaction());
    QBDatabase writer(controller->dbPath());
    ASSERT_TRUE(writer.openWithOutKey());
    writer.setMaxBusyRetryTimeInterval(0.1);
    controller->setInZpfile({result(data("b/1"), "x")}, kProfile, &writer, kOnline);
    holder.rollback();
    EXPECT_TRUE(trace("DeduplicationTraceFilePath").contains("addCheckSumWithFileDetails in zpfile  error"));
}

TEST_F(DataBaseControllerUpdatesTest, MissingPathsAreReadAndRemoved)
{
    auto controller = make(true, 1);
    seed(controller->qbdbq(), {{.path = "/gone-at-root", .status = 0},
                               {.path = data("m/gone"), .status = 1},
                               {.path = data("m/kept"), .status = 0}});
    const QVariantList statuses = controller->getSyncStatusForMissingFilePaths(
        {data("m/gone"), data("m/never-recorded"), "/gone-at-root"}, kProfile, kOnline);
    ASSERT_EQ(statuses.size(), 2);
    EXPECT_EQ(statuses[0].toMap(), (QVariantMap{{"FILE_PATH", data("m/gone")}, {"BACKUP_STATUS", 1}}));
    EXPECT_EQ(statuses[1].toMap(), (QVariantMap{{"FILE_PATH", "/gone-at-root"}, {"BACKUP_STATUS", 0}}));

    EXPECT_TRUE(
        controller->deleteMissingFilePathsBeforeBackup({data("m/gone"), "/gone-at-root"}, kProfile, kOnline));
    EXPECT_EQ(fileNames(controller->qbdbq()), QStringList{stored(data("m")) + "|'kept'"});
}

TEST_F(DataBaseControllerUpdatesTest, PreviousStateOperationsWithoutACopyDoNothingAndSucceed)
{
    auto controller = make(true, 1);
    seed(controller->qbdbq(), {{.path = data("p/1"), .status = 0}});
    ASSERT_EQ(controller->qbdbq_prev(), nullptr);
    EXPECT_TRUE(controller->updateStatusinCacheDBForFilePathsForProfileNameForBackupTypeSetStatus(
        {data("p/1")}, kProfile, kOnline, true));
    EXPECT_TRUE(controller->resetBackupStatusForAllFilesInCacheDBZpfileForProfile(kProfile, kOnline));
    EXPECT_TRUE(controller->updateBackupStatusInCacheDBZpfileForFolderPaths({data("p")}, kProfile, kOnline));
    EXPECT_TRUE(
        controller->searchIfFileWithSameLMDAndSizeExists({QVariantMap{{data("p/1"), "k"}}}, kProfile, kOnline)
            .isEmpty());
    EXPECT_EQ(column(controller->qbdbq(), data("p/1"), "BACKUP_STATUS").toInt(), 0);
}

TEST_F(DataBaseControllerUpdatesTest, PreviousStateOperationsChangeOnlyTheCopy)
{
    {
        auto first = make(true, 1);
        seed(first->qbdbq(), {{.path = data("p/1"), .status = 0, .considered = 1, .link = 1},
                              {.path = data("p/sub/2"), .status = 0, .considered = 1},
                              {.path = data("q/3"), .status = 0}});
    }
    auto controller = make(true, 1);
    const auto copy = controller->qbdbq_prev();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(controller->updateBackupStatusInCacheDBZpfileForFolderPaths({data("p"), data("none")},
                                                                            kProfile, kOnline));
    EXPECT_EQ(column(copy, data("p/1"), "BACKUP_STATUS").toInt(), 1);
    EXPECT_EQ(column(copy, data("p/1"), "LINK_CONSIDERED").toInt(), 0);
    EXPECT_EQ(column(copy, data("p/sub/2"), "BACKUP_STATUS").toInt(), 0);
    EXPECT_EQ(column(controller->qbdbq(), data("p/1"), "BACKUP_STATUS").toInt(), 0);

    EXPECT_TRUE(controller->updateStatusinCacheDBForFilePathsForProfileNameForBackupTypeSetStatus(
        {data("p/1")}, kProfile, kOnline, false));
    EXPECT_EQ(column(copy, data("p/1"), "BACKUP_STATUS").toInt(), 0);

    EXPECT_TRUE(controller->resetBackupStatusForAllFilesInCacheDBZpfileForProfile(kProfile, kOnline));
    EXPECT_EQ(value(copy, "SELECT COUNT(*) FROM zpfile WHERE BACKUP_STATUS = 1").toInt(), 3);
    EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfile WHERE BACKUP_STATUS = 1").toInt(), 0);

    EXPECT_TRUE(
        controller->resetStatusinMainDBForFilePaths({{"profile", kProfile}, {"backupType", kOnline}}));
    EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfile WHERE BACKUP_STATUS = 1").toInt(), 3);
}
