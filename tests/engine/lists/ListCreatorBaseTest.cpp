// The list-creator base: the three line forms, the list files it writes and reports, and the
// backup-set items found missing before the lists are made.
#include "tests/engine/lists/ListsTestSupport.h"

#include "engine/operations/QuarvelOperationProcessesFilesCreator.h"
#include "common/platform/PropertyList.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"

#include <QDateTime>

#include <gtest/gtest.h>

using Creator = QuarvelOperationProcessesFilesCreator;

TEST(ListLineForms, DedupAndLinkLines)
{
    const QString seconds = QString::number(
        QDateTime::fromString("01-02-2020 03:04:05", "MM-dd-yyyy HH:mm:ss").toSecsSinceEpoch());
    const QString date = seconds.rightJustified(20, '0');
    const QString sizeField = QString(16, '0') + "1234";
    const QString zeros(20, '0');
    struct Case {
        const char *name;
        QString line;
        QString expected;
    };
    const QString dedup = Creator::dedupLine("/d/a.txt", "c1", "01-02-2020 03:04:05", 1234, "s", "fs", "p");
    const QList<Case> cases = {
        {"dedup line", dedup, "/d/a.txt:c1$" + date + "$" + sizeField + "$s$fs$p"},
        {"a date that does not parse is all zeros",
         Creator::dedupLine("/d/b", "c", "2020-01-02", 0, "s", "fs", "p"),
         "/d/b:c$" + zeros + "$" + zeros + "$s$fs$p"},
        {"no folder seek identifier", Creator::dedupLine("/d/b", "c", "", 5, "s", "", "p"),
         "/d/b:c$" + zeros + "$" + QString(19, '0') + "5$s$NA$p"},
        {"link to a repository copy", Creator::linkLine(dedup, "/t/a.txt", "3", "7"),
         dedup +
             QString::fromUtf8("27\xce\xb1/\xc3\x9f"
                               "20") +
             "/t/a.txt$3$7$1"},
        {"link without repository or version", Creator::linkLine(dedup, "/t/a.txt", "", ""),
         dedup + Creator::kLinkSeparator + "/t/a.txt$1$NA$0"},
        {"a target with a colon", Creator::linkLine(dedup, "/t/a:b", "2", ""),
         dedup + Creator::kLinkSeparator + "NA$2$NA$0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.line, c.expected) << c.name;
    EXPECT_EQ(Creator::kLinkSeparator.toUtf8(), QByteArray("27\xce\xb1/\xc3\x9f"
                                                           "20"));
}

namespace {
struct ListCreatorBase : testing::Test {
    ListsWorld world;
    RecordingListDelegate delegate;
    Creator creator;
    std::shared_ptr<QuarvelOperationDataModel> data = std::make_shared<QuarvelOperationDataModel>();
    QString folder;

    void SetUp() override
    {
        folder = world.w.root() + "/Operation/Backup/";
        QDir().mkpath(folder);
        creator.setDelegate(&delegate);
        creator.setOperationData(data);
        creator.setUserName(world.w.user);
        creator.setProfileName(world.w.profile);
        creator.setPathForOperationFolder(folder);
        creator.setTotalFilesConsidered(3);
        creator.setTotalFileSizeConsidered(30);
    }
};
} // namespace

TEST_F(ListCreatorBase, ListsAreWrittenWholeAndReportedEvenWhenEmpty)
{
    creator.writeFileForEngineWithFileList({"/a", "/b c", "/d"}, 0, "File");
    creator.writeFileForEngineWithFileList({}, 1, "File");
    QFile first(folder + "File_0");
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), QByteArray("/a\n/b c\n/d"));
    EXPECT_EQ(first.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup), 0);
    EXPECT_TRUE(QFileInfo(folder + "File_1").isFile());
    EXPECT_EQ(QFileInfo(folder + "File_1").size(), 0);
    ASSERT_EQ(delegate.lists.size(), 2);
    EXPECT_EQ(delegate.lists[0].index, 0);
    EXPECT_EQ(delegate.lists[0].name, "File");
    EXPECT_EQ(delegate.lists[0].statistics.value("totalFilesConsidered").toULongLong(), 3u);
    EXPECT_EQ(delegate.lists[0].statistics.value("totalFileSizeConsidered").toULongLong(), 30u);
    EXPECT_EQ(creator.totalFilesWriteIntoInputFile(), 3u);

    // A list that cannot be written starts no engine run: the run fails once, with the folder and
    // the reason, and the listing stops.
    ASSERT_TRUE(QFile::link(world.w.root() + "/elsewhere", folder + "File_2"));
    creator.writeFileForEngineWithFileList({"/x"}, 2, "File");
    EXPECT_FALSE(QFileInfo::exists(world.w.root() + "/elsewhere")) << "no list is written through a link";
    EXPECT_EQ(delegate.lists.size(), 2);
    ASSERT_EQ(delegate.failures.size(), 1);
    EXPECT_TRUE(delegate.failures[0].contains(QFileInfo(folder + "File_2").path())) << qPrintable(delegate.failures[0]);
    EXPECT_TRUE(creator.shouldStopProcessFilesCreation());
    creator.writeFileForEngineWithFileList({"/y"}, 3, "File");
    EXPECT_EQ(delegate.failures.size(), 1) << "the failure is reported once";
}

TEST_F(ListCreatorBase, OnlyAMissingFolderMarksMissingBackupsetContent)
{
    const QString sizes =
        QuarvelEngineRunnerServices::profilePath("DedupBackupsetSize", world.w.profile, {world.w.user});
    QDir().mkpath(QFileInfo(sizes).path());
    const QString present = world.data("present.txt");
    QDir().mkpath(world.data(""));
    QFile(present).open(QIODevice::WriteOnly);
    const QVariantMap onlyFileMissing{{present, QVariantMap{{"IsFile", "1"}}},
                                      {world.data("gone.txt"), QVariantMap{{"IsFile", "1"}}}};
    ASSERT_TRUE(PropertyList::write(sizes, onlyFileMissing));
    creator.initializeExcludeController();
    creator.checkForMissingBackupsetContent();
    EXPECT_EQ(creator.missingFileBackupsetContent(), QStringList{world.data("gone.txt")});
    EXPECT_TRUE(creator.missingFolderBackupsetContent().isEmpty());
    EXPECT_TRUE(delegate.keys.isEmpty());

    QVariantMap folderMissing = onlyFileMissing;
    folderMissing.insert(world.data("gone folder"), QVariantMap{{"IsFile", "0"}});
    ASSERT_TRUE(PropertyList::write(sizes, folderMissing));
    creator.checkForMissingBackupsetContent();
    EXPECT_EQ(creator.missingFolderBackupsetContent(), QStringList{world.data("gone folder")});
    EXPECT_EQ(delegate.keys, QStringList{"EDMissingBackupsetContent"});

    // A network-drive set is checked from the operation set: an extension makes a file.
    data->setOperationDetailedType(1);
    creator.setOperationSet({present, world.data("gone.doc"), world.data("gone dir")});
    creator.checkForMissingBackupsetContent();
    EXPECT_EQ(creator.missingFileBackupsetContent(), QStringList{world.data("gone.doc")});
    EXPECT_EQ(creator.missingFolderBackupsetContent(), QStringList{world.data("gone dir")});
}
