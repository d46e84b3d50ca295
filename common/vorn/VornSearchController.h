#pragma once

#include "vorn/VornOperation.h"

#include <QVariantList>
#include <QVariantMap>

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

    void startSearch();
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
    void engineRunFinished(const QString &outText, const QString &errorText) override;
    void readOutPut(QVCommandExcecuter &runner) override;
    void parseBatch(const QStringList &lines, bool reportEmpty);
    void removeCommandFile();
    static QString outputFolder();

    VornSearchDelegate *mDelegateObj = nullptr;
    QString mRootPath = QStringLiteral("/");
    QString mSearchkey;
    bool mSearchInTrash = false;
    bool mIsFolderVersionRestore = false;
    qint64 mFolderVersion = 0;
    bool mIsLocalSearch = false;
    bool mSearchWasCancelled = false;
    QVariantList mFileList;
    QString mPageFolder;
    int mPageIndex = 0;
    int mMaxPage = 0;
    bool mShouldContinue = false;
    QString mLastType = QStringLiteral("");
    QString mCommandFile;
};
