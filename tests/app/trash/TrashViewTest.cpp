// The trash view offscreen against the real stand-ins: a trash made by a delete is listed, an
// item put back, another deleted for good, and the restore button's refusals.
#include "tests/standins/StandinHarness.h"
#include "tests/standins/StandinSignedInAccount.h"
#include "tests/support/AppViewsTestAccess.h"
#include "tests/support/NetworkTestSupport.h"
#include "tests/support/RecordingSessionHandOff.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TrashViewControllerTestAccess.h"

#include "app/foundation/AppOnlineLogController.h"
#include "app/search/SearchViewController.h"
#include "app/trash/TrashDeduplicationViewController.h"
#include "app/trash/TrashViewController.h"
#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/platform/PropertyList.h"
#include "common/utility/ZPUtilityBase.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "app_trash_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv); // never destroyed, as in the other widget tests
}

struct WidgetApplication : ::testing::Environment {
    void SetUp() override { ensureApplication(); }
};
const auto *const kApplication = ::testing::AddGlobalTestEnvironment(new WidgetApplication);

bool waitFor(const std::function<bool()> &done)
{
    return nettest::waitFor(done, 60000);
}

QStringList shownPaths(const TrashViewController &view)
{
    QStringList paths;
    for (const FileSystemNode &item : view.mSearchResult())
        paths << item.fullPath;
    paths.sort();
    return paths;
}

class TrashView : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        ASSERT_TRUE(account.signIn());
    }
    void TearDown() override { StandinSignedInAccount::signOut(); }

    void prepare(TrashViewController &view)
    {
        view.initializers();
        const QString engine = StandinHarness::binary("qvornutil");
        view.searchController()->setExecutorPath(engine);
        view.searchController()->commandExe().setFinishDelay(std::chrono::milliseconds(0));
        view.deleteController()->setExecutorPath(engine);
        view.deleteController()->commandExe().setFinishDelay(std::chrono::milliseconds(0));
        view.putBackController()->setExecutorPath(engine);
        view.putBackController()->commandExe().setFinishDelay(std::chrono::milliseconds(0));
    }

    StandinHarness h;
    StandinSignedInAccount account{h};
    TestBundle bundle{MainBundle::Application::Windowed};
};

} // namespace

TEST_F(TrashView, ListsPutsBackAndDeletesForever)
{
    bundle.pathForKey("AppInterfaceTraceFilePath"); // the trace goes to the test's folder
    ASSERT_TRUE(account.trash({"/Docs/a.txt", "/Docs/b.txt", "/Docs/c.txt"}));
    TrashViewController view;
    prepare(view);

    view.searchforPath("", "/");
    EXPECT_FALSE(view.isBusy());
    view.searchforPath("*", "/");
    EXPECT_EQ(TrashViewControllerTestAccess::operationText(view), "Searching in Trash...");
    ASSERT_TRUE(waitFor([&] { return !view.isBusy(); }));
    ASSERT_EQ(shownPaths(view), (QStringList{"/Docs/a.txt", "/Docs/b.txt", "/Docs/c.txt"}));
    EXPECT_EQ(TrashViewControllerTestAccess::resultText(view), "Showing 1 - 3 items");
    EXPECT_FALSE(TrashViewControllerTestAccess::nextEnabled(view));
    EXPECT_EQ(view.checkAllState(), Qt::Unchecked);

    // Nothing checked: every operation refuses.
    QStringList alerts;
    view.setAlert([&](const QString &text, const QString &) { alerts << text; });
    view.putBack();
    EXPECT_EQ(TrashViewControllerTestAccess::noItemSelectedText(view), "No items selected");
    view.DownloadButton();
    EXPECT_EQ(alerts, QStringList{"Please select a file that you wish to restore."});

    // Put back: the item leaves the trash, the page is listed again.
    QStringList notes, reports;
    view.setLogNotifier([&](const QString &, const QString &object, const QVariantMap &info) {
        notes << object + ":" + info.value("opType").toString() + ":" + info.value("Status").toString() +
                     ":" + info.value("TotalFileCount").toString();
    });
    view.setLogReporter([&](const QVariantMap &report) {
        reports << report.value("operationType").toString() + ":" +
                       report.value("operationStatus").toString();
    });
    QStringList sessions;
    view.setSessionHandOff(recordingSessionHandOff(sessions));
    view.setChecked("/Docs/a.txt", true);
    EXPECT_EQ(view.checkAllState(), Qt::PartiallyChecked);
    view.putBack();
    EXPECT_EQ(TrashViewControllerTestAccess::operationText(view), "Moving...");
    ASSERT_TRUE(waitFor([&] { return !view.isBusy() && view.mSearchResult().size() == 2; }));
    EXPECT_EQ(shownPaths(view), (QStringList{"/Docs/b.txt", "/Docs/c.txt"}));
    EXPECT_EQ(TrashViewControllerTestAccess::resultText(view), "Showing 1 - 2 items");
    const QString putBackLog = QString::fromUtf8(TestFiles::readOrMissing(view.putBackSessionFilePath()));
    EXPECT_TRUE(putBackLog.contains("PutBack Operation")) << putBackLog.toStdString();
    EXPECT_TRUE(putBackLog.contains("\nMoved Content:\n/Docs/a.txt\n"));
    EXPECT_TRUE(putBackLog.contains("Moved file Docs/a.txt"));
    EXPECT_TRUE(putBackLog.contains("Moved successfully"));
    EXPECT_EQ(notes, (QStringList{"PutbackOperationDidFail:PutBack:Inprogress:1",
                                  "PutbackOperationDidFail:PutBack:Success:1"}));
    EXPECT_EQ(reports, QStringList{"PutBack:Success"});
    const QString putBackName = QFileInfo(view.putBackSessionFilePath()).fileName();
    EXPECT_EQ(sessions, (QStringList{"upload:Move to Original", "record:PutBack:1:0:" + putBackName}));
    // What the shell uploads for the run: the keeper's session names what was moved.
    app::AppOnlineLogController *keeper = app::AppOnlineLogController::SharedOnlineLogController();
    const QString putBackUpload = QString::fromUtf8(TestFiles::readOrMissing(keeper->OperationSessionFile()));
    EXPECT_TRUE(putBackUpload.contains("/Docs/a.txt \n 1 item Moved to original location successfully"))
        << putBackUpload.toStdString();
    EXPECT_EQ(keeper->operationStatus(), "Success");

    // Delete forever: the question says it is for good; a "No" changes nothing, a "Yes" removes it
    // from the trash for good.
    bool answer = false;
    QStringList asked;
    view.setConfirmation([&](const QString &question) {
        asked << question;
        return answer;
    });
    view.setChecked("/Docs/b.txt", true);
    TrashViewControllerTestAccess::deleteForeverButton(view)->click();
    EXPECT_FALSE(view.isBusy());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first(),
              "Would you like to delete the selected item(s)?\nThey are deleted permanently: they "
              "cannot be put back or restored.\n\n/Docs/b.txt");
    answer = true;
    view.deleteForever();
    ASSERT_TRUE(waitFor([&] { return !view.isBusy() && view.mSearchResult().size() == 1; }));
    EXPECT_EQ(shownPaths(view), QStringList{"/Docs/c.txt"});
    const QString deleteLog = QString::fromUtf8(TestFiles::readOrMissing(view.deleteSessionFilePath()));
    EXPECT_TRUE(deleteLog.contains("Delete Operation")) << deleteLog.toStdString();
    EXPECT_TRUE(deleteLog.contains("File: Docs/b.txt"));
    EXPECT_TRUE(deleteLog.contains("Deleted successfully"));
    EXPECT_EQ(reports, (QStringList{"PutBack:Success", "Delete:Success"}));
    const QString deleteUpload = QString::fromUtf8(TestFiles::readOrMissing(keeper->OperationSessionFile()));
    EXPECT_TRUE(deleteUpload.contains("File: Docs/b.txt")) << deleteUpload.toStdString();
    EXPECT_TRUE(deleteUpload.contains("Deleted items list:\n /Docs/b.txt \n 1 item deleted from trash"));
    EXPECT_EQ(sessions.mid(2),
              (QStringList{"upload:Delete",
                           "record:Delete:1:0:" + QFileInfo(view.deleteSessionFilePath()).fileName()}));
    // Both runs leave their line in the application's trace.
    const QString trace = nettest::appInterfaceTrace(bundle);
    EXPECT_TRUE(trace.contains("Moved successfully")) << trace.toStdString();
    EXPECT_TRUE(trace.contains("Deleted(Trash) successfully")) << trace.toStdString();

    // A put back that fails says so in the notification and in the report.
    view.setChecked("/Docs/c.txt", true);
    view.putBackController()->setExecutorPath(h.path("no-engine"));
    view.putBack();
    ASSERT_TRUE(waitFor([&] { return !view.isBusy(); }));
    EXPECT_EQ(notes.last(), "PutbackOperationDidFail:PutBack:Failed:1");
    EXPECT_EQ(reports.last(), "PutBack:Failure");
    EXPECT_EQ(keeper->operationStatus(), "Failure");
    // The failed run is recorded with nothing moved, and nothing is uploaded.
    EXPECT_EQ(sessions.mid(4),
              QStringList{"record:PutBack:0:0:" + QFileInfo(view.putBackSessionFilePath()).fileName()});
    EXPECT_EQ(shownPaths(view), QStringList{"/Docs/c.txt"});

    // The store: a.txt is back (so no longer in the trash), b.txt is gone for good, c.txt waits.
    EXPECT_EQ(account.putBackDirectly("/Docs/a.txt"), 23);
    EXPECT_EQ(account.putBackDirectly("/Docs/b.txt"), 23);
    EXPECT_EQ(account.putBackDirectly("/Docs/c.txt"), 0);
}

TEST_F(TrashView, RestoreWritesTheRestoreSetAndHandsOverTypeFour)
{
    ASSERT_TRUE(account.trash({"/Docs/a.txt", "/Docs/b.txt"}));
    TrashViewController view;
    prepare(view);
    view.searchforPath("*", "/");
    ASSERT_TRUE(waitFor([&] { return !view.isBusy(); }));
    ASSERT_EQ(view.mSearchResult().size(), 2);
    view.checkUncheckAllNodes(true);
    EXPECT_EQ(view.checkAllState(), Qt::Checked);
    view.setChecked("/Docs/a.txt", false);

    // No restore view to hand over to: a clear refusal, no restore set.
    QStringList alerts;
    view.setAlert([&](const QString &text, const QString &) { alerts << text; });
    view.DownloadButton();
    EXPECT_EQ(alerts, QStringList{"Restore is not available."});

    QList<int> types;
    view.setRestoreStarter([&](int type) {
        types << type;
        return true;
    });
    bool running = true;
    view.setRestoreRunningCheck([&] { return running; });
    view.DownloadButton();
    EXPECT_EQ(alerts.last(), "Unable to proceed as another instance of the restore operation is underway.");
    EXPECT_TRUE(types.isEmpty());
    running = false;
    // The restore view's progress panel is shown here while the trash restore runs.
    QWidget home;
    auto *panel = new ProgressViewController(&home);
    view.setProgressPanelLender({[panel] { return panel; }, [&] { panel->setParent(&home); }});
    int stops = 0;
    view.setRestoreStopper([&] { ++stops; });
    view.DownloadButton();
    EXPECT_EQ(types, QList<int>{4});
    EXPECT_FALSE(TrashViewControllerTestAccess::restoreButtonEnabled(view));
    EXPECT_EQ(TrashViewControllerTestAccess::restoreButtonToolTip(view), "Restore in progress");
    EXPECT_EQ(panel->parentWidget(), view.progressPane());
    EXPECT_TRUE(panel->pauseButton()->isHidden());
    panel->stopButton()->click();
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(TrashViewControllerTestAccess::restoreButtonEnabled(view));
    EXPECT_EQ(view.progressPane()->progressViewController(), panel) << "the pane stays until the end";
    view.restoreDidEnd();
    EXPECT_TRUE(TrashViewControllerTestAccess::restoreButtonEnabled(view));
    EXPECT_EQ(TrashViewControllerTestAccess::restoreButtonToolTip(view), "Restore files");
    EXPECT_EQ(panel->parentWidget(), &home);
    EXPECT_FALSE(view.progressPane()->isProgressShown());
    const QVSupportFileManager *files = QVSupportFileManager::idFileManager();
    const QVariantList records =
        PropertyList::read(files->pathForApplicationFile(ApplicationFile::RestoreSetSizePath)).toList();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().toMap().value("FileName").toString(), "/Docs/b.txt");
    EXPECT_EQ(records.first().toMap().value("FileType").toString(), "File");
    EXPECT_TRUE(PropertyList::readDictionary(files->pathForApplicationFile(ApplicationFile::RestoresetPath))
                    .contains("/Docs/b.txt"));
}

TEST_F(TrashView, PagesOfAThousandAndAFailedListing)
{
    QStringList names;
    for (int i = 0; i < 1001; ++i)
        names.append(QString("/Big/f%1.txt").arg(i, 4, 10, QLatin1Char('0')));
    ASSERT_TRUE(account.trash(names));
    TrashViewController view;
    prepare(view);
    view.searchforPath("*", "/");
    ASSERT_TRUE(waitFor([&] { return !view.isBusy(); }));
    EXPECT_EQ(view.mSearchResult().size(), 1000);
    EXPECT_EQ(TrashViewControllerTestAccess::resultText(view), "Showing 1 - 1000 items");
    EXPECT_TRUE(TrashViewControllerTestAccess::nextEnabled(view));
    view.NavigateContent(1);
    ASSERT_TRUE(waitFor([&] { return !view.isBusy(); }));
    EXPECT_EQ(TrashViewControllerTestAccess::resultText(view), "Showing 1001 - 1001 item");
    EXPECT_FALSE(TrashViewControllerTestAccess::nextEnabled(view));
    EXPECT_TRUE(TrashViewControllerTestAccess::previousEnabled(view));
    // Back again from the page file, with the engine gone.
    view.searchController()->setExecutorPath(h.path("no-engine"));
    view.NavigateContent(0);
    ASSERT_TRUE(waitFor([&] { return !view.isBusy(); }));
    EXPECT_EQ(view.mSearchResult().size(), 1000);

    // A new listing that cannot run ends its busy state and shows why.
    view.searchforPath("*", "/");
    ASSERT_TRUE(waitFor([&] { return !view.isBusy(); }));
    EXPECT_TRUE(view.mSearchResult().isEmpty());
    EXPECT_TRUE(TrashViewControllerTestAccess::placeholderShown(view) ||
                !TrashViewControllerTestAccess::resultText(view).isEmpty());

    // A failure naming a cancelled account sets off its action once the busy state is over.
    int cancelled = 0;
    SearchFailureActions actions;
    actions.accountCancelled = [&] {
        EXPECT_FALSE(view.isBusy());
        ++cancelled;
    };
    view.setFailureActions(actions);
    view.searchDidFailWithError("qvorn error: account has been cancelled", *view.searchController());
    EXPECT_EQ(cancelled, 1);
}

// The words the user reads under the table: an empty trash says "Items not found" once (over the
// table), and the count of a listing stands on a line of its own, not after the destination path.
TEST_F(TrashView, AnEmptyTrashSaysItOnceAndTheCountHasItsOwnLine)
{
    TrashViewController view;
    prepare(view);
    view.resize(900, 500);
    view.show();
    view.searchforPath("*", "/");
    ASSERT_TRUE(waitFor([&] { return !view.isBusy(); }));
    ASSERT_TRUE(view.mSearchResult().isEmpty());
    EXPECT_TRUE(TrashViewControllerTestAccess::placeholderShown(view));
    EXPECT_EQ(TrashViewControllerTestAccess::resultText(view), QString());

    ASSERT_TRUE(account.trash({"/Docs/a.txt"}));
    view.searchforPath("*", "/");
    ASSERT_TRUE(waitFor([&] { return !view.isBusy(); }));
    EXPECT_FALSE(TrashViewControllerTestAccess::placeholderShown(view));
    QLabel *count = TrashViewControllerTestAccess::resultLabel(view);
    QLabel *path = TrashViewControllerTestAccess::destinationLabel(view);
    EXPECT_EQ(count->text(), "Showing 1 - 1 item");
    const QRect countArea(count->mapTo(&view, QPoint(0, 0)), count->size());
    const QRect pathArea(path->mapTo(&view, QPoint(0, 0)), path->size());
    EXPECT_LE(countArea.bottom(), pathArea.top()) << "the count sits above the destination's row";
}

TEST_F(TrashView, DestinationChooserKeepsOnlyWritableFolders)
{
    TrashViewController view;
    view.initializers();
    const QString restorePath =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::UserFolder) +
        QStringLiteral("/RestorePath");
    const QString good = h.path("restore-here");
    QDir().mkpath(good);
    QStringList alerts;
    view.setAlert([&](const QString &text, const QString &) { alerts << text; });
    std::optional<QString> answer = good;
    view.setFolderChooser([&](const QString &) { return answer; });

    view.openPanel();
    EXPECT_EQ(view.restoreDestination(), good);
    EXPECT_EQ(QString::fromUtf8(TestFiles::readOrMissing(restorePath)).trimmed(), good);

    // A folder that cannot be written to (here: one that does not exist) is refused, nothing changes.
    answer = h.path("missing/folder");
    view.openPanel();
    EXPECT_EQ(alerts, QStringList{"The destination folder selected does not have write permission"});
    EXPECT_EQ(view.restoreDestination(), good);

    // Cancelled: the shown folder is written again.
    QFile::remove(restorePath);
    answer = std::nullopt;
    view.openPanel();
    EXPECT_EQ(QString::fromUtf8(TestFiles::readOrMissing(restorePath)).trimmed(), good);
}

TEST_F(TrashView, VersionsOfATrashedFileAreListedAndAChosenOneRestored)
{
    for (const QByteArray text : {"one", "two!"})
        ASSERT_TRUE(account.backup({"/Docs/v.txt"}, text));
    ASSERT_TRUE(account.trash({"/Docs/v.txt", "/Docs/w.txt"}));
    TrashViewController view;
    prepare(view);
    EXPECT_EQ(TrashViewControllerTestAccess::machineNameText(view),
              "[My Quarvel: " + ZPUtility::machineName() + " ]");
    QString engine = StandinHarness::binary("qvornutil");
    view.setVersionOperationPreparer([&](VornVersionHistoryController &operation) {
        operation.setExecutorPath(engine);
        operation.commandExe().setFinishDelay(std::chrono::milliseconds(0));
    });
    view.searchforPath("*", "/");
    ASSERT_TRUE(waitFor([&] { return !view.isBusy(); }));
    ASSERT_EQ(shownPaths(view), (QStringList{"/Docs/v.txt", "/Docs/w.txt"}));
    int many = -1, one = -1;
    for (int row = 0; row < view.mSearchResult().size(); ++row)
        (view.mSearchResult().at(row).fullPath == "/Docs/v.txt" ? many : one) = row;

    // The table shows each item's version count beside its size.
    ASSERT_EQ(view.table()->horizontalHeaderItem(3)->text(), "Version");
    EXPECT_EQ(view.table()->item(many, 3)->text(), view.mSearchResult().at(many).fileVersion);
    EXPECT_GT(view.table()->item(many, 3)->text().toInt(), 1);

    // The menu's item: only for a file with two or more versions, never outside the rows.
    const auto versionsEnabled = [&](int row) {
        return view.contextMenuFor(row)->actions().first()->isEnabled();
    };
    EXPECT_TRUE(versionsEnabled(many));
    EXPECT_FALSE(versionsEnabled(one));
    EXPECT_FALSE(versionsEnabled(-1));

    view.ShowVersionHistory(many);
    EXPECT_TRUE(view.isVersionViewShown());
    EXPECT_EQ(VersionViewControllerTestAccess::fileLabel(*view.versionViewController()),
              "Versions of file: /Docs/v.txt");
    ASSERT_TRUE(waitFor([&] {
        return VersionViewControllerTestAccess::isVersionHistoryProgressHidden(*view.versionViewController());
    }));
    EXPECT_GE(view.versionViewController()->versionsArray().size(), 2);

    // A chosen version goes to the restore view; without it the button restores the checked items.
    QStringList alerts;
    view.setAlert([&](const QString &text, const QString &) { alerts << text; });
    QStringList versionRestores;
    view.setVersionRestoreStarter([&](VersionViewController &panel) {
        versionRestores << panel.versionRestoreDetails()
                               .value("operationData")
                               .toMap()
                               .value("versionRestoreFileName")
                               .toString();
    });
    view.versionViewController()->versionTableView()->selectRow(1);
    view.DownloadButton();
    EXPECT_EQ(versionRestores, QStringList{"/Docs/v.txt"});
    EXPECT_FALSE(view.isVersionViewShown()) << "the panel closes for the version restore";
    EXPECT_FALSE(TrashViewControllerTestAccess::restoreButtonEnabled(view));
    view.restoreDidEnd();
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(" | ").toStdString();

    // A listing that fails empties the panel with its message.
    engine = h.path("no-engine");
    view.ShowVersionHistory(many);
    ASSERT_TRUE(waitFor([&] {
        return VersionViewControllerTestAccess::isVersionHistoryProgressHidden(*view.versionViewController());
    }));
    EXPECT_EQ(VersionViewControllerTestAccess::fileLabel(*view.versionViewController()),
              "Unable to fetch versions. Try again.");
}

// What a failed put back or delete forever shows and sets off in the shell, per error text.
TEST_F(TrashView, FailuresShowTheReasonAndSetOffTheShellActions)
{
    struct Case {
        const char *error;
        bool putBack;
        const char *shown;
        const char *fired;
    };
    const Case cases[] = {
        {"qvornutil: permission denied", true, "permission denied", ""},
        {"qvornutil: permission denied", false, "permission denied", ""},
        {"Encryption verification failed", true, "", "key,back"},
        {"Encryption verification failed", false, "Encryption verification failed", "key"},
        {"error: device is deleted/removed.", false, "device is deleted/removed.", "deleted"},
        {"trailing:", false, "trailing:", ""},
        {"qvornutil: unauthorized user", true, "Unexpected error", ""},
        {"qvornutil: unauthorized user", false, "Unexpected error", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.error) + (c.putBack ? " (put back)" : " (delete)"));
        TrashViewController view;
        prepare(view);
        QStringList fired;
        SearchFailureActions actions;
        actions.encryptionMismatch = [&] { fired << "key"; };
        actions.computerDeleted = [&] { fired << "deleted"; };
        actions.accountCancelled = [&] { fired << "cancelled"; };
        view.setFailureActions(actions);
        view.setBackAction([&] { fired << "back"; });
        if (c.putBack)
            view.MoveToOriginalDidFailWithError(c.error, *view.putBackController());
        else
            view.deleteDidFailWithError(c.error, *view.deleteController());
        EXPECT_EQ(TrashViewControllerTestAccess::resultText(view), c.shown);
        EXPECT_EQ(fired.join(","), c.fired);
        EXPECT_FALSE(view.isBusy());
    }
}

// The back button leaves a running listing cancelled and the list empty, then goes back.
TEST_F(TrashView, BackCancelsTheListingAndEmptiesTheList)
{
    ASSERT_TRUE(account.trash({"/Docs/a.txt", "/Docs/b.txt"}));
    TrashViewController view;
    prepare(view);
    int backs = 0;
    view.setBackAction([&] { ++backs; });
    view.searchforPath("*", "/");
    ASSERT_TRUE(waitFor([&] { return !view.isBusy(); }));
    ASSERT_EQ(view.mSearchResult().size(), 2);
    view.setChecked("/Docs/a.txt", true);

    auto *back = view.findChild<QPushButton *>(QStringLiteral("trashBackuBtn"));
    ASSERT_NE(back, nullptr);
    back->click();
    EXPECT_EQ(backs, 1);
    EXPECT_TRUE(view.mSearchResult().isEmpty());
    EXPECT_TRUE(view.checkedItems().isEmpty());

    // A listing under way is cancelled: nothing arrives after leaving.
    view.searchforPath("*", "/");
    ASSERT_TRUE(view.isBusy());
    back->click();
    EXPECT_FALSE(view.isBusy());
    EXPECT_FALSE(view.searchController()->isRunning());
    EXPECT_TRUE(view.mSearchResult().isEmpty());
    EXPECT_EQ(backs, 2);
}

// A long "Restore to:" folder never widens the trash and search views, so the window never grows
// past the screen; the whole folder stays the destination and is at hand in the tooltip.
TEST(RestoreToFolder, ALongFolderNeverWidensTheView)
{
    ensureApplication();
    TestBundle bundle{MainBundle::Application::Windowed};
    const QString folder =
        QStringLiteral("/home/ann") + QStringLiteral("/a-rather-long-folder-name").repeated(20);
    const auto check = [&](auto &view, const char *name) {
        SCOPED_TRACE(name);
        view.show();
        view.setRestoreDestination(QStringLiteral("/home/ann"));
        QCoreApplication::processEvents();
        const int before = view.minimumSizeHint().width();
        view.setRestoreDestination(folder);
        QCoreApplication::processEvents();
        EXPECT_LE(view.minimumSizeHint().width(), before);
        EXPECT_EQ(view.restoreDestination(), folder);
        bool tipped = false;
        for (const QLabel *label : view.template findChildren<QLabel *>())
            tipped = tipped || label->toolTip() == folder;
        EXPECT_TRUE(tipped);
    };
    TrashViewController trash;
    check(trash, "trash");
    TrashDeduplicationViewController dedupTrash;
    check(dedupTrash, "deduplicated trash");
    SearchViewController search;
    check(search, "search");
}
