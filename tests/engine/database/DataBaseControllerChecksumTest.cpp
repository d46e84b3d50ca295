#include "tests/engine/database/ControllerFixture.h"

class DataBaseControllerChecksumTest : public ControllerFixture {};

TEST_F(DataBaseControllerChecksumTest, ChecksumPassesPageInRowOrderUntilNoRowIdComesBack)
{
    auto controller = make(true, 1);
    QList<Row> seeded;
    for (int i = 0; i < 4003; ++i)
        seeded.append(
            {.path = data(QString("c/f%1").arg(i, 4, 10, QChar('0'))), .checksum = "", .status = i % 2});
    seeded.append({.path = data("c/has-checksum"), .checksum = "h"});
    seeded.append({.path = data("c/other-set"), .checksum = "", .set = "Default Backupset_carol"});
    seed(controller->qbdbq(), seeded);

    QStringList all;
    quint64 rowId = 0;
    int windows = 0;
    for (;;) {
        QVariantList window =
            controller->fetchFilesFromDBForCheckSumCalculationWithOffSet(rowId, kProfile, kOnline, false);
        if (window.isEmpty() || window.last().typeId() == QMetaType::QString)
            break;
        rowId = window.takeLast().toULongLong();
        for (const QVariant &path : window)
            all.append(path.toString());
        ++windows;
    }
    EXPECT_EQ(windows, 2);
    EXPECT_EQ(all.size(), 4003);
    EXPECT_EQ(all.first(), data("c/f0000"));
    EXPECT_EQ(all.last(), data("c/f4002"));

    const QVariantList pending =
        controller->fetchFilesFromDBForCheckSumCalculationWithOffSet(0, kProfile, kOnline, true);
    EXPECT_EQ(pending.size(), 2001 + 1); // odd rows are pending, plus the row id

    exec(controller->qbdbq(), "UPDATE zpfile SET CDP_CONSIDERED = 1 WHERE NAME = '''has-checksum'''");
    const QVariantList changed =
        controller->fetchFilesFromDBForCheckSumCalculationWithOffSetForDedup(0, kProfile, kOnline);
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed[0], data("c/has-checksum"));

    exec(controller->qbdbq(), "UPDATE zpfile SET HASH_VALUE = 'x'");
    EXPECT_TRUE(
        controller->fetchFilesFromDBForCheckSumCalculationWithOffSet(0, kProfile, kOnline, false).isEmpty());
}

TEST_F(DataBaseControllerChecksumTest, LookUpsByChecksumHandFilesOutOnce)
{
    auto controller = make(true, 1);
    seed(controller->qbdbq(), {{.path = data("l/a"), .checksum = "same", .size = 5368709120LL},
                               {.path = data("l/b"), .checksum = "same"},
                               {.path = data("l/c"), .checksum = "solo"},
                               {.path = data("l/excluded"), .checksum = "solo", .excluded = 1}});
    const QVariantMap single =
        controller->fetchSingleFileWithChecksumsInfo({"same", "absent"}, kProfile, kOnline);
    ASSERT_EQ(single.keys(), QStringList{"same"});
    const QString handedOut = single.value("same").toMap().value("FILE_PATH").toString();
    EXPECT_EQ(column(controller->qbdbq(), handedOut, "CONSIDERED").toInt(), 1);

    const QVariantList all =
        controller->fetchAllFilesForMultipleChecksums({"same", "solo"}, kProfile, kOnline);
    QStringList expected = {data("l/a"), data("l/b"), data("l/c")};
    expected.removeAll(handedOut);
    EXPECT_EQ(paths(all), expected);
    for (const QVariant &record : all)
        if (record.toMap().value("FILE_PATH") == data("l/a")) {
            EXPECT_EQ(record.toMap().value("FILE_SIZE").toLongLong(), 5368709120LL);
        }
    EXPECT_TRUE(controller->fetchAllFilesForMultipleChecksums({"same", "solo"}, kProfile, kOnline).isEmpty());
    EXPECT_EQ(controller->fetchAllFilesForChecksum("same", kProfile, kOnline),
              (QVariantMap{{"same", QVariantList{}}}));
    EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfile WHERE CONSIDERED = 1").toInt(), 3);

    EXPECT_EQ(controller->fetchCheckSumForFileName(data("l/excluded"), kProfile, kOnline), "solo");
    EXPECT_EQ(controller->fetchCheckSumForFileName(data("l/none"), kProfile, kOnline), "");
}

TEST_F(DataBaseControllerChecksumTest, ManyChecksumsGoInSlicesWithinTheParameterLimit)
{
    auto controller = make(true, 1);
    QList<Row> seeded;
    QStringList checksums;
    for (int i = 0; i < 2500; ++i) {
        seeded.append({.path = data(QString("m/%1").arg(i)), .checksum = QString("c%1").arg(i)});
        checksums.append(QString("c%1").arg(i));
    }
    seed(controller->qbdbq(), seeded);
    EXPECT_EQ(controller->fetchSingleFileWithChecksumsInfo(checksums, kProfile, kOnline).size(), 2500);
    EXPECT_TRUE(controller->insertBackupHashValuesIntoCheckSumTable(checksums));
    EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpchecksum").toInt(), 2500);
    EXPECT_EQ(controller->fetchMatchingFilesInChecksumTableForChecksums(checksums, 0, kProfile, kOnline)
                  .value("checksumTableNonBackedUpFiles")
                  .toStringList()
                  .size(),
              2500);
}

TEST_F(DataBaseControllerChecksumTest, ChecksumTableThroughOneBackup)
{
    auto controller = make(true, 1);
    seed(controller->qbdbq(), {{.path = data("t/a"), .checksum = "up"},
                               {.path = "/rootfile", .checksum = "root"},
                               {.path = data("t/linked"), .checksum = "held", .status = 0, .link = 1},
                               {.path = data("t/pending"), .checksum = "up2", .link = -1}});
    exec(controller->qbdbq(),
         "INSERT INTO zpchecksum (HASH_VALUE, BACKUP_STATUS, VERSION) VALUES ('up', 0, 7)");
    // Known checksums stay as they are; checksums no file has are not added.
    EXPECT_TRUE(controller->insertBackupHashValuesIntoCheckSumTable({"up", "root", "nofile"}));
    EXPECT_EQ(value(controller->qbdbq(), "SELECT VERSION FROM zpchecksum WHERE HASH_VALUE = 'up'").toInt(),
              7);
    EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpchecksum").toInt(), 2);

    QVariantMap matches = controller->fetchMatchingFilesInChecksumTableForChecksums({"up", "root", "nofile"},
                                                                                    0, kProfile, kOnline);
    EXPECT_EQ(matches.value("checksumTableNonBackedUpFiles").toStringList(), QStringList{"root"});
    EXPECT_EQ(matches.value("checksumTableBackedUpFiles").toMap().keys(), QStringList{"up"});

    // The post-backup update records where an upload went; a second upload keeps the first.
    EXPECT_FALSE(controller->updateBackupDetailsIntoChekcksumTable({}));
    EXPECT_TRUE(controller->updateBackupDetailsIntoChekcksumTable(
        {QVariantMap{{"FILE_PATH", "/rootfile"}, {"VERSION", 3}, {"CHECKSUM", "root"}}}));
    controller->updateBackupDetailsIntoChekcksumTable(
        {QVariantMap{{"FILE_PATH", data("t/a")}, {"VERSION", 9}, {"CHECKSUM", "root"}}});
    matches =
        controller->fetchMatchingBackedUpFilesInChecksumTableForChecksums({"root"}, 0, kProfile, kOnline);
    EXPECT_EQ(
        matches.value("checksumTableBackedUpFiles").toMap().value("root").toMap(),
        (QVariantMap{
            {"FILE_PATH", "/rootfile"}, {"CHECKSUM_VALUE", "root"}, {"VERSION", 3}, {"BACKUP_STATUS", 0}}));
    EXPECT_EQ(value(controller->qbdbq(), "SELECT DIR_NAME FROM zpchecksum WHERE HASH_VALUE = 'root'"), "'/'");

    EXPECT_TRUE(controller->insertChangedChecksumIntoChekcksumTable({{"FILE_PATH", data("t/pending")},
                                                                     {"VERSION", 2},
                                                                     {"CHECKSUM_VALUE", "changed"},
                                                                     {"FULLPATH_SEEKID", "fp"}}));
    EXPECT_EQ(value(controller->qbdbq(), "SELECT FILE_NAME FROM zpchecksum WHERE HASH_VALUE = 'changed'"),
              "'pending'");

    // Link marks: set by seek id (an empty one names nothing), reset for pending files only.
    exec(controller->qbdbq(), "UPDATE zpfile SET FULLPATHSEEK_ID = '' WHERE NAME = '''rootfile'''");
    EXPECT_TRUE(controller->updateLinkConsideredForSeekIds({"p:" + data("t/a"), ""}, 1));
    EXPECT_EQ(column(controller->qbdbq(), data("t/a"), "LINK_CONSIDERED").toInt(), 1);
    EXPECT_EQ(column(controller->qbdbq(), "/rootfile", "LINK_CONSIDERED").toInt(), 0);
    EXPECT_TRUE(controller->resetLinkConsideredForNonBackedUpFiles());
    EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfile WHERE LINK_CONSIDERED != 0").toInt(),
              1);
    EXPECT_EQ(column(controller->qbdbq(), data("t/linked"), "LINK_CONSIDERED").toInt(), 1);

    EXPECT_TRUE(controller->deleteAllHashValuesFromZpChecksumTable());
    EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpchecksum").toInt(), 0);
    EXPECT_TRUE(
        controller->fetchMatchingFilesInChecksumTableForChecksums({"up"}, 0, kProfile, kOnline).isEmpty());
}

TEST_F(DataBaseControllerChecksumTest, SyncCheckAndFailedBackupResetsStayInTheSet)
{
    auto controller = make(true, 1);
    seed(controller->qbdbq(), {{.path = data("s/mine"), .checksum = "a"},
                               {.path = data("s/theirs"), .checksum = "a", .set = "Default Backupset_carol"},
                               {.path = data("s/failed"), .checksum = "b"},
                               {.path = data("s/same-sum-other-seek"), .checksum = "b"}});
    const QVariantList rowIds = {
        value(controller->qbdbq(), "SELECT rowid FROM zpfile WHERE BKSET_NAME = ?",
              {"Default Backupset_carol"}),
        value(controller->qbdbq(), "SELECT rowid FROM zpfile WHERE NAME = '''mine'''")};
    EXPECT_TRUE(controller->updateMasterDB(kProfile, kOnline, rowIds));
    EXPECT_EQ(column(controller->qbdbq(), data("s/mine"), "BACKUP_STATUS").toInt(), 0);
    EXPECT_EQ(column(controller->qbdbq(), data("s/mine"), "CONSIDERED").toInt(), 1);
    EXPECT_EQ(value(controller->qbdbq(), "SELECT BACKUP_STATUS FROM zpfile WHERE BKSET_NAME = ?",
                    {"Default Backupset_carol"})
                  .toInt(),
              1);

    EXPECT_TRUE(controller->updateMasterDBBackupStatusForFailedBackup(kProfile, kOnline, {"b", "a"},
                                                                      {"p:" + data("s/failed")}));
    EXPECT_EQ(column(controller->qbdbq(), data("s/failed"), "BACKUP_STATUS").toInt(), -1);
    EXPECT_EQ(column(controller->qbdbq(), data("s/same-sum-other-seek"), "BACKUP_STATUS").toInt(), 1);

    // A stop flag leaves the signalled updates undone with their initial result.
    controller->setShouldStopDBOperation(true);
    EXPECT_TRUE(
        controller->updateMasterDB(kProfile, kOnline,
                                   {value(controller->qbdbq(), "SELECT rowid FROM zpfile WHERE NAME = "
                                                               "'''same-sum-other-seek'''")}));
    EXPECT_EQ(column(controller->qbdbq(), data("s/same-sum-other-seek"), "BACKUP_STATUS").toInt(), 1);
}

TEST_F(DataBaseControllerChecksumTest, OlderFlowMarksChecksumsConsideredUntilTheTableIsEmptied)
{
    auto controller = make(true, 1);
    seed(controller->qbdbq(), {{.path = data("o/1"), .checksum = "k1"},
                               {.path = data("o/2"), .checksum = "k1"},
                               {.path = data("o/3"), .checksum = "k2", .status = 0},
                               {.path = data("o/4"), .checksum = "k3"}});
    EXPECT_TRUE(controller->insertChecksumInzpchecksumForProfileName(kProfile, kOnline));
    EXPECT_EQ(value(controller->qbdbq(),
                    "SELECT GROUP_CONCAT(HASH_VALUE) FROM (SELECT HASH_VALUE FROM zpchecksum "
                    "ORDER BY HASH_VALUE)"),
              "k1,k3");

    controller->setConsideredInZpchecksumAsValue(true, data("o/4"), kProfile, kOnline);
    controller->setConsideredForFilePaths({}, kProfile, kOnline); // waits behind the posted request
    QVariantMap page = controller->fetchCheckSumWithOffSet(0, kProfile, kOnline);
    EXPECT_EQ(page.value("HASH_VALUES").toStringList(), QStringList{"k1"});
    EXPECT_TRUE(controller->fetchCheckSumWithOffSet(0, kProfile, kOnline)
                    .value("HASH_VALUES")
                    .toStringList()
                    .isEmpty());

    // Emptying the table drops the marks: the next backup hands the checksums out again.
    EXPECT_TRUE(controller->deleteRecordsFromChecksumForProfileForBackupType(kProfile, kOnline));
    controller->insertChecksumInzpchecksumForProfileName(kProfile, kOnline);
    EXPECT_EQ(
        controller->fetchCheckSumWithOffSet(0, kProfile, kOnline).value("HASH_VALUES").toStringList().size(),
        2);

    const QVariantMap hashes = controller->fetchHashValuesFromZpCheckSumTable(0);
    EXPECT_EQ(hashes.value("HASH_VALUES").toStringList().size(), 2);
    EXPECT_EQ(hashes.value("ROW_ID").toULongLong(), 2u);
}

TEST_F(DataBaseControllerChecksumTest, DeletingTheChecksumTableOfATypeTwoDatabaseFails)
{
    auto controller = make(true, 2);
    EXPECT_FALSE(controller->deleteRecordsFromChecksumForProfileForBackupType(kProfile, kOnline));
    EXPECT_TRUE(trace("DeduplicationTraceFilePath").contains("deleteRecordsFromChecksumForProfile 1 error"));
}
