#pragma once

#include "common/network/ProxyController.h"
#include "engine/operations/QuarvelOperationProcessesFilesCreator.h"
#include "engine/operations/QuarvelSearchControllerDelegateProtocol.h"
#include "engine/runner/QuarvelCoreOperationProcessLib.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

class QuarvelRestoreSearchController;
class QuarvelUserData;

// Writes the engine lists of a restore: the files of the restore set at once, the folders after a
// restore search has expanded them, one folder (or, for a local restore, one file group) at a time.
// Names go alternately into two lists, each headed by its base line (the marker of a relative
// restore, "//" for a local device, or the folder the searched folder lies in), and older versions
// and snapshots are named as the transfer engine expects them. It reports every list and its end to
// its manager (QuarvelOperationProcessesFilesCreatorProtocol), exactly once for the end.
class QuarvelRestoreProcessesFilesCreator : public QuarvelOperationProcessesFilesCreator,
                                            public QuarvelSearchControllerDelegateProtocol {
public:
    // The base line of a list of restore-set files: a restore relative to "/".
    static const QString kRelativeMarker;
    // Search results are handed to lists in batches of this size.
    static constexpr qsizetype kSearchBatch = 2000;
    // A list holds at most this many lines, its base line included.
    static constexpr qsizetype kListLines = 1000;

    QuarvelRestoreProcessesFilesCreator();
    ~QuarvelRestoreProcessesFilesCreator() override;

    // The restore set: `entries` (the operation's "restoreSetSize") when it is a list, else the
    // restore-set file of the operation. The dictionary is not used.
    void setRestorSetWithFetchedDetailsOrFiles(const QVariant &restoreSetDictionary, const QVariant &entries);
    void startProcessFileCreation() override;
    void stopProcessFileCreation() override;

    void setUserObject(std::shared_ptr<QuarvelUserData> user) { mUserObject = std::move(user); }
    void setProxyObject(const std::optional<ProxyController> &proxy) { mProxyObject = proxy; }
    // The operation's own search folder; each search makes its folder inside it.
    void setSearchFolderPath(const QString &folder) { mSearchFolderPath = folder; }
    void setCluPath(const QString &path) { mCluPath = path; }
    void setVersionForRestore(qint64 version) { mVersionForRestore = version; }
    qint64 versionForRestore() const { return mVersionForRestore; }
    void setSnapShotEndDate(const QString &date) { mSnapShotEndDate = date; }
    void setShouldRestoreMirrorPath(bool mirror) { mShouldRestoreMirrorPath = mirror; }
    bool shouldRestoreMirrorPath() const { return mShouldRestoreMirrorPath; }

    QVariantList fileRestoreSet() const;
    QStringList folderRestoreSet() const { return mFolderRestoreSet; }
    QuarvelRestoreSearchController *searchController() const { return mSearchController.get(); }
    QString currentPathForSearch() const;

    // "<name>_ZPVER00<v>" below 10, "_ZPVER0<v>" to 99, "_ZPVER<v>" from 100.
    static QString versionName(const QString &name, qint64 version);
    // The list name of a search record (its version or local-device name where that applies).
    QString listNameForRecord(const QVariantMap &record) const;
    void splitFileListWithFilesArray(QStringList names, bool isLessThan3MBWifdUredod = false);

    // ---- The search's reports ----
    void searchDidStart(QuarvelRestoreSearchController *search) override;
    void searchDidReceiveData(const QVariantList &records, QuarvelRestoreSearchController *search) override;
    void searchDidFinishSuccessfully(QuarvelRestoreSearchController *search) override;
    void searchDidFailWithError(const QString &errorText, QuarvelRestoreSearchController *search) override;
    void searchDidCancel(QuarvelRestoreSearchController *search) override;
    QString snapShotEndDate() const override { return mSnapShotEndDate; }
    std::shared_ptr<QuarvelOperationDataModel> searchOperationData() const override
    {
        return operationData();
    }

private:
    qint32 operationType() const;
    qint32 detailedType() const;
    qint32 serverType() const;
    bool isRsync() const { return serverType() == 3; }
    bool isSingleFileVersionRestore() const;
    bool isFolderVersionRestore() const;
    QString restoreSetFilePath() const;
    QString baseLine(bool relative) const;
    // Writes a list whose named files hold `listedBytes` as the account's listing gave them.
    void writeList(const QStringList &lines, quint64 listedBytes);
    void makeSearchController();
    void setSearchObjectForRestoreWithPath(const QString &path, const QString &searchKey);
    void startOnlineRestoreForFilesAndSearchForFilteredFolders();
    // Writes the lists of the set's files and starts the search of its first folder.
    void listSetFilesAndSearchFolders();
    // Starts the look-up of the next file of the set whose size its list must count; false when
    // none is left.
    bool lookUpNextSize();
    void takeLookedUpSize(const QVariantList &records);
    void sizeLookupEnded(const QString &errorText);
    void startSearchForLocalRestore();
    // Starts the search of the next folder of an online restore; false when there is none.
    bool searchNextOnlineFolder();
    bool searchNextLocalEntry();
    void writeSingleFileVersionRestore();
    // The folders of the search that held no file, as list lines ("path/"); the search's folder
    // records are forgotten.
    QStringList takeEmptyFolders();
    void completeWithTotals(bool reportNoFiles);
    void complete(const QVariantMap &details);
    void reportError(const QString &description, qint32 failureType, bool asCompletion);

    std::shared_ptr<QuarvelUserData> mUserObject;
    std::optional<ProxyController> mProxyObject;
    std::unique_ptr<QuarvelRestoreSearchController> mSearchController;
    // The size the account holds of each file of the set whose claimed size the read budget's
    // allowance for a file does not cover: one search of its path each, before its list is
    // written (by the restore's search), at most kMostSizeLookups. The rest count none of their
    // size. The one file of a version restore is looked up whatever the request claims: first
    // its newest version, then, when another was chosen, the version that many before it.
    static constexpr quint64 kSizeCoveredWithoutLookup =
        quint64(QuarvelRunnerReadBudget::kLinesPerFile * QuarvelRunnerReadBudget::kFileBytesPerProgressLine);
    static constexpr qsizetype kMostSizeLookups = 200;
    struct SizeLookup {
        QString listName;   // the name the file's list counts it under
        QString path;       // the place searched
        QString key;        // the search key after it (an rsync account's file name)
        QString parent;     // an rsync account's folder its listing's names are joined to
        QString recordName; // the name the search gives the file
        qint64 version = 0;   // a version restore's stored version; 0: not one
        qint64 previous = -1; // the versions before the newest its search describes; -1: not one
    };
    // The look-up of a file of the set, by its name in the set and on its list.
    SizeLookup setFileLookup(const QString &setName, const QString &listName) const;
    void setUpVersionLookup();
    QList<SizeLookup> mSizeLookups; // under mLockforSearchedFile
    qsizetype mNextSizeLookup = 0;  // under mLockforSearchedFile
    // The search runs the look-ups first, then the folders.
    std::atomic<bool> mLookingUpSizes{false};
    qint64 mFilesFoundByLookups = 0;
    mutable std::mutex mLockforSearchedFile;
    QStringList mSearchedFilePath;
    // An online restore's folder records of the running search, and the folders that hold a file.
    // A folder record is the row id and time the service gave it; each folder above records
    // keeps the highest row id and newest time at or below it, so that a file of its name meets
    // them.
    struct FolderRecord {
        qint64 rowId = 0;
        QString time;
    };
    QHash<QString, FolderRecord> mSearchFolders;
    QHash<QString, FolderRecord> mFolderRecordsBelow;
    QSet<QString> mFoldersWithFiles;
    // Where the account holds a file and a folder at one name (the item changed shape between
    // backups), the shape stored last is restored. The service numbers its rows as paths are
    // first stored ("RefId") and counts each path's versions ("VersionInfo"): of the two shapes,
    // the one holding the later row was first stored after every row of the other, and when each
    // entry of the other was stored once, the later one was stored last for certain, whatever the
    // files' own times say. An entry stored again may have been stored after the other shape (the
    // path changed back), and folder records count no versions: then, and without row ids, which
    // came last cannot be told; the shape with the newer times is restored and the path is named.
    // The times are "yyyy/MM/dd HH:mm:ss": their order as texts is their order in time.
    struct ShapeRecord {
        qint64 rowId = 0;
        qint64 version = 0;
        QString time;
        quint64 bytes = 0;
    };
    // Under mLockforSearchedFile: the search's files still waiting for their list, by name.
    QHash<QString, ShapeRecord> mWaitingShapes;
    struct UncertainShape {
        QString path;
        bool restoredAsFolder = false;
    };
    // Under mLockforSearchedFile: takes the shape not restored of each such name out of `names`
    // (the waiting names; their count and bytes with them) and forgets the waiting records. The
    // search names a path's shapes close together: shapes are weighed among the names waiting,
    // as what is listed cannot be taken back.
    QList<UncertainShape> keepShapesStoredLast(QStringList &names);
    // The names waiting when there are `atLeast`, the shapes not restored taken out (*uncertain:
    // the paths whose last shape cannot be told).
    QStringList takeSearchedFiles(qsizetype atLeast, QList<UncertainShape> *uncertain);
    // Names each path in the session log and keeps them for the summary.
    void reportUncertainShapes(const QList<UncertainShape> &paths);
    QStringList mUncertainShapes;
    // Under mLockforSearchedFile: the size of each name still waiting for its list, as the
    // account gave it (the search's "FileSize", none without one); a written list reports the sum
    // of its names', which sets how much of its engine's output the run reads. A sum past any
    // disk saturates at kUnknownSize.
    static constexpr quint64 kUnknownSize = std::numeric_limits<quint64>::max();
    QHash<QString, quint64> mListedSizes;
    QVariantList mFileRestoreSet;
    QStringList mFolderRestoreSet;
    std::atomic<qint64> mCurrentFolderRestoreSetIndex{-1};
    std::atomic<qint64> mCurrentFileRestoreSetIndex{-1};
    QString mCluPath;
    QString mSearchFolderPath;
    QString mCurrentPathForSearch;
    std::atomic<qint64> mVersionForRestore{0};
    std::atomic<bool> mShouldRestoreMirrorPath{false};
    std::atomic<bool> mIsSearchRunning{false};
    std::atomic<bool> mDidComplete{false};
    qint64 mEmptyNamesRefused = 0; // items of the set with no remote path, each a per-file error
    QString mSnapShotEndDate;
    std::mutex mWriteLock;
};

// Makes the restore manager write its lists through QuarvelRestoreProcessesFilesCreator.
void installRestoreListCreator();
