#include "tests/engine/database/ControllerFixture.h"

#include <QDateTime>
#include <QFileInfo>

class DataBaseControllerSearchTest : public ControllerFixture {
protected:
    static QString key(const QString &path, qint64 size, const QString &lmd)
    {
        const qsizetype slash = path.lastIndexOf('/');
        return QString("'%1':'%2/':%3:%4").arg(path.mid(slash + 1), path.left(slash)).arg(size).arg(lmd);
    }
};

TEST_F(DataBaseControllerSearchTest, UnchangedFilesAreFoundInTheCopyByTypeRules)
{
    const QString lmd = "01-15-2024 10:00:00";
    const QList<Row> recorded = {
        {.path = data("s/same"), .checksum = "abcdef0123", .status = 0, .considered = 0},
        {.path = data("s/changed"), .checksum = "abcdef0123"},
        {.path = data("s/big-na"), .checksum = "NA", .size = 2 * 1048576},
        {.path = data("s/small-na"), .checksum = "NA", .size = 500 * 1024},
        {.path = data("s/no-seek"), .checksum = "abcdef0123", .considered = 1, .fileSeek = ""},
    };
    const QVariantMap request = {{data("s/same"), key(data("s/same"), 100, lmd)},
                                 {data("s/changed"), key(data("s/changed"), 101, lmd)},
                                 {data("s/big-na"), key(data("s/big-na"), 2 * 1048576, lmd)},
                                 {data("s/small-na"), key(data("s/small-na"), 500 * 1024, lmd)},
                                 {data("s/no-seek"), key(data("s/no-seek"), 100, lmd)}};
    struct Case {
        int type;
        QStringList found;
    };
    for (const Case &c :
         {Case{1, {data("s/no-seek"), data("s/same"), data("s/small-na")}}, Case{2, {}},
          Case{0, {data("s/big-na"), data("s/no-seek"), data("s/same"), data("s/small-na")}}}) {
        auto controller = make(true, c.type);
        seed(controller->qbdbq(), recorded);
        // Without a copy there is nothing to search.
        EXPECT_TRUE(controller->searchIfFileWithSameLMDAndSizeExists({request}, kProfile, kOnline).isEmpty());
        controller->copyMainDBToCacheDB();
        if (c.type == 0) {
            EXPECT_FALSE(controller->isCacheDBExists());
            // A storage account keeps no copy; the search works on one all the same.
            controller->setQbdbq_prev(QBDatabaseQueue::databaseQueueWithPath(controller->dbPath()));
        }
        const QVariantMap answer =
            controller->searchIfFileWithSameLMDAndSizeExists({request}, kProfile, kOnline);
        const QVariantList matching = answer.value("matchingRecords").toList();
        EXPECT_EQ(paths(matching, "CHECKSUM_FILENAME"), c.found) << c.type;
        QStringList expectedMissing = request.keys();
        for (const QString &path : c.found)
            expectedMissing.removeAll(path);
        EXPECT_EQ(answer.value("notMatchingRecords").toStringList(), expectedMissing) << c.type;
        for (const QVariant &entry : matching) {
            const QVariantMap record = entry.toMap();
            EXPECT_EQ(record.value("IS_FOUND"), true);
            EXPECT_EQ(record.value("LINK_CONSIDERED"), "0");
            if (record.value("CHECKSUM_FILENAME") == data("s/same")) {
                EXPECT_EQ(record.value("CONSIDERED"), "1"); // backed up counts as considered
                EXPECT_EQ(record.value("CHECKSUM_FILESIZE"), "100");
                EXPECT_EQ(record.value("CHECKSUM_FOLDERSEEKID"), "fs");
                EXPECT_EQ(record.value("CHECKSUM_FILELMD"), lmd);
            }
        }
        controller.reset();
        QDir(folder(true)).removeRecursively();
    }
}

TEST_F(DataBaseControllerSearchTest, TypeTwoFindsOnlyConsideredFilesWithEverySeekId)
{
    auto controller = make(true, 2);
    seed(controller->qbdbq(), {{.path = data("t/ready"), .considered = 1}, {.path = data("t/fresh")}});
    controller->copyMainDBToCacheDB();
    const QString lmd = "01-15-2024 10:00:00";
    const QVariantMap answer = controller->searchIfFileWithSameLMDAndSizeExists(
        {QVariantMap{{data("t/ready"), key(data("t/ready"), 100, lmd)},
                     {data("t/fresh"), key(data("t/fresh"), 100, lmd)}}},
        kProfile, kOnline);
    EXPECT_EQ(paths(answer.value("matchingRecords").toList(), "CHECKSUM_FILENAME"),
              QStringList{data("t/ready")});
    EXPECT_EQ(answer.value("notMatchingRecords").toStringList(), QStringList{data("t/fresh")});
}

TEST_F(DataBaseControllerSearchTest, NonDedupSearchComparesWithTheFileOnDisk)
{
    auto controller = make(true, 2);
    const QString ready = makeFile("d/ready");
    const QString other = makeFile("d/not-considered");
    const QString lmd = QFileInfo(ready).lastModified().toLocalTime().toString("MM-dd-yyyy HH:mm:ss");
    seed(controller->qbdbq(), {{.path = ready, .considered = 1, .size = 0, .lmd = lmd},
                               {.path = other, .considered = 0, .size = 0, .lmd = lmd}});
    controller->copyMainDBToCacheDB();
    const QVariantMap answer = controller->searchIfFileWithSameLMDAndSizeExistsForNonDedup(
        {ready, other, qint64(42)}, kProfile, kOnline);
    const QVariantList matching = answer.value("matchingRecords").toList();
    ASSERT_EQ(matching.size(), 1);
    EXPECT_EQ(matching[0].toMap().value("CHECKSUM_FILENAME"), ready);
    EXPECT_EQ(matching[0].toMap().value("CHECKSUM_FILESIZE"), "0");
    EXPECT_EQ(matching[0].toMap().value("CHECKSUM_FILELMD"), lmd);
    EXPECT_EQ(answer.value("notMatchingRecords").toStringList(), QStringList{other});

    controller->removeCacheDB();
    EXPECT_TRUE(
        controller->searchIfFileWithSameLMDAndSizeExistsForNonDedup({ready, 0}, kProfile, kOnline).isEmpty());
}
