// The older restore path's searches of the listing database on a backup drive: which query each
// kind of search asks, the dedup device's own listing, and how a missing drive or listing and a
// cancel end the search.
#include "tests/support/AccountInformation.h"
#include "tests/support/EventWait.h"
#include "tests/support/TestApplication.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestUsers.h"

#include "common/database/LocalQVDatabaseWrapper.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/foundation/EngineSupportFileManager.h"
#include "engine/foundation/UserDS.h"
#include "engine/listing/ListingParts.h"
#include "engine/listing/LocalListingQueue.h"
#include "engine/listing/LocalListingSearch.h"
#include "engine/shell/ControllerRestoreSearch.h"
#include "engine/shell/SearchController.h"
#include "engine/shell/WifiDeviceFolderWalk.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class Recorder : public SearchControllerDelegateProtocol {
public:
    void searchDidStart(SearchController &) override { events << "start"; }
    void searchDidReceiveData(const QVariantList &batch, SearchController &) override
    {
        events << QStringLiteral("data:%1").arg(batch.size());
        for (const QVariant &file : batch)
            names << file.toMap().value("FileName").toString();
    }
    void searchDidFinishSuccessfully(SearchController &) override { events << "finish"; }
    void searchDidFailWithError(const QString &error, SearchController &) override
    {
        events << "fail";
        failure = error;
    }
    void searchDidCancel(SearchController &) override { events << "cancel"; }
    QString deviceId() const override { return "DEV1"; }
    void setMIsDBConnectionFailed(bool failed) override { connectionFailed = failed; }

    bool ended() const
    {
        return events.contains("finish") || events.contains("fail") || events.contains("cancel");
    }

    QStringList events;
    QStringList names;
    QString failure;
    bool connectionFailed = false;
};

QVariant record(const QString &path, qint64 version)
{
    return QVariantList{path, "01/02/2026 10:00:00", 10, "NA", "NA", 0, "NA", "NA", version, "F1", "Mac", "enc" + path};
}

class LocalSearch : public testing::Test {
protected:
    const std::unique_ptr<QCoreApplication> app = applicationUnlessRunning();
    TestBundle bundle;
    // The account is signed in with the profile of the user running the test.
    AccountInformation::SignedIn signedIn;
    QTemporaryDir drive;
    engine::EngineSupportFileManager catalogue;
    Recorder delegate;
    ClientUser account;

    LocalSearch()
    {
        account.setUserName("Pat");
        installListingParts(*UserDS::userDsObject());
        // The registry reads the account's kind from its user information.
        AccountInformation::write("Pat", QVariantMap{{"dedup", "off"}});
        catalogue.setDestinationDrive(drive.path());
    }
    // The account's listing on the drive (the dedup device's own folder for a dedup account).
    void writeListing(bool dedup, const QVariantList &records)
    {
        const QString file = LocalListingSearch::listingFile(drive.path(), "Pat", dedup, "DEV1");
        const QString folder = QFileInfo(file).path() + '/';
        LocalQVDatabaseWrapper wrapper;
        ASSERT_TRUE(wrapper.initializeDatabaseAtPath(folder, "Pat", true));
        wrapper.closeDatabase();
        // The account is a plain one: its rows take the plain layout wherever they lie.
        const auto queue = LocalListingQueue::make(file, false, {});
        ASSERT_TRUE(queue);
        queue->localDBInsertOperation(records);
    }
    std::unique_ptr<SearchController> search(bool dedup = false)
    {
        auto s = std::make_unique<SearchController>(account);
        s->setDelegate(&delegate);
        s->setMQVSupportFileManger(&catalogue);
        s->setIsDedupAccount(dedup);
        s->setMIsLocalSearch(true);
        return s;
    }
    bool spinUntil(const std::function<bool()> &done)
    {
        QDeadlineTimer deadline(20000);
        while (!done() && !deadline.hasExpired())
            zptest::serveEvents();
        return done();
    }
};

} // namespace

TEST_F(LocalSearch, EachKindOfSearchAsksItsQueryAndAnswersOnTheStartingThread)
{
    writeListing(false, {record("/Users/a/reports/q1.txt", 2), record("/Users/a/x/report.pdf", 3),
                         record("/Users/a/other.txt", 1), record("/Users/ab/report.txt", 5)});
    struct Case {
        const char *what;
        int opType;
        bool folderVersion;
        QString root;
        QString key;
        QStringList expected;
    };
    const Case cases[] = {
        {"key search below a root", 0, false, "/Users/a", "rep",
         {"/Users/a/reports/", "/Users/a/reports/q1.txt", "/Users/a/x/report.pdf"}},
        {"folder listing", 1, false, "/Users/a",
         {},
         {"/Users/a/other.txt", "/Users/a/reports/q1.txt", "/Users/a/x/report.pdf"}},
        {"folder listing of the versions after 2", 1, true, "/Users/a", {}, {"/Users/a/x/report.pdf"}},
        {"one file", 2, false, "Users/ab/report.txt", {}, {"/Users/ab/report.txt"}},
    };
    for (const Case &c : cases) {
        delegate = Recorder();
        auto s = search();
        s->setOpType(c.opType);
        s->setIsFolderVersionRestore(c.folderVersion);
        s->setFolderVersion(2);
        s->setPathRoot(c.root);
        s->setSearchKey(c.key);
        s->startLocalSearch();
        EXPECT_EQ(delegate.events, QStringList{"start"}) << c.what << ": the answer waits for the event loop";
        ASSERT_TRUE(spinUntil([&] { return delegate.ended(); })) << c.what;
        delegate.names.sort();
        EXPECT_EQ(delegate.names, c.expected) << c.what;
        EXPECT_EQ(delegate.events.last(), "finish") << c.what;
        EXPECT_EQ(s->FileCount(), c.expected.size()) << c.what;
        EXPECT_FALSE(s->isRunning()) << c.what;
        s->closeFileSearchDBQuery();
    }
}

TEST_F(LocalSearch, ChosenFilesOfADedupAccountComeFromItsDeviceListing)
{
    // A plain listing beside the device's must not answer for a dedup account.
    writeListing(false, {record("/Users/a/other.txt", 1)});
    writeListing(true, {record("/Users/a/one.txt", 1), record("/Users/a/two.txt", 1)});
    auto s = search(true);
    s->startSearchForFiles({{"Users/a", QStringList{"two.txt", "missing.txt", "other.txt"}}});
    ASSERT_TRUE(spinUntil([&] { return delegate.ended(); }));
    EXPECT_EQ(delegate.events, (QStringList{"start", "data:1", "finish"}));
    EXPECT_EQ(delegate.names, QStringList{"/Users/a/two.txt"});
}

TEST_F(LocalSearch, AMissingDriveOrListingFailsTheSearchAndACancelHandsNothingOver)
{
    {
        engine::EngineSupportFileManager gone;
        gone.setDestinationDrive(drive.filePath("unplugged"));
        auto s = search();
        s->setMQVSupportFileManger(&gone);
        s->startLocalSearch();
        EXPECT_EQ(delegate.events, QStringList{"fail"});
        EXPECT_TRUE(delegate.failure.contains("unplugged"));
        EXPECT_FALSE(delegate.connectionFailed);
    }
    {
        delegate = Recorder();
        auto s = search();
        s->startLocalSearch();
        EXPECT_EQ(delegate.events, QStringList{"fail"});
        EXPECT_TRUE(delegate.connectionFailed);
        EXPECT_FALSE(s->isRunning());
        EXPECT_FALSE(QFileInfo::exists(LocalListingSearch::listingFile(drive.path(), "Pat", false, {})))
            << "a search never makes a listing";
    }
    {
        writeListing(false, {record("/Users/a/other.txt", 1)});
        delegate = Recorder();
        auto s = search();
        s->setOpType(1);
        s->setPathRoot("/Users/a");
        s->startLocalSearch();
        s->cancelSearch();
        ASSERT_TRUE(spinUntil([&] { return delegate.ended(); }));
        EXPECT_EQ(delegate.events, (QStringList{"start", "cancel"}));
        EXPECT_FALSE(s->isRunning());
    }
}

// A local restore's folder of a dedup account: the device's own listing is searched for the folder
// without the store folder its copies lie below on the drive, and its files come back below it.
TEST_F(LocalSearch, ARestoredFolderOfADedupAccountComesFromItsDeviceListingBelowItsStore)
{
    writeListing(false, {record("/Users/a/plain.txt", 1)});
    writeListing(true, {record("/Users/a/one.txt", 1), record("/Users/a/sub/two.txt", 2),
                        record("/Users/ab/x.txt", 1)});
    auto s = std::make_unique<SearchController>(account);
    s->setIsDedupAccount(true);
    ControllerRestoreSearch restore(std::move(s), {drive.path(), "/DEV1", "DEV1"});
    QStringList names;
    bool finished = false;
    QString failure;
    restore.start("/DEV1/Users/a/",
                  {[&](const QVariantList &entries) {
                       for (const QVariant &entry : entries)
                           names << entry.toMap().value("FileName").toString();
                   },
                   [&] { finished = true; }, [&](const QString &error) { failure = error; }});
    ASSERT_TRUE(spinUntil([&] { return finished || !failure.isEmpty(); }));
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    names.sort();
    EXPECT_EQ(names, (QStringList{"/DEV1/Users/a/one.txt", "/DEV1/Users/a/sub/two.txt"}));
}

// The walk of a Wi-Fi device's folders copied to the drive: the whole device with its keys, one
// folder named by the key, names counted from the drive, links never walked, and a key that would
// leave the folder.
TEST_F(LocalSearch, WifiDeviceFolderWalk)
{
    const QString device = drive.path() + "/QuarvelLocal/WIFI/Pat";
    const auto put = [&](const QString &relative) {
        const QString path = device + '/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    put("Phone/6D8E774E749/DCIM/a.jpg");
    put("Phone/6D8E774E749/DCIM/b.png");
    put("Tablet/6D8E774E749/docs/report.txt");
    put("LDBNEW/6D8E774E749/skip.jpg");
    QDir().mkpath(drive.path() + "/elsewhere");
    ASSERT_TRUE(QFile::link(drive.path() + "/elsewhere", device + "/Tablet/6D8E774E749/linked"));
    put("../../../elsewhere/never.jpg");
    // A device folder that is a link leads elsewhere on the machine, whether the whole device or
    // that folder alone is walked.
    put("../../../outside/6D8E774E749/secret.jpg");
    ASSERT_TRUE(QFile::link(drive.path() + "/outside", device + "/Linked"));

    struct Case {
        const char *what;
        bool global;
        QString key;
        QStringList names;
    };
    const Case cases[] = {
        {"every file of every device", true, "%", {"/Phone/DCIM/a.jpg", "/Phone/DCIM/b.png", "/Tablet/docs/report.txt"}},
        {"keys split at %", true, "a.jpg%report", {"/Phone/DCIM/a.jpg", "/Tablet/docs/report.txt"}},
        {"a file once for each key it holds", true, "DCIM%a.jpg", {"/Phone/DCIM/a.jpg", "/Phone/DCIM/a.jpg", "/Phone/DCIM/b.png"}},
        {"one device's folder", false, "/Phone/DCIM", {"/Phone/DCIM/a.jpg", "/Phone/DCIM/b.png"}},
        {"a device folder through a link", false, "/Linked", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        delegate = Recorder();
        auto s = search();
        s->setIsGlobalSearch(c.global);
        s->setSearchKey(c.key);
        s->performSearchUsingTempFolderStructure();
        ASSERT_TRUE(spinUntil([&] { return delegate.ended(); }));
        EXPECT_EQ(delegate.events.last(), "finish");
        QStringList names = delegate.names;
        names.sort();
        EXPECT_EQ(names, c.names);
    }

    for (const char *bad : {"/Phone/../../..", "/..", ""}) {
        SCOPED_TRACE(bad);
        delegate = Recorder();
        auto s = search();
        s->setSearchKey(bad);
        s->performSearchUsingTempFolderStructure();
        EXPECT_EQ(delegate.events, QStringList{"fail"});
    }
}

// Batches of 20; a cancelled walk stops at its next batch and reports the cancel, nothing more.
TEST_F(LocalSearch, WifiDeviceFolderWalkInBatchesAndCancelled)
{
    const QString folder = drive.path() + "/QuarvelLocal/WIFI/Pat/Phone/6D8E774E749/DCIM";
    QDir().mkpath(folder);
    for (int i = 0; i < 45; ++i) {
        QFile file(folder + QStringLiteral("/%1.jpg").arg(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    auto s = search();
    s->setIsGlobalSearch(true);
    s->setSearchKey("%");
    s->performSearchUsingTempFolderStructure();
    ASSERT_TRUE(spinUntil([&] { return delegate.ended(); }));
    EXPECT_EQ(delegate.events, (QStringList{"data:20", "data:20", "data:5", "finish"}));

    // A search that no longer runs stops the walk at its next batch: no results, no end.
    WifiDeviceFolderWalk::Request request{drive.path(), "Pat", "%", true, std::nullopt};
    int batches = 0;
    bool finished = false;
    bool stopped = false;
    WifiDeviceFolderWalk::Hooks hooks;
    hooks.batch = [&](const QVariantList &) { ++batches; };
    hooks.stillRunning = [] { return false; };
    hooks.finished = [&] { finished = true; };
    hooks.cancelled = [&] { stopped = true; };
    WifiDeviceFolderWalk::run(request, *WifiDeviceFolderWalk::plan(request), hooks);
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(finished);
    EXPECT_EQ(batches, 0);
}

// With a run-as user the walk lists the drive with that user's rights: a device folder only root
// can read stays out of the results, while the engine's own walk would have named its files.
TEST_F(LocalSearch, WifiDeviceFolderWalkListsWithTheRunAsUsersRights)
{
    QString why;
    const std::optional<TestUser> user = TestUsers::first(&why);
    if (!user)
        GTEST_SKIP() << "needs a second user: " << why.toStdString();
    const Result<ChildUser> runAs = ChildUser::forName(user->name);
    ASSERT_TRUE(runAs) << "the test user is not known to the machine";
    TestUsers::allowTraversal(drive.path());
    const QString device = drive.path() + "/QuarvelLocal/WIFI/Pat";
    for (const QString &folder : {device, device + "/Phone", device + "/Phone/6D8E774E749",
                                  device + "/Phone/6D8E774E749/DCIM"})
        ASSERT_TRUE(TestUsers::makeOwnedFolder(*user, folder));
    ASSERT_TRUE(TestUsers::writeOwnedFile(*user, device + "/Phone/6D8E774E749/DCIM/a.jpg", "a"));
    ASSERT_TRUE(QDir().mkpath(device + "/Secret/6D8E774E749"));
    QFile(device + "/Secret/6D8E774E749/root.jpg").open(QIODevice::WriteOnly);
    ASSERT_EQ(::chmod(QFile::encodeName(device + "/Secret").constData(), 0700), 0);

    const auto walk = [&](const std::optional<ChildUser> &as) {
        WifiDeviceFolderWalk::Request request{drive.path(), "Pat", "%", true, as};
        QStringList names;
        WifiDeviceFolderWalk::Hooks hooks;
        hooks.batch = [&](const QVariantList &batch) {
            for (const QVariant &file : batch)
                names << file.toMap().value("FileName").toString();
        };
        const auto plan = WifiDeviceFolderWalk::plan(request);
        if (plan)
            WifiDeviceFolderWalk::run(request, *plan, hooks);
        names.sort();
        return names;
    };
    EXPECT_EQ(walk(std::nullopt), (QStringList{"/Phone/DCIM/a.jpg", "/Secret/root.jpg"})) << "the fixture as root sees";
    EXPECT_EQ(walk(runAs.value()), QStringList{"/Phone/DCIM/a.jpg"});
}
