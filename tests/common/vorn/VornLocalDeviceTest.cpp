#include "tests/support/TestFiles.h"
#include "tests/common/vorn/VornTestSupport.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"
#include "common/vorn/LocalListingSource.h"
#include "common/vorn/SearchDeviceWalk.h"
#include "common/vorn/VornDeleteController.h"
#include "common/vorn/VornSearchController.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

using namespace vorntest;

namespace {

class RecordingSearchView : public VornSearchDelegate {
public:
    void searchDidStart(VornSearchController &) override { events.append("start"); }
    void searchDidReceiveData(const QVariantList &records, VornSearchController &) override
    {
        batches.append(records.size());
        for (const QVariant &r : records)
            names.append(r.toMap().value("FileName").toString());
    }
    void searchDidFinishSuccessfully(VornSearchController &) override { events.append("finish"); }
    void searchDidFailWithError(const QString &error, VornSearchController &) override
    {
        events.append("fail");
        message = error;
    }
    void searchDidCancel(VornSearchController &) override { events.append("cancel"); }
    bool answersDBConnectionFailed() const override { return walks; }
    QString restoreDeviceId() const override { return device; }
    void setMIsDBConnectionFailed(bool failed) override { dbFailed.append(failed); }

    bool walks = false;
    QString device;
    QStringList events;
    QList<int> batches;
    QStringList names;
    QList<bool> dbFailed;
    QString message;
};

struct FakeSource : LocalListingSource {
    Answer fetchChildrenForPath(const QVariantMap &) override { return {}; }
    Answer searchListing(const QVariantMap &request) override
    {
        *seen = request;
        *thread = QThread::currentThread();
        if (!byRoot)
            return answer;
        // A lookup: one stored item per looked-up path, none for paths under /Empty.
        Answer found;
        found.kind = Answer::Kind::Finished;
        QStringList paths = request.value("Paths").toStringList();
        if (paths.isEmpty())
            paths = {request.value("RootPath").toString()};
        if (paths.value(0).startsWith("/Broken")) {
            Answer broken;
            broken.error = QStringLiteral("LDB cannot be accessed");
            return broken;
        }
        for (const QString &path : paths)
            if (!path.startsWith("/Empty"))
                found.items.append(QVariantMap{{"folderID", "id" + QString(path).remove('/')},
                                               {"encFilename", "enc"},
                                               {"mpcName", "mpc"}});
        return found;
    }
    Answer answer;
    bool byRoot = false;
    QVariantMap *seen;
    QThread **thread;
};

// A device tree of `count` files under top/<version>/: the walk drops the version folder.
void makeTree(const QString &root, int count)
{
    QDir().mkpath(root + "/Docs/v1/sub");
    for (int i = 0; i < count; ++i) {
        QFile f(QStringLiteral("%1/Docs/v1/sub/f%2").arg(root).arg(i));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
}

class VornLocalSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world.ready());
        ASSERT_TRUE(drive.isValid());
        QVSupportFileManager::idFileManager()->setLocalRestoreDestinationDrive(drive.path(), nullptr);
        LocalListingSource::installFactory([this] {
            auto source = std::make_unique<FakeSource>();
            source->answer = answer;
            source->byRoot = lookups;
            source->seen = &seen;
            source->thread = &thread;
            return source;
        });
        op.setDelegate(&view);
    }
    void TearDown() override
    {
        LocalListingSource::installFactory({});
        QVSupportFileManager::idFileManager()->setLocalRestoreDestinationDrive(QString(), nullptr);
    }
    bool ended() const { return view.events.contains("finish") || view.events.contains("fail"); }

    VornWorld world;
    QTemporaryDir drive;
    LocalListingSource::Answer answer;
    bool lookups = false;
    QVariantMap seen;
    QThread *thread = nullptr;
    RecordingSearchView view;
    VornSearchController op;
};

} // namespace

TEST(SearchDeviceWalkNames, TopFolderThenPathBelowTheVersionFolder)
{
    const struct {
        const char *relative, *name;
    } cases[] = {{"Docs/v1/a/b.txt", "/Docs/a/b.txt"}, {"Docs/v1/b.txt", "/Docs/b.txt"}, {"Docs/x", "/Docs"},
                 {"top", "/top"}};
    for (const auto &c : cases)
        EXPECT_EQ(SearchDeviceWalk::recordName(c.relative), c.name) << c.relative;
}

TEST(SearchDeviceWalkBatches, FullBatchesOfTwentyThenTheRestAndAStopWhenUnwanted)
{
    QTemporaryDir dir;
    makeTree(dir.path(), 45);
    QList<int> sizes;
    int stops = 0;
    bool wanted = true;
    SearchDeviceWalk::Sink sink{[&](const QVariantList &b) { sizes.append(b.size()); }, [&] { return wanted; },
                                [&] { ++stops; }};
    ASSERT_TRUE(SearchDeviceWalk::walk(dir.path(), sink));
    EXPECT_EQ(sizes, QList<int>({20, 20, 5}));
    EXPECT_EQ(stops, 0);

    // Unwanted at the first full batch: the walk stops and still hands over what waits.
    sizes.clear();
    wanted = false;
    ASSERT_TRUE(SearchDeviceWalk::walk(dir.path(), sink));
    EXPECT_EQ(sizes, QList<int>({20}));
    EXPECT_EQ(stops, 1);

    QString error;
    EXPECT_FALSE(SearchDeviceWalk::walk(dir.path() + "/missing", sink, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(VornLocalSearch, KeySearchAsksTheReaderOnAWorkerAndDeliversItsRecords)
{
    answer.kind = LocalListingSource::Answer::Kind::Finished;
    answer.items = {QVariantMap{{"FileName", "/Docs/a.doc"}}};
    op.setPathRoot("/Docs");
    op.setLocalSearchKey("*.doc");
    op.setContextualMenuSearchFlag(true);
    op.startLocalSearch();
    ASSERT_TRUE(waitFor([this] { return ended(); }));
    EXPECT_EQ(view.events, QStringList({"start", "finish"}));
    EXPECT_EQ(view.names, QStringList({"/Docs/a.doc"}));
    EXPECT_EQ(seen.value("SearchKey"), "%.doc");
    EXPECT_EQ(seen.value("PathRootForSearch"), "/Docs");
    EXPECT_EQ(seen.value("isContextualMenuSearch"), "YES");
    EXPECT_NE(thread, QThread::currentThread());
    EXPECT_FALSE(op.isRunning());

    view.events.clear();
    op.startLocalSearchForFiles({"/Docs/a.doc", "/b"});
    ASSERT_TRUE(waitFor([this] { return ended(); }));
    EXPECT_EQ(seen.value("Paths").toStringList(), QStringList({"/Docs/a.doc", "/b"}));
}

TEST_F(VornLocalSearch, BackupDestinationSearchesReadTheDestinationDatabase)
{
    QTemporaryDir destination;
    QVSupportFileManager::idFileManager()->setDestinationDrive(destination.path(), nullptr);
    ZPUtilityBase::setUserTypeWithDedupState(true);
    view.device = "dev1";
    answer.kind = LocalListingSource::Answer::Kind::Finished;
    const QString database =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::LDBLocalFolder);
    ASSERT_TRUE(database.startsWith(destination.path())) << database.toStdString();
    struct Case {
        std::function<void()> start;
        QVariantMap request; // besides the folder and the user
        QString folder;
    };
    const QList<Case> cases{
        {[&] {
             op.setOpType(1);
             op.setIsFolderVersionRestore(true);
             op.setFolderVersion(3);
             op.setPathRoot("/Docs");
             op.startSearchForLocalRestore();
         },
         {{"opType", 1}, {"RootPath", "/Docs"}, {"folderVersionInfo", "3"}},
         database},
        {[&] {
             op.setOpType(0);
             op.setLocalSearchKey("*.txt");
             op.startSearchForLocalRestore();
         },
         {{"opType", 0}, {"SearchKey", "%.txt"}, {"PathRootForSearch", "/Docs"}},
         database},
        // Chosen files are looked up in the device's own folder of a dedup account, folders never.
        {[&] { op.startSearchForFiles({"/Docs/a", "/b"}); },
         {{"opType", 3}, {"Paths", QStringList{"/Docs/a", "/b"}}},
         database + "dev1/"},
        {[&] { op.startSearchForFolders({"/Docs"}); }, {{"opType", 4}, {"Paths", QStringList{"/Docs"}}}, database},
    };
    for (const Case &c : cases) {
        view.events.clear();
        seen.clear();
        c.start();
        ASSERT_TRUE(waitFor([this] { return ended(); }));
        EXPECT_EQ(view.events, QStringList({"start", "finish"}));
        EXPECT_EQ(seen.take("LDBFolderPath"), c.folder);
        seen.remove("UserName");
        EXPECT_EQ(seen, c.request);
    }
    ZPUtilityBase::setUserTypeWithDedupState(false);
    QVSupportFileManager::idFileManager()->setDestinationDrive(QString(), nullptr);
}

TEST_F(VornLocalSearch, UnreadableDatabaseFailsOrFallsBackToTheDeviceWalk)
{
    answer.error = "unable to open database";
    op.startLocalSearch();
    ASSERT_TRUE(waitFor([this] { return ended(); }));
    EXPECT_EQ(view.events, QStringList({"start", "fail"}));
    EXPECT_EQ(view.message, "unable to open database");

    QTemporaryDir device;
    makeTree(device.path(), 45);
    view.walks = true;
    view.events.clear();
    op.setDeviceWalkFolder(device.path());
    op.startLocalSearch();
    ASSERT_TRUE(waitFor([this] { return ended(); }));
    EXPECT_EQ(view.events, QStringList({"start", "finish"}));
    EXPECT_EQ(view.dbFailed, QList<bool>({true}));
    EXPECT_EQ(view.batches, QList<int>({20, 20, 5}));
    EXPECT_TRUE(view.names.contains("/Docs/sub/f7"));
}

TEST_F(VornLocalSearch, WalkWithoutAFolderStartsWhereTheKeyPointsOnTheDevice)
{
    const auto [folder, below] = VornSearchController::deviceWalkFolders(drive.path(), "Alice", "/Docs/sub");
    EXPECT_EQ(folder, drive.path() + "/QuarvelLocal/WIFI/Alice/Docs/6D8E774E749/sub");
    EXPECT_EQ(below, drive.path() + "/QuarvelLocal/WIFI/Alice");
    EXPECT_TRUE(VornSearchController::deviceWalkFolders(drive.path(), "Alice", "/").first.isEmpty());

    for (const char *name : {"sub/a.txt", "sub/deeper/b.txt", "other.txt"})
        TestFiles::write(below + "/Docs/6D8E774E749/" + name, "x");
    answer.error = "unable to open database";
    view.walks = true;
    op.setSearchKey("/Docs/sub");
    op.startLocalSearch();
    ASSERT_TRUE(waitFor([this] { return ended(); }));
    EXPECT_EQ(view.events, QStringList({"start", "finish"}));
    view.names.sort();
    EXPECT_EQ(view.names, QStringList({"/Docs/sub/a.txt", "/Docs/sub/deeper/b.txt"}));
}

TEST_F(VornLocalSearch, NoSearchWithoutTheRestoreSourceDrive)
{
    QVSupportFileManager::idFileManager()->setLocalRestoreDestinationDrive(drive.path() + "/gone", nullptr);
    op.startLocalSearch();
    EXPECT_FALSE(op.isRunning());
    EXPECT_TRUE(view.events.isEmpty());
}

namespace {

class RecordingDeleteView : public VornDeleteDelegate {
public:
    void deleteDidStart(VornDeleteController &) override { events.append("start"); }
    void deleteDidReceiveData(const QString &item) override { items.append(item); }
    void deleteDidReceiveErrors(const QString &item) override { errors.append(item); }
    void deleteDidFinishSuccessfully(VornDeleteController &) override { events.append("finish"); }
    void deleteDidFailWithError(const QString &message, VornDeleteController &) override
    {
        events.append("fail:" + message);
    }
    void deleteDidCancel(VornDeleteController &) override { events.append("cancel"); }

    QStringList events;
    QStringList items;
    QStringList errors;
};

} // namespace

TEST_F(VornLocalSearch, LocalDeleteRunsOnePortableRunPerLookupAndEndsWithTheLast)
{
    lookups = true;
    const QString argsFile = world.h.path("engine-args");
    const QString engine = world.fakeEngine({}, {}, 0, QStringLiteral("echo \"$@\" >> '%1'").arg(argsFile));
    RecordingDeleteView deleteView;
    VornDeleteController del;
    del.commandExe().setFinishDelay(std::chrono::milliseconds(0));
    del.setDelegate(&deleteView);
    del.setExecutorPath(engine);
    del.setDestinationPath(drive.path() + "/AppLocal/alice");
    // Two folders (one whose lookup finds nothing) and one file: three lookups, three runs.
    del.setMFolderSetFordelete({"/", "Empty"});
    del.setMFileGroupsForDelete({{"/Docs/a.txt"}});
    del.setMIsLocalDelete(true);
    del.startLocalDelete();
    ASSERT_TRUE(waitFor([&] { return !del.isRunning(); })) << deleteView.events.join(",").toStdString();
    EXPECT_EQ(deleteView.events, QStringList({"start", "finish"}));
    // Every run reports the chosen folders: the top as "/", others between slashes.
    EXPECT_TRUE(deleteView.items.contains("/") && deleteView.items.contains("/Empty/"));

    QFile args(argsFile);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QStringList runs = QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(runs.size(), 3);
    for (const QString &run : runs) {
        // No check files of a sign-in here: the default key is not asked for.
        EXPECT_TRUE(run.startsWith("--delete-items --timeout=900 --xml-output --encode --enc-opt --mask-name "
                                   "--portable --portable-dest="))
            << run.toStdString();
        EXPECT_TRUE(run.contains("--portable-dest=" + drive.path() + "/AppLocal/alice"));
        // The run's list and the folder made for it are gone once the delete has ended.
        const QString list = QRegularExpression("--files-from=(.*) [^ ]*::home/").match(run).captured(1);
        ASSERT_FALSE(list.isEmpty()) << run.toStdString();
        EXPECT_FALSE(QFileInfo::exists(list)) << list.toStdString();
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(list).absolutePath())) << list.toStdString();
    }
    // The empty lookup's run names no device folder.
    EXPECT_EQ(runs.filter(QRegularExpression("::home/.*/mpc$")).size(), 2);
    EXPECT_EQ(runs.filter(QRegularExpression("::home/.*/$")).size(), 1);
}

TEST_F(VornLocalSearch, LocalDeleteOfItemsTheDeviceLacksEndsAtOnceWithTheRealEngine)
{
    lookups = true;
    const QString device = drive.path() + "/AppLocal/alice";
    ASSERT_TRUE(QDir().mkpath(device + "/mpc"));
    RecordingDeleteView deleteView;
    VornDeleteController del;
    del.commandExe().setFinishDelay(std::chrono::milliseconds(0));
    del.setDelegate(&deleteView);
    del.setExecutorPath(world.qvornutil);
    del.setDestinationPath(device);
    del.setMFileGroupsForDelete({{"/Docs/a.txt"}, {"/Docs/b.txt"}});
    del.setMIsLocalDelete(true);
    del.startLocalDelete();
    ASSERT_TRUE(waitFor([&] { return !del.isRunning(); })) << deleteView.events.join(",").toStdString();
    // Each run's only errors are items already gone: each ends the delete at once, and the items count as deleted.
    EXPECT_EQ(deleteView.events, QStringList({"start", "finish", "finish"}));
    EXPECT_TRUE(deleteView.items.contains("/idDocsa.txt/enc") && deleteView.items.contains("/idDocsb.txt/enc"))
        << deleteView.items.join(",").toStdString();
}

TEST_F(VornLocalSearch, LocalDeleteOfOneFoldersFilesIsOneLookupAndOneRun)
{
    lookups = true;
    const QString argsFile = world.h.path("engine-args");
    const QString engine = world.fakeEngine({}, {}, 0, QStringLiteral("echo \"$@\" >> '%1'").arg(argsFile));
    RecordingDeleteView deleteView;
    VornDeleteController del;
    del.commandExe().setFinishDelay(std::chrono::milliseconds(0));
    del.setDelegate(&deleteView);
    del.setExecutorPath(engine);
    del.setDestinationPath(drive.path() + "/AppLocal/alice");
    del.setMFileGroupsForDelete({{"/Docs/a.txt", "/Docs/b.txt"}});
    del.setMIsLocalDelete(true);
    del.startLocalDelete();
    ASSERT_TRUE(waitFor([&] { return !del.isRunning(); })) << deleteView.events.join(",").toStdString();
    EXPECT_EQ(deleteView.events, QStringList({"start", "finish"}));
    QFile args(argsFile);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts).size(), 1);
}

TEST_F(VornLocalSearch, LocalDeleteAsksForTheDefaultKeyOnlyWithAgreeingCheckFiles)
{
    lookups = true;
    const QString argsFile = world.h.path("engine-args");
    const QString engine = world.fakeEngine({}, {}, 0, QStringLiteral("echo \"$@\" >> '%1'").arg(argsFile));
    const auto runOnce = [&] {
        QFile::remove(argsFile);
        RecordingDeleteView deleteView;
        VornDeleteController del;
        del.commandExe().setFinishDelay(std::chrono::milliseconds(0));
        del.setDelegate(&deleteView);
        del.setExecutorPath(engine);
        del.setDestinationPath(drive.path() + "/AppLocal/alice");
        del.setMFileGroupsForDelete({{"/Docs/a.txt"}});
        del.setMIsLocalDelete(true);
        del.startLocalDelete();
        EXPECT_TRUE(waitFor([&] { return !del.isRunning(); }));
        QFile args(argsFile);
        EXPECT_TRUE(args.open(QIODevice::ReadOnly));
        return QString::fromUtf8(args.readAll()).split(' ');
    };
    EXPECT_TRUE(runOnce().filter(QRegularExpression("^--def-local=")).isEmpty());

    // The sign-in leaves check files of the stored key and of the account: the run's own
    // temporary ones then agree with them.
    const QString user = User::sharedUser()->UserName();
    const QString keyBase =
        StandardPath::standardize(ZPLocalizedString(QStringLiteral("EncKeyPath")).replace(QStringLiteral("%@"), user));
    const QString folder =
        StandardPath::standardize(ZPLocalizedString(QStringLiteral("UserFolder")).replace(QStringLiteral("%@"), user));
    ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(QFileInfo(keyBase).absolutePath()));
    ZPUtilityBase::createTempCheckSums(user);
    ASSERT_TRUE(QFile::copy(keyBase + "ENCLTEMP.chk", keyBase + "ENCL.chk"));
    ASSERT_TRUE(QFile::copy(folder + "/" + user + "temp.chk", folder + "/" + user + ".chk"));
    EXPECT_EQ(runOnce().filter(QRegularExpression("^--def-local=[01]$")).size(), 1);
}

TEST_F(VornLocalSearch, AFolderLookupThatFailsIsSkippedWhileFurtherFoldersRemain)
{
    lookups = true;
    const QString argsFile = world.h.path("engine-args");
    const QString engine = world.fakeEngine({}, {}, 0, QStringLiteral("echo \"$@\" >> '%1'").arg(argsFile));
    const QString failure = QStringLiteral("fail:LDB cannot be accessed");
    for (const QStringList &folders : {QStringList{"Broken", "Docs"}, QStringList{"Docs", "Broken"}}) {
        QFile::remove(argsFile);
        RecordingDeleteView deleteView;
        VornDeleteController del;
        del.commandExe().setFinishDelay(std::chrono::milliseconds(0));
        del.setDelegate(&deleteView);
        del.setExecutorPath(engine);
        del.setDestinationPath(drive.path() + "/AppLocal/alice");
        del.setMFolderSetFordelete(folders);
        del.setMIsLocalDelete(true);
        del.startLocalDelete();
        const bool lastBroken = folders.last() == QLatin1String("Broken");
        ASSERT_TRUE(waitFor([&] {
            return !del.isRunning() && deleteView.events.contains(lastBroken ? failure : QStringLiteral("finish"));
        })) << deleteView.events.join(",").toStdString();
        if (lastBroken) {
            // The last folder's failure is the delete's.
            EXPECT_EQ(deleteView.events.first(), "start");
        } else {
            // The broken first folder is skipped; the second is deleted and ends the delete.
            EXPECT_EQ(deleteView.events, QStringList({"start", "finish"}));
        }
        QFile args(argsFile);
        ASSERT_TRUE(args.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts).size(), 1);
    }
}
