#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

class TreeViewNode;

// The two files through which the restore view hands its chosen items to the restore-set panel
// and the engine, one pair per kind: a paths file (item path -> true for a file) and a size file
// (one record per item: "FileName", "FileType", "fileSize" and, for snapshots, "fileVersion").
// The local kind's paths file is keyed by the source volume first. Files are replaced atomically.
class RestoreSetFiles {
public:
    enum class Kind { LocalDevice, Snapshot, Online, DedupTrash };

    struct Account {
        QString userName;       // the account user name
        QString loggedUserName; // the name typed at sign-in
        bool isVornUser = true; // false for accounts of the rsync service
    };
    // The tree item of a path, or nullptr when it is not loaded.
    using ItemLookup = std::function<const TreeViewNode *(const QString &path)>;

    // A local-device restore first, then snapshot mode, else online.
    static Kind kindFor(bool isLocalDiskRestore, bool isSnapshotForDedup);
    static QString pathsFile(Kind kind);
    static QString sizeFile(Kind kind);

    RestoreSetFiles(Kind kind, Account account, QString sourceVolume = {});

    Kind kind() const { return mKind; }
    // Writes both files for the chosen paths, in the order given; with nothing chosen clears
    // instead. Returns whether anything was chosen.
    bool save(const QStringList &chosen, const ItemLookup &lookup) const;
    // The records of an item renamed from `from` to `to` (and of everything below it) follow it,
    // so a save with the item not loaded keeps its type and size.
    void moveItems(const QString &from, const QString &to) const;
    // Removes both files (of the local kind only the current volume's entry while others remain).
    void clear() const;

    // The rsync accounts' snapshot paths carry the account user name where the tree shows the
    // sign-in name.
    QString rewrittenPath(const QString &path) const;

private:
    Kind mKind;
    Account mAccount;
    QString mVolume;
};
