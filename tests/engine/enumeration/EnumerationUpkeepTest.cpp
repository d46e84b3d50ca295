#include "tests/engine/enumeration/DedupFileEnumerationTestAccess.h"
#include "tests/engine/enumeration/EnumerationTestSupport.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestUsers.h"

#include "engine/database/DataBaseController.h"
#include "common/database/QBDatabase.h"
#include "common/database/QBDatabaseQueue.h"
#include "common/database/QBResultSet.h"
#include "engine/enumeration/DedupChecksumCreator.h"
#include "engine/enumeration/DedupChecksumHandOver.h"
#include "engine/enumeration/DedupFileEnumeration.h"
#include "engine/enumeration/EnumerationMainController.h"
#include "engine/foundation/UserDS.h"
#include "engine/operations/QuarvelOperationFileExcludeController.h"
#include "common/platform/MountTable.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SerialQueue.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

QString tablePath(const QString &key)
{
    return StandardPath::standardize(StandardPath::expandTilde(ZPLocalizedString(key)));
}

// The configuration table is read once per process and other test files of this executable may
// have loaded it first: every place is taken from the table, never from this file's bundle.
struct UpkeepWorld {
    UpkeepWorld()
    {
        QVariantMap table = bundle.table();
        table.insert("ProfileHomeFolderPath", bundle.root() + "/homes/%@");
        EXPECT_TRUE(PropertyList::write(bundle.bundlePath() + "/Localizable.plist", table));
        for (const char *key :
             {"DeduplicationTraceFilePath", "InteractiveSessionLog", "FileEnumerationSettings"})
            QDir().mkpath(QFileInfo(tablePath(key)).absolutePath());
        EXPECT_TRUE(PropertyList::write(tablePath("FileEnumerationSettings"),
                                        QVariantMap{{"filedelay", 0}, {"folderdelay", 0}}));

        volumes = SystemLocations::volumesRoot();
        for (const char *name : {"alice/STICK", "Backup", "share", "ReadOnly"})
            QDir().mkpath(volumes + "/" + name);
        QByteArray mounts = TestFiles::mountInfoFixture(volumes);
        mounts += "47 22 8:97 / " + TestFiles::mountInfoWord(volumes + "/ReadOnly") +
                  " ro,relatime shared:47 - ext4 /dev/sdg1 ro\n";
        TestFiles::write(MountTable::mountInfoPath(), mounts);

        installTestDatabaseControllers();
        useQuickEnumerationTimings();
    }

    TestBundle bundle;
    QString volumes;
};

UpkeepWorld &world()
{
    // Lives for the process, as the table does; its folder goes when the process ends.
    static auto *w = new UpkeepWorld;
    static const int removedAtExit = std::atexit([] { QDir(w->bundle.root()).removeRecursively(); });
    (void)removedAtExit;
    return *w;
}

// Remote management's side of the size pushes.
class SizeShell : public EnumerationMainController {
public:
    struct Push {
        int type = 0;
        QString user;
        QString profile;
        QVariantMap details;
        bool shouldUpdateDB = false;
    };
    void sendTCPToClientSpecifiedProfileWithData(const QVariantMap &, long, const QString &,
                                                 const QString &) override
    {
    }
    void sendScanningStatus(const QString &, const QString &, const QString &, bool, bool) override {}
    QString dedupStatusFilePath() const override { return {}; }
    bool validateBackupTimer(const QString &) override { return false; }
    bool respondsToInitiateBackupTimer() const override { return false; }
    void initiateBackupTimer(const QVariantMap &) override {}
    void updateBackupSetSizeDetailsForBackupType(int type, const QString &user, const QString &profile,
                                                 const QVariantMap &details, bool shouldUpdateDB) override
    {
        std::lock_guard lock(mutex);
        pushes.append(Push{type, user, profile, details, shouldUpdateDB});
    }
    std::mutex mutex;
    QList<Push> pushes;
};

// Drops the file-permission overrides of root from the calling thread only (capabilities belong to
// a thread on Linux), so that folders with no permission bits refuse it as they refuse a user.
bool dropReadOverridesOnThisThread()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    return ::syscall(SYS_capset, &header, data) == 0;
}

class EnumerationUpkeepTest : public EnumerationAccountTest {
protected:
    EnumerationUpkeepTest() : EnumerationAccountTest("upkeep", "keeper") {}
    void SetUp() override
    {
        V = world().volumes;
        EnumerationAccountTest::SetUp();
    }
    QString touch(const QString &relative, const QByteArray &bytes = {}) const
    {
        const QString path = home + "/data/" + relative;
        TestFiles::write(path, bytes);
        return path;
    }
    QString side(const QString &name) const { return home + "/.local/share/Quarvel/" + user + "/" + name; }
    QString sizeFile() const { return side("DedupBackupsetSize.plist"); }
    QString newLineFile() const { return home + "/.local/share/Quarvel/FilePathForNewineFilesList.txt"; }
    void setOrder(const QStringList &items) const
    {
        QVariantMap order;
        for (int i = 0; i < items.size(); ++i)
            order.insert(QString::number(i), items.at(i));
        QDir().mkpath(QFileInfo(side("DedupBackupsetOrder.plist")).absolutePath());
        ASSERT_TRUE(PropertyList::write(side("DedupBackupsetOrder.plist"), order));
    }
    void excludeFolder(const QString &folder) const
    {
        QuarvelOperationFileExcludeController rules;
        rules.setUserName(user);
        rules.setProfileName(profile);
        QDir().mkpath(QFileInfo(rules.settingsFilePath()).absolutePath());
        ASSERT_TRUE(PropertyList::write(
            rules.settingsFilePath(),
            QVariantMap{{user, QVariantMap{{"User specified Exclusion", QVariantMap{{folder, true}}}}}}));
    }
    static QString dedupTrace()
    {
        ZPBackupProgressLogger::progressLogger()->logDedupTrace(QStringLiteral("-- test mark --"), true);
        return QString::fromUtf8(TestFiles::read(tablePath("DeduplicationTraceFilePath")));
    }
    static mode_t modeOf(const QString &path)
    {
        struct stat st {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        return st.st_mode & 07777;
    }

    QString V;
};

} // namespace

TEST_F(EnumerationUpkeepTest, WalkWritesSizeAndCountFilesAndPushesSizesEveryThirdItem)
{
    const QString docs = home + "/data/docs";
    touch("docs/a.txt", QByteArray(10, 'a'));
    touch("docs/b.txt", QByteArray(5, 'b'));
    touch("docs/sub/c.txt", QByteArray(3, 'c'));
    const QString single = touch("single.txt", QByteArray(7, 's'));
    const QString gone = home + "/data/gone";
    const QString fourth = touch("fourth.bin", QByteArray(2, 'f'));
    QDir().mkpath(QFileInfo(sizeFile()).absolutePath());
    // Stale entries of an earlier walk: the folder's old sizes and refusal, the missing item's kind.
    ASSERT_TRUE(PropertyList::write(
        sizeFile(),
        QVariantMap{{docs, QVariantMap{{"IsFile", "0"}, {"fileSize", 999}, {"fileStatus", false}}},
                    {gone, QVariantMap{{"IsFile", "0"}, {"fileSize", 4}, {"fileCount", 1}}}}));
    setOrder({docs, single, gone, fourth});

    SizeShell shell;
    auto enumeration = make(1, &shell);
    enumeration->startEnumeration();

    const QVariantMap sizes = PropertyList::readDictionary(sizeFile());
    EXPECT_EQ(sizes.value(docs).toMap(), (QVariantMap{{"IsFile", "0"}, {"fileSize", 18}, {"fileCount", 3}}));
    EXPECT_EQ(sizes.value(single).toMap(), (QVariantMap{{"IsFile", "1"}, {"fileSize", 7}, {"fileCount", 1}}));
    EXPECT_EQ(sizes.value(gone).toMap(), (QVariantMap{{"IsFile", "0"}, {"fileSize", 0}, {"fileCount", 0}}));
    EXPECT_EQ(sizes.value(fourth).toMap(), (QVariantMap{{"IsFile", "1"}, {"fileSize", 2}, {"fileCount", 1}}));
    EXPECT_EQ(sizes.value(docs).toMap().value("fileSize").metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(modeOf(sizeFile()), 0600u);

    EXPECT_EQ(PropertyList::readDictionary(side("BackupsetSize.plist")),
              (QVariantMap{{docs, "3"}, {single, "1"}, {gone, "0"}, {fourth, "1"}}));
    EXPECT_EQ(modeOf(side("BackupsetSize.plist")), 0600u);

    // One push after the third item, none for the fourth, and the walk's own at its end.
    std::lock_guard lock(shell.mutex);
    ASSERT_EQ(shell.pushes.size(), 2);
    const SizeShell::Push &third = shell.pushes.at(0);
    EXPECT_EQ(third.type, 1);
    EXPECT_EQ(third.user, user);
    EXPECT_EQ(third.profile, profile);
    EXPECT_FALSE(third.shouldUpdateDB);
    EXPECT_EQ(third.details, (QVariantMap{{docs, QVariantMap{{"size", "18"}, {"count", "3"}}},
                                          {single, QVariantMap{{"size", "7"}, {"count", "1"}}},
                                          {gone, QVariantMap{{"size", "0"}, {"count", "0"}}}}));
    EXPECT_TRUE(shell.pushes.at(1).shouldUpdateDB);
    EXPECT_EQ(shell.pushes.at(1).details.value(fourth).toMap(), (QVariantMap{{"size", "2"}, {"count", "1"}}));
}

TEST_F(EnumerationUpkeepTest, PlainAccountsKeepNoSizeFile)
{
    touch("a.txt", "abc");
    const QString file = home + "/data/a.txt";
    auto enumeration = make(0);
    enumeration->resetFileSizeCount();
    enumeration->writeSizeInPlist(file);
    enumeration->deletePlistData();
    EXPECT_FALSE(QFileInfo::exists(sizeFile()));
}

TEST_F(EnumerationUpkeepTest, StartKeepsOnlyTheKindOfEachStoredItem)
{
    const QString folder = home + "/data/folder";
    QDir().mkpath(folder);
    const QString file = touch("file.txt", "x");
    const QString missing = home + "/data/missing.txt";
    QDir().mkpath(QFileInfo(sizeFile()).absolutePath());
    // The stored kinds are wrong for the items that exist; the missing item keeps its own.
    ASSERT_TRUE(PropertyList::write(
        sizeFile(),
        QVariantMap{
            {folder, QVariantMap{{"IsFile", "1"}, {"fileSize", 5}, {"fileCount", 1}, {"fileStatus", false}}},
            {file, QVariantMap{{"IsFile", "0"}, {"fileSize", 1}, {"fileCount", 1}}},
            {missing, QVariantMap{{"IsFile", "1"}, {"fileSize", 9}, {"fileCount", 1}}}}));
    auto enumeration = make(2);
    enumeration->deletePlistData();
    EXPECT_EQ(PropertyList::readDictionary(sizeFile()),
              (QVariantMap{{folder, QVariantMap{{"IsFile", "0"}}},
                           {file, QVariantMap{{"IsFile", "1"}}},
                           {missing, QVariantMap{{"IsFile", "1"}}}}));
}

TEST_F(EnumerationUpkeepTest, BrokenOrPlantedSideFilesAreNeitherTrustedNorFollowed)
{
    const QString item = touch("a.txt", "abcd");
    TestFiles::write(sizeFile(), "<?xml version=\"1.0\"?><plist><dict><key>broken");
    // The count file is a link the user planted towards a file of someone else.
    const QString victim = home + "/../victim.plist";
    TestFiles::write(victim, "untouched");
    ASSERT_TRUE(QFile::link(victim, side("BackupsetSize.plist")));

    auto enumeration = make(1);
    enumeration->deletePlistData();
    EXPECT_EQ(TestFiles::read(sizeFile()), "<?xml version=\"1.0\"?><plist><dict><key>broken");
    enumeration->resetFileSizeCount();
    enumeration->writeSizeInPlist(item);

    EXPECT_EQ(PropertyList::readDictionary(sizeFile()),
              (QVariantMap{{item, QVariantMap{{"IsFile", "1"}, {"fileSize", 0}, {"fileCount", 0}}}}));
    EXPECT_EQ(TestFiles::read(victim), "untouched");
    EXPECT_TRUE(QFileInfo(side("BackupsetSize.plist")).isSymLink());
    const QString trace = dedupTrace();
    EXPECT_TRUE(trace.contains("Side file " + sizeFile() + " could not be read")) << trace.toStdString();
    EXPECT_TRUE(trace.contains("Side file " + side("BackupsetSize.plist") + " is a link; not read"));
}

TEST_F(EnumerationUpkeepTest, MissingItemsOnVolumesMarkOnlyVolumesThatAreNotMountedWritable)
{
    struct Case {
        QString item;
        QStringList ejected;
    };
    const QList<Case> cases = {
        {V + "/Gone/docs/report.txt", {V + "/Gone"}},
        {V + "/Gone", {V + "/Gone"}},
        {V + "/Backup/missing", {}},
        {V + "/alice/STICK/missing", {}},
        {V + "/ReadOnly/missing", {V + "/ReadOnly"}},
        {home + "/data/missing", {}},
        {V, {}},
    };
    for (const Case &c : cases) {
        auto enumeration = make(1);
        enumeration->backupsetFileFolderDoesNotExistDuringEnumeration(c.item);
        const QSet<QString> ejected = enumeration->ejectedVolumesSet();
        EXPECT_EQ(ejected, QSet<QString>(c.ejected.cbegin(), c.ejected.cend())) << c.item.toStdString();
    }

    // Through a walk, the missing item of an unplugged drive keeps the kind stored for it.
    const QString stored = V + "/Gone/docs";
    QDir().mkpath(QFileInfo(sizeFile()).absolutePath());
    ASSERT_TRUE(PropertyList::write(sizeFile(), QVariantMap{{stored, QVariantMap{{"IsFile", "0"}}}}));
    setOrder({stored, touch("here.txt", "1")});
    auto enumeration = make(1);
    enumeration->startEnumeration();
    EXPECT_EQ(enumeration->ejectedVolumesSet(), QSet<QString>{V + "/Gone"});
    EXPECT_EQ(PropertyList::readDictionary(sizeFile()).value(stored).toMap(),
              (QVariantMap{{"IsFile", "0"}, {"fileSize", 0}, {"fileCount", 0}}));
}

TEST_F(EnumerationUpkeepTest, UnmountAndMountOfAVolumeWithItemsOfTheSet)
{
    QDir().mkpath(V + "/Backup/docs");
    QDir().mkpath(V + "/Backup/private");
    QDir().mkpath(V + "/Backup Two/docs");
    QDir().mkpath(V + "/share/team");
    const QString local = touch("local.txt", "1");
    excludeFolder(V + "/Backup/private");
    setOrder({V + "/Backup/docs", V + "/Backup/private", V + "/Backup Two/docs", V + "/share/team", local});
    auto enumeration = make(1);
    enumeration->startEnumeration();
    ASSERT_TRUE(enumeration->ejectedVolumesSet().isEmpty());

    enumeration->volumeUnmounted(V + "/Elsewhere");
    enumeration->volumeUnmounted(V + "/Backup");
    enumeration->volumeUnmounted(V + "/share/");
    EXPECT_EQ(enumeration->ejectedVolumesSet(), (QSet<QString>{V + "/Backup", V + "/share"}));
    EXPECT_TRUE(dedupTrace().contains("Volume UnMounted observed by enumerator : " + V + "/Backup"));

    // Only the volume's own items come back: not the excluded one, not the look-alike volume's.
    enumeration->volumeMounted(V + "/Backup");
    // Items on a network share are never walked again for a mount.
    enumeration->volumeMounted(V + "/share");
    DedupFileEnumerationTestAccess::waitForVolumeWork(*enumeration);
    EXPECT_EQ(enumeration->folderMoveChanges(), QStringList{V + "/Backup/docs"});
    EXPECT_EQ(enumeration->ejectedVolumesSet(), QSet<QString>{V + "/share"});
    EXPECT_TRUE(dedupTrace().contains("Volume Mounted " + V +
                                      "/Backup ,restarting enum for backupset : " + V + "/Backup/docs"));

    // A stopped enumeration queues nothing.
    enumeration->stopEnumeration();
    enumeration->fetchAndSendForrEnumertionForDisk(V + "/Backup");
    EXPECT_TRUE(enumeration->folderMoveChanges().isEmpty());
}

// The engine could open every file; the backup reads them as the profile's user, so the size file
// must show what that user is refused.
TEST_F(EnumerationUpkeepTest, AFileOnlyTheEngineCouldReadIsMarkedRefused)
{
    QString why;
    const std::optional<TestUser> owner = TestUsers::first(&why);
    if (!owner)
        GTEST_SKIP() << why.toStdString();
    TestUsers::addToConfiguredUsers(*owner);
    profile = owner->name;
    home = SystemLocations::homeDirectoryForProfile(profile);
    ASSERT_TRUE(TestUsers::makeOwnedFolder(*owner, home));
    TestUsers::allowTraversal(home);
    const QString own = home + "/own.txt";
    ASSERT_TRUE(TestUsers::writeOwnedFile(*owner, own, "o"));
    const QString rootsOnly = home + "/roots-only.txt";
    TestFiles::write(rootsOnly, "r");
    ASSERT_EQ(::chmod(QFile::encodeName(rootsOnly).constData(), 0600), 0);

    auto enumeration = make(1);
    enumeration->writeSizeInPlist(own);
    enumeration->writeSizeInPlist(rootsOnly);
    const QVariantMap sizes = PropertyList::readDictionary(sizeFile());
    EXPECT_EQ(sizes.value(own).toMap().value("IsFile"), "1");
    EXPECT_FALSE(sizes.value(own).toMap().contains("fileStatus"));
    EXPECT_EQ(sizes.value(rootsOnly).toMap().value("IsFile"), "1");
    EXPECT_EQ(sizes.value(rootsOnly).toMap().value("fileStatus"), false);
}

TEST_F(EnumerationUpkeepTest, RefusedFoldersAndFilesAreRecorded)
{
    const QString open = home + "/data/open";
    touch("open/a.txt", "aa");
    const QString innerLocked = home + "/data/open/inner";
    touch("open/inner/hidden.txt", "h");
    const QString locked = home + "/data/locked";
    touch("locked/x.txt", "x");
    const QString lockedFile = touch("secret.txt", "s");
    const QString plain = touch("plain.txt", "p");
    setOrder({open, locked, lockedFile, plain});
    for (const QString &path : {innerLocked, locked, lockedFile})
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
    struct Restore {
        QStringList paths;
        ~Restore()
        {
            for (const QString &path : paths)
                ::chmod(QFile::encodeName(path).constData(), 0700);
        }
    } restore{{innerLocked, locked, lockedFile}};

    auto enumeration = make(1);
    bool refused = false;
    std::thread walker([&] {
        dropReadOverridesOnThisThread();
        // access() would answer with root's permitted set; an open tells what the walk will meet.
        const int fd = ::open(QFile::encodeName(locked).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        refused = fd < 0;
        if (fd >= 0)
            ::close(fd);
        if (refused)
            enumeration->startEnumeration();
    });
    walker.join();
    if (!refused)
        GTEST_SKIP() << "Needs a folder the walk cannot read: run it as a user other than root, or as a root "
                        "whose file-permission overrides can be dropped";

    const QString deniedFile = side("PermissionDeniedFolders.plist");
    EXPECT_EQ(PropertyList::read(deniedFile).toStringList(), (QStringList{innerLocked, locked}));
    EXPECT_EQ(modeOf(deniedFile), 0600u);
    const QVariantMap sizes = PropertyList::readDictionary(sizeFile());
    EXPECT_FALSE(sizes.value(open).toMap().contains("fileStatus"));
    EXPECT_EQ(sizes.value(open).toMap().value("fileCount"), 1);
    EXPECT_EQ(sizes.value(locked).toMap().value("fileStatus"), false);
    EXPECT_EQ(sizes.value(lockedFile).toMap().value("fileStatus"), false);
    EXPECT_FALSE(sizes.value(plain).toMap().contains("fileStatus"));
    EXPECT_TRUE(dedupTrace().contains("Permission denied folder(s)(" + innerLocked + ", " + locked + ")"));
}

TEST_F(EnumerationUpkeepTest, AWalkWithoutRefusedFoldersRemovesTheLastList)
{
    const QString deniedFile = side("PermissionDeniedFolders.plist");
    QDir().mkpath(QFileInfo(deniedFile).absolutePath());
    ASSERT_TRUE(PropertyList::write(deniedFile, QStringList{home + "/data/was-locked"}));
    setOrder({touch("a.txt", "a")});
    auto enumeration = make(1);
    enumeration->startEnumeration();
    EXPECT_FALSE(QFileInfo::exists(deniedFile));
}

TEST_F(EnumerationUpkeepTest, NewLineNamesAreWrittenInTensAndAtTheEndOfAWalk)
{
    // An account keeps its first type for the process: both objects are of a dedup account.
    auto direct = make(1);
    QStringList names;
    for (int i = 0; i < 10; ++i) {
        names.append(home + QStringLiteral("/data/name\n%1").arg(i));
        direct->didFoundFile(names.last());
        if (i == 8) {
            EXPECT_TRUE(PropertyList::readDictionary(newLineFile())
                            .value("OnlineNewlineFilesList")
                            .toList()
                            .isEmpty());
        }
    }
    EXPECT_EQ(PropertyList::readDictionary(newLineFile()).value("OnlineNewlineFilesList").toStringList(),
              names);
    EXPECT_EQ(modeOf(newLineFile()), 0600u);

    // A walk starts from an empty list and writes its remainder at the end: 13 names, one group of 10.
    QStringList walked;
    for (int i = 0; i < 13; ++i)
        walked.append(touch(QStringLiteral("lines/n\n%1").arg(i, 2, 10, QLatin1Char('0'))));
    setOrder({home + "/data/lines"});
    auto enumeration = make(1);
    enumeration->startEnumeration();
    QStringList stored =
        PropertyList::readDictionary(newLineFile()).value("OnlineNewlineFilesList").toStringList();
    stored.sort();
    EXPECT_EQ(stored, walked);
}

TEST_F(EnumerationUpkeepTest, NewLineListOperationsKeepTheOtherLists)
{
    auto enumeration = make(1);
    const QString folder = home + "/data/A";
    enumeration->addNewLineFileInPlist(folder + "/x\ny");
    EXPECT_EQ(PropertyList::readDictionary(newLineFile()).value("OnlineNewlineFilesList").toStringList(),
              QStringList{folder + "/x\ny"})
        << "a missing list file is made";
    EXPECT_EQ(modeOf(newLineFile()), 0600u);

    QDir().mkpath(QFileInfo(newLineFile()).absolutePath());
    ASSERT_TRUE(PropertyList::write(
        newLineFile(),
        QVariantMap{{"OnlineNewlineFilesList",
                     QStringList{folder + "/x\ny", folder + "/sub/z\nw", home + "/data/B/q\nr"}},
                    {"CDPBackupeNewlineFilesList", QStringList{folder + "/c\nd", home + "/data/B/e\nf"}},
                    {"LocalNewlineFilesList", QStringList{folder + "/kept\nname"}}}));
    enumeration->addNewLineFileInPlist(home + "/data/B/new\nname");
    enumeration->addNewLineFileInPlist(home + "/data/B/new\nname");
    enumeration->removeNewlineFileInPlist(folder);
    QVariantMap lists = PropertyList::readDictionary(newLineFile());
    EXPECT_EQ(lists.value("OnlineNewlineFilesList").toStringList(),
              (QStringList{home + "/data/B/q\nr", home + "/data/B/new\nname"}));
    EXPECT_EQ(lists.value("CDPBackupeNewlineFilesList").toStringList().size(), 2);

    enumeration->removeNewlineFileInPlistForAllBackupTypes(home + "/data/B");
    enumeration->removeNewlineFileInPlistForAllBackupTypes(folder + "/c");
    lists = PropertyList::readDictionary(newLineFile());
    EXPECT_TRUE(lists.value("OnlineNewlineFilesList").toStringList().isEmpty());
    EXPECT_TRUE(lists.value("CDPBackupeNewlineFilesList").toStringList().isEmpty());
    EXPECT_EQ(lists.value("LocalNewlineFilesList").toStringList(), QStringList{folder + "/kept\nname"});

    enumeration->addNewLineFileInPlist(folder + "/again\nname");
    enumeration->clearData();
    lists = PropertyList::readDictionary(newLineFile());
    EXPECT_TRUE(lists.contains("OnlineNewlineFilesList"));
    EXPECT_TRUE(lists.value("OnlineNewlineFilesList").toList().isEmpty());
    EXPECT_EQ(lists.value("LocalNewlineFilesList").toStringList(), QStringList{folder + "/kept\nname"});
}

TEST_F(EnumerationUpkeepTest, ArchiveCleanupSetKeepsLocalItemsWithFoldersMarked)
{
    const QString partitions = tablePath("systemDiskPartitionDetails");
    QDir().mkpath(QFileInfo(partitions).absolutePath());
    ASSERT_TRUE(PropertyList::write(partitions, QStringList{"/", V + "/Backup"}));
    QDir().mkpath(QFileInfo(sizeFile()).absolutePath());
    const QVariantMap folder{{"IsFile", "0"}};
    const QVariantMap file{{"IsFile", "1"}};
    ASSERT_TRUE(PropertyList::write(sizeFile(), QVariantMap{{"/", folder},
                                                            {home + "/data/folder", folder},
                                                            {home + "/data/file.txt", file},
                                                            {V + "/Backup/docs", folder},
                                                            {V + "/Backup Two/docs", folder},
                                                            {V + "/Gone/x.txt", file}}));
    auto enumeration = make(1);
    enumeration->setBackupSetForCleanup();
    QStringList set = enumeration->backupSetForArchiveCleanup();
    set.sort();
    QStringList expected{"/", home + "/data/folder/", home + "/data/file.txt", V + "/Backup/docs/"};
    expected.sort();
    EXPECT_EQ(set, expected);
    EXPECT_TRUE(dedupTrace().contains("Backupset after Modification : "));
}

TEST_F(EnumerationUpkeepTest, RemovedItemsTakeTheirPendingChangesAlong)
{
    const auto record = [](const QString &type, const QVariantMap &data) {
        return QVariant(QVariantMap{{"Type", type}, {"data", data}, {"backUpType", "Online"}});
    };
    const QString a = home + "/data/A";
    const QVariant inA = record("Creation", {{"filePath", a + "/x"}, {"isFolder", false}});
    const QVariant inB = record("Delete", {{"filePath", home + "/data/B/y"}});
    const QVariant renamedBeside =
        record("Rename", {{"filePath", home + "/data/C/old"}, {"newPath", a + "2/new"}});
    const QVariant theFolder = record("FolderMove", {{"newPath", a}});
    const QVariant pendingInA = record("Content_Modified", {{"filePath", a + "/z"}});

    auto enumeration = make(1);
    DedupFileEnumerationTestAccess::setCDPChanges(*enumeration, {inA, inB, renamedBeside, theFolder});
    enumeration->setTempCDPChanges(QVariantList{pendingInA});
    enumeration->resetFileFatcher({home + "/data/B"}, {a});
    enumeration->cdpEventsQueue().sync([] {});
    EXPECT_EQ(enumeration->cdpChanges(), (QVariantList{inB, renamedBeside}));
    EXPECT_EQ(enumeration->isResetFileWatcher(), 0);

    // Without a batch in merge the pending records alone are looked at.
    auto second = make(1);
    DedupFileEnumerationTestAccess::setCDPChanges(*second, {inA, inB});
    second->resetFileFatcher({}, {home + "/data/B"});
    second->cdpEventsQueue().sync([] {});
    EXPECT_EQ(second->cdpChanges(), QVariantList{inA});
}

// Such names never reach an engine run; the lists are how the continuous backup and its report
// learn of them.
TEST_F(EnumerationUpkeepTest, AChangedFileWhoseNameHoldsALineFeedJoinsBothListsOfSuchNames)
{
    const QString odd = touch("odd\nname.txt", "x");
    excludeFolder(home + "/data/skip");
    const QString skipped = touch("skip/also\nodd.txt", "y");
    const QString earlier = home + "/data/earlier\nname.txt";
    QDir().mkpath(QFileInfo(newLineFile()).absolutePath());
    ASSERT_TRUE(PropertyList::write(newLineFile(), QVariantMap{{"CDPBackupeNewlineFilesList", QStringList{earlier}}}));
    auto enumeration = make(1);
    enumeration->initializeExcludeDictionary();
    ASSERT_TRUE(enumeration->isPathExcluded(skipped));

    DedupChecksumCreator creator;
    creator.findCheckSumForDedupUserCDP(*enumeration, {odd, skipped}, false);
    const QVariantMap lists = PropertyList::readDictionary(newLineFile());
    EXPECT_EQ(lists.value("OnlineNewlineFilesList").toStringList(), QStringList{odd});
    EXPECT_EQ(lists.value("CDPBackupeNewlineFilesList").toStringList(), (QStringList{earlier, odd}));
}

// The checksum pass's results fill the rows and mark them to be backed up.
TEST_F(EnumerationUpkeepTest, ChecksumPassResultsAreMarkedForBackup)
{
    const QString colon = touch("odd:name.txt", "12345");
    const QString plainFile = touch("plain.txt", "x");
    const QString skipped = touch("skipped.txt", "y");
    QDir().mkpath(QFileInfo(side("Backupset.plist")).absolutePath());
    ASSERT_TRUE(PropertyList::write(side("Backupset.plist"), QStringList{home + "/data"}));
    auto enumeration = make(0);
    enumeration->startEnumeration();
    enumeration->setMdtCalculationRetryCount(3);

    const qint64 when = QDateTime(QDate(2025, 6, 7), QTime(8, 9, 10)).toSecsSinceEpoch();
    const Result<qint64> taken = enumeration->parseCheckSumOutput(
        colon + ":sum1$" + QString::number(when) + "$000123$11$22$33\n\n" + plainFile + ":sum2$" +
        QString::number(when) + "$0$44$55$66\n" + skipped + ":sum3$1$2$3$4\n");
    ASSERT_TRUE(taken.ok()) << taken.error().toStdString();
    EXPECT_EQ(taken.value(), 2);
    EXPECT_EQ(enumeration->mdtCalculationRetryCount(), 0);
    EXPECT_EQ(enumeration->fileCount(), 2);

    QMap<QString, QVariantMap> rows;
    const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
    ASSERT_NE(database, nullptr);
    database->qbdbq()->inDatabase([&](QBDatabase *db) {
        auto rs =
            db->executeQuery("SELECT zpfolder.NAME AS F, zpfile.NAME AS N, zpfile.HASH_VALUE AS H, "
                             "zpfile.FILE_SIZE AS S, zpfile.FILE_LMD AS L, zpfile.BACKUP_STATUS AS B FROM "
                             "zpfile JOIN zpfolder ON zpfolder.DIRID = zpfile.DIRID");
        while (rs && rs->next()) {
            const QVariantMap row = rs->resultDictionary();
            rows.insert(row.value("F").toString().mid(1).chopped(1) +
                            row.value("N").toString().mid(1).chopped(1),
                        row);
        }
    });
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.value(colon).value("H").toString(), "sum1");
    EXPECT_EQ(rows.value(colon).value("S").toLongLong(), 123);
    EXPECT_EQ(rows.value(colon).value("L").toString(), "06-07-2025 08:09:10");
    EXPECT_EQ(rows.value(colon).value("B").toInt(), 1);
    EXPECT_EQ(rows.value(plainFile).value("H").toString(), "sum2");
    EXPECT_NE(rows.value(skipped).value("H").toString(), "sum3");

    // An output without a proper line gives nothing to mark, which is reported.
    const Result<qint64> none = enumeration->parseCheckSumOutput(skipped + ":sum3$1$2$3$4\nnot a result\n");
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none.value(), 0);
    EXPECT_TRUE(dedupTrace().contains("Checksum update failed for user: " + user + " \n"));
    EXPECT_EQ(enumeration->fileCount(), 2);
}

TEST_F(EnumerationUpkeepTest, ChecksumInputLinesWithDateAndSize)
{
    const QString file = touch("sized.bin", QByteArray(42, 'z'));
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QStringList lines = DedupFileEnumeration::getFileListForChecksumCalculationPostAppendingDateSize(
        {file, home + "/data/none", "dropped"});
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.at(0),
              QStringLiteral("%1:%2$42").arg(file).arg(QFileInfo(file).lastModified().toSecsSinceEpoch()));
    EXPECT_TRUE(lines.at(1).startsWith(home + "/data/none:"));
    EXPECT_TRUE(lines.at(1).endsWith("$0"));
    EXPECT_GE(lines.at(1).section(':', 1).section('$', 0, 0).toLongLong(), before);
}
