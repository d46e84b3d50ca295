#pragma once

#include "common/platform/ChildProcessSpawner.h"

#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include <sys/stat.h>

// What a walk reports. Every method has a do-nothing default, so a delegate implements only what
// it needs.
class folderEnumeratorDelegateProtocol {
public:
    virtual ~folderEnumeratorDelegateProtocol() = default;
    virtual void resetFileSizeCount() {}
    virtual bool shouldExcludeFromEnumerationForFolder(const QString &path)
    {
        (void)path;
        return false;
    }
    // The same question for an entry of a folder that itself passed it: its path is that folder's,
    // "/" and its name. The walk says what it knows of the entry (st: its own entry, not followed;
    // null when not read), so the delegate need not look it up again.
    virtual bool shouldExcludeEntryOfPassedFolder(const QString &path, bool isFolder, const struct stat *st)
    {
        (void)isFolder;
        (void)st;
        return shouldExcludeFromEnumerationForFolder(path);
    }
    virtual void didFoundFile(const QString &path) { (void)path; }
    // Whether the enumeration walk reads each file's entry for didFoundFileWithStat (through the
    // folder's descriptor, without following a link), so the delegate need not look it up again.
    virtual bool wantsFileStat() const { return false; }
    virtual void didFoundFileWithStat(const QString &path, const struct stat &st)
    {
        (void)st;
        didFoundFile(path);
    }
    // A folder with nothing in it, so that it can be listed on its own and come back on restore.
    virtual void didFoundEmptyFolder(const QString &path) { (void)path; }
    virtual void backupsetFileFolderDoesNotExistDuringEnumeration(const QString &path) { (void)path; }
    virtual void didCalculateSizeofFolder(const QVariantMap &sizes) { (void)sizes; }
    virtual void writeSizeInPlist(const QString &path) { (void)path; }
    virtual void didEndCalculation() {}
};

// Walks the items of a backup set and reports files, missing items and per-item sizes to its
// delegate. The walk runs on the caller's thread; only stopEnumeration() may come from another.
// Symbolic links are never followed: a link met in a folder is reported as a file (the delegate
// decides about it) and a backup-set item that is a link is a file.
class FolderEnumerator {
public:
    FolderEnumerator(); // reads "FileEnumerationSettings"

    void setDelegate(folderEnumeratorDelegateProtocol *delegate);
    folderEnumeratorDelegateProtocol *delegate() const;

    void shouldEnumerateFolder(bool value);
    // The walk's own file calls (opening and reading folders, looking entries up) are made with the
    // profile user's identity, so the engine lists only what that user could list alone; the
    // delegate is called with the caller's. A profile the machine has no account for walks with
    // the caller's identity. Set before the walk.
    void walkAsUserOfProfile(const QString &profile);

    // The enumeration walk: exclusion questions for every entry, Trash folders and other volumes
    // skipped, paced by the pauses.
    void getFolderSizeForDedup(const QStringList &items);
    // The size walk: byte sizes added up, every file reported and kept in fileListWithSize().
    void getFolderSize(const QStringList &items);
    // Bytes of the files below the folder, each file reported.
    quint64 fastFolderSizeAtFSRef(const QString &folder);

    static bool isAlias(const QString &path);

    // Callable from any thread; the walk ends after its current entry.
    void stopEnumeration();
    void clearData();

    QMap<QString, quint64> fileListWithSize() const;
    QStringList permissionDeniedFolders() const;

    double sleepForFileEnum() const;
    void setSleepForFileEnum(double seconds);
    double sleepForFolderEnum() const;
    void setSleepForFolderEnum(double seconds);
    // The rest of the size walk after every hundred children of a folder (10 ms).
    void setSleepForCatalogueEnum(double seconds);
    // Takes each pause of a walk in place of sleeping (for a caller that paces otherwise); set
    // before the walk.
    void setPauseHandler(std::function<void(double seconds)> handler);

    bool isWifiDeviceDelete() const { return mIsWifiDeviceDelete; }
    void setIsWifiDeviceDelete(bool value) { mIsWifiDeviceDelete = value; }

    qint64 fileCount() const { return mFileCount; }
    bool fileMultiplesInSubFolder() const { return mFileMultiplesInSubFolder; }

private:
    struct WalkState;
    void enumerateFolder(const QString &item);
    // folderPassed: the folder was asked about as the prefix without its trailing "/".
    void walkDirectory(int dirFd, const QString &dirPath, WalkState &state, bool folderPassed);
    void onEnumeratedEntry(WalkState &state);
    quint64 fastFolderSizeAt(int dirFd, const QString &folder);
    void addPermissionDenied(const QString &path);
    void addFileSize(const QString &path, quint64 size);
    void pause(double seconds) const;
    // Runs one file call of the walk as walkAsUserOfProfile says; false (the call not made) when
    // the user's identity could not be taken.
    bool asWalker(const std::function<void()> &call) const;
    bool going() const { return mEnumerateFolder.load(std::memory_order_relaxed); }

    folderEnumeratorDelegateProtocol *mDelegate = nullptr;
    std::optional<ChildUser> mWalker;
    std::atomic<bool> mEnumerateFolder{false};
    bool mIsWifiDeviceDelete = false;
    quint64 mFolderSize = 0;
    quint64 mFolderCount = 0;
    QString mParentFolderPAth;
    bool mIsRootVolume = false;
    std::atomic<double> mSleepForFolderEnum{0.005};
    std::atomic<double> mSleepForFileEnum{0.02};
    std::atomic<double> mSleepForCatalogueEnum{0.01};
    std::function<void(double)> mPauseHandler;
    qint64 mFileCount = 50;
    bool mFileMultiplesInSubFolder = true;

    mutable QMutex mListsMutex;
    QMap<QString, quint64> mFileList;
    QStringList mPermissionDeniedFolders;
};
