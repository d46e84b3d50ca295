#pragma once

#include "engine/runner/QuarvelCoreOperationErrorParserController.h"
#include "engine/runner/QuarvelCoreOperationOutputParserController.h"
#include "engine/runner/QuarvelCoreOperationParserDelegate.h"
#include "engine/runner/QuarvelCoreOperationProcessLib.h"
#include "engine/runner/QuarvelCoreOperationProcessLibProtocol.h"
#include "engine/runner/QuarvelCoreOperationStatsModel.h"
#include "engine/runner/QuarvelEngineTimings.h"

#include <QHash>
#include <QMap>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QuarvelEngineControllerProtocol;
class QuarvelEngineOperationManagerProtocol;
class QuarvelUserData;

// One queued unit of work of the engine pool or the link handler: runs the transfer engine over
// one input list, again after a wait when the run met an error worth a retry, accounts every file
// the engine reports as transferred, in sync, skipped or failed, and reports its end to its
// controller exactly once (or not at all when it was replaced by a relaunch, or cancelled after
// its operation has gone).
class QuarvelCoreOperationEngineOperation : public QuarvelCoreOperationProcessLibProtocol,
                                            public QuarvelCoreOperationParserDelegate {
public:
    enum ParserType { ListRun = 0, LinkRun = 1 };

    QuarvelCoreOperationEngineOperation(qint64 engineNumber, const QStringList &arguments);
    ~QuarvelCoreOperationEngineOperation() override;

    // ---- Set by the creator before queuing ----
    qint64 engineNumber() const override { return mEngineNumber; }
    QStringList engineArguments() const;
    void setEngineArguments(const QStringList &arguments);
    QuarvelEngineOperationManagerProtocol *managerDelegate() const override { return mManagerDelegate; }
    void setManagerDelegate(QuarvelEngineOperationManagerProtocol *manager) { mManagerDelegate = manager; }
    QuarvelEngineControllerProtocol *engineControllerDelegate() const { return mEngineControllerDelegate; }
    void setEngineControllerDelegate(QuarvelEngineControllerProtocol *controller)
    {
        mEngineControllerDelegate = controller;
    }
    bool shouldEngineRetry() const { return mShouldEngineRetry; }
    void setShouldEngineRetry(bool retry) { mShouldEngineRetry = retry; }
    qint32 totalPerEngineRetryCount() const { return mTotalPerEngineRetryCount; }
    void setTotalPerEngineRetryCount(qint32 count) { mTotalPerEngineRetryCount = count; }
    bool shouldSlowDownProgress() const override { return mShouldSlowDownProgress; }
    void setShouldSlowDownProgress(bool slow) { mShouldSlowDownProgress = slow; }
    qint32 engineOperationType() const override { return mEngineOperationType; }
    void setEngineOperationType(qint32 type) { mEngineOperationType = type; }
    qint32 engineOperationDetailedType() const override { return mEngineOperationDetailedType; }
    void setEngineOperationDetailedType(qint32 type) { mEngineOperationDetailedType = type; }
    std::optional<QMap<QString, QString>> environment() const { return mEnvironment; }
    void setEnvironment(const QMap<QString, QString> &environment) { mEnvironment = environment; }
    QString errorFilePath() const { return mErrorFilePath; }
    void setErrorFilePath(const QString &path) { mErrorFilePath = path; }
    QString outputFilePath() const { return mOutputFilePath; }
    void setOutputFilePath(const QString &path) { mOutputFilePath = path; }
    QString inputFilePath() const { return mInputFilePath; }
    void setInputFilePath(const QString &path) { mInputFilePath = path; }
    // The bytes of the files a restore's list names, as the account's listing gave them; a
    // restore's engine may read output in proportion. Unknown: none beyond the list's entries.
    void setListedBytes(quint64 bytes) { mListedBytes = bytes; }
    QString argumentsFilePath() const { return mArgumentsFilePath; }
    void setArgumentsFilePath(const QString &path) { mArgumentsFilePath = path; }
    QString userName() const override { return mUserName; }
    void setUserName(const QString &name) { mUserName = name; }
    QString profileName() const override { return mProfileName; }
    void setProfileName(const QString &name) { mProfileName = name; }
    bool isSSL() const { return mIsSSL; }
    void setIsSSL(bool ssl) { mIsSSL = ssl; }
    bool notifySpecialFailureState() const override { return mNotifySpecialFailureState; }
    void setNotifySpecialFailureState(bool notify) { mNotifySpecialFailureState = notify; }
    qint32 parserType() const { return mParserType; }
    void setParserType(qint32 type) { mParserType = type; }
    QString serverRoot() const override { return mServerRoot; }
    void setServerRoot(const QString &root) { mServerRoot = root; }
    // The account record whose server name and address a DNS retry swaps.
    void setUserObject(std::shared_ptr<QuarvelUserData> user) { mUserObject = std::move(user); }
    void setTimings(const QuarvelEngineTimings &timings);

    // ---- State ----
    bool isEngineRetrying() const { return mIsEngineRetrying; }
    qint64 engineRetryCount() const { return mEngineRetryCount; }
    qint64 engineRetryTime() const { return mEngineRetryTime; }
    bool isEngineRetryingForServiceNotKnow() const { return mIsEngineRetryingForServiceNotKnow; }
    bool engineStopped() const;
    qint64 filePermissionError() const override { return mFilePermissionError; }
    void setFilePermissionError(qint64 count) override { mFilePermissionError = count; }
    QuarvelCoreOperationStatsModel engineStatsModel() const { return mEngineStatsModel; }
    QStringList skippingNonRegularFileList() const { return mSkippingNonRegularFileList; }
    QuarvelCoreOperationProcessLib &taskEngineOperation() { return mRunner; }
    QuarvelCoreOperationOutputParserController &parserController() { return mParserController; }
    QuarvelCoreOperationErrorParserController &errorParserController() { return mErrorParserController; }

    // ---- The queue's side ----
    void start();
    void main();
    void cancel();
    bool isCancelled() const;
    bool isExecuting() const;
    // The action the queue runs once this operation has finished; taken at most once.
    std::function<void()> takeCompletionAction();

    void intializeEngineOperation();
    // From any thread: wakes a retry wait, kills the child and stops both parsers.
    void stopEngine();
    void terminateEngineProcessing();
    // The SSL fallback runs this engine's list again in a new operation: this one then ends without
    // reporting and without removing the files its replacement uses.
    void markReplacedByRelaunch();
    bool isReplacedByRelaunch() const;

    // ---- Runner call-backs ----
    void taskDidReceiveData(const QString &text, QuarvelCoreOperationProcessLib *runner) override;
    void taskDidReceiveError(const QString &text, QuarvelCoreOperationProcessLib *runner) override;
    void taskDidFinishedForEngine(QuarvelCoreOperationProcessLib *runner) override;
    bool taskCancelledDuringExecution() override { return engineStopped(); }
    bool taskMayBeQuiet() override;
    void taskHasBeenQuiet(std::chrono::seconds quiet) override;

    // ---- Parser call-backs ----
    void parserDidReceiveProgressForFileData(const QuarvelProgressMessage &message) override;
    void errorParserDidReceiveErrorForFileData(const QuarvelOperationErrorDataModel &record) override;
    void willSendToCollectLinkFailedDetails(const QuarvelFailedLinkEntries &entries) override;
    void appendSkippingNonRegularFile(const QString &line) override;
    bool containsFileInBackupList(const QString &path) const override;
    bool containsFileInSyncList(const QString &path) const override;
    bool containsFileInSkippedList(const QString &name) const;
    bool containsFileInFailureList(const QString &name) const;
    bool containsFileInErrorLogsList(const QString &description) const;

    // ---- Accounting ----
    void updateSuccessCountForFileData(const QuarvelCoreOperationProgressModel &model);
    void updateSyncCountForFileData(const QuarvelCoreOperationProgressModel &model);
    bool updateFailureForFileData(const QuarvelOperationErrorDataModel &record);
    bool updateSkipErrorForFileData(const QuarvelOperationErrorDataModel &record);
    void updateRetryErrorForFileData(const QuarvelOperationErrorDataModel &record);
    void updateCriticalErrorForFileData(const QuarvelOperationErrorDataModel &) {}
    void processSkippingNonRegularFileError();
    void readjustCounts();
    qint64 checkSkipFailureFileExistInBackedupList() const;
    qint64 checkFailureFileInBackupSet() const;

    // ---- Retries ----
    void resetArgumentsForRetryOperation();
    void updateEngineRetryTime();

    void writeTraceWithString(const QString &text, bool shouldWriteImmediately = true) const;

    // The path a list line names: the line itself, or the part before the checksum fields of a
    // dedup or link line.
    static QString pathOfListLine(const QString &line);
    static bool isRestoredItemLine(const QString &line);

private:
    void runAttempt();
    // What a run of this operation's list may read of its engine's files (see
    // QuarvelRunnerReadBudget): counted from the list and its files' bytes on the disk, taken with
    // the profile user's rights. A restore's list names remote files: its entries count, with the
    // bytes the listing gave for them; a local device's restore counts what they hold there.
    QuarvelRunnerReadBudget readBudget() const;
    // What the regular files at `paths` take on the disk, looked at with the profile user's rights.
    qint64 bytesOnDisk(const QStringList &paths, bool followLinks) const;
    // The run's files held more than its budget: named in the session's errors, no retry.
    void reportOverBudget();
    bool retryEngineOperation();
    bool shouldRetryAfterRun() const;
    void waitForRetry();
    void retryAfterUnexpectedEnd();
    // Names and counts failed each file of the list the engine reported neither done nor failed.
    enum class UnsentReason { EngineEnded, RestoreEnded };
    void reportUnsentFiles(UnsentReason why);
    // Counts and hands on an error record of this run's files.
    void acceptErrorRecord(const QuarvelOperationErrorDataModel &record);
    void endOfRun();
    bool stoppedOrCancelled() const;
    QuarvelEngineDetails details() const;
    void setCompletionReport();

    qint64 mEngineNumber;
    QStringList mEngineArguments;
    QuarvelEngineOperationManagerProtocol *mManagerDelegate = nullptr;
    QuarvelEngineControllerProtocol *mEngineControllerDelegate = nullptr;
    bool mShouldEngineRetry = false;
    bool mIsEngineRetrying = false;
    qint64 mEngineRetryCount = 0;
    qint64 mEngineRetryTime = 0;
    qint32 mTotalPerEngineRetryCount = 0;
    bool mShouldSlowDownProgress = false;
    QuarvelCoreOperationProcessLib mRunner;
    QuarvelCoreOperationOutputParserController mParserController;
    QuarvelCoreOperationErrorParserController mErrorParserController;
    qint32 mEngineOperationType = 0;
    qint32 mEngineOperationDetailedType = 0;
    QuarvelCoreOperationStatsModel mEngineStatsModel;
    QHash<QString, QString> mEngineBackupFileList;
    QHash<QString, QString> mEngineSyncBackupFileList;
    std::optional<QMap<QString, QString>> mEnvironment;
    QStringList mEngineSkippedFileList;
    QStringList mEngineFailureFileList;
    QStringList mEngineErrorLogsFileList;
    QStringList mUpdateRetainFailureFileList;
    QString mErrorFilePath;
    QString mOutputFilePath;
    QString mInputFilePath;
    quint64 mListedBytes = 0;
    QString mArgumentsFilePath;
    QString mUserName;
    QString mProfileName;
    bool mIsSSL = false;
    bool mNotifySpecialFailureState = false;
    qint64 mFilePermissionError = 0;
    QStringList mSkippingNonRegularFileList;
    qint32 mParserType = ListRun;
    QString mServerRoot;
    bool mIsEngineRetryingForServiceNotKnow = false;
    // The current attempt: whether it gave error text, and whether its engine died or stalled.
    bool mAttemptHadErrorText = false;
    bool mAttemptEndedUnexpectedly = false;
    // Set when a retried attempt starts, until its first file is reported.
    std::atomic<bool> mAwaitingAnswerAfterRetry{false};
    // The stopped engine's figures go to the manager once.
    std::atomic<bool> mStopReported{false};
    std::shared_ptr<QuarvelUserData> mUserObject;
    QuarvelEngineTimings mTimings;

    // Guards the flags other threads set (stop, cancel, replacement), the retry wait and the
    // completion action.
    mutable std::mutex mLock;
    std::condition_variable mCondition;
    bool mEngineStopped = false;
    bool mCancelled = false;
    bool mExecuting = false;
    bool mReplacedByRelaunch = false;
    bool mRetryRequested = false;
    std::function<void()> mCompletionAction;
};
