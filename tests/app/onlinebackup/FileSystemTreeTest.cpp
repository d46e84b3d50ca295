#include "tests/app/onlinebackup/OnlineBackupTestSupport.h"
#include "tests/support/TreeModelTestAccess.h"

#include "app/onlinebackup/BackupSetReduction.h"
#include "app/onlinebackup/FileSystemController.h"
#include "app/onlinebackup/FolderLoad.h"
#include "app/onlinebackup/ImageAndTextAndCheckBox.h"
#include "app/onlinebackup/SelectionPaths.h"
#include "common/platform/PropertyList.h"
#include "common/utility/ZPUtilityBase.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace onlinebackuptest;
using N = TreeViewNode;

class FileSystemTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        volumes = prepareVolumes();
        backup = volumes + QStringLiteral("/Backup");
        for (const char *dir : {"sub/bin", "docs/deep", "bin"})
            QDir().mkpath(backup + "/" + dir);
        for (const char *file : {"a.txt", ".secret", "Icon\r", "docs/deep/x.txt", "docs/y.txt"})
            TestFiles::write(backup + "/" + file, "data");
        tree = std::make_unique<FileSystemController>(BackupSetFiles::Owner::Online);
        tree->setMUserName(kAccount);
        tree->setHomeFolder(bundle.home());
        tree->files().setPause([](int) {});
    }

    void settings(const QVariantMap &mine)
    {
        const QString path = QVSupportFileManager::idFileManager()->pathForApplicationFile(
            ApplicationFile::AppDefaultSettings);
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(PropertyList::write(path, QVariantMap{{kAccount, mine}}));
    }

    // Opens the folder at a tree path (its parents must be loaded) and waits for its entries.
    N *open(const QString &path)
    {
        N *node = path == volumes ? tree->mController().mRootItem() : tree->mController().nodeForPath(path);
        if (!node)
            return nullptr;
        const QModelIndex index = tree->indexForNode(node);
        if (tree->canFetchMore(index))
            tree->fetchMore(index);
        EXPECT_TRUE(FileSystemControllerTestAccess::waitForLoads(*tree));
        return node;
    }

    QStringList names(N *node) const
    {
        QStringList out;
        for (const TreeViewNodePtr &child : node->loadedChildren())
            out << child->relativePath;
        return out;
    }

    TestBundle bundle{MainBundle::Application::Windowed};
    QString volumes, backup;
    std::unique_ptr<FileSystemController> tree;
};

TEST_F(FileSystemTreeTest, TheRootShowsTheBootVolumeAndTheMountedVolumes)
{
    N *root = open(volumes);
    const QStringList shown = names(root);
    EXPECT_TRUE(shown.contains(QStringLiteral("Computer")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Backup")));
    EXPECT_TRUE(shown.contains(QStringLiteral("alice/STICK")));
    EXPECT_FALSE(shown.contains(QStringLiteral(".hidden")));
    EXPECT_EQ(tree->mController().nodeForPath(SelectionPaths::bootVolumePath())->fullPath(),
              SelectionPaths::bootVolumePath());
}

TEST_F(FileSystemTreeTest, HiddenEntriesFollowTheSettingAndSystemNamesHideOnlyAtAVolumeTop)
{
    open(volumes);
    EXPECT_EQ(names(open(backup)),
              (QStringList{QStringLiteral("docs"), QStringLiteral("sub"), QStringLiteral("a.txt")}));
    EXPECT_EQ(names(open(backup + QStringLiteral("/sub"))), QStringList{QStringLiteral("bin")});

    settings({{QStringLiteral("ShowHiddenFilesKey "), true}});
    tree->refreshLocalView();
    open(volumes);
    EXPECT_TRUE(names(open(backup)).contains(QStringLiteral(".secret")));
}

TEST_F(FileSystemTreeTest, PendingPathsTickTheirEntriesAndMarkTheirParentsMixed)
{
    tree->mController().setMBackupSet({backup + QStringLiteral("/docs/deep"), backup + QStringLiteral("/a.txt")});
    open(volumes);
    open(backup);
    TreeViewController &model = tree->mController();
    EXPECT_EQ(model.nodeForPath(backup + QStringLiteral("/a.txt"))->checkState(), N::kOn);
    EXPECT_EQ(model.nodeForPath(backup + QStringLiteral("/docs"))->checkState(), N::kMixed);
    EXPECT_EQ(model.mBackupSet(), QSet<QString>{backup + QStringLiteral("/docs/deep")});
    open(backup + QStringLiteral("/docs"));
    EXPECT_EQ(model.nodeForPath(backup + QStringLiteral("/docs/deep"))->checkState(), N::kOn);
    EXPECT_TRUE(model.mBackupSet().isEmpty());
    // The only entry of a folder is ticked: the folder follows.
    open(backup + QStringLiteral("/docs/deep"));
    EXPECT_EQ(model.nodeForPath(backup + QStringLiteral("/docs/deep/x.txt"))->checkState(), N::kOn);
}

TEST_F(FileSystemTreeTest, SavedEntriesThatAreGoneShowAsTickedHistory)
{
    const QString gone = backup + QStringLiteral("/gone.txt");
    const QString goneFolder = backup + QStringLiteral("/lost/inner");
    ASSERT_TRUE(PropertyList::write(
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::DedupBackupsetSize),
        QVariantMap{{gone, QVariantMap{{QStringLiteral("IsFile"), QStringLiteral("1")}}},
                    {goneFolder, QVariantMap{{QStringLiteral("IsFile"), QStringLiteral("0")}}}}));
    open(volumes);
    N *folder = open(backup);
    QList<N *> history;
    for (const TreeViewNodePtr &child : folder->loadedChildren())
        if (child->isHistorySet)
            history << child.get();
    ASSERT_EQ(history.size(), 2);
    QStringList shown;
    for (N *node : history) {
        EXPECT_EQ(node->checkState(), N::kOn);
        shown << node->relativePath;
        EXPECT_EQ(tree->data(tree->indexForNode(node), Qt::ForegroundRole).value<QColor>(), QColor(Qt::darkGray));
        // A remembered folder wears the folder icon washed in light blue; a remembered file its plain icon.
        const auto image = [](const QIcon &icon) {
            return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        };
        const QImage drawn = image(tree->data(tree->indexForNode(node), Qt::DecorationRole).value<QIcon>());
        const QImage plain = image(
            QApplication::style()->standardIcon(node->isAFile ? QStyle::SP_FileIcon : QStyle::SP_DirIcon));
        ASSERT_EQ(drawn.size(), plain.size());
        if (node->isAFile) {
            EXPECT_EQ(drawn, plain);
            continue;
        }
        int opaque = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x) {
                const QColor before = plain.pixelColor(x, y);
                const QColor after = drawn.pixelColor(x, y);
                EXPECT_EQ(after.alpha(), before.alpha());
                if (before.alpha() != 255)
                    continue;
                ++opaque;
                // 60 % of the way from the icon's colour to (111, 209, 248).
                const auto toward = [](int from, int to) { return qRound(from + 0.6 * (to - from)); };
                EXPECT_NEAR(after.red(), toward(before.red(), 111), 2);
                EXPECT_NEAR(after.green(), toward(before.green(), 209), 2);
                EXPECT_NEAR(after.blue(), toward(before.blue(), 248), 2);
            }
        EXPECT_GT(opaque, 0);
    }
    EXPECT_TRUE(shown.contains(gone));
    EXPECT_TRUE(shown.contains(backup + QStringLiteral("/lost")));
    // History entries are not written back as selections.
    EXPECT_FALSE(tree->mController().getMaskedBackupSet().contains(gone));
}

TEST_F(FileSystemTreeTest, UserExclusionsMarkMatchingPathsOnEveryVolumeAndBelow)
{
    settings({{QStringLiteral("User specified Exclusion"),
               QVariantMap{{QStringLiteral("/docs"), 1}, {QStringLiteral("/sub"), 0}}}});
    tree->initializeUserExlusion();
    open(volumes);
    open(backup);
    TreeViewController &model = tree->mController();
    EXPECT_TRUE(model.nodeForPath(backup + QStringLiteral("/docs"))->isExcluded);
    EXPECT_FALSE(model.nodeForPath(backup + QStringLiteral("/sub"))->isExcluded);
    open(backup + QStringLiteral("/docs"));
    EXPECT_TRUE(model.nodeForPath(backup + QStringLiteral("/docs/y.txt"))->isExcluded);
}

TEST_F(FileSystemTreeTest, TheHomeFoldersAreTheFirstRowsOfTheRootAndNotUnderTheHome)
{
    for (const char *name : {"Pictures", "Desktop", "Documents", "Music", "Projects"})
        QDir().mkpath(bundle.home() + "/" + name);
    // The test's home lies in a folder the system-name filter would hide.
    TestFiles::write(bundle.pathForKey(QStringLiteral("ExcludeSystemFilePath")), QByteArray());
    N *root = open(volumes);
    ASSERT_TRUE(FileSystemControllerTestAccess::waitForLoads(*tree));
    EXPECT_EQ(names(root).mid(0, 4), (QStringList{QStringLiteral("Desktop"), QStringLiteral("Music"),
                                                  QStringLiteral("Documents"), QStringLiteral("Pictures")}));
    N *home = tree->mController().nodeForPath(SelectionPaths::homeNodePath(bundle.home()));
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(names(home), QStringList{QStringLiteral("Projects")});
    // A home folder's row belongs to the root in the view, and it is the node under the home.
    const QModelIndex desktop = tree->index(0, 0, {});
    EXPECT_FALSE(tree->parent(desktop).isValid());
    EXPECT_EQ(tree->nodeForIndex(desktop)->parentNode(), home);
}

// The folder that holds the user's home shows the user's own entries, not the other users' homes.
TEST_F(FileSystemTreeTest, TheFolderOfTheHomesShowsNoOtherUsersHome)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's folder needs root to be made";
    const QString homes = QFileInfo(bundle.home()).path();
    const QString other = homes + QStringLiteral("/someone");
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_EQ(::chown(QFile::encodeName(other).constData(), 65534, 65534), 0);
    ASSERT_TRUE(QDir().mkpath(homes + QStringLiteral("/mine")));
    TestFiles::write(homes + QStringLiteral("/note.txt"), "data");
    // The test process stands in for the user the tree runs as.
    const QString home = QFileInfo(bundle.home()).fileName();
    FolderLoadRequest request;
    request.showHidden = true;
    request.homeFolder = bundle.home();
    const auto listed = [&](const QString &disk) {
        request.treePath = SelectionPaths::treePath(disk);
        QStringList out;
        for (const FolderLoadEntry &entry : FolderLoad::run(request).entries)
            out << entry.name;
        out.sort();
        return out;
    };
    const QStringList shown = listed(homes);
    for (const QString &name : {home, QStringLiteral("mine"), QStringLiteral("note.txt")})
        EXPECT_TRUE(shown.contains(name)) << name.toStdString() << " in " << shown.join(' ').toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("someone")));
    // Below another folder, what others own is listed as it is.
    const QString elsewhere = backup + QStringLiteral("/theirs");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_EQ(::chown(QFile::encodeName(elsewhere).constData(), 65534, 65534), 0);
    EXPECT_TRUE(listed(backup).contains(QStringLiteral("theirs")));
}

TEST_F(FileSystemTreeTest, LargeFoldersPauseAfterEveryFiveThousandEntries)
{
    const QString big = backup + QStringLiteral("/big");
    QDir().mkpath(big);
    for (int i = 0; i < 12000; ++i)
        TestFiles::write(big + QStringLiteral("/f%1").arg(i), QByteArray());
    int pauses = 0;
    FolderLoadRequest request;
    request.treePath = big;
    request.pause = [&] { ++pauses; };
    const FolderLoadResult result = FolderLoad::run(request);
    EXPECT_EQ(result.entries.size(), 12000);
    EXPECT_EQ(pauses, 2);

    // A cancelled load stores nothing.
    request.cancel = std::make_shared<std::atomic_bool>(true);
    EXPECT_TRUE(FolderLoad::run(request).cancelled);
}

TEST_F(FileSystemTreeTest, TickingThroughTheCheckZoneSavesOnlyWhenAsked)
{
    QTreeView view;
    auto *cell = new ImageAndTextAndCheckBox(&view);
    view.setItemDelegateForColumn(0, cell);
    view.setModel(tree.get());
    open(volumes);
    N *node = open(backup);
    const QModelIndex index = tree->indexForNode(tree->mController().nodeForPath(backup + QStringLiteral("/sub")));
    ASSERT_TRUE(index.isValid());
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 200, 20);
    QMouseEvent outside(QEvent::MouseButtonRelease, QPointF(40, 10), QPointF(40, 10), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
    EXPECT_FALSE(cell->editorEvent(&outside, tree.get(), option, index));
    EXPECT_EQ(tree->mController().nodeForPath(backup + QStringLiteral("/sub"))->checkState(), N::kOff);
    QMouseEvent inside(QEvent::MouseButtonRelease, QPointF(12, 10), QPointF(12, 10), Qt::LeftButton, Qt::LeftButton,
                       Qt::NoModifier);
    EXPECT_TRUE(cell->editorEvent(&inside, tree.get(), option, index));
    EXPECT_EQ(tree->mController().nodeForPath(backup + QStringLiteral("/sub"))->checkState(), N::kOn);
    EXPECT_EQ(node->checkState(), N::kMixed);
    EXPECT_FALSE(QFileInfo::exists(
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::BackupsetPath)));
    tree->saveDataToDisk();
    EXPECT_EQ(BackupSetFiles::readArray(QVSupportFileManager::idFileManager()->pathForApplicationFile(
                  ApplicationFile::BackupsetPath)),
              QStringList{backup + QStringLiteral("/sub")});
}

TEST_F(FileSystemTreeTest, DroppedFilesJoinTheSelectionUnlessTheCheckRefuses)
{
    open(volumes);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(backup + QStringLiteral("/docs"))});
    bool allow = false;
    tree->setDropCheck([&] { return allow; });
    EXPECT_FALSE(tree->dropMimeData(&mime, Qt::CopyAction, -1, -1, {}));
    EXPECT_TRUE(tree->mController().getMaskedBackupSet().isEmpty());
    allow = true;
    EXPECT_TRUE(tree->dropMimeData(&mime, Qt::CopyAction, -1, -1, {}));
    EXPECT_EQ(tree->mController().getMaskedBackupSet(), QSet<QString>{backup + QStringLiteral("/docs")});
}

TEST_F(FileSystemTreeTest, TheSizeEntryMeasuresAFolderWithoutFollowingLinksAndAVolumeByItsUsedSpace)
{
    // Links to a big file and to a folder outside must not count: only the two 4-byte files do.
    TestFiles::write(bundle.home() + QStringLiteral("/big"), QByteArray(5000, 'x'));
    ASSERT_TRUE(QFile::link(bundle.home() + QStringLiteral("/big"), backup + QStringLiteral("/docs/big")));
    ASSERT_TRUE(QFile::link(bundle.home(), backup + QStringLiteral("/docs/home")));
    open(volumes);
    open(backup);
    N *docs = tree->mController().nodeForPath(backup + QStringLiteral("/docs"));
    ASSERT_NE(docs, nullptr);

    std::unique_ptr<QMenu> menu(tree->contextMenu(docs, false, nullptr));
    ASSERT_EQ(menu->actions().size(), 3);
    ASSERT_EQ(menu->actions()[2]->objectName(), QStringLiteral("getFolderSize"));
    menu->actions()[2]->trigger();
    EXPECT_EQ(docs->fileSize, QStringLiteral("Calculating..."));
    ASSERT_TRUE(FileSystemControllerTestAccess::waitForLoads(*tree));
    EXPECT_EQ(docs->fileSize, ZPUtilityBase::formatedFileSizeForOutlineView(8.0));

    // A volume answers at once with its used space (which other writers change, so not compared).
    N *volume = tree->mController().nodeForPath(backup);
    tree->getFolderSize(volume);
    EXPECT_FALSE(volume->fileSize.isEmpty());
    EXPECT_NE(volume->fileSize, QStringLiteral("Calculating..."));

    // Dedup accounts have no exclude entry: refresh and size only.
    ZPUtilityBase::setUserTypeWithDedupState(true);
    menu.reset(tree->contextMenu(docs, false, nullptr));
    ZPUtilityBase::setUserTypeWithDedupState(false);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[1]->objectName(), QStringLiteral("getFolderSize"));

    // A reload while measuring drops the answer instead of writing into the new tree.
    tree->getFolderSize(docs);
    tree->refreshLocalView();
    ASSERT_TRUE(FileSystemControllerTestAccess::waitForLoads(*tree));
    EXPECT_EQ(tree->mController().nodeForPath(backup + QStringLiteral("/docs")), nullptr);
}

TEST_F(FileSystemTreeTest, AVolumeChangeOfADedupAccountAsksForTheNetworkDriveSplitOnlyWhenTheSetsNameIt)
{
    auto *catalogue = QVSupportFileManager::idFileManager();
    ASSERT_TRUE(BackupSetFiles::writeArray(catalogue->pathForApplicationFile(ApplicationFile::BackupsetPath),
                                           {QStringLiteral("/etc")}));
    ASSERT_TRUE(BackupSetFiles::writeArray(
        catalogue->pathForApplicationFile(ApplicationFile::networkDriveBackupSetPath),
        {backup + QStringLiteral("/docs")}));
    QSignalSpy asked(tree.get(), &FileSystemController::networkDriveSetChanged);
    struct Case {
        bool dedup;
        QString volume;
        int asked;
    };
    const Case cases[] = {
        {true, backup, 1},                              // a set path lies on it
        {true, volumes + QStringLiteral("/Back"), 0},  // a prefix of a name is not a parent
        {true, volumes + QStringLiteral("/alice/STICK"), 0},
        {false, backup, 0},                             // other accounts keep their sets
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.volume.toStdString());
        ZPUtilityBase::setUserTypeWithDedupState(c.dedup);
        asked.clear();
        tree->volumesChanged(c.volume);
        EXPECT_EQ(asked.size(), c.asked);
    }
    ZPUtilityBase::setUserTypeWithDedupState(false);
}

} // namespace

namespace {

TEST_F(FileSystemTreeTest, TimeMachineFoldersKeepTheirListForTheMonitor)
{
    QDir().mkpath(backup + QStringLiteral("/Backups.backupdb"));
    QStringList notices;
    tree->setSessionSignalSender([&](const QString &name, const QVariantMap &) { notices << name; });
    TimeMachineList &list = tree->timeMachineList();
    QFile::remove(list.path());
    open(volumes);
    N *volume = open(backup);
    ASSERT_NE(volume, nullptr);
    N *machine = tree->mController().nodeForPath(backup + QStringLiteral("/Backups.backupdb"));
    N *docs = tree->mController().nodeForPath(backup + QStringLiteral("/docs"));
    ASSERT_NE(machine, nullptr);

    tree->toggleCheckBoxState(docs); // any other folder leaves the list alone
    EXPECT_FALSE(QFileInfo::exists(list.path()));
    EXPECT_TRUE(notices.isEmpty());

    tree->toggleCheckBoxState(machine);
    EXPECT_EQ(list.paths(), QStringList{backup + QStringLiteral("/Backups.backupdb")});
    EXPECT_EQ(notices, QStringList{QStringLiteral("MonitorTimeMachineFileBackup")});
    tree->toggleCheckBoxState(machine);
    EXPECT_TRUE(list.paths().isEmpty());
    EXPECT_EQ(notices.size(), 2);

    // A pane's removal takes out only that path; removing everything empties the list.
    const QString other = QStringLiteral("/srv/Backups.backupdb");
    ASSERT_TRUE(BackupSetFiles::writeArray(list.path(), {backup + QStringLiteral("/Backups.backupdb"), other}));
    tree->handleTimeMachinePath(QStringLiteral("/srv/Backups.backupdb2"));
    EXPECT_EQ(list.paths().size(), 2);
    tree->handleTimeMachinePath(other);
    EXPECT_EQ(list.paths(), QStringList{backup + QStringLiteral("/Backups.backupdb")});
    tree->handleTimeMachine();
    EXPECT_TRUE(list.paths().isEmpty());

    // The application's notice adds or removes a path of the selection.
    tree->addRemoveTimeMachineFilesToBackupSet(QStringLiteral("add"),
                                               {{QStringLiteral("add"), backup + QStringLiteral("/docs")}});
    EXPECT_TRUE(tree->mController().getMaskedBackupSet().contains(backup + QStringLiteral("/docs")));
    tree->addRemoveTimeMachineFilesToBackupSet(QStringLiteral("remove"),
                                               {{QStringLiteral("Remove"), backup + QStringLiteral("/docs")}});
    EXPECT_FALSE(tree->mController().getMaskedBackupSet().contains(backup + QStringLiteral("/docs")));
}

} // namespace

namespace {

TEST_F(FileSystemTreeTest, RefreshingAFolderReloadsItWithoutLeavingItsOldNodesInTheSelection)
{
    open(volumes);
    open(backup);
    open(backup + QStringLiteral("/docs"));
    open(backup + QStringLiteral("/docs/deep"));
    TreeViewController &model = tree->mController();
    const QString ticked = backup + QStringLiteral("/docs/deep/x.txt");
    tree->toggleCheckBoxState(model.nodeForPath(ticked));

    // The file is the only entry of its folder: the folder is what is selected.
    const QString deep = backup + QStringLiteral("/docs/deep");
    ASSERT_EQ(model.getMaskedBackupSet(), QSet<QString>{deep});

    tree->refreshNode(model.nodeForPath(backup));
    ASSERT_TRUE(FileSystemControllerTestAccess::waitForLoads(*tree));
    // The ticked folder now waits in the pending set for its parent to be opened again.
    EXPECT_EQ(model.nodeForPath(ticked), nullptr);
    EXPECT_EQ(model.nodeForPath(deep), nullptr);
    EXPECT_EQ(model.nodeForPath(backup + QStringLiteral("/docs"))->checkState(), N::kMixed);
    EXPECT_EQ(model.getMaskedBackupSet(), QSet<QString>{deep});
    // Ticking and unticking the refreshed folder leaves nothing selected below it.
    N *volume = model.nodeForPath(backup);
    tree->toggleCheckBoxState(volume);
    tree->toggleCheckBoxState(volume);
    EXPECT_TRUE(model.getMaskedBackupSet().isEmpty());

    // A folder not opened yet is opened by its refresh.
    N *sub = model.nodeForPath(backup + QStringLiteral("/sub"));
    ASSERT_FALSE(sub->isExpanded);
    tree->refreshNode(sub);
    ASSERT_TRUE(FileSystemControllerTestAccess::waitForLoads(*tree));
    EXPECT_EQ(names(sub), QStringList{QStringLiteral("bin")});
}

TEST_F(FileSystemTreeTest, RefreshingTheHomeFolderRebuildsTheTreeWithItsFoldersShownOnce)
{
    for (const char *name : {"Desktop", "Documents"})
        QDir().mkpath(bundle.home() + "/" + name);
    TestFiles::write(bundle.pathForKey(QStringLiteral("ExcludeSystemFilePath")), QByteArray());
    open(volumes);
    ASSERT_TRUE(FileSystemControllerTestAccess::waitForLoads(*tree));
    N *home = tree->mController().nodeForPath(SelectionPaths::homeNodePath(bundle.home()));
    ASSERT_NE(home, nullptr);
    tree->refreshNode(home);
    open(volumes);
    ASSERT_TRUE(FileSystemControllerTestAccess::waitForLoads(*tree));
    const QStringList top = names(tree->mController().mRootItem());
    EXPECT_EQ(top.count(QStringLiteral("Desktop")), 1);
    EXPECT_EQ(top.count(QStringLiteral("Documents")), 1);
}

TEST_F(FileSystemTreeTest, OpeningAFolderUnfoldsItsPartlyTickedFoldersDownToTheTickedItem)
{
    QTreeView view;
    view.setModel(tree.get());
    tree->attachOutline(&view);
    view.resize(600, 400);
    view.show();
    const QString ticked = backup + QStringLiteral("/docs/deep/x.txt");
    tree->mController().setMBackupSet({ticked});
    open(volumes);
    TreeViewController &model = tree->mController();
    view.setCurrentIndex(tree->indexForNode(model.nodeForPath(backup)));
    QTest::keyClick(&view, Qt::Key_Right);
    // Each opened folder loads, then opens its partly ticked child.
    const auto shown = [&](const QString &path) {
        N *node = model.nodeForPath(path);
        return node && view.isExpanded(tree->indexForNode(node));
    };
    // A finished load may queue the next opening: wait until the ticked file is shown and all is quiet.
    for (QDeadlineTimer deadline(20000); !deadline.hasExpired();) {
        const bool settled = FileSystemControllerTestAccess::waitForLoads(*tree);
        if (settled && model.nodeForPath(ticked))
            break;
    }
    EXPECT_TRUE(shown(backup + QStringLiteral("/docs")));
    EXPECT_TRUE(shown(backup + QStringLiteral("/docs/deep")));
    EXPECT_FALSE(shown(backup + QStringLiteral("/sub")));
    ASSERT_NE(model.nodeForPath(ticked), nullptr);
    EXPECT_EQ(model.nodeForPath(ticked)->checkState(), N::kOn);
    // Only the folder the user opened is remembered; closing it forgets it.
    EXPECT_EQ(tree->mExpandItem(), QStringList{backup});
    QTest::keyClick(&view, Qt::Key_Left);
    EXPECT_TRUE(tree->mExpandItem().isEmpty());

    // Opened again with its entries loaded, the folder unfolds its partly ticked child at once.
    view.collapse(tree->indexForNode(model.nodeForPath(backup + QStringLiteral("/docs"))));
    ASSERT_FALSE(shown(backup + QStringLiteral("/docs")));
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_TRUE(shown(backup + QStringLiteral("/docs")));
    EXPECT_EQ(tree->mExpandItem(), QStringList{backup});
}

TEST_F(FileSystemTreeTest, SavedPartialNameExclusionsMarkTheTreeFromTheStart)
{
    settings({{QStringLiteral("Partial File Exclusion"),
               QVariantMap{{QStringLiteral("a.t"), 1}, {QStringLiteral("y.t"), 0}}}});
    tree->loadDataFromDisk();
    open(volumes);
    open(backup);
    open(backup + QStringLiteral("/docs"));
    TreeViewController &model = tree->mController();
    EXPECT_TRUE(model.nodeForPath(backup + QStringLiteral("/a.txt"))->isExcluded);
    EXPECT_FALSE(model.nodeForPath(backup + QStringLiteral("/docs/y.txt"))->isExcluded);
    EXPECT_FALSE(model.nodeForPath(backup + QStringLiteral("/docs"))->isExcluded);
}

TEST_F(FileSystemTreeTest, ExcludingAProfileDefaultFromTheMenuSwitchesItBackOnInItsOwnList)
{
    settings({});
    const QString cache = bundle.home() + QStringLiteral("/.cache");
    struct Case {
        QString rootForm;
        const char *list;
        const char *other;
    };
    const Case cases[] = {
        {cache, "User Profile Default Exclusion", "User specified Exclusion"},
        {backup + QStringLiteral("/docs"), "User specified Exclusion", "User Profile Default Exclusion"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rootForm.toStdString());
        TreeViewNodePtr node =
            tree->mController().makeNode(SelectionPaths::treePath(c.rootForm), nullptr, N::kOff, true);
        tree->excludefilePath(node.get());
        const QVariantMap mine =
            PropertyList::readDictionary(QVSupportFileManager::idFileManager()->pathForApplicationFile(
                                             ApplicationFile::AppDefaultSettings))
                .value(kAccount)
                .toMap();
        EXPECT_EQ(mine.value(QLatin1String(c.list)).toMap().value(c.rootForm), QVariant(1));
        EXPECT_FALSE(mine.value(QLatin1String(c.other)).toMap().contains(c.rootForm));
    }
}

} // namespace

namespace {

TEST_F(FileSystemTreeTest, AFolderOpenedAfterASortShowsItsEntriesInThatOrder)
{
    const QString sizes = backup + QStringLiteral("/sizes");
    TestFiles::write(sizes + QStringLiteral("/a-small"), QByteArray(1, 'x'));
    TestFiles::write(sizes + QStringLiteral("/b-big"), QByteArray(100, 'x'));
    TestFiles::write(sizes + QStringLiteral("/c-middle"), QByteArray(10, 'x'));
    open(volumes);
    open(backup);
    tree->sort(FileSystemController::Size, Qt::DescendingOrder);
    EXPECT_EQ(names(open(sizes)),
              (QStringList{QStringLiteral("b-big"), QStringLiteral("c-middle"), QStringLiteral("a-small")}));
    tree->sort(FileSystemController::FileName, Qt::AscendingOrder);
    EXPECT_EQ(names(tree->mController().nodeForPath(sizes)),
              (QStringList{QStringLiteral("a-small"), QStringLiteral("b-big"), QStringLiteral("c-middle")}));
}

} // namespace

namespace {

TEST_F(FileSystemTreeTest, ADoubleClickOpensAFolderAndClosesItWithItsChildrenButNeverOpensAnExcludedOne)
{
    QTreeView view;
    view.setModel(tree.get());
    tree->attachOutline(&view);
    view.resize(600, 400);
    view.show();
    settings(
        {{QStringLiteral("User specified Exclusion"), QVariantMap{{backup + QStringLiteral("/sub"), 1}}}});
    tree->initializeUserExlusion();
    open(volumes);
    open(backup);
    TreeViewController &model = tree->mController();
    const auto indexOf = [&](const QString &path) { return tree->indexForNode(model.nodeForPath(path)); };
    const auto doubleClick = [&](const QString &path) {
        const QModelIndex index = indexOf(path);
        view.doItemsLayout();
        view.scrollTo(index);
        // The row is pressed first, as the first half of a real double click does.
        const QPoint at = view.visualRect(index).center();
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, at);
        ASSERT_TRUE(FileSystemControllerTestAccess::waitForLoads(*tree));
    };
    view.expand(indexOf(backup));
    doubleClick(backup + QStringLiteral("/docs"));
    EXPECT_TRUE(view.isExpanded(indexOf(backup + QStringLiteral("/docs"))));
    view.expand(indexOf(backup + QStringLiteral("/docs/deep")));
    doubleClick(backup + QStringLiteral("/docs"));
    EXPECT_FALSE(view.isExpanded(indexOf(backup + QStringLiteral("/docs"))));
    EXPECT_FALSE(view.isExpanded(indexOf(backup + QStringLiteral("/docs/deep"))));

    // A dedup account cannot open what it excludes.
    ZPUtilityBase::setUserTypeWithDedupState(true);
    EXPECT_FALSE(tree->hasChildren(indexOf(backup + QStringLiteral("/sub"))));
    doubleClick(backup + QStringLiteral("/sub"));
    EXPECT_FALSE(view.isExpanded(indexOf(backup + QStringLiteral("/sub"))));
    ZPUtilityBase::setUserTypeWithDedupState(false);
}

// A click on a row selects it; a click below the last row, where no row is, leaves none selected.
// Names are black in the application's light look, a selected one too while the context menu is open.
TEST_F(FileSystemTreeTest, AClickOutsideEveryRowDeselectsAllRows)
{
    QTreeView view;
    view.setModel(tree.get());
    tree->attachOutline(&view);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.resize(600, 400);
    view.show();
    open(volumes);
    N *node = tree->mController().nodeForPath(backup);
    ASSERT_NE(node, nullptr);
    const QModelIndex row = tree->indexForNode(node);
    view.doItemsLayout();
    const QPoint onRow = view.visualRect(row).center();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, onRow);
    ASSERT_TRUE(view.selectionModel()->isRowSelected(row.row(), row.parent()));
    // A row added to the selection with Ctrl stays too: only a click outside clears.
    ASSERT_GE(tree->rowCount(row.parent()), 2);
    const QModelIndex other = row.siblingAtRow(row.row() == 0 ? 1 : 0);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, view.visualRect(other).center());
    EXPECT_EQ(view.selectionModel()->selectedRows().size(), 2);

    const QPoint below(onRow.x(), view.viewport()->height() - 2);
    ASSERT_FALSE(view.indexAt(below).isValid());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, below);
    EXPECT_TRUE(view.selectionModel()->selectedRows().isEmpty());

    EXPECT_EQ(tree->data(row, Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
    // The selected row's name is black too while the context menu is open, and takes the
    // highlight's colour again when it closes.
    const QColor highlighted = view.palette().color(QPalette::HighlightedText);
    ASSERT_NE(highlighted, QColor(Qt::black));
    QMenu *menu = tree->contextMenu(node, false, &view);
    menu->popup(view.viewport()->mapToGlobal(onRow));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    EXPECT_EQ(view.palette().color(QPalette::HighlightedText), QColor(Qt::black));
    menu->close();
    EXPECT_EQ(view.palette().color(QPalette::HighlightedText), highlighted);
    delete menu;
}

} // namespace

TEST(BackupSetReduction, APathHoldingAHiddenEntryIsSavedAsWhatTheChooserShowsInIt)
{
    // What the chooser lists in each folder; the restore folder "/h/R" and dot names never appear.
    const QHash<QString, QStringList> shown{
        {"/", {"/bin", "/h"}},
        {"/h", {"/h/Docs", "/h/a.txt", "/h/sub"}},
        {"/h/sub", {"/h/sub/x"}},
    };
    int listings = 0;
    const auto lister = [&](const QString &folder) {
        ++listings;
        return shown.value(folder);
    };
    const QStringList hidden{"/h/R", "/h/sub/deep/R2"};
    const struct {
        QSet<QString> set;
        QSet<QString> saved;
    } cases[] = {
        {{"/h"}, {"/h/Docs", "/h/a.txt", "/h/sub/x"}},
        {{"/"}, {"/bin", "/h/Docs", "/h/a.txt", "/h/sub/x"}},
        {{"/h/R", "/h/R/inner", "/h/a.txt"}, {"/h/a.txt"}},
        {{"/h/Docs", "/other"}, {"/h/Docs", "/other"}},
        {{"/h/Re"}, {"/h/Re"}}, // a name that only begins like the hidden one
        {{"/h/sub"}, {"/h/sub/x"}},
        {{}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BackupSetReduction::reduce(c.set, hidden, lister), c.saved) << c.set.values().join(',').toStdString();
    listings = 0;
    BackupSetReduction::reduce({"/h/Docs", "/bin"}, hidden, lister);
    EXPECT_EQ(listings, 0) << "a set with nothing hidden below it reads no folder";
}

TEST_F(FileSystemTreeTest, TheRestoreFolderIsNeitherShownNorSavedWithTheHomeThatHoldsIt)
{
    const QString home = bundle.home();
    for (const char *dir : {"Quarvel Restore/restored", "Projects"})
        QDir().mkpath(home + "/" + dir);
    for (const char *file : {"notes.txt", ".profile", "Quarvel Restore/restored/copy.txt"})
        TestFiles::write(home + "/" + file, "data");
    // The test's home lies in a folder the system-name filter would hide.
    TestFiles::write(bundle.pathForKey(QStringLiteral("ExcludeSystemFilePath")), QByteArray());
    const QString homeNode = SelectionPaths::homeNodePath(home);
    tree->mController().setMBackupSet({homeNode});
    open(volumes);
    ASSERT_TRUE(FileSystemControllerTestAccess::waitForLoads(*tree));
    N *node = tree->mController().nodeForPath(homeNode);
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(names(node).contains(QStringLiteral("Quarvel Restore")));
    EXPECT_TRUE(names(node).contains(QStringLiteral("Projects")));

    tree->saveDataToDisk();
    const QStringList saved = BackupSetFiles::readArray(
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::BackupsetPath));
    EXPECT_EQ(saved, (QStringList{home + "/Projects", home + "/notes.txt"}));
}
