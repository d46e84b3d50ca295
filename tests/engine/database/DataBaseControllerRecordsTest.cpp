#include "tests/engine/database/ControllerFixture.h"

#include <future>
#include <thread>

class DataBaseControllerRecordsTest : public ControllerFixture {
protected:
    QString setName() const { return QString("Default Backupset_") + kProfile; }
};

TEST_F(DataBaseControllerRecordsTest, InsertCreatesTheMissingFolderChainAndTheFileRow)
{
    auto controller = make(true, 2);
    const QString file = makeFile("a/b/report.pdf");
    ASSERT_TRUE(controller->addFilestoDBWithFilePathDetails(
        {fileDetail(file, "01-15-2024 10:00:00", 3221225472LL, true)}, kProfile, kOnline));
    // One row per folder from the file's folder up to, not including, the root.
    QStringList expected;
    for (QString f = data("a/b"); f != "/";
         f = f.left(f.lastIndexOf('/')).isEmpty() ? "/" : f.left(f.lastIndexOf('/')))
        expected.append(stored(f));
    expected.append("'/'");
    QStringList folders;
    for (const QVariant &row : rows(controller->qbdbq(), "SELECT NAME FROM zpfolder"))
        folders.append(row.toMap().value("NAME").toString());
    expected.sort();
    folders.sort();
    EXPECT_EQ(folders, expected);

    const QVariantList files = rows(controller->qbdbq(), "SELECT * FROM zpfile");
    ASSERT_EQ(files.size(), 1);
    const QVariantMap row = files[0].toMap();
    EXPECT_EQ(row.value("NAME"), "'report.pdf'");
    EXPECT_EQ(row.value("FILE_LMD"), "01-15-2024 10:00:00");
    EXPECT_EQ(row.value("FILE_SIZE").toLongLong(), 3221225472LL);
    EXPECT_EQ(row.value("BKSET_LMD"), "NA");
    EXPECT_EQ(row.value("SYNC_DATE"), "NA");
    EXPECT_EQ(row.value("BACKUP_STATUS").toInt(), 1);
    EXPECT_EQ(row.value("BKSET_NAME"), setName());
    EXPECT_EQ(row.value("HASH_VALUE"), "");
    EXPECT_EQ(row.value("THUMB").toInt(), 0);
    EXPECT_EQ(row.value("EXCLUDED").toInt(), 1);
    EXPECT_EQ(row.value("DIRID"),
              value(controller->qbdbq(), "SELECT DIRID FROM zpfolder WHERE NAME = ?", {stored(data("a/b"))}));

    // A second file in a new sibling folder adds just that folder.
    const int before = value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfolder").toInt();
    controller->addFilestoDBWithFilePathDetails({fileDetail(makeFile("a/c/photo.JPG"))}, kProfile, kOnline);
    EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfolder").toInt(), before + 1);
    EXPECT_EQ(value(controller->qbdbq(), "SELECT THUMB FROM zpfile WHERE NAME = ?", {"'photo.JPG'"}).toInt(),
              1);
}

TEST_F(DataBaseControllerRecordsTest, ReinsertMarksTheFileOnlyWhenItsDateIsLater)
{
    auto controller = make(true, 2);
    const QString file = makeFile("d/x.txt");
    const auto insert = [&](const QString &lmd, qint64 size) {
        controller->addFilestoDBWithFilePathDetails({fileDetail(file, lmd, size)}, kProfile, kOnline);
    };
    insert("03-10-2024 08:00:00", 10);
    exec(controller->qbdbq(), "UPDATE zpfile SET BACKUP_STATUS = 0, HASH_VALUE = 'h'");
    insert("03-10-2024 08:00:00", 20); // same date
    insert("02-10-2024 08:00:00", 20); // older
    EXPECT_EQ(value(controller->qbdbq(), "SELECT BACKUP_STATUS FROM zpfile").toInt(), 0);
    insert("03-10-2024 08:00:01", 30); // later: pending again, new date, size and checksum kept
    const QVariantMap row = rows(controller->qbdbq(), "SELECT * FROM zpfile")[0].toMap();
    EXPECT_EQ(row.value("BACKUP_STATUS").toInt(), 1);
    EXPECT_EQ(row.value("FILE_LMD"), "03-10-2024 08:00:01");
    EXPECT_EQ(row.value("FILE_SIZE").toInt(), 10);
    EXPECT_EQ(row.value("HASH_VALUE"), "h");
    EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfile").toInt(), 1);
}

TEST_F(DataBaseControllerRecordsTest, FileUnderTheRootNeedsTheRootRow)
{
    auto dedup = make(true, 2);
    dedup->addFilestoDBWithFilePathDetails({fileDetail("/toplevel.txt")}, kProfile, kOnline);
    EXPECT_EQ(fileNames(dedup->qbdbq()), QStringList{"'/'|'toplevel.txt'"});
    dedup.reset();

    auto rsync = make(false, 3);
    rsync->addFilestoDBWithFilePathDetails({fileDetail("/toplevel.txt")}, kProfile, kOnline);
    EXPECT_TRUE(fileNames(rsync->qbdbq()).isEmpty());
}

TEST_F(DataBaseControllerRecordsTest, NamesDifferingOnlyInCaseAreTwoFilesAndTwoFolders)
{
    auto controller = make(true, 2);
    const QString upper = makeFile("c/A.txt");
    const QString lower = makeFile("c/a.txt");
    const QString inUpperDir = makeFile("c/Dir/f");
    const QString inLowerDir = makeFile("c/dir/f");
    ASSERT_TRUE(controller->addFilestoDBWithFilePathDetails(
        {fileDetail(upper), fileDetail(lower), fileDetail(inUpperDir), fileDetail(inLowerDir)}, kProfile,
        kOnline));
    EXPECT_EQ(fileNames(controller->qbdbq()),
              (QStringList{stored(data("c")) + "|'A.txt'", stored(data("c")) + "|'a.txt'",
                           stored(data("c/Dir")) + "|'f'", stored(data("c/dir")) + "|'f'"}));

    ASSERT_TRUE(controller->updateStatusinDBForFilePathsForProfileNameForBackupTypeSetStatus(
        {upper, inUpperDir}, kProfile, kOnline, false));
    EXPECT_EQ(value(controller->qbdbq(),
                    "SELECT GROUP_CONCAT(NAME) FROM zpfile WHERE BACKUP_STATUS = 0 ORDER BY NAME")
                  .toString()
                  .split(',')
                  .size(),
              2);
    EXPECT_EQ(
        value(controller->qbdbq(), "SELECT BACKUP_STATUS FROM zpfile WHERE NAME = ?", {"'a.txt'"}).toInt(),
        1);

    controller->mergeDedupCDPDeleteChangesforFileDetails(
        {QVariantMap{{"filePath", data("c/Dir")}, {"isFolder", true}}}, kProfile, kOnline);
    EXPECT_EQ(fileNames(controller->qbdbq()).size(), 3);
    EXPECT_TRUE(fileNames(controller->qbdbq()).contains(stored(data("c/dir")) + "|'f'"));
}

// A status update the database refuses leaves that file's path in the failed list; the others are
// updated and not listed.
TEST_F(DataBaseControllerRecordsTest, AStatusUpdateTheDatabaseRefusesIsListedAsFailed)
{
    auto controller = make(true, 2);
    const QString refused = makeFile("status/refused.txt");
    const QString accepted = makeFile("status/accepted.txt");
    ASSERT_TRUE(controller->addFilestoDBWithFilePathDetails({fileDetail(refused), fileDetail(accepted)}, kProfile,
                                                            kOnline));
    bool triggered = false;
    controller->qbdbq()->inDatabase([&](QBDatabase *db) {
        triggered = db->executeUpdate("CREATE TRIGGER refuse BEFORE UPDATE ON zpfile WHEN OLD.NAME = "
                                      "'''refused.txt''' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    ASSERT_TRUE(triggered);

    controller->updateStatusinDBForFilePathsForProfileNameForBackupTypeSetStatus({refused, accepted}, kProfile,
                                                                                  kOnline, false);
    EXPECT_EQ(DataBaseControllerTestAccess::filesFailToUpdate(*controller), QStringList{refused});
    // The request answers with its last update's outcome, so a caller can tell a refused one.
    EXPECT_FALSE(controller->updateStatusinDBForFilePathsForProfileNameForBackupTypeSetStatus({refused}, kProfile,
                                                                                               kOnline, false));
    EXPECT_EQ(value(controller->qbdbq(), "SELECT BACKUP_STATUS FROM zpfile WHERE NAME = ?", {"'accepted.txt'"}).toInt(),
              0);
}

TEST_F(DataBaseControllerRecordsTest, QuotesInNamesAreValuesNotSql)
{
    auto controller = make(true, 2);
    const QString odd = makeFile("q/it's \"quoted\"; DROP TABLE zpfile; --/x'y\".txt");
    ASSERT_TRUE(controller->addFilestoDBWithFilePathDetails({fileDetail(odd)}, kProfile, kOnline));
    EXPECT_TRUE(controller->checkIfFileExistsByName(odd, kProfile, kOnline));
    ASSERT_TRUE(controller->deleteRecordswithFilePaths({odd}, kProfile, kOnline));
    EXPECT_FALSE(controller->checkIfFileExistsByName(odd, kProfile, kOnline));
    EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'zpfile'").toInt(),
              1);
}

TEST_F(DataBaseControllerRecordsTest, ProductionAccountsKeyFoldersByComputerAndKeepExistingRows)
{
    auto controller = make(false, 0, "Studio Mac");
    controller->addRootToVornUserFolderforProfileName(kProfile, kOnline);
    controller->addRootToVornUserFolderforProfileName(kProfile, kOnline); // once only
    for (const auto &queue : {controller->qbdbq(), controller->cleanupQbDbQ()})
        EXPECT_EQ(value(queue, "SELECT COUNT(*) FROM zpfolder WHERE NAME = ? AND MPC_NAME = ?",
                        {"'/'", "Studio Mac"})
                      .toInt(),
                  1);

    const QString file = makeFile("prod/f.txt");
    controller->addFilestoDBWithFilePathDetails({fileDetail(file, "01-01-2024 00:00:00")}, kProfile, kOnline);
    controller->addFilestoDBWithFilePathDetails({fileDetail(file, "01-01-2025 00:00:00")}, kProfile, kOnline);
    const QVariantList files = rows(controller->qbdbq(), "SELECT * FROM zpfile");
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].toMap().value("FILE_LMD"), "01-01-2024 00:00:00");
    EXPECT_EQ(files[0].toMap().value("BKSET_LMD"), "");
    EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfolder WHERE MPC_NAME IS NOT 'Studio Mac'")
                  .toInt(),
              0);
    const QString fileFolder =
        value(controller->qbdbq(), "SELECT DIRID FROM zpfolder WHERE NAME = ?", {stored(data("prod"))})
            .toString();
    EXPECT_EQ(files[0].toMap().value("DIRID").toString(), fileFolder);

    // In one page with the recorded file: the same name in another folder and a new sibling are
    // rows of their own, and the recorded one stays as it was, exclusion mark included.
    controller->addFilestoDBWithFilePathDetails({fileDetail(makeFile("prod2/f.txt")),
                                                 fileDetail(file, "01-01-2025 00:00:00", 5, true),
                                                 fileDetail(makeFile("prod/g.txt"))},
                                                kProfile, kOnline);
    EXPECT_EQ(fileNames(controller->qbdbq()),
              (QStringList{stored(data("prod")) + "|'f.txt'", stored(data("prod")) + "|'g.txt'",
                           stored(data("prod2")) + "|'f.txt'"}));
    const QVariantMap kept =
        rows(controller->qbdbq(), "SELECT * FROM zpfile WHERE DIRID = ?", {fileFolder})[0].toMap();
    EXPECT_EQ(kept.value("FILE_LMD"), "01-01-2024 00:00:00");
    EXPECT_EQ(kept.value("FILE_SIZE").toInt(), 100);
    EXPECT_EQ(kept.value("EXCLUDED").toInt(), 0);
}

TEST_F(DataBaseControllerRecordsTest, RsyncAccountsDoNotDuplicateFolderRows)
{
    auto controller = make(false, 3);
    const QString one = makeFile("r/s/1");
    const QString two = makeFile("r/s/2");
    controller->addFilestoDBWithFilePathDetails({fileDetail(one)}, kProfile, kOnline);
    const int folders = value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfolder").toInt();
    controller->addFilestoDBWithFilePathDetails({fileDetail(one), fileDetail(two)}, kProfile, kOnline);
    EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfolder").toInt(), folders);
    EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfile").toInt(), 2);
}

TEST_F(DataBaseControllerRecordsTest, DeleteAllMovesTheFileTableAsideAndOldTablesAreDroppedLater)
{
    auto controller = make(true, 2);
    controller->addFilestoDBWithFilePathDetails(
        {fileDetail(makeFile("del/1")), fileDetail(makeFile("del/2"))}, kProfile, kOnline);
    const int folders = value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfolder").toInt();
    ASSERT_TRUE(controller->deleteAllRecordsforProfileName(kProfile, kOnline));
    EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfile_old0").toInt(), 2);
    EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfile").toInt(), 0);
    EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfolder").toInt(), folders);
    EXPECT_TRUE(DataBaseControllerTestAccess::toDeleteProfileBackupSetType(*controller).isEmpty());

    controller->addFilestoDBWithFilePathDetails({fileDetail(data("del/1"))}, kProfile, kOnline);
    EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfile").toInt(), 1);
    ASSERT_TRUE(controller->deleteAllRecordsforProfileName(kProfile, kOnline));
    EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfile_old1").toInt(), 1);
    EXPECT_EQ(controller->oldtableCount(), 2);

    controller->deleteOldTables();
    controller->checkCDPChangesAvailablity(kProfile, kOnline); // waits behind the queued drop
    EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'zpfile_old%'")
                  .toInt(),
              0);
}

TEST_F(DataBaseControllerRecordsTest, DeleteAllSkipsATableNameLeftByAnEarlierRun)
{
    {
        auto controller = make(false, 0);
        controller->addFilestoDBWithFilePathDetails({fileDetail(makeFile("old/1"))}, kProfile, kOnline);
        ASSERT_TRUE(controller->deleteAllRecordsforProfileName(kProfile, kOnline));
    }
    auto controller = make(false, 0); // non-dedup starts do not drop old tables
    controller->addFilestoDBWithFilePathDetails({fileDetail(data("old/1"))}, kProfile, kOnline);
    EXPECT_TRUE(controller->deleteAllRecordsforProfileName(kProfile, kOnline));
    EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfile_old1").toInt(), 1);
    EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfile").toInt(), 0);
}

TEST_F(DataBaseControllerRecordsTest, InsertsWhileADeleteAllIsPendingWriteNothing)
{
    auto controller = make(true, 2);
    const QString file = makeFile("pending/1");
    // Hold the main database so the delete-all waits with its entry registered.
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
    EXPECT_EQ(DataBaseControllerTestAccess::toDeleteProfileBackupSetType(*controller).value(kProfile),
              QStringList{kOnline});

    QBDatabase side(controller->dbPath());
    ASSERT_TRUE(side.openWithOutKey());
    const QVariantList detail{QVariantMap{{"filePath", file}, {"LMD", "01-15-2024 10:00:00"}, {"fileSize", 100}}};
    EXPECT_TRUE(controller->insertRecordsToMainDataBaseWithFilePathDetails(detail, kProfile, &side, kOnline));
    EXPECT_EQ(intForQuery(side, "SELECT COUNT(*) FROM zpfile"), 0);
    EXPECT_TRUE(controller->insertRecordsToMainDataBaseWithFilePathDetails(detail, kProfile, &side, "Local"));
    EXPECT_EQ(intForQuery(side, "SELECT COUNT(*) FROM zpfile"), 1); // another type is not held back
    side.close();

    release.set_value();
    holder.join();
    deleter.join();
    EXPECT_TRUE(DataBaseControllerTestAccess::toDeleteProfileBackupSetType(*controller).isEmpty());
    controller->addFilestoDBWithFilePathDetails({fileDetail(file)}, kProfile, kOnline);
    EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfile").toInt(), 1);
}

TEST_F(DataBaseControllerRecordsTest, StatusUpdatesAndTheCleanupTable)
{
    auto controller = make(true, 1);
    const QString one = makeFile("st/1.png");
    const QString two = makeFile("st/2");
    controller->addFilestoDBWithFilePathDetails({fileDetail(one), fileDetail(two)}, kProfile, kOnline);
    exec(controller->qbdbq(), "UPDATE zpfile SET CONSIDERED = 1, LINK_CONSIDERED = 1");

    EXPECT_TRUE(controller->updateStatusinDBForFilePathsForProfileNameForBackupTypeSetStatus({one}, kProfile,
                                                                                             kOnline, false));
    const QVariantMap row =
        rows(controller->qbdbq(), "SELECT * FROM zpfile WHERE NAME = ?", {"'1.png'"})[0].toMap();
    EXPECT_EQ(row.value("BACKUP_STATUS").toInt(), 0);
    EXPECT_EQ(row.value("CONSIDERED").toInt(), 0); // type 1 clears the marks
    EXPECT_EQ(row.value("LINK_CONSIDERED").toInt(), 0);
    const QVariantList entered = rows(controller->cleanupQbDbQ(), "SELECT * FROM zpfile_cleanup");
    ASSERT_EQ(entered.size(), 1);
    EXPECT_EQ(entered[0].toMap().value("NAME"), "'1.png'");
    EXPECT_EQ(entered[0].toMap().value("BKSET_LMD"), "NA");
    EXPECT_EQ(entered[0].toMap().value("SYNC_DATE"), "NA");
    EXPECT_EQ(entered[0].toMap().value("THUMB").toInt(), 1);
    EXPECT_EQ(fileNames(controller->cleanupQbDbQ(), "zpfile_cleanup"),
              QStringList{stored(data("st")) + "|'1.png'"});

    EXPECT_TRUE(controller->updateStatusinDBForFilePathsForProfileNameForBackupTypeSetStatus({two}, kProfile,
                                                                                             kOnline, true));
    EXPECT_EQ(rows(controller->cleanupQbDbQ(), "SELECT * FROM zpfile_cleanup").size(), 1);

    // Entering the same path again leaves one cleanup row.
    controller->updateCleanupTableWithFilePaths({one}, kProfile, kOnline);
    EXPECT_EQ(rows(controller->cleanupQbDbQ(), "SELECT * FROM zpfile_cleanup").size(), 1);
}

TEST_F(DataBaseControllerRecordsTest, ConsideredAndExclusionMarks)
{
    auto controller = make(true, 2);
    const QString one = makeFile("m/1");
    const QString two = makeFile("m/2");
    controller->addFilestoDBWithFilePathDetails({fileDetail(one), fileDetail(two)}, kProfile, kOnline);
    EXPECT_TRUE(controller->setConsideredForFilePaths({one, ""}, kProfile, kOnline));
    EXPECT_EQ(value(controller->qbdbq(), "SELECT NAME FROM zpfile WHERE CONSIDERED = 1").toString(), "'1'");

    EXPECT_FALSE(
        controller->updateExcludeStateinDBForFilePaths({{one, true}, {two, false}}, kProfile, kOnline));
    controller->checkCDPChangesAvailablity(kProfile, kOnline); // waits for the queued update
    EXPECT_EQ(value(controller->qbdbq(), "SELECT NAME FROM zpfile WHERE EXCLUDED = 1").toString(), "'1'");

    // The checksum table has no such columns: the update fails without harm.
    controller->setConsideredForChecksums({"abc", "def"}, kProfile, kOnline, true);
}

TEST_F(DataBaseControllerRecordsTest, ExclusionBatchStopsWithNoWhenTheDatabaseIsBusy)
{
    auto controller = make(true, 2);
    const QString one = makeFile("busy/1");
    controller->addFilestoDBWithFilePathDetails({fileDetail(one)}, kProfile, kOnline);
    QBDatabase holder(controller->dbPath());
    ASSERT_TRUE(holder.openWithOutKey());
    ASSERT_TRUE(holder.beginTransaction());
    QBDatabase writer(controller->dbPath());
    ASSERT_TRUE(writer.openWithOutKey());
    writer.setMaxBusyRetryTimeInterval(0.1);
    EXPECT_FALSE(controller->updateExcludeOfFilePaths({{one, true}}, kProfile, &writer, kOnline));
    holder.rollback();
    EXPECT_TRUE(controller->updateExcludeOfFilePaths({{one, true}}, kProfile, &writer, kOnline));
}

TEST_F(DataBaseControllerRecordsTest, DeletingPathsRemovesFilesAndFolderTreesButNotSiblings)
{
    auto controller = make(true, 2);
    const QStringList files = {makeFile("t/a/b/1"), makeFile("t/a/b/deep/2"), makeFile("t/a/bc/3"),
                               makeFile("t/a/4"),   makeFile("t/x_y/5"),      makeFile("t/xzy/6")};
    QList<DataBaseController::FileRow> details;
    for (const QString &f : files)
        details.append(fileDetail(f));
    controller->addFilestoDBWithFilePathDetails(details, kProfile, kOnline);
    const int folders = value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfolder").toInt();

    EXPECT_TRUE(controller->deleteRecordswithFilePaths({data("t/a/b"), data("t/x_y"), data("t/a/4")},
                                                       kProfile, kOnline));
    EXPECT_EQ(fileNames(controller->qbdbq()),
              (QStringList{stored(data("t/a/bc")) + "|'3'", stored(data("t/xzy")) + "|'6'"}));
    EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfolder").toInt(), folders);
    EXPECT_FALSE(controller->deleteRecordswithFilePaths({}, kProfile, kOnline));
}

TEST_F(DataBaseControllerRecordsTest, StopFlagSkipsQueuedWorkAndReleasesTheCaller)
{
    auto controller = make(true, 2);
    controller->setShouldStopDBOperation(true);
    EXPECT_FALSE(
        controller->addFilestoDBWithFilePathDetails({fileDetail(makeFile("s/1"))}, kProfile, kOnline));
    EXPECT_FALSE(controller->deleteRecordswithFilePaths({data("s/1")}, kProfile, kOnline));
    EXPECT_FALSE(controller->checkIfFileExistsByName(data("s/1"), kProfile, kOnline));
    EXPECT_TRUE(controller->fetchFilesFromDBForCDPExclude(0, kProfile, kOnline, data("s")).isEmpty());
    controller->setShouldStopDBOperation(false);
    EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfile").toInt(), 0);

    // A queue that skips its blocks still lets every waiting caller go.
    controller->qbdbq()->setStopOperations(true);
    EXPECT_FALSE(controller->addFilestoDBWithFilePathDetails({fileDetail(data("s/1"))}, kProfile, kOnline));
    EXPECT_FALSE(controller->deleteAllRecordsforProfileName(kProfile, kOnline));
    EXPECT_TRUE(DataBaseControllerTestAccess::toDeleteProfileBackupSetType(*controller).isEmpty());
}

TEST_F(DataBaseControllerRecordsTest, ReleasingTheControllerLetsQueuedCallersGo)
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
    // One awaited call gets stuck behind the held database, so the next one waits in the queue.
    std::thread first([&] { controller->checkIfFileExistsByName("/a/b", kProfile, kOnline); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::atomic<bool> secondResult{true};
    std::thread second(
        [&] { secondResult = controller->setConsideredForFilePaths({"/a/b"}, kProfile, kOnline); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::thread releaser([&] { controller.reset(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release.set_value();
    holder.join();
    first.join();
    second.join();
    releaser.join();
    EXPECT_FALSE(secondResult); // cancelled
}

TEST_F(DataBaseControllerRecordsTest, AWaitForNewRowsEndsWhenTheWalksRowsAreCommitted)
{
    auto controller = make(false, 0, "Studio Mac");
    controller->addRootToVornUserFolderforProfileName(kProfile, kOnline);
    const quint64 seen = controller->announcedChanges();
    // Nothing announced: the wait ends at its limit.
    EXPECT_FALSE(controller->waitForChangeAfter(seen, std::chrono::milliseconds(0)));

    const QString file = makeFile("notice/f.txt");
    auto waiter = std::async(std::launch::async, [&] {
        // A missed notice would keep the wait far beyond the test's own limit.
        const bool woken = controller->waitForChangeAfter(seen, std::chrono::hours(1));
        // The rows are committed by the time they are announced.
        return woken ? controller->fetchEnumeratedFilesFromDBwithOffSet(0, kProfile, kOnline) : QVariantMap();
    });
    ASSERT_TRUE(controller->addFilestoDBWithFilePathDetails({{file, QStringLiteral("01-15-2024 10:00:00"), 7, false}}, kProfile,
                                                            kOnline));
    const QVariantList listed = waiter.get().value("AllFiles").toList();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].toMap().value("FILE_PATH"), file);
    EXPECT_GT(controller->announcedChanges(), seen);
}

// Every column of a walked file's row and of its cleanup row, with its stored type, for both kinds
// of account: the fixed marks must read back exactly as the listing and the cleanup expect.
TEST_F(DataBaseControllerRecordsTest, WalkedAndUploadedRowsCarryTheirMarksWithTheirTypes)
{
    const QString fileColumns = "quote(FILE_LMD) || ',' || quote(FILE_SIZE) || ',' || quote(FILE_OR_FOLDER) || ',' "
                                "|| quote(BKSET_LMD) || ',' || quote(SYNC_DATE) || ',' || quote(BACKUP_STATUS) || "
                                "',' || quote(BKSET_NAME) || ',' || quote(HASH_VALUE) || ',' || quote(THUMB) || ',' "
                                "|| quote(SEEK_ID) || ',' || quote(FULLPATHSEEK_ID) || ',' || quote(EXCLUDED)";
    const struct {
        bool dedup;
        int type;
        QString fileRow;
        QString cleanupRow;
    } cases[] = {
        {false, 0, "'01-15-2024 10:00:00',100,'','','',1,'Default Backupset_alice','',1,'','',1",
         "'','','','',0,'Default Backupset_alice','',1,'','','','NA'"},
        {true, 1, "'01-15-2024 10:00:00',100,'','NA','NA',1,'Default Backupset_alice','',1,'','',1",
         "'','','','NA',0,'Default Backupset_alice','',1,'','','','NA'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        auto controller = make(c.dedup, c.type);
        if (!c.dedup)
            controller->addRootToVornUserFolderforProfileName(kProfile, kOnline);
        const QString file = makeFile(QString("marks%1/a.png").arg(c.type));
        controller->addFilestoDBWithFilePathDetails({fileDetail(file, "01-15-2024 10:00:00", 100, true)}, kProfile,
                                                    kOnline);
        EXPECT_EQ(value(controller->qbdbq(), "SELECT " + fileColumns + " FROM zpfile WHERE NAME = ?", {"'a.png'"}),
                  c.fileRow);

        EXPECT_TRUE(controller->updateStatusinDBForFilePathsForProfileNameForBackupTypeSetStatus({file}, kProfile,
                                                                                                 kOnline, false));
        EXPECT_EQ(value(controller->qbdbq(), "SELECT BACKUP_STATUS FROM zpfile WHERE NAME = ?", {"'a.png'"}).toInt(),
                  0);
        EXPECT_EQ(value(controller->cleanupQbDbQ(),
                        "SELECT quote(FILE_LMD) || ',' || quote(FILE_SIZE) || ',' || quote(FILE_OR_FOLDER) || ',' "
                        "|| quote(BKSET_LMD) || ',' || quote(BACKUP_STATUS) || ',' || quote(BKSET_NAME) || ',' "
                        "|| quote(HASH_VALUE) || ',' || quote(THUMB) || ',' || quote(SEEK_ID) || ',' || "
                        "quote(FULLPATHSEEK_ID) || ',' || quote(EXCLUDED) || ',' || quote(SYNC_DATE) FROM "
                        "zpfile_cleanup WHERE NAME = ?",
                        {"'a.png'"}),
                  c.cleanupRow);
    }
}
