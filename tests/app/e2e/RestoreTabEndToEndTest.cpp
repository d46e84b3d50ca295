#include "tests/app/e2e/AppEngineWorld.h"
#include "tests/support/LoopbackService.h"
#include "tests/support/NetworkTestSupport.h"
#include "tests/app/e2e/SetWindowTicks.h"
#include "tests/support/TestBundle.h"
#include "common/account/QVSupportFileManager.h"
#include "common/network/QVEngineLink.h"
#include "app/onlinebackup/BackupViewController.h"
#include "app/onlinebackup/QVMainControllerBackupHost.h"
#include "app/onlinebackup/SelectionPaths.h"
#include "common/platform/PropertyList.h"
#include "app/restore/QVMainControllerRestoreHost.h"
#include "app/restore/RemoteViewController.h"
#include "app/restore/RestoreDestination.h"
#include "app/restore/TrustedDeviceGate.h"
#include "app/restore/TwoStepVerificationWindow.h"
#include "app/shell/QVMainController.h"
#include "app/shell/QVSignInBridge.h"
#include "app/signin/QVAccountFiles.h"
#include "app/signin/QVLoginPanel.h"
#include "app/views/QVAlertPresenter.h"
#include <QDirIterator>
#include <QTreeView>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

using namespace e2etest;

const QString kUser = QStringLiteral("restorer@example.com");
const QString kPassword = QStringLiteral("tab pass");

} // namespace

// The application offscreen signs in to the stand-in service and the real engine backs a folder
// up. In the restore tab the test opens the account's tree down to that folder, ticks it, sets a
// destination and presses Restore; the account is not trusted yet, so it types the mailed code;
// the engine restores the folder and the files equal the originals byte for byte.
TEST(RestoreTabEndToEnd, ATickedFolderIsRestoredAfterTheMailedCode)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the engine runs only as root";
    AppEngineWorld world;
    world.startWithTabs(kUser, kPassword, [](QVMainControllerOptions &options) {
        options.backupTab = &QVMainControllerBackupHost::makeTab;
        options.restoreTab = &QVMainControllerRestoreHost::makeTab;
    });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    LoopbackService &service = *world.service;
    TestBundle &bundle = *world.bundle;
    AnswerYes &answer = world.answer;
    std::unique_ptr<QVMainController> &controller = world.controller;
    std::unique_ptr<QVSignInBridge> &bridge = world.bridge;
    auto *view = dynamic_cast<BackupViewController *>(controller->views().backup);
    ASSERT_NE(view, nullptr);
    world.signInPlain(kUser, kPassword);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    // A small folder; the system-name filter is off so that the test's temporary home shows.
    const QString sample = bundle.home() + "/Documents/RestoreSample";
    // Enough files for progress to go on after the engine's lists are complete.
    QMap<QString, QByteArray> files{{"/a.txt", "first file\n"}, {"/Inner/b.bin", QByteArray(70000, '\x5a') + "end"}};
    writeSample(bundle, sample, files);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    tickInSetWindow(*controller, *view, sample);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    view->startBackupImmdtly()->click();
    ASSERT_TRUE(nettest::waitFor([&] { return view->mBackupCancelPanel()->isVisible(); }, 180000))
        << "no backup summary; alerts: " << answer.shown.join(" | ").toStdString();
    view->mBackupCancelPanel()->hide();

    // The restore tab: down the account's tree to the folder.
    auto *restore = dynamic_cast<RemoteViewController *>(controller->views().restore);
    ASSERT_NE(restore, nullptr);
    controller->mTabViewController()->displayRemoteView();
    QApplication::processEvents();
    RestoreTreeModel *model = restore->treeModel();
    const QStringList wanted = sample.split('/', Qt::SkipEmptyParts);
    // Down a fresh listing of the account's tree to the folder; a finished backup lists the tree
    // anew, so a node found before it is gone after it.
    const auto openFolder = [&]() -> TreeViewNode * {
        restore->refresh({});
        if (!nettest::waitFor([&] { return model->runningListings() == 0; }, 60000)) {
            ADD_FAILURE() << "the account's tree was not listed";
            return nullptr;
        }
        TreeViewNode *node = model->treeViewController().mRootItem();
        for (int depth = 0; depth < 20 && node && !node->fullPath().endsWith("/Documents/RestoreSample"); ++depth) {
            const QList<TreeViewNodePtr> &children = node->loadedChildren();
            // The path's own folders, below whatever the account puts in front of them (the computer).
            TreeViewNode *next = nullptr;
            for (const TreeViewNodePtr &child : children)
                if (!next && wanted.contains(child->relativePath) && !child->isAFile)
                    next = child.get();
            for (const TreeViewNodePtr &child : children)
                if (!next && depth == 0 && !child->isAFile && !child->relativePath.startsWith("backup_restore_logs"))
                    next = child.get();
            if (!next) {
                QStringList names;
                for (const TreeViewNodePtr &child : children)
                    names << child->relativePath;
                ADD_FAILURE() << "under '" << node->fullPath().toStdString() << "': "
                              << names.join(", ").toStdString() << " looking for " << sample.toStdString();
                return nullptr;
            }
            node = next;
            if (node->fullPath().endsWith("/Documents/RestoreSample"))
                break;
            const QModelIndex index = model->indexForNode(node);
            restore->outlineView()->expand(index);
            model->fetchMore(index);
            if (!nettest::waitFor([&] { return model->runningListings() == 0; }, 60000)) {
                ADD_FAILURE() << "no listing of " << node->fullPath().toStdString();
                return nullptr;
            }
        }
        return node;
    };
    TreeViewNode *folder = openFolder();
    ASSERT_NE(folder, nullptr);
    ASSERT_TRUE(folder->fullPath().endsWith("/Documents/RestoreSample"));
    const QModelIndex box = model->indexForNode(folder, model->columnFor("checkBox"));
    restore->outlineView()->scrollTo(box);
    QApplication::processEvents();
    const QRect boxCell = restore->outlineView()->visualRect(box);
    ASSERT_TRUE(boxCell.isValid());
    QTest::mouseClick(restore->outlineView()->viewport(), Qt::LeftButton, {}, boxCell.center());
    ASSERT_EQ(folder->checkState(), TreeViewNode::kOn);

    const QString destination = bundle.root() + "/restored";
    QDir().mkpath(destination);
    // Chosen as the destination button would: saved, since every restore reads the saved one.
    ASSERT_TRUE(
        RestoreDestination(QVAccountFiles::catalogue(QVAccountFiles::UserFolder)).choose(destination));
    restore->setRestoreDestination(destination);
    const int mailed = service.trustedMail().size();
    restore->restoreButton()->click();
    ASSERT_TRUE(nettest::waitFor([&] {
        TrustedDeviceGate *gate = restore->trustedDeviceGate();
        return gate && gate->window() && gate->window()->isVisible() && service.trustedMail().size() > mailed;
    }, 60000)) << "no code window; alerts: " << answer.shown.join(" | ").toStdString();
    TwoStepVerificationWindow *window = restore->trustedDeviceGate()->window();
    window->twoStepVerificationCodeTextField->setText(service.trustedMail().last().value("code").toString());
    window->twoStepTrustButton->click();
    ASSERT_TRUE(nettest::waitFor([&] { return restore->restoreSummaryPanel()->isVisible(); }, 180000))
        << "no restore summary; alerts: " << answer.shown.join(" | ").toStdString();
    EXPECT_TRUE(restore->restoreSummaryTextView()->toPlainText().contains("Files restored now: 2"))
        << restore->restoreSummaryTextView()->toPlainText().toStdString();

    const auto expectRestored = [](const QString &where, const QMap<QString, QByteArray> &wanted) {
        for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
            QString found;
            QDirIterator walk(where, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (walk.hasNext()) {
                const QString path = walk.next();
                if (path.endsWith("/RestoreSample" + it.key()))
                    found = path;
            }
            ASSERT_FALSE(found.isEmpty()) << it.key().toStdString();
            QFile file(found);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), it.value()) << it.key().toStdString();
        }
    };
    expectRestored(destination, files);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    // One file changes and is backed up again; "2nd Most Recent" on the folder brings back its
    // older bytes (the unchanged file has one version: its only one), and the now trusted
    // computer is asked for no code.
    restore->restoreSummaryPanel()->hide();
    QFile changed(sample + "/a.txt");
    ASSERT_TRUE(changed.open(QIODevice::WriteOnly | QIODevice::Truncate));
    changed.write("second version of the first file\n");
    changed.close();
    view->startBackupImmdtly()->click();
    ASSERT_TRUE(nettest::waitFor([&] { return view->mBackupCancelPanel()->isVisible(); }, 180000))
        << "no second backup summary; alerts: " << answer.shown.join(" | ").toStdString();
    view->mBackupCancelPanel()->hide();
    const QString older = bundle.root() + "/older";
    QDir().mkpath(older);
    ASSERT_TRUE(RestoreDestination(QVAccountFiles::catalogue(QVAccountFiles::UserFolder)).choose(older));
    restore->setRestoreDestination(older);
    const int mailedBefore = service.trustedMail().size();
    folder = openFolder();
    ASSERT_NE(folder, nullptr);
    restore->restoreFolderVersion(1, folder);
    ASSERT_TRUE(nettest::waitFor([&] { return restore->restoreSummaryPanel()->isVisible(); }, 180000))
        << "no summary of the version restore; alerts: " << answer.shown.join(" | ").toStdString();
    EXPECT_EQ(service.trustedMail().size(), mailedBefore) << "a trusted computer is asked for no code";
    expectRestored(older, files);

    bridge.reset();
    controller.reset();
    qunsetenv("ZP_CONSOLE_USER");
}
