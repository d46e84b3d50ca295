#pragma once

#include "engine/operations/QuarvelOperationProcessesFilesCreator.h"
#include "common/network/ProxyController.h"
#include "engine/operations/QuarvelSearchControllerDelegateProtocol.h"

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
    void startSearchForLocalRestore();
    // Starts the search of the next folder of an online restore; false when there is none.
    bool searchNextOnlineFolder();
    bool searchNextLocalEntry();
    void writeSingleFileVersionRestore();
    QStringList takeSearchedFiles(qsizetype atLeast);
    // The folders of the search that held no file, as list lines ("path/"); the search's folder
    // records are forgotten.
    QStringList takeEmptyFolders();
    void completeWithTotals(bool reportNoFiles);
    void complete(const QVariantMap &details);
    void reportError(const QString &description, qint32 failureType, bool asCompletion);

    std::shared_ptr<QuarvelUserData> mUserObject;
    std::optional<ProxyController> mProxyObject;
    std::unique_ptr<QuarvelRestoreSearchController> mSearchController;
    mutable std::mutex mLockforSearchedFile;
    QStringList mSearchedFilePath;
    // An online restore's folder records, and the folders that hold a file, of the running search.
    QSet<QString> mSearchFolders;
    QSet<QString> mFoldersWithFiles;
    // Where the account holds a file and a folder at one name (the item changed shape between
    // backups), the newer shape is restored: the stamps of the names met as files, and the newest
    // stamp below each folder met, with the bytes a file adds.
    // A stamp is the modification time, in whole seconds, and then the service's row id: rows are
    // numbered as paths are first stored, so of two shapes within one second the later-stored wins.
    struct ShapeStamp {
        QString time;
        qint64 rowId = -1;
        // The times are "yyyy/MM/dd HH:mm:ss": their order as texts is their order in time.
        bool operator<(const ShapeStamp &other) const
        {
            return time != other.time ? time < other.time : rowId < other.rowId;
        }
    };
    struct Shape {
        ShapeStamp stamp;
        quint64 bytes = 0;
    };
    QHash<QString, Shape> mFileShapes;
    QHash<QString, ShapeStamp> mFolderShapeTimes;
    // Under mLockforSearchedFile: whether the file `name` is listed; an older shape still waiting
    // to be listed is taken back (its count and bytes with it).
    bool takeNewestShape(const QString &name, const ShapeStamp &stamp, quint64 bytes);
    // Under mLockforSearchedFile: the size of each name still waiting for its list, as the
    // restore set or the search gave it; a written list reports the sum of its names'. A name
    // given without a size makes its list's sum kUnknownSize: its engine is then bound by the
    // per-file read limits alone, as a list of unknown files cannot say what it may write.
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
