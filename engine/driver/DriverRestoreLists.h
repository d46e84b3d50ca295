#pragma once

#include "engine/driver/DriverListFiles.h"
#include "engine/driver/DriverRestoreSearchPort.h"
#include "engine/driver/DriverState.h"

#include <QMutex>
#include <QStringList>

#include <functional>
#include <memory>

// The restore lists of the driver: the files of a restore set are written at once, and each
// chosen folder is searched in turn, its files written as the search finds them. Storage-service
// lists start with the no-parent marker (set files) or "<parent of the searched folder>/"; rsync
// lists with the folder their file names lie in. Entries at even positions go to engine two, odd
// ones to engine one; each engine is started once, on its first list.
class DriverRestoreLists {
public:
    struct Entry {
        enum class Type { File, Folder, Other } type = Type::Other;
        QString name;
        qint64 size = 0;
    };

    struct Hooks {
        std::function<bool()> cancelled;
        // Starts the engine on a list (on the main thread, waited for).
        std::function<void(int engine, const QString &list)> startEngine;
        std::function<std::unique_ptr<DriverRestoreSearchPort>()> makeSearch;
        // Nothing left to search: the "SizeCalculated" progress.
        std::function<void()> sizeCalculated;
        std::function<void(const QString &)> trace;
    };

    DriverRestoreLists(const DriverListFiles &files, DriverState &state, bool storageAccount, Hooks hooks);

    // A new restore: the set's files are written, the search of its first folder started.
    void start(const QList<Entry> &entries);

    // Files of the restore set (storage service); the first element may be the marker.
    void writeStorageLists(QStringList paths);
    // Rsync: files of a searched folder, all below `parentFolder`.
    void writeSearchResults(const QStringList &paths, const QString &parentFolder);
    // Rsync: files of the restore set, one list per folder and engine.
    void writeRsyncFiles(const QStringList &paths);

    // Found files wait here until a batch is taken.
    void collect(const QString &path, qint64 size);
    qsizetype collectedCount() const;
    QStringList takeCollected();

    // The folder search: starts the search of the folder at the current index.
    void searchCurrentFolder();
    // Moves the search to the next folder: true when a search was started.
    bool searchNextFolder();
    // Lets go of the search; safe from inside its call-backs.
    void dropSearch();
    DriverRestoreSearchPort *search() const { return mSearch.get(); }
    bool searching() const { return bool(mSearch); }
    // The enumeration is over; a search that failed sends no "SizeCalculated".
    void finishEnumeration(bool sizeCalculated = true);
    // The restore location is gone: a search still running is cancelled and no folder follows.
    void stopSearch();

    qint64 totalBytes() const { return mTotalBytes; }
    qint64 listsWritten() const;
    bool bothEnginesStarted() const;
    bool searchFinished() const { return mSearchFinished; }
    QStringList allSelectedPaths() const { return mAllSelectedPaths; }
    QString folderBeingWritten() const { return mFolderForWrite; }
    qsizetype foldersToSearch() const { return mFolders.size(); }

private:
    void writeList(const QStringList &lines, const std::optional<QString> &parent, int engine);
    void writeStorageList(QStringList lines, int engine);
    void startOnce(int engine, const QString &list);
    QString parentLineOfFolderBeingWritten() const;
    void trace(const QString &line) const;
    qint64 nextListNumber();
    void countFile();

    const DriverListFiles &mFiles;
    DriverState &mState;
    const bool mStorageAccount;
    Hooks mHooks;
    mutable QMutex mLock;
    QStringList mSelected;
    QStringList mAllSelectedPaths;
    QStringList mFolders;
    qsizetype mFolderIndex = 0;
    QString mFolderForWrite;
    qint64 mTotalBytes = 0;
    bool mSearchFinished = false;
    std::unique_ptr<DriverRestoreSearchPort> mSearch;
    // A search let go of from inside its own call-back lives until the next one is let go of.
    std::unique_ptr<DriverRestoreSearchPort> mRetiredSearch;
};
