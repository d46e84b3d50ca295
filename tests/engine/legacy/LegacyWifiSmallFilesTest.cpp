// The older path's Wi-Fi small files against the WebDAV device stand-in: staged files reach the
// device once each, a refused PUT is a failed file, and batch journals are matched exactly; to a
// device without WebDAV they go in zip batches unzipped onto its folder; restores fetch device files
// into the staging folder.
#include "tests/engine/legacy/LegacyWifiSmallFilesTestAccess.h"
#include "tests/standins/StandinHarness.h"
#include "tests/support/EventWait.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestUsers.h"
#include "tests/support/WebDavDevice.h"

#include "engine/foundation/WifdUredodZipBatches.h"
#include "engine/legacy/LegacyWifiSmallFiles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QMap<QString, QByteArray> tree(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), TestFiles::read(path));
    }
    return files;
}

// A file's record as the engine's output parser hands it on; `done` false while it still moves.
QVariantMap record(const QString &name, const QString &folder, const QString &encName, bool done = true)
{
    return {{"filename", name},
            {"folderID", folder},
            {"encFilename", encName},
            {"fileTransferedStatus", done ? "Done" : "Inprogress"},
            {"VersionNumber", "1"}};
}

// Waits until every transfer queued so far ended; false when that took over a minute.
bool untilIdle(LegacyWifiSmallFiles &wifi)
{
    std::atomic<bool> idle{false};
    wifi.whenIdle([&] { idle = true; });
    QDeadlineTimer deadline(60000);
    while (!idle && !deadline.hasExpired())
        zptest::serveEvents();
    return idle;
}

} // namespace

TEST(LegacyWifiSmallFiles, StagedFilesReachTheDeviceOnceAndRefusalsFail)
{
    StandinHarness::ensureApplication();
    StandinHarness h;
    WebDavDevice device(h.path(QStringLiteral("device")), QStringLiteral("refused"));
    ASSERT_TRUE(device.isRunning());
    TestBundle bundle(MainBundle::Application::Engine,
                      QVariantMap{{QStringLiteral("QuarvelWifiWebdavURL"), device.urlFormat()}});
    const QString staging = h.path(QStringLiteral("user/TempWifdUredodLocation/MyMac"));
    TestFiles::write(staging + "/F1/good", "good");
    TestFiles::write(staging + "/F1/good_.chk", "checksum");
    TestFiles::write(staging + "/F1/refused", "nope");
    TestFiles::write(h.path(QStringLiteral("user/outside")), "not for the device");

    std::mutex lock;
    QStringList sent;
    QStringList failed;
    LegacyWifiSmallFiles::Hooks hooks;
    hooks.transferred = [&](const QVariantMap &details, const QString &) {
        std::lock_guard l(lock);
        sent << details.value("filename").toString();
        EXPECT_EQ(details.value("folderID"), "F1");
        EXPECT_EQ(details.value("VersionNumber"), "1");
    };
    hooks.failed = [&](const QString &message, const QString &file) {
        std::lock_guard l(lock);
        failed << file;
        // The message names the file; the device's reason goes to the trace.
        EXPECT_EQ(message, "[Error Info] error in transfer to device : " + file);
    };
    LegacyWifiSmallFiles::Settings settings;
    settings.user = QStringLiteral("alice");
    settings.stagingFolder = staging;
    LegacyWifiSmallFiles wifi(settings, hooks);
    wifi.writeFileDetailsInfileWithOutPutString(record("/a/good", "F1", "good", false)); // not finished yet
    wifi.writeFileDetailsInfileWithOutPutString(record("/a/good", "F1", "good"));
    wifi.writeFileDetailsInfileWithOutPutString(record("/a/good", "F1", "good")); // the same file again
    wifi.writeFileDetailsInfileWithOutPutString(record("/a/refused", "F1", "refused"));
    wifi.writeFileDetailsInfileWithOutPutString(record("/a/outside", "..", "../outside"));
    ASSERT_TRUE(untilIdle(wifi));

    EXPECT_EQ(sent, QStringList{"/a/good"});
    EXPECT_EQ(failed, (QStringList{"/a/outside", "/a/refused"}));
    EXPECT_EQ(wifi.succeeded(), 1);
    EXPECT_EQ(wifi.failedCount(), 2);
    EXPECT_EQ(wifi.outstanding(), 0);
    EXPECT_EQ(tree(device.root()), (QMap<QString, QByteArray>{{"alice/MyMac/F1/good", "good"},
                                                               {"alice/MyMac/F1/good_.chk", "checksum"}}));
}

TEST(LegacyWifiSmallFiles, JournalsOfABatchAreMatchedExactly)
{
    QTemporaryDir folder;
    for (const char *name : {"db/a_wifi_1.zpt", "db/a_wifi_10.zpt", "db/a_wifi_1_progress.zpt", "db/b_wifi_12.zpt",
                             "other.zpt"})
        TestFiles::write(folder.path() + "/" + name, "j");
    const QStringList progress = WifdUredodZipBatches::commitJournals(folder.path(), "1");
    EXPECT_EQ(progress, QStringList{folder.path() + "/db/a_wifi_1_progress.zpt"});
    EXPECT_EQ(tree(folder.path()).keys(),
              (QStringList{"db/a_wifi_1", "db/a_wifi_10.zpt", "db/a_wifi_1_progress.zpt", "db/b_wifi_12.zpt",
                           "other.zpt"}));
    // The end of the job takes every batch.
    WifdUredodZipBatches::commitJournals(folder.path(), "");
    EXPECT_EQ(tree(folder.path()).keys(),
              (QStringList{"db/a_wifi_1", "db/a_wifi_10", "db/a_wifi_1_progress.zpt", "db/b_wifi_12", "other.zpt"}));
}

namespace {
struct ZipRoute {
    explicit ZipRoute(const QString &root, const QString &destination)
        : staging(root + "/support/TempWifdUredodLocation/MyMac"), listing(root + "/listing")
    {
        settings.user = QStringLiteral("alice");
        settings.stagingFolder = staging;
        settings.webDav = false;
        settings.destination = destination;
        settings.recordFolder = root + "/support/Operation/Backup";
        settings.listingFolder = listing;
        hooks.transferred = [this](const QVariantMap &details, const QString &) {
            std::lock_guard l(lock);
            sent << details.value("filename").toString();
        };
        hooks.failed = [this](const QString &, const QString &file) {
            std::lock_guard l(lock);
            failed << file;
        };
    }
    // Stages `name` below folder F<folder> and hands over its finished record.
    void stage(LegacyWifiSmallFiles &wifi, const QString &name, int folder)
    {
        const QString folderId = QStringLiteral("F%1/sub").arg(folder);
        TestFiles::write(staging + "/" + folderId + "/" + name, name.toUtf8());
        wifi.writeFileDetailsInfileWithOutPutString(record("/src/" + name, folderId, name));
    }
    bool finish(LegacyWifiSmallFiles &wifi) { return untilIdle(wifi); }

    QString staging;
    QString listing;
    LegacyWifiSmallFiles::Settings settings;
    LegacyWifiSmallFiles::Hooks hooks;
    std::mutex lock;
    QStringList sent;
    QStringList failed;
};
} // namespace

TEST(LegacyWifiSmallFiles, ZipBatchesAreUnzippedOntoTheDeviceAndCommitTheirJournals)
{
    StandinHarness::ensureApplication();
    QTemporaryDir root;
    const QString destination = root.path() + "/drive/QuarvelLocal/alice/MyMac";
    ZipRoute route(root.path(), destination);
    // Journals of batch 1 and of batch 10, which is never made.
    for (const char *name : {"db/a_wifi_1.zpt", "db/a_wifi_10.zpt", "db/a_wifi_0.zpt"})
        TestFiles::write(route.listing + "/" + name, "j");
    TestFiles::write(route.staging + "/F1/sub/a_.chk", "sum");
    {
        LegacyWifiSmallFiles wifi(route.settings, route.hooks);
        LegacyWifiSmallFilesTestAccess::setBatchFiles(wifi, 2);
        route.stage(wifi, "a", 1);
        route.stage(wifi, "b", 1); // closes batch 0
        route.stage(wifi, "c", 2); // batch 1, closed at the end
        ASSERT_TRUE(route.finish(wifi));
        EXPECT_EQ(wifi.outstanding(), 0);
        EXPECT_EQ(wifi.succeeded(), 3);
        EXPECT_EQ(wifi.failedCount(), 0);
    }
    route.sent.sort();
    EXPECT_EQ(route.sent, (QStringList{"/src/a", "/src/b", "/src/c"}));
    EXPECT_EQ(tree(destination), (QMap<QString, QByteArray>{
                                     {"F1/sub/a", "a"}, {"F1/sub/a_.chk", "sum"}, {"F1/sub/b", "b"}, {"F2/sub/c", "c"}}));
    EXPECT_EQ(tree(root.path() + "/support/Operation/Backup").size(), 0); // batch records went with their batches
    EXPECT_EQ(tree(route.listing).keys(), (QStringList{"db/a_wifi_0", "db/a_wifi_1", "db/a_wifi_10.zpt"}));
}

TEST(LegacyWifiSmallFiles, ABatchThatCannotBeCopiedFailsEachOfItsFiles)
{
    StandinHarness::ensureApplication();
    QTemporaryDir root;
    TestFiles::write(root.path() + "/blocked", "a file where the device folder should be");
    ZipRoute route(root.path(), root.path() + "/blocked/QuarvelLocal/alice/MyMac");
    {
        LegacyWifiSmallFiles wifi(route.settings, route.hooks);
        route.stage(wifi, "a", 1);
        route.stage(wifi, "b", 2);
        ASSERT_TRUE(route.finish(wifi));
        EXPECT_EQ(wifi.succeeded(), 0);
        EXPECT_EQ(wifi.failedCount(), 2);
        EXPECT_EQ(wifi.outstanding(), 0);
    }
    route.failed.sort();
    EXPECT_EQ(route.failed, (QStringList{"/src/a", "/src/b"}));
    EXPECT_TRUE(route.sent.isEmpty());
}

namespace {
// The restore direction against the device stand-in: the device serves the account's folder at
// "/data/UsbDisk1/Volume1/QuarvelLocal/alice/", the destination folder stands for its mounted
// volume (the files' dates and checksum companions), and fetched files land in the staging folder.
struct RestoreRoute {
    RestoreRoute()
    {
        StandinHarness::ensureApplication();
        settings.user = QStringLiteral("alice");
        settings.profile = currentProfile();
        settings.destination = h.path(QStringLiteral("mount/QuarvelLocal/alice/MyMac"));
        settings.restoreStagingFolder = h.path(QStringLiteral("support/TempWifiRestoreLocation/MyMac"));
        hooks.restoreSetReady = [this](const QStringList &names) {
            std::lock_guard l(lock);
            handed << names.join(QLatin1Char(','));
        };
        hooks.trace = [this](const QString &line) {
            std::lock_guard l(lock);
            traced << line;
        };
    }
    static QString currentProfile()
    {
        const passwd *entry = ::getpwuid(::getuid());
        return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
    }
    // The file on the device and on its mounted volume, dated `modified`.
    void put(const QString &name, const QByteArray &bytes, const QDateTime &modified = {})
    {
        TestFiles::write(device.root() + "/data/UsbDisk1/Volume1/QuarvelLocal/alice/" + name, bytes);
        const QString mounted = settings.destination + "/" + name;
        TestFiles::write(mounted, bytes);
        if (modified.isValid()) {
            QFile file(mounted);
            EXPECT_TRUE(file.open(QIODevice::ReadWrite) && file.setFileTime(modified, QFileDevice::FileModificationTime));
        }
    }
    bool finish(LegacyWifiSmallFiles &wifi) { return untilIdle(wifi); }
    bool tracedAbout(const QString &name)
    {
        std::lock_guard l(lock);
        return std::any_of(traced.cbegin(), traced.cend(), [&](const QString &line) {
            return line.startsWith("Wifi small file : " + name + " not restored: ");
        });
    }

    StandinHarness h;
    WebDavDevice device{h.path(QStringLiteral("device"))};
    TestBundle bundle{MainBundle::Application::Engine,
                      QVariantMap{{QStringLiteral("WifiDriveFixedAddress"), QStringLiteral("127.0.0.1:%1").arg(device.port())}}};
    LegacyWifiSmallFiles::Settings settings;
    LegacyWifiSmallFiles::Hooks hooks;
    std::mutex lock;
    QStringList handed;
    QStringList traced;
};
} // namespace

TEST(LegacyWifiSmallFiles, RestoreFetchesDeviceFilesIntoStagingWithTheirDates)
{
    RestoreRoute route;
    ASSERT_TRUE(route.device.isRunning());
    const QDateTime first = QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5));
    const QDateTime second = QDateTime(QDate(2021, 6, 7), QTime(8, 9, 10));
    route.put("F1/a.txt", "alpha", first);
    route.put("F1/a.txt_.chk", "sum of alpha");
    route.put("docs/b c.txt", "beta", second);
    route.put("empty.txt", "");
    TestFiles::write(route.h.path("outside.txt"), "not below the account's folder");
    // The restore-set search still runs: fetched files wait for the list.
    std::atomic<bool> searching{true};
    route.hooks.restoreSearchRunning = [&] { return bool(searching); };
    {
        LegacyWifiSmallFiles wifi(route.settings, route.hooks);
        for (const char *name : {"F1/a.txt", "docs/b c.txt", "empty.txt", "missing.txt", "../outside.txt",
                                 "/etc/passwd", "F1/./a.txt", ""})
            wifi.copyFileToLocalDiskFromLocalDeviceWithName(QString::fromUtf8(name));
        ASSERT_TRUE(route.finish(wifi));
        EXPECT_EQ(wifi.outstanding(), 0);
        EXPECT_TRUE(route.handed.isEmpty());
        wifi.startLocalWifiRestoreForLessThan3mbFiles();
        EXPECT_EQ(route.handed, QStringList{"F1/a.txt,docs/b c.txt"});
        // Once the search ended each fetched file goes to the list at once.
        searching = false;
        route.put("late.txt", "gamma");
        wifi.copyFileToLocalDiskFromLocalDeviceWithName("late.txt");
        ASSERT_TRUE(route.finish(wifi));
        EXPECT_EQ(route.handed, (QStringList{"F1/a.txt,docs/b c.txt", "late.txt"}));
    }
    const QString staging = route.settings.restoreStagingFolder;
    EXPECT_EQ(tree(staging), (QMap<QString, QByteArray>{{"F1/a.txt", "alpha"},
                                                        {"F1/a.txt_.chk", "sum of alpha"},
                                                        {"docs/b c.txt", "beta"},
                                                        {"late.txt", "gamma"}}));
    EXPECT_EQ(QFileInfo(staging + "/F1/a.txt").lastModified(), first);
    EXPECT_EQ(QFileInfo(staging + "/docs/b c.txt").lastModified(), second);
    for (const char *skipped : {"empty.txt", "missing.txt", "../outside.txt", "/etc/passwd", "F1/./a.txt"})
        EXPECT_TRUE(route.tracedAbout(QString::fromUtf8(skipped))) << skipped;
}

TEST(LegacyWifiSmallFiles, AStopEndsQueuedRestoreFetches)
{
    RestoreRoute route;
    ASSERT_TRUE(route.device.isRunning());
    route.put("one.txt", "1");
    route.put("two.txt", "2");
    route.put("three.txt", "3");
    // The first hand-over holds the queue until the stop was asked for.
    std::promise<void> stopped;
    std::shared_future<void> released = stopped.get_future().share();
    std::atomic<bool> holding{false};
    route.hooks.restoreSetReady = [&](const QStringList &names) {
        {
            std::lock_guard l(route.lock);
            route.handed << names;
        }
        holding = true;
        released.wait();
    };
    LegacyWifiSmallFiles wifi(route.settings, route.hooks);
    wifi.copyFileToLocalDiskFromLocalDeviceWithName("one.txt");
    QDeadlineTimer deadline(60000);
    while (!holding && !deadline.hasExpired())
        QThread::msleep(5);
    ASSERT_TRUE(holding);
    wifi.copyFileToLocalDiskFromLocalDeviceWithName("two.txt");
    wifi.copyFileToLocalDiskFromLocalDeviceWithName("three.txt");
    EXPECT_EQ(wifi.outstanding(), 3);
    wifi.stop();
    stopped.set_value();
    ASSERT_TRUE(route.finish(wifi));
    EXPECT_EQ(wifi.outstanding(), 0);
    EXPECT_EQ(route.handed, QStringList{"one.txt"});
    EXPECT_EQ(tree(route.settings.restoreStagingFolder).keys(), QStringList{"one.txt"});
}

TEST(LegacyWifiSmallFiles, ARestoreFetchWritesOnlyWhereTheProfilesUserCould)
{
    QString why;
    const std::optional<TestUser> user = TestUsers::first(&why);
    if (!user)
        GTEST_SKIP() << qPrintable(why);
    RestoreRoute route;
    ASSERT_TRUE(route.device.isRunning());
    route.settings.profile = user->name;
    // The staging folder's parent is a run folder: root's, the user only passes through.
    const QString support = route.h.path(QStringLiteral("support"));
    ASSERT_TRUE(QDir().mkpath(support));
    ::chmod(QFile::encodeName(support).constData(), 0711);
    TestUsers::allowTraversal(support);
    route.put("b.txt", "beta");
    route.put("F1/a.txt", "alpha");
    const QString staging = route.settings.restoreStagingFolder;
    LegacyWifiSmallFiles wifi(route.settings, route.hooks);
    wifi.copyFileToLocalDiskFromLocalDeviceWithName("b.txt");
    ASSERT_TRUE(route.finish(wifi));
    EXPECT_EQ(route.handed, QStringList{"b.txt"});
    // What was fetched, and the folders made for it, are the user's.
    for (const QString &path : {staging + "/b.txt", staging, QFileInfo(staging).path()}) {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        EXPECT_EQ(st.st_uid, user->uid) << path.toStdString();
    }
    // The user put a link to a folder only root may write where a fetched file's folder goes.
    const QString rootOnly = route.h.path(QStringLiteral("root-only"));
    ASSERT_TRUE(QDir().mkpath(rootOnly));
    ::chmod(QFile::encodeName(rootOnly).constData(), 0700);
    ASSERT_TRUE(QFile::link(rootOnly, staging + "/F1"));
    wifi.copyFileToLocalDiskFromLocalDeviceWithName("F1/a.txt");
    ASSERT_TRUE(route.finish(wifi));
    EXPECT_TRUE(QDir(rootOnly).isEmpty());
    EXPECT_TRUE(route.tracedAbout("F1/a.txt"));
    EXPECT_EQ(route.handed, QStringList{"b.txt"});
}

TEST(LegacyWifiSmallFiles, AServiceCallGoesToTheDeviceOnly)
{
    RestoreRoute route;
    ASSERT_TRUE(route.device.isRunning());
    const QString device = QStringLiteral("http://127.0.0.1:%1").arg(route.device.port());
    // The stand-in takes no POST: its answer comes back all the same.
    EXPECT_EQ(LegacyWifiSmallFiles::callWifiService(device + "/service"), "not implemented\n");
    for (const QString &other : {QStringLiteral("http://127.0.0.1:%1/service").arg(route.device.port() + 1),
                                 QStringLiteral("https://127.0.0.1:%1/service").arg(route.device.port()),
                                 QStringLiteral("http://someone@127.0.0.1:%1/service").arg(route.device.port()),
                                 QStringLiteral("not a url")})
        EXPECT_TRUE(LegacyWifiSmallFiles::callWifiService(other).isEmpty()) << other.toStdString();
}
