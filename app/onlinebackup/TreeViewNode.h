#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

class TreeViewNode;
using TreeViewNodePtr = std::shared_ptr<TreeViewNode>;

// One entry of a selection tree: a file or folder with its three-state check box
// (1 on, 0 off, -1 mixed). A folder's children list exists only once it was asked for; asking
// marks the folder expanded, which means "new children go straight into the list", not "shown
// open".
class TreeViewNode {
public:
    static constexpr qint64 kOn = 1;
    static constexpr qint64 kOff = 0;
    static constexpr qint64 kMixed = -1;

    TreeViewNode(const QString &path, TreeViewNode *parent, qint64 state, bool isDir, const QString &fileSize,
                 const QString &fileVersion, const QVariant &modificationDate);

    // The list, made on first request; a file answers an empty list that stays empty.
    QList<TreeViewNodePtr> &children();
    void setChildren(const QList<TreeViewNodePtr> &children);
    TreeViewNode *childAtIndex(int index);
    // -1 for a file; marks a folder expanded like children().
    int numberOfChildren();
    // The loaded children without marking anything.
    const QList<TreeViewNodePtr> &loadedChildren() const { return mChildren; }
    QString fullPath() const;
    TreeViewNode *parentNode() const { return parent; }
    qint64 checkState() const { return mCheckState; }
    void setCheckBoxState(qint64 state) { mCheckState = state; }
    void renameTreeNodeWithName(const QString &name) { relativePath = name; }

    // Comparators: -1, 0 or 1 for this node against the other.
    int compareNameAscending(const TreeViewNode &other) const;
    int compareNameDescending(const TreeViewNode &other) const;
    int compareSizeAscending(const TreeViewNode &other) const;
    int compareSizeDescending(const TreeViewNode &other) const;
    int compareVersionAscending(const TreeViewNode &other) const;
    int compareVersionDescending(const TreeViewNode &other) const;
    int compareDateAscending(const TreeViewNode &other) const;
    int compareDateDescending(const TreeViewNode &other) const;

    QString relativePath;
    TreeViewNode *parent = nullptr;
    qint64 mCheckState = kOff;
    bool isAFile = false;
    bool isExpanded = false;
    bool isHistorySet = false;
    QString fileSize;
    QVariant modificationDate;
    QString fileVersion;
    bool isExcluded = false;
    qint64 mSize = 0;

private:
    int snapshotOrder(const TreeViewNode &other) const;
    int folderFirst(const TreeViewNode &other) const;

    QList<TreeViewNodePtr> mChildren;
};
