#include "tests/support/TestBundle.h"

#include "app/onlinebackup/SelectionPaths.h"
#include "app/onlinebackup/TreeViewController.h"
#include "app/onlinebackup/TreeViewControllerProtocol.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using N = TreeViewNode;

struct RecordingSource : TreeViewControllerProtocol {
    int reloads = 0, saves = 0, cancels = 0;
    QString home;
    void reloadData() override { ++reloads; }
    void saveDataToDisk() override { ++saves; }
    void setmCancelOperation(bool value) override { cancels += value; }
    bool isLocalDiskSource() const override { return !home.isEmpty(); }
    QString homeFolderPath() const override { return home; }
};

class SelectionModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model.setDelegate(&source);
        model.setRootNodeWithPath(SelectionPaths::volumesRoot());
        model.setDummyNodeWithMessage(QStringLiteral("Loading..."));
    }

    // A node under the node at `parentPath` (the root when empty), appended to its children.
    N *add(const QString &parentPath, const QString &name, qint64 state, bool dir = true)
    {
        N *parent = parentPath.isEmpty() ? model.mRootItem() : model.nodeForPath(parentPath);
        auto node = model.makeNode(name, parent, state, dir);
        parent->children().append(node);
        return node.get();
    }
    qint64 at(const QString &path) const { return model.nodeForPath(path)->checkState(); }

    TestBundle bundle{MainBundle::Application::Windowed};
    RecordingSource source;
    TreeViewController model;
    const QString root = SelectionPaths::volumesRoot();
    const QString boot = SelectionPaths::bootVolumePath();
};

TEST_F(SelectionModelTest, PathFormsAreComponentWise)
{
    EXPECT_EQ(boot, root + QStringLiteral("/Computer"));
    EXPECT_EQ(SelectionPaths::rootForm(boot), QStringLiteral("/"));
    EXPECT_EQ(SelectionPaths::rootForm(boot + QStringLiteral("/Users/bob")), QStringLiteral("/Users/bob"));
    // A sibling whose name merely begins with B's name is another volume.
    EXPECT_EQ(SelectionPaths::rootForm(boot + QStringLiteral("2/x")), boot + QStringLiteral("2/x"));
    EXPECT_EQ(SelectionPaths::treePath(QStringLiteral("/")), boot);
    EXPECT_EQ(SelectionPaths::treePath(QStringLiteral("/Users")), boot + QStringLiteral("/Users"));
    EXPECT_EQ(SelectionPaths::treePath(QStringLiteral("Users")), QStringLiteral("/Users"));
    EXPECT_EQ(SelectionPaths::treePath(QStringLiteral("Users"), true), boot + QStringLiteral("/Users"));
    EXPECT_EQ(SelectionPaths::treePath(root + QStringLiteral("/usb/a")), root + QStringLiteral("/usb/a"));
    EXPECT_FALSE(SelectionPaths::isBelow(QStringLiteral("/x/bob2"), QStringLiteral("/x/bob")));
    EXPECT_TRUE(SelectionPaths::isBelow(QStringLiteral("/x/bob/c"), QStringLiteral("/x/bob")));
    EXPECT_EQ(SelectionPaths::withoutTrailingSlash(QString()), QString());
    EXPECT_EQ(SelectionPaths::withoutTrailingSlash(QStringLiteral("/a/")), QStringLiteral("/a"));
}

TEST_F(SelectionModelTest, ClicksFollowTheFourCases)
{
    struct Case {
        const char *name;
        qint64 parent, node, sibling, expectedNode, expectedParent, expectedGrand;
    };
    // Tree: root > B (grand, mixed) > P (parent) > {node, sibling}; B also holds an off folder.
    const Case cases[] = {
        {"off under off, sibling on: both on", N::kOff, N::kOff, N::kOn, N::kOn, N::kOn, N::kMixed},
        {"off under off, sibling off: parent mixed", N::kOff, N::kOff, N::kOff, N::kOn, N::kMixed, N::kMixed},
        {"on under on, sibling on: parent mixed", N::kOn, N::kOn, N::kOn, N::kOff, N::kMixed, N::kMixed},
        {"on under mixed, sibling off: cleared up", N::kMixed, N::kOn, N::kOff, N::kOff, N::kOff, N::kOff},
        {"on under mixed, sibling mixed: walk stops", N::kMixed, N::kOn, N::kMixed, N::kOff, N::kMixed, N::kMixed},
        {"mixed under mixed: on", N::kMixed, N::kMixed, N::kOn, N::kOn, N::kOn, N::kMixed},
        {"mixed under off: nothing", N::kOff, N::kMixed, N::kOff, N::kMixed, N::kOff, N::kMixed},
        {"on under off: nothing", N::kOff, N::kOn, N::kOff, N::kOn, N::kOff, N::kMixed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TreeViewController m;
        m.setDelegate(&source);
        m.setRootNodeWithPath(root);
        auto grand = m.makeNode(QStringLiteral("Computer"), m.mRootItem(), N::kMixed, true);
        m.mRootItem()->children().append(grand);
        grand->children().append(m.makeNode(QStringLiteral("other"), grand.get(), N::kOff, true));
        auto parent = m.makeNode(QStringLiteral("P"), grand.get(), c.parent, true);
        grand->children().append(parent);
        auto node = m.makeNode(QStringLiteral("n"), parent.get(), c.node, true);
        auto child = m.makeNode(QStringLiteral("c"), node.get(), c.node, false);
        node->children().append(child);
        parent->children() << node << m.makeNode(QStringLiteral("s"), parent.get(), c.sibling, true);
        m.toggleCheckboxStateforNode(node.get());
        EXPECT_EQ(node->checkState(), c.expectedNode);
        EXPECT_EQ(parent->checkState(), c.expectedParent);
        EXPECT_EQ(grand->checkState(), c.expectedGrand);
        if (c.expectedNode != N::kMixed) {
            EXPECT_EQ(child->checkState(), c.expectedNode) << "loaded descendants follow";
        }
        EXPECT_EQ(m.mRootItem()->checkState(), N::kMixed);
    }
}

TEST_F(SelectionModelTest, RuleAIgnoresMixedChildrenAndTheRootStaysMixed)
{
    add({}, QStringLiteral("Computer"), N::kMixed);
    add(boot, QStringLiteral("a"), N::kOn);
    add(boot, QStringLiteral("b"), N::kMixed);
    N *only = add(boot + QStringLiteral("/a"), QStringLiteral("x"), N::kOn);
    model.toggleCheckboxStateforNode(only);
    EXPECT_EQ(at(boot + QStringLiteral("/a")), N::kOff);
    EXPECT_EQ(at(boot), N::kOff) << "a mixed sibling does not keep the grandparent mixed";
    model.toggleCheckboxStateforNode(model.mRootItem());
    EXPECT_EQ(model.mRootItem()->checkState(), N::kMixed);
    model.toggleCheckboxStateforNode(model.mDummyNode());
    EXPECT_EQ(model.mDummyNode()->checkState(), N::kMixed);
}

TEST_F(SelectionModelTest, TheHomeNodeTurnsOnOnlyWithEveryShortcutPresent)
{
    source.home = QStringLiteral("/home/bob");
    add({}, QStringLiteral("Computer"), N::kMixed);
    add(boot, QStringLiteral("home"), N::kMixed);
    const QString home = boot + QStringLiteral("/home/bob");
    add(boot + QStringLiteral("/home"), QStringLiteral("bob"), N::kMixed);
    const QStringList names = {QStringLiteral("Desktop"), QStringLiteral("Library"), QStringLiteral("Music"),
                               QStringLiteral("Documents")};
    for (const QString &name : names)
        add(home, name, N::kOn);
    N *last = add(home, QStringLiteral("notes"), N::kOff);
    model.toggleCheckboxStateforNode(last);
    EXPECT_EQ(at(home), N::kMixed) << "Pictures has no node yet";
    EXPECT_EQ(at(boot + QStringLiteral("/home")), N::kMixed);

    model.toggleCheckboxStateforNode(last);
    add(home, QStringLiteral("Pictures"), N::kOn);
    model.toggleCheckboxStateforNode(last);
    EXPECT_EQ(at(home), N::kOn);
    EXPECT_EQ(at(boot + QStringLiteral("/home")), N::kOn);
}

TEST_F(SelectionModelTest, MaskedSetIsInRootFormAndSkipsHistory)
{
    add({}, QStringLiteral("Computer"), N::kMixed);
    add(boot, QStringLiteral("Users"), N::kMixed);
    add(boot + QStringLiteral("/Users"), QStringLiteral("bob"), N::kOn);
    add(boot + QStringLiteral("/Users/bob"), QStringLiteral("docs"), N::kOn);
    add({}, QStringLiteral("usb"), N::kOn);
    add(boot + QStringLiteral("/Users"), QStringLiteral("gone"), N::kOn)->isHistorySet = true;
    model.additemToBackupSet(boot + QStringLiteral("/etc/hosts"));
    EXPECT_EQ(model.getMaskedBackupSet(), (QSet<QString>{QStringLiteral("/Users/bob"), QStringLiteral("/etc/hosts"),
                                                         root + QStringLiteral("/usb")}));
    model.nodeForPath(boot)->setCheckBoxState(N::kOn);
    EXPECT_TRUE(model.getMaskedBackupSet().contains(QStringLiteral("/")));
}

TEST_F(SelectionModelTest, PendingVolumesRootStandsForEveryVolumeUnlessOthersArePending)
{
    QDir().mkpath(root);
    model.setMBackupSet({root});
    const QSet<QString> all = model.getMaskedBackupSet();
    EXPECT_TRUE(all.contains(QStringLiteral("/")));
    EXPECT_FALSE(all.contains(root));
    model.setMBackupSet({root, root + QStringLiteral("/usb/x")});
    EXPECT_EQ(model.getMaskedBackupSet(), QSet<QString>{root + QStringLiteral("/usb/x")});
    model.setMBackupSet({});
    EXPECT_TRUE(model.getMaskedBackupSet().isEmpty());
}

TEST_F(SelectionModelTest, ClickingPrunesOnlyThePendingPathsOfThatNode)
{
    add({}, QStringLiteral("Computer"), N::kMixed);
    N *bob = add(boot, QStringLiteral("bob"), N::kOff);
    model.setMBackupSet({boot + QStringLiteral("/bob/a"), boot + QStringLiteral("/bob2")});
    model.toggleCheckboxStateforNode(bob);
    EXPECT_EQ(model.mBackupSet(), QSet<QString>{boot + QStringLiteral("/bob2")});
    model.setMBackupSet({boot + QStringLiteral("/bob"), boot + QStringLiteral("/bob2")});
    model.toggleCheckboxStateforNode(bob);
    EXPECT_EQ(model.mBackupSet(), QSet<QString>{boot + QStringLiteral("/bob2")});
}

TEST_F(SelectionModelTest, AddingAndRemovingPathsOfUnloadedFolders)
{
    add({}, QStringLiteral("Computer"), N::kMixed);
    add(boot, QStringLiteral("on"), N::kOn);
    add(boot, QStringLiteral("off"), N::kOff);
    const QString covered = boot + QStringLiteral("/on/x");
    const QString pending = boot + QStringLiteral("/off/x");
    model.addNodeWithPath(covered, N::kOn, true, QStringLiteral("-"), {}, {});
    EXPECT_FALSE(model.mBackupSet().contains(covered));
    EXPECT_EQ(at(boot + QStringLiteral("/on")), N::kOn);

    model.addNodeWithPath(pending, N::kOn, true, QStringLiteral("-"), {}, {});
    EXPECT_TRUE(model.mBackupSet().contains(pending));
    EXPECT_EQ(at(boot + QStringLiteral("/off")), N::kMixed);
    EXPECT_EQ(at(boot), N::kMixed);

    // Another pending path below keeps the folder mixed; the last one clears it.
    model.additemToBackupSet(boot + QStringLiteral("/off/y"));
    model.removeNodeWithPath(pending);
    EXPECT_EQ(at(boot + QStringLiteral("/off")), N::kMixed);
    model.removeNodeWithPath(boot + QStringLiteral("/off/y"));
    EXPECT_EQ(at(boot + QStringLiteral("/off")), N::kOff);
    EXPECT_TRUE(model.mBackupSet().isEmpty());

    // A path two levels below a loaded node goes to the pending set through the walk up.
    const QString deep = boot + QStringLiteral("/off/a/b");
    model.addNodeWithPath(deep, N::kOn, false, QStringLiteral("-"), {}, {});
    EXPECT_TRUE(model.mBackupSet().contains(deep));
    EXPECT_EQ(at(boot + QStringLiteral("/off")), N::kMixed);
}

TEST_F(SelectionModelTest, DeletingTheLastChildDeletesItsFolderAndTheLastVolumeClearsTheTree)
{
    add({}, QStringLiteral("Computer"), N::kMixed);
    add(boot, QStringLiteral("a"), N::kOff);
    add(boot + QStringLiteral("/a"), QStringLiteral("only"), N::kOff, false);
    add(boot, QStringLiteral("b"), N::kOff);
    model.deleteNodeFromTreeWithPath(boot + QStringLiteral("/a/only"));
    EXPECT_EQ(model.nodeForPath(boot + QStringLiteral("/a")), nullptr);
    ASSERT_NE(model.nodeForPath(boot), nullptr);
    EXPECT_EQ(model.nodeForPath(boot)->loadedChildren().size(), 1);

    model.additemToBackupSet(boot + QStringLiteral("/b/x"));
    model.deleteNodeFromTreeWithPath(boot + QStringLiteral("/b"));
    EXPECT_EQ(model.mRootItem(), nullptr);
    EXPECT_EQ(source.cancels, 1);
    EXPECT_TRUE(model.mBackupSet().isEmpty());
    EXPECT_TRUE(model.mMapTable().isEmpty());
}

TEST_F(SelectionModelTest, NameSortsPutNightlySnapshotsFirstThenFolders)
{
    QList<TreeViewNodePtr> list;
    const auto node = [&](const QString &name, bool dir) {
        list << model.makeNode(name, model.mRootItem(), N::kOff, dir);
    };
    node(QStringLiteral("b.txt"), false);
    node(QStringLiteral("BackUp_nightly_2"), true);
    node(QStringLiteral("Zeta"), true);
    node(QStringLiteral("a.txt"), false);
    node(QStringLiteral("BackUp_nightly_1"), true);
    node(QStringLiteral("alpha"), true);
    const auto names = [](const QList<TreeViewNodePtr> &sorted) {
        QStringList out;
        for (const auto &n : sorted)
            out << n->relativePath;
        return out;
    };
    EXPECT_EQ(names(TreeViewController::sortArray(list, true, 0)),
              (QStringList{"BackUp_nightly_1", "BackUp_nightly_2", "alpha", "Zeta", "a.txt", "b.txt"}));
    EXPECT_EQ(names(TreeViewController::sortArray(list, false, 0)),
              (QStringList{"BackUp_nightly_1", "BackUp_nightly_2", "Zeta", "alpha", "b.txt", "a.txt"}));
    EXPECT_TRUE(TreeViewController::sortArray(list, true, 7).isEmpty());
}

} // namespace
