#pragma once

#include "common/account/ClientUser.h"
#include "common/account/RsyncPlainPort.h"
#include "common/platform/ChildProcessSpawner.h"
#include "common/runner/QVCommandExcecuter.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class LocalQVDatabaseWrapper;
class ProxyController;
class QObject;
class QTemporaryDir;
class QuarvelEngineSecretFiles;
class SearchController;

namespace engine {
class EngineSupportFileManager;
}

// Told of a search of the older restore path, on the thread that started it.
class SearchControllerDelegateProtocol {
public:
    virtual ~SearchControllerDelegateProtocol() = default;
    virtual void searchDidStart(SearchController &search) = 0;
    virtual void searchDidReceiveData(const QVariantList &files, SearchController &search) = 0;
    virtual void searchDidFinishSuccessfully(SearchController &search) = 0;
    virtual void searchDidFailWithError(const QString &error, SearchController &search) = 0;
    virtual void searchDidCancel(SearchController &search) = 0;

    // What the search asks of the job that runs it.
    virtual QString deviceId() const { return {}; }
    virtual bool isSnapShot() const { return false; }
    virtual QString snapShotEndDate() const { return {}; }
    // The job's own owner: a restore from the dedup trash, a snapshot restore.
    virtual bool ownerIsDedupTrashRestore() const { return false; }
    virtual bool ownerIsSnapShot() const { return false; }
    // A legacy job manager waits for the stopped engine's end and hears the cancel from it.
    virtual bool isLegacyJobManager() const { return false; }
    // The listing database of a local search could not be read.
    virtual void setMIsDBConnectionFailed(bool) {}
};

// Expands one folder of a restore set of the older job path into its files: a transfer-engine
// search of a storage-service account, or a dry-run listing of an rsync account. The engine's
// output arrives in chunk files of a folder of this search's own (made inside the configured
// search folder, removed when the search ends), is parsed as it comes and handed to the delegate
// in batches. The account's secrets reach the engine in owner-only files; an rsync account's
// password only in the child's environment.
class SearchController : public QVCommandDelegate {
public:
    explicit SearchController(const ClientUser &user, bool isVorn = true);
    ~SearchController() override;
    SearchController(const SearchController &) = delete;
    SearchController &operator=(const SearchController &) = delete;

    void setDelegate(SearchControllerDelegateProtocol *delegate) { mDelegateObj = delegate; }
    SearchControllerDelegateProtocol *delegate() const { return mDelegateObj; }
    void setExecutorPath(const QString &path) { mQVSExecutorPath = path; }
    void setProxyDetails(const ProxyController &proxy);
    void setPathRoot(const QString &root) { mRootPath = root; }
    QString rootPath() const { return mRootPath; }
    void setSearchKey(const QString &key) { mSearchkey = key; }
    QString searchKey() const { return mSearchkey; }
    void setParentFolderPath(const QString &folder) { mParentFolder = folder; }
    QString parentFolder() const { return mParentFolder; }
    void setSnapshotVersion(const QString &version) { mSnapshotVersion = version; }
    QString snapshotVersion() const { return mSnapshotVersion; }
    void setIsFolderVersionRestore(bool value) { isFolderVersionRestore = value; }
    void setFolderVersion(qint64 version) { folderVersion = version; }
    // The account's server kind; unset, the account registry is asked.
    void setIsDedupAccount(std::optional<bool> dedup) { mIsDedup = dedup; }
    // The folder inside which each search makes its own output folder (the configured one unset).
    void setSearchFolderPath(const QString &folder) { mSearchFolderPath = folder; }
    // Local searches: the catalogue names the backup drive (not owned); the kind of search is 0 a key
    // search, 1 a folder listing, 2 one file's details.
    void setMQVSupportFileManger(engine::EngineSupportFileManager *catalogue)
    {
        mQVSupportFileManger = catalogue;
    }
    engine::EngineSupportFileManager *qvSupportFileManager() const { return mQVSupportFileManger; }
    void setOpType(int type) { opType = type; }
    int getOpType() const { return opType; }
    void setMIsLocalSearch(bool local) { mIsLocalSearch = local; }
    bool isLocalSearch() const { return mIsLocalSearch; }
    void setRunningState(bool running) { _isRunning = running; }
    // The user whose ids the engine takes; none keeps the engine's.
    void setRunAs(const std::optional<ChildUser> &user) { mRunAs = user; }
    // How long after the child's end the runner reports (tests shorten it).
    void setFinishDelay(std::chrono::milliseconds delay) { mCommandExe.setFinishDelay(delay); }

    bool isRunning() const { return _isRunning; }
    bool searchWasCancelled() const { return mSearchWasCancelled; }
    bool isVorn() const { return mIsVorn; }
    const ClientUser &user() const { return mUser; }
    QVariantList fileList() const { return mFileList; }
    qint64 FileCount() const { return fileCount; }

    // The engine's arguments for this search (secrets as the paths of their files); empty when a
    // secret file cannot be written.
    QStringList searchArguments();
    void startSearch();
    void cancelSearch();

    // Searches of the account's listing database on the backup drive. The query runs on a thread
    // of its own; its answer reaches the delegate on the thread that started the search (which
    // runs an event loop). The database stays open for the delegate until closeFileSearchDBQuery.
    void startLocalSearch();
    // Details of chosen files: one folder path mapped to the names of files in it.
    void startSearchForFiles(const QVariantMap &request);
    void closeFileSearchDBQuery();
    // The walk of a Wi-Fi storage device's folders copied to the backup drive: the whole device
    // (every device folder, the search key's "%"-separated keys, "%" alone for every file) or the
    // one folder the search key names. On a thread of its own; results, the end or the cancel
    // reach the delegate on the starting thread. No flow of the engine starts it.
    void setIsGlobalSearch(bool global) { mIsGlobalSearch = global; }
    void performSearchUsingTempFolderStructure();
    void queryFinishedWithOutput(const QVariantList &output);
    void queryFailedWithError(const QString &error);

    // Output handling, public for the runner and for tests.
    QStringList readDataFromFile(const QString &fileName);
    // One chunk of the output folder, read and removed; nothing (with a trace line) when refused.
    std::optional<QByteArray> readChunk(int folderFd, const QByteArray &name);
    // False for a line a search already handed on (the same file listed again by a relaunch).
    bool takeNewLine(const QString &line);
    void parseSearchOutput(const QStringList &lines);
    void searchFileInOutput(const QStringList &lines);
    void readOutPut(QVCommandExcecuter &runner) override;
    void vornTaskFinished(QVCommandExcecuter &runner) override;

protected:
    // The rsync listing's port argument and server; the rsync-account controller fixes them.
    virtual QString rsyncPortArgument() const { return mUser.Port(); }
    virtual QString rsyncServer() const;
    virtual void stopRunner();
    void stopProcessOnly();

private:
    friend class SearchControllerTestAccess;
    bool dedupAccount() const;
    QStringList rsyncArguments() const;
    void fail(const QString &error);
    void endSearch();
    bool openListing(bool dedupFolder, QString *error);
    void runQuery(std::function<QVariantList(LocalQVDatabaseWrapper &)> query);
    void waitForQuery();

    ClientUser mUser;
    const bool mIsVorn;
    SearchControllerDelegateProtocol *mDelegateObj = nullptr;
    QString mQVSExecutorPath;
    std::unique_ptr<ProxyController> mProxyObject;
    QVCommandExcecuter mCommandExe;
    std::unique_ptr<QuarvelEngineSecretFiles> mSecrets;
    std::unique_ptr<QTemporaryDir> mOutputFolder;
    std::optional<ChildUser> mRunAs;
    std::optional<bool> mIsDedup;
    QVariantList mFileList;
    bool _isRunning = false;
    bool mSearchWasCancelled = false;
    QString mRootPath = QStringLiteral("/");
    QString mSearchkey;
    QString mSearchFolderPath;
    QString mParentFolder;
    QString mSnapshotVersion;
    bool isFolderVersionRestore = false;
    qint64 folderVersion = 0;
    qint64 fileCount = 0;
    // Lines already handed on: an engine relaunched after a network failure lists from the start
    // again, and a file it found twice would be restored twice.
    QSet<QString> mDeliveredLines;
    engine::EngineSupportFileManager *mQVSupportFileManger = nullptr;
    std::unique_ptr<LocalQVDatabaseWrapper> mFileSearchDbQuery;
    std::unique_ptr<QObject> mReplyContext;
    std::thread mQueryThread;
    int opType = 0;
    bool mIsLocalSearch = false;
    bool mIsGlobalSearch = false;
    std::atomic<bool> mWalkCancelled{false};
};

// The rsync-account form used by the older rsync job manager: the listing always on the rsync
// port, against the account's storage server, and a cancel ends the search with no report.
class RSyncSearchController : public SearchController {
public:
    explicit RSyncSearchController(const ClientUser &user) : SearchController(user, false) {}

protected:
    QString rsyncPortArgument() const override { return RsyncPlainPort::argument(); }
    QString rsyncServer() const override { return user().VornServerIP(); }
    void stopRunner() override;
};
