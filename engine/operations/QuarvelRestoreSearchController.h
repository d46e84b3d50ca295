#pragma once

#include "common/platform/SerialQueue.h"
#include "engine/runner/QuarvelCoreOperationProcessLibProtocol.h"
#include "engine/runner/QuarvelEngineTimings.h"
#include "engine/runner/QuarvelUniversalErrorParserController.h"
#include "engine/runner/QuarvelUniversalErrorParserProtocol.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ProxyController;
class QuarvelCoreOperationProcessLib;
class QuarvelEngineSecretFiles;
class QuarvelSearchControllerDelegateProtocol;
class QuarvelUserData;

// Expands one folder of a restore set at a time into its files for the restore list creator: a run
// of the transfer engine with "--search" (or "--snap-shot2" for a snapshot, a dry-run listing for an
// rsync-type account) whose output lines become file records, handed to the delegate in batches.
//
// Searches run one after another on the controller's own queue; a search started from a report of
// the previous one runs once that one has returned. Every search has an output folder of its own,
// made by the engine inside the operation's search folder without following links, and removed
// when the search ends. The account's secrets reach the engine in owner-only files, and the whole
// argument list (which may carry a proxy password) in an owner-only argument file.
class QuarvelRestoreSearchController : public QuarvelCoreOperationProcessLibProtocol,
                                       public QuarvelUniversalErrorParserProtocol {
public:
    // The search of a backup drive's listing database, installed by the listing part. It gets the
    // controller and the request and answers the file records, or nothing when it cannot search.
    using LocalSearch =
        std::function<std::optional<QVariantList>(QuarvelRestoreSearchController &, const QVariantMap &)>;
    static void setLocalSearch(LocalSearch search);
    // The failure text of a local search when no listing-database search is installed.
    static QString localSearchUnavailableText();
    // The reason of a search that failed because a file of its run could not be written ("The
    // argument file ... could not be written in <folder>: <system's reason>", or the output file the
    // engine writes); empty for any other failure text.
    static QString unwritableRunFileReason(const QString &failureText);

    explicit QuarvelRestoreSearchController(std::shared_ptr<QuarvelUserData> user);
    ~QuarvelRestoreSearchController() override;
    QuarvelRestoreSearchController(const QuarvelRestoreSearchController &) = delete;
    QuarvelRestoreSearchController &operator=(const QuarvelRestoreSearchController &) = delete;

    // ---- Set before a start ----
    void setDelegate(QuarvelSearchControllerDelegateProtocol *delegate) { mDelegateObj = delegate; }
    void setExecutorPath(const QString &path);
    void setProxyDetails(const std::optional<ProxyController> &proxy);
    void setPathRoot(const QString &root);
    void setSearchKey(const QString &key);
    void setParentFolderPath(const QString &folder);
    void setSnapshotVersion(const QString &version);
    void setIsVorn(bool vorn) { mIsVorn = vorn; }
    void setIsFolderVersionRestore(bool folderVersion) { mIsFolderVersionRestore = folderVersion; }
    void setFolderVersion(qint64 version) { mFolderVersion = version; }
    // A version search of the trash ("--trash"): the versions of a file that is in the trash.
    void setSearchesTrash(bool trash) { mSearchesTrash = trash; }
    void setOpType(qint32 type) { mOpType = type; }
    void setMIsLocalSearch(bool local) { mIsLocalSearch = local; }
    // The operation's search folder, which receives one folder per search.
    void setSearchFolderPath(const QString &folder);
    // The profile whose folders lead to the search folder (they are made for its user).
    void setProfile(const QString &profile);
    QString profile() const;
    void setTimings(const QuarvelEngineTimings &timings) { mTimings = timings; }
    // Records handed to the delegate at once at most: a search of any size reaches it in batches of
    // this many, as the engine's output comes in, and is never held whole.
    void setRecordBatchSize(qsizetype size) { mRecordBatchSize = qMax<qsizetype>(1, size); }
    qsizetype recordBatchSize() const { return mRecordBatchSize; }

    QString rootPath() const;
    QString searchKey() const;
    QString parentFolder() const;
    QString snapshotVersion() const;
    QString searchFolderPath() const;
    std::shared_ptr<QuarvelUserData> user() const { return mUser; }
    QuarvelSearchControllerDelegateProtocol *delegate() const { return mDelegateObj; }
    qint64 FileCount() const { return mFileCount; }
    bool isRunning() const { return mRunning; }
    bool searchWasCancelled() const { return mCancelled; }
    bool isVorn() const { return mIsVorn; }
    bool isLocalSearch() const { return mIsLocalSearch; }
    qint32 opType() const { return mOpType; }
    bool shouldUseNewArguments() const { return mShouldUseNewArguments; }
    bool isOutputReceived() const { return mIsOutputReceived; }

    // ---- Searches ----
    void startSearchWithProcessLib();
    void startSearchForFiles(const QVariantMap &folderAndFiles);
    void startLocalSearch();
    void cancelSearch();
    void closeFileSearchDBQuery();

    // The engine's arguments after its path, for the output and error files given. Secrets appear
    // as the paths of their files only.
    QStringList searchArguments(const QString &outputFile, const QString &errorFile);
    // Output and error lines of a run, as the runner hands them over.
    void updateProgress(const QString &text);
    void getError(const QString &text);
    void processFinished(int exitStatus, bool launched);

    // ---- The runner's reports ----
    void taskDidReceiveData(const QString &text, QuarvelCoreOperationProcessLib *runner) override;
    void taskDidReceiveError(const QString &text, QuarvelCoreOperationProcessLib *runner) override;
    void taskDidFinishedForEngine(QuarvelCoreOperationProcessLib *runner) override;
    bool taskCancelledDuringExecution() override { return mCancelled; }

private:
    friend class QuarvelRestoreSearchControllerTestAccess;
    void runSearch();
    void runLocalSearch(const QVariantMap &request);
    bool isDedupAccount() const;
    qint32 detailedType() const;
    // The error parser's verdict on a hard-failure text: true when the search is to run again.
    bool decideRetryOrFail(const QString &text, const char *logFormat);
    void fail(const QString &text);
    // Why the engine's output of the run now ending may be lost: its folder has no room for it
    // (written to as the profile's user). Empty when it has room.
    QString lostOutputReason() const;
    void stopRunner();
    void parseEngineRecords(const QStringList &lines);
    void parseRsyncRecords(const QStringList &lines);
    // Hands `batch` on once it holds a full batch (or, with `last`, whatever it holds) and empties it.
    void handOn(QVariantList &batch, bool last);
    QString makeSearchFolder();
    void trace(const QString &text) const;

    std::shared_ptr<QuarvelUserData> mUser;
    QuarvelSearchControllerDelegateProtocol *mDelegateObj = nullptr;
    QuarvelUniversalErrorParserController mErrorParser;
    std::unique_ptr<QuarvelEngineSecretFiles> mSecrets;
    QuarvelEngineTimings mTimings;

    // The waits every new search starts from; the installation's pacing is laid over them.
    static std::mutex sTimingsLock;
    static QuarvelEngineTimings sDefaultTimings;
    mutable std::mutex mLock; // texts, the runner and the folders
    QString mExecutorPath;
    QString mProxyArgument = QStringLiteral("--proxy=");
    QString mRootPath = QStringLiteral("/");
    QString mSearchKey;
    QString mParentFolder;
    QString mSnapshotVersion;
    QString mSearchFolderPath;
    QString mProfile;
    QString mCurrentSearchFolder;
    QuarvelCoreOperationProcessLib *mRunner = nullptr;
    quint64 mSearchNumber = 0;

    std::atomic<bool> mIsVorn{true};
    std::atomic<bool> mIsFolderVersionRestore{false};
    std::atomic<bool> mSearchesTrash{false};
    std::atomic<qint64> mFolderVersion{0};
    std::atomic<qint32> mOpType{0};
    std::atomic<bool> mIsLocalSearch{false};
    std::atomic<bool> mRunning{false};
    std::atomic<bool> mCancelled{false};
    std::atomic<bool> mFailed{false};
    std::atomic<bool> mShouldRetrySearch{false};
    std::atomic<bool> mShouldUseNewArguments{false};
    std::atomic<bool> mIsOutputReceived{false};
    // A search that could not reach the server runs again, at most three times: on the retry
    // port and, after a name-resolution failure, on the server's address.
    std::atomic<qint32> mRelaunches{0};
    std::atomic<bool> mRelaunchDue{false};
    std::atomic<bool> mRelaunchOnAddress{false};
    std::atomic<bool> mUseRetryPort{false};
    std::atomic<bool> mUseServerAddress{false};
    std::atomic<qint64> mFileCount{0};
    // mFileCount when the engine run now going on started.
    std::atomic<qint64> mFileCountAtRunStart{0};
    std::atomic<qsizetype> mRecordBatchSize{1000};

    // Last: drained first when the controller goes.
    SerialQueue mQueue{QStringLiteral("restoreSearchQueue")};
};
