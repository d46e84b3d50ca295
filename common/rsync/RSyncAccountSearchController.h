#pragma once

#include "common/runner/QVCommandExcecuter.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

class QTemporaryDir;
class RSyncAccountSearchController;

// What the search and trash views answer a search of a sister-service account.
class RSyncSearchDelegate {
public:
    virtual ~RSyncSearchDelegate() = default;
    virtual void searchDidStart(RSyncAccountSearchController &operation) = 0;
    // A batch of result records {"FileName", "FileSize", "FileModificationDate"}; may be empty.
    virtual void searchDidReceiveData(const QVariantList &records, RSyncAccountSearchController &operation)
    {
        (void)records;
        (void)operation;
    }
    virtual void searchDidFinishSuccessfully(RSyncAccountSearchController &operation) = 0;
    virtual void searchDidFailWithError(const QString &error, RSyncAccountSearchController &operation) = 0;
    virtual void searchDidCancel(RSyncAccountSearchController &operation) { (void)operation; }
};

// The search of a sister-service (rsync-protocol) account for the signed-in user: one dry run of
// the rsync-style engine over the folder, its listing read in chunk files as it is written (a
// private folder of this search inside "SearchRefFilePath", removed when the search ends), each
// file whose path matches the key handed to the delegate. The sign-in password reaches the engine
// only through the child's environment ("RSYNC_PASSWORD"), never through ours or its arguments.
class RSyncAccountSearchController : public QObject, private QVCommandDelegate {
public:
    explicit RSyncAccountSearchController(QObject *parent = nullptr);
    ~RSyncAccountSearchController() override;

    void setDelegate(RSyncSearchDelegate *delegate) { mDelegateObj = delegate; }
    void setExecutorPath(const QString &path) { mExecutorPath = path; }
    void setPathRoot(const QString &path) { mRootPath = path; }
    QString rootPath() const { return mRootPath; }
    void setSearchKey(const QString &key) { mSearchkey = key; }
    QString searchKey() const { return mSearchkey; }
    bool isRunning() const { return _isRunning; }
    bool searchWasCancelled() const { return mSearchWasCancelled; }
    const QVariantList &fileList() const { return mFileList; }
    // How long after the child's end the runner reports (tests shorten it).
    void setFinishDelay(std::chrono::milliseconds delay) { mCommandExe.setFinishDelay(delay); }

    // The engine's arguments for the signed-in account.
    QStringList searchArguments() const;
    void startSearch();
    // Stops the engine; the delegate hears the cancel once, from here.
    void cancelSearch();

    // Turns listing lines into result records and hands them over as one batch.
    void searchFileInOutput(const QStringList &lines);

private:
    friend class RSyncAccountSearchControllerTestAccess;
    void readOutPut(QVCommandExcecuter &runner) override;
    void vornTaskFinished(QVCommandExcecuter &runner) override;
    bool isCanceled() const override { return mSearchWasCancelled; }
    void readChunks();
    void fail(const QString &error);
    void endSearch();

    RSyncSearchDelegate *mDelegateObj = nullptr;
    QString mExecutorPath;
    QVCommandExcecuter mCommandExe;
    std::unique_ptr<QTemporaryDir> mOutputFolder;
    QVariantList mFileList;
    bool _isRunning = false;
    bool mSearchWasCancelled = false;
    QString mRootPath = QStringLiteral("/");
    QString mSearchkey;
};
