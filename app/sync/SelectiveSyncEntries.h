#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

class TreeViewNode;

// The selective-sync chooser's folder states: one entry per folder path of the cloud drive with
// "1" (synchronised), "0" (not) or "-1" (partly: some folders below it are not), as the
// selective-sync file keeps them. Ticks change entries (and the tree's nodes) by the chooser's
// rules; saving writes the file and announces the change. Paths are compared component-wise.
class SelectiveSyncEntries {
public:
    struct Entry {
        QString path;
        QString state;
        bool operator==(const Entry &other) const { return path == other.path && state == other.state; }
    };

    explicit SelectiveSyncEntries(QString filePath);

    // Reads the file into the entries (a missing file is written empty first); false when the
    // file was missing.
    bool read();
    // A new entry list read from the file again.
    void reload();
    const QList<Entry> &entries() const { return mEntries; }
    QString stateOf(const QString &path) const; // null when the path has no entry
    const QVariantMap &saved() const { return mSaved; }

    // A folder just listed under `parent`: its check state, and its entry when it has none yet.
    // New folders follow a ticked or unticked parent below the top; an entry already there wins.
    qint64 listed(const QString &path, const TreeViewNode &parent);
    // A tick changed `node` to `state` ("1" or "0"): its entry, the entries below it and those of
    // its ancestors (with their nodes) follow.
    void toggleItemState(TreeViewNode &node, const QString &state);

    // Brings the entries (and the loaded nodes `nodeFor` finds) back to the file: a path the file
    // holds takes its state; another takes its nearest saved ancestor's ("-1" at the top, the
    // root's state when no ancestor is saved), where a partly ticked ancestor gives an unticked
    // folder back its tick. True when anything changed.
    bool reset(const std::function<TreeViewNode *(const QString &)> &nodeFor, qint64 rootState);

    // Whether saving asks first: more entries than the file holds, or a saved "1" now "0".
    bool shouldPromptSaveAlert() const;
    bool didStatusChanged() const;
    QVariantMap toDictionary() const; // of several entries with one path, the last wins
    // Writes the file atomically and calls `announce` (the "selectiveSyncPlistDidChange" post).
    bool save(const std::function<void()> &announce);

    static bool isBelow(const QString &path, const QString &folder);

private:
    void setState(const QString &path, const QString &state);
    bool hasEntry(const QString &path) const { return !stateOf(path).isNull(); }
    void updateChildren(const TreeViewNode &node, const QString &state);
    void updateParents(TreeViewNode &node, const QString &state);
    bool allBelowShareOneState(const QString &folder) const;

    QString mFile;
    QList<Entry> mEntries;
    QVariantMap mSaved;
};
