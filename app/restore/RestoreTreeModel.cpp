#include "app/restore/RestoreTreeModel.h"

#include "app/restore/RestoreListingNodes.h"

#include <QFileIconProvider>

namespace {

const QString kCheckBox = QStringLiteral("checkBox");
const QString kName = QStringLiteral("Name");
const QString kSize = QStringLiteral("Size");
const QString kVersion = QStringLiteral("Version");
const QString kDate = QStringLiteral("Date Modified");

} // namespace

RestoreTreeModel::RestoreTreeModel(std::unique_ptr<RestoreListing> listing, QObject *parent)
    : QAbstractItemModel(parent), mListing(std::move(listing))
{
    mController.setDelegate(this);
    mController.setWidensToAncestors(false);
    mController.setDummyNodeWithMessage(kLoading);
}

RestoreTreeModel::~RestoreTreeModel()
{
    mListing->cancelAll();
    mController.setDelegate(nullptr);
}

void RestoreTreeModel::setShowsVersion(bool shows)
{
    if (shows == mShowsVersion)
        return;
    beginResetModel();
    mShowsVersion = shows;
    endResetModel();
}

QStringList RestoreTreeModel::columnIdentifiers() const
{
    if (mShowsVersion)
        return {kCheckBox, kName, kSize, kVersion, kDate};
    return {kCheckBox, kName, kSize, kDate};
}

void RestoreTreeModel::refresh(const QStringList &checked)
{
    mListing->cancelAll();
    ++mGeneration;
    mRunning = 0;
    beginResetModel();
    mListed.clear();
    mListing_.clear();
    mLoadingRows.clear();
    mController.clearAllNodes();
    mController.setRootNodeWithPath(QString());
    mController.setMBackupSet(QSet<QString>(checked.cbegin(), checked.cend()));
    endResetModel();
    startListing(mController.mRootItem());
}

void RestoreTreeModel::clear()
{
    mListing->cancelAll();
    ++mGeneration;
    mRunning = 0;
    beginResetModel();
    mListed.clear();
    mListing_.clear();
    mLoadingRows.clear();
    mController.clearAllNodes();
    mController.setRootNodeWithPath(QString());
    mListed.insert(mController.mRootItem());
    endResetModel();
}

bool RestoreTreeModel::refreshFolderByName(TreeViewNode *folder)
{
    mController.setSortKey(0);
    if (!mListed.contains(folder))
        return false;
    refreshFolder(folder);
    return true;
}

void RestoreTreeModel::refreshFolder(TreeViewNode *folder)
{
    if (!folder || folder->isAFile || !mListed.contains(folder) || mListing_.contains(folder))
        return;
    const QString path = folder->fullPath();
    // Marks below the folder live on in the set of checked paths while it is listed again.
    for (auto it = mController.mMapTable().cbegin(); it != mController.mMapTable().cend(); ++it)
        if (RestoreListingNodes::isAtOrBelow(it.key(), path) && it.key() != path &&
            it.value()->checkState() == TreeViewNode::kOn)
            mController.mBackupSet().insert(it.key());
    const QModelIndex parentIndex = indexForNode(folder);
    const int count = int(folder->loadedChildren().size());
    if (count > 0) {
        beginRemoveRows(parentIndex, 0, count - 1);
        folder->setChildren({});
        mListed.remove(folder);
        endRemoveRows();
    } else {
        mListed.remove(folder);
    }
    mController.forgetNodesBelow(path);
    beginInsertRows(parentIndex, 0, 0);
    endInsertRows();
    startListing(folder);
}

void RestoreTreeModel::removePath(const QString &path)
{
    TreeViewNode *node = mController.nodeForPath(path);
    TreeViewNode *folder = node ? node->parentNode() : nullptr;
    if (!folder)
        return;
    const QList<TreeViewNodePtr> &siblings = folder->loadedChildren();
    int row = -1;
    for (int i = 0; i < siblings.size(); ++i)
        if (siblings.at(i).get() == node)
            row = i;
    if (row < 0)
        return;
    beginRemoveRows(indexForNode(folder), row, row);
    for (auto it = mController.mMapTable().cbegin(); it != mController.mMapTable().cend(); ++it) {
        if (RestoreListingNodes::isAtOrBelow(it.key(), path)) {
            mListed.remove(it.value().get());
            mListing_.remove(it.value().get());
            mLoadingRows.remove(it.value().get());
        }
    }
    const TreeViewNodePtr keep = siblings.at(row);
    folder->children().removeAt(row);
    mController.forgetNodesBelow(path, true);
    endRemoveRows();
    QSet<QString> &pending = mController.mBackupSet();
    for (auto it = pending.begin(); it != pending.end();)
        it = RestoreListingNodes::isAtOrBelow(*it, path) ? pending.erase(it) : std::next(it);
    if (mSave)
        mSave();
}

QStringList RestoreTreeModel::checkedPaths() const
{
    QStringList paths = mController.getBackupSet().values();
    paths.removeAll(kLoading);
    paths.sort();
    return paths;
}

TreeViewNode *RestoreTreeModel::loadingRow(TreeViewNode *folder) const
{
    TreeViewNodePtr &row = mLoadingRows[folder];
    if (!row)
        row = std::make_shared<TreeViewNode>(kLoading, folder, TreeViewNode::kOff, false, QString(), QString(), QVariant());
    return row.get();
}

void RestoreTreeModel::startListing(TreeViewNode *folder)
{
    if (!folder || mListing_.contains(folder))
        return;
    mListing_.insert(folder);
    ++mRunning;
    RestoreListing::Request request = mTemplate;
    request.folder = folder->fullPath();
    const quint64 generation = mGeneration;
    const QString path = request.folder;
    emit listingStarted();
    mListing->list(request, [this, path, generation](const RestoreListing::Result &result) {
        applyListing(path, generation, result);
    });
}

void RestoreTreeModel::applyListing(const QString &path, quint64 generation, const RestoreListing::Result &result)
{
    // A listing of a tree that was refreshed meanwhile belongs to nodes that are gone.
    if (generation != mGeneration)
        return;
    --mRunning;
    TreeViewNode *folder = path.isEmpty() ? mController.mRootItem() : mController.nodeForPath(path);
    if (!folder || !mListing_.contains(folder)) {
        emit listingFinished(path, false);
        return;
    }
    mListing_.remove(folder);
    const QModelIndex parentIndex = indexForNode(folder);
    beginRemoveRows(parentIndex, 0, 0);
    mListed.insert(folder);
    folder->setChildren({});
    endRemoveRows();
    mLoadingRows.remove(folder);
    if (!result.ok) {
        if (mFailure)
            mFailure(result.error);
        emit listingFinished(path, false);
        return;
    }
    RestoreListingNodes::Input input;
    input.folder = path;
    input.folderChecked = folder->checkState() == TreeViewNode::kOn;
    input.records = result.items;
    input.restoreSet = mRestoreSet ? mRestoreSet() : QStringList();
    input.checkedPaths = mController.mBackupSet();
    input.showHidden = mShowHidden;
    input.localSource = mTemplate.source == RestoreListing::Source::LocalDevice;
    const RestoreListingNodes::Output out = RestoreListingNodes::build(input);
    QList<TreeViewNodePtr> children;
    for (const RestoreListingNodes::Row &row : out.rows) {
        TreeViewNodePtr node = mController.makeNode(row.name, folder, row.state, row.isDir, row.sizeText, row.version,
                                                    row.dateText);
        node->mSize = row.bytes;
        children.append(node);
    }
    const int key = mController.sortKey();
    children = TreeViewController::sortArray(children, mSortOrder == Qt::AscendingOrder, key < 0 ? 0 : key);
    if (!children.isEmpty()) {
        beginInsertRows(parentIndex, 0, int(children.size()) - 1);
        folder->setChildren(children);
        endInsertRows();
    }
    for (const QString &carried : out.nowCarried)
        mController.mBackupSet().remove(carried);
    if (!out.vanished.isEmpty()) {
        for (const QString &gone : out.vanished)
            mController.mBackupSet().remove(gone);
        if (mSave)
            mSave();
    }
    emit listingFinished(path, true);
}

TreeViewNode *RestoreTreeModel::nodeForIndex(const QModelIndex &index) const
{
    if (!index.isValid())
        return mController.mRootItem();
    return static_cast<TreeViewNode *>(index.internalPointer());
}

QModelIndex RestoreTreeModel::indexForNode(TreeViewNode *node, int column) const
{
    if (!node || node == mController.mRootItem() || !node->parentNode())
        return {};
    TreeViewNode *parentNode = node->parentNode();
    int row = 0;
    if (node->relativePath != kLoading || mListed.contains(parentNode)) {
        row = -1;
        const QList<TreeViewNodePtr> &siblings = parentNode->loadedChildren();
        for (int i = 0; i < siblings.size(); ++i)
            if (siblings.at(i).get() == node)
                row = i;
        if (row < 0)
            return {};
    }
    return createIndex(row, column, node);
}

QModelIndex RestoreTreeModel::index(int row, int column, const QModelIndex &parentIndex) const
{
    TreeViewNode *folder = nodeForIndex(parentIndex);
    if (!folder || row < 0 || column < 0 || column >= columnCount())
        return {};
    if (!mListed.contains(folder))
        return row == 0 ? createIndex(0, column, loadingRow(folder)) : QModelIndex();
    TreeViewNode *child = folder->childAtIndex(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex RestoreTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    TreeViewNode *node = static_cast<TreeViewNode *>(child.internalPointer());
    return indexForNode(node ? node->parentNode() : nullptr);
}

int RestoreTreeModel::rowCount(const QModelIndex &parentIndex) const
{
    if (parentIndex.column() > 0)
        return 0;
    TreeViewNode *folder = nodeForIndex(parentIndex);
    if (!folder || folder->isAFile)
        return 0;
    if (!mListed.contains(folder))
        return 1;
    return folder->numberOfChildren();
}

int RestoreTreeModel::columnCount(const QModelIndex &) const { return int(columnIdentifiers().size()); }

bool RestoreTreeModel::hasChildren(const QModelIndex &parentIndex) const
{
    TreeViewNode *folder = nodeForIndex(parentIndex);
    if (!folder || folder->isAFile || parentIndex.column() > 0)
        return false;
    return !mListed.contains(folder) || !folder->loadedChildren().isEmpty();
}

bool RestoreTreeModel::canFetchMore(const QModelIndex &parentIndex) const
{
    TreeViewNode *folder = nodeForIndex(parentIndex);
    return folder && !folder->isAFile && !mListed.contains(folder) && !mListing_.contains(folder) &&
           folder->relativePath != kLoading && mController.mRootItem() && !refusesExpand(folder);
}

void RestoreTreeModel::fetchMore(const QModelIndex &parentIndex)
{
    if (canFetchMore(parentIndex))
        startListing(nodeForIndex(parentIndex));
}

QVariant RestoreTreeModel::data(const QModelIndex &index, int role) const
{
    TreeViewNode *node = index.isValid() ? nodeForIndex(index) : nullptr;
    if (!node)
        return {};
    const bool loading = !mController.nodeForPath(node->fullPath()) && node->relativePath == kLoading;
    const QString column = columnIdentifiers().value(index.column());
    if (loading)
        return column == kName && role == Qt::DisplayRole ? QVariant(kLoading) : QVariant();
    if (column == kCheckBox && role == Qt::CheckStateRole) {
        switch (node->checkState()) {
        case TreeViewNode::kOn: return Qt::Checked;
        case TreeViewNode::kMixed: return Qt::PartiallyChecked;
        default: return Qt::Unchecked;
        }
    }
    if (role == Qt::DecorationRole && column == kName) {
        static QFileIconProvider icons;
        return icons.icon(node->isAFile ? QFileIconProvider::File : QFileIconProvider::Folder);
    }
    if (role == Qt::EditRole && column == kName)
        return node->relativePath;
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    if (column == kName)
        return role == Qt::ToolTipRole ? node->fullPath() : node->relativePath;
    if (column == kSize)
        return node->fileSize;
    if (column == kVersion)
        return node->isAFile ? node->fileVersion : QString();
    if (column == kDate)
        return node->modificationDate;
    return {};
}

bool RestoreTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role == Qt::EditRole && columnIdentifiers().value(index.column()) == kName) {
        // A new name is asked of the account; the row changes when the rename has happened.
        TreeViewNode *node = nodeForIndex(index);
        if (node && mController.nodeForPath(node->fullPath()) && mRename)
            mRename(node, value.toString());
        return false;
    }
    if (role != Qt::CheckStateRole || columnIdentifiers().value(index.column()) != kCheckBox)
        return false;
    TreeViewNode *node = nodeForIndex(index);
    if (!node || !mController.nodeForPath(node->fullPath()))
        return false;
    mController.toggleCheckboxStateforNode(node);
    return true;
}

void RestoreTreeModel::setNameHeader(const QString &text, const QIcon &icon)
{
    mNameHeader = text;
    mNameHeaderIcon = icon;
    const int name = columnFor(kName);
    if (name >= 0)
        emit headerDataChanged(Qt::Horizontal, name, name);
}

QVariant RestoreTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    const QString id = columnIdentifiers().value(section);
    const bool namedSource = id == kName && !mNameHeader.isEmpty();
    if (role == Qt::DecorationRole && namedSource)
        return mNameHeaderIcon;
    if (role != Qt::DisplayRole)
        return {};
    if (namedSource)
        return mNameHeader;
    return id == kCheckBox ? QString() : id;
}

Qt::ItemFlags RestoreTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    TreeViewNode *node = nodeForIndex(index);
    if (!node || !mController.nodeForPath(node->fullPath()))
        return Qt::ItemIsEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (columnIdentifiers().value(index.column()) == kCheckBox)
        f |= Qt::ItemIsUserCheckable;
    if (mRename && columnIdentifiers().value(index.column()) == kName)
        f |= Qt::ItemIsEditable;
    return f;
}

void RestoreTreeModel::sort(int column, Qt::SortOrder order)
{
    const QString id = columnIdentifiers().value(column);
    const int key = id == kName ? 0 : id == kSize ? 1 : id == kVersion ? 2 : id == kDate ? 3 : -1;
    if (key < 0 || !mController.mRootItem())
        return;
    mSortColumn = column;
    mSortOrder = order;
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    QList<TreeViewNode *> nodes;
    for (const QModelIndex &i : before)
        nodes.append(nodeForIndex(i));
    mController.setSortKey(key);
    mController.sortNodeRecursively(mController.mRootItem(), order == Qt::AscendingOrder, key);
    QModelIndexList after;
    for (int i = 0; i < before.size(); ++i)
        after.append(indexForNode(nodes.at(i), before.at(i).column()));
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

void RestoreTreeModel::saveDataToDisk()
{
    if (mSave)
        mSave();
}

void RestoreTreeModel::reloadData()
{
    // Check marks change up and down the tree: every shown row is asked again.
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}
