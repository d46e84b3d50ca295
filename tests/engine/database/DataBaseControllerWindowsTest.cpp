#include "tests/engine/database/ControllerFixture.h"

class DataBaseControllerWindowsTest : public ControllerFixture {};

TEST_F(DataBaseControllerWindowsTest, CountsAndSizes)
{
    auto controller = make(true, 1);
    // {checksum, status, considered, excluded, cdp, size}
    seed(
        controller->qbdbq(),
        {{.path = data("n/1"), .checksum = "", .status = 1, .considered = 0, .size = 1},
         {.path = data("n/2"), .checksum = "h", .status = 1, .considered = 0, .size = 2},
         {.path = data("n/3"), .checksum = "h", .status = 0, .considered = 1, .size = 4},
         {.path = data("n/4"), .checksum = "h", .status = 0, .considered = 0, .cdp = 1, .size = 5368709120LL},
         {.path = data("n/5"), .checksum = "h", .status = 1, .considered = 1, .cdp = 1, .size = 16},
         {.path = data("n/6"), .checksum = "", .status = 0, .excluded = 1, .size = 32},
         {.path = data("n/7"), .checksum = "", .set = "Default Backupset_carol"}});
    using Count = std::function<int()>;
    const QList<std::pair<const char *, std::pair<Count, int>>> counts = {
        {"total", {[&] { return controller->getTotalFileCountForProfile(kProfile, kOnline); }, 5}},
        {"empty checksum (dedup)",
         {[&] { return controller->getEmptyChecksumTotalFileCountForDedupUserForProfile(kProfile, kOnline); },
          1}},
        {"empty checksum or not considered",
         {[&] { return controller->getEmptyChecksumTotalFileCountForProfile(kProfile, kOnline); }, 3}},
        {"not considered",
         {[&] { return controller->getTotalFileCountNotConsideredForProfile(kProfile, kOnline); }, 3}},
        {"sync", {[&] { return controller->getSyncCountForProfile(kProfile, "Local"); }, 2}},
    };
    for (const auto &[name, check] : counts)
        EXPECT_EQ(check.first(), check.second) << name;

    using Sized = std::function<QVariantMap()>;
    const QList<std::tuple<const char *, Sized, qint64, qint64>> sized = {
        {"all", [&] { return controller->getFileCountAndFileSizeForProfile(kProfile, kOnline); }, 5,
         1 + 2 + 4 + 5368709120LL + 16},
        {"all changed",
         [&] { return controller->getFileCountAndFileSizeForProfileCDPDedup(kProfile, kOnline); }, 2,
         5368709120LL + 16},
        {"sync", [&] { return controller->getSyncCountAndFileSizeForProfile(kProfile, kOnline); }, 2,
         4 + 5368709120LL},
        {"sync changed",
         [&] { return controller->getSyncCountAndFileSizeForProfileCDPDedup(kProfile, kOnline); }, 1,
         5368709120LL},
        {"sync considered",
         [&] { return controller->getSyncCountAndFileSizeFromSyncModuleForProfile(kProfile, kOnline); }, 1,
         4},
        {"pending", [&] { return controller->getNonSyncCountAndFileSizeForProfile(kProfile, kOnline); }, 3,
         1 + 2 + 16},
        {"pending changed",
         [&] { return controller->getNonSyncCountAndFileSizeForProfileCDPDedup(kProfile, kOnline); }, 1, 16},
    };
    for (const auto &[name, read, files, bytes] : sized) {
        const QVariantMap answer = read();
        EXPECT_EQ(answer.value("fileCount").toLongLong(), files) << name;
        EXPECT_EQ(answer.value("fileSize").toLongLong(), bytes) << name;
    }

    const QVariantList synced = controller->getSyncFileDetailsForProfile(kProfile, kOnline);
    EXPECT_EQ(paths(synced, "filePath"), (QStringList{data("n/3"), data("n/4")}));
    EXPECT_EQ(
        controller->fetchFilesfailedToBackupForProfile(kProfile),
        (QStringList{data("n/1") + " Hash value  considered 0", data("n/2") + " Hash value h considered 0",
                     data("n/5") + " Hash value h considered 1"}));
    EXPECT_EQ(controller->fetchFilesfailedForConsideredFileForProfile(kProfile),
              (QStringList{data("n/1"), data("n/2"), data("n/4")}));

    // A set without rows counts 0 and 0 bytes, not nothing.
    EXPECT_EQ(controller->getFileCountAndFileSizeForProfile("nobody", kOnline),
              (QVariantMap{{"fileCount", qint64(0)}, {"fileSize", qint64(0)}}));
}

TEST_F(DataBaseControllerWindowsTest, ZeroByteFilesAreHandedOutOnce)
{
    auto controller = make(true, 1);
    const QString zero = "000000000000000000000000000000NA";
    seed(controller->qbdbq(), {{.path = data("z/1"), .checksum = zero, .size = 0},
                               {.path = data("z/2"), .checksum = zero, .excluded = 1, .size = 0},
                               {.path = data("z/3"), .checksum = "h"}});
    EXPECT_EQ(paths(controller->fetchZeroKBFilesForProfileName(kProfile, kOnline)), QStringList{data("z/1")});
    EXPECT_TRUE(controller->fetchZeroKBFilesForProfileName(kProfile, kOnline).isEmpty());
}

TEST_F(DataBaseControllerWindowsTest, EngineListWindowSeparatesPendingFromSynced)
{
    auto controller = make(true, 1);
    seed(controller->qbdbq(),
         {{.path = data("e/pending"), .status = 1, .considered = 1, .size = 5368709120LL},
          {.path = data("e/synced"), .status = 0, .considered = 1, .size = 0},
          {.path = data("e/not-considered"), .status = 1},
          {.path = data("e/no-checksum"), .checksum = "", .considered = 1},
          {.path = data("e/excluded"), .considered = 1, .excluded = 1}});
    const QVariantMap window = controller->fetchConsideredFilesFromDBwithOffSet(0, kProfile, kOnline, false);
    EXPECT_EQ(paths(window.value("AllFiles").toList()), QStringList{data("e/pending")});
    EXPECT_EQ(paths(window.value("SYNC_TOTAL_FILE_COUNT").toList()), QStringList{data("e/synced")});
    EXPECT_EQ(window.value("TOTAL_FILE_SIZE").toULongLong(), 5368709120ULL);
    const QVariantMap record = window.value("AllFiles").toList()[0].toMap();
    EXPECT_EQ(record.value("CHECKSUM_FOLDERSEEKID"), "fs");
    EXPECT_EQ(record.value("CHECKSUM_FULLPATHSEEKID"), "p:" + data("e/pending"));
    EXPECT_EQ(record.value("BACKUP_STATUS").toInt(), 1);

    const QVariantMap pendingOnly =
        controller->fetchConsideredFilesFromDBwithOffSet(0, kProfile, kOnline, true);
    EXPECT_FALSE(pendingOnly.contains("SYNC_TOTAL_FILE_COUNT"));

    exec(controller->qbdbq(), "UPDATE zpfile SET BACKUP_STATUS = 0, FILE_SIZE = 0");
    const QVariantMap allSynced =
        controller->fetchConsideredFilesFromDBwithOffSet(0, kProfile, kOnline, false);
    EXPECT_EQ(allSynced.keys(), (QStringList{"ROW_ID", "SYNC_TOTAL_FILE_COUNT"}));
    EXPECT_TRUE(controller->fetchConsideredFilesFromDBwithOffSet(0, kProfile, kOnline, true)
                    .value("SYNC_TOTAL_FILE_COUNT")
                    .isNull());
    EXPECT_EQ(controller->fetchConsideredFilesFromDBwithOffSet(99, kProfile, kOnline, false),
              (QVariantMap{{"ROW_ID", QVariant::fromValue(quint64(99))}}));
}

TEST_F(DataBaseControllerWindowsTest, SearchKeysPendingPagesAndFolderRows)
{
    auto controller = make(true, 1);
    seed(controller->qbdbq(), {{.path = data("f/a"), .checksum = "", .size = 7, .lmd = "02-01-2024 09:30:00"},
                               {.path = data("f/b"), .checksum = "hb", .status = 1},
                               {.path = data("f/c"), .checksum = "hc", .considered = 1}});
    const QVariantList keys = controller->fetchForCacheDBQuery(0, kProfile, kOnline, false);
    ASSERT_EQ(keys.size(), 2);
    EXPECT_EQ(keys[0].toMap(),
              (QVariantMap{{data("f/a"), QString("'a':'%1/':7:02-01-2024 09:30:00").arg(data("f"))}}));
    EXPECT_EQ(keys[1].toULongLong(), 1u);
    EXPECT_EQ(controller->fetchForCacheDBQuery(1, kProfile, kOnline, false), QVariantList{QVariantMap{}});

    EXPECT_EQ(paths(controller->fetchFilesForDedupUserFromDBwithOffSet(0, kProfile, kOnline)),
              (QStringList{data("f/a"), data("f/b")}));
    EXPECT_EQ(paths(controller->fetchFilesForDedupUserFromDBwithOffSet(1, kProfile, kOnline)),
              QStringList{data("f/b")});
    EXPECT_TRUE(controller->fetchFilesForDedupUserFromDBwithOffSet(0, kProfile, "Local").isEmpty());

    const qint64 dirid =
        value(controller->qbdbq(), "SELECT DIRID FROM zpfolder WHERE NAME = ?", {stored(data("f"))})
            .toLongLong();
    EXPECT_EQ(controller->fetchFilesWithDIRID(dirid, kProfile, kOnline),
              (QVariantMap{{"a", ""}, {"b", "hb"}, {"c", "hc"}}));
}

TEST_F(DataBaseControllerWindowsTest, EnumeratedFilesOfAStorageAccountPageByRow)
{
    auto controller = make(false, 0);
    QList<DataBaseController::FileRow> details;
    for (int i = 0; i < 4001; ++i)
        details.append(fileDetail(data(QString("g/%1").arg(i, 4, 10, QChar('0'))), "01-15-2024 10:00:00",
                                  i == 0 ? 5368709120LL : 1, i == 1));
    ASSERT_TRUE(controller->addFilestoDBWithFilePathDetails(details, kProfile, kOnline));

    const QVariantMap first = controller->fetchEnumeratedFilesFromDBwithOffSet(0, kProfile, kOnline);
    const QVariantList files = first.value("AllFiles").toList();
    ASSERT_EQ(files.size(), 4000);
    EXPECT_EQ(files[0].toMap().value("FILE_PATH"), data("g/0000"));
    EXPECT_EQ(files[0].toMap().value("FILE_SIZE").toLongLong(), 5368709120LL);
    EXPECT_EQ(files[1].toMap().value("FILE_PATH"), data("g/0002")); // excluded files are left out
    EXPECT_EQ(first.value("TOTAL_FILE_SIZE").toULongLong(), 5368709120ULL + 3999);
    // 4001 rows with one excluded fill the first window exactly; the next one is empty.
    EXPECT_TRUE(
        controller
            ->fetchEnumeratedFilesFromDBwithOffSet(first.value("ROW_ID").toULongLong(), kProfile, kOnline)
            .isEmpty());
}

TEST_F(DataBaseControllerWindowsTest, StorageAccountFoldersWithQuotesAreFoundByTheirComputer)
{
    auto controller = make(false, 0, "Bob's \"Mac\"");
    const QString quoted = data("say \"hi\"/it's.txt");
    ASSERT_TRUE(controller->addFilestoDBWithFilePathDetails(
        {fileDetail(quoted), fileDetail(data("say \"hi\"/2"))}, kProfile, kOnline));
    EXPECT_EQ(paths(controller->fetchEnumeratedFilesFromDBwithOffSet(0, kProfile, kOnline)
                        .value("AllFiles")
                        .toList()),
              (QStringList{data("say \"hi\"/2"), quoted}));
    EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfolder WHERE NAME = ? AND MPC_NAME = ?",
                    {stored(data("say \"hi\"")), "Bob's \"Mac\""})
                  .toInt(),
              1);
}

// File rows whose folder row is missing are never listed; the counts of the set must leave them out
// too, or the completion reports the difference as files that failed for no reason.
TEST_F(DataBaseControllerWindowsTest, CountsAgreeWithTheListingWhenFileRowsHaveNoFolder)
{
    auto controller = make(false, 0);
    QList<DataBaseController::FileRow> details;
    for (int i = 0; i < 5; ++i)
        details.append(fileDetail(data(QString("o/%1").arg(i)), "01-15-2024 10:00:00", 10));
    ASSERT_TRUE(controller->addFilestoDBWithFilePathDetails(details, kProfile, kOnline));
    // Two rows point at folder rows that are gone.
    exec(controller->qbdbq(),
         "INSERT INTO zpfile (DIRID, NAME, FILE_LMD, FILE_SIZE, BACKUP_STATUS, BKSET_NAME, HASH_VALUE, "
         "EXCLUDED, CONSIDERED) SELECT MAX(DIRID) + 100, '''gone''', FILE_LMD, 1000, 1, BKSET_NAME, 'NA', 0, "
         "1 FROM zpfile");
    exec(controller->qbdbq(),
         "INSERT INTO zpfile (DIRID, NAME, FILE_LMD, FILE_SIZE, BACKUP_STATUS, BKSET_NAME, HASH_VALUE, "
         "EXCLUDED, CONSIDERED) SELECT MAX(DIRID) + 200, '''other''', FILE_LMD, 1000, 1, BKSET_NAME, '', "
         "0, 0 FROM zpfile");

    const QVariantMap listed = controller->fetchEnumeratedFilesFromDBwithOffSet(0, kProfile, kOnline);
    ASSERT_EQ(listed.value("AllFiles").toList().size(), 5);
    const QVariantMap all = controller->getFileCountAndFileSizeForProfile(kProfile, kOnline);
    EXPECT_EQ(all.value("fileCount").toLongLong(), 5);
    EXPECT_EQ(all.value("fileSize").toULongLong(), listed.value("TOTAL_FILE_SIZE").toULongLong());
    const QList<std::pair<const char *, int>> counts = {
        {"total", controller->getTotalFileCountForProfile(kProfile, kOnline)},
        {"not considered", controller->getTotalFileCountNotConsideredForProfile(kProfile, kOnline)},
        {"checksum or considered", controller->getChecksumTotalFileCountForProfile(kProfile, kOnline)},
        {"pending", int(controller->getNonSyncCountAndFileSizeForProfile(kProfile, kOnline)
                            .value("fileCount")
                            .toLongLong())},
    };
    const QList<int> expected = {5, 5, 0, 5};
    for (qsizetype i = 0; i < counts.size(); ++i)
        EXPECT_EQ(counts[i].second, expected[i]) << counts[i].first;
}
