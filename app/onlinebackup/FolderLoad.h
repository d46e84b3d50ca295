#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

// One folder of a selection tree, read off the UI thread: the entries to show with their
// attributes, and the saved paths below it that are gone from the disk (history entries). The
// caller turns the result into nodes on the UI thread.
struct FolderLoadRequest {
    QString treePath;            // the folder's path in the tree
    bool isRoot = false;         // the volumes root: the boot volume and the mounted volumes
    bool showHidden = false;     // entries beginning with "." are listed
    QStringList systemNames;     // names hidden at the top of a volume
    QStringList hiddenPaths;     // tree paths never listed (the restore's default folder)
    bool atVolumeTop = false;    // the folder is a volume (B or a mount point)
    QStringList historyKeys;     // saved entries that may be gone (root form or tree form)
    // The user's home on the disk: the folder that holds it lists no folder of another user's
    // (their homes), only the user's own entries.
    QString homeFolder;
    // Entries (by tree path) to list; empty: every entry.
    std::function<bool(const QString &treePath)> keep;
    // Called after every 5,000 counted entries; one second's sleep by default.
    std::function<void()> pause;
    std::shared_ptr<std::atomic_bool> cancel;
};

struct FolderLoadEntry {
    QString name;
    bool isDir = false;
    bool attributesRead = true;
    quint64 size = 0;
    QDateTime modified;
};

struct FolderLoadHistory {
    QString name; // the node's name: a whole path
    QString key;  // the saved key it came from; empty for a missing intermediate folder
    bool isFolderLevel = false;
};

struct FolderLoadResult {
    QList<FolderLoadEntry> entries;
    QList<FolderLoadHistory> history;
    bool cancelled = false;
    QString error;
};

class FolderLoad {
public:
    FolderLoad() = delete;
    static FolderLoadResult run(const FolderLoadRequest &request);
    // The system names of the original layout plus the kernel's own folders of "/".
    static QStringList defaultSystemNames();
    // The bytes of every file below `folder`; links are counted as links, never followed, so a
    // walk stays inside the folder. Stops early (answering what it has) once `cancel` is set.
    static quint64 folderSize(const QString &folder, const std::atomic_bool *cancel = nullptr);
};
