#include "tests/support/TestBundle.h"

#include "engine/enumeration/FolderEnumerator.h"
#include "engine/enumeration/FolderSizeData.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The configuration table is read once per process: one fixture bundle for every test of it.
TestBundle &bundle()
{
    static TestBundle b(MainBundle::Application::Engine);
    return b;
}

QString settingsPath()
{
    bundle();
    return StandardPath::expandTilde(ZPLocalizedString(QStringLiteral("FileEnumerationSettings")));
}

class Recorder : public folderEnumeratorDelegateProtocol {
public:
    void resetFileSizeCount() override { record("reset"); }
    bool shouldExcludeFromEnumerationForFolder(const QString &path) override
    {
        std::lock_guard lock(mutex);
        asked.append(path);
        return exclude && exclude(path);
    }
    void didFoundFile(const QString &path) override
    {
        {
            std::lock_guard lock(mutex);
            files.append(path);
        }
        if (onFile)
            onFile(path);
    }
    void backupsetFileFolderDoesNotExistDuringEnumeration(const QString &path) override
    {
        record("missing " + path);
    }
    void didCalculateSizeofFolder(const QVariantMap &sizes) override
    {
        std::lock_guard lock(mutex);
        for (auto it = sizes.cbegin(); it != sizes.cend(); ++it)
            events.append("size " + it.key() + " " + QString::number(it.value().toULongLong()));
    }
    void writeSizeInPlist(const QString &path) override { record("plist " + path); }
    void didEndCalculation() override
    {
        ++ends;
        record("end");
    }

    void record(const QString &event)
    {
        std::lock_guard lock(mutex);
        events.append(event);
    }
    QSet<QString> fileSet() const
    {
        std::lock_guard lock(mutex);
        return QSet<QString>(files.cbegin(), files.cend());
    }

    std::function<bool(const QString &)> exclude;
    std::function<void(const QString &)> onFile;
    mutable std::mutex mutex;
    QStringList asked;
    QStringList files;
    QStringList events;
    std::atomic<int> ends{0};
};

class FolderEnumeratorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bundle();
        QFile::remove(settingsPath());
        root = tmp.path();
    }

    void mkdir(const QString &rel) { ASSERT_TRUE(QDir().mkpath(root + "/" + rel)); }
    void write(const QString &rel, const QByteArray &bytes = "x")
    {
        QFile f(root + "/" + rel);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    void link(const QString &target, const QString &rel)
    {
        ASSERT_EQ(
            ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(root + "/" + rel).constData()),
            0);
    }
    // A set folder with nested folders, Trash folders, links out of the set and a dangling link;
    // a folder outside the set that must never be read.
    void buildTree()
    {
        mkdir("set/a/b/c");
        write("set/top.txt", "12345");
        write("set/a/one.txt", "1");
        write("set/a/b/two.txt", "22");
        write("set/a/b/c/three.txt", "333");
        mkdir("set/.Trash/old");
        write("set/.Trash/gone.txt");
        write("set/.Trash/old/deeper.txt");
        mkdir("set/.Trashes/501");
        write("set/.Trashes/501/x.txt");
        write("set/.Trash-x");
        mkdir("set/a/.Trash-1000/files");
        write("set/a/.Trash-1000/files/t.txt");
        mkdir("outside/inner");
        write("outside/inner/secret.txt");
        link(root + "/outside", "set/a/to-outside");
        link(root + "/nowhere", "set/dangling");
    }
    std::unique_ptr<FolderEnumerator> walker(Recorder &r)
    {
        auto w = std::make_unique<FolderEnumerator>();
        w->setDelegate(&r);
        w->setSleepForFileEnum(0);
        w->setSleepForFolderEnum(0);
        w->setSleepForCatalogueEnum(0);
        w->shouldEnumerateFolder(true);
        return w;
    }

    QTemporaryDir tmp;
    QString root;
};

TEST_F(FolderEnumeratorTest, EnumerationWalkReportsFilesAndLinksButNeverFollowsOrEntersTrash)
{
    buildTree();
    Recorder r;
    auto w = walker(r);
    const QString set = root + "/set";
    w->getFolderSizeForDedup({set, root + "/missing", set + "/top.txt", set + "/a/to-outside"});

    const QSet<QString> expected = {
        set + "/top.txt",      set + "/a/one.txt", set + "/a/b/two.txt", set + "/a/b/c/three.txt",
        set + "/a/to-outside", // a link is a file for the delegate to judge
        set + "/dangling",
        set + "/top.txt",      // the file item
        set + "/a/to-outside", // the link item
    };
    EXPECT_EQ(r.fileSet(), expected);
    EXPECT_EQ(r.files.size(), 8);
    for (const QString &asked : r.asked)
        EXPECT_FALSE(asked.startsWith(root + "/outside")) << asked.toStdString();
    EXPECT_EQ(r.ends.load(), 1);
    EXPECT_EQ(r.events.last(), "end");
    EXPECT_TRUE(r.events.contains("missing " + root + "/missing"));
    EXPECT_TRUE(r.events.contains("size " + set + " 0"));
    EXPECT_TRUE(r.events.contains("size " + root + "/missing 0"));
    EXPECT_TRUE(r.events.contains("plist " + set + "/a/to-outside"));
    EXPECT_EQ(r.events.count("reset"), 4);
    // Folders below a Trash folder are not entered, so their entries are never even asked about.
    EXPECT_FALSE(r.asked.contains(set + "/.Trash/old/deeper.txt"));
    EXPECT_TRUE(w->permissionDeniedFolders().isEmpty());
}

TEST_F(FolderEnumeratorTest, ExcludedFoldersAreNotEnteredAndExcludedFilesNotReported)
{
    buildTree();
    Recorder r;
    r.exclude = [&](const QString &p) { return p.endsWith("/a/b") || p.endsWith("top.txt"); };
    auto w = walker(r);
    const QString set = root + "/set";
    w->getFolderSizeForDedup({set});
    EXPECT_EQ(r.fileSet(), QSet<QString>({set + "/a/one.txt", set + "/a/to-outside", set + "/dangling"}));
    EXPECT_FALSE(r.asked.contains(set + "/a/b/two.txt"));

    Recorder whole;
    whole.exclude = [&](const QString &p) { return p == set; };
    auto w2 = walker(whole);
    w2->getFolderSizeForDedup({set});
    EXPECT_TRUE(whole.files.isEmpty());
    EXPECT_EQ(whole.asked, QStringList({set}));
    EXPECT_TRUE(whole.events.contains("size " + set + " 0"));
}

TEST_F(FolderEnumeratorTest, TheRootItemSkipsTheVolumesRoot)
{
    // Walks "/" but lets only the way to the fixture's volumes root and to the fixture tree
    // through, so the test reads nothing else of the machine.
    const QString volumes = SystemLocations::volumesRoot();
    ASSERT_TRUE(volumes.startsWith(bundle().root()));
    ASSERT_TRUE(QDir().mkpath(volumes + "/Disk/folder"));
    QFile f(volumes + "/Disk/folder/file.txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    write("mine.txt");

    const auto onTheWay = [](const QString &path, const QString &target) {
        return target == path || target.startsWith(path + "/") || path.startsWith(target + "/");
    };
    Recorder r;
    r.exclude = [&](const QString &p) { return p != "/" && !onTheWay(p, volumes) && !onTheWay(p, root); };
    auto w = walker(r);
    w->getFolderSizeForDedup({"/"});
    EXPECT_TRUE(r.fileSet().contains(root + "/mine.txt"));
    for (const QString &file : r.files)
        EXPECT_FALSE(file.startsWith(volumes)) << file.toStdString();
    EXPECT_FALSE(r.asked.contains(volumes + "/Disk"));
    EXPECT_EQ(r.ends.load(), 1);
}

TEST_F(FolderEnumeratorTest, UnreadableFolderIsRecordedAndTheWalkGoesOn)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, which reads every folder: the refused listing cannot be shown";
    mkdir("set/locked");
    write("set/locked/hidden.txt");
    mkdir("set/open");
    write("set/open/seen.txt");
    mkdir("lockeditem");
    ASSERT_EQ(::chmod(QFile::encodeName(root + "/set/locked").constData(), 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(root + "/lockeditem").constData(), 0), 0);
    Recorder r;
    auto w = walker(r);
    w->getFolderSizeForDedup({root + "/set", root + "/lockeditem"});
    ::chmod(QFile::encodeName(root + "/set/locked").constData(), 0700);
    ::chmod(QFile::encodeName(root + "/lockeditem").constData(), 0700);
    EXPECT_EQ(r.fileSet(), QSet<QString>({root + "/set/open/seen.txt"}));
    EXPECT_EQ(w->permissionDeniedFolders(), QStringList({root + "/set/locked", root + "/lockeditem"}));
    w->clearData();
    EXPECT_TRUE(w->permissionDeniedFolders().isEmpty());
}

TEST_F(FolderEnumeratorTest, StopFromAnotherThreadEndsTheWalkWithOneEnd)
{
    mkdir("big");
    for (int d = 0; d < 20; ++d) {
        mkdir(QString("big/d%1").arg(d));
        for (int i = 0; i < 100; ++i)
            write(QString("big/d%1/f%2").arg(d).arg(i));
    }
    Recorder r;
    auto w = walker(r);
    std::atomic<int> seen{0};
    std::atomic<bool> released{false};
    r.onFile = [&](const QString &) {
        ++seen;
        // Hold the walk until the stop has landed, so it is really in the middle.
        while (seen == 50 && !released)
            std::this_thread::yield();
    };
    std::thread stopper([&] {
        while (seen < 50)
            std::this_thread::yield();
        w->stopEnumeration();
        released = true;
    });
    w->getFolderSizeForDedup({root + "/big", root + "/big"});
    stopper.join();
    EXPECT_EQ(r.ends.load(), 1);
    EXPECT_EQ(seen.load(), 50);
    EXPECT_EQ(r.events.last(), "end");
    EXPECT_TRUE(w->fileListWithSize().isEmpty());

    // A walker that was never given the go-ahead ends at once.
    Recorder idle;
    FolderEnumerator stopped;
    stopped.setDelegate(&idle);
    stopped.getFolderSizeForDedup({root + "/big"});
    stopped.getFolderSize({root + "/big"});
    stopped.getFolderSizeForDedup({});
    EXPECT_EQ(idle.ends.load(), 3);
    EXPECT_TRUE(idle.files.isEmpty());
}

TEST_F(FolderEnumeratorTest, FilePausesFollowFileMultipleAndItsFolderRule)
{
    // Three folders with one file each: six entries. Every second entry ends a pair.
    mkdir("paced");
    for (int d = 0; d < 3; ++d) {
        mkdir(QString("paced/d%1").arg(d));
        write(QString("paced/d%1/f").arg(d));
    }
    mkdir("flat");
    for (int i = 0; i < 100; ++i)
        write(QString("flat/f%1").arg(i));

    struct Case {
        QVariantMap settings;
        QString item;
        int pauses;
    };
    const std::vector<Case> cases = {
        {{{"FileMultiple", 2}, {"FileMultiplesWithinSubFolder", false}}, "paced", 3},
        {{{"FileMultiple", 2}, {"FileMultiplesWithinSubFolder", true}}, "paced", 3},
        {{{"FileMultiple", 3}, {"FileMultiplesWithinSubFolder", false}}, "paced", 2},
        {{{"FileMultiple", 3}}, "paced", 0}, // the counter restarts at every folder by default
        {{{"FileMultiple", 0}}, "flat", 2},  // read as 50
        {{{"FileMultiple", -4}}, "flat", 2},
        {{}, "flat", 2},
    };
    for (const Case &k : cases) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(settingsPath()).path()));
        QVariantMap settings = k.settings;
        settings.insert("filedelay", 0.5);
        settings.insert("folderdelay", 0.0);
        ASSERT_TRUE(PropertyList::write(settingsPath(), settings));
        FolderEnumerator w;
        EXPECT_EQ(w.sleepForFileEnum(), 0.5);
        std::vector<double> pauses;
        w.setPauseHandler([&](double s) { pauses.push_back(s); });
        Recorder r;
        w.setDelegate(&r);
        w.shouldEnumerateFolder(true);
        w.getFolderSizeForDedup({root + "/" + k.item});
        EXPECT_EQ(int(pauses.size()), k.pauses) << QVariant(k.settings).toString().toStdString() << " "
                                                << k.settings.value("FileMultiple").toInt();
    }

    QFile::remove(settingsPath());
    FolderEnumerator defaults;
    EXPECT_EQ(defaults.sleepForFileEnum(), 0.02);
    EXPECT_EQ(defaults.sleepForFolderEnum(), 0.005);
    EXPECT_EQ(defaults.fileCount(), 50);
    EXPECT_TRUE(defaults.fileMultiplesInSubFolder());
}

TEST_F(FolderEnumeratorTest, SizeWalkAddsUpBytesWithoutFollowingLinks)
{
    buildTree();
    Recorder r;
    auto w = walker(r);
    const QString set = root + "/set";
    w->getFolderSize({set, set + "/top.txt", root + "/missing"});

    // A link counts with its own size, the length of the path it holds.
    const qint64 linkSize = QFile::encodeName(root + "/outside").size();
    const qint64 danglingSize = QFile::encodeName(root + "/nowhere").size();
    const quint64 setBytes = 5 + 1 + 2 + 3 + quint64(linkSize + danglingSize) +
                             1; // ".Trash-x" is a file, not a folder below a Trash folder
    EXPECT_TRUE(r.events.contains("size " + set + " " + QString::number(setBytes)))
        << r.events.join("\n").toStdString();
    EXPECT_TRUE(r.events.contains("size " + set + "/top.txt 5"));
    EXPECT_TRUE(r.events.contains("missing " + root + "/missing"));
    EXPECT_EQ(r.ends.load(), 1);
    const auto sizes = w->fileListWithSize();
    EXPECT_EQ(sizes.value(set + "/a/b/c/three.txt"), 3u);
    EXPECT_EQ(sizes.value(set + "/top.txt"), 5u);
    for (const QString &file : r.files) {
        EXPECT_FALSE(file.startsWith(root + "/outside")) << file.toStdString();
        EXPECT_FALSE(file.contains("/.Trash/") || file.contains("/.Trashes/")) << file.toStdString();
    }
    w->clearData();
    EXPECT_TRUE(w->fileListWithSize().isEmpty());
}

TEST(FolderSizeDataTest, KeepsTheTwoFieldsOfAnAnswer)
{
    FolderSizeData d;
    d.Data(u"1024", u"folder_size");
    d.Data(u"7", u"files_count");
    d.Data(u"x", u"other");
    EXPECT_EQ(d.folderSize(), "1024");
    EXPECT_EQ(d.totalFilesCount(), "7");
    d.ClearData();
    EXPECT_TRUE(d.folderSize().isNull());
    EXPECT_TRUE(d.totalFilesCount().isNull());
}

} // namespace
