// zp-screenshots OUTDIR: runs the windowed application offscreen against the real engine and the
// stand-in service (started as the demo starts them), signs in through the sign-in panel, backs
// up a small folder, restores it and shoots each view while it holds that run's data. Root only:
// the engine serves the whole machine.
#include "tests/app/e2e/AppEngineWorld.h"
#include "tests/app/e2e/SetWindowTicks.h"
#include "tests/tools/ShotSupport.h"

#include "app/localbackup/LocalBackupTab.h"
#include "app/onlinebackup/BackupViewController.h"
#include "app/onlinebackup/QVMainControllerBackupHost.h"
#include "app/restore/QVMainControllerRestoreHost.h"
#include "app/restore/RemoteViewController.h"
#include "app/restore/RestoreDestination.h"
#include "app/restore/RestoreTreeModel.h"
#include "app/restore/TrustedDeviceGate.h"
#include "app/restore/TwoStepVerificationWindow.h"
#include "app/scheduler/SchedulerTab.h"
#include "app/search/SearchViewController.h"
#include "app/settings/SettingsTab.h"
#include "app/settings/SettingsViewController.h"
#include "app/signin/QVAccountFiles.h"
#include "app/signin/QVLoginPanel.h"
#include "app/trash/AccountListPages.h"
#include "app/trash/TrashViewController.h"
#include "app/views/ProgressViewController.h"
#include "common/network/QVEngineLink.h"
#include "common/ui/ProxySettingsWindow.h"
#include "tests/support/NetworkTestSupport.h"
#include "tests/support/SearchViewControllerTestAccess.h"
#include "tests/support/TreeModelTestAccess.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextStream>
#include <QTreeView>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace e2etest;

const QString kUser = QStringLiteral("demo@example.com");
const QString kPassword = QStringLiteral("demo password");

QString gOutDir;

QString shot(const QString &name)
{
    return gOutDir + QLatin1Char('/') + name + QStringLiteral(".png");
}

void saveShot(QWidget *window, const QString &name)
{
    EXPECT_TRUE(save(window, shot(name))) << name.toStdString();
}

// A grab at once: a state that lasts only while the engine works.
void grabNow(QWidget *window, const QString &name)
{
    EXPECT_TRUE(window->grab().save(shot(name), "PNG")) << name.toStdString();
}

// Grabs the window while a transfer runs, again each time its percentage (`percent`) rises, so the
// picture kept is the last one before `ended`, with the most done; a run that shows no percentage
// before its end is said so. The engine's progress often comes just before its end: each message
// is looked at once the views have taken it, not only between polls.
void shootWhileRunning(QWidget *window, const QString &name, QVEngineLink *link, const std::function<int()> &percent,
                       const std::function<bool()> &ended)
{
    int shown = 0;
    bool grabbed = false;
    const auto look = [&] {
        const int now = percent();
        if (!ended() && now > shown) {
            shown = now;
            grabbed = true;
            grabNow(window, name);
        }
    };
    // Without a percentage yet, the first message of the run still shows the view at work.
    const QMetaObject::Connection watch =
        link ? QObject::connect(link, &QVEngineLink::progressReceived, window,
                                [&](const QVariantMap &) {
                                    if (!grabbed && !ended()) {
                                        grabbed = true;
                                        grabNow(window, name);
                                    }
                                    look();
                                })
             : QMetaObject::Connection();
    const bool done = nettest::waitFor(
        [&] {
            if (ended())
                return true;
            look();
            return false;
        },
        300000);
    QObject::disconnect(watch);
    ASSERT_TRUE(done);
    if (shown == 0)
        QTextStream(stderr) << "The run ended before " << name << " showed any progress\n";
}

// The sample folder: a few notes, two reports and some pictures.
QMap<QString, QByteArray> sampleFiles()
{
    QMap<QString, QByteArray> files{
        {QStringLiteral("/Notes/read me.txt"), "A sample folder, backed up and restored.\n"},
        {QStringLiteral("/Notes/ideas.txt"), "Back up before the trip.\n"},
        {QStringLiteral("/Reports/2026/q3 report.csv"), "quarter,total\nq3,40\n"},
        {QStringLiteral("/Reports/2026/q4 report.csv"), "quarter,total\nq4,42\n"},
    };
    // Enough files that the running views show the run's percentage for a while.
    for (int i = 1; i <= 30; ++i)
        files.insert(QStringLiteral("/Notes/Journal/day %1.txt").arg(i, 2, 10, QLatin1Char('0')),
                     QStringLiteral("Day %1: backed up.\n").arg(i).toUtf8().repeated(i));
    for (int i = 1; i <= 6; ++i) {
        QByteArray picture;
        picture.reserve(512 * 1024);
        for (int b = 0; b < 512 * 1024; ++b)
            picture.append(char((b * 7919 + i) & 0xff));
        files.insert(QStringLiteral("/Pictures/photo-%1.raw").arg(i, 2, 10, QLatin1Char('0')), picture);
    }
    return files;
}

// Down a fresh listing of the account's tree to `folder` (its full local path, below the
// computer's own folder).
TreeViewNode *openRestoreFolder(RemoteViewController &restore, const QString &folder)
{
    RestoreTreeModel *model = restore.treeModel();
    restore.refresh({});
    if (!nettest::waitFor([&] { return model->runningListings() == 0; }, 60000))
        return nullptr;
    const QStringList wanted = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    TreeViewNode *node = model->treeViewController().mRootItem();
    const QString tail = QStringLiteral("/Documents/Sample");
    for (int depth = 0; depth < 30 && node && !node->fullPath().endsWith(tail); ++depth) {
        TreeViewNode *next = nullptr;
        for (const TreeViewNodePtr &child : node->loadedChildren())
            if (!next && wanted.contains(child->relativePath) && !child->isAFile)
                next = child.get();
        for (const TreeViewNodePtr &child : node->loadedChildren())
            if (!next && depth == 0 && !child->isAFile &&
                !child->relativePath.startsWith(QLatin1String("backup_restore_logs")))
                next = child.get();
        node = next;
        if (!node || node->fullPath().endsWith(tail))
            break;
        const QModelIndex index = model->indexForNode(node);
        restore.outlineView()->expand(index);
        model->fetchMore(index);
        if (!nettest::waitFor([&] { return model->runningListings() == 0; }, 60000))
            return nullptr;
    }
    return node;
}

} // namespace

TEST(Screenshots, OfARealBackupAndRestore)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the engine runs only as root";
    AppEngineWorld world;
    QPointer<SearchViewController> search;
    QPointer<TrashViewController> trash;
    world.startWithTabs(kUser, kPassword, [&](QVMainControllerOptions &options) {
        options.backupTab = &QVMainControllerBackupHost::makeTab;
        options.restoreTab = &QVMainControllerRestoreHost::makeTab;
        options.localTab = &LocalBackupTab::makeTab;
        options.settingsTab = &SettingsTab::makeTab;
        options.schedulerTab = &SchedulerTab::makeTab;
        options.searchView = [&](QVMainController &controller) {
            const QVListPageParts parts = AccountListPages::searchPage(controller);
            search = dynamic_cast<SearchViewController *>(parts.page);
            return parts;
        };
        options.trashView = [&](QVMainController &controller) {
            const QVListPageParts parts = AccountListPages::trashPage(controller);
            trash = dynamic_cast<TrashViewController *>(parts.page);
            return parts;
        };
    });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    QVMainController &controller = *world.controller;
    QWidget *window = controller.mainWindow();
    window->resize(1000, 680);
    QVTabViewController *tabs = controller.mTabViewController();
    auto *backup = dynamic_cast<BackupViewController *>(controller.views().backup);
    auto *restore = dynamic_cast<RemoteViewController *>(controller.views().restore);
    auto *settings = dynamic_cast<SettingsViewController *>(controller.views().settings);
    ASSERT_TRUE(backup && restore && settings && search && trash);

    // The sign-in panel with the account typed in, as a user is about to press Sign In.
    world.bridge->start();
    QVLoginPanel *login = world.bridge->panel();
    login->userField()->setText(kUser);
    login->passwordField()->setText(kPassword);
    saveShot(window, QStringLiteral("signin"));
    login->signInButton()->click();
    ASSERT_TRUE(nettest::waitFor(
        [&] { return !world.bridge->login().isValidating() && world.bridge->login().isPerformLoginDone(); },
        60000))
        << world.bridge->login().lastError().toStdString();
    ASSERT_TRUE(nettest::waitFor([&] { return controller.connected(); }, 30000));
    // The account's files are sent as they are (no deduplication), as in the demo.
    ASSERT_TRUE(PropertyList::write(
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::UserInfoPath),
        QVariantMap{{QStringLiteral("dedup"), QStringLiteral("off")}}));
    // The account's quota arrives from the service a moment after the sign-in.
    nettest::waitFor([&] { return tabs->mQuotaLable->text() != QLatin1String("Calculating Quota..."); }, 15000);
    saveShot(window, QStringLiteral("main-window"));
    {
        const QWidget *list = tabs->mTableView;
        const int width = list->mapTo(tabs, QPoint(list->width(), 0)).x() + 8;
        EXPECT_TRUE(
            tabs->grab(QRect(0, 0, width, tabs->height())).save(shot(QStringLiteral("sidebar")), "PNG"));
    }

    // The folder goes into the set through the set window, as a user ticks it.
    const QString sample = world.bundle->home() + QStringLiteral("/Documents/Sample");
    const QMap<QString, QByteArray> files = sampleFiles();
    writeSample(*world.bundle, sample, files);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    tickInSetWindow(controller, *backup, sample);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    settle(1000);
    saveShot(window, QStringLiteral("online-backup"));

    // A real backup of the folder: the tab while it runs, then its summary.
    ProgressViewController *panel = backup->mProgressViewController();
    backup->startBackupImmdtly()->click();
    shootWhileRunning(
        window, QStringLiteral("online-backup-running"), controller.TCPwithDaemon(),
        [&] { return panel->progressBar()->value(); },
        [&] { return backup->mBackupCancelPanel()->isVisible(); });
    ASSERT_TRUE(nettest::waitFor([&] { return backup->mBackupCancelPanel()->isVisible(); }, 300000))
        << "no backup summary; alerts: " << world.answer.shown.join(QStringLiteral(" | ")).toStdString();
    saveShot(backup->mBackupCancelPanel(), QStringLiteral("online-backup-summary"));
    backup->mBackupCancelPanel()->hide();

    // The restore tab down to the backed-up folder, ticked; a destination; Restore. The computer
    // is not trusted yet: the code the service mailed goes into the code window.
    tabs->displayRemoteView();
    TreeViewNode *folder = openRestoreFolder(*restore, sample);
    ASSERT_NE(folder, nullptr) << "the backed-up folder is not in the account's tree";
    RestoreTreeModel *model = restore->treeModel();
    const QModelIndex box = model->indexForNode(folder, model->columnFor(QStringLiteral("checkBox")));
    restore->outlineView()->scrollTo(box);
    QApplication::processEvents();
    QTest::mouseClick(restore->outlineView()->viewport(), Qt::LeftButton, {},
                      restore->outlineView()->visualRect(box).center());
    const QString destination = world.bundle->root() + QStringLiteral("/Restored");
    QDir().mkpath(destination);
    // Chosen as the destination button would: saved, since every restore reads the saved one.
    ASSERT_TRUE(
        RestoreDestination(QVAccountFiles::catalogue(QVAccountFiles::UserFolder)).choose(destination));
    restore->setRestoreDestination(destination);
    saveShot(window, QStringLiteral("restore"));
    const int mailed = world.service->trustedMail().size();
    restore->restoreButton()->click();
    ASSERT_TRUE(nettest::waitFor(
        [&] {
            TrustedDeviceGate *gate = restore->trustedDeviceGate();
            return gate && gate->window() && gate->window()->isVisible() &&
                   world.service->trustedMail().size() > mailed;
        },
        60000))
        << "no code window; alerts: " << world.answer.shown.join(QStringLiteral(" | ")).toStdString();
    TwoStepVerificationWindow *code = restore->trustedDeviceGate()->window();
    code->twoStepVerificationCodeTextField->setText(
        world.service->trustedMail().last().value("code").toString());
    saveShot(code, QStringLiteral("restore-code"));
    code->twoStepTrustButton->click();
    ProgressViewController *restorePanel = restore->progressViewController();
    shootWhileRunning(
        window, QStringLiteral("restore-running"), controller.TCPwithDaemon(),
        [&] { return restorePanel ? restorePanel->progressBar()->value() : 0; },
        [&] { return restore->restoreSummaryPanel()->isVisible(); });
    ASSERT_TRUE(nettest::waitFor([&] { return restore->restoreSummaryPanel()->isVisible(); }, 300000))
        << "no restore summary; alerts: " << world.answer.shown.join(QStringLiteral(" | ")).toStdString();
    saveShot(restore->restoreSummaryPanel(), QStringLiteral("restore-summary"));
    restore->restoreSummaryPanel()->hide();

    // The sidebar's search field finds the reports; one goes to the trash from the results.
    tabs->mSearchField->setText(QStringLiteral("*report*"));
    QTest::keyClick(tabs->mSearchField, Qt::Key_Return);
    ASSERT_TRUE(
        nettest::waitFor([&] { return !search->isBusy() && !search->mSearchResult().isEmpty(); }, 120000))
        << SearchViewControllerTestAccess::resultText(*search).toStdString();
    saveShot(window, QStringLiteral("search-view"));
    QString trashed;
    for (const FileSystemNode &item : search->mSearchResult())
        if (item.fullPath.endsWith(QLatin1String("q3 report.csv")))
            trashed = item.fullPath;
    if (!trashed.isEmpty()) {
        search->setChecked(trashed, true);
        search->deleteButton();
        nettest::waitFor([&] { return !search->isBusy(); }, 120000);
    }
    tabs->selectItem(QVTabViewController::kTrash);
    trash->searchforPath(QStringLiteral("*"), QStringLiteral("/"));
    ASSERT_TRUE(nettest::waitFor([&] { return !trash->isBusy(); }, 120000));
    saveShot(window, QStringLiteral("trash-view"));

    // The set window with the folder ticked, and the exclusions, once the runs are over.
    tabs->displayBackupView();
    backup->changeBackupset();
    FileSystemController *tree = backup->mFileSysController();
    FileSystemControllerTestAccess::waitForLoads(*tree);
    for (QString path = SelectionPaths::bootVolumePath() + sample;
         SelectionPaths::isBelow(path, SelectionPaths::volumesRoot());
         path = SelectionPaths::parentPath(path))
        if (TreeViewNode *node = tree->mController().nodeForPath(path);
            node && path != SelectionPaths::bootVolumePath() + sample)
            backup->backupsetOutline()->expand(tree->indexForNode(node));
    FileSystemControllerTestAccess::waitForLoads(*tree);
    saveShot(backup->backupsetWindow(), QStringLiteral("online-backup-set-window"));
    backup->cancelChanges();
    backup->openExcludeSettings();
    if (backup->excludeWindow()) {
        saveShot(backup->excludeWindow(), QStringLiteral("online-backup-exclusions"));
        backup->excludeWindow()->hide();
    }

    // The other tabs with the account's own settings.
    for (const auto &[item, name] :
         {std::pair{QVTabViewController::kLocalBackup, QStringLiteral("local-backup")},
          std::pair{QVTabViewController::kScheduler, QStringLiteral("scheduler")},
          std::pair{QVTabViewController::kSettings, QStringLiteral("settings")}}) {
        tabs->selectItem(item);
        saveShot(window, name);
    }
    settings->showSection(2);
    saveShot(window, QStringLiteral("settings-archive-cleanup"));
    settings->showSection(3);
    saveShot(window, QStringLiteral("settings-bandwidth"));
    ProxySettingsWindow *proxy = settings->proxyWindow();
    proxy->showWindow();
    saveShot(proxy, QStringLiteral("proxy-settings"));
    proxy->close();
    settings->showSection(0);
}

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    useFixedLook();
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: zp-screenshots OUTDIR\n";
        return 2;
    }
    gOutDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(gOutDir);
    return RUN_ALL_TESTS();
}
