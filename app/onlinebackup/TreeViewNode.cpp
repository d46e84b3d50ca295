#include "app/onlinebackup/TreeViewNode.h"

#include <QDateTime>

namespace {

const QString kSnapshotPrefix = QStringLiteral("BackUp_nightly");
const QString kDatePattern = QStringLiteral("MM/dd/yyyy HH:mm:ss");

int sign(qint64 value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

// A date text in the listing's pattern, a date value as it is; anything else sorts as the
// earliest date.
QDateTime dateOf(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime();
    const QDateTime parsed = QDateTime::fromString(value.toString(), kDatePattern);
    return parsed.isValid() ? parsed : QDateTime::fromMSecsSinceEpoch(0);
}

} // namespace

TreeViewNode::TreeViewNode(const QString &path, TreeViewNode *parentNode, qint64 state, bool isDir,
                           const QString &size, const QString &version, const QVariant &date)
    : relativePath(path), parent(parentNode), mCheckState(state), isAFile(!isDir), fileSize(size),
      modificationDate(date), fileVersion(version)
{
}

QList<TreeViewNodePtr> &TreeViewNode::children()
{
    isExpanded = true;
    if (isAFile)
        mChildren.clear(); // a file never holds children
    return mChildren;
}

void TreeViewNode::setChildren(const QList<TreeViewNodePtr> &list)
{
    children() = list;
}

TreeViewNode *TreeViewNode::childAtIndex(int index)
{
    QList<TreeViewNodePtr> &list = children();
    return index >= 0 && index < list.size() ? list.at(index).get() : nullptr;
}

int TreeViewNode::numberOfChildren()
{
    if (isAFile) {
        isExpanded = true;
        return -1;
    }
    return int(children().size());
}

QString TreeViewNode::fullPath() const
{
    if (!parent)
        return relativePath;
    const QString base = parent->fullPath();
    return base.endsWith(QLatin1Char('/')) ? base + relativePath : base + QLatin1Char('/') + relativePath;
}

int TreeViewNode::snapshotOrder(const TreeViewNode &other) const
{
    const bool mine = relativePath.startsWith(kSnapshotPrefix);
    const bool theirs = other.relativePath.startsWith(kSnapshotPrefix);
    if (mine && theirs)
        return sign(relativePath.compare(other.relativePath, Qt::CaseSensitive));
    if (mine != theirs)
        return mine ? -1 : 1;
    return 2; // undecided
}

int TreeViewNode::folderFirst(const TreeViewNode &other) const
{
    if (isAFile == other.isAFile)
        return 2;
    return isAFile ? 1 : -1;
}

int TreeViewNode::compareNameAscending(const TreeViewNode &other) const
{
    if (const int s = snapshotOrder(other); s != 2)
        return s;
    if (const int f = folderFirst(other); f != 2)
        return f;
    return sign(fullPath().compare(other.fullPath(), Qt::CaseInsensitive));
}

int TreeViewNode::compareNameDescending(const TreeViewNode &other) const
{
    if (const int s = snapshotOrder(other); s != 2)
        return s;
    if (const int f = folderFirst(other); f != 2)
        return f;
    return -sign(fullPath().compare(other.fullPath(), Qt::CaseInsensitive));
}

int TreeViewNode::compareSizeAscending(const TreeViewNode &other) const
{
    return isAFile && other.isAFile ? sign(mSize - other.mSize) : 0;
}

int TreeViewNode::compareSizeDescending(const TreeViewNode &other) const
{
    return -compareSizeAscending(other);
}

int TreeViewNode::compareVersionAscending(const TreeViewNode &other) const
{
    return isAFile && other.isAFile ? sign(fileVersion.toLongLong() - other.fileVersion.toLongLong()) : 0;
}

int TreeViewNode::compareVersionDescending(const TreeViewNode &other) const
{
    return -compareVersionAscending(other);
}

int TreeViewNode::compareDateAscending(const TreeViewNode &other) const
{
    if (isAFile != other.isAFile)
        return 0;
    return sign(dateOf(other.modificationDate).msecsTo(dateOf(modificationDate)));
}

int TreeViewNode::compareDateDescending(const TreeViewNode &other) const
{
    return -compareDateAscending(other);
}
