#include "tests/engine/database/ControllerFixture.h"

#include <QSet>

class DataBaseControllerFetchTest : public ControllerFixture {
protected:
    // count files under data("w") without touching the disk for each one.
    QStringList addFiles(DataBaseController &controller, const QString &folder, int count)
    {
        QStringList paths;
        QList<DataBaseController::FileRow> details;
        for (int i = 0; i < count; ++i) {
            paths.append(data(folder) + QString("/f%1").arg(i, 5, 10, QChar('0')));
            details.append(fileDetail(paths.last(), "01-15-2024 10:00:00", i + 1));
        }
        QDir().mkpath(data(folder));
        EXPECT_TRUE(controller.addFilestoDBWithFilePathDetails(details, kProfile, kOnline));
        return paths;
    }
};

TEST_F(DataBaseControllerFetchTest, PendingFilesComeInWindowsOfFourThousandInRowOrder)
{
    auto controller = make(true, 2);
    const QStringList paths = addFiles(*controller, "w", 9003);
    exec(controller->qbdbq(),
         "UPDATE zpfile SET HASH_VALUE = 'h' || FILEID, SEEK_ID = 's', FULLPATHSEEK_ID = 'p'");
    // Rows that never belong in a window.
    exec(controller->qbdbq(), "UPDATE zpfile SET HASH_VALUE = '' WHERE NAME = ?", {"'f00000'"});
    exec(controller->qbdbq(), "UPDATE zpfile SET EXCLUDED = 1 WHERE NAME = ?", {"'f00001'"});
    exec(controller->qbdbq(), "UPDATE zpfile SET BACKUP_STATUS = 0 WHERE NAME = ?", {"'f00002'"});
    exec(controller->qbdbq(), "UPDATE zpfile SET BACKUP_STATUS = -1 WHERE NAME = ?", {"'f00003'"});
    exec(controller->qbdbq(), "UPDATE zpfile SET FILE_SIZE = 3221225472 WHERE NAME = ?", {"'f09000'"});

    QSet<QString> seen;
    quint64 rowId = 0;
    QList<int> sizes;
    for (;;) {
        QVariantMap window = controller->fetchFilesFromDBwithOffSet(rowId, kProfile, kOnline);
        if (!window.contains("ROW_ID")) {
            EXPECT_TRUE(window.isEmpty());
            break;
        }
        rowId = window.take("ROW_ID").toULongLong();
        const quint64 total = window.take("TOTAL_FILE_SIZE").toULongLong();
        quint64 sum = 0;
        for (auto it = window.cbegin(); it != window.cend(); ++it) {
            const QVariantMap entry = it.value().toMap();
            EXPECT_EQ(entry.value("FILE_PATH"), it.key());
            sum += entry.value("FILE_SIZE").toULongLong();
            seen.insert(it.key());
            if (it.key().endsWith("/f09000")) {
                EXPECT_EQ(entry.value("FILE_SIZE").toLongLong(), 3221225472LL);
                EXPECT_EQ(entry.value("CHECKSUM_FILESEEKID"), "s");
                EXPECT_EQ(entry.value("CHECKSUM_FULLPATHSEEKID"), "p");
                EXPECT_EQ(entry.value("CHECKSUM_FILELMD"), "01-15-2024 10:00:00");
                EXPECT_EQ(entry.value("CHECKSUM_FOLDERSEEKID"), "");
            }
        }
        EXPECT_EQ(sum, total);
        sizes.append(window.size());
    }
    EXPECT_EQ(sizes, (QList<int>{4000, 4000, 999}));
    EXPECT_EQ(seen.size(), 8999);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(seen.contains(paths[i]));

    EXPECT_TRUE(controller->fetchFilesFromDBwithOffSet(0, kProfile, "Local").isEmpty());
}

TEST_F(DataBaseControllerFetchTest, EmptyWindowHasNoKeysOfItsOwn)
{
    auto controller = make(true, 2);
    addFiles(*controller, "e", 3); // no checksums yet
    EXPECT_TRUE(controller->fetchFilesFromDBwithOffSet(0, kProfile, kOnline).isEmpty());
}

TEST_F(DataBaseControllerFetchTest, ExclusionPagesMissNoRowWhileRowsAreAdded)
{
    auto controller = make(true, 2);
    const QStringList original = addFiles(*controller, "x", 7000);
    exec(controller->qbdbq(), "UPDATE zpfile SET EXCLUDED = 1 WHERE NAME = ?", {"'f00042'"});
    QVariantMap all = controller->fetchFilesFromDBwithOffSetForExclude(0, kProfile, kOnline);
    EXPECT_EQ(all.size(), 5000);
    addFiles(*controller, "x/later", 100); // new rows between the pages
    const QVariantMap second = controller->fetchFilesFromDBwithOffSetForExclude(5000, kProfile, kOnline);
    all.insert(second);
    for (const QString &path : original)
        ASSERT_TRUE(all.contains(path)) << path.toStdString();
    EXPECT_EQ(all.value(data("x/f00042")).toInt(), 1);
    EXPECT_EQ(all.value(data("x/f00043")).toInt(), 0);
    EXPECT_TRUE(controller->fetchFilesFromDBwithOffSetForExclude(7100, kProfile, kOnline).isEmpty());
}

TEST_F(DataBaseControllerFetchTest, FolderTreePageMatchesOnTheSeparatorWithWildcardsTakenLiterally)
{
    auto controller = make(true, 2);
    const QStringList inside = {makeFile("tree/50%_off/1"), makeFile("tree/50%_off/sub/2")};
    const QStringList outside = {makeFile("tree/50%_offer/3"), makeFile("tree/50XYoff/4"),
                                 makeFile("tree/50%_OFF/5")};
    QList<DataBaseController::FileRow> details;
    for (const QString &f : inside + outside)
        details.append(fileDetail(f));
    controller->addFilestoDBWithFilePathDetails(details, kProfile, kOnline);
    const QVariantMap page =
        controller->fetchFilesFromDBForCDPExclude(0, kProfile, kOnline, data("tree/50%_off"));
    QStringList keys = page.keys();
    keys.sort();
    QStringList expected = inside;
    expected.sort();
    EXPECT_EQ(keys, expected);
}

TEST_F(DataBaseControllerFetchTest, CountsAndListings)
{
    auto controller = make(true, 2);
    const QStringList paths = addFiles(*controller, "cnt", 4);
    exec(controller->qbdbq(), "UPDATE zpfile SET HASH_VALUE = 'NA' WHERE NAME = ?", {"'f00000'"});
    exec(controller->qbdbq(), "UPDATE zpfile SET HASH_VALUE = 'abc', CONSIDERED = 1 WHERE NAME = ?",
         {"'f00001'"});
    exec(controller->qbdbq(), "UPDATE zpfile SET HASH_VALUE = 'NA', EXCLUDED = 1 WHERE NAME = ?",
         {"'f00002'"});
    EXPECT_EQ(controller->getChecksumTotalFileCountForProfile(kProfile, kOnline), 2);

    EXPECT_EQ(controller->getDetailsOfFilesForDedupUser(kProfile, kOnline),
              "Unexpected Error For Files ::\nName: 'f00003' Hash_Value:  Consider: 0 Backup_Stasus: 1\n\n");
    exec(controller->qbdbq(), "UPDATE zpfile SET HASH_VALUE = 'x' WHERE NAME = ?", {"'f00003'"});
    EXPECT_EQ(controller->getDetailsOfFiles(kProfile, kOnline),
              "Unexpected Error For Files :: Name: 'f00000'Hash_Value: NAConsider: 0Backup_Stasus: 1\n"
              "Name: 'f00003'Hash_Value: xConsider: 0Backup_Stasus: 1\n\n");
}

TEST_F(DataBaseControllerFetchTest, LookupsCompareDateAndSizeOnlyForSmallFiles)
{
    auto controller = make(true, 2);
    const QString small = makeFile("look/small");
    const QString large = makeFile("look/large");
    controller->addFilestoDBWithFilePathDetails({fileDetail(small, "01-01-2024 00:00:00", 1048576),
                                                 fileDetail(large, "01-01-2024 00:00:00", 1048577)},
                                                kProfile, kOnline);
    exec(controller->qbdbq(), "UPDATE zpfile SET HASH_VALUE = 'h', SEEK_ID = 's', FULLPATHSEEK_ID = 'p'");
    const auto details = [](const QString &path, qint64 size, const QString &lmd) {
        return QVariantMap{{"CHECKSUM_FILENAME", path},  {"CHECKSUM_VALUE", "h"},
                           {"CHECKSUM_FILESEEKID", "s"}, {"CHECKSUM_FULLPATHSEEKID", "p"},
                           {"CHECKSUM_FILELMD", lmd},    {"CHECKSUM_FILESIZE", size}};
    };
    EXPECT_TRUE(controller->checkIfFileWithSameDataExists(details(small, 1048576, "01-01-2024 00:00:00"),
                                                          kProfile, kOnline));
    EXPECT_FALSE(controller->checkIfFileWithSameDataExists(details(small, 1048576, "01-02-2024 00:00:00"),
                                                           kProfile, kOnline));
    // Above 1 MiB only the name, checksum and seek identifiers count.
    EXPECT_TRUE(controller->checkIfFileWithSameDataExists(details(large, 1048577, "01-02-2024 00:00:00"),
                                                          kProfile, kOnline));
    auto other = details(large, 1048577, "x");
    other["CHECKSUM_VALUE"] = "other";
    EXPECT_FALSE(controller->checkIfFileWithSameDataExists(other, kProfile, kOnline));

    EXPECT_TRUE(controller->checkIfFileExists(details(small, 0, ""), kProfile, kOnline));
    EXPECT_FALSE(controller->checkIfFileExistsByName(data("look/SMALL"), kProfile, kOnline));
    EXPECT_FALSE(controller->checkIfFileExistsByName(data("unknown/small"), kProfile, kOnline));
    // The unknown folder was only looked up, not created.
    EXPECT_EQ(
        value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfolder WHERE NAME = ?", {stored(data("unknown"))})
            .toInt(),
        0);
}
