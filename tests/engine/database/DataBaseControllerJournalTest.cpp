#include "tests/engine/database/ControllerFixture.h"

#include <QDateTime>
#include <QTimeZone>

class DataBaseControllerJournalTest : public ControllerFixture {
protected:
    static QVariantMap change(const QString &type, const QString &path, bool folder = false,
                              const QString &newPath = QString())
    {
        QVariantMap record{{"Type", type},
                           {"filePath", path},
                           {"isFolder", folder},
                           {"LMD", QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc())},
                           {"fileSize", 77}};
        if (!newPath.isNull())
            record.insert("newPath", newPath);
        return record;
    }
    static QVariantMap merge(const QString &path, bool folder = false, const QString &newPath = QString(),
                             const QString &lmd = "05-05-2024 05:05:05", qint64 size = 55)
    {
        return {{"filePath", path}, {"newPath", newPath}, {"isFolder", folder},
                {"LMD", lmd},       {"fileSize", size},   {"isExcluded", false}};
    }
    void waitForQueuedWork(DataBaseController &controller)
    {
        controller.checkCDPChangesAvailablity(kProfile, kOnline);
    }
};

TEST_F(DataBaseControllerJournalTest, RecordsOneRowPerPathWithTheLatestType)
{
    auto controller = make(true, 2);
    EXPECT_TRUE(controller->updateCDPChangesDuringBackupWithDetailsForProfileNameForBackupType(
        {change("Creation", "/h/new.txt"), change("Content_Modified", "/h/new.txt"),
         change("Creation", "/h/dir", true), change("Delete", "/h/gone", true),
         change("Delete", "/h/gone.txt"), change("Rename", "/h/old", true, "/h/renamed"),
         change("Parent_Rename", "/h/p/f.txt", false, "/h/q/f.txt")},
        kProfile, kOnline));
    EXPECT_FALSE(controller->updateCDPChangesDuringBackupWithDetailsForProfileWithDBForBackupType(
        QVariantMap{{"filePath", "/h/no-type"}}, kProfile, nullptr, kOnline));

    const QVariantList modified = controller->fetchCdp_tempDataForUpdateType(3, kProfile, kOnline);
    ASSERT_EQ(modified.size(), 1);
    EXPECT_EQ(modified[0].toMap().value("PATH"), "/h/new.txt");
    EXPECT_EQ(modified[0].toMap().value("SIZE").toLongLong(), 77);
    EXPECT_EQ(modified[0].toMap().value("LMD").toDateTime().toSecsSinceEpoch(), 1'700'000'000);
    EXPECT_TRUE(controller->fetchCdp_tempDataForUpdateType(0, kProfile, kOnline).isEmpty());

    QStringList deleted;
    for (const QVariant &row : controller->fetchCdp_tempDataForUpdateType(4, kProfile, kOnline))
        deleted.append(row.toMap().value("PATH").toString());
    deleted.sort();
    EXPECT_EQ(deleted, (QStringList{"/h/gone.txt", "/h/gone/"}));

    const QVariantList renamed = controller->fetchCdp_tempDataForUpdateType(1, kProfile, kOnline);
    ASSERT_EQ(renamed.size(), 1);
    EXPECT_EQ(renamed[0].toMap().value("PATH"), "/h/old/");
    EXPECT_EQ(renamed[0].toMap().value("UPDATED_NAME"), "/h/renamed/");
    EXPECT_EQ(
        controller->fetchCdp_tempDataForUpdateType(2, kProfile, kOnline)[0].toMap().value("UPDATED_NAME"),
        "/h/q/f.txt");

    // A second rename of the same path keeps one row with the latest target.
    controller->updateCDPChangesDuringBackupWithDetailsForProfileNameForBackupType(
        {change("Rename", "/h/old", true, "/h/final")}, kProfile, kOnline);
    EXPECT_EQ(
        controller->fetchCdp_tempDataForUpdateType(1, kProfile, kOnline)[0].toMap().value("UPDATED_NAME"),
        "/h/final/");

    EXPECT_TRUE(controller->removeCdpTempRecordsForUpdateType(4, kProfile, kOnline));
    EXPECT_TRUE(controller->fetchCdp_tempDataForUpdateType(4, kProfile, kOnline).isEmpty());
    EXPECT_EQ(controller->fetchCdp_tempDataForUpdateType(3, kProfile, kOnline).size(), 1);
    EXPECT_TRUE(controller->removeCdpAllTempRecordsForProfileName(kProfile, kOnline));
    for (int type = 0; type <= 4; ++type)
        EXPECT_TRUE(controller->fetchCdp_tempDataForUpdateType(type, kProfile, kOnline).isEmpty());
    EXPECT_TRUE(controller->updateCDPChangesDuringBackupWithDetailsForProfileNameForBackupType(
        {change("Delete", "/h/again")}, kProfile, kOnline)); // the table is back at once
}

TEST_F(DataBaseControllerJournalTest, ContentModifiedMergeForgetsTheChecksumAndAddsNoRow)
{
    auto controller = make(true, 2);
    const QString known = makeFile("cm/known");
    controller->addFilestoDBWithFilePathDetails({fileDetail(known)}, kProfile, kOnline);
    exec(controller->qbdbq(), "UPDATE zpfile SET HASH_VALUE = 'h', BACKUP_STATUS = 0");
    controller->updateCDPChangesDuringBackupWithDetailsForProfileNameForBackupType(
        {change("Content_Modified", known)}, kProfile, kOnline);
    controller->mergeCdpChangesIntoDbWithUpdateType(3, {merge(known), merge(data("cm/unknown"))}, kProfile,
                                                    kOnline);
    waitForQueuedWork(*controller);
    const QVariantList files = rows(controller->qbdbq(), "SELECT * FROM zpfile");
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].toMap().value("HASH_VALUE"), "");
    EXPECT_EQ(files[0].toMap().value("BACKUP_STATUS").toInt(), 1);
    EXPECT_EQ(files[0].toMap().value("FILE_LMD"), "05-05-2024 05:05:05");
    EXPECT_EQ(files[0].toMap().value("FILE_SIZE").toInt(), 55);
    EXPECT_TRUE(
        controller->fetchCdp_tempDataForUpdateType(3, kProfile, kOnline).isEmpty()); // cleared by the merge
}

TEST_F(DataBaseControllerJournalTest, RenameOntoAnExistingNameLeavesOneRow)
{
    auto controller = make(true, 2);
    const QString from = makeFile("rn/from.txt");
    const QString to = makeFile("rn/to.txt");
    controller->addFilestoDBWithFilePathDetails({fileDetail(from), fileDetail(to)}, kProfile, kOnline);
    exec(controller->qbdbq(), "UPDATE zpfile SET BACKUP_STATUS = 0, HASH_VALUE = 'h'");
    controller->mergeCdpChangesIntoMainDbForFileDetails(
        {QVariantMap{{"type", 1}, {"data", merge(from, false, to)}},
         QVariantMap{{"type", 9}, {"data", merge(to)}}},
        kProfile, kOnline);
    waitForQueuedWork(*controller);
    const QVariantList files = rows(controller->qbdbq(), "SELECT * FROM zpfile");
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].toMap().value("NAME"), "'to.txt'");
    EXPECT_EQ(files[0].toMap().value("BACKUP_STATUS").toInt(), 1);
    EXPECT_EQ(files[0].toMap().value("FILE_LMD"), "05-05-2024 05:05:05");
    EXPECT_EQ(files[0].toMap().value("FILE_SIZE").toInt(), 55);
}

TEST_F(DataBaseControllerJournalTest, FolderRenameMovesTheWholeTreeAndLeavesSiblingsAndOldFolderRows)
{
    auto controller = make(true, 2);
    const QStringList files = {makeFile("fr/a/1"), makeFile("fr/a/sub/2"), makeFile("fr/a/sub/a/3"),
                               makeFile("fr/ab/4"), makeFile("fr/A/5")};
    QList<DataBaseController::FileRow> details;
    for (const QString &f : files)
        details.append(fileDetail(f));
    controller->addFilestoDBWithFilePathDetails(details, kProfile, kOnline);
    const int folders = value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfolder").toInt();

    QDir().rename(data("fr/a"), data("fr/z"));
    controller->mergeCdpChangesIntoDbWithUpdateType(1, {merge(data("fr/a"), true, data("fr/z"))}, kProfile,
                                                    kOnline);
    waitForQueuedWork(*controller);
    EXPECT_EQ(fileNames(controller->qbdbq()),
              (QStringList{stored(data("fr/A")) + "|'5'", stored(data("fr/ab")) + "|'4'",
                           stored(data("fr/z")) + "|'1'", stored(data("fr/z/sub")) + "|'2'",
                           stored(data("fr/z/sub/a")) + "|'3'"}));
    // Old folder rows stay, empty; three new ones appeared.
    EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfolder").toInt(), folders + 3);
    EXPECT_EQ(
        value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfile WHERE BACKUP_STATUS = 1 AND CONSIDERED = 0")
            .toInt(),
        5);
}

TEST_F(DataBaseControllerJournalTest, ParentRenameMovesSameNamesAndDropsChangedNames)
{
    auto controller = make(true, 2);
    const QString kept = makeFile("pr/old/kept");
    const QString changed = makeFile("pr/old/changed");
    controller->addFilestoDBWithFilePathDetails({fileDetail(kept), fileDetail(changed)}, kProfile, kOnline);
    controller->mergeCdpChangesIntoMainDbForFileDetails(
        {QVariantMap{{"type", 2}, {"data", merge(kept, false, data("pr/new/kept"))}},
         QVariantMap{{"type", 2}, {"data", merge(changed, false, data("pr/new/other"))}}},
        kProfile, kOnline);
    waitForQueuedWork(*controller);
    EXPECT_EQ(fileNames(controller->qbdbq()), QStringList{stored(data("pr/new")) + "|'kept'"});
}

TEST_F(DataBaseControllerJournalTest, DeleteMergeRemovesTheTreeButKeepsFolderRowsAndSiblings)
{
    auto controller = make(true, 2);
    const QStringList files = {makeFile("dm/a/1"), makeFile("dm/a/b/2"), makeFile("dm/ab/3"),
                               makeFile("dm/x.txt")};
    QList<DataBaseController::FileRow> details;
    for (const QString &f : files)
        details.append(fileDetail(f));
    controller->addFilestoDBWithFilePathDetails(details, kProfile, kOnline);
    const int folders = value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfolder").toInt();
    EXPECT_TRUE(controller->mergeDedupCDPDeleteChangesforFileDetails(
        {merge(data("dm/a"), true), merge(data("dm/x.txt"))}, kProfile, kOnline));
    EXPECT_EQ(fileNames(controller->qbdbq()), QStringList{stored(data("dm/ab")) + "|'3'"});
    EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfolder").toInt(), folders);
}

TEST_F(DataBaseControllerJournalTest, CreationMergeInsertsLikeEnumeration)
{
    auto controller = make(true, 2);
    const QString file = makeFile("cr/new.txt");
    controller->mergeCdpChangesIntoDbWithUpdateType(0, {merge(file), merge(data("cr"), true)}, kProfile,
                                                    kOnline);
    waitForQueuedWork(*controller);
    EXPECT_EQ(fileNames(controller->qbdbq()), QStringList{stored(data("cr")) + "|'new.txt'"});
}

TEST_F(DataBaseControllerJournalTest, ChecksumFlowMergesMarkRowsForAContinuousBackup)
{
    auto controller = make(true, 2);
    const QString a = makeFile("cf/a");
    const QString b = makeFile("cf/p/dir/b");
    controller->addFilestoDBWithFilePathDetails({fileDetail(a), fileDetail(b)}, kProfile, kOnline);
    exec(controller->qbdbq(), "UPDATE zpfile SET HASH_VALUE = 'h', BACKUP_STATUS = 0, CONSIDERED = 1");
    EXPECT_FALSE(controller->checkCDPChangesAvailablity(kProfile, kOnline));

    EXPECT_TRUE(controller->mergeDedupCDPRenamingChangesforFileDetails({merge(a, false, data("cf/a2"))},
                                                                       kProfile, kOnline));
    EXPECT_TRUE(controller->mergeDedupCdpParentRenamingChangesforFileDetails(
        {merge(data("cf/p/dir"), true, data("cf/q/dir"))}, kProfile, kOnline));
    const QVariantList files =
        rows(controller->qbdbq(), "SELECT NAME, HASH_VALUE, BACKUP_STATUS, CDP_CONSIDERED FROM zpfile");
    ASSERT_EQ(files.size(), 2);
    for (const QVariant &row : files) {
        EXPECT_EQ(row.toMap().value("HASH_VALUE"), "h"); // the checksum is kept
        EXPECT_EQ(row.toMap().value("BACKUP_STATUS").toInt(), 1);
        EXPECT_EQ(row.toMap().value("CDP_CONSIDERED").toInt(), 1);
    }
    EXPECT_EQ(fileNames(controller->qbdbq()),
              (QStringList{stored(data("cf")) + "|'a2'", stored(data("cf/q/dir")) + "|'b'"}));
    EXPECT_TRUE(controller->checkCDPChangesAvailablity(kProfile, kOnline));

    // After the continuous backup: pending rows with a checksum keep the mark, the others lose it.
    exec(controller->qbdbq(), "UPDATE zpfile SET BACKUP_STATUS = 0 WHERE NAME = ?", {"'a2'"});
    EXPECT_TRUE(controller->resetCDPConsideredState(kProfile, kOnline));
    EXPECT_EQ(value(controller->qbdbq(), "SELECT NAME FROM zpfile WHERE CDP_CONSIDERED = 1").toString(),
              "'b'");
}

TEST_F(DataBaseControllerJournalTest, MixedBatchMergesItsChangesInTheirOrder)
{
    // Runs of creations are merged together; a later change of the batch still sees them.
    auto controller = make(true, 2);
    const auto entry = [&](int type, const QString &path, bool folder = false) {
        return QVariant(QVariantMap{{"type", type}, {"data", merge(data(path), folder)}});
    };
    QVariantList batch = {entry(0, "mx/x/a"), entry(0, "mx/x/b"), entry(4, "mx/x/a"),
                          entry(0, "mx/y/c"), entry(0, "mx/y/d"), entry(4, "mx/y", true),
                          entry(0, "mx/x/a")};
    QStringList expected = {stored(data("mx/x")) + "|'a'", stored(data("mx/x")) + "|'b'"};
    for (int i = 0; i < 40; ++i) {
        const QString name = QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0'));
        batch.append(entry(0, QStringLiteral("mx/run%1/%2").arg(i % 4).arg(name)));
        expected.append(stored(data(QStringLiteral("mx/run%1").arg(i % 4))) + "|'" + name + "'");
    }
    expected.sort();
    controller->mergeCdpChangesIntoMainDbForFileDetails(batch, kProfile, kOnline);
    waitForQueuedWork(*controller);
    QStringList names = fileNames(controller->qbdbq());
    names.sort();
    EXPECT_EQ(names, expected);
}
