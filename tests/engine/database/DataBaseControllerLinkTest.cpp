#include "tests/engine/database/ControllerFixture.h"

class DataBaseControllerLinkTest : public ControllerFixture {
protected:
    // A set with every kind of row the link reads tell apart.
    void seedLinkRows(DataBaseController &controller)
    {
        seed(controller.qbdbq(),
             {{.path = data("k/a1"), .checksum = "A", .size = 10},
              {.path = data("k/a2"), .checksum = "A", .size = 20, .fileSeek = "s2"},
              {.path = data("k/a3"), .checksum = "A", .cdp = 1, .size = 30},
              {.path = data("k/na"), .checksum = "NA"},
              {.path = data("k/c:olon"), .checksum = "C"},
              {.path = data("k/d$ollar"), .checksum = "D"},
              {.path = data("k/synced"), .checksum = "S", .status = 0, .cdp = 1},
              {.path = data("k/nochecksum"), .checksum = ""},
              {.path = data("k/excluded"), .checksum = "A", .excluded = 1},
              {.path = data("k/other"), .checksum = "A", .set = "Default Backupset_carol"},
              {.path = "/rootfile", .checksum = "R", .folderSeek = ""}});
    }

    static QStringList pathsOf(const QVariantMap &map)
    {
        QStringList list;
        for (const QVariant &entry : map)
            list.append(entry.toMap().value("FILE_PATH").toString());
        list.sort();
        return list;
    }
};

TEST_F(DataBaseControllerLinkTest, RecordsWindowSortsIntoUniqueDuplicateNotLinkableAndInSync)
{
    auto controller = make(true, 1);
    seedLinkRows(*controller);
    const QVariantMap window = controller->fetchRecordsFromMasterDB(0, kProfile, kOnline, 0, 0, false);
    EXPECT_EQ(window.value("TOTAL_FILE_COUNT").toInt(), 8);
    EXPECT_EQ(window.value("TOTAL_FILE_SIZE").toULongLong(), 10u + 20 + 30 + 5 * 100);
    EXPECT_EQ(
        window.value("ROW_ID").toULongLong(),
        value(controller->qbdbq(), "SELECT rowid FROM zpfile WHERE NAME = '''rootfile'''").toULongLong());

    const QVariantMap unique = window.value("uniqueRecords").toMap();
    EXPECT_EQ(unique.keys(), (QStringList{"A", "R"}));
    EXPECT_EQ(unique.value("A").toMap().value("FILE_PATH"), data("k/a1"));
    EXPECT_EQ(unique.value("R").toMap().value("CHECKSUM_FOLDERSEEKID"), "NA");
    const QVariantList duplicates = window.value("duplicaterecords").toMap().value("A").toList();
    ASSERT_EQ(duplicates.size(), 2);
    EXPECT_EQ(duplicates[0].toMap().value("FILE_PATH"), data("k/a2"));
    EXPECT_EQ(duplicates[0].toMap().value("CHECKSUM_FILESEEKID"), "s2");
    EXPECT_EQ(paths(window.value("recordsWithNAChecksum").toList()),
              (QStringList{data("k/c:olon"), data("k/d$ollar"), data("k/na")}));
    EXPECT_EQ(paths(window.value("SYNC_TOTAL_FILE_COUNT").toList()), QStringList{data("k/synced")});

    const QVariantMap notSynced = controller->fetchRecordsFromMasterDB(0, kProfile, kOnline, 0, 0, true);
    EXPECT_EQ(notSynced.value("TOTAL_FILE_COUNT").toInt(), 7);
    EXPECT_FALSE(notSynced.contains("SYNC_TOTAL_FILE_COUNT"));

    // A continuous-protection start reads only the changed files.
    const QVariantMap continuous = controller->fetchRecordsFromMasterDB(0, kProfile, kOnline, 0, 2, true);
    EXPECT_EQ(continuous.value("TOTAL_FILE_COUNT").toInt(), 2);
    EXPECT_EQ(pathsOf(continuous.value("uniqueRecords").toMap()), QStringList{data("k/a3")});

    const quint64 beyond = window.value("ROW_ID").toULongLong() + 5;
    EXPECT_EQ(controller->fetchRecordsFromMasterDB(beyond, kProfile, kOnline, 0, 0, false),
              (QVariantMap{{"TOTAL_FILE_COUNT", qint64(0)}, {"ROW_ID", QVariant::fromValue(beyond)}}));
}

TEST_F(DataBaseControllerLinkTest, WindowsPageInRowOrderWithoutSkippingRows)
{
    auto controller = make(true, 1);
    QList<Row> seeded;
    for (int i = 0; i < 8100; ++i)
        seeded.append({.path = data(QString("big/%1").arg(i)), .checksum = QString("c%1").arg(i % 5000)});
    seed(controller->qbdbq(), seeded);
    quint64 offset = 0;
    qint64 seen = 0;
    for (;;) {
        const QVariantMap window =
            controller->fetchPendingRecordsFromMasterDB(offset, kProfile, kOnline, 1, 0);
        if (window.value("TOTAL_FILE_COUNT").toInt() == 0)
            break;
        EXPECT_LE(window.value("TOTAL_FILE_COUNT").toInt(), 4000);
        seen += window.value("TOTAL_FILE_COUNT").toInt();
        offset = window.value("ROW_ID").toULongLong();
    }
    EXPECT_EQ(seen, 8100);
}

TEST_F(DataBaseControllerLinkTest, PendingAndMissedReadsSkipFilesAlreadyInALinkList)
{
    auto controller = make(true, 1);
    seedLinkRows(*controller);
    ASSERT_TRUE(controller->updateLinkConsideredForSeekIds({"p:" + data("k/a1")}, 1));
    ASSERT_TRUE(controller->updateLinkConsideredForSeekIds({"p:" + data("k/na")}, -1));
    const QVariantMap pending = controller->fetchPendingRecordsFromMasterDB(0, kProfile, kOnline, 1, 2);
    EXPECT_EQ(pending.value("TOTAL_FILE_COUNT").toInt(), 5);
    const QVariantMap groups = pending.value("duplicaterecords").toMap();
    EXPECT_EQ(groups.keys(), (QStringList{"A", "C", "D", "R"}));
    EXPECT_EQ(paths(groups.value("A").toList()), (QStringList{data("k/a2"), data("k/a3")}));
    EXPECT_FALSE(pending.contains("uniqueRecords"));

    const QVariantMap continuous = controller->fetchPendingRecordsFromMasterDB(0, kProfile, kOnline, 0, 2);
    EXPECT_EQ(continuous.value("TOTAL_FILE_COUNT").toInt(), 1);

    const qulonglong a3 =
        value(controller->qbdbq(), "SELECT rowid FROM zpfile WHERE NAME = '''a3'''").toULongLong();
    const QVariantMap missed = controller->fetchMissedRecordsFromMasterDB(0, a3, kProfile, kOnline, 1, 0);
    EXPECT_EQ(paths(missed.value("duplicaterecords").toMap().value("A").toList()),
              (QStringList{data("k/a2"), data("k/a3")}));
    EXPECT_EQ(missed.value("TOTAL_FILE_COUNT").toInt(), 2);
    EXPECT_EQ(missed.value("ROW_ID").toULongLong(), a3);

    const QVariantMap remaining = controller->fetchRemainingLinkRecods(0, kProfile, kOnline, 1, 0);
    // This older read has no checksum condition: the file without one comes as an empty text.
    EXPECT_EQ(remaining.value("TOTAL_FILE_COUNT").toInt(), 6);
    EXPECT_EQ(remaining.value("duplicaterecords").toStringList(), (QStringList{"A", "A", "C", "D", "", "R"}));
}

TEST_F(DataBaseControllerLinkTest, SecondMatchNeverReturnsAFailedFile)
{
    auto controller = make(true, 1);
    seedLinkRows(*controller);
    const QVariantMap matches = controller->fetchSecondMatchinFileFromMainDBWithChecksums(
        {"A", "R", "absent"}, {"p:" + data("k/a1"), "p:/rootfile"}, kProfile, kOnline, 0);
    EXPECT_EQ(matches.keys(), QStringList{"A"});
    EXPECT_NE(matches.value("A").toMap().value("FILE_PATH"), data("k/a1"));

    const QVariantMap continuous = controller->fetchSecondMatchinFileFromMainDBWithChecksums(
        {"A"}, {"p:" + data("k/a1")}, kProfile, kOnline, 2);
    EXPECT_EQ(continuous.value("A").toMap().value("FILE_PATH"), data("k/a3"));

    EXPECT_TRUE(DataBaseController::containsLinkUnSupportedChars("/a:b"));
    EXPECT_TRUE(DataBaseController::containsLinkUnSupportedChars("/a$b"));
    EXPECT_FALSE(DataBaseController::containsLinkUnSupportedChars("/a b"));
}

TEST_F(DataBaseControllerLinkTest, ChecksumReadsWithoutCallersMarkWhatTheyHandOut)
{
    auto controller = make(true, 1);
    seedLinkRows(*controller);
    const QVariantMap single = controller->fetchSingleRecordsMatchingFor({"A", "R"}, kProfile, kOnline);
    EXPECT_EQ(single.value("FILE_Records").toList().size(), 2);

    const quint64 a2 =
        value(controller->qbdbq(), "SELECT rowid FROM zpfile WHERE NAME = '''a2'''").toULongLong();
    const QVariantList window =
        controller->fetchAllFilesForChecksumsWithOffsetWithMaxRowIdForProfileNameForBackupTypeOpStartType(
            {"A"}, 0, a2, kProfile, kOnline, 0);
    EXPECT_EQ(paths(window), (QStringList{data("k/a1"), data("k/a2")}));
    EXPECT_EQ(column(controller->qbdbq(), data("k/a1"), "LINK_CONSIDERED").toInt(), 1);
    const QVariantList rest =
        controller->fetchAllFilesForChecksumsForProfileNameForBackupType({"A"}, kProfile, kOnline);
    EXPECT_EQ(paths(rest), (QStringList{data("k/a1"), data("k/a2"), data("k/a3")}));
    EXPECT_EQ(column(controller->qbdbq(), data("k/a3"), "LINK_CONSIDERED").toInt(), 1);
}

TEST_F(DataBaseControllerLinkTest, SyncCheckReadsTheAttachedAccountMirrorInRowOrder)
{
    auto controller = make(true, 1);
    EXPECT_TRUE(
        controller->fetchConsideredFilesFromDBwithOffSetForDedup(0, kProfile, kOnline, false).isEmpty());

    const QString mirrorFolder = bundle.table().value("LDB_NEW_DEDUP").toString().replace("%@", kUser);
    QDir().mkpath(mirrorFolder);
    {
        QBDatabase mirror(mirrorFolder + "/bob_account.zp");
        ASSERT_TRUE(mirror.openWithOutKey());
        ASSERT_TRUE(mirror.executeUpdate("CREATE TABLE zpfile (HASH_VALUE text, FULLPATHSEEK_ID text)"));
        mirror.beginTransaction();
        for (int i = 0; i < 1203; ++i)
            mirror.executeUpdate("INSERT INTO zpfile VALUES (?, ?)", QString("h%1").arg(i),
                                 "p:" + data(QString("y/%1").arg(i)));
        mirror.executeUpdate("INSERT INTO zpfile VALUES ('held', 'elsewhere')");
        mirror.commit();
        mirror.close();
    }
    QList<Row> seeded;
    for (int i = 0; i < 1203; ++i)
        seeded.append({.path = data(QString("y/%1").arg(i)), .checksum = QString("h%1").arg(i)});
    seeded.append({.path = data("y/held-but-moved"), .checksum = "held"});
    seeded.append(
        {.path = data("y/already"), .checksum = "h7", .considered = 1, .fullSeek = "p:" + data("y/7")});
    seed(controller->qbdbq(), seeded);

    const QVariantMap first =
        controller->fetchConsideredFilesFromDBwithOffSetForDedup(0, kProfile, kOnline, false);
    const QVariantList ids = first.value("Dedup_Sync_Row_Ids").toList();
    ASSERT_EQ(ids.size(), 1000);
    EXPECT_EQ(ids.first().toULongLong(), 1u);
    EXPECT_EQ(ids.last().toULongLong(), 1000u);
    EXPECT_EQ(first.value("ROW_ID").toULongLong(), 1000u);
    for (const QVariant &database : rows(controller->qbdbq(), "PRAGMA database_list"))
        EXPECT_NE(database.toMap().value("name"), "second_db"); // detached again

    // The found files become backed up and considered, and are not found again.
    EXPECT_TRUE(controller->updateMasterDB(kProfile, kOnline, ids));
    EXPECT_EQ(controller->getSyncCountForProfile(kProfile, kOnline), 1000);
    const QVariantMap second =
        controller->fetchConsideredFilesFromDBwithOffSetForDedup(0, kProfile, kOnline, false);
    EXPECT_EQ(second.value("Dedup_Sync_Row_Ids").toList().size(), 203);
    const QVariantMap done = controller->fetchConsideredFilesFromDBwithOffSetForDedup(
        second.value("ROW_ID").toULongLong(), kProfile, kOnline, false);
    EXPECT_FALSE(done.contains("Dedup_Sync_Row_Ids"));
}
