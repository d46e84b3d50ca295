#include "tests/app/onlinebackup/OnlineBackupTestSupport.h"
#include "tests/support/TreeModelTestAccess.h"

#include "app/onlinebackup/NetworkSystemController.h"
#include "app/onlinebackup/SelectionPaths.h"
#include "common/platform/PropertyList.h"

#include <gtest/gtest.h>

namespace {

using namespace onlinebackuptest;
using N = TreeViewNode;

// The network-drive tree over the fixture mount table, in which "share" is a CIFS share and
// "Backup" an internal disk.
class NetworkDriveTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        volumes = prepareVolumes();
        share = volumes + QStringLiteral("/share");
        QDir().mkpath(share + "/Docs/Deep");
        TestFiles::write(share + "/Docs/a.txt", "12345");
        QDir().mkpath(volumes + "/Backup/inner");
        tree = std::make_unique<NetworkSystemController>();
        tree->setMUserName(kAccount);
        tree->setHomeFolder(bundle.home());
        tree->files().setPause([](int) {});
    }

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
    static QStringList names(N *node)
    {
        QStringList out;
        for (const TreeViewNodePtr &child : node->loadedChildren())
            out << child->relativePath;
        return out;
    }
    static QString file(int number) { return QVSupportFileManager::idFileManager()->pathForApplicationFile(number); }

    TestBundle bundle{MainBundle::Application::Windowed};
    QString volumes, share;
    std::unique_ptr<NetworkSystemController> tree;
};

TEST_F(NetworkDriveTreeTest, OnlyNetworkDrivesAndTheirFoldersAreListed)
{
    tree->refreshLocalView();
    EXPECT_EQ(names(open(volumes)), QStringList{"share"});
    EXPECT_EQ(names(open(share)), QStringList{"Docs"});
    EXPECT_EQ(names(open(share + "/Docs")), (QStringList{"Deep", "a.txt"}));
}

TEST_F(NetworkDriveTreeTest, SavingWritesTheNetworkDriveFilesOnly)
{
    const QStringList online = {QStringLiteral("/home/alice/Documents")};
    ASSERT_TRUE(BackupSetFiles::writeArray(file(20), online));
    tree->refreshLocalView();
    open(volumes);
    open(share);
    open(share + "/Docs");
    tree->toggleCheckBoxState(tree->mController().nodeForPath(share + "/Docs/a.txt"));
    tree->saveDataToDisk();
    EXPECT_EQ(BackupSetFiles::readArray(file(21)), QStringList{share + "/Docs/a.txt"});
    EXPECT_EQ(BackupSetFiles::readArray(file(20)), online) << "the online set is not touched";
    EXPECT_EQ(PropertyList::readDictionary(file(121)).value("IsMappedDriveSelectedForBackup"), "YES");
    const QVariantMap sizes = PropertyList::readDictionary(file(81));
    EXPECT_EQ(sizes.value(share + "/Docs/a.txt").toString(), "5") << "a file's own size";

    tree->toggleCheckBoxState(tree->mController().nodeForPath(share + "/Docs/a.txt"));
    tree->saveDataToDisk();
    EXPECT_TRUE(BackupSetFiles::readArray(file(21)).isEmpty());
    EXPECT_EQ(PropertyList::readDictionary(file(121)).value("IsMappedDriveSelectedForBackup"), "NO");
}

// A saved path on a share that is gone is shown ticked, but offers nothing to open.
TEST_F(NetworkDriveTreeTest, ASavedPathThatIsGoneCannotBeOpened)
{
    ASSERT_TRUE(PropertyList::write(file(81), QVariantMap{{share + "/Gone", "--"}}));
    tree->refreshLocalView();
    open(volumes);
    N *drive = open(share);
    ASSERT_NE(drive, nullptr);
    N *gone = nullptr;
    for (const TreeViewNodePtr &child : drive->loadedChildren())
        if (child->relativePath == share + "/Gone")
            gone = child.get();
    ASSERT_NE(gone, nullptr) << names(drive).join(", ").toStdString();
    EXPECT_EQ(gone->checkState(), N::kOn);
    EXPECT_FALSE(tree->hasChildren(tree->indexForNode(gone)));
    EXPECT_TRUE(tree->hasChildren(tree->indexForNode(tree->mController().nodeForPath(share + "/Docs"))));
}

// A share that goes away leaves the tree with what was ticked on it.
TEST_F(NetworkDriveTreeTest, AnUnmountedDriveLeavesTheTree)
{
    tree->refreshLocalView();
    open(volumes);
    open(share);
    tree->toggleCheckBoxState(tree->mController().nodeForPath(share + "/Docs"));
    tree->saveDataToDisk();
    ASSERT_FALSE(BackupSetFiles::readArray(file(21)).isEmpty());

    tree->volumeUnmounted(share);
    EXPECT_EQ(tree->mController().nodeForPath(share), nullptr);
    N *root = tree->mController().mRootItem();
    EXPECT_TRUE(!root || names(root).isEmpty());
}

} // namespace
