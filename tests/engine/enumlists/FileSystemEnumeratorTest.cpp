// The backup-set walker of the enumeration-fed lists, over a fixture tree.
#include "tests/engine/enumlists/QuarvelFileSystemEnumeratorTestAccess.h"
#include "tests/engine/enumlists/EnumListsTestSupport.h"

#include "engine/lists/QuarvelFileSystemEnumerator.h"
#include "common/platform/PropertyList.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {
struct Walk : fileSystemEnumeratorProtocol {
    bool shouldExcludeFromEnumerationForFolder(const QString &path) override
    {
        asked << path;
        return excluded.contains(path);
    }
    void didConsiderBackupsetContentFileForBackup(const QString &path) override { setFiles << path; }
    void didFoundFile(const QString &path) override
    {
        found << path;
        if (onFile)
            onFile();
    }
    void didFoundEmptyFolder(const QString &path) override { emptyFolders << path; }
    void backupsetFileFolderDoesNotExistDuringEnumeration(const QString &path) override { missing << path; }
    void didCalculateSizeofFolder(const QVariantMap &sizes) override { sized << sizes.firstKey(); }
    void writeSizeInPlist(const QString &item) override { written << item; }
    void didEndEnumeration() override { ++ends; }

    QStringList excluded, asked, setFiles, found, missing, sized, written, emptyFolders;
    std::function<void()> onFile;
    int ends = 0;
};

struct FileSystemEnumerator : testing::Test {
    OperationWorld w;
    QString set = w.root() + QStringLiteral("/set");
    QuarvelFileSystemEnumerator walker;
    Walk delegate;
    QList<double> pauses;

    void SetUp() override
    {
        walker.setDelegate(&delegate);
        QuarvelFileSystemEnumeratorTestAccess::setPauseHandler(walker,
                                                               [this](double seconds) { pauses << seconds; });
    }
    void writeSettings(const QVariantMap &settings)
    {
        ASSERT_TRUE(PropertyList::write(w.world.bundle.pathForKey(QStringLiteral("FileEnumerationSettings")),
                                        settings));
    }
};
} // namespace

TEST_F(FileSystemEnumerator, ReportsFilesOfTheTreeWithoutTrashAndWithoutFollowingLinks)
{
    makeFile(set + QStringLiteral("/a.txt"));
    makeFile(set + QStringLiteral("/sub/b.txt"));
    makeFile(set + QStringLiteral("/.Trash/t.txt"));
    makeFile(set + QStringLiteral("/.Trashes/501/u.txt"));
    makeFile(set + QStringLiteral("/.Trashy/c.txt"));
    makeFile(set + QStringLiteral("/.Trashy/deep/d.txt"));
    makeFile(w.root() + QStringLiteral("/outside/secret.txt"));
    ASSERT_EQ(::symlink(QFile::encodeName(w.root() + QStringLiteral("/outside")).constData(),
                        QFile::encodeName(set + QStringLiteral("/link")).constData()),
              0);
    const QString single = w.root() + QStringLiteral("/single.txt");
    makeFile(single);
    const QString gone = w.root() + QStringLiteral("/gone");

    walker.enumerateSet({set, single, gone});

    QStringList found = delegate.found;
    found.sort();
    // The link is a file for the exclusion rules to judge; what it points to is never walked.
    EXPECT_EQ(found, QStringList({set + QStringLiteral("/a.txt"), set + QStringLiteral("/link"),
                                  set + QStringLiteral("/sub/b.txt"), single}));
    // A folder whose name only begins with ".Trash" is entered; its files are still skipped.
    EXPECT_TRUE(delegate.asked.contains(set + QStringLiteral("/.Trashy/deep")));
    EXPECT_FALSE(delegate.asked.contains(set + QStringLiteral("/.Trash/t.txt")));
    EXPECT_EQ(delegate.setFiles, QStringList{single});
    EXPECT_EQ(delegate.missing, QStringList{gone});
    EXPECT_EQ(delegate.sized, QStringList({set, single, gone}));
    EXPECT_EQ(delegate.written, QStringList({set, single, gone}));
    EXPECT_EQ(delegate.ends, 1);
}

TEST_F(FileSystemEnumerator, EmptyFoldersAreReportedOnTheirOwnButNotFoldersEmptiedByRules)
{
    QDir().mkpath(set + QStringLiteral("/void"));
    QDir().mkpath(set + QStringLiteral("/deep/er/void"));
    makeFile(set + QStringLiteral("/ruled/out.tmp"));
    const QString emptyItem = w.root() + QStringLiteral("/empty item");
    QDir().mkpath(emptyItem);
    delegate.excluded << set + QStringLiteral("/ruled/out.tmp");

    walker.enumerateSet({set, emptyItem});

    QStringList empty = delegate.emptyFolders;
    empty.sort();
    EXPECT_EQ(empty, QStringList({emptyItem, set + QStringLiteral("/deep/er/void"), set + QStringLiteral("/void")}));
    EXPECT_TRUE(delegate.found.isEmpty());
}

TEST_F(FileSystemEnumerator, ExcludedItemsAndFoldersAreNotWalked)
{
    makeFile(set + QStringLiteral("/keep/a.txt"));
    makeFile(set + QStringLiteral("/skip/b.txt"));
    makeFile(w.root() + QStringLiteral("/item.txt"));
    delegate.excluded = {set + QStringLiteral("/skip"), w.root() + QStringLiteral("/item.txt")};
    walker.enumerateSet({set, w.root() + QStringLiteral("/item.txt")});
    EXPECT_EQ(delegate.found, QStringList{set + QStringLiteral("/keep/a.txt")});
    EXPECT_TRUE(delegate.setFiles.isEmpty());
}

TEST_F(FileSystemEnumerator, PausesFollowTheSettings)
{
    // Two folders of seven files each: sixteen entries in all, at most eight since a folder entry.
    for (int i = 0; i < 7; ++i) {
        makeFile(set + QStringLiteral("/one/%1").arg(i));
        makeFile(set + QStringLiteral("/two/%1").arg(i));
    }
    struct Case {
        bool withinSubFolder;
        int filePauses;
    };
    for (const Case &c : {Case{false, 1}, Case{true, 0}}) {
        writeSettings({{QStringLiteral("filedelay"), 0.5},
                       {QStringLiteral("folderdelay"), 0.25},
                       {QStringLiteral("FileMultiple"), 10},
                       {QStringLiteral("FileMultiplesWithinSubFolder"), c.withinSubFolder}});
        pauses.clear();
        walker.enumerateSet({set});
        EXPECT_EQ(pauses.count(0.25), 2) << "one pause per folder entry";
        EXPECT_EQ(pauses.count(0.5), c.filePauses) << "within sub-folder: " << c.withinSubFolder;
    }
    // Without settings the defaults hold; a count below one is not used as a divisor.
    writeSettings({{QStringLiteral("FileMultiple"), 0}});
    walker.initializeEnumeration();
    EXPECT_EQ(walker.fileCount(), 50);
    EXPECT_DOUBLE_EQ(walker.sleepForFileEnum(), 0.02);
    EXPECT_DOUBLE_EQ(walker.sleepForFolderEnum(), 0.005);
    EXPECT_TRUE(walker.fileMultiplesInSubFolder());

    // The engine's pacing file wins over the walker's own file.
    writeSettings({{QStringLiteral("filedelay"), 0.5}, {QStringLiteral("folderdelay"), 0.25}});
    ASSERT_TRUE(PropertyList::write(w.world.bundle.pathForKey(QStringLiteral("EnginePacingFilePath")),
                                    QVariantMap{{QStringLiteral("WalkerFolderPause"), 0}}));
    walker.initializeEnumeration();
    EXPECT_DOUBLE_EQ(walker.sleepForFileEnum(), 0.5);
    EXPECT_DOUBLE_EQ(walker.sleepForFolderEnum(), 0.0);
}

TEST_F(FileSystemEnumerator, AStopEndsTheWalkWithOneEnd)
{
    for (int i = 0; i < 20; ++i)
        makeFile(set + QStringLiteral("/%1").arg(i));
    delegate.onFile = [this] { walker.stopEnumeration(); };
    walker.enumerateSet({set, set});
    EXPECT_EQ(delegate.found.size(), 1);
    EXPECT_EQ(delegate.ends, 1);
    EXPECT_TRUE(delegate.written.isEmpty());
}

TEST_F(FileSystemEnumerator, FoldersThatCannotBeOpenedAreRememberedAndTheWalkGoesOn)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root: every folder can be opened, so none is refused";
    makeFile(set + QStringLiteral("/closed/x.txt"));
    makeFile(set + QStringLiteral("/open/y.txt"));
    ASSERT_EQ(::chmod(QFile::encodeName(set + QStringLiteral("/closed")).constData(), 0), 0);
    walker.enumerateSet({set});
    ::chmod(QFile::encodeName(set + QStringLiteral("/closed")).constData(), 0700);
    EXPECT_EQ(walker.permissionDeniedFolders(), QStringList{set + QStringLiteral("/closed")});
    EXPECT_EQ(delegate.found, QStringList{set + QStringLiteral("/open/y.txt")});
    walker.clearData();
    EXPECT_TRUE(walker.permissionDeniedFolders().isEmpty());
}
