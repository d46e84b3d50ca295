// The search view offscreen: entries to items, and a paged search against the real stand-ins.
#include "standins/qvornutil/QvornRsyncFront.h"
#include "tests/standins/StandinHarness.h"
#include "tests/standins/StandinSignedInAccount.h"
#include "tests/support/NetworkTestSupport.h"
#include "tests/support/RecordingRestoreTarget.h"
#include "tests/support/RecordingSessionHandOff.h"
#include "tests/support/RsyncDaemon.h"
#include "tests/support/SearchViewControllerTestAccess.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"

#include "common/account/MultipleComputerState.h"
#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/database/QBDatabase.h"
#include "common/database/QVDatabaseWrapper.h"
#include "app/search/SearchLocalDelete.h"
#include "app/search/SearchResults.h"
#include "app/search/SearchShareRequest.h"
#include "app/search/SearchViewController.h"
#include "common/utility/ZPUtilityBase.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "app_search_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv); // never destroyed, as in the other widget tests
}

// Widgets need the application object before any fixture makes its own core one.
struct WidgetApplication : ::testing::Environment {
    void SetUp() override { ensureApplication(); }
};
const auto *const kApplication = ::testing::AddGlobalTestEnvironment(new WidgetApplication);

bool waitFor(const std::function<bool()> &done)
{
    return nettest::waitFor(done, 60000);
}

} // namespace

TEST(SearchResults, EntriesBecomeItemsOrAreSkipped)
{
    ensureApplication();
    TestBundle bundle{MainBundle::Application::Windowed};
    struct Case {
        const char *what;
        QVariantMap entry;
        SearchResults::Kind kind;
        bool shown;
        QString path, size, date;
        bool isFile;
    };
    SearchResults::Kind online;
    SearchResults::Kind hidden;
    hidden.showHidden = true;
    SearchResults::Kind rsync;
    rsync.rsync = true;
    rsync.rootPath = "/docs/";
    const QList<Case> cases{
        {"folder",
         {{"FileName", "/A"}, {"FileSize", "-"}, {"FileType", "D"}},
         online,
         true,
         "/A",
         "-",
         "",
         false},
        {"typed folder with a size is a file",
         {{"FileName", "/B"},
          {"FileSize", "10"},
          {"FileType", "D"},
          {"FileModificationDate", "2026/12/15 04:05:06"}},
         online,
         true,
         "/B",
         "",
         "12/15/2026 04:05:06",
         true},
        {"dot name", {{"FileName", "/A/.x"}, {"FileSize", "1"}}, online, false, "", "", "", true},
        {"dot name shown", {{"FileName", "/A/.x"}, {"FileSize", "1"}}, hidden, true, "/A/.x", "", "", true},
        {"index list", {{"FileName", "/A/b.idxlist"}, {"FileSize", "1"}}, hidden, false, "", "", "", true},
        {"rsync names join the root",
         {{"FileName", "sub/c.txt"}, {"FileSize", "3"}},
         rsync,
         true,
         "/docs/sub/c.txt",
         "",
         "",
         true},
        {"rsync folder",
         {{"FileName", "sub/"}, {"FileSize", "0"}},
         rsync,
         true,
         "/docs/sub/",
         "-",
         "",
         false},
    };
    for (const Case &c : cases) {
        const std::optional<FileSystemNode> item = SearchResults::itemForEntry(c.entry, c.kind);
        ASSERT_EQ(item.has_value(), c.shown) << c.what;
        if (!item)
            continue;
        EXPECT_EQ(item->fullPath, c.path) << c.what;
        EXPECT_EQ(item->isAFile, c.isFile) << c.what;
        if (!c.size.isEmpty()) {
            EXPECT_EQ(item->fileSize, c.size) << c.what;
        }
        if (!c.date.isEmpty()) {
            EXPECT_EQ(item->modificationDate.toString(), c.date) << c.what;
        }
    }

    // Skipped entries count towards the page of 1,000; the newest reference id is kept.
    SearchResults results;
    QVariantList entries;
    for (int i = 0; i < 999; ++i)
        entries.append(QVariantMap{{"FileName", QString("/f%1").arg(i)},
                                   {"FileSize", "1"},
                                   {"RefId", QString::number(i)},
                                   {"FileType", "F"}});
    results.addEntries(entries, online);
    EXPECT_FALSE(results.pageIsFull());
    results.addEntries({QVariantMap{{"FileName", "/.h"}, {"RefId", "2000"}, {"FileType", "F"}}}, online);
    EXPECT_TRUE(results.pageIsFull());
    EXPECT_EQ(results.items().size(), 999);
    EXPECT_EQ(results.currRefId(), "2000");

    EXPECT_EQ(SearchResults::foundText(1), "1 item found");
    EXPECT_EQ(SearchResults::foundText(2), "2 items found");
    EXPECT_EQ(SearchResults::pageCountText(1, 1000), "Showing 1001 - 2000 items");
    EXPECT_EQ(SearchResults::pageCountText(0, 1), "Showing 1 - 1 item");
}

class SearchView : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        ASSERT_TRUE(account.signIn());
    }
    void TearDown() override { StandinSignedInAccount::signOut(); }

    StandinHarness h;
    StandinSignedInAccount account{h};
    TestBundle bundle{MainBundle::Application::Windowed};
};

TEST_F(SearchView, PagesOfAThousandForwardAndBackThroughPageFiles)
{
    QStringList names;
    for (int i = 0; i < 1200; ++i)
        names.append(QString("/Big/f%1.txt").arg(i, 4, 10, QLatin1Char('0')));
    names.append("/Big/.hidden.txt");
    ASSERT_TRUE(account.backup(names));

    SearchViewController view;
    view.initializers();
    VornSearchController *search = view.vornSearchController();
    ASSERT_NE(search, nullptr);
    search->setExecutorPath(StandinHarness::binary("qvornutil"));
    search->commandExe().setFinishDelay(std::chrono::milliseconds(0));

    // An empty key starts nothing, not even the busy state.
    view.searchforPath("", "/Big");
    EXPECT_FALSE(view.isBusy());
    EXPECT_TRUE(SearchViewControllerTestAccess::operationText(view).isEmpty());

    view.searchforPath("/*.txt", "/Big");
    EXPECT_EQ(SearchViewControllerTestAccess::operationText(view), "Searching...");
    ASSERT_TRUE(waitFor([&] { return !view.isBusy(); }));
    EXPECT_EQ(view.mSearchResult().size(), 1000);
    EXPECT_EQ(SearchViewControllerTestAccess::resultText(view), "Showing 1 - 1000 items");
    EXPECT_FALSE(SearchViewControllerTestAccess::previousEnabled(view));
    EXPECT_TRUE(SearchViewControllerTestAccess::nextEnabled(view));
    const QString first = view.table()->item(0, 0)->text();

    view.NavigateContent(1);
    ASSERT_TRUE(waitFor([&] { return !view.isBusy(); }));
    // 200 files and the hidden one, skipped: the last page.
    EXPECT_EQ(view.mSearchResult().size(), 200);
    EXPECT_EQ(SearchViewControllerTestAccess::resultText(view), "Showing 1001 - 1200 items");
    EXPECT_TRUE(SearchViewControllerTestAccess::previousEnabled(view));
    EXPECT_FALSE(SearchViewControllerTestAccess::nextEnabled(view));
    QSet<QString> seen;
    for (const FileSystemNode &item : view.mSearchResult())
        seen.insert(item.fullPath);
    EXPECT_EQ(seen.size(), 200);
    EXPECT_FALSE(seen.contains("/Big/.hidden.txt"));

    // Back and forth again come from the page files, without the engine.
    search->setExecutorPath(h.path("no-engine"));
    view.NavigateContent(0);
    ASSERT_TRUE(waitFor([&] { return !view.isBusy(); }));
    EXPECT_EQ(view.mSearchResult().size(), 1000);
    EXPECT_EQ(view.table()->item(0, 0)->text(), first);
    EXPECT_EQ(SearchViewControllerTestAccess::resultText(view), "Showing 1 - 1000 items");
    EXPECT_TRUE(SearchViewControllerTestAccess::nextEnabled(view));
    // Nothing before the first page: the press only turns the segment off.
    view.NavigateContent(0);
    EXPECT_FALSE(SearchViewControllerTestAccess::previousEnabled(view));
    EXPECT_EQ(view.mSearchResult().size(), 1000);
    EXPECT_EQ(SearchViewControllerTestAccess::resultText(view), "Showing 1 - 1000 items");
    view.NavigateContent(1);
    ASSERT_TRUE(waitFor([&] { return !view.isBusy(); }));
    EXPECT_EQ(view.mSearchResult().size(), 200);
    // Nothing after the last page either.
    view.NavigateContent(1);
    EXPECT_FALSE(SearchViewControllerTestAccess::nextEnabled(view));
    EXPECT_EQ(view.mSearchResult().size(), 200);
}

TEST_F(SearchView, AnEmptyFirstPageShowsItemsNotFound)
{
    ASSERT_TRUE(account.backup({"/Docs/a.txt"}));
    SearchViewController view;
    view.initializers();
    view.vornSearchController()->setExecutorPath(StandinHarness::binary("qvornutil"));
    view.vornSearchController()->commandExe().setFinishDelay(std::chrono::milliseconds(0));
    view.searchforPath("/*.none", "/Docs");
    ASSERT_TRUE(waitFor([&] { return !view.isBusy(); }));
    EXPECT_TRUE(view.mSearchResult().isEmpty());
    EXPECT_TRUE(SearchViewControllerTestAccess::placeholderShown(view));
    EXPECT_EQ(SearchViewControllerTestAccess::resultText(view), "Items not found");
    EXPECT_FALSE(SearchViewControllerTestAccess::previousEnabled(view));
    EXPECT_FALSE(SearchViewControllerTestAccess::nextEnabled(view));
}

TEST_F(SearchView, DeletingCheckedResultsLogsThemAndSearchesThePageAgain)
{
    ASSERT_TRUE(account.backup({"/Docs/a.txt", "/Docs/b.txt", "/Docs/c.txt"}));
    SearchViewController view;
    view.initializers();
    view.vornSearchController()->setExecutorPath(StandinHarness::binary("qvornutil"));
    view.vornSearchController()->commandExe().setFinishDelay(std::chrono::milliseconds(0));
    view.deleteController().setExecutorPath(StandinHarness::binary("qvornutil"));
    view.deleteController().commandExe().setFinishDelay(std::chrono::milliseconds(0));
    QStringList questions;
    bool answer = false;
    view.setConfirmation([&](const QString &question) {
        questions << question;
        return answer;
    });
    view.searchforPath("/*.txt", "/Docs");
    ASSERT_TRUE(waitFor([&] { return !view.isBusy(); }));
    ASSERT_EQ(view.mSearchResult().size(), 3);

    // Nothing checked: a message, no question.
    view.deleteButton();
    EXPECT_EQ(SearchViewControllerTestAccess::resultText(view), "Select file(s) to delete");
    EXPECT_TRUE(questions.isEmpty());

    view.setChecked("/Docs/b.txt", true);
    view.deleteButton(); // answered "No"
    EXPECT_EQ(questions, QStringList{"Would you like to delete the selected item(s)?\n\n/Docs/b.txt"});
    EXPECT_FALSE(view.isBusy());
    EXPECT_EQ(view.checkedItems().size(), 1);

    // The account's listing database holds the three files; the deleted one must leave it, or it
    // keeps showing in searches of the listing.
    const QString listing =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::LDBFolder);
    const QString account = User::sharedUser()->UserName();
    ASSERT_TRUE(QDir().mkpath(listing));
    {
        QBDatabase db(listing + "/" + account + ".zp");
        ASSERT_TRUE(db.openWithOutKey());
        ASSERT_TRUE(db.executeUpdate(QVDatabaseWrapper::kCreateMainTable));
        for (const char *path : {"/Docs/a.txt", "/Docs/b.txt", "/Docs/c.txt"})
            ASSERT_TRUE(db.executeUpdate("INSERT INTO FILE_TABLE VALUES(?,?,?,?,?,?,?,?)",
                                         QVDatabaseWrapper::ldbWindowsPathWithString(path, true), "d", qint64(1), "",
                                         "", false, "NA", "NA"));
        db.close();
    }
    RecordingRestoreTarget tree;
    view.setRestoreTarget(&tree);
    QStringList sessions;
    view.setSessionHandOff(recordingSessionHandOff(sessions));
    QStringList backgroundRequests;
    view.setBackgroundRequest([&](const QString &opCode) { backgroundRequests << opCode; });
    answer = true;
    // The toolbar's delete button reaches the checked results and waits out the run.
    auto *remove = view.findChild<QPushButton *>(QStringLiteral("mSearchDeleteButton"));
    ASSERT_NE(remove, nullptr);
    remove->click();
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_TRUE(view.checkedItems().isEmpty());
    ASSERT_TRUE(waitFor([&] { return !view.isBusy() && view.mSearchResult().size() == 2; }));
    EXPECT_TRUE(remove->isEnabled());
    QStringList names;
    for (const FileSystemNode &item : view.mSearchResult())
        names << item.fullPath;
    names.sort();
    EXPECT_EQ(names, (QStringList{"/Docs/a.txt", "/Docs/c.txt"}));
    EXPECT_EQ(SearchViewControllerTestAccess::resultText(view), "Showing 1 - 2 items");

    const QString log = QString::fromUtf8(TestFiles::readOrMissing(view.deleteSessionFilePath()));
    EXPECT_TRUE(log.contains("Delete Operation")) << log.toStdString();
    EXPECT_TRUE(log.contains("Username: Alice"));
    EXPECT_TRUE(log.contains("\nDelete Content:\n/Docs/b.txt\n"));
    EXPECT_TRUE(log.contains("File: Docs/b.txt"));
    EXPECT_TRUE(log.contains("Deleted successfully"));
    const QString firstLog = QFileInfo(view.deleteSessionFilePath()).fileName();
    EXPECT_EQ(sessions,
              (QStringList{"upload:Delete", "record:Delete:1:0:" + firstLog, "report:Delete:Success"}));
    EXPECT_EQ(backgroundRequests, QStringList{"bckp"});
    // What the engine reported gone leaves the restore tree and the listing database.
    EXPECT_EQ(tree.calls, QStringList{"removed /Docs/b.txt"});
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(QVDatabaseWrapper().cleanupDatabaseAtPath(listing + "/", account, nullptr));
    {
        QBDatabase db(listing + "/" + account + ".zp");
        ASSERT_TRUE(db.openWithOutKey());
        QStringList left;
        for (auto rows = db.executeQuery("SELECT FILEPATH FROM FILE_TABLE ORDER BY FILEPATH"); rows && rows->next();)
            left << rows->stringForColumnIndex(0);
        EXPECT_EQ(left, (QStringList{QVDatabaseWrapper::ldbWindowsPathWithString("/Docs/a.txt", true),
                                     QVDatabaseWrapper::ldbWindowsPathWithString("/Docs/c.txt", true)}));
    }

    // A delete the engine cannot run is handed over too, as a failure.
    sessions.clear();
    view.deleteController().setExecutorPath(h.path("no-engine"));
    view.setChecked("/Docs/a.txt", true);
    view.setChecked("/Docs/c.txt", true);
    view.deleteButton();
    ASSERT_TRUE(waitFor([&] { return !view.isBusy(); }));
    EXPECT_EQ(sessions,
              (QStringList{"upload:Delete",
                           "record:Delete:2:0:" + QFileInfo(view.deleteSessionFilePath()).fileName(),
                           "report:Delete:Failure"}));
}

// A sister-service account's results are deleted through the service's delete script; a snapshot's
// items never are.
TEST_F(SearchView, SisterAccountDeleteRefusesSnapshotsThenDeletesAndSearchesAgain)
{
    if (QvornRsyncFront::rsyncProgram().isEmpty())
        GTEST_SKIP() << "rsync is not installed (scripts/setup installs it)";
    const QString module = h.path("module");
    TestFiles::write(module + "/docs/a.txt", "a");
    TestFiles::write(module + "/docs/b.txt", "b");
    RsyncDaemon daemon;
    ASSERT_TRUE(daemon.start(QvornRsyncFront::rsyncProgram(), h.path("daemon"), module, {}))
        << daemon.errorText().toStdString();
    h.createAccount("carol", "pw", 0, {"--rsync-folder", module});
    TestBundle trusting{MainBundle::Application::Windowed,
                        QVariantMap{{"TrustedCACertificatesPath", h.store() + "/tls/ca.pem"}}};
    User *user = User::sharedUser();
    user->setVornUser(false);
    user->setLoggedUserName("carol");
    user->setLoggedPassword("pw");
    const QString webServer = user->WebServerIP();
    user->setWebServerIP(QString("127.0.0.1:%1").arg(h.port()));
    user->setPort(QString("--port=%1").arg(daemon.port()));

    SearchViewController view;
    view.initializers();
    view.rsyncSearchController()->setExecutorPath(StandinHarness::binary("qvornutil"));
    view.rsyncSearchController()->setFinishDelay(std::chrono::milliseconds(0));
    QStringList questions;
    QStringList alerts;
    view.setConfirmation([&](const QString &question) {
        questions << question;
        return true;
    });
    view.setAlert([&](const QString &text, const QString &) { alerts << text; });
    QStringList sessions;
    view.setSessionHandOff(recordingSessionHandOff(sessions));
    RecordingRestoreTarget tree;
    view.setRestoreTarget(&tree);
    view.searchforPath("*.txt", "/docs/");
    ASSERT_TRUE(waitFor([&] { return !view.isBusy(); }));
    ASSERT_EQ(view.mSearchResult().size(), 2);

    view.setChecked("/docs/b.txt", true);
    view.setChecked("/BackUp_nightly.1/docs/b.txt", true);
    view.deleteButton();
    EXPECT_EQ(alerts, QStringList{"The snapshot files selected cannot be deleted."});
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(module + "/docs/b.txt"));

    view.setChecked("/BackUp_nightly.1/docs/b.txt", false);
    view.findChild<QPushButton *>(QStringLiteral("mSearchDeleteButton"))->click();
    EXPECT_EQ(questions, QStringList{"Would you like to delete the selected item(s)?\n\n/docs/b.txt"});
    ASSERT_TRUE(waitFor([&] { return !view.isBusy() && view.mSearchResult().size() == 1; }));
    EXPECT_EQ(view.mSearchResult().first().fullPath, "/docs/a.txt");
    EXPECT_FALSE(QFileInfo::exists(module + "/docs/b.txt"));
    EXPECT_TRUE(QFileInfo::exists(module + "/docs/a.txt"));
    const QString log = QString::fromUtf8(TestFiles::readOrMissing(view.deleteSessionFilePath()));
    EXPECT_TRUE(log.contains("File: docs/b.txt")) << log.toStdString();
    EXPECT_TRUE(log.contains("Deleted successfully"));
    EXPECT_EQ(tree.calls, QStringList{"removed /docs/b.txt"});
    EXPECT_EQ(sessions, (QStringList{"upload:Delete",
                                     "record:Delete:1:0:" + QFileInfo(view.deleteSessionFilePath()).fileName(),
                                     "report:Delete:Success"}));

    user->setWebServerIP(webServer);
    user->setVornUser(true);
}

// A W2 account (its sign-in details map it to a web host) reaches its files only through the older
// delete script: the view tells the kind from the details the shell gives it.
TEST_F(SearchView, W2AccountDeletesThroughItsOwnScript)
{
    if (QvornRsyncFront::rsyncProgram().isEmpty())
        GTEST_SKIP() << "rsync is not installed (scripts/setup installs it)";
    const QString module = h.path("module");
    TestFiles::write(module + "/docs/a.txt", "a");
    TestFiles::write(module + "/docs/b.txt", "b");
    RsyncDaemon daemon;
    ASSERT_TRUE(daemon.start(QvornRsyncFront::rsyncProgram(), h.path("daemon"), module, {}))
        << daemon.errorText().toStdString();
    h.createAccount("carol", "pw", 0, {"--rsync-folder", module, "--mapped-user", "www.carol.example"});
    TestBundle trusting{MainBundle::Application::Windowed,
                        QVariantMap{{"TrustedCACertificatesPath", h.store() + "/tls/ca.pem"}}};
    User *user = User::sharedUser();
    user->setVornUser(false);
    user->setLoggedUserName("carol");
    user->setLoggedPassword("pw");
    const QString webServer = user->WebServerIP();
    user->setWebServerIP(QString("127.0.0.1:%1").arg(h.port()));
    user->setPort(QString("--port=%1").arg(daemon.port()));

    SearchViewController view;
    view.setUserDetailsSource([] { return QVariantMap{{"mappeduser", "www.carol.example"}}; });
    view.initializers();
    view.rsyncSearchController()->setExecutorPath(StandinHarness::binary("qvornutil"));
    view.rsyncSearchController()->setFinishDelay(std::chrono::milliseconds(0));
    view.setConfirmation([](const QString &) { return true; });
    QStringList alerts;
    view.setAlert([&](const QString &text, const QString &) { alerts << text; });
    QStringList sessions;
    view.setSessionHandOff(recordingSessionHandOff(sessions));
    view.searchforPath("*.txt", "/docs/");
    ASSERT_TRUE(waitFor([&] { return !view.isBusy(); }));
    ASSERT_EQ(view.mSearchResult().size(), 2);

    view.setChecked("/docs/b.txt", true);
    view.findChild<QPushButton *>(QStringLiteral("mSearchDeleteButton"))->click();
    ASSERT_TRUE(waitFor([&] { return !view.isBusy() && !sessions.isEmpty(); }));
    EXPECT_FALSE(QFileInfo::exists(module + "/docs/b.txt")) << alerts.join('|').toStdString();
    EXPECT_TRUE(QFileInfo::exists(module + "/docs/a.txt"));
    EXPECT_EQ(sessions.last(), "report:Delete:Success");

    user->setWebServerIP(webServer);
    user->setVornUser(true);
}

TEST(SearchShare, FormsAndReplies)
{
    TestBundle bundle{MainBundle::Application::Windowed};
    User::sharedUser()->setUserName("al ice");
    User::sharedUser()->setPassword("p&w");
    const QList<FileSystemNode> items{FileSystemNode("/Docs/a b.txt", "1", QString(), true, "1"),
                                      FileSystemNode("/Docs/sub", "-", QString(), false, "-")};
    EXPECT_EQ(SearchShareRequest::shareForm(items, false, "Mac", "5c0bID4b5z"),
              "uid=al%20ice&pwd=p%26w&op_type=share&filePaths=%2FDocs%2Fa%20b.txt&folderPaths=%2FDocs%2Fsub");
    // Every marker goes, wherever it stands.
    EXPECT_TRUE(SearchShareRequest::shareForm({}, true, "Mac", "5c0bAB5c0b4b5zCD4b5z")
                    .contains("device_id=Mac_ABCD&"));
    EXPECT_TRUE(
        SearchShareRequest::shareForm({}, true, "MyMac", "5c0b3174b5z").contains("device_id=MyMac_317&"));
    EXPECT_EQ(SearchShareRequest::tokenOfReply("SUCCESS:abc\n"), "abc");
    EXPECT_TRUE(SearchShareRequest::tokenOfReply("FAILURE:Invalid username or Password").isEmpty());
    EXPECT_TRUE(SearchShareRequest::tokenOfReply("SUCCESS").isEmpty());
}

TEST_F(SearchView, ShareOpensTheTokenPageOfTheService)
{
    TestBundle web{MainBundle::Application::Windowed,
                   QVariantMap{{"AccountWebServerURL", QString("https://127.0.0.1:%1").arg(h.port())},
                               {"WebSiteURL", "https://site.invalid"},
                               {"TrustedCACertificatesPath", h.store() + "/tls/ca.pem"}}};
    User::sharedUser()->setPassword("pw");
    User::sharedUser()->setISDefaultKey(true);
    ASSERT_TRUE(account.backup({"/Docs/a.txt"}));
    SearchViewController view;
    view.initializers();
    view.vornSearchController()->setExecutorPath(StandinHarness::binary("qvornutil"));
    view.vornSearchController()->commandExe().setFinishDelay(std::chrono::milliseconds(0));
    QStringList alerts;
    view.setAlert([&](const QString &text, const QString &) { alerts << text; });
    QStringList opened;
    view.shareRequest().setOpener([&](const QString &url) { opened << url; });

    view.searchforPath("/*.txt", "/Docs");
    ASSERT_TRUE(waitFor([&] { return !view.isBusy(); }));
    // The toolbar's share button reaches the checked results.
    auto *share = view.findChild<QPushButton *>(QStringLiteral("mSearchShareButton"));
    ASSERT_NE(share, nullptr);
    share->click();
    EXPECT_EQ(alerts, QStringList{"Select file(s)/folder(s) to share"});

    view.setChecked("/Docs/a.txt", true);
    share->click();
    ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); }));
    EXPECT_TRUE(opened.first().startsWith("https://site.invalid/quarvel/desktop/Auto?token="))
        << opened.first().toStdString();

    User::sharedUser()->setISDefaultKey(false);
    view.shareButton();
    EXPECT_TRUE(alerts.last().startsWith("Your account has been configured with a private encryption key."));
}

// The link's page carries a token, so it goes to the browser through a private page; with no
// browser to start, the user hears so (the page named without its token) instead of nothing.
TEST_F(SearchView, ShareWithNoBrowserTellsTheUser)
{
    TestBundle web{MainBundle::Application::Windowed,
                   QVariantMap{{"AccountWebServerURL", QString("https://127.0.0.1:%1").arg(h.port())},
                               {"WebSiteURL", "https://site.invalid"},
                               {"TrustedCACertificatesPath", h.store() + "/tls/ca.pem"}}};
    User::sharedUser()->setPassword("pw");
    User::sharedUser()->setISDefaultKey(true);
    ASSERT_TRUE(account.backup({"/Docs/a.txt"}));
    SearchViewController view;
    view.initializers();
    view.vornSearchController()->setExecutorPath(StandinHarness::binary("qvornutil"));
    view.vornSearchController()->commandExe().setFinishDelay(std::chrono::milliseconds(0));
    QStringList alerts;
    view.setAlert([&](const QString &text, const QString &) { alerts << text; });
    view.searchforPath("/*.txt", "/Docs");
    ASSERT_TRUE(waitFor([&] { return !view.isBusy(); }));
    view.setChecked("/Docs/a.txt", true);

    const QByteArray path = qgetenv("PATH");
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    qputenv("PATH", QFile::encodeName(empty.path()));
    view.findChild<QPushButton *>(QStringLiteral("mSearchShareButton"))->click();
    ASSERT_TRUE(waitFor([&] { return !alerts.isEmpty(); })) << "the share ended without a word";
    EXPECT_TRUE(alerts.last().contains("https://site.invalid/quarvel/desktop/Auto")) << alerts.last().toStdString();
    EXPECT_FALSE(alerts.last().contains("token")) << alerts.last().toStdString();
}

TEST_F(SearchView, SisterAccountSearchIsOneUnpagedRun)
{
    if (QvornRsyncFront::rsyncProgram().isEmpty())
        GTEST_SKIP() << "rsync is not installed (scripts/setup installs it)";
    const QString module = h.path("module");
    TestFiles::write(module + "/docs/report.txt", "r");
    TestFiles::write(module + "/docs/sub/notes.txt", "n");
    TestFiles::write(module + "/docs/.hidden.txt", "h");
    RsyncDaemon daemon;
    ASSERT_TRUE(daemon.start(QvornRsyncFront::rsyncProgram(), h.path("daemon"), module, {}))
        << daemon.errorText().toStdString();
    User *user = User::sharedUser();
    user->setVornUser(false);
    user->setLoggedUserName("carol");
    user->setLoggedPassword("pw");
    user->setPort(QString("--port=%1").arg(daemon.port()));

    SearchViewController view;
    view.initializers();
    ASSERT_EQ(view.vornSearchController(), nullptr);
    RSyncAccountSearchController *search = view.rsyncSearchController();
    ASSERT_NE(search, nullptr);
    search->setExecutorPath(StandinHarness::binary("qvornutil"));
    search->setFinishDelay(std::chrono::milliseconds(0));
    view.searchforPath("*.txt", "/docs/");
    ASSERT_TRUE(waitFor([&] { return !view.isBusy(); }));
    QStringList names;
    for (const FileSystemNode &item : view.mSearchResult())
        names << item.fullPath;
    names.sort();
    // Names join the searched folder; the dot name stays out.
    EXPECT_EQ(names, (QStringList{"/docs/report.txt"}));
    EXPECT_EQ(SearchViewControllerTestAccess::resultText(view), "1 item found");
    EXPECT_FALSE(SearchViewControllerTestAccess::placeholderShown(view));
    EXPECT_FALSE(SearchViewControllerTestAccess::nextEnabled(view));
    EXPECT_FALSE(SearchViewControllerTestAccess::shareButtonShown(view))
        << "a sister-service account cannot share";
    user->setVornUser(true);
}

TEST(SearchFailure, EachPhraseRunsItsActionAndOnlyThat)
{
    struct Case {
        const char *error;
        QStringList ran;
    };
    const Case cases[] = {
        {"qvorn error: your account has been cancelled", {"cancelled"}},
        {"failed to get the device information", {"device"}},
        {"Invalid device id", {"device"}},
        {"invalid device id", {}}, // phrases are case-sensitive
        {"the device is deleted/removed", {"computer"}},
        {"encryption verification failed; Invalid device id", {"device", "key"}},
        {"connection refused", {}},
    };
    for (const Case &c : cases) {
        QStringList ran;
        SearchFailureActions actions;
        actions.accountCancelled = [&] { ran << "cancelled"; };
        actions.deviceUnknown = [&] { ran << "device"; };
        actions.computerDeleted = [&] { ran << "computer"; };
        actions.encryptionMismatch = [&] { ran << "key"; };
        const int count = actions.run(c.error);
        EXPECT_EQ(count, ran.size()) << c.error;
        EXPECT_EQ(ran, c.ran) << c.error;
    }
    // An action the shell did not install is skipped without harm.
    EXPECT_EQ(SearchFailureActions{}.run("encryption verification failed"), 1);
}

TEST_F(SearchView, AFailedSearchSetsOffThePhraseActionsAndEnds)
{
    SearchViewController view;
    view.initializers();
    QStringList ran;
    SearchFailureActions actions;
    actions.encryptionMismatch = [&] { ran << "key"; };
    view.setFailureActions(actions);
    view.searchDidFailWithError("encryption verification failed", *view.vornSearchController());
    EXPECT_EQ(ran, QStringList{"key"});
    EXPECT_FALSE(view.isBusy());
}

TEST_F(SearchView, CheckMarksSortingAndTheContextMenu)
{
    ASSERT_TRUE(account.backup({"/Docs/a.txt", "/Docs/b.txt", "/Docs/c.txt"}));
    ASSERT_TRUE(MultipleComputerState::updateOwnEntry(User::sharedUser()->UserName(), [](QVariantMap &entry) {
        entry.insert(MultipleComputerState::kFolderName, "Studio");
        return true;
    }));
    SearchViewController view;
    view.initializers();
    // The computer line names the computer as the account knows it.
    EXPECT_EQ(SearchViewControllerTestAccess::machineNameText(view), "[My Quarvel: Studio ]");
    view.vornSearchController()->setExecutorPath(StandinHarness::binary("qvornutil"));
    view.vornSearchController()->commandExe().setFinishDelay(std::chrono::milliseconds(0));
    view.deleteController().setExecutorPath(StandinHarness::binary("qvornutil"));
    view.deleteController().commandExe().setFinishDelay(std::chrono::milliseconds(0));
    view.setConfirmation([](const QString &) { return true; });
    view.searchforPath("/*.txt", "/Docs");
    EXPECT_FALSE(SearchViewControllerTestAccess::checkAllShown(view))
        << "no check-all while the results change";
    ASSERT_TRUE(waitFor([&] { return !view.isBusy(); }));
    ASSERT_EQ(view.mSearchResult().size(), 3);
    EXPECT_TRUE(SearchViewControllerTestAccess::checkAllShown(view));
    EXPECT_TRUE(SearchViewControllerTestAccess::shareButtonShown(view));
    const auto shown = [&] {
        QStringList paths;
        for (int row = 0; row < view.table()->rowCount(); ++row)
            paths << view.table()->item(row, 0)->text();
        return paths;
    };

    // A click on a name's check box checks it; the check-all box follows.
    EXPECT_EQ(SearchViewControllerTestAccess::checkAllState(view), Qt::Unchecked);
    view.table()->item(0, 0)->setCheckState(Qt::Checked);
    EXPECT_EQ(view.checkedItems(), QSet<QString>{view.mSearchResult().at(0).fullPath});
    EXPECT_EQ(SearchViewControllerTestAccess::checkAllState(view), Qt::PartiallyChecked);
    view.checkUncheckAllTreeNodes(); // mixed turns on
    EXPECT_EQ(view.checkedItems().size(), 3);
    EXPECT_EQ(SearchViewControllerTestAccess::checkAllState(view), Qt::Checked);
    view.checkUncheckAllTreeNodes();
    EXPECT_TRUE(view.checkedItems().isEmpty());
    EXPECT_EQ(SearchViewControllerTestAccess::checkAllState(view), Qt::Unchecked);

    // Sorting keeps the selected result selected at its new row; without one nothing is selected.
    view.sortResults(0, Qt::AscendingOrder);
    EXPECT_EQ(shown(), (QStringList{"/Docs/a.txt", "/Docs/b.txt", "/Docs/c.txt"}));
    EXPECT_TRUE(view.table()->selectedItems().isEmpty());
    view.table()->selectRow(0);
    view.sortResults(0, Qt::DescendingOrder);
    EXPECT_EQ(shown(), (QStringList{"/Docs/c.txt", "/Docs/b.txt", "/Docs/a.txt"}));
    EXPECT_EQ(view.table()->currentRow(), 2);
    // The version count is the third column of an online search.
    EXPECT_EQ(view.table()->horizontalHeaderItem(2)->text(), "Version");
    EXPECT_FALSE(view.table()->isColumnHidden(2));
    EXPECT_EQ(view.table()->item(0, 2)->text(), view.mSearchResult().at(0).fileVersion);
    EXPECT_EQ(view.table()->item(0, 3)->text(), view.mSearchResult().at(0).modificationDate.toString());

    const auto items = [](QMenu *menu) {
        QStringList out;
        for (QAction *action : menu->actions())
            if (!action->isSeparator() && action->isVisible())
                out << action->text() + (action->isEnabled() ? "" : " (off)");
        return out;
    };
    EXPECT_EQ(items(view.contextMenuFor(-1)),
              (QStringList{"Restore (off)", "Versions (off)", "Delete (off)", "Share (off)"}));
    // One version: the versions item stays visible but off online.
    EXPECT_EQ(items(view.contextMenuFor(1)), (QStringList{"Restore", "Versions (off)", "Delete", "Share"}));

    // Deleting the clicked result leaves the check marks alone.
    view.setChecked("/Docs/c.txt", true);
    view.contextMenuFor(1)->actions().at(2)->trigger();
    ASSERT_TRUE(waitFor([&] { return !view.isBusy() && view.mSearchResult().size() == 2; }));
    EXPECT_EQ(view.checkedItems(), QSet<QString>{"/Docs/c.txt"});
    const QString log = QString::fromUtf8(TestFiles::readOrMissing(view.deleteSessionFilePath()));
    EXPECT_TRUE(log.contains("\nDelete Content:\n/Docs/b.txt\n")) << log.toStdString();
}

TEST(SearchLocalDelete, FilesRunByParentFolder)
{
    const auto node = [](const QString &path, bool file) {
        FileSystemNode item;
        item.fullPath = path;
        item.isAFile = file;
        return item;
    };
    const QList<FileSystemNode> items{node("/", false),   node("/A/x", true),    node("/A/Sub", false),
                                      node("/A/y", true), node("/A/skip", true), node("/B/z", true),
                                      node("/A2/w", true)};
    const QSet<QString> checked{"/", "/A/x", "/A/Sub", "/A/y", "/B/z", "/A2/w"};
    const SearchLocalDelete set = SearchLocalDelete::fromChecked(items, checked);
    // A folder between two files of one parent does not split their run; the root is never deleted.
    EXPECT_EQ(set.fileGroups, (QList<QStringList>{{"/A/x", "/A/y"}, {"/B/z"}, {"/A2/w"}}));
    EXPECT_EQ(set.folders, QStringList{"A/Sub"});
    EXPECT_EQ(set.paths, (QStringList{"A/x", "A/Sub", "A/y", "B/z", "A2/w"}));
}
