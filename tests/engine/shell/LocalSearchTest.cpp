// The older restore path's searches of the listing database on a backup drive: which query each
// kind of search asks, the dedup device's own listing, and how a missing drive or listing and a
// cancel end the search.
#include "TestBundle.h"

#include "foundation/QVSupportFileManager.h"
#include "foundation/UserDS.h"
#include "listing/ListingParts.h"
#include "logging/ZPLoggerSupport.h"
#include "platform/PropertyList.h"
#include "platform/ZPLocalizedString.h"
#include "listing/LocalListingSearch.h"
#include "listing/LocalQVDatabaseWrapper.h"
#include "shell/SearchController.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
    TestBundle bundle;
    QTemporaryDir drive;
    engine::QVSupportFileManager catalogue;
    Recorder delegate;
    ClientUser account;

    LocalSearch()
    {
        static int argc = 1;
        static char name[] = "tests";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        account.setUserName("Pat");
        installListingParts(*UserDS::userDsObject());
        // The registry reads the account's kind from its user information.
        const QString info = ZPLoggerSupport::stringWithFormat(ZPLocalizedString("UserInfoPath"), {"Pat"});
        QDir().mkpath(QFileInfo(info).path());
        PropertyList::write(info, QVariantMap{{"dedup", "off"}});
        catalogue.setDestinationDrive(drive.path());
    }
    // The account's listing on the drive (the dedup device's own folder for a dedup account).
    void writeListing(bool dedup, const QVariantList &records)
    {
        const QString file = LocalListingSearch::listingFile(drive.path(), "Pat", dedup, "DEV1");
        const QString folder = QFileInfo(file).path() + '/';
        LocalQVDatabaseWrapper wrapper;
        ASSERT_TRUE(wrapper.initializeDatabaseAtPath(folder, "Pat", true));
        ASSERT_TRUE(wrapper.updateMasterDatabaseTable(folder, "Pat", nullptr, records, "Insert"));
        wrapper.closeDatabase();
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
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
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
        engine::QVSupportFileManager gone;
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
