#include "app/sync/SyncTreeViewController.h"

#include "app/signin/QVAccountFiles.h"
#include "app/sync/SelectiveSyncEntries.h"
#include "app/sync/SyncRESTListingController.h"
#include "common/utility/ZPUtilityBase.h"

#include <QApplication>
#include <QDateTime>
#include <QStyle>

#include <algorithm>

namespace {

const QString kRoot = QStringLiteral("/");

QString dateText(const QString &listed)
{
    const QDateTime date = ZPUtilityBase::dateFromString(listed);
    return date.isValid() ? date.toString(QStringLiteral("MM-dd-yyyy HH:mm")) : QString();
}

QString lastComponent(const QString &path)
{
    const QString trimmed = path.endsWith(QLatin1Char('/')) && path.size() > 1 ? path.chopped(1) : path;
    return trimmed.section(QLatin1Char('/'), -1);
}

} // namespace

SyncTreeViewController::SyncTreeViewController(SelectiveSyncEntries &entries, std::function<QVariantMap()> syncDetails,
                                               QObject *parent)
    : QAbstractItemModel(parent), mEntries(entries), mSyncDetails(std::move(syncDetails))
{
    mController.setDelegate(this);
}

SyncTreeViewController::~SyncTreeViewController()
{
    cancelListings();
}

bool SyncTreeViewController::nameLess(const TreeViewNode &a, const TreeViewNode &b)
{
    // Runs of digits compare by value (the collator's numeric mode needs ICU, which not every
    // Qt build has); the text between them compares case-insensitively in the locale's order.
    const QString &x = a.relativePath;
    const QString &y = b.relativePath;
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < x.size() && j < y.size()) {
        const bool digitX = x.at(i).isDigit();
        const bool digitY = y.at(j).isDigit();
        qsizetype endX = i;
        qsizetype endY = j;
        while (endX < x.size() && x.at(endX).isDigit() == digitX)
            ++endX;
        while (endY < y.size() && y.at(endY).isDigit() == digitY)
            ++endY;
        const QStringView runX = QStringView(x).mid(i, endX - i);
        const QStringView runY = QStringView(y).mid(j, endY - j);
        int order = 0;
        if (digitX && digitY) {
            QStringView trimmedX = runX;
            QStringView trimmedY = runY;
            while (trimmedX.size() > 1 && trimmedX.front() == QLatin1Char('0'))
                trimmedX = trimmedX.mid(1);
            while (trimmedY.size() > 1 && trimmedY.front() == QLatin1Char('0'))
                trimmedY = trimmedY.mid(1);
            order = trimmedX.size() != trimmedY.size() ? (trimmedX.size() < trimmedY.size() ? -1 : 1)
                                                       : trimmedX.compare(trimmedY);
        } else {
            order = QString::localeAwareCompare(runX.toString().toCaseFolded(), runY.toString().toCaseFolded());
        }
        if (order != 0)
            return order < 0;
        i = endX;
        j = endY;
    }
    return (x.size() - i) < (y.size() - j);
}

void SyncTreeViewController::start()
{
    beginResetModel();
    mLoading.clear();
    mLoadingRows.clear();
    mController.clearAllNodes();
    mController.setRootNodeWithPath(kRoot);
    mController.setDummyNodeWithMessage(kLoading);
    endResetModel();
    list(mController.mRootItem(), true);
}

void SyncTreeViewController::cancelListings()
{
    for (VornListingController *listing : std::as_const(mLive)) {
        listing->setDelegate(nullptr);
        listing->cancelListing();
        listing->deleteLater();
    }
    mLive.clear();
    mTop = nullptr;
}

void SyncTreeViewController::refresh()
{
    mEntries.reload();
    cancelListings();
    start();
}

void SyncTreeViewController::checkForChangesInTree()
{
    cancelListings();
    if (mController.mRootItem())
        list(mController.mRootItem(), true);
    else
        start();
}

void SyncTreeViewController::refreshFolder(TreeViewNode *folder)
{
    if (!folder || folder->isAFile)
        return;
    if (folder == mController.mRootItem()) {
        cancelListings();
        start();
        return;
    }
    mController.forgetNodesBelow(folder->fullPath());
    list(folder, false);
}

void SyncTreeViewController::list(TreeViewNode *folder, bool top)
{
    if (top && mTop)
        return;
    mListingFailed = false;
    if (folder->loadedChildren().isEmpty() || folder != mController.mRootItem() || !top)
        replaceChildren(folder, {}, true);
    if (mFixedListing) {
        takeListing(folder, mFixedListing(folder->fullPath()));
        emit listingEnded(top);
        return;
    }
    auto *listing = new SyncRESTListingController(this);
    listing->setDelegate(this);
    listing->setPathRoot(folder->fullPath());
    mLive.insert(listing);
    if (top)
        mTop = listing;
    listing->startListing(mSyncDetails ? mSyncDetails() : QVariantMap());
}

TreeViewNode *SyncTreeViewController::loadingRow(TreeViewNode *folder) const
{
    TreeViewNodePtr &row = mLoadingRows[folder];
    if (!row)
        row = std::make_shared<TreeViewNode>(kLoading, folder, TreeViewNode::kMixed, false, QString(), QString(),
                                             QVariant());
    return row.get();
}

void SyncTreeViewController::replaceChildren(TreeViewNode *folder, const QList<TreeViewNodePtr> &children, bool loading)
{
    const QModelIndex parentIndex = folder == mController.mRootItem() ? QModelIndex() : indexForNode(folder);
    const int old = rowCount(parentIndex);
    if (old > 0)
        beginRemoveRows(parentIndex, 0, old - 1);
    mLoading.remove(folder);
    QList<TreeViewNodePtr> dropped = folder->loadedChildren();
    if (!dropped.isEmpty())
        folder->children().clear();
    if (old > 0)
        endRemoveRows();
    const int rows = loading ? 1 : int(children.size());
    if (rows > 0)
        beginInsertRows(parentIndex, 0, rows - 1);
    if (loading) {
        mLoading.insert(folder);
    } else {
        mLoadingRows.remove(folder);
        folder->children() = children; // marks the folder listed
    }
    if (rows > 0)
        endInsertRows();
}

TreeViewNode *SyncTreeViewController::folderOfListing(VornListingController &operation) const
{
    if (!mLive.contains(&operation))
        return nullptr;
    return mController.nodeForPath(operation.rootPath());
}

void SyncTreeViewController::listingEnd(VornListingController &operation)
{
    const bool top = &operation == mTop;
    if (top)
        mTop = nullptr;
    mLive.remove(&operation);
    operation.setDelegate(nullptr);
    operation.deleteLater();
    emit listingEnded(top);
}

void SyncTreeViewController::fileListingDidStart(VornListingController &)
{
    QVAccountFiles::trace(QStringLiteral("fileListingDidStart"));
    mListingFailed = false;
}

void SyncTreeViewController::fileListingDidFinishSuccessfully(VornListingController &operation)
{
    QVAccountFiles::trace(QStringLiteral("fileListingDidFinishSuccessfully"));
    if (TreeViewNode *parent = folderOfListing(operation))
        takeListing(parent, operation.fileList());
    listingEnd(operation);
}

void SyncTreeViewController::takeListing(TreeViewNode *parent, const QVariantList &records)
{
    mController.forgetNodesBelow(parent->fullPath());
    QList<TreeViewNodePtr> children;
    for (const QVariant &value : records) {
        const QVariantMap record = value.toMap();
        const QString path = record.value(QStringLiteral("FileName")).toString();
        if (path.isEmpty())
            continue;
        const bool isDir = record.value(QStringLiteral("FileType")).toString() != QLatin1String("F");
        const QString size =
            isDir ? QStringLiteral("-")
                  : ZPUtilityBase::formatedFileSizeForOutlineView(record.value(QStringLiteral("FileSize")).toDouble());
        QString version = record.value(QStringLiteral("VersionInfo")).toString();
        if (version == QLatin1String("-") || version == QLatin1String("1"))
            version.clear();
        const qint64 state = mEntries.listed(path, *parent);
        children.append(mController.makeNode(lastComponent(path), parent, state, isDir, size, version,
                                             dateText(record.value(QStringLiteral("FileModificationDate")).toString())));
    }
    std::stable_sort(children.begin(), children.end(),
                     [](const TreeViewNodePtr &a, const TreeViewNodePtr &b) { return nameLess(*a, *b); });
    replaceChildren(parent, children, false);
}

void SyncTreeViewController::fileListingDidFailWithError(const QString &message, VornListingController &operation)
{
    if (TreeViewNode *folder = folderOfListing(operation))
        replaceChildren(folder, {}, false);
    mListingFailed = true;
    listingEnd(operation);
    emit listingFailedWith(message);
}

void SyncTreeViewController::fileListingDidFailWithError(VornListingController &operation)
{
    fileListingDidFailWithError(QString(), operation);
}

void SyncTreeViewController::toggle(TreeViewNode *node)
{
    if (!node || node->relativePath == kLoading || !node->parentNode())
        return;
    mController.toggleCheckboxStateforNode(node);
    mEntries.toggleItemState(*node, node->checkState() == TreeViewNode::kOn ? QStringLiteral("1")
                                                                             : QStringLiteral("0"));
    setRootNodeState();
    reloadData();
    emit ticked();
}

void SyncTreeViewController::setRootNodeState()
{
    TreeViewNode *root = mController.mRootItem();
    if (!root)
        return;
    const QList<TreeViewNodePtr> &children = root->loadedChildren();
    qint64 state = TreeViewNode::kMixed;
    if (!children.isEmpty() && children.first()->checkState() != TreeViewNode::kMixed) {
        state = children.first()->checkState();
        for (const TreeViewNodePtr &child : children)
            if (child->checkState() != state)
                state = TreeViewNode::kMixed;
    }
    root->setCheckBoxState(state);
}

bool SyncTreeViewController::resetChanges()
{
    TreeViewNode *root = mController.mRootItem();
    const bool changed = mEntries.reset([this](const QString &path) { return mController.nodeForPath(path); },
                                        root ? root->checkState() : TreeViewNode::kMixed);
    if (changed) {
        reloadData();
        setRootNodeState();
    }
    return changed;
}

void SyncTreeViewController::emitChanged(const QModelIndex &parent)
{
    const int rows = rowCount(parent);
    if (rows == 0)
        return;
    emit dataChanged(index(0, 0, parent), index(rows - 1, ColumnCount - 1, parent), {Qt::CheckStateRole});
    for (int row = 0; row < rows; ++row)
        emitChanged(index(row, 0, parent));
}

void SyncTreeViewController::reloadData()
{
    emitChanged(QModelIndex());
}

TreeViewNode *SyncTreeViewController::nodeForIndex(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<TreeViewNode *>(index.internalPointer()) : mController.mRootItem();
}

bool SyncTreeViewController::isLoadingRow(const QModelIndex &index) const
{
    const TreeViewNode *node = index.isValid() ? nodeForIndex(index) : nullptr;
    return node && node->parentNode() && mLoadingRows.value(node->parentNode()).get() == node &&
           mLoading.contains(node->parentNode());
}

QModelIndex SyncTreeViewController::indexForNode(TreeViewNode *node, int column) const
{
    if (!node || node == mController.mRootItem() || !node->parentNode())
        return {};
    TreeViewNode *parent = node->parentNode();
    if (mLoading.contains(parent))
        return loadingRow(parent) == node ? createIndex(0, column, node) : QModelIndex();
    const QList<TreeViewNodePtr> &siblings = parent->loadedChildren();
    for (int row = 0; row < siblings.size(); ++row)
        if (siblings.at(row).get() == node)
            return createIndex(row, column, node);
    return {};
}

QModelIndex SyncTreeViewController::index(int row, int column, const QModelIndex &parent) const
{
    TreeViewNode *folder = nodeForIndex(parent);
    if (!folder || row < 0 || column < 0 || column >= ColumnCount)
        return {};
    if (mLoading.contains(folder))
        return row == 0 ? createIndex(0, column, loadingRow(folder)) : QModelIndex();
    const QList<TreeViewNodePtr> &children = folder->loadedChildren();
    return row < children.size() ? createIndex(row, column, children.at(row).get()) : QModelIndex();
}

QModelIndex SyncTreeViewController::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    return indexForNode(static_cast<TreeViewNode *>(child.internalPointer())->parentNode());
}

int SyncTreeViewController::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    TreeViewNode *folder = nodeForIndex(parent);
    if (!folder || folder->isAFile || isLoadingRow(parent))
        return 0;
    return mLoading.contains(folder) ? 1 : int(folder->loadedChildren().size());
}

int SyncTreeViewController::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

bool SyncTreeViewController::hasChildren(const QModelIndex &parent) const
{
    TreeViewNode *folder = nodeForIndex(parent);
    if (!folder || folder->isAFile || isLoadingRow(parent) || parent.column() > 0)
        return false;
    return !folder->isExpanded || rowCount(parent) > 0;
}

bool SyncTreeViewController::canFetchMore(const QModelIndex &parent) const
{
    TreeViewNode *folder = parent.isValid() ? nodeForIndex(parent) : nullptr;
    return folder && !folder->isAFile && !folder->isExpanded && !mLoading.contains(folder) && !isLoadingRow(parent);
}

void SyncTreeViewController::fetchMore(const QModelIndex &parent)
{
    // Sub-folders wait while the top folder is listed again: its reply replaces them.
    if (canFetchMore(parent) && !mTop)
        list(nodeForIndex(parent), false);
}

QVariant SyncTreeViewController::data(const QModelIndex &index, int role) const
{
    TreeViewNode *node = index.isValid() ? nodeForIndex(index) : nullptr;
    if (!node)
        return {};
    const bool loading = isLoadingRow(index);
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case Name:
            return loading ? kLoading : node->relativePath;
        case Size:
            return loading ? QString() : node->fileSize;
        case DateModified:
            return loading ? QString() : node->modificationDate.toString();
        case Version:
            return loading ? QString() : node->fileVersion;
        default:
            return {};
        }
    }
    if (role == Qt::CheckStateRole && index.column() == Name && !loading) {
        const qint64 state = node->checkState();
        return state == TreeViewNode::kOn    ? Qt::Checked
               : state == TreeViewNode::kOff ? Qt::Unchecked
                                             : Qt::PartiallyChecked;
    }
    if (role == Qt::DecorationRole && index.column() == Name && !loading && qApp)
        return QApplication::style()->standardIcon(node->isAFile ? QStyle::SP_FileIcon : QStyle::SP_DirIcon);
    return {};
}

bool SyncTreeViewController::setData(const QModelIndex &index, const QVariant &, int role)
{
    if (role != Qt::CheckStateRole || index.column() != Name || isLoadingRow(index))
        return false;
    toggle(nodeForIndex(index));
    return true;
}

QVariant SyncTreeViewController::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Name:
        return QStringLiteral("Name");
    case Size:
        return QStringLiteral("Size");
    case DateModified:
        return QStringLiteral("Date Modified");
    case Version:
        return QStringLiteral("Version");
    default:
        return {};
    }
}

Qt::ItemFlags SyncTreeViewController::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == Name && !isLoadingRow(index))
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}
