#include "app/onlinebackup/TreeViewController.h"

#include "app/onlinebackup/SelectionPaths.h"
#include "app/onlinebackup/TreeViewControllerProtocol.h"
#include "common/utility/ZPUtilityBase.h"

#include <QFileInfo>
#include <QMap>
#include <QMutexLocker>

#include <functional>

#include <algorithm>

namespace {

const QString kLoading = QStringLiteral("Loading...");
using P = SelectionPaths;

bool anyChild(const TreeViewNode *node, const std::function<bool(qint64)> &test)
{
    for (const TreeViewNodePtr &child : node->loadedChildren())
        if (test(child->checkState()))
            return true;
    return false;
}

} // namespace

TreeViewController::TreeViewController() = default;

TreeViewNodePtr TreeViewController::makeNode(const QString &name, TreeViewNode *parent, qint64 state, bool isDir,
                                             const QString &fileSize, const QString &fileVersion,
                                             const QVariant &modificationDate)
{
    auto node = std::make_shared<TreeViewNode>(name, parent, state, isDir, fileSize, fileVersion, modificationDate);
    QMutexLocker lock(&mMutex);
    mMap.insert(node->fullPath(), node);
    return node;
}

void TreeViewController::setRootNodeWithPath(const QString &path)
{
    mRoot = makeNode(path, nullptr, TreeViewNode::kMixed, true, QStringLiteral("root"), {}, QStringLiteral("root"));
}

void TreeViewController::setDummyNodeWithMessage(const QString &message)
{
    mDummy = makeNode(message, nullptr, TreeViewNode::kMixed, false);
}

void TreeViewController::clearAllNodes()
{
    QMutexLocker lock(&mMutex);
    if (mRoot)
        mRoot->children().clear();
    mMap.clear();
    mRoot.reset();
}

TreeViewNode *TreeViewController::nodeForPath(const QString &path) const
{
    const auto it = mMap.constFind(path);
    return it == mMap.cend() ? nullptr : it->get();
}

bool TreeViewController::isLocalSource() const
{
    return mDelegate && mDelegate->isLocalDiskSource();
}

bool TreeViewController::isHomeNode(const TreeViewNode *node) const
{
    return isLocalSource() && node->fullPath() == P::homeNodePath(mDelegate->homeFolderPath());
}

TreeViewController::Walk TreeViewController::applyClick(TreeViewNode *node, bool homeRule)
{
    const qint64 s = node->checkState();
    const qint64 ps = node->parentNode() ? node->parentNode()->checkState() : TreeViewNode::kOff;
    Walk walk = Walk::None;
    if (s == TreeViewNode::kOn && ps == TreeViewNode::kOn)
        walk = Walk::A;
    else if (s == TreeViewNode::kOff && ps == TreeViewNode::kOff)
        walk = Walk::B;
    else if (s == TreeViewNode::kOff || (s == TreeViewNode::kMixed && ps == TreeViewNode::kMixed))
        walk = Walk::C;
    else if (s == TreeViewNode::kOn && ps == TreeViewNode::kMixed)
        walk = Walk::D;
    if (walk == Walk::None)
        return walk;
    node->setCheckBoxState(walk == Walk::A || walk == Walk::D ? TreeViewNode::kOff : TreeViewNode::kOn);
    if (node->checkState() != s && node->isExpanded)
        updateChildNode(node);
    walkAncestors(node, walk, homeRule);
    return walk;
}

void TreeViewController::walkAncestors(TreeViewNode *node, Walk walk, bool homeRule)
{
    const auto on = [](qint64 state) { return state == TreeViewNode::kOn; };
    const auto notOn = [](qint64 state) { return state != TreeViewNode::kOn; };
    const auto onOrMixed = [](qint64 state) { return state != TreeViewNode::kOff; };
    bool madeMixed = false;
    for (TreeViewNode *a = node->parentNode(); a; a = a->parentNode()) {
        switch (walk) {
        case Walk::A:
            if (madeMixed || anyChild(a, on)) {
                a->setCheckBoxState(TreeViewNode::kMixed);
                madeMixed = true;
            } else {
                a->setCheckBoxState(TreeViewNode::kOff);
            }
            break;
        case Walk::B:
            if (madeMixed || !mWidensToAncestors || anyChild(a, notOn)) {
                a->setCheckBoxState(TreeViewNode::kMixed);
                madeMixed = true;
            } else {
                a->setCheckBoxState(TreeViewNode::kOn);
            }
            break;
        case Walk::C: {
            if (anyChild(a, notOn))
                return;
            if (!mWidensToAncestors) {
                a->setCheckBoxState(TreeViewNode::kMixed);
                break;
            }
            if (homeRule && isHomeNode(a)) {
                bool all = true;
                for (const QString &path : P::shortcutFolders(mDelegate->homeFolderPath())) {
                    const TreeViewNode *shortcut = nodeForPath(path);
                    all = all && shortcut && shortcut->checkState() != TreeViewNode::kOff;
                }
                if (all)
                    a->setCheckBoxState(TreeViewNode::kOn);
            } else {
                a->setCheckBoxState(TreeViewNode::kOn);
            }
            break;
        }
        case Walk::D:
            if (isHomeNode(a)) {
                for (const QString &path : P::defaultSetFolders(mDelegate->homeFolderPath())) {
                    const TreeViewNode *folder = nodeForPath(path);
                    if (folder && folder->checkState() != TreeViewNode::kOff)
                        return;
                }
            }
            if (anyChild(a, onOrMixed))
                return;
            a->setCheckBoxState(TreeViewNode::kOff);
            break;
        case Walk::None:
            return;
        }
    }
}

void TreeViewController::prunePending(const QString &fullPath)
{
    QMutexLocker lock(&mMutex);
    bool removed = false;
    for (auto it = mPending.begin(); it != mPending.end();) {
        if (P::isBelow(*it, fullPath)) {
            it = mPending.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (!removed)
        mPending.remove(fullPath);
}

void TreeViewController::toggleCheckboxStateforNode(TreeViewNode *node)
{
    if (!node)
        return;
    applyClick(node, true);
    if (mRoot)
        mRoot->setCheckBoxState(TreeViewNode::kMixed);
    if (mDelegate)
        mDelegate->reloadData();
    prunePending(node->fullPath());
    if (mDelegate && mDelegate->savesOnEveryClick())
        mDelegate->saveDataToDisk();
}

void TreeViewController::updateChildNode(TreeViewNode *node)
{
    if (!node || node->isAFile)
        return;
    const qint64 s = node->checkState();
    const bool passes = s == TreeViewNode::kOn || s == TreeViewNode::kOff;
    if (isHomeNode(node)) {
        for (const QString &path : P::shortcutFolders(mDelegate->homeFolderPath())) {
            TreeViewNode *shortcut = nodeForPath(path);
            if (!shortcut)
                continue;
            if (passes)
                shortcut->setCheckBoxState(s);
            if (shortcut->isExpanded)
                updateDummyNodeChild(shortcut);
        }
    }
    for (const TreeViewNodePtr &child : node->loadedChildren()) {
        if (passes)
            child->setCheckBoxState(s);
        if (child->isExpanded)
            updateChildNode(child.get());
    }
}

void TreeViewController::updateDummyNodeChild(TreeViewNode *node)
{
    if (!node || node->isAFile)
        return;
    const qint64 s = node->checkState();
    for (const TreeViewNodePtr &child : node->loadedChildren()) {
        if (s == TreeViewNode::kOn || s == TreeViewNode::kOff)
            child->setCheckBoxState(s);
        if (child->isExpanded)
            updateDummyNodeChild(child.get());
    }
}

void TreeViewController::setAncestorsMixed(TreeViewNode *from)
{
    for (TreeViewNode *a = from; a; a = a->parentNode())
        a->setCheckBoxState(TreeViewNode::kMixed);
}

void TreeViewController::addNodeWithPath(const QString &rawPath, qint64 requested, bool isDir, const QString &fileSize,
                                         const QString &fileVersion, const QVariant &modificationDate)
{
    if (!mRoot)
        return;
    const QString q = P::withoutTrailingSlash(rawPath);
    qint64 s = requested;
    if (TreeViewNode *existing = nodeForPath(q)) {
        if (existing->checkState() != TreeViewNode::kOn)
            toggleCheckboxStateforNode(existing);
        return;
    }
    const QString parentPath = P::parentPath(q);
    if (mPending.contains(parentPath))
        return;
    if (TreeViewNode *parent = nodeForPath(parentPath)) {
        if (!mHistory.isEmpty()) {
            if (mHistory.remove(q)) {
                s = TreeViewNode::kOn;
            } else {
                bool moved = false;
                for (auto it = mHistory.begin(); it != mHistory.end();) {
                    if (P::isBelow(*it, q)) {
                        mPending.insert(*it);
                        it = mHistory.erase(it);
                        moved = true;
                    } else {
                        ++it;
                    }
                }
                if (moved)
                    s = TreeViewNode::kMixed;
            }
        }
        const qint64 ps = parent->checkState();
        if (!parent->isExpanded) {
            if (s == TreeViewNode::kOn && ps == TreeViewNode::kOff)
                setAncestorsMixed(parent);
            if (s == TreeViewNode::kOn && ps != TreeViewNode::kOn)
                additemToBackupSet(q);
        } else {
            if (ps == TreeViewNode::kOn)
                s = TreeViewNode::kOn;
            else if (s == TreeViewNode::kOn && ps == TreeViewNode::kOff)
                setAncestorsMixed(parent);
            const QString name = q.mid(parentPath == QStringLiteral("/") ? 1 : parentPath.size() + 1);
            parent->children().append(makeNode(name, parent, s, isDir, fileSize, fileVersion, modificationDate));
        }
        if (mDelegate)
            mDelegate->reloadData();
        saveWithReload(false);
        return;
    }
    TreeViewNode *anchor = nullptr;
    for (QString path = P::parentPath(parentPath);; path = P::parentPath(path)) {
        if (mPending.contains(path))
            return;
        if (path.isEmpty() || path == QStringLiteral("/")) {
            saveWithReload(false);
            return;
        }
        if ((anchor = nodeForPath(path)))
            break;
    }
    if (anchor == mRoot.get()) {
        const QString rest = q.mid(anchor->fullPath().size() + 1);
        const QString volumeName = rest.section(QLatin1Char('/'), 0, 0);
        const QString volume = anchor->fullPath() + QLatin1Char('/') + volumeName;
        if (anchor->checkState() == TreeViewNode::kOff && s == TreeViewNode::kOn)
            setAncestorsMixed(anchor);
        if (!mHistory.isEmpty() && !mHistory.remove(volume)) {
            for (auto it = mHistory.begin(); it != mHistory.end();) {
                if (P::isBelow(*it, volume)) {
                    mPending.insert(*it);
                    it = mHistory.erase(it);
                } else {
                    ++it;
                }
            }
        }
        mRoot->children().append(makeNode(volumeName, mRoot.get(), TreeViewNode::kMixed, isDir, fileSize, fileVersion,
                                          modificationDate));
        if (mDelegate)
            mDelegate->reloadData();
    } else if (anchor->checkState() == TreeViewNode::kOff) {
        setAncestorsMixed(anchor);
        if (mDelegate)
            mDelegate->reloadData();
    }
    additemToBackupSet(q);
    saveWithReload(false);
}

void TreeViewController::additemToBackupSet(const QString &path)
{
    QMutexLocker lock(&mMutex);
    for (auto it = mPending.begin(); it != mPending.end();)
        it = P::isBelow(*it, path) ? mPending.erase(it) : std::next(it);
    mPending.insert(path);
}

void TreeViewController::clearMixedAncestors(const QString &path)
{
    TreeViewNode *ancestor = nullptr;
    for (QString up = P::parentPath(path); !up.isEmpty() && up != QStringLiteral("/"); up = P::parentPath(up))
        if ((ancestor = nodeForPath(up)))
            break;
    if (!ancestor || ancestor->checkState() != TreeViewNode::kMixed)
        return;
    for (TreeViewNode *a = ancestor; a && a != mRoot.get(); a = a->parentNode()) {
        const QString full = a->fullPath();
        if (std::any_of(mPending.cbegin(), mPending.cend(), [&](const QString &p) { return P::isBelow(p, full); }))
            break;
        a->setCheckBoxState(TreeViewNode::kOff);
    }
}

void TreeViewController::removeNodeWithPath(const QString &rawPath)
{
    const QString path = P::withoutTrailingSlash(rawPath);
    if (TreeViewNode *node = nodeForPath(path)) {
        toggleCheckboxStateforNode(node);
        return;
    }
    if (mPending.remove(path))
        clearMixedAncestors(path);
    saveWithReload(false);
}

void TreeViewController::removeNodesWithPathArray(const QStringList &paths)
{
    const QString boot = P::bootVolumePath();
    for (const QString &raw : paths) {
        QString path = P::withoutTrailingSlash(raw);
        if (mRoot && mRoot->fullPath() == P::volumesRoot() && !P::isSameOrBelow(path, P::volumesRoot()))
            path = path == QStringLiteral("/") ? boot : boot + path;
        TreeViewNode *node = nodeForPath(path);
        if (!node) {
            if (mPending.remove(path))
                clearMixedAncestors(path);
            continue;
        }
        applyClick(node, false);
        if (mRoot)
            mRoot->setCheckBoxState(TreeViewNode::kMixed);
        const QString full = node->fullPath();
        for (auto it = mPending.begin(); it != mPending.end();)
            it = P::isBelow(*it, full) ? mPending.erase(it) : std::next(it);
        if (!QFileInfo::exists(P::diskPath(full)))
            mPending.remove(path);
    }
    saveWithReload(true);
}

void TreeViewController::removeFromMapBelow(const QString &path)
{
    QMutexLocker lock(&mMutex);
    for (auto it = mMap.begin(); it != mMap.end();)
        it = P::isBelow(it.key(), path) ? mMap.erase(it) : std::next(it);
    mMap.remove(path);
}

void TreeViewController::forgetNodesBelow(const QString &path, bool andPath)
{
    QMutexLocker lock(&mMutex);
    for (auto it = mMap.begin(); it != mMap.end();)
        it = P::isBelow(it.key(), path) ? mMap.erase(it) : std::next(it);
    if (andPath)
        mMap.remove(path);
}

void TreeViewController::deleteNodeFromTreeWithPath(const QString &rawPath)
{
    const QString path = P::withoutTrailingSlash(rawPath);
    TreeViewNodePtr keep = mMap.value(path);
    TreeViewNode *node = keep.get();
    if (!node)
        return;
    if (TreeViewNode *parent = node->parentNode()) {
        if (parent != mRoot.get() && parent->checkState() == TreeViewNode::kMixed) {
            if (node->checkState() == TreeViewNode::kMixed)
                node->setCheckBoxState(TreeViewNode::kOn);
            toggleCheckboxStateforNode(node);
        }
        removeFromMapBelow(node->fullPath());
        QList<TreeViewNodePtr> &siblings = parent->children();
        siblings.removeIf([node](const TreeViewNodePtr &n) { return n.get() == node; });
        if (siblings.isEmpty()) {
            deleteNodeFromTreeWithPath(parent->fullPath());
            return;
        }
        if (mDelegate) {
            mDelegate->reloadData();
            mDelegate->saveHistoryDataToDisk();
            mDelegate->saveDataToDisk();
        }
        return;
    }
    node->children().clear();
    if (node == mRoot.get() && node->fullPath() == P::volumesRoot()) {
        if (mDelegate)
            mDelegate->setmCancelOperation(true);
        mRoot.reset();
    }
    {
        QMutexLocker lock(&mMutex);
        mMap.clear();
        mHistory.clear();
        mPending.clear();
    }
    if (mDelegate)
        mDelegate->reloadData();
}

void TreeViewController::removeAllNode()
{
    for (const TreeViewNodePtr &node : std::as_const(mMap))
        node->setCheckBoxState(TreeViewNode::kOff);
    mPending.clear();
    if (mDelegate) {
        mDelegate->saveHistoryDataToDisk();
        mDelegate->saveEmptyDataToDisk();
        mDelegate->reloadData();
    }
}

void TreeViewController::saveWithReload(bool reload)
{
    if (!mDelegate)
        return;
    mDelegate->saveHistoryDataToDisk();
    mDelegate->saveDataToDisk();
    if (reload)
        mDelegate->reloadData();
}

QSet<QString> TreeViewController::getBackupSet() const
{
    QSet<QString> result;
    for (auto it = mMap.cbegin(); it != mMap.cend(); ++it) {
        const TreeViewNode *node = it->get();
        if (node->checkState() == TreeViewNode::kOn &&
            !(node->parentNode() && node->parentNode()->checkState() == TreeViewNode::kOn))
            result.insert(it.key());
    }
    result.remove(kLoading);
    if (!result.isEmpty() || !mPending.isEmpty()) {
        result.unite(mPending);
        if (mPending.size() >= 2)
            result.remove(P::volumesRoot());
    }
    return result;
}

QString TreeViewController::maskPath(const QString &treePath)
{
    return P::rootForm(treePath);
}

QSet<QString> TreeViewController::getMaskedBackupSet() const
{
    QSet<QString> result;
    QHash<QString, TreeViewNodePtr> snapshot;
    QSet<QString> pending;
    {
        QMutexLocker lock(&const_cast<QRecursiveMutex &>(mMutex));
        snapshot = mMap;
        pending = mPending;
    }
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
        const TreeViewNode *node = it->get();
        if (node->checkState() != TreeViewNode::kOn ||
            (node->parentNode() && node->parentNode()->checkState() == TreeViewNode::kOn))
            continue;
        if (it.key() == P::bootVolumePath())
            result.insert(QStringLiteral("/"));
        else if (!node->isHistorySet)
            result.insert(maskPath(it.key()));
    }
    result.remove(kLoading);
    if (result.isEmpty() && pending.isEmpty())
        return {};
    for (const QString &path : std::as_const(pending))
        result.insert(maskPath(path));
    if (result.size() == 1 && *result.cbegin() == P::volumesRoot()) {
        result.clear();
        for (const QString &volume : ZPUtilityBase::listMountedVolumesPaths())
            result.insert(volume);
    }
    if (pending.size() >= 2)
        result.remove(P::volumesRoot());
    return result;
}

QList<TreeViewNode *> TreeViewController::getAllSelectedNode() const
{
    QMap<QString, TreeViewNode *> byPath;
    {
        QMutexLocker lock(&const_cast<QRecursiveMutex &>(mMutex));
        for (auto it = mMap.cbegin(); it != mMap.cend(); ++it) {
            TreeViewNode *node = it->get();
            if (it.key() != kLoading && node->checkState() == TreeViewNode::kOn &&
                !(node->parentNode() && node->parentNode()->checkState() == TreeViewNode::kOn))
                byPath.insert(it.key(), node);
        }
    }
    // In path order, so that what the user sees of them keeps one order.
    return byPath.values();
}

QList<TreeViewNodePtr> TreeViewController::sortArray(const QList<TreeViewNodePtr> &list, bool ascending, int key)
{
    using Compare = int (TreeViewNode::*)(const TreeViewNode &) const;
    static const Compare table[4][2] = {
        {&TreeViewNode::compareNameDescending, &TreeViewNode::compareNameAscending},
        {&TreeViewNode::compareSizeDescending, &TreeViewNode::compareSizeAscending},
        {&TreeViewNode::compareVersionDescending, &TreeViewNode::compareVersionAscending},
        {&TreeViewNode::compareDateDescending, &TreeViewNode::compareDateAscending}};
    if (key < 0 || key > 3)
        return {};
    const Compare compare = table[key][ascending ? 1 : 0];
    QList<TreeViewNodePtr> sorted = list;
    std::stable_sort(sorted.begin(), sorted.end(), [compare](const TreeViewNodePtr &a, const TreeViewNodePtr &b) {
        return ((*a).*compare)(*b) < 0;
    });
    return sorted;
}

void TreeViewController::sortNodeRecursively(TreeViewNode *node, bool ascending, int key)
{
    if (!node || key != mSortKey || node->isAFile)
        return;
    if (node->loadedChildren().isEmpty())
        return;
    node->setChildren(sortArray(node->loadedChildren(), ascending, key));
    for (const TreeViewNodePtr &child : node->loadedChildren())
        if (!child->isAFile && !child->loadedChildren().isEmpty())
            sortNodeRecursively(child.get(), ascending, key);
}
