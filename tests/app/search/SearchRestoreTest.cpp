// Restoring search results: the restore set's rules, the hand-over to the restore view and the
// version pane, against the real stand-ins.
#include "tests/standins/StandinHarness.h"
#include "tests/standins/StandinSignedInAccount.h"
#include "tests/support/AppViewsTestAccess.h"
#include "tests/support/NetworkTestSupport.h"
#include "tests/support/RecordingRestoreTarget.h"
#include "tests/support/SearchViewControllerTestAccess.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/platform/PropertyList.h"
#include "app/restore/RestoreSetFiles.h"
#include "app/search/SearchRestoreSet.h"
#include "app/search/SearchViewController.h"
#include "common/utility/ZPUtilityBase.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTableWidget>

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
    new QApplication(argc, argv);
}

bool waitFor(const std::function<bool()> &done)
{
    return nettest::waitFor(done, 60000);
}

QStringList names(const QVariantList &records)
{
    QStringList result;
    for (const QVariant &record : records)
        result << record.toMap().value("FileName").toString() + ":" + record.toMap().value("FileType").toString();
    return result;
}

} // namespace

TEST(SearchRestoreSet, ChecksBecomeRecordsByTheSearchKind)
{
    const QList<FileSystemNode> items{
        FileSystemNode("/x/Cloud-Drive", "-", QString(), false, "-"),
        FileSystemNode("/x/Cloud-Drive/a.txt", "1", QString(), true, "1"),
        FileSystemNode("/x/Cloud-Drive/sub/b.txt", "1", QString(), true, "1"),
        FileSystemNode("/x/Cloud-Drive2/c.txt", "1", QString(), true, "1"),
        FileSystemNode("/y/d.txt", "1", QString(), true, "1"),
        FileSystemNode("/y", "-", QString(), false, "-"),
        FileSystemNode("/", "-", QString(), false, "-"),
    };
    struct Case {
        const char *what;
        QStringList checked;
        bool local;
        QStringList expected;
    };
    const QList<Case> cases{
        {"a file directly in a checked folder listed before it goes; deeper ones and look-alike folders stay",
         {"/x/Cloud-Drive", "/x/Cloud-Drive/a.txt", "/x/Cloud-Drive/sub/b.txt", "/x/Cloud-Drive2/c.txt"},
         false,
         {"/x/Cloud-Drive:Folder", "/x/Cloud-Drive/sub/b.txt:File", "/x/Cloud-Drive2/c.txt:File"}},
        {"a folder listed after its file keeps both", {"/y/d.txt", "/y"}, false, {"/y/d.txt:File", "/y:Folder"}},
        {"a local device's names lose the leading slash, the root stays",
         {"/x/Cloud-Drive", "/x/Cloud-Drive/a.txt", "/"},
         true,
         {"x/Cloud-Drive:Folder", "x/Cloud-Drive/a.txt:File", "/:Folder"}},
        {"nothing checked", {}, false, {}},
    };
    for (const Case &c : cases) {
        const auto set = SearchRestoreSet::checkedItems(items, QSet<QString>(c.checked.begin(), c.checked.end()), c.local);
        EXPECT_EQ(names(set.records()), c.expected) << c.what;
        EXPECT_EQ(set.sizes().size(), c.expected.size()) << c.what;
    }
    FileSystemNode folder("/z/f/", "-", QString(), false, "-");
    EXPECT_EQ(names(SearchRestoreSet::oneItem(folder, true).records()), QStringList{"z/f:Folder"});
    EXPECT_EQ(names(SearchRestoreSet::oneItem(folder, false).records()), QStringList{"/z/f/:Folder"});
}

class SearchRestore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        ASSERT_TRUE(account.signIn());
    }
    void TearDown() override { StandinSignedInAccount::signOut(); }

    void search(SearchViewController &view)
    {
        view.initializers();
        view.vornSearchController()->setExecutorPath(StandinHarness::binary("qvornutil"));
        view.vornSearchController()->commandExe().setFinishDelay(std::chrono::milliseconds(0));
        view.setAlert([this](const QString &text, const QString &) { alerts << text; });
        view.searchforPath("/*.txt", "/Docs");
        ASSERT_TRUE(waitFor([&] { return !view.isBusy(); }));
    }

    int rowOf(const SearchViewController &view, const QString &path)
    {
        for (int row = 0; row < view.mSearchResult().size(); ++row)
            if (view.mSearchResult().at(row).fullPath == path)
                return row;
        return -1;
    }

    StandinHarness h;
    StandinSignedInAccount account{h};
    TestBundle bundle{MainBundle::Application::Windowed};
    QStringList alerts;
};

TEST_F(SearchRestore, CheckedAndClickedResultsAreHandedToTheRestoreView)
{
    ASSERT_TRUE(account.backup({"/Docs/a.txt", "/Docs/b.txt", "/Docs/c.txt"}, "one"));
    SearchViewController view;
    search(view);
    ASSERT_EQ(view.mSearchResult().size(), 3);

    view.DownloadButton();
    EXPECT_EQ(alerts, QStringList{"Restore is not available."});

    RecordingRestoreTarget target;
    target.destination = h.path("restored/deep");
    view.setRestoreTarget(&target);
    target.running = true;
    view.DownloadButton();
    EXPECT_EQ(alerts.last(), "Unable to proceed as another instance of the restore operation is underway.");
    EXPECT_TRUE(target.calls.isEmpty());
    target.running = false;

    // Nothing checked: the restore view's mode is already set when the refusal comes.
    view.DownloadButton();
    EXPECT_EQ(alerts.last(), "Please select a file that you wish to restore.");
    EXPECT_EQ(target.calls, QStringList{"local=0"});
    EXPECT_TRUE(QFileInfo(target.destination).isDir()) << "the destination is made before the restore";

    target.calls.clear();
    view.setChecked("/Docs/a.txt", true);
    view.setChecked("/Docs/c.txt", true);
    view.DownloadButton();
    EXPECT_EQ(target.calls, (QStringList{"local=0", "search local=0", "start 7"}));
    EXPECT_FALSE(SearchViewControllerTestAccess::restoreButtonEnabled(view));
    EXPECT_EQ(SearchViewControllerTestAccess::restoreButtonToolTip(view), "Restore in progress");
    const QString sizeFile = RestoreSetFiles::sizeFile(RestoreSetFiles::Kind::Online);
    QStringList written = names(PropertyList::read(sizeFile).toList());
    written.sort();
    EXPECT_EQ(written, (QStringList{"/Docs/a.txt:File", "/Docs/c.txt:File"}));
    EXPECT_EQ(PropertyList::readDictionary(RestoreSetFiles::pathsFile(RestoreSetFiles::Kind::Online)).keys(),
              (QStringList{"/Docs/a.txt", "/Docs/c.txt"}));

    // The progress panel's stop: the button comes back, the running restore is stopped.
    target.running = true;
    view.stopProcess();
    EXPECT_TRUE(SearchViewControllerTestAccess::restoreButtonEnabled(view));
    EXPECT_EQ(SearchViewControllerTestAccess::restoreButtonToolTip(view), "Restore files");
    EXPECT_EQ(target.calls.last(), "stop");
    target.running = false;

    // One clicked result: type 6, the button keeps its state, the set is that one item.
    target.calls.clear();
    view.DownloadFileMenu(rowOf(view, "/Docs/b.txt"));
    EXPECT_EQ(target.calls, (QStringList{"local=0", "search local=0", "start 6"}));
    EXPECT_EQ(names(PropertyList::read(sizeFile).toList()), QStringList{"/Docs/b.txt:File"});
    view.DownloadFileMenu(99);
    EXPECT_EQ(target.calls.size(), 3);
    EXPECT_TRUE(SearchViewControllerTestAccess::restoreButtonEnabled(view));
}

TEST_F(SearchRestore, ALocalSearchOfAnEjectedDeviceRestoresNothing)
{
    ASSERT_TRUE(account.backup({"/Docs/a.txt"}, "one"));
    SearchViewController view;
    search(view);
    RecordingRestoreTarget target;
    view.setRestoreTarget(&target);
    view.setChecked("/Docs/a.txt", true);
    view.setIsLocalSearch(true);
    bool present = false;
    view.setLocalVolumeCheck([&] { return present; });
    view.DownloadButton();
    view.DownloadFileMenu(0);
    EXPECT_EQ(alerts, QStringList(2, "Unable to proceed as destination volume ejected."));
    EXPECT_TRUE(target.calls.isEmpty());

    present = true;
    view.DownloadButton();
    EXPECT_EQ(target.calls, (QStringList{"local=1", "search local=1", "start 7"}));
    EXPECT_EQ(names(PropertyList::read(RestoreSetFiles::sizeFile(RestoreSetFiles::Kind::LocalDevice)).toList()),
              QStringList{"Docs/a.txt:File"});
    const QVariantMap byVolume =
        PropertyList::readDictionary(RestoreSetFiles::pathsFile(RestoreSetFiles::Kind::LocalDevice));
    EXPECT_EQ(byVolume.value("Backup Disk").toMap().keys(), QStringList{"/Docs/a.txt"});
}

TEST_F(SearchRestore, VersionsAreListedAndAChosenOneIsRestored)
{
    for (const QByteArray text : {"one", "two!", "three"})
        ASSERT_TRUE(account.backup({"/Docs/a.txt"}, text));
    SearchViewController view;
    search(view);
    ASSERT_EQ(view.mSearchResult().size(), 1);
    RecordingRestoreTarget target;
    view.setRestoreTarget(&target);
    QString engine = StandinHarness::binary("qvornutil");
    view.setVersionOperationPreparer([&](VornVersionHistoryController &operation) {
        operation.setExecutorPath(engine);
        operation.commandExe().setFinishDelay(std::chrono::milliseconds(0));
    });

    view.ShowVersionHistory(-1);
    EXPECT_FALSE(view.isVersionViewShown());
    view.ShowVersionHistory(0);
    EXPECT_TRUE(view.isVersionViewShown());
    EXPECT_EQ(VersionViewControllerTestAccess::fileLabel(*view.versionViewController()),
              "Versions of file: /Docs/a.txt");
    EXPECT_FALSE(
        VersionViewControllerTestAccess::isVersionHistoryProgressHidden(*view.versionViewController()));
    ASSERT_TRUE(waitFor([&] {
        return VersionViewControllerTestAccess::isVersionHistoryProgressHidden(*view.versionViewController());
    }));
    EXPECT_EQ(view.versionViewController()->versionsArray().size(), 3);

    // With no version row chosen the buttons restore the results as usual.
    view.DownloadFileMenu(0);
    EXPECT_EQ(target.calls.last(), "start 6");
    view.versionViewController()->versionTableView()->selectRow(1);
    target.calls.clear();
    view.DownloadButton();
    EXPECT_EQ(target.calls, QStringList{"version /Docs/a.txt"});
    EXPECT_FALSE(view.isVersionViewShown()) << "the pane closes for the version restore";

    // A listing that fails empties the panel with its message.
    engine = h.path("no-engine");
    view.ShowVersionHistory(0);
    ASSERT_TRUE(waitFor([&] {
        return VersionViewControllerTestAccess::isVersionHistoryProgressHidden(*view.versionViewController());
    }));
    EXPECT_EQ(VersionViewControllerTestAccess::fileLabel(*view.versionViewController()),
              "Unable to fetch versions. Try again.");
    EXPECT_TRUE(view.versionViewController()->versionsArray().isEmpty());
}

TEST_F(SearchRestore, TheDestinationChoiceKeepsWritableFoldersOnly)
{
    SearchViewController view;
    view.initializers();
    view.setAlert([this](const QString &text, const QString &) { alerts << text; });
    RecordingRestoreTarget target;
    view.setRestoreTarget(&target);
    std::optional<QString> answer = h.path("dest/../dest2");
    QDir().mkpath(h.path("dest2"));
    view.setFolderChooser([&](const QString &) { return answer; });
    view.openPanel();
    EXPECT_EQ(view.restoreDestination(), h.path("dest2"));
    EXPECT_EQ(target.destination, h.path("dest2"));
    answer = QString("relative/folder");
    view.openPanel();
    EXPECT_EQ(alerts, QStringList{"The destination folder selected does not have write permission"});
    EXPECT_EQ(view.restoreDestination(), h.path("dest2"));
}

TEST_F(SearchRestore, TheProgressPaneBorrowsTheRestoreViewsPanelWhileItsRestoreRuns)
{
    ASSERT_TRUE(account.backup({"/Docs/a.txt", "/Docs/b.txt"}, "one"));
    SearchViewController view;
    search(view);
    ASSERT_EQ(view.mSearchResult().size(), 2);
    RecordingRestoreTarget target;
    target.destination = h.path("restored");
    view.setRestoreTarget(&target);

    // The restore view's panel, in its own place until lent.
    QWidget home;
    auto *panel = new ProgressViewController(&home);
    int givenBack = 0;
    view.setProgressPanelLender({[panel] { return panel; },
                                 [&] {
                                     ++givenBack;
                                     panel->setParent(&home);
                                 }});
    view.show();
    auto *restoreButton = view.findChild<QPushButton *>("mRestoreButton");
    ASSERT_TRUE(restoreButton);

    view.setChecked("/Docs/a.txt", true);
    view.DownloadButton();
    ASSERT_EQ(target.calls.last(), "start 7");
    EXPECT_TRUE(view.progressPane()->isProgressShown());
    EXPECT_EQ(panel->parentWidget(), view.progressPane());
    EXPECT_TRUE(panel->pauseButton()->isHidden()) << "these restores cannot pause";
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(restoreButton->isHidden()) << "the panel takes the restore controls' place";

    // The panel's stop goes to the restore view; the pane stays until the end is reported.
    target.running = true;
    panel->stopButton()->click();
    EXPECT_EQ(target.calls.last(), "stop");
    EXPECT_TRUE(view.progressPane()->isProgressShown());
    target.running = false;

    // Hiding gives the panel back to the restore view, which goes on showing the restore.
    view.progressPane()->toggleProgressView(panel, false);
    EXPECT_TRUE(view.progressPane()->isProgressShown()) << "showing is not the panel's call";
    view.progressPane()->toggleProgressView(panel, true);
    EXPECT_FALSE(view.progressPane()->isProgressShown());
    EXPECT_EQ(panel->parentWidget(), &home);
    EXPECT_EQ(givenBack, 1);
    EXPECT_FALSE(restoreButton->isHidden());

    // Shown again, then the end of the restore gives it back for good.
    view.showProgressView();
    EXPECT_EQ(panel->parentWidget(), view.progressPane());
    view.restoreDidFinish();
    EXPECT_EQ(panel->parentWidget(), &home);
    EXPECT_EQ(givenBack, 2);
    EXPECT_TRUE(SearchViewControllerTestAccess::restoreButtonEnabled(view));

    // A restore the restore view ends at once (a refused start) leaves no pane behind.
    target.whenStarted = [&] { view.restoreDidFinish(); };
    view.DownloadFileMenu(rowOf(view, "/Docs/b.txt"));
    EXPECT_EQ(target.calls.last(), "start 6");
    EXPECT_FALSE(view.progressPane()->isProgressShown());
    EXPECT_EQ(panel->parentWidget(), &home);
}
