#include "app/onlinebackup/FileSystemController.h"

#include "app/onlinebackup/BackupSetReduction.h"
#include "app/onlinebackup/SelectionPaths.h"
#include "common/account/QVSupportFileManager.h"
#include "common/account/ZPUtility.h"
#include "common/categories/Extention.h"
#include "common/categories/PathSet.h"
#include "common/categories/ZephaneExtension.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ConsoleUser.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/ui/ZPUtilityWindows.h"
#include "common/utility/ZPUtilityBase.h"

#include <QApplication>
#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QStorageInfo>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <algorithm>

namespace {
// A folder that is only remembered from the saved set: the folder icon washed in light blue.
QIcon historyFolderIcon()
{
    QPixmap pixmap = QApplication::style()->standardIcon(QStyle::SP_DirIcon).pixmap(16, 16);
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(pixmap.rect(), QColor::fromRgbF(111 / 255.0f, 209 / 255.0f, 248 / 255.0f, 0.6f));
    painter.end();
    return QIcon(pixmap);
}

using P = SelectionPaths;
const QString kLoading = QStringLiteral("Loading...");
const QString kUserExclusion = QStringLiteral("User specified Exclusion");
const QString kProfileExclusion = QStringLiteral("User Profile Default Exclusion");
const QString kDateFormat = QStringLiteral("MM/dd/yyyy HH:mm:ss");

Qt::CheckState qtState(qint64 state)
{
    return state == TreeViewNode::kOn    ? Qt::Checked
           : state == TreeViewNode::kOff ? Qt::Unchecked
                                         : Qt::PartiallyChecked;
}

// Keys of a settings sub-dictionary whose value is selected (1).
QStringList selectedKeys(QVariantMap map)
{
    filterUnselectedEntries(map);
    return map.keys();
}

bool suffixMatch(const QStringList &list, const QString &treePath)
{
    if (treePath == P::bootVolumePath() && list.contains(QStringLiteral("/")))
        return true;
    for (const QString &path : list)
        if (path != QStringLiteral("/") && path.startsWith(QLatin1Char('/')) && treePath.endsWith(path))
            return true;
    return false;
}

} // namespace

FileSystemController::FileSystemController(BackupSetFiles::Owner owner, QObject *parent)
    : QAbstractItemModel(parent), mFiles(owner), mOwner(owner),
      mCancel(std::make_shared<std::atomic_bool>(false)), mPause([] { QThread::sleep(1); }),
      mTimeMachine([this] { return mUserName(); })
{
    mTimeMachine.setNotifier([this] {
        if (mSendSessionSignal)
            mSendSessionSignal(ZPLocalizedString(QStringLiteral("MonitorTimeMachineFileBackup")), {});
    });
    mHome = SystemLocations::homeDirectoryForProfile(ConsoleUser::sessionUserName());
    if (mHome.isEmpty())
        mHome = QDir::homePath();
    mPool.setMaxThreadCount(4);
    initializeTreeView();
}

FileSystemController::~FileSystemController()
{
    mCancel->store(true);
    mPool.waitForDone();
}

void FileSystemController::initializeTreeView()
{
    beginResetModel();
    mModel = std::make_unique<TreeViewController>();
    mModel->setDelegate(this);
    mModel->setRootNodeWithPath(P::volumesRoot());
    mModel->setDummyNodeWithMessage(kLoading);
    mLoading.clear();
    endResetModel();
}

void FileSystemController::setMUserName(const QString &name)
{
    mUser = name;
    mFiles.setUserName(name);
}

TreeViewNode *FileSystemController::nodeForIndex(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<TreeViewNode *>(index.internalPointer()) : mModel->mRootItem();
}

QModelIndex FileSystemController::indexForNode(TreeViewNode *node, int column) const
{
    if (!node || node == mModel->mRootItem() || !node->parentNode())
        return {};
    const QList<TreeViewNodePtr> &siblings = displayParent(node)->loadedChildren();
    for (int row = 0; row < siblings.size(); ++row)
        if (siblings.at(row).get() == node)
            return createIndex(row, column, node);
    return {};
}

QModelIndex FileSystemController::index(int row, int column, const QModelIndex &parentIndex) const
{
    TreeViewNode *parentNode = nodeForIndex(parentIndex);
    if (!parentNode || row < 0 || row >= parentNode->loadedChildren().size() || column < 0 ||
        column >= ColumnCount)
        return {};
    return createIndex(row, column, parentNode->loadedChildren().at(row).get());
}

QModelIndex FileSystemController::parent(const QModelIndex &child) const
{
    TreeViewNode *node = child.isValid() ? nodeForIndex(child) : nullptr;
    if (!node || !node->parentNode())
        return {};
    return indexForNode(displayParent(node));
}

int FileSystemController::rowCount(const QModelIndex &parentIndex) const
{
    if (parentIndex.column() > 0)
        return 0;
    TreeViewNode *node = nodeForIndex(parentIndex);
    return node ? int(node->loadedChildren().size()) : 0;
}

int FileSystemController::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

bool FileSystemController::hasChildren(const QModelIndex &parentIndex) const
{
    TreeViewNode *node = nodeForIndex(parentIndex);
    if (!node || node->isAFile || mCancel->load())
        return false;
    // An excluded folder of a dedup account shows no disclosure arrow: it cannot be opened.
    if (parentIndex.isValid() && !isItemNotExcluded(node))
        return false;
    // A saved network-drive path that is gone cannot be opened. Known from the load that found it
    // missing: asking the share again here could stall the window on a dead mount.
    if (mOwner == BackupSetFiles::Owner::NetworkDrive && node->isHistorySet)
        return false;
    return !node->isExpanded || !node->loadedChildren().isEmpty();
}

bool FileSystemController::canFetchMore(const QModelIndex &parentIndex) const
{
    TreeViewNode *node = nodeForIndex(parentIndex);
    return node && !node->isAFile && !node->isExpanded && !mLoading.contains(node) && !mCancel->load() &&
           isItemNotExcluded(node);
}

void FileSystemController::fetchMore(const QModelIndex &parentIndex)
{
    TreeViewNode *node = nodeForIndex(parentIndex);
    if (!canFetchMore(parentIndex))
        return;
    // A placeholder row until the folder's entries arrive.
    beginInsertRows(parentIndex, 0, 0);
    auto placeholder = std::make_shared<TreeViewNode>(kLoading, node, TreeViewNode::kMixed, false, QString(),
                                                      QString(), QVariant());
    node->children().append(placeholder);
    endInsertRows();
    fetchchildrenForItem(node);
}

void FileSystemController::fetchchildrenForItem(TreeViewNode *node)
{
    if (!node || mCancel->load())
        return;
    mLoading.insert(node);
    ++mRunning;
    FolderLoadRequest request = listingRequest(node->fullPath(), node == mModel->mRootItem(),
                                               node->parentNode() == mModel->mRootItem());
    request.historyKeys = historyKeys();
    if (mOwner == BackupSetFiles::Owner::NetworkDrive) {
        // Only the root and folders on network drives are listed, and only network-drive entries.
        ZPUtilityBase::updateListOfNetworkDevices();
        QStringList drives;
        for (const QString &volume : ZPUtility::listMountedVolumesPaths())
            if (mFiles.isNetworkDrivePath(volume))
                drives << volume;
        bool pendingEmpty = false;
        {
            QMutexLocker lock(&mModel->mutex());
            pendingEmpty = mModel->mBackupSet().isEmpty();
        }
        const bool listed = (request.isRoot || mFiles.isNetworkDrivePath(P::rootForm(request.treePath))) &&
                            (ZPUtilityBase::AnyNetworkDevices() || !pendingEmpty);
        request.keep = [drives, listed](const QString &child) {
            return listed && std::any_of(drives.cbegin(), drives.cend(), [&](const QString &drive) {
                       return P::isSameOrBelow(child, drive);
                   });
        };
    }
    request.pause = mPause;
    request.cancel = mCancel;
    const quint64 generation = mGeneration;
    QPointer<FileSystemController> self(this);
    mPool.start([self, request, generation] {
        FolderLoadResult result;
        try {
            result = FolderLoad::run(request);
        } catch (const std::exception &error) {
            result.error = QString::fromUtf8(error.what());
        }
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, request, generation, result] {
                if (self)
                    self->applyLoad(request.treePath, generation, result);
            },
            Qt::QueuedConnection);
    });
}

FolderLoadRequest FileSystemController::listingRequest(const QString &treePath, bool isRoot,
                                                       bool atVolumeTop) const
{
    FolderLoadRequest request;
    request.treePath = treePath;
    request.isRoot = isRoot;
    request.showHidden = ZPUtility::ShowHiddenFilesKey();
    if (ZPUtility::shouldExcludeSystemFiles())
        request.systemNames = FolderLoad::defaultSystemNames();
    request.atVolumeTop = atVolumeTop;
    request.homeFolder = mHome;
    if (const QString restore = hiddenRestoreFolder(); !restore.isEmpty())
        request.hiddenPaths << P::treePath(restore);
    return request;
}

QString FileSystemController::hiddenRestoreFolder() const
{
    QString folder = ZPLocalizedString(QStringLiteral("DefaultRestoreLocation"));
    if (folder == QLatin1String("~") || folder.startsWith(QLatin1String("~/")))
        folder = mHome + folder.mid(1);
    folder = P::withoutTrailingSlash(QDir::cleanPath(folder));
    return folder.startsWith(QLatin1Char('/')) && folder != QLatin1String("/") ? folder : QString();
}

QSet<QString> FileSystemController::setToSave() const
{
    const QString restore = hiddenRestoreFolder();
    if (restore.isEmpty())
        return mModel->getMaskedBackupSet();
    return BackupSetReduction::reduce(mModel->getMaskedBackupSet(), {restore}, [this](const QString &folder) {
        const QString treePath = P::treePath(folder);
        const FolderLoadResult listed =
            FolderLoad::run(listingRequest(treePath, false, P::parentPath(treePath) == P::volumesRoot()));
        QStringList shown;
        for (const FolderLoadEntry &entry : listed.entries)
            shown << P::rootForm(treePath + QLatin1Char('/') + entry.name);
        return shown;
    });
}

QStringList FileSystemController::historyKeys() const
{
    QVariantMap records;
    auto *catalogue = QVSupportFileManager::idFileManager();
    if (mOwner == BackupSetFiles::Owner::Online) {
        records = PropertyList::readDictionary(
            catalogue->pathForApplicationFile(ApplicationFile::DedupBackupsetSize));
        records.insert(PropertyList::readDictionary(
            catalogue->pathForApplicationFile(ApplicationFile::networkDriveSizePath)));
    } else if (mOwner == BackupSetFiles::Owner::LocalSheet) {
        records = PropertyList::readDictionary(
            catalogue->pathForApplicationFile(ApplicationFile::LocalBackupsetSizePath));
    } else if (mOwner == BackupSetFiles::Owner::NetworkDrive) {
        records = PropertyList::readDictionary(
            catalogue->pathForApplicationFile(ApplicationFile::networkDriveSizePath));
    }
    return records.keys();
}

void FileSystemController::applyLoad(const QString &treePath, quint64 generation,
                                     const FolderLoadResult &result)
{
    --mRunning;
    TreeViewNode *node = generation == mGeneration ? mModel->nodeForPath(treePath) : nullptr;
    if (node)
        mLoading.remove(node);
    // The network-drive tree logs no listing failure: shares come and go.
    if (!result.error.isEmpty() && mOwner != BackupSetFiles::Owner::NetworkDrive)
        ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
            QStringLiteral(" fetchAndProcessChildInBackground-FilePath:%1 :errorInfo: %2\n")
                .arg(treePath, result.error),
            true);
    if (!node || result.cancelled || mCancel->load()) {
        emit folderLoaded(treePath);
        return;
    }
    const qint64 ps = node->checkState();
    const qint64 inherited = ps == TreeViewNode::kMixed ? TreeViewNode::kOff : ps;
    QList<TreeViewNodePtr> list;
    const QVariantMap dedupRecords =
        mOwner == BackupSetFiles::Owner::Online
            ? PropertyList::readDictionary(QVSupportFileManager::idFileManager()->pathForApplicationFile(
                  ApplicationFile::DedupBackupsetSize))
            : QVariantMap();
    for (const FolderLoadHistory &history : result.history) {
        bool isFile = false;
        if (!history.isFolderLevel) {
            if (mOwner == BackupSetFiles::Owner::LocalSheet)
                isFile = !QFileInfo(history.key).suffix().isEmpty();
            else
                isFile = dedupRecords.value(history.key).toMap().value(QStringLiteral("IsFile")).toString() ==
                         QStringLiteral("1");
        }
        // A history node is named by its whole path; its map key is then that path below the folder.
        auto historyNode = mModel->makeNode(history.name, node, TreeViewNode::kOn, !isFile);
        historyNode->isHistorySet = true;
        if (history.isFolderLevel)
            historyNode->children();
        list.append(historyNode);
    }
    bool pendingCheck = true;
    const QStringList shortcuts = P::shortcutFolders(mHome);
    const bool isHomeNode = treePath == P::homeNodePath(mHome);
    for (const FolderLoadEntry &entry : result.entries) {
        const QString child = treePath + QLatin1Char('/') + entry.name;
        const QString size = entry.isDir ? QStringLiteral("-")
                                         : ZPUtilityBase::formatedFileSizeForOutlineView(double(entry.size));
        auto childNode = mModel->makeNode(
            entry.name, node, inherited, entry.isDir, size, QString(),
            entry.modified.isValid() ? QVariant(entry.modified.toString(kDateFormat)) : QVariant());
        childNode->mSize = qint64(entry.size);
        childNode->isExcluded = node->isExcluded || isExcludedPath(child);
        if (pendingCheck) {
            QMutexLocker lock(&mModel->mutex());
            QSet<QString> &pending = mModel->mBackupSet();
            if (!pending.isEmpty()) {
                if (pending.remove(child)) {
                    childNode->setCheckBoxState(TreeViewNode::kOn);
                } else if (HasPrefix(pending, child + QLatin1Char('/'))) {
                    childNode->setCheckBoxState(TreeViewNode::kMixed);
                } else if (!HasPrefix(pending, treePath + QLatin1Char('/'))) {
                    pendingCheck = false;
                }
            }
        }
        // The home folders are shown at the top of the root instead.
        if (isHomeNode && shortcuts.contains(child))
            continue;
        list.append(childNode);
    }
    if (result.entries.size() == 1 && !list.isEmpty()) {
        qint64 s = list.first()->checkState();
        for (TreeViewNode *x = node; x && s == TreeViewNode::kOn;) {
            x->setCheckBoxState(TreeViewNode::kOn);
            x = x->parentNode();
            if (x)
                s = x->loadedChildren().size() == 1 ? TreeViewNode::kOn : TreeViewNode::kOff;
        }
    }
    // Names first, then the outline's current order, so a folder opened after a sort shows sorted.
    list = TreeViewController::sortArray(list, true, 0);
    if (mShownSortKey != 0 || !mShownSortAscending)
        list = TreeViewController::sortArray(list, mShownSortAscending, mShownSortKey);
    const QModelIndex parentIndex = indexForNode(node);
    const int old = int(node->loadedChildren().size());
    if (old > 0) {
        beginRemoveRows(parentIndex, 0, old - 1);
        node->children().clear();
        endRemoveRows();
    }
    if (!list.isEmpty()) {
        beginInsertRows(parentIndex, 0, int(list.size()) - 1);
        node->setChildren(list);
        endInsertRows();
    } else {
        node->children();
    }
    if (isHomeNode)
        placeShortcutsAtTop();
    else
        continueHomeChain(node);
    if (!list.isEmpty() && mOutline)
        QMetaObject::invokeMethod(
            this, [this, treePath] { expansionPass(treePath); }, Qt::QueuedConnection);
    emit folderLoaded(treePath);
}

void FileSystemController::attachOutline(QTreeView *outline)
{
    mOutline = outline;
    connect(outline, &QTreeView::expanded, this, &FileSystemController::outlineViewItemDidExpand);
    connect(outline, &QTreeView::collapsed, this, &FileSystemController::outlineViewItemDidCollapse);
    outline->setExpandsOnDoubleClick(false);
    connect(outline, &QTreeView::doubleClicked, this, &FileSystemController::expandeNode);
    outline->viewport()->installEventFilter(this);
    mDarkAppearance = ZPUtilityWindows::systemAppearanceIsDarkMode();
}

void FileSystemController::layOutColumns(QTreeView *outline)
{
    QHeaderView *header = outline->header();
    header->setSectionResizeMode(FileName, QHeaderView::Stretch);
    header->setStretchLastSection(false);
    const QString widest = QDateTime(QDate(2000, 12, 28), QTime(20, 58, 58)).toString(kDateFormat);
    // The cell's own margins on both sides, and the header's sort arrow.
    const int margins =
        4 * outline->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, outline) + 16;
    header->resizeSection(DateModified, std::max(outline->fontMetrics().horizontalAdvance(widest),
                                                 header->fontMetrics().horizontalAdvance(
                                                     ZPLocalizedString(QStringLiteral("Date Modified")))) +
                                            margins);
}

bool FileSystemController::eventFilter(QObject *watched, QEvent *event)
{
    if (mOutline && watched == mOutline->viewport() && event->type() == QEvent::MouseButtonPress)
        deselectRow(static_cast<QMouseEvent *>(event)->position().toPoint());
    return QAbstractItemModel::eventFilter(watched, event);
}

void FileSystemController::deselectRow(const QPoint &at)
{
    if (mOutline && !mOutline->indexAt(at).isValid())
        mOutline->clearSelection();
}

void FileSystemController::expandeNode(const QModelIndex &clicked)
{
    const QModelIndex index = clicked.sibling(clicked.row(), FileName);
    TreeViewNode *node = index.isValid() ? nodeForIndex(index) : nullptr;
    if (!mOutline || !node || node->isAFile || !isItemNotExcluded(node))
        return;
    if (!mOutline->isExpanded(index)) {
        mOutline->expand(index);
        return;
    }
    // Closed with everything open below it, so it opens again as a whole.
    const std::function<void(const QModelIndex &)> collapseAll = [&](const QModelIndex &parent) {
        for (int row = 0; row < rowCount(parent); ++row) {
            const QModelIndex child = this->index(row, FileName, parent);
            if (mOutline->isExpanded(child))
                collapseAll(child);
        }
        mOutline->collapse(parent);
    };
    collapseAll(index);
}

void FileSystemController::openInOutline(TreeViewNode *node, bool *flag)
{
    const QModelIndex index = indexForNode(node);
    if (!mOutline || !index.isValid())
        return;
    *flag = true;
    mOutline->expand(index);
    *flag = false;
}

void FileSystemController::outlineViewItemDidExpand(const QModelIndex &index)
{
    TreeViewNode *node = index.isValid() ? nodeForIndex(index) : nullptr;
    if (!node)
        return;
    const QString full = node->fullPath();
    if (!mIsChildrenExpand && !mIsCallFromDelegate) {
        mExpandItems.append(full);
        mCollapseArray.removeAll(full);
        mCurrentPath = QStringList{full};
    }
    if (node->isAFile)
        return;
    if (!node->isExpanded) {
        // A view that is still laying itself out does not ask for the entries itself.
        if (canFetchMore(index))
            fetchMore(index);
        return;
    }
    const QString desktop = P::homeNodePath(mHome) + QStringLiteral("/Desktop");
    if (mCurrentPath.isEmpty())
        mCurrentPath = QStringList{full};
    const QList<TreeViewNodePtr> children = node->loadedChildren();
    for (const TreeViewNodePtr &child : children) {
        if (child->checkState() != TreeViewNode::kMixed || child->isAFile)
            continue;
        if (child->fullPath() == desktop && mCurrentPath.constFirst() == P::bootVolumePath())
            continue;
        openInOutline(child.get(), &mIsChildrenExpand);
    }
}

void FileSystemController::outlineViewItemDidCollapse(const QModelIndex &index)
{
    TreeViewNode *node = index.isValid() ? nodeForIndex(index) : nullptr;
    if (!node)
        return;
    const QString full = node->fullPath();
    mCollapseArray.append(full);
    mExpandItems.removeIf([&full](const QString &path) { return P::isSameOrBelow(path, full); });
}

void FileSystemController::expansionPass(const QString &treePath)
{
    TreeViewNode *node = mModel->nodeForPath(treePath);
    if (!node || !mOutline || mCancel->load())
        return;
    const QString home = P::homeNodePath(mHome);
    const QStringList homeChain = {P::parentPath(home), home, P::bootVolumePath()};
    QStringList homeFolders;
    for (const char *folder : {"/Desktop", "/Music", "/Library/Mail", "/Pictures", "/Documents"})
        homeFolders << home + QLatin1String(folder);
    const QList<TreeViewNodePtr> children = node->loadedChildren();
    for (const TreeViewNodePtr &child : children) {
        if (child->checkState() != TreeViewNode::kMixed || child->isAFile || child->fullPath() == kLoading)
            continue;
        const QString full = child->fullPath();
        const bool inHomeFolder =
            std::any_of(homeFolders.cbegin(), homeFolders.cend(),
                        [&full](const QString &f) { return P::isSameOrBelow(full, f); });
        for (const QString &opened : std::as_const(mExpandItems)) {
            // Opening the system volume or the home folder does not unfold the user's own folders.
            if (homeChain.contains(opened) && inHomeFolder)
                continue;
            if (P::isSameOrBelow(full, opened) && child->loadedChildren().isEmpty()) {
                openInOutline(child.get(), &mIsCallFromDelegate);
                break;
            }
        }
    }
}

QStringList FileSystemController::homeDirectoryHierarchy() const
{
    // B, then every folder on the way down to the home node.
    QStringList chain;
    const QString home = P::homeNodePath(mHome);
    for (QString path = home; P::isBelow(path, P::volumesRoot()); path = P::parentPath(path))
        chain.prepend(path);
    return chain;
}

void FileSystemController::continueHomeChain(TreeViewNode *node)
{
    // The loads walk down to the home node so that its folders can be shown at the top.
    const QStringList chain = homeDirectoryHierarchy();
    const QString full = node->fullPath();
    if (node != mModel->mRootItem() && !chain.contains(full))
        return;
    for (const QString &path : chain) {
        if (P::parentPath(path) != full)
            continue;
        TreeViewNode *next = mModel->nodeForPath(path);
        const QModelIndex index = indexForNode(next);
        if (next && index.isValid() && canFetchMore(index))
            fetchMore(index);
    }
}

void FileSystemController::placeShortcutsAtTop()
{
    TreeViewNode *root = mModel->mRootItem();
    int row = 0;
    for (const QString &path : P::shortcutFolders(mHome)) {
        const QString rest = path.mid(P::homeNodePath(mHome).size());
        if (!QFileInfo(mHome + rest).isDir())
            continue;
        TreeViewNodePtr shortcut = mModel->mMapTable().value(path);
        if (!shortcut || root->loadedChildren().contains(shortcut))
            continue;
        beginInsertRows({}, row, row);
        root->children().insert(row, shortcut);
        endInsertRows();
        ++row;
    }
}

TreeViewNode *FileSystemController::displayParent(TreeViewNode *node) const
{
    TreeViewNode *root = mModel->mRootItem();
    if (root && node->parentNode() != root)
        for (const TreeViewNodePtr &top : root->loadedChildren())
            if (top.get() == node)
                return root;
    return node->parentNode();
}

bool FileSystemController::isExcludedPath(const QString &treePath) const
{
    return suffixMatch(mUserSpecifiedExclusion, treePath) ||
           suffixMatch(mDefaultUserProfileExcludeFilesArray, treePath) || shouldExcludeFile(treePath);
}

bool FileSystemController::shouldExcludeFile(const QString &treePath) const
{
    if (mPartialExclusion.isEmpty())
        return false;
    const QString path = P::rootForm(treePath);
    return std::any_of(mPartialExclusion.cbegin(), mPartialExclusion.cend(), [&path](const QString &pattern) {
        return ZPUtility::isStringMatchesPattern(path, pattern);
    });
}

bool FileSystemController::isPartOfUserSpecificDefaultExclusion(const QString &path) const
{
    const QStringList defaults = ZPUtilityBase::getUserProfileSpecificDefaultExclude(mHome);
    if (path == QStringLiteral("/") || path == P::bootVolumePath())
        return defaults.contains(QStringLiteral("/"));
    return std::any_of(defaults.cbegin(), defaults.cend(), [&path](const QString &entry) {
        return entry != QStringLiteral("/") && !entry.isEmpty() && path.endsWith(entry);
    });
}

void FileSystemController::ExlucdeFiles(const QString &object, const QVariantMap &info)
{
    QList<TreeViewNode *> touched;
    if (object == QLatin1String("Remove")) {
        const QString path = info.value(QStringLiteral("Remove")).toString();
        mUserSpecifiedExclusion.removeAll(path);
        mDefaultUserProfileExcludeFilesArray.removeAll(path);
        if (TreeViewNode *node = mModel->nodeForPath(P::treePath(path))) {
            node->isExcluded = node->parentNode() && node->parentNode()->isExcluded;
            touched << node;
        }
    } else if (object == QLatin1String("add")) {
        for (const QString &path : info.value(QStringLiteral("add")).toStringList()) {
            QStringList &list = isPartOfUserSpecificDefaultExclusion(path)
                                    ? mDefaultUserProfileExcludeFilesArray
                                    : mUserSpecifiedExclusion;
            if (!list.contains(path))
                list.append(path);
            if (TreeViewNode *node = mModel->nodeForPath(P::treePath(path))) {
                node->isExcluded = true;
                touched << node;
            }
        }
    } else {
        mPartialExclusion = info.value(QStringLiteral("PartialExcludeSet")).toStringList();
        if (TreeViewNode *root = mModel->mRootItem())
            touched << root;
    }
    for (TreeViewNode *node : touched)
        markExcluded(node);
    reloadData();
}

bool FileSystemController::isItemNotExcluded(TreeViewNode *node) const
{
    if (!node || !ZPUtilityBase::isDedupUser())
        return true;
    const bool parentExcluded = node->parentNode() && node->parentNode()->isExcluded;
    if (node->isExcluded) {
        const QString root = P::rootForm(node->fullPath());
        return !parentExcluded && !mUserSpecifiedExclusion.contains(root) &&
               !mDefaultUserProfileExcludeFilesArray.contains(root) &&
               node->fullPath() != P::bootVolumePath();
    }
    return !parentExcluded;
}

QVariant FileSystemController::data(const QModelIndex &index, int role) const
{
    TreeViewNode *node = index.isValid() ? nodeForIndex(index) : nullptr;
    if (!node)
        return {};
    const bool placeholder = node->relativePath == kLoading && node->isAFile && !node->isHistorySet &&
                             !mModel->nodeForPath(node->fullPath());
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == FileName)
            return placeholder ? ZPLocalizedString(kLoading) : node->relativePath;
        if (index.column() == Size)
            return node->fileSize;
        if (index.column() == DateModified)
            return node->modificationDate;
        return {};
    case Qt::CheckStateRole:
        if (index.column() != FileName || placeholder)
            return {};
        // A node follows a parent that is on or off.
        if (TreeViewNode *parentNode = node->parentNode(); parentNode && parentNode != mModel->mRootItem()) {
            if (parentNode->checkState() == TreeViewNode::kOn)
                node->setCheckBoxState(TreeViewNode::kOn);
            else if (parentNode->checkState() == TreeViewNode::kOff)
                node->setCheckBoxState(TreeViewNode::kOff);
        }
        return qtState(node->checkState());
    case Qt::DecorationRole:
        if (index.column() != FileName || placeholder)
            return {};
        if (node->isHistorySet && !node->isAFile)
            return historyFolderIcon();
        return QApplication::style()->standardIcon(node->isAFile ? QStyle::SP_FileIcon : QStyle::SP_DirIcon);
    case Qt::ForegroundRole:
        if (node->isExcluded)
            return QColor::fromRgbF(0.9372549019607843f, 0.33725490196078434f, 0.34509803921568627f);
        if (node->isHistorySet)
            return QColor(Qt::darkGray);
        return QColor(mDarkAppearance ? Qt::white : Qt::black);
    default:
        return {};
    }
}

bool FileSystemController::setData(const QModelIndex &index, const QVariant &, int role)
{
    TreeViewNode *node = index.isValid() ? nodeForIndex(index) : nullptr;
    if (role != Qt::CheckStateRole || !node || !isItemNotExcluded(node))
        return false;
    toggleCheckBoxState(node);
    return true;
}

QVariant FileSystemController::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case FileName:
        return ZPLocalizedString(QStringLiteral("  My Local"));
    case Size:
        return ZPLocalizedString(QStringLiteral("Size"));
    case DateModified:
        return ZPLocalizedString(QStringLiteral("Date Modified"));
    default:
        return {};
    }
}

Qt::ItemFlags FileSystemController::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = Qt::ItemIsDropEnabled;
    TreeViewNode *node = index.isValid() ? nodeForIndex(index) : nullptr;
    if (!node)
        return flags;
    flags |= Qt::ItemIsSelectable;
    if (isItemNotExcluded(node))
        flags |= Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
    return flags;
}

QStringList FileSystemController::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

Qt::DropActions FileSystemController::supportedDropActions() const
{
    return Qt::CopyAction | Qt::LinkAction;
}

bool FileSystemController::canDropMimeData(const QMimeData *data, Qt::DropAction, int, int,
                                           const QModelIndex &) const
{
    return data && data->hasUrls();
}

bool FileSystemController::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                        const QModelIndex &parentIndex)
{
    if (!canDropMimeData(data, action, row, column, parentIndex))
        return false;
    if (mDropCheck && !mDropCheck())
        return false;
    bool any = false;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        addPathForBackup(url.toLocalFile());
        any = true;
    }
    return any;
}

void FileSystemController::addPathForBackup(const QString &path)
{
    const QString tree = P::isSameOrBelow(path, P::volumesRoot()) ? path : P::treePath(path);
    const QFileInfo info(P::diskPath(tree));
    mModel->addNodeWithPath(tree, TreeViewNode::kOn, true, QStringLiteral("-"), QString(),
                            info.lastModified().toString(kDateFormat));
}

void FileSystemController::toggleCheckBoxState(TreeViewNode *node)
{
    if (node && mOwner == BackupSetFiles::Owner::Online)
        mTimeMachine.handleNode(node->relativePath, node->fullPath(),
                                node->checkState() == TreeViewNode::kOn);
    mModel->toggleCheckboxStateforNode(node);
    mDirty = true;
}

void FileSystemController::handleTimeMachinePath(const QString &path)
{
    mTimeMachine.handlePath(path);
}

void FileSystemController::handleTimeMachine()
{
    mTimeMachine.clear();
}

void FileSystemController::addRemoveTimeMachineFilesToBackupSet(const QString &object,
                                                                const QVariantMap &info)
{
    const bool add = object == QStringLiteral("add");
    const QString path = info.value(add ? QStringLiteral("add") : QStringLiteral("Remove")).toString();
    if (path.isEmpty())
        return;
    const QString tree = P::isSameOrBelow(path, P::volumesRoot()) ? path : P::treePath(path);
    if (add) {
        addPathForBackup(tree);
    } else {
        mModel->removeNodeWithPath(tree);
        reloadData();
    }
    mDirty = true;
}

void FileSystemController::saveHistoryDataToDisk()
{
    mFiles.saveHistoryDataToDisk(mModel->getHistorySet());
}

void FileSystemController::saveEmptyDataToDisk()
{
    mFiles.setUserName(mUserName());
    mFiles.saveEmptyDataToDisk();
    clearBackupSet();
    saveDataToDisk();
}

void FileSystemController::saveDataToDisk()
{
    mFiles.setUserName(mUserName());
    if (!mFiles.saveDataToDisk(setToSave())) {
        emit saveFailed(mFiles.pathForDataFile());
        return;
    }
    mDirty = false;
    // A set whose folder is missing was skipped, not saved.
    const QString saved = mOwner == BackupSetFiles::Owner::NetworkDrive
                              ? QVSupportFileManager::idFileManager()->pathForApplicationFile(
                                    ApplicationFile::networkDriveBackupSetPath)
                              : mFiles.pathForDataFile();
    if (!saved.isEmpty() && QFileInfo(QFileInfo(saved).absolutePath()).isDir())
        emit backupSetSaved(saved);
}

void FileSystemController::setSizeCalculationFlagForFiles(const QStringList &paths)
{
    mFiles.setUserName(mUserName());
    mFiles.setSizeCalculationFlagForFiles(paths);
}

void FileSystemController::saveBackupSetForSizeCalculation(const QStringList &paths, bool isNetworkDrive)
{
    mFiles.setUserName(mUserName());
    mFiles.saveBackupSetForSizeCalculation(paths, isNetworkDrive);
}

void FileSystemController::clearBackupSet()
{
    QMutexLocker lock(&mModel->mutex());
    mModel->mBackupSet().clear();
}

void FileSystemController::setmCancelOperation(bool cancel)
{
    mCancel->store(cancel);
}

void FileSystemController::reloadData()
{
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}

void FileSystemController::refreshLocalView()
{
    // Loads still running belong to the old tree; their results are dropped by generation.
    mCancel->store(true);
    mCancel = std::make_shared<std::atomic_bool>(false);
    ++mGeneration;
    mExpandItems.clear();
    mCollapseArray.clear();
    beginResetModel();
    mLoading.clear();
    mModel->clearAllNodes();
    mModel->setRootNodeWithPath(P::volumesRoot());
    endResetModel();
}

void FileSystemController::loadDataFromDisk()
{
    {
        QMutexLocker lock(&mModel->mutex());
        mModel->setMBackupSet(mFiles.loadTreePaths(false));
    }
    saveHistoryDataToDisk();
    saveDataToDisk();
    initializePartialExlusion();
    initializeUserExlusion();
}

void FileSystemController::remoteLoadDataFromDisk()
{
    {
        QMutexLocker lock(&mModel->mutex());
        mModel->setMBackupSet(mFiles.loadTreePaths(true));
    }
    saveHistoryDataToDisk();
    saveDataToDisk();
    initializePartialExlusion();
    initializeUserExlusion();
}

void FileSystemController::addDefaultBackupset()
{
    const QStringList relative = {QStringLiteral("/Desktop"), QStringLiteral("/Library/Mail"),
                                  QStringLiteral("/Music"), QStringLiteral("/Documents"),
                                  QStringLiteral("/Pictures")};
    for (const QString &rest : relative) {
        if (rest == QStringLiteral("/Library/Mail") && mOwner == BackupSetFiles::Owner::LocalSheet)
            continue;
        if (!QFileInfo(mHome + rest).isDir())
            continue;
        const QString tree = P::homeNodePath(mHome) + rest;
        if (TreeViewNode *node = mModel->nodeForPath(tree)) {
            if (node->checkState() != TreeViewNode::kOn)
                mModel->toggleCheckboxStateforNode(node);
        } else {
            mModel->addNodeWithPath(tree, TreeViewNode::kOn, true, QStringLiteral("-"), QString(),
                                    QVariant());
        }
    }
    saveDataToDisk();
    reloadData();
}

void FileSystemController::setDefaultBackupSetCheckStateToOne(bool firstLogin)
{
    QTimer::singleShot(mDefaultSetPauseMs, this, [this, firstLogin] {
        // A set the user chose during the pause is theirs: the default would widen it unasked.
        if (mFiles.loadTreePaths(false).isEmpty())
            addDefaultBackupset();
        emit defaultBackupSetChecked(firstLogin);
    });
}

void FileSystemController::refreshNode(TreeViewNode *node)
{
    // The folders on the way to the home node hold the home folders shown at the top of the root:
    // reloading one of them alone would leave those rows pointing at replaced nodes.
    const QString home = P::homeNodePath(mHome);
    if (!node || node == mModel->mRootItem() || node->fullPath() == P::bootVolumePath() ||
        node->fullPath() == P::parentPath(home) || node->fullPath() == home) {
        loadDataFromDisk();
        refreshLocalView();
        return;
    }
    if (node->isAFile || mLoading.contains(node))
        return;
    const QModelIndex parentIndex = indexForNode(node);
    if (!node->isExpanded) {
        if (isItemNotExcluded(node)) {
            fetchMore(parentIndex);
            if (mOutline)
                mOutline->expand(parentIndex);
        }
        return;
    }
    const QString full = node->fullPath();
    {
        QMutexLocker lock(&mModel->mutex());
        for (auto it = mModel->mMapTable().cbegin(); it != mModel->mMapTable().cend(); ++it)
            // Only the topmost ticked paths: a ticked folder stands for what lies below it. Entries
            // that are gone come back from their records.
            if (P::isBelow(it.key(), full) && it.value()->checkState() == TreeViewNode::kOn &&
                !it.value()->isHistorySet &&
                !(it.value()->parentNode() && it.value()->parentNode()->checkState() == TreeViewNode::kOn &&
                  P::isBelow(it.value()->parentNode()->fullPath(), full)))
                mModel->mBackupSet().insert(it.key());
    }
    // The nodes below are about to be freed: none may stay in the path table, where a ticked one
    // would outlive its parent and still count in the saved set.
    mModel->forgetNodesBelow(full);
    const int old = int(node->loadedChildren().size());
    if (old > 0) {
        beginRemoveRows(parentIndex, 0, old - 1);
        node->children().clear();
        endRemoveRows();
    }
    node->isExpanded = false;
    fetchMore(parentIndex);
}

QVariantMap FileSystemController::exclusionSettings() const
{
    return PropertyList::readDictionary(QVSupportFileManager::idFileManager()->pathForApplicationFile(
                                            ApplicationFile::AppDefaultSettings))
        .value(mUserName())
        .toMap();
}

void FileSystemController::initializePartialExlusion()
{
    QStringList patterns;
    for (const QString &name :
         selectedKeys(exclusionSettings().value(QStringLiteral("Partial File Exclusion")).toMap())) {
        const QString pattern = escapedPattern(name);
        if (!pattern.isEmpty())
            patterns << pattern;
    }
    mPartialExclusion = patterns;
}

void FileSystemController::initializeUserExlusion()
{
    const QVariantMap settings = exclusionSettings();
    mUserSpecifiedExclusion = selectedKeys(settings.value(kUserExclusion).toMap());
    mDefaultUserProfileExcludeFilesArray = selectedKeys(settings.value(kProfileExclusion).toMap());
}

void FileSystemController::writeExclusion(const QString &rootForm, int status, bool isDefault)
{
    const QString path =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::AppDefaultSettings);
    if (!QFileInfo::exists(path))
        return;
    QVariantMap all = PropertyList::readDictionary(path);
    QVariantMap mine = all.value(mUserName()).toMap();
    const QString key = isDefault ? kProfileExclusion : kUserExclusion;
    QVariantMap list = mine.value(key).toMap();
    list.insert(rootForm, status);
    mine.insert(key, list);
    all.insert(mUserName(), mine);
    PropertyList::write(path, all);
}

void FileSystemController::markExcluded(TreeViewNode *node)
{
    if (!node->isExpanded)
        return;
    for (const TreeViewNodePtr &child : node->loadedChildren()) {
        child->isExcluded = node->isExcluded || isExcludedPath(child->fullPath());
        markExcluded(child.get());
    }
}

void FileSystemController::excludefilePath(TreeViewNode *node)
{
    if (!node)
        return;
    const QString root = P::rootForm(node->fullPath());
    if (node->isExcluded) {
        node->isExcluded = false;
        writeExclusion(root, 0, false);
        writeExclusion(root, 0, true);
        mUserSpecifiedExclusion.removeAll(root);
        mDefaultUserProfileExcludeFilesArray.removeAll(root);
    } else if (isPartOfUserSpecificDefaultExclusion(root)) {
        // One of the profile's default exclusions switched back on: it stays in that list.
        node->isExcluded = true;
        writeExclusion(root, 1, true);
        if (!mDefaultUserProfileExcludeFilesArray.contains(root))
            mDefaultUserProfileExcludeFilesArray.append(root);
    } else {
        node->isExcluded = true;
        writeExclusion(root, 1, false);
        if (!mUserSpecifiedExclusion.contains(root))
            mUserSpecifiedExclusion.append(root);
    }
    markExcluded(node);
    reloadData();
    emit exclusionWritten();
    if (mSendExclude && mOwner != BackupSetFiles::Owner::NetworkDrive)
        mSendExclude(
            {{QStringLiteral("type"), QStringLiteral("ExcludeChanged")},
             {QStringLiteral("data"), QVariantMap{{QStringLiteral("Profile"), ConsoleUser::sessionUserName()},
                                                  {QStringLiteral("UserName"), mUserName()}}}});
}

void FileSystemController::sort(int column, Qt::SortOrder order)
{
    const int key = column == FileName ? 0 : column == Size ? 1 : column == DateModified ? 3 : -1;
    if (key < 0)
        return;
    mShownSortKey = key;
    mShownSortAscending = order == Qt::AscendingOrder;
    TreeViewNode *root = mModel->mRootItem();
    if (!root)
        return;
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    QList<TreeViewNode *> nodes;
    for (const QModelIndex &index : before)
        nodes << nodeForIndex(index);
    mModel->setSortKey(key);
    for (const TreeViewNodePtr &child : root->loadedChildren())
        mModel->sortNodeRecursively(child.get(), order == Qt::AscendingOrder, key);
    QModelIndexList after;
    for (int i = 0; i < nodes.size(); ++i)
        after << indexForNode(nodes.at(i), before.at(i).column());
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

bool FileSystemController::lockExcludeDetail()
{
    return PropertyList::readDictionary(QVSupportFileManager::idFileManager()->pathForApplicationFile(
                                            ApplicationFile::lockDetailsPath))
        .value(QStringLiteral("exclude"))
        .toBool();
}

QMenu *FileSystemController::contextMenu(TreeViewNode *node, bool backupRunning, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QAction *refresh = menu->addAction(ZPLocalizedString(QStringLiteral("Refresh")));
    refresh->setEnabled(!node || !node->isAFile);
    connect(refresh, &QAction::triggered, this, [this, node] { refreshNode(node); });
    if (node) {
        // Added last so the exclude entry keeps index 1.
        QAction *size = new QAction(ZPLocalizedString(QStringLiteral("Get Size")), menu);
        size->setObjectName(QStringLiteral("getFolderSize"));
        connect(size, &QAction::triggered, this, [this, path = node->fullPath()] {
            if (TreeViewNode *current = mModel->nodeForPath(path))
                getFolderSize(current);
        });
        if (!ZPUtilityBase::isDedupServer())
            addExcludeEntry(menu, node, backupRunning);
        menu->addAction(size);
    }
    // While the menu is open the selected row's name is drawn in the rows' colour, not the
    // highlight's.
    connect(menu, &QMenu::aboutToShow, this, [this] { setContextMenuPresented(true); });
    connect(menu, &QMenu::aboutToHide, this, [this] { setContextMenuPresented(false); });
    return menu;
}

void FileSystemController::setContextMenuPresented(bool presented)
{
    if (!mOutline || presented == mIsContextMenuPresented)
        return;
    mIsContextMenuPresented = presented;
    QPalette palette = mOutline->palette();
    if (presented) {
        mHighlightedText = palette.color(QPalette::HighlightedText);
        palette.setColor(QPalette::HighlightedText, mDarkAppearance ? Qt::white : Qt::black);
    } else {
        palette.setColor(QPalette::HighlightedText, mHighlightedText);
    }
    mOutline->setPalette(palette);
}

void FileSystemController::addExcludeEntry(QMenu *menu, TreeViewNode *node, bool backupRunning)
{
    const bool folder = !node->isAFile;
    const QString title = node->isExcluded ? (folder ? QStringLiteral("Remove this folder from exclude")
                                                     : QStringLiteral("Remove this file from exclude"))
                                           : (folder ? QStringLiteral("Exclude this folder from backup")
                                                     : QStringLiteral("Exclude this file from backup"));
    QAction *exclude = menu->addAction(ZPLocalizedString(title));
    exclude->setEnabled(!lockExcludeDetail() && !backupRunning);
    connect(exclude, &QAction::triggered, this, [this, node] { excludefilePath(node); });
}

void FileSystemController::volumesChanged(const QString &volumePath)
{
    if (!ZPUtilityBase::isDedupServer() || volumePath.isEmpty())
        return;
    auto *catalogue = QVSupportFileManager::idFileManager();
    const QStringList paths =
        BackupSetFiles::readArray(catalogue->pathForApplicationFile(ApplicationFile::BackupsetPath)) +
        BackupSetFiles::readArray(
            catalogue->pathForApplicationFile(ApplicationFile::networkDriveBackupSetPath));
    for (const QString &path : paths) {
        if (P::isSameOrBelow(path, volumePath)) {
            emit networkDriveSetChanged();
            return;
        }
    }
}

void FileSystemController::getFolderSize(TreeViewNode *node)
{
    if (!node || node == mModel->mRootItem())
        return;
    const QString path = node->fullPath();
    const QString disk = P::diskPath(path);
    const auto show = [this](const QString &treePath, const QString &text) {
        TreeViewNode *target = mModel->nodeForPath(treePath);
        if (!target)
            return; // the tree was reloaded meanwhile
        target->fileSize = text;
        const QModelIndex index = indexForNode(target);
        const QModelIndex cell = index.sibling(index.row(), Size);
        emit dataChanged(cell, cell, {Qt::DisplayRole});
    };
    show(path, ZPLocalizedString(QStringLiteral("Calculating...")));
    if (node->parentNode() == mModel->mRootItem()) {
        // A volume: its used space, not a walk of the whole disk.
        const QStorageInfo volume(disk);
        const qint64 used = volume.bytesTotal() - volume.bytesFree();
        show(path, ZPUtilityBase::formatedFileSizeAsString(quint64(std::max<qint64>(used, 0))));
        return;
    }
    ++mRunning;
    QPointer<FileSystemController> self(this);
    const std::shared_ptr<std::atomic_bool> cancel = mCancel;
    mPool.start([self, path, disk, cancel, show] {
        const quint64 bytes = FolderLoad::folderSize(disk, cancel.get());
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, path, bytes, cancel, show] {
                if (!self)
                    return;
                --self->mRunning;
                if (!cancel->load())
                    show(path, ZPUtilityBase::formatedFileSizeForOutlineView(double(bytes)));
            },
            Qt::QueuedConnection);
    });
}
