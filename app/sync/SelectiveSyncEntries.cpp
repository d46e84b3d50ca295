#include "app/sync/SelectiveSyncEntries.h"

#include "app/onlinebackup/TreeViewNode.h"
#include "common/platform/PropertyList.h"

#include <QFile>

namespace {

qint64 nodeState(const QString &state)
{
    return state == QLatin1String("1") ? TreeViewNode::kOn
           : state == QLatin1String("0") ? TreeViewNode::kOff
                                         : TreeViewNode::kMixed;
}

} // namespace

SelectiveSyncEntries::SelectiveSyncEntries(QString filePath) : mFile(std::move(filePath)) {}

bool SelectiveSyncEntries::isBelow(const QString &path, const QString &folder)
{
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix) && path.size() > prefix.size();
}

bool SelectiveSyncEntries::read()
{
    if (!QFile::exists(mFile)) {
        PropertyList::write(mFile, QVariantMap());
        mSaved.clear();
        return false;
    }
    mSaved = PropertyList::readDictionary(mFile);
    for (auto it = mSaved.cbegin(); it != mSaved.cend(); ++it) {
        const Entry entry{it.key(), it.value().toString()};
        mEntries.removeAll(entry);
        mEntries.append(entry);
    }
    return true;
}

void SelectiveSyncEntries::reload()
{
    mEntries.clear();
    read();
}

bool SelectiveSyncEntries::reset(const std::function<TreeViewNode *(const QString &)> &nodeFor, qint64 rootState)
{
    bool changed = false;
    const auto apply = [&](Entry &entry, const QString &state) {
        if (entry.state != state) {
            entry.state = state;
            changed = true;
        }
        if (TreeViewNode *node = nodeFor ? nodeFor(entry.path) : nullptr) {
            if (node->checkState() != nodeState(state)) {
                node->setCheckBoxState(nodeState(state));
                changed = true;
            }
        }
    };
    for (Entry &entry : mEntries) {
        if (mSaved.contains(entry.path)) {
            apply(entry, mSaved.value(entry.path).toString());
            continue;
        }
        QString parent = entry.path.section(QLatin1Char('/'), 0, -2);
        QString restored;
        if (parent.isEmpty()) {
            restored = QStringLiteral("-1");
        } else {
            for (; !parent.isEmpty() && restored.isNull(); parent = parent.section(QLatin1Char('/'), 0, -2))
                if (mSaved.contains(parent))
                    restored = mSaved.value(parent).toString();
            if (restored.isNull())
                restored = QString::number(rootState);
        }
        if (restored == QLatin1String("0") || restored == QLatin1String("1"))
            apply(entry, restored);
        else if (entry.state == QLatin1String("0"))
            apply(entry, QStringLiteral("1"));
    }
    return changed;
}

QString SelectiveSyncEntries::stateOf(const QString &path) const
{
    for (auto it = mEntries.crbegin(); it != mEntries.crend(); ++it)
        if (it->path == path)
            return it->state;
    return {};
}

void SelectiveSyncEntries::setState(const QString &path, const QString &state)
{
    for (Entry &entry : mEntries)
        if (entry.path == path)
            entry.state = state;
}

qint64 SelectiveSyncEntries::listed(const QString &path, const TreeViewNode &parent)
{
    const QString known = stateOf(path);
    if (!known.isNull()) {
        // The file (or an earlier tick) decides; "1" stays as the listing made it.
        return known == QLatin1String("0") ? TreeViewNode::kOff
               : known == QLatin1String("-1") ? TreeViewNode::kMixed
                                               : TreeViewNode::kOn;
    }
    QString state = QStringLiteral("1");
    if (parent.fullPath() != QLatin1String("/") &&
        (parent.checkState() == TreeViewNode::kOn || parent.checkState() == TreeViewNode::kOff))
        state = QString::number(parent.checkState());
    mEntries.append({path, state});
    return nodeState(state);
}

void SelectiveSyncEntries::toggleItemState(TreeViewNode &node, const QString &state)
{
    setState(node.fullPath(), state);
    if (state == QLatin1String("0") || state == QLatin1String("1"))
        updateChildren(node, state);
    if (node.parentNode())
        updateParents(node, state);
}

void SelectiveSyncEntries::updateChildren(const TreeViewNode &node, const QString &state)
{
    if (!node.isExpanded) {
        // Never listed: the saved folders below it follow.
        for (Entry &entry : mEntries)
            if (isBelow(entry.path, node.fullPath()))
                entry.state = state;
        return;
    }
    for (const TreeViewNodePtr &child : node.loadedChildren()) {
        if (!hasEntry(child->fullPath()))
            continue;
        setState(child->fullPath(), state);
        updateChildren(*child, state);
    }
}

bool SelectiveSyncEntries::allBelowShareOneState(const QString &folder) const
{
    QString common;
    for (const Entry &entry : mEntries) {
        if (!isBelow(entry.path, folder))
            continue;
        if (common.isNull())
            common = entry.state;
        else if (entry.state != common)
            return false;
    }
    return true;
}

void SelectiveSyncEntries::updateParents(TreeViewNode &node, const QString &state)
{
    TreeViewNode *parent = node.parentNode();
    if (!parent)
        return;
    const QString parentPath = parent->fullPath();
    QString next = QStringLiteral("-1");
    if (state != QLatin1String("-1") && allBelowShareOneState(parentPath)) {
        // A parent without an entry (the top) is left alone.
        if (!hasEntry(parentPath))
            return;
        next = state == QLatin1String("1") ? QStringLiteral("1") : QStringLiteral("-1");
    }
    setState(parentPath, next);
    parent->setCheckBoxState(nodeState(next));
    updateParents(*parent, next);
}

bool SelectiveSyncEntries::shouldPromptSaveAlert() const
{
    if (mEntries.size() > mSaved.size())
        return true;
    for (auto it = mSaved.cbegin(); it != mSaved.cend(); ++it)
        if (it.value().toString() == QLatin1String("1") && stateOf(it.key()) == QLatin1String("0"))
            return true;
    return false;
}

QVariantMap SelectiveSyncEntries::toDictionary() const
{
    QVariantMap dictionary;
    for (const Entry &entry : mEntries)
        dictionary.insert(entry.path, entry.state);
    return dictionary;
}

bool SelectiveSyncEntries::didStatusChanged() const
{
    return toDictionary() != mSaved;
}

bool SelectiveSyncEntries::save(const std::function<void()> &announce)
{
    const QVariantMap dictionary = toDictionary();
    if (!PropertyList::write(mFile, dictionary))
        return false;
    mSaved = dictionary;
    if (announce)
        announce();
    return true;
}
