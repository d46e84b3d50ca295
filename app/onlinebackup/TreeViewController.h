#pragma once

#include "app/onlinebackup/TreeViewNode.h"

#include <QHash>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QStringList>

class TreeViewControllerProtocol;

// The selection model of every check-box tree: the nodes, a table from full path to node, the
// pending set (selected paths below folders not loaded yet) and the history set. It never reads
// the disk and draws nothing: its delegate (the data source) loads, redraws and saves.
class TreeViewController {
public:
    TreeViewController();

    void setDelegate(TreeViewControllerProtocol *delegate) { mDelegate = delegate; }
    TreeViewControllerProtocol *delegate() const { return mDelegate; }
    // Whether a folder whose listed children are all on turns on itself (the backup trees). A
    // restore tree lists only part of what a folder holds, so there the selection stays exactly
    // what was ticked: such a folder shows mixed instead.
    void setWidensToAncestors(bool widens) { mWidensToAncestors = widens; }

    void setRootNodeWithPath(const QString &path);
    void setDummyNodeWithMessage(const QString &message);
    void clearAllNodes();
    // Makes a node and registers it under its full path.
    TreeViewNodePtr makeNode(const QString &name, TreeViewNode *parent, qint64 state, bool isDir,
                             const QString &fileSize = {}, const QString &fileVersion = {},
                             const QVariant &modificationDate = {});

    // A click on a check box.
    void toggleCheckboxStateforNode(TreeViewNode *node);
    void addNodeWithPath(const QString &path, qint64 state, bool isDir, const QString &fileSize,
                         const QString &fileVersion, const QVariant &modificationDate);
    void removeNodeWithPath(const QString &path);
    void removeNodesWithPathArray(const QStringList &paths);
    void deleteNodeFromTreeWithPath(const QString &path);
    void removeAllNode();
    // Drops the path-table entries below `path` (their nodes are being replaced), and the entry of
    // `path` itself when asked.
    void forgetNodesBelow(const QString &path, bool andPath = false);
    void additemToBackupSet(const QString &path);
    void updateChildNode(TreeViewNode *node);
    void updateDummyNodeChild(TreeViewNode *node);
    void saveWithReload(bool reload);

    QSet<QString> getBackupSet() const;
    // What the set file stores: the topmost selected paths in root form.
    QSet<QString> getMaskedBackupSet() const;
    QList<TreeViewNode *> getAllSelectedNode() const;

    // Sort keys: 0 name, 1 size, 2 version, 3 date.
    void sortNodeRecursively(TreeViewNode *node, bool ascending, int key);
    static QList<TreeViewNodePtr> sortArray(const QList<TreeViewNodePtr> &list, bool ascending, int key);
    int sortKey() const { return mSortKey; }
    void setSortKey(int key) { mSortKey = key; }

    TreeViewNode *mRootItem() const { return mRoot.get(); }
    TreeViewNode *mDummyNode() const { return mDummy.get(); }
    TreeViewNode *nodeForPath(const QString &path) const;
    const QHash<QString, TreeViewNodePtr> &mMapTable() const { return mMap; }
    QSet<QString> &mBackupSet() { return mPending; }
    const QSet<QString> &mBackupSet() const { return mPending; }
    void setMBackupSet(const QSet<QString> &set) { mPending = set; }
    void setHistorySet(const QSet<QString> &set) { mHistory = set; }
    QSet<QString> &getHistorySet() { return mHistory; }
    QRecursiveMutex &mutex() { return mMutex; }

private:
    enum class Walk { A, B, C, D, None };
    Walk applyClick(TreeViewNode *node, bool homeRule);
    void walkAncestors(TreeViewNode *node, Walk walk, bool homeRule);
    void setAncestorsMixed(TreeViewNode *from);
    void prunePending(const QString &fullPath);
    void clearMixedAncestors(const QString &path);
    bool isHomeNode(const TreeViewNode *node) const;
    bool isLocalSource() const;
    void removeFromMapBelow(const QString &path);
    static QString maskPath(const QString &treePath);

    TreeViewControllerProtocol *mDelegate = nullptr;

    bool mWidensToAncestors = true;
    TreeViewNodePtr mRoot;
    TreeViewNodePtr mDummy;
    QHash<QString, TreeViewNodePtr> mMap;
    QSet<QString> mPending;
    QSet<QString> mHistory;
    QRecursiveMutex mMutex;
    int mSortKey = 0;
};
