#pragma once

#include "common/vorn/VornOperation.h"

#include <QTemporaryDir>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

class VornSearchController;

class VornSearchDelegate {
public:
    virtual ~VornSearchDelegate() = default;
    // The dedup device of the view.
    virtual QString restoreDeviceId() const { return QString(); }
    virtual void searchDidStart(VornSearchController &operation) = 0;
    // A batch of result records (may be empty).
    virtual void searchDidReceiveData(const QVariantList &records, VornSearchController &operation) = 0;
    virtual void searchDidFinishSuccessfully(VornSearchController &operation) = 0;
    virtual void searchDidFailWithError(const QString &error, VornSearchController &operation) = 0;
    virtual void searchDidCancel(VornSearchController &operation) = 0;
    // A view that can show a device walk in place of an unreadable listing database says so here;
    // it is told whether the database could be read.
    virtual bool answersDBConnectionFailed() const { return false; }
    virtual void setMIsDBConnectionFailed(bool failed) { (void)failed; }
    // A delete operation goes on with the database after the answer.
    virtual bool keepsSearchDatabase() const { return false; }
};

// Finds stored items by name through the engine: one whole search, or pages of at most 1,000 items
// after a row id, each shown page kept in a page file so the view can page back.
class VornSearchController : public VornOperation {
public:
    static constexpr int kPageLimit = 1000;

    explicit VornSearchController(QObject *parent = nullptr);
    ~VornSearchController() override;

    void setDelegate(VornSearchDelegate *delegate) { mDelegateObj = delegate; }
    void setPathRoot(const QString &path) { mRootPath = path; }
    QString rootPath() const { return mRootPath; }
    void setSearchKey(const QString &key) { mSearchkey = key; }
    // The listing database matches with LIKE: "*" becomes "%".
    void setLocalSearchKey(const QString &key) { mSearchkey = QString(key).replace(QLatin1Char('*'), QLatin1Char('%')); }
    QString searchKey() const { return mSearchkey; }
    void setMSearchInTrash(bool value) { mSearchInTrash = value; }
    void setIsFolderVersionRestore(bool value) { mIsFolderVersionRestore = value; }
    void setFolderVersion(qint64 version) { mFolderVersion = version; }
    void setMIsLocalSearch(bool value) { mIsLocalSearch = value; }

    // Local listing database queries: 0 key search, 1 items inside the root, 2 the root itself.
    void setOpType(int type) { mOpType = type; }
    int opType() const { return mOpType; }
    void setContextualMenuSearchFlag(bool value) { mContextualMenuSearch = value; }
    bool isContextualMenuLocalSearch() const { return mContextualMenuSearch; }
    // The device folder walked when its listing database cannot be read; unset, the search key
    // read as a path names it (deviceWalkFolders).
    void setDeviceWalkFolder(const QString &folder) { mDeviceWalkFolder = folder; }
    // The walk's start for a key read as a path: its first element fills the last place of
    // "TempStructureFolder" (after the drive and the user name) and the rest is appended; second,
    // the folder the record names are taken below. Empty for a key without elements.
    static std::pair<QString, QString> deviceWalkFolders(const QString &drive, const QString &userName,
                                                         const QString &key);

    void startSearch();
    // Searches the listing database of the restore-source device (nothing when no drive is chosen).
    void startLocalSearch();
    // Looks the paths up in the restore-source device's listing database.
    void startLocalSearchForFiles(const QStringList &paths);
    // The same searches in the listing database of the current backup destination: by `opType`
    // (with the folder-version form of "items inside the root"), chosen paths, the items inside
    // several folders.
    void startSearchForLocalRestore();
    void startSearchForFiles(const QStringList &paths);
    void startSearchForFolders(const QStringList &folders);
    // The view is done with the local result.
    void closeFileSearchDBQuery();
    void startPaginationSearch();
    void searchRow(int rowId);
    void cancelSearch();
    bool searchWasCancelled() const { return mSearchWasCancelled; }
    bool isCanceled() const override { return mSearchWasCancelled; }
    const QVariantList &fileList() const { return mFileList; }

    // Paging state the view keeps here.
    int mCurrentPageIndex() const { return mPageIndex; }
    void setMCurrentPageIndex(int index) { mPageIndex = index; }
    int mMaxPageIndex() const { return mMaxPage; }
    void setMMaxPageIndex(int index) { mMaxPage = index; }
    bool mSearchShouldContinue() const { return mShouldContinue; }
    void setMSearchShouldContinue(bool value) { mShouldContinue = value; }
    QString mLastFileType() const { return mLastType; }
    void setMLastFileType(const QString &type) { mLastType = type; }
    QString mTempSearchFolder() const { return mPageFolder; }

    // Page files ("search_<n>" in the account's "Operation/Search" folder).
    void createTempSearchFolder();
    void deleteTempSearchFolder();
    bool dumpSearchInfoFile(const QVariantList &records, int refId);
    // The page's {reference row id: records}; empty when it cannot be read.
    QVariantMap loadArchivedFile(int index) const;
    static QString getFileNameFromIndex(int index);
    QString getAbsFileNameFromIndex(int index) const;
    static int getIndexFromFilename(const QString &name);
    void deletePageFromIndex(int index);

    // The folder and file row ids of the page after `rowId` (dedup accounts).
    static std::pair<int, int> pageRowIds(int rowId, const QString &lastFileType);
    // The result record of one output line; empty when the line gives none.
    static QVariantMap recordForLine(const QString &line);

private:
    // Where a local query reads: the restore-source device (75, a device folder of its own for
    // dedup accounts) or the backup destination (74).
    enum class LocalDatabase { RestoreSource, BackupDestination, BackupDestinationShared };
    void runLocalQuery(QVariantMap request, LocalDatabase database = LocalDatabase::RestoreSource);
    void localQueryFinished(const QVariantList &records);
    void localQueryFailed(const QString &error);
    void startDeviceWalk();
    void joinLocalWork();
    void engineRunFinished(const QString &outText, const QString &errorText) override;
    void readOutPut(QVCommandExcecuter &runner) override;
    void parseBatch(const QStringList &lines, bool reportEmpty);
    void removeCommandFile();
    // A folder of this controller's own inside "SearchRefFilePath": the search and trash pages
    // search at the same time, and neither may take the other's output pieces.
    QString outputFolder();

    VornSearchDelegate *mDelegateObj = nullptr;
    std::unique_ptr<QTemporaryDir> mOutputFolder;
    QString mRootPath = QStringLiteral("/");
    QString mSearchkey;
    bool mSearchInTrash = false;
    bool mIsFolderVersionRestore = false;
    qint64 mFolderVersion = 0;
    bool mIsLocalSearch = false;
    bool mSearchWasCancelled = false;
    QVariantList mFileList;
    // This controller's own page folder inside the shared one, for the same reason as the output.
    std::unique_ptr<QTemporaryDir> mPageDir;
    QString mPageFolder;
    int mPageIndex = 0;
    int mMaxPage = 0;
    bool mShouldContinue = false;
    QString mLastType = QStringLiteral("");
    QString mCommandFile;
    int mOpType = 0;
    bool mContextualMenuSearch = false;
    QString mDeviceWalkFolder;
    // Read by the query and walk threads: whether the local search is still wanted.
    std::atomic<bool> mLocalWanted{false};
    std::thread mLocalThread;
};
