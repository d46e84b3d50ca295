#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <thread>

struct KernelFileEventOptions {
    // False: only the folders themselves are watched (inotify), not what lies below them.
    bool recursive = true;
};

// The kernel's file events below a set of folders, written as FileEventRecords into a pipe that
// the change reader reads. As root every file system holding one of the folders is marked with
// fanotify (whole file system; paths come from the directory handle and the name, the process
// from the event's pid). Where fanotify is refused the folders are watched recursively with
// inotify: no process is known then, and a full watch table is reported as a warning. A full
// kernel queue, or a watched folder made again after it went away, is written as a dropped-events
// record: what was watched may have changed unseen.
// stop() is prompt: the source thread waits on an eventfd beside the kernel descriptor, and closing
// the pipe's writing end ends the reader's read.
class KernelFileEvents {
public:
    enum class Source { None, Fanotify, Inotify };
    using Options = KernelFileEventOptions;

    explicit KernelFileEvents(QStringList roots, Options options = {});
    ~KernelFileEvents();

    KernelFileEvents(const KernelFileEvents &) = delete;
    KernelFileEvents &operator=(const KernelFileEvents &) = delete;

    // Opens the kernel source and starts the thread; false with error() when nothing can watch.
    bool start();
    void stop();

    int readDescriptor() const { return mPipeRead; }
    Source source() const { return mSource; }
    QString error() const;
    QStringList warnings() const;

private:
    friend class KernelFileEventsTestAccess;
    // Off: the objects made afterwards use the fallback. Held: every source's reading waits until
    // released (a full kernel queue).
    static std::atomic<bool> sFanotifyAllowed;
    static std::atomic<bool> sReadingHeld;
    bool openFanotify();
    bool openInotify();
    void runFanotify();
    void runInotify();
    bool writeRecord(const QByteArray &record);
    void addWarning(const QString &text);

    void addInotifyTree(const QByteArray &folder, bool reportContents);
    void addInotifyWatch(const QByteArray &folder);
    void renameInotifyTree(const QByteArray &from, const QByteArray &to);
    void addRootGuard(const QByteArray &root);
    void removeInotifyTree(const QByteArray &folder);
    bool handleRootGuard(int wd, uint32_t mask, const char *name, QByteArray &out);
    bool waitWhileHeld();
    QByteArray fanotifyPath(const void *fidInfo, int mountFd) const;

    QStringList mRoots;
    Options mOptions;
    Source mSource = Source::None;
    int mKernelFd = -1;
    int mStopFd = -1;
    int mPipeRead = -1;
    int mPipeWrite = -1;
    QHash<QByteArray, int> mMountFds;   // fsid bytes -> a descriptor on that file system
    QHash<int, QByteArray> mWatchPaths; // inotify: watch -> folder
    // inotify: a watched folder's parent -> the watched folders' names in it, so that a folder
    // renamed away or removed and made again is watched again.
    QHash<int, QHash<QByteArray, QByteArray>> mRootGuards;
    bool mWatchLimitReported = false;
    std::thread mThread;
    mutable std::mutex mTextLock;
    QString mError;
    QStringList mWarnings;
};
