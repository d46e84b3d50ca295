#pragma once

#include "common/platform/ChildProcessSpawner.h"
#include "common/platform/KernelFileEvents.h"
#include "engine/enumeration/DataFilter.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

class FSWatcher;

// One event as cut out of a read buffer; the texts point into that buffer.
struct FS_File_Info {
    int32_t type = 0;
    uint16_t length1 = 0;
    uint16_t length2 = 0;
    const char *path1 = nullptr;
    const char *path2 = nullptr;
    const char *processName = "";
};

// A kept event, handed to the watcher's delegate.
struct FSData {
    QString path1;
    QString path2; // renames only
    int32_t type = 0;
};

// Rename types the watcher makes of a kernel rename when only one side is watched.
constexpr int32_t kFSMovedIn = 11;
constexpr int32_t kFSMovedOut = 12;

class FSWatcherDelegate {
public:
    virtual ~FSWatcherDelegate() = default;
    // Called on the reader's thread; the delegate hands the event on to a queue of its own.
    virtual void eventOccured(const FSData &data) = 0;
    // Events were lost (a full kernel queue, a watched folder made again): what is watched may have
    // changed unseen. Called on the reader's thread.
    virtual void eventsMissed() {}
};

// Reads the records of the kernel file-event source and cuts them into events for its watcher.
class FSMonitor {
public:
    explicit FSMonitor(FSWatcher &owner);
    ~FSMonitor();

    // Starts the kernel source on the watcher's folders and reads until the watcher is stopped.
    void start();
    // Ends the source's wait at once (from any thread).
    void stopSource();

    // Cuts one buffer into events, each handed to the owner's handleFSData. An event cut short by
    // the end of the buffer is not handed on: *consumed says where it begins, so the reader carries
    // it into its next read. -1 when the buffer began with a dropped-events marker or an invalid
    // type, else 0.
    int fetch_event(const char *buffer, size_t length, size_t *consumed = nullptr);

private:
    QByteArray commandName(int pid);

    FSWatcher &mOwner;
    QHash<int, QByteArray> mNames; // per reader: a replaced watcher's reader may still be running
    std::mutex mSourceLock;
    KernelFileEvents *mSource = nullptr;
    bool mStopRequested = false;
};

class FSWatcher {
public:
    FSWatcher();
    ~FSWatcher();

    // Blocks the calling thread until stopMonitoring, or returns at once when no source opens.
    bool startMonitoring();
    void stopMonitoring();
    int getState() const { return mState.load(); }
    bool isRunning() const { return mState.load() != 1; }

    void addPaths(const QStringList &paths);
    void SetIncludeFileTypes(const QStringList &types) { mDataFilter.SetIncludeFileTypes(types); }
    void SetExcludeFiles(const QStringList &types) { mDataFilter.SetExcludeFiles(types); }
    void SetExcludeAbsPathList(const QStringList &paths) { mDataFilter.SetExcludeAbsPathList(paths); }
    void SetExcludeFileNamePattern(const QStringList &patterns) { mDataFilter.SetExcludeFileNamePattern(patterns); }
    void SetExcludeFolderPattern(const QStringList &patterns) { mDataFilter.SetExcludeFolderPattern(patterns); }
    QStringList watchedFolders() const { return mDataFilter.FolderWatchList(); }
    // How the kernel source watches the folders; set before startMonitoring.
    void setSourceOptions(KernelFileEvents::Options options) { mSourceOptions = options; }
    // The user the events are for, set before startMonitoring. The kernel source (root's) sees
    // every change of the watched file systems, so a folder the user named need not be one she may
    // list: an event is handed on only when she may list the folder it happens in (a rename seen
    // from one side alone becomes that side's creation or deletion). Nobody: every event.
    void setViewer(std::optional<ChildUser> user) { mViewer = std::move(user); }
    KernelFileEvents::Options sourceOptions() const { return mSourceOptions; }

    void handleFSData(const FS_File_Info &info);
    void handleEventsMissed();
    void setDelegate(FSWatcherDelegate *delegate) { mDelegate = delegate; }
    static bool isDirectory(const QString &path);
    // Processes of this product, whose changes are never backed up again.
    static bool isOwnProcess(const char *name);

    // Waits until the current start has its kernel source in place (true) or gave up (false).
    bool waitUntilWatching(int timeoutMs) const;
    void reportSource(bool watching);

private:
    bool watched(const QByteArray &path, int type);
    // Whether the viewer may list the folder the path lies in; on the reader's thread only.
    bool visible(const QByteArray &path);

    std::unique_ptr<FSMonitor> mFSMonitor;
    std::mutex mMonitorLock;
    DataFilter mDataFilter;
    FileRef mFilePath;
    std::atomic<int> mState{1};
    FSWatcherDelegate *mDelegate = nullptr;
    KernelFileEvents::Options mSourceOptions;
    std::optional<ChildUser> mViewer;
    // The viewer's answers per folder, asked again after a moment (modes change).
    QHash<QByteArray, bool> mVisibleFolders;
    std::chrono::steady_clock::time_point mVisibleSince;
    mutable std::mutex mSourceStateLock;
    mutable std::condition_variable mSourceStateChanged;
    int mSourceState = 0; // 0 not yet known, 1 watching, -1 failed
};
