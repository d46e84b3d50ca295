// The search and trash pages in the main window: built by their factories, set up at sign-in.
#include "ShellTestSupport.h"
#include "TestBundle.h"

#include "account/User.h"
#include "restore/QVMainControllerRestoreHost.h"
#include "restore/RemoteViewController.h"
#include "search/SearchViewController.h"
#include "shell/QVMainController.h"
#include "trash/AccountListPages.h"
#include "trash/DedupTrashViewController.h"
#include "trash/TrashViewController.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

struct RecordingPresenter : QVAlertPresenter {
    QStringList messages;
    int present(const QVAlertRequest &request) override
    {
        messages << request.message;
        return 1;
    }
};

} // namespace

TEST(AccountListPages, ThePagesReplaceThePlaceholdersAndAreSetUpAtSignIn)
{
    shelltest::ensureApplication();
    TestBundle bundle{MainBundle::Application::Windowed};
    User::sharedUser()->setUserName(QStringLiteral("alice"));
    User::sharedUser()->setVornUser(true);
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
    DedupTrashViewController *dedup = nullptr;
    for (QWidget *child : window->findChildren<QWidget *>())
        if (!dedup)
            dedup = dynamic_cast<DedupTrashViewController *>(child);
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
