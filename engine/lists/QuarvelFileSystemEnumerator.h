#pragma once

#include "common/platform/ChildProcessSpawner.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <optional>

class DirectoryEntries;

// What the backup-set walker reports to its delegate (the enumeration-fed list creator). The
// methods with a body are optional: their default does nothing.
class fileSystemEnumeratorProtocol {
public:
    virtual ~fileSystemEnumeratorProtocol() = default;
    virtual void resetFileSizeCount() {}
    virtual bool shouldExcludeFromEnumerationForFolder(const QString &path) = 0;
    virtual void didConsiderBackupsetContentFileForBackup(const QString &path) { (void)path; }
    virtual void didFoundFile(const QString &path) = 0;
    // A folder with nothing in it: listed on its own so that it comes back on restore.
    virtual void didFoundEmptyFolder(const QString &path) { (void)path; }
    virtual void backupsetFileFolderDoesNotExistDuringEnumeration(const QString &path) = 0;
    // {item: 0} after each backup-set item.
    virtual void didCalculateSizeofFolder(const QVariantMap &sizes) = 0;
    virtual void writeSizeInPlist(const QString &item) { (void)item; }
    virtual void didEndEnumeration() = 0;
};

// Walks the items of a backup set on the calling thread and reports every file it keeps. It
// paces itself with short pauses, skips trash folders and, for the item "/", the mounted volumes,
// and remembers the folders it was not allowed to open. Symbolic links are never followed: a link
// is reported as a file and its delegate's exclusion rules decide about it.
class QuarvelFileSystemEnumerator {
public:
    QuarvelFileSystemEnumerator();
    ~QuarvelFileSystemEnumerator();
    QuarvelFileSystemEnumerator(const QuarvelFileSystemEnumerator &) = delete;
    QuarvelFileSystemEnumerator &operator=(const QuarvelFileSystemEnumerator &) = delete;

    // Walks the whole set and returns when done or stopped; ends with completeEnumeration().
    void enumerateSet(const QStringList &items);
    // A new permission-denied list, the stop flag cleared, the pacing settings read again.
    void initializeEnumeration();
    // Walks the tree under the current backup-set item; always 0.
    quint64 enumerateFolder(const QString &path);
    // Callable from any thread; the walk ends before its next entry.
    void stopEnumeration();
    void completeEnumeration();
    void clearData();
    // Linux has no alias files.
    static bool isAlias(const QString &path);

    QStringList excludeFileSet() const;
    fileSystemEnumeratorProtocol *delegate() const { return mDelegate; }
    void setDelegate(fileSystemEnumeratorProtocol *delegate) { mDelegate = delegate; }
    bool shouldStopEnumeration() const { return mShouldStopEnumeration; }
    void setShouldStopEnumeration(bool stop) { mShouldStopEnumeration = stop; }
    QStringList permissionDeniedFolders() const;

    double sleepForFolderEnum() const { return mSleepForFolderEnum; }
    double sleepForFileEnum() const { return mSleepForFileEnum; }
    qint64 fileCount() const { return mFileCount; }
    bool fileMultiplesInSubFolder() const { return mFileMultiplesInSubFolder; }
    // The walk looks at the set with the rights of the profile's user: a folder that user cannot
    // open stays closed to the engine too and is named as a folder the user cannot read.
    void walkAsUserOfProfile(const QString &profile);

private:
    friend class QuarvelFileSystemEnumeratorTestAccess;
    void walk(DirectoryEntries &folder, qint64 &entryCount);
    // Runs the call with the walker's file-system identity (the engine's own without one).
    void asWalker(const std::function<void()> &call) const;
    void addPermissionDenied(const QString &path);
    void pause(double seconds) const;
    bool stopped() const { return mShouldStopEnumeration.load(std::memory_order_relaxed); }

    QStringList mExcludeFileSet;
    fileSystemEnumeratorProtocol *mDelegate = nullptr;
    std::atomic<bool> mShouldStopEnumeration{false};
    QString mParentFolderPath;
    QString mFullPath;
    bool mIsBackupSetPath = false;
    bool mIsRootVolume = false;
    double mSleepForFolderEnum = 0.005;
    double mSleepForFileEnum = 0.02;
    quint64 mFolderSize = 0;
    quint64 mFolderCount = 0;
    QStringList mPermissionDeniedFolders;
    qint64 mFileCount = 50;
    bool mFileMultiplesInSubFolder = true;

    QString mVolumesRoot;
    std::function<void(double)> mPauseHandler;
    mutable QMutex mLock; // the lists read from other threads
    std::optional<ChildUser> mWalker;
};
