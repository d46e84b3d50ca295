// The selective-sync chooser's folder states: listing, ticks up and down the tree, and saving.
#include "app/onlinebackup/TreeViewNode.h"
#include "common/platform/PropertyList.h"
#include "app/sync/SelectiveSyncEntries.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TreeViewNodePtr folder(const QString &name, TreeViewNode *parent)
{
    auto node = std::make_shared<TreeViewNode>(name, parent, TreeViewNode::kOn, true, "-", "", QVariant());
    if (parent)
        parent->children().append(node);
    return node;
}

} // namespace

TEST(SelectiveSyncEntries, ListingTicksAndSaving)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("SelectiveSync.plist");
    // Saved earlier: a folder partly synchronised, one never listed with a folder below it, and
    // a look-alike whose name only begins like it.
    ASSERT_TRUE(PropertyList::write(file, QVariantMap{{"/E", "-1"}, {"/D/x", "1"}, {"/D2", "1"}}));
    SelectiveSyncEntries entries(file);
    ASSERT_TRUE(entries.read());

    TreeViewNode root("/", nullptr, TreeViewNode::kMixed, true, "root", "root", QVariant());
    root.children();
    TreeViewNodePtr a = folder("A", &root);
    TreeViewNodePtr d = folder("D", &root);
    TreeViewNodePtr e = folder("E", &root);
    for (const TreeViewNodePtr &top : {a, d, e})
        top->setCheckBoxState(entries.listed(top->fullPath(), root));
    EXPECT_EQ(a->checkState(), TreeViewNode::kOn) << "a new top-level folder is synchronised";
    EXPECT_EQ(e->checkState(), TreeViewNode::kMixed) << "the saved partly state wins";
    a->children();
    TreeViewNodePtr b = folder("B", a.get());
    TreeViewNodePtr c = folder("C", a.get());
    for (const TreeViewNodePtr &below : {b, c})
        below->setCheckBoxState(entries.listed(below->fullPath(), *a));
    EXPECT_EQ(entries.stateOf("/A/B"), "1");
    // New folders were listed: saving would ask first.
    EXPECT_TRUE(entries.shouldPromptSaveAlert());

    struct Step {
        TreeViewNodePtr node;
        const char *state;
        const char *a, *b, *c; // the entries after the tick
        qint64 aNode;
    };
    const QList<Step> steps{
        {b, "0", "-1", "0", "1", TreeViewNode::kMixed},
        // All below unticked: the folder still reads partly, not unticked.
        {c, "0", "-1", "0", "0", TreeViewNode::kMixed},
        {b, "1", "-1", "1", "0", TreeViewNode::kMixed},
        // The last one ticked again: the folder is synchronised again.
        {c, "1", "1", "1", "1", TreeViewNode::kOn},
        // Unticking a listed folder takes its listed folders along.
        {a, "0", "0", "0", "0", TreeViewNode::kOn},
    };
    for (const Step &step : steps) {
        step.node->setCheckBoxState(QString(step.state).toLongLong());
        entries.toggleItemState(*step.node, step.state);
        EXPECT_EQ(entries.stateOf("/A"), step.a) << step.node->fullPath().toStdString() << "=" << step.state;
        EXPECT_EQ(entries.stateOf("/A/B"), step.b);
        EXPECT_EQ(entries.stateOf("/A/C"), step.c);
        if (step.node != a) {
            EXPECT_EQ(a->checkState(), step.aNode);
        }
    }
    EXPECT_EQ(root.checkState(), TreeViewNode::kMixed);

    // A folder never listed: its saved folders below follow, a look-alike does not.
    entries.toggleItemState(*d, "0");
    EXPECT_EQ(entries.stateOf("/D/x"), "0");
    EXPECT_EQ(entries.stateOf("/D2"), "1");

    int announced = 0;
    ASSERT_TRUE(entries.save([&] { ++announced; }));
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(PropertyList::readDictionary(file), entries.toDictionary());
    EXPECT_FALSE(entries.didStatusChanged());
    EXPECT_FALSE(entries.shouldPromptSaveAlert());
    // Ticking a saved "1" off asks again.
    entries.toggleItemState(*e, "0");
    entries.toggleItemState(*e, "1");
    EXPECT_FALSE(entries.shouldPromptSaveAlert());
    entries.toggleItemState(*b, "0");
    EXPECT_TRUE(entries.didStatusChanged());
    EXPECT_FALSE(entries.shouldPromptSaveAlert()) << "B was saved unticked";
}

TEST(SelectiveSyncEntries, AMissingFileIsWrittenEmpty)
{
    QTemporaryDir dir;
    SelectiveSyncEntries entries(dir.filePath("SelectiveSync.plist"));
    EXPECT_FALSE(entries.read());
    EXPECT_TRUE(QFile::exists(dir.filePath("SelectiveSync.plist")));
    EXPECT_TRUE(entries.entries().isEmpty());
    EXPECT_FALSE(entries.shouldPromptSaveAlert());
}
