// The search and trash pages in the main window: built by their factories, set up at sign-in.
#include "tests/app/shell/ShellTestSupport.h"
#include "tests/support/RecordingEnginePeer.h"
#include "tests/app/shell/RecordingViews.h"
#include "tests/support/TestBundle.h"

#include "common/account/User.h"
#include "app/foundation/AppOnlineLogController.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/restore/QVMainControllerRestoreHost.h"
#include "app/restore/RemoteViewController.h"
#include "app/search/SearchViewController.h"
#include "app/shell/QVMainController.h"
#include "app/trash/AccountListPages.h"
#include "app/trash/TrashDeduplicationViewController.h"
#include "app/trash/TrashViewController.h"
#include "common/vorn/VornDeleteController.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <unistd.h>

namespace {

struct RecordingPresenter : QVAlertPresenter {
    QStringList messages;
    QStringList titles;
    int present(const QVAlertRequest &request) override
    {
        messages << request.message;
        titles << request.title;
        return 1;
    }
};

// A main window of the real restore tab and list pages, nothing started outside the test.
QVMainControllerOptions pagesOptions()
{
    QVMainControllerOptions options;
    options.isRoot = [] { return false; };
    options.exitProcess = [](int) {};
    options.launchMonitor = [] {};
    options.relaunch = [] {};
    options.runDetached = [](const QString &, const QStringList &) {};
    options.expectedPortFileOwner = ::geteuid();
    options.useSystemBus = false;
    options.reconnectSchedule = [](int, std::function<void()>) {};
    options.restoreTab = &QVMainControllerRestoreHost::makeTab;
    options.searchView = &AccountListPages::searchPage;
    options.trashView = &AccountListPages::trashPage;
    options.dedupTrashView = &AccountListPages::dedupTrashPage;
    return options;
}

} // namespace

TEST(AccountListPages, ThePagesReplaceThePlaceholdersAndAreSetUpAtSignIn)
{
    shelltest::ensureApplication();
    TestBundle bundle{MainBundle::Application::Windowed};
    User::sharedUser()->setUserName(QStringLiteral("alice"));
    User::sharedUser()->setVornUser(true);
    QVMainControllerOptions options = pagesOptions();
    int dedupSignIns = 0;
    options.dedupTrashView = [&dedupSignIns](QVMainController &controller) {
        QVListPageParts parts = AccountListPages::dedupTrashPage(controller);
        parts.didSignIn = [inner = parts.didSignIn, &dedupSignIns] {
            inner();
            ++dedupSignIns;
        };
        return parts;
    };
    QVMainController controller(options);
    RecordingPresenter presenter;
    controller.setAlertPresenter(&presenter);
    ASSERT_TRUE(controller.awakeFromNib());
    QWidget *window = controller.mainWindow();
    // The views have no meta-object of their own: found by their C++ type.
    SearchViewController *search = nullptr;
    TrashViewController *trash = nullptr;
    for (QWidget *child : window->findChildren<QWidget *>()) {
        if (!search)
            search = dynamic_cast<SearchViewController *>(child);
        if (!trash)
            trash = dynamic_cast<TrashViewController *>(child);
    }
    ASSERT_NE(search, nullptr);
    ASSERT_NE(trash, nullptr);
    EXPECT_EQ(search->vornSearchController(), nullptr) << "set up only at sign-in";
    EXPECT_EQ(trash->searchController(), nullptr);

    EXPECT_FALSE(search->isW2Account());
    // The sign-in details reach the search view: a W2 account deletes through its own script.
    controller.loginSuccessfulWithDetails({{QStringLiteral("mappeduser"), QStringLiteral("www.alice.example")}}, {});
    EXPECT_TRUE(search->isW2Account());
    EXPECT_NE(search->vornSearchController(), nullptr);
    EXPECT_NE(trash->searchController(), nullptr);
    EXPECT_EQ(dedupSignIns, 1);

    // The search view hands its restores to the restore view: with nothing checked it asks for a
    // choice instead of saying that no restore is available; the restore view reports every end.
    search->DownloadButton();
    EXPECT_EQ(presenter.messages.value(0), "Please select a file that you wish to restore.");
    auto *restore = dynamic_cast<RemoteViewController *>(controller.views().restore);
    ASSERT_NE(restore, nullptr);
    QSignalSpy ended(restore, &RemoteViewController::restoreEnded);
    // The restore view's progress panel, lent to the search view, comes back at the end.
    ProgressViewController *panel = restore->progressViewController();
    ASSERT_NE(panel, nullptr);
    search->showProgressView();
    EXPECT_EQ(panel->parentWidget(), search->progressPane());
    restore->resetRestoreControls();
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(panel->parentWidget(), restore);
    EXPECT_TRUE(panel->isHidden()) << "no restore runs";

    // The dedup trash, when shown, lists the computer the restore view shows.
    TrashDeduplicationViewController *dedup = nullptr;
    for (QWidget *child : window->findChildren<QWidget *>())
        if (!dedup)
            dedup = dynamic_cast<TrashDeduplicationViewController *>(child);
    ASSERT_NE(dedup, nullptr);
    restore->setMRestoreDeviceId(QStringLiteral("device-2"));
    // A delete from the restore tree asked for the trash's refresh guide: shown once.
    restore->setShouldDisplayDedupTrashRfreshGuide(true);
    QEvent shown(QEvent::Show);
    QCoreApplication::sendEvent(dedup, &shown);
    EXPECT_EQ(dedup->restoreDeviceId(), "device-2");
    EXPECT_FALSE(dedup->refreshGuide()->isHidden());
    EXPECT_FALSE(restore->shouldDisplayDedupTrashRfreshGuide());

    // A refused key on a trash page reaches the shell's alert, and a put back returns to the
    // restore view behind it.
    QVTabViewController *tabs = controller.mTabViewController();
    ASSERT_NE(tabs, nullptr);
    ASSERT_TRUE(tabs->selectItem(QVTabViewController::kTrash));
    const QString keyAlert =
        "Unable to continue the operation as the private encryption key verification has failed.";
    presenter.messages.clear();
    trash->MoveToOriginalDidFailWithError("Encryption verification failed", *trash->putBackController());
    EXPECT_EQ(presenter.messages, QStringList{keyAlert});
    EXPECT_EQ(tabs->selectedTitle(), QVTabViewController::kRestore);

    // The back buttons of the search and trash pages lead to the restore view with the sidebar's
    // search field emptied.
    auto *field = tabs->findChild<QLineEdit *>(QStringLiteral("mSearchField"));
    ASSERT_NE(field, nullptr);
    for (const auto &[page, button] : {std::pair<QString, QWidget *>{QVTabViewController::kSearch, search},
                                       std::pair<QString, QWidget *>{QVTabViewController::kTrash, trash}}) {
        SCOPED_TRACE(page.toStdString());
        ASSERT_TRUE(tabs->selectItem(page));
        field->setText(QStringLiteral("report"));
        auto *back = button->findChild<QPushButton *>(page == QVTabViewController::kSearch ? "backButton"
                                                                                           : "trashBackuBtn");
        ASSERT_NE(back, nullptr);
        QTest::mouseClick(back, Qt::LeftButton);
        EXPECT_EQ(tabs->selectedTitle(), QVTabViewController::kRestore);
        EXPECT_TRUE(field->text().isEmpty());
    }
}

namespace {

// The three list pages of a signed-in main window linked to a recording engine.
struct SignedInPages {
    TestBundle bundle{MainBundle::Application::Windowed};
    RecordingPresenter presenter;
    RecordingEnginePeer peer;
    recording::Log log;
    recording::SignIn signInWindow{log, QStringLiteral("signIn")};
    std::unique_ptr<QVMainController> controller;
    SearchViewController *search = nullptr;
    TrashViewController *trash = nullptr;
    TrashDeduplicationViewController *dedup = nullptr;

    // A failed delete uploads its session log from a thread of the process-wide log keeper: it
    // ends while this test's folders are still the configured ones.
    ~SignedInPages() { app::AppOnlineLogController::SharedOnlineLogController()->waitForUploads(); }

    bool signIn()
    {
        User::sharedUser()->setUserName(QStringLiteral("alice"));
        User::sharedUser()->setVornUser(true);
        QVMainControllerOptions options = pagesOptions();
        controller = std::make_unique<QVMainController>(options);
        controller->setAlertPresenter(&presenter);
        controller->setSignInHandler(&signInWindow);
        if (!controller->awakeFromNib() || !peer.start(bundle.pathForKey(QStringLiteral("TCPPortFile"))))
            return false;
        for (QWidget *child : controller->mainWindow()->findChildren<QWidget *>()) {
            if (!search)
                search = dynamic_cast<SearchViewController *>(child);
            if (!trash)
                trash = dynamic_cast<TrashViewController *>(child);
            if (!dedup)
                dedup = dynamic_cast<TrashDeduplicationViewController *>(child);
        }
        controller->loginSuccessfulWithDetails({}, {});
        if (!search || !trash || !dedup || !search->vornSearchController() || !trash->searchController() ||
            !RecordingEnginePeer::waitFor([&] { return controller->connected(); }))
            return false;
        peer.waitForFrames(1);
        peer.clearFrames();
        presenter.messages.clear();
        log.calls.clear();
        return true;
    }

    // The sign-out the sign-in window was asked for, or empty.
    QString signOut() const
    {
        // A deleted computer's sign-out disconnects too: the most specific call names it.
        for (const char *call : {"signIn.resetLoginWindowIfComputerIsAdopted", "signIn.logoutOnMachineAdopt",
                                 "signIn.DisconnectAccount"})
            for (const QString &made : log.calls)
                if (made.startsWith(QLatin1String(call)))
                    return QString::fromLatin1(call).mid(7);
        return {};
    }

    QStringList frameTypes() const
    {
        QStringList types;
        for (const QVariantMap &frame : peer.frames())
            types << frame.value(QStringLiteral("type")).toString();
        return types;
    }
};

const char kKeyAlert[] = "Unable to continue the operation as the private encryption key verification has failed.";

} // namespace

// A failure of a search, trash listing or delete sets off its account-level reaction through the
// main window: the key alert, or a sign-out the engine hears of.
TEST(AccountListPages, FailuresOfEachPageReachTheMainWindow)
{
    shelltest::ensureApplication();
    VornDeleteController deletion;
    struct Case {
        const char *name;
        std::function<void(SignedInPages &)> fail;
        const char *alert;       // shown to the user, or empty
        QStringList engineHears; // frame types the engine receives, in order
        const char *signOut;     // the sign-out asked of the sign-in window, or empty
    };
    const Case cases[] = {
        {"search: key",
         [](SignedInPages &p) { p.search->searchDidFailWithError("encryption verification failed", *p.search->vornSearchController()); },
         kKeyAlert, {}, ""},
        {"search: computer deleted",
         [](SignedInPages &p) {
             p.search->searchDidFailWithError("Unable to proceed as device is deleted/removed.", *p.search->vornSearchController());
         },
         "", {"StopSync", "MachineDelete"}, "resetLoginWindowIfComputerIsAdopted"},
        {"search: account cancelled",
         [](SignedInPages &p) { p.search->searchDidFailWithError("account has been cancelled", *p.search->vornSearchController()); },
         "", {}, "DisconnectAccount"},
        {"trash listing: key",
         [](SignedInPages &p) { p.trash->searchDidFailWithError("encryption verification failed", *p.trash->searchController()); },
         kKeyAlert, {}, ""},
        {"trash listing: account cancelled",
         [](SignedInPages &p) { p.trash->searchDidFailWithError("account has been cancelled", *p.trash->searchController()); },
         "", {}, "DisconnectAccount"},
        {"trash delete: computer deleted",
         [&deletion](SignedInPages &p) { p.trash->deleteDidFailWithError("Unable to proceed as device is deleted/removed.", deletion); },
         "", {"StopSync", "MachineDelete"}, "resetLoginWindowIfComputerIsAdopted"},
        {"trash delete: key",
         [&deletion](SignedInPages &p) { p.trash->deleteDidFailWithError("Encryption verification failed", deletion); },
         kKeyAlert, {}, ""},
        {"dedup delete: key",
         [&deletion](SignedInPages &p) { p.dedup->deleteDidFailWithError("Encryption verification failed", deletion); },
         kKeyAlert, {}, ""},
        {"dedup delete: computer adopted elsewhere",
         [&deletion](SignedInPages &p) { p.dedup->deleteDidFailWithError("Failed to get the device information", deletion); },
         "", {}, "logoutOnMachineAdopt"},
        {"dedup delete: computer deleted, any case",
         [&deletion](SignedInPages &p) { p.dedup->deleteDidFailWithError("Unable to proceed as Device is Deleted/Removed.", deletion); },
         "", {"StopSync", "MachineDelete"}, "resetLoginWindowIfComputerIsAdopted"},
        {"dedup delete: account cancelled is no sign-out",
         [&deletion](SignedInPages &p) { p.dedup->deleteDidFailWithError("account has been cancelled", deletion); },
         "", {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SignedInPages pages;
        ASSERT_TRUE(pages.signIn());
        c.fail(pages);
        if (!c.engineHears.isEmpty()) {
            EXPECT_TRUE(pages.peer.waitForFrames(c.engineHears.size()));
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(pages.frameTypes(), c.engineHears);
        EXPECT_EQ(pages.signOut(), QString::fromUtf8(c.signOut));
        EXPECT_EQ(pages.presenter.messages.contains(QString::fromUtf8(c.alert)), *c.alert != 0)
            << pages.presenter.messages.join('|').toStdString();
    }
}

namespace {
QStringList gWarnings;
void recordWarning(QtMsgType, const QMessageLogContext &, const QString &message)
{
    gWarnings << message;
}
} // namespace

// The trash's "Restore to:" shows the restore view's folder when the page opens, and a Restore Now
// with nothing ticked only asks for a choice: no folder is made from an empty name.
TEST(AccountListPages, TheTrashRestoresToTheRestoreViewsFolderAndRestoreNowWithNothingTickedOnlyAsks)
{
    shelltest::ensureApplication();
    SignedInPages pages;
    ASSERT_TRUE(pages.signIn());
    auto *restore = dynamic_cast<RemoteViewController *>(pages.controller->views().restore);
    ASSERT_NE(restore, nullptr);
    const QString folder = pages.bundle.home() + QStringLiteral("/Quarvel Restore");
    restore->setRestoreDestination(folder);
    pages.controller->mainWindow()->show();
    pages.trash->hide();
    pages.trash->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(pages.trash->restoreDestination(), folder);
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the sign-in and the views made the restore folder before any restore";
    // A folder chosen later in another view is the trash's at its next showing, and one chosen in
    // the trash is theirs.
    const QString later = pages.bundle.home() + QStringLiteral("/Chosen Later");
    restore->setRestoreDestination(later);
    pages.trash->hide();
    pages.trash->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(pages.trash->restoreDestination(), later);
    const QString picked = pages.bundle.home() + QStringLiteral("/Picked In Trash");
    ASSERT_TRUE(QDir().mkpath(picked));
    pages.trash->setFolderChooser([picked](const QString &) { return std::optional<QString>(picked); });
    pages.trash->openPanel();
    EXPECT_EQ(pages.trash->restoreDestination(), picked);
    EXPECT_EQ(restore->restoreDestination(), picked);
    restore->setRestoreDestination(folder);
    pages.trash->hide();
    pages.trash->show();
    QCoreApplication::processEvents();

    pages.trash->setRestoreDestination(QString());
    gWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordWarning);
    pages.trash->DownloadButton();
    qInstallMessageHandler(previous);
    EXPECT_FALSE(gWarnings.join('|').contains(QStringLiteral("mkpath"))) << gWarnings.join('|').toStdString();
    EXPECT_TRUE(pages.presenter.messages.contains(QStringLiteral("Please select a file that you wish to restore.")))
        << pages.presenter.messages.join('|').toStdString();
}

// The pages' refusals carry their own titles; the others the application's name.
TEST(AccountListPages, ThePagesAlertsCarryTheirTitles)
{
    shelltest::ensureApplication();
    SignedInPages pages;
    ASSERT_TRUE(pages.signIn());
    auto *restore = dynamic_cast<RemoteViewController *>(pages.controller->views().restore);
    ASSERT_NE(restore, nullptr);
    const QString running = QStringLiteral("Restore in progress");
    const QString denied = QStringLiteral("Permission denied!");
    const QString missing = pages.bundle.home() + QStringLiteral("/no such folder");
    const auto chooseMissing = [missing](const QString &) { return std::optional<QString>(missing); };
    pages.search->setFolderChooser(chooseMissing);
    pages.trash->setFolderChooser(chooseMissing);
    pages.dedup->setFolderChooser(chooseMissing);
    struct Case {
        const char *what;
        std::function<void()> act;
        QString title;
    };
    const Case cases[] = {
        {"search, nothing ticked", [&] { pages.search->DownloadButton(); },
         ZPLocalizedString(QStringLiteral("ApplicationFullName"))},
        {"search, restore running", [&] { pages.search->DownloadButton(); }, running},
        {"trash, restore running", [&] { pages.trash->DownloadButton(); }, running},
        {"dedup trash, restore running", [&] { pages.dedup->startTrashRestore(); }, running},
        {"search, unwritable folder", [&] { pages.search->openPanel(); }, denied},
        {"trash, unwritable folder", [&] { pages.trash->openPanel(); }, denied},
        {"dedup trash, unwritable folder", [&] { pages.dedup->openPanel(); }, denied},
    };
    for (const Case &c : cases) {
        restore->setIsRestoreRunning(c.title == running);
        pages.presenter.titles.clear();
        c.act();
        EXPECT_EQ(pages.presenter.titles, QStringList{c.title}) << c.what;
    }
    restore->setIsRestoreRunning(false);
}

// The search page's delete question, shown by the application's own alert panel, names what goes;
// Enter, Escape and the close box answer No, and only a click on Yes starts the delete.
TEST(AccountListPages, TheSearchDeleteQuestionNamesItsItemsAndOnlyYesDeletes)
{
    shelltest::ensureApplication();
    SignedInPages pages;
    ASSERT_TRUE(pages.signIn());
    pages.controller->setAlertPresenter(nullptr);
    pages.controller->mainWindow()->show();
    auto *remove = pages.search->findChild<QPushButton *>(QStringLiteral("mSearchDeleteButton"));
    ASSERT_NE(remove, nullptr);
    struct Answer {
        const char *name;
        std::function<void(QMessageBox &)> give;
        bool deletes;
    };
    const auto button = [](QMessageBox &box, const QString &title) -> QAbstractButton * {
        for (QAbstractButton *b : box.buttons())
            if (b->text() == title)
                return b;
        return nullptr;
    };
    const Answer answers[] = {
        {"Enter", [](QMessageBox &box) { QTest::keyClick(&box, Qt::Key_Return); }, false},
        {"Escape", [](QMessageBox &box) { QTest::keyClick(&box, Qt::Key_Escape); }, false},
        {"close box", [](QMessageBox &box) { box.close(); }, false},
        {"Yes", [&button](QMessageBox &box) { QTest::mouseClick(button(box, QStringLiteral("Yes")), Qt::LeftButton); },
         true},
    };
    for (const Answer &a : answers) {
        SCOPED_TRACE(a.name);
        pages.search->setChecked(QStringLiteral("/Docs/b.txt"), true);
        pages.search->setChecked(QStringLiteral("/Docs/a.txt"), true);
        QString shown;
        QString enterPresses;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            poll.stop();
            shown = box->text();
            enterPresses = box->defaultButton() ? box->defaultButton()->text() : QString();
            a.give(*box);
        });
        poll.start();
        QTest::mouseClick(remove, Qt::LeftButton);
        poll.stop();
        EXPECT_EQ(shown, "Would you like to delete the selected item(s)?\n\n/Docs/a.txt\n/Docs/b.txt");
        EXPECT_EQ(enterPresses, "No");
        EXPECT_EQ(remove->isEnabled(), !a.deletes) << "a delete started";
        EXPECT_EQ(pages.search->checkedItems().isEmpty(), a.deletes);
    }
}
