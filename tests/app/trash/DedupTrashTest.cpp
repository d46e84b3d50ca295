// The dedup trash view offscreen against the real stand-ins: the trash tree listed through the
// engine, ticks kept in the trash's set files, put back, empty trash and the restore hand-over.
#include "tests/standins/StandinHarness.h"
#include "tests/standins/StandinSignedInAccount.h"
#include "tests/support/AppViewsTestAccess.h"
#include "tests/support/NetworkTestSupport.h"
#include "tests/support/RecordingRestoreTarget.h"
#include "tests/support/RecordingSessionHandOff.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TrashDeduplicationViewControllerTestAccess.h"
#include "tests/support/TreeModelTestAccess.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "app/foundation/AppOnlineLogController.h"
#include "app/onlinebackup/TreeViewNode.h"
#include "common/platform/PropertyList.h"
#include "app/restore/RestoreSetFiles.h"
#include "app/restore/RestoreTreeModel.h"
#include "app/trash/TrashDeduplicationViewController.h"
#include "common/utility/ZPUtilityBase.h"
#include "common/vorn/VornOperation.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>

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
    new QApplication(argc, argv);
}

bool waitFor(const std::function<bool()> &done)
{
    return nettest::waitFor(done, 60000);
}

QStringList childNames(TreeViewNode *folder)
{
    QStringList names;
    if (folder)
        for (const TreeViewNodePtr &child : folder->loadedChildren())
            names << child->fullPath();
    names.sort();
    return names;
}

} // namespace

TEST(DedupTrash, MovedItemsAndTheVersionsItem)
{
    struct Case {
        const char *reported;
        bool newFlow;
        const char *path;
    };
    for (const Case &c : {Case{"/MacBook/Docs/a.txt", false, "Docs/a.txt"}, Case{"/Docs/a.txt", true, "Docs/a.txt"},
                          Case{"/MacBook//Docs/./b", false, "Docs/b"}, Case{"/MacBook", false, ""}})
        EXPECT_EQ(TrashDeduplicationViewController::treePathOfMovedItem(c.reported, c.newFlow), c.path) << c.reported;

    auto node = [](bool file, const QString &version) {
        return std::make_shared<TreeViewNode>("x", nullptr, 0, !file, "1", version, QVariant());
    };
    EXPECT_TRUE(TrashDeduplicationViewController::offersVersions(node(true, "2").get(), true));
    EXPECT_FALSE(TrashDeduplicationViewController::offersVersions(node(true, "1").get(), true));
    EXPECT_FALSE(TrashDeduplicationViewController::offersVersions(node(false, "3").get(), true));
    EXPECT_FALSE(TrashDeduplicationViewController::offersVersions(node(true, "3").get(), false));
}

class DedupTrashView : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        ASSERT_TRUE(account.signIn());
        // The newer database flow: the trash tree without a device folder.
        User::sharedUser()->setIsNewDBVornUser(true);
    }
    void TearDown() override
    {
        User::sharedUser()->setIsNewDBVornUser(false);
        StandinSignedInAccount::signOut();
    }

    void prepare(TrashDeduplicationViewController &view)
    {
        view.setOperationPreparer([](VornOperation &operation) {
            operation.setExecutorPath(StandinHarness::binary("qvornutil"));
            operation.commandExe().setFinishDelay(std::chrono::milliseconds(0));
        });
        view.setAlert([this](const QString &text, const QString &) { alerts << text; });
        view.setLogNotifier([this](const QString &, const QString &object, const QVariantMap &info) {
            notes << object + ":" + info.value("opType").toString() + ":" + info.value("Status").toString();
        });
        view.setLogReporter([this](const QVariantMap &report) {
            reports << report.value("operationType").toString() + ":" + report.value("operationStatus").toString();
        });
        view.setSessionHandOff(recordingSessionHandOff(sessions));
        view.initializers();
    }

    // Lists the trash and opens `folder` (a top-level one).
    TreeViewNode *listed(TrashDeduplicationViewController &view, const QString &folder)
    {
        view.displayTrashDedupView();
        EXPECT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view.treeModel()));
        TreeViewController &tree = view.treeModel()->treeViewController();
        TreeViewNode *node = tree.nodeForPath(folder);
        if (!node)
            return nullptr;
        view.treeModel()->fetchMore(view.treeModel()->indexForNode(node));
        EXPECT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view.treeModel()));
        return tree.nodeForPath(folder);
    }

    // Toggles the item's check box as a click does.
    void tick(TrashDeduplicationViewController &view, const QString &path)
    {
        RestoreTreeModel *model = view.treeModel();
        ASSERT_TRUE(model->setData(
            RestoreTreeModelTestAccess::indexForPath(*model, path, model->columnFor("checkBox")), Qt::Checked,
            Qt::CheckStateRole));
    }

    StandinHarness h;
    StandinSignedInAccount account{h};
    TestBundle bundle{MainBundle::Application::Windowed,
                      QVariantMap{{"ExecuterPathVorn", StandinHarness::binary("qvornutil")}}};
    QStringList alerts, notes, reports, sessions;
};

TEST(DedupTrash, APutBackRefusedForTheKeyShowsTheKeyAlertAndGoesBackToTheRestoreView)
{
    ensureApplication();
    TestBundle bundle{MainBundle::Application::Windowed};
    for (const char *error : {"Encryption verification failed", "qvornutil: no such item"}) {
        SCOPED_TRACE(error);
        TrashDeduplicationViewController view;
        QStringList fired;
        SearchFailureActions actions;
        actions.encryptionMismatch = [&] { fired << "key"; };
        view.setFailureActions(actions);
        view.setBackAction([&] { fired << "back"; });
        VornMoveToOriginalController operation;
        view.MoveToOriginalDidFailWithError(error, operation);
        EXPECT_EQ(fired.join(","), QString(error).startsWith("Encryption") ? "key,back" : "");
        EXPECT_EQ(app::AppOnlineLogController::SharedOnlineLogController()->operationStatus(), "Failure");
    }
}

TEST(DedupTrash, TheRefreshGuideShowsUnderTheRefreshButtonUntilItsTimeEnds)
{
    ensureApplication();
    TestBundle bundle{MainBundle::Application::Windowed};
    TrashDeduplicationViewController view;
    QLabel *guide = view.refreshGuide();
    ASSERT_NE(guide, nullptr);
    EXPECT_TRUE(guide->isHidden());
    view.displayRefreshGuide(true);
    EXPECT_FALSE(guide->isHidden());
    EXPECT_TRUE(view.refreshGuideTimer()->isActive());
    EXPECT_EQ(view.refreshGuideTimer()->interval(), 10000);
    // Its time ends: the guide goes.
    QMetaObject::invokeMethod(view.refreshGuideTimer(), "timeout", Qt::DirectConnection);
    EXPECT_TRUE(guide->isHidden());
    view.displayRefreshGuide(true);
    view.displayRefreshGuide(false);
    EXPECT_TRUE(guide->isHidden());
    EXPECT_FALSE(view.refreshGuideTimer()->isActive());
}

TEST_F(DedupTrashView, TicksArePutBackAndTheTrashIsEmptied)
{
    ASSERT_TRUE(account.trash({"/Docs/a.txt", "/Docs/b.txt", "/Other/c.txt"}));
    TrashDeduplicationViewController view;
    prepare(view);
    TreeViewNode *docs = listed(view, "/Docs");
    ASSERT_NE(docs, nullptr) << childNames(view.treeModel()->treeViewController().mRootItem()).join(",").toStdString();
    EXPECT_EQ(childNames(docs), (QStringList{"/Docs/a.txt", "/Docs/b.txt"}));
    EXPECT_FALSE(TrashDeduplicationViewControllerTestAccess::placeholderShown(view));
    // The outline shows them as the folder's rows.
    QAbstractItemModel *shown = view.outlineView()->model();
    const QModelIndex docsRow = view.treeModel()->indexForNode(docs);
    const int name = view.treeModel()->columnFor("Name");
    ASSERT_EQ(shown->rowCount(docsRow), 2);
    QStringList rows;
    for (int row = 0; row < 2; ++row)
        rows << shown->index(row, name, docsRow).data(Qt::ToolTipRole).toString();
    rows.sort();
    EXPECT_EQ(rows, (QStringList{"/Docs/a.txt", "/Docs/b.txt"}));

    // Nothing ticked: put back refuses.
    view.performPutBackOperation();
    EXPECT_EQ(alerts, QStringList{"Please select a file/folder that you wish to putback."});

    // A tick lands in the trash's set files at once.
    tick(view, "/Docs/a.txt");
    const QString pathsFile = RestoreSetFiles::pathsFile(RestoreSetFiles::Kind::DedupTrash);
    const QString sizeFile = RestoreSetFiles::sizeFile(RestoreSetFiles::Kind::DedupTrash);
    EXPECT_EQ(PropertyList::readDictionary(pathsFile).keys(), QStringList{"/Docs/a.txt"});
    ASSERT_EQ(PropertyList::read(sizeFile).toList().size(), 1);
    EXPECT_EQ(PropertyList::read(sizeFile).toList().first().toMap().value("FileType").toString(), "File");

    view.performPutBackOperation();
    EXPECT_EQ(TrashDeduplicationViewControllerTestAccess::operationText(view), "Moving...");
    ASSERT_TRUE(
        waitFor([&] { return TrashDeduplicationViewControllerTestAccess::operationText(view).isEmpty(); }));
    EXPECT_EQ(childNames(docs), QStringList{"/Docs/b.txt"});
    EXPECT_FALSE(QFile::exists(pathsFile)) << "the put-back item left the set, and with it the files";
    EXPECT_FALSE(QFile::exists(sizeFile));
    const QString log = QString::fromUtf8(TestFiles::readOrMissing(view.putBackSessionFilePath()));
    EXPECT_TRUE(log.contains("PutBack Operation")) << log.toStdString();
    EXPECT_TRUE(log.contains("\nMoved Content:\n/Docs/a.txt\n"));
    EXPECT_TRUE(log.contains("Moved file Docs/a.txt"));
    EXPECT_TRUE(log.contains("Moved successfully"));
    EXPECT_EQ(notes, (QStringList{"PutbackOperationDidFail:PutBack:Inprogress", "PutbackOperationDidFail:PutBack:Success"}));
    EXPECT_EQ(reports, QStringList{"PutBack:Success"});
    EXPECT_EQ(sessions, (QStringList{"upload:Move to Original", "record:PutBack:1:0:" +
                                                                      QFileInfo(view.putBackSessionFilePath()).fileName()}));
    EXPECT_EQ(account.putBackDirectly("/Docs/a.txt"), 23) << "back in place, no longer in the trash";
    // The shell uploads the keeper's session: it names what went back.
    app::AppOnlineLogController *keeper = app::AppOnlineLogController::SharedOnlineLogController();
    const QString putBackUpload = QString::fromUtf8(TestFiles::readOrMissing(keeper->OperationSessionFile()));
    EXPECT_TRUE(putBackUpload.contains("1 item Moved to original location successfully"))
        << putBackUpload.toStdString();

    // Empty trash: "No" starts nothing and writes no log; "Yes" empties it and lists it again.
    tick(view, "/Docs/b.txt");
    bool answer = false;
    QStringList questions;
    view.setQuestion([&](const QString &question) {
        questions << question;
        return answer;
    });
    view.performEmptyTrash();
    EXPECT_FALSE(view.isEmptyTrashInProgress());
    EXPECT_TRUE(view.deleteSessionFilePath().isEmpty());
    EXPECT_EQ(questions, QStringList{"Your trash items will be automatically deleted within 30 days.\n Would you like "
                                     "to empty the trash items completely?"});
    answer = true;
    view.performEmptyTrash();
    EXPECT_TRUE(view.isEmptyTrashInProgress());
    EXPECT_EQ(TrashDeduplicationViewControllerTestAccess::operationText(view), "Deleting...");
    ASSERT_TRUE(waitFor([&] { return !view.isEmptyTrashInProgress(); }));
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view.treeModel()));
    EXPECT_TRUE(childNames(view.treeModel()->treeViewController().mRootItem()).isEmpty());
    EXPECT_TRUE(TrashDeduplicationViewControllerTestAccess::placeholderShown(view));
    EXPECT_FALSE(QFile::exists(pathsFile));
    const QString deleteLog = QString::fromUtf8(TestFiles::readOrMissing(view.deleteSessionFilePath()));
    EXPECT_TRUE(deleteLog.contains("\nDelete Content:\n/\n")) << deleteLog.toStdString();
    EXPECT_TRUE(deleteLog.contains("Emptied Trash successfully"));
    EXPECT_EQ(reports.last(), "Delete:Success");
    // Emptying counts no items: the record shows dashes.
    EXPECT_EQ(sessions.mid(2), (QStringList{"upload:Delete", "record:Delete:0:0:" +
                                                                 QFileInfo(view.deleteSessionFilePath()).fileName() + ":-"}));
    const QString deleteUpload = QString::fromUtf8(TestFiles::readOrMissing(keeper->OperationSessionFile()));
    EXPECT_TRUE(deleteUpload.contains("Emptied Trash")) << deleteUpload.toStdString();
    EXPECT_EQ(keeper->operationStatus(), "Success");
    EXPECT_EQ(account.putBackDirectly("/Docs/b.txt"), 23) << "gone for good";
    EXPECT_EQ(account.putBackDirectly("/Other/c.txt"), 23);
}

TEST_F(DedupTrashView, RestoreHandsTheSetOrAVersionToTheRestoreView)
{
    ASSERT_TRUE(account.trash({"/Docs/a.txt"}));
    TrashDeduplicationViewController view;
    prepare(view);
    ASSERT_NE(listed(view, "/Docs"), nullptr);

    view.startTrashRestore();
    EXPECT_EQ(alerts, QStringList{"Restore is not available."});
    RecordingRestoreTarget target;
    view.setRestoreTarget(&target);
    view.startTrashRestore();
    EXPECT_EQ(alerts.last(), "Please select a file/folder that you wish to restore.");
    tick(view, "/Docs/a.txt");
    target.running = true;
    view.startTrashRestore();
    EXPECT_EQ(alerts.last(), "Unable to proceed as another instance of the restore operation is underway.");
    EXPECT_TRUE(target.calls.isEmpty());
    target.running = false;
    view.startTrashRestore();
    EXPECT_EQ(target.calls, (QStringList{"trash tree", "local=0", "start 5"}));
    EXPECT_FALSE(TrashDeduplicationViewControllerTestAccess::restoreButtonEnabled(view));
    view.restoreDidEnd();
    EXPECT_TRUE(TrashDeduplicationViewControllerTestAccess::restoreButtonEnabled(view));

    // Re-indexing refuses the versions; otherwise they are listed for the trash file.
    bool reindexing = true;
    view.setReindexingCheck([&] { return reindexing; });
    TreeViewNode *file = view.treeModel()->treeViewController().nodeForPath("/Docs/a.txt");
    view.showVersionHistory(file);
    EXPECT_EQ(alerts.last(), "Unable to proceed as database re-indexing is underway.");
    EXPECT_FALSE(view.isVersionViewShown());
    reindexing = false;
    view.showVersionHistory(file);
    EXPECT_TRUE(view.isVersionViewShown());
    EXPECT_EQ(VersionViewControllerTestAccess::fileLabel(*view.versionViewController()),
              "Versions of file: /Docs/a.txt");
    ASSERT_TRUE(waitFor([&] {
        return VersionViewControllerTestAccess::isVersionHistoryProgressHidden(*view.versionViewController());
    }));
    ASSERT_FALSE(view.versionViewController()->versionsArray().isEmpty())
        << VersionViewControllerTestAccess::fileLabel(*view.versionViewController()).toStdString();
    // A chosen version is restored even with nothing ticked.
    tick(view, "/Docs/a.txt"); // off again
    view.versionViewController()->versionTableView()->selectRow(0);
    target.calls.clear();
    view.startTrashRestore();
    EXPECT_EQ(target.calls, (QStringList{"trash tree", "version /Docs/a.txt"}));
}
