// The enumeration-fed list creator: batches, splits, list files, the FAT32 and Wi-Fi rules, names
// with a line feed and the operation's marks.
#include "tests/engine/enumlists/QuarvelFileSystemEnumeratorTestAccess.h"
#include "tests/engine/enumlists/EnumListsTestSupport.h"

#include "engine/lists/QuarvelEnumerationBackupProcessesFilesCreator.h"
#include "engine/operations/QuarvelCompletionReconciliation.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {
struct ListCreator : testing::Test {
    OperationWorld w;
    QString set = w.root() + QStringLiteral("/set");
    QString folder = w.root() + QStringLiteral("/op/");
    ListRecorder manager;
    std::shared_ptr<QuarvelOperationDataModel> data = std::make_shared<QuarvelOperationDataModel>();
    std::unique_ptr<QuarvelEnumerationBackupProcessesFilesCreator> creator;

    void SetUp() override
    {
        QDir().mkpath(folder);
        data->setOperationNameForTrace(QStringLiteral("LocalBackup"));
        data->setLocalBackupDriveFileSystem(1);
        data->setLocalBackupDriveType(2);
        creator = make();
    }

    std::unique_ptr<QuarvelEnumerationBackupProcessesFilesCreator> make()
    {
        auto made = std::make_unique<QuarvelEnumerationBackupProcessesFilesCreator>();
        made->setDelegate(&manager);
        made->setOperationData(data);
        made->setUserName(w.user);
        made->setProfileName(w.profile);
        made->setPathForOperationFolder(folder);
        made->setOperationSet({set});
        QuarvelFileSystemEnumeratorTestAccess::setPauseHandler(*made->backupsetEnumerator(), [](double) {});
        return made;
    }
    void kind(int type, int detailed, int startType = 0)
    {
        data->setOperationType(type);
        data->setOperationDetailedType(detailed);
        data->setOperationStartType(startType);
    }
    void run()
    {
        creator->initializeExcludeController();
        creator->startProcessFileCreation();
    }
    QStringList list(const QString &name, int index) const
    {
        return listLines(folder + QStringLiteral("%1_%2").arg(name).arg(index));
    }
    // Where the manager looks for the names after the backup.
    QString newLineFile() const
    {
        QuarvelCompletionReconciliation::Operation operation;
        operation.user = w.user;
        operation.profile = w.profile;
        return QuarvelCompletionReconciliation::newLineListPath(operation);
    }
};
} // namespace

TEST_F(ListCreator, ALocalBackupOf4001FilesWritesFourTurnFilledListsAtTheBatchAndOneAtTheEnd)
{
    kind(1, 8);
    for (int i = 0; i < 4001; ++i)
        makeFile(set + QStringLiteral("/f%1").arg(i, 4, 10, QLatin1Char('0')), 1);
    run();

    const auto lists = manager.lists();
    ASSERT_EQ(lists.size(), 5);
    QStringList all;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(lists[i].index, i);
        EXPECT_EQ(lists[i].name, QStringLiteral("File"));
        all += list(QStringLiteral("File"), i);
    }
    // The first four go out when the 4,000th file is found, before the last file is counted.
    EXPECT_EQ(lists[3].files, 4000u);
    EXPECT_EQ(lists[4].files, 4001u);
    EXPECT_EQ(lists[4].bytes, 4001u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(list(QStringLiteral("File"), i).size(), 1000);
    EXPECT_EQ(list(QStringLiteral("File"), 4).size(), 1);
    // Filled in turn: the first four paths of the batch open the four lists.
    const QStringList first = list(QStringLiteral("File"), 0);
    const QStringList second = list(QStringLiteral("File"), 1);
    EXPECT_EQ(all.indexOf(first[1]) - all.indexOf(first[0]), 1) << "each list holds its own paths";
    EXPECT_NE(first[0], second[0]);
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), 4001);
    EXPECT_EQ(manager.completions(), 1);
    EXPECT_EQ(creator->totalFilesConsidered(), 4001u);
}

TEST_F(ListCreator, TheTwoListSplitBalancesBytes)
{
    kind(0, 1);
    makeFile(set + QStringLiteral("/ten"), 10);
    makeFile(set + QStringLiteral("/one"), 1);
    makeFile(set + QStringLiteral("/another"), 1);
    const QStringList batch{set + QStringLiteral("/ten"), set + QStringLiteral("/one"),
                            set + QStringLiteral("/another")};
    creator->splitFileListWithFilesArray(batch, false);
    EXPECT_EQ(list(QStringLiteral("File"), 0), QStringList{batch[0]});
    EXPECT_EQ(list(QStringLiteral("File"), 1), batch.mid(1));
    EXPECT_EQ(creator->totalFileSizeConsidered(), 12u);
    // A stopped creator writes nothing more, also from a batch already in hand.
    creator->stopProcessFileCreation();
    creator->splitFileListWithFilesArray(batch, false);
    EXPECT_EQ(manager.lists().size(), 2);
}

// The four-engine split: the smallest total among the lists still open, ties to the lower list; a
// list written at 1,000 paths takes no more of the batch, and Wi-Fi batches go to Wi-Fi lists.
TEST_F(ListCreator, TheFourEngineSplitBalancesBytesAmongTheListsStillOpen)
{
    kind(0, 1);
    QStringList batch;
    for (const int size : {40, 30, 20, 10, 5}) {
        batch << set + QStringLiteral("/s%1").arg(size);
        makeFile(batch.last(), size);
    }
    creator->splitFileListFor4EnginesWithFilesArray(batch);
    EXPECT_EQ(list(QStringLiteral("File"), 0), QStringList{batch[0]});
    EXPECT_EQ(list(QStringLiteral("File"), 1), QStringList{batch[1]});
    EXPECT_EQ(list(QStringLiteral("File"), 2), QStringList{batch[2]});
    EXPECT_EQ(list(QStringLiteral("File"), 3), (QStringList{batch[3], batch[4]}));

    // 1,000 empty files fill list 1 in turn with the others; once written it stays closed.
    QStringList many;
    for (int i = 0; i < 3001; ++i) {
        many << set + QStringLiteral("/m%1").arg(i, 4, 10, QLatin1Char('0'));
        makeFile(many.last(), i < 1000 ? 0 : 1);
    }
    creator->splitFileListFor4EnginesWithFilesArray(many, true);
    const QStringList first = list(QStringLiteral("Wifi_File"), 0);
    ASSERT_EQ(first.size(), 1000);
    EXPECT_EQ(first, many.mid(0, 1000)) << "zero-byte files keep list 1 the smallest";
    int written = 0;
    for (int i = 1; QFileInfo::exists(folder + QStringLiteral("Wifi_File_%1").arg(i)); ++i) {
        EXPECT_FALSE(list(QStringLiteral("Wifi_File"), i).contains(many[0]));
        written += list(QStringLiteral("Wifi_File"), i).size();
    }
    EXPECT_EQ(written, 2001);
}

TEST_F(ListCreator, FilesAboveFourGigabytesAreSkippedForAFAT32Destination)
{
    kind(1, 8);
    makeFile(set + QStringLiteral("/at-limit"), 4294967296LL);
    makeFile(set + QStringLiteral("/above"), 4294967297LL);
    const QString drive = w.root() + QStringLiteral("/media/Stick");
    data->setLocalBackupDrivePath(drive);
    struct Case {
        bool fat;
        QStringList listed;
    };
    for (const Case &c : {Case{true, {QStringLiteral("at-limit")}},
                          Case{false, {QStringLiteral("above"), QStringLiteral("at-limit")}}}) {
        data->setLocalBackupDriveFileSystem(c.fat ? 0 : 1);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        creator = make();
        run();
        QStringList listed;
        for (int i = 0; i < 4; ++i)
            for (const QString &path : list(QStringLiteral("File"), i))
                listed << QFileInfo(path).fileName();
        listed.sort();
        EXPECT_EQ(listed, c.listed) << "FAT32: " << c.fat;
        EXPECT_EQ(creator->totalFilesConsidered(), quint64(c.listed.size()))
            << "a skipped file is not counted";
    }
}

TEST_F(ListCreator, SmallFilesForTheWifiDeviceGoToTheirOwnLists)
{
    kind(1, 9);
    data->setLocalBackupDriveType(0);
    makeFile(set + QStringLiteral("/small"), 3145727);
    makeFile(set + QStringLiteral("/tiny"), 1);
    makeFile(set + QStringLiteral("/large"), 3145728);
    run();
    QStringList small = list(QStringLiteral("Wifi_File"), 0) + list(QStringLiteral("Wifi_File"), 1);
    small.sort();
    EXPECT_EQ(small, QStringList({set + QStringLiteral("/small"), set + QStringLiteral("/tiny")}));
    EXPECT_EQ(list(QStringLiteral("File"), 0), QStringList{set + QStringLiteral("/large")});
    EXPECT_EQ(manager.smallFileCalls(), 1);
    EXPECT_TRUE(creator->shouldStartBackupForLessThan3MB());

    // Another Wi-Fi disk takes every file through ordinary lists.
    data->setLocalBackupDriveType(1);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    creator = make();
    run();
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("Wifi_File_0")));
    EXPECT_EQ(manager.smallFileCalls(), 1);
}

TEST_F(ListCreator, NamesWithALineFeedAreCountedButGoToTheNewLineNamesFile)
{
    struct Case {
        int type, detailed, startType;
        QString key;
    };
    const QList<Case> cases{{1, 8, 0, QStringLiteral("LocalNewlineFilesList")},
                            {0, 1, 0, QStringLiteral("NetworkDriveNewlineFilesList")},
                            {0, 0, 2, QStringLiteral("CDPBackupeNewlineFilesList")},
                            {0, 0, 0, QStringLiteral("OnlineNewlineFilesList")}};
    const QString odd = set + QStringLiteral("/two\nlines");
    makeFile(odd, 5);
    makeFile(set + QStringLiteral("/plain"), 3);
    // An earlier entry of the array stays.
    QDir().mkpath(QFileInfo(newLineFile()).absolutePath());
    ASSERT_TRUE(
        PropertyList::write(newLineFile(), QVariantMap{{QStringLiteral("LocalNewlineFilesList"),
                                                        QStringList{QStringLiteral("/earlier\nname")}}}));
    for (const Case &c : cases) {
        kind(c.type, c.detailed, c.startType);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        creator = make();
        run();
        EXPECT_EQ(creator->totalFilesConsidered(), 2u) << c.key.toStdString();
        EXPECT_EQ(creator->totalFileSizeConsidered(), 8u);
        EXPECT_EQ(list(QStringLiteral("File"), 0), QStringList{set + QStringLiteral("/plain")});
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("File_1")));
        const QStringList names = PropertyList::readDictionary(newLineFile()).value(c.key).toStringList();
        EXPECT_TRUE(names.contains(odd)) << c.key.toStdString();
    }
    EXPECT_EQ(PropertyList::readDictionary(newLineFile())
                  .value(QStringLiteral("LocalNewlineFilesList"))
                  .toStringList(),
              QStringList({QStringLiteral("/earlier\nname"), odd}));
}

TEST_F(ListCreator, ExclusionsAndEjectedVolumesMarkTheOperationOnce)
{
    kind(1, 8);
    makeFile(set + QStringLiteral("/.hidden1/a"));
    makeFile(set + QStringLiteral("/.hidden2/b"));
    makeFile(set + QStringLiteral("/kept"));
    // A volume stands mounted in the mount table; another one is gone.
    const QString volumes = w.world.bundle.relocated(QStringLiteral("/media"));
    const QString disk = volumes + QStringLiteral("/Disk");
    QDir().mkpath(disk);
    SafeFile::replace(w.world.bundle.pathForKey(QStringLiteral("MountInfoFilePath")),
                      "30 1 8:1 / " + TestFiles::mountInfoWord(disk) + " rw,relatime - ext4 /dev/sdb1 rw\n",
                      0644);
    creator->setOperationSet({set, disk + QStringLiteral("/missing"), w.root() + QStringLiteral("/missing")});
    run();
    EXPECT_EQ(manager.keys().count(QStringLiteral("EDExcludeDuringEnumeration")), 1);
    EXPECT_FALSE(manager.keys().contains(QStringLiteral("EDEjectedDriveDuringEnumeration")))
        << "a missing item on a mounted volume, or outside the volumes, is simply gone";
    EXPECT_EQ(list(QStringLiteral("File"), 0), QStringList{set + QStringLiteral("/kept")});

    creator = make();
    creator->setOperationSet({volumes + QStringLiteral("/Gone/x")});
    run();
    EXPECT_EQ(manager.keys().count(QStringLiteral("EDEjectedDriveDuringEnumeration")), 1);
    EXPECT_EQ(manager.completions(), 2);
}

TEST_F(ListCreator, AStopBeforeTheWalkWritesNoListButStillCompletes)
{
    kind(0, 1);
    makeFile(set + QStringLiteral("/a"));
    creator->stopProcessFileCreation();
    run();
    EXPECT_TRUE(manager.lists().isEmpty());
    EXPECT_EQ(manager.completions(), 1);
}

TEST_F(ListCreator, NamesNoListCanCarryAreKeptForTheFailureReportInsteadOfListed)
{
    kind(0, 0);
    const QStringList odd{set + QStringLiteral("/carriage\rreturn"),
                          set + QStringLiteral("/holds 27\u03b1/\u00df20 the separator")};
    for (const QString &path : odd)
        makeFile(path, 1);
    const QByteArray invalid = QFile::encodeName(set) + QByteArray("/not utf-8 \xff\xfe");
    const int fd = ::open(invalid.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Qt cannot name it to remove it with the temporary folder: it goes by its bytes.
    struct Unlink {
        QByteArray path;
        ~Unlink() { ::unlink(path.constData()); }
    } removed{invalid};
    makeFile(set + QStringLiteral("/plain"), 3);
    run();

    EXPECT_EQ(creator->totalFilesConsidered(), 4u);
    EXPECT_EQ(list(QStringLiteral("File"), 0), QStringList{set + QStringLiteral("/plain")});
    const QStringList names = PropertyList::readDictionary(newLineFile())
                                  .value(QStringLiteral("OnlineNewlineFilesList"))
                                  .toStringList();
    ASSERT_EQ(names.size(), 3) << names.join(QLatin1Char('|')).toStdString();
    for (const QString &path : odd)
        EXPECT_TRUE(names.contains(path)) << path.toStdString();
    EXPECT_TRUE(names.contains(QFile::decodeName(invalid)));
}
