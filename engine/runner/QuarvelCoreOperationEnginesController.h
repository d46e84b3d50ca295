#pragma once

#include "common/platform/SerialQueue.h"
#include "engine/runner/QuarvelEngineControllerProtocol.h"
#include "engine/runner/QuarvelEngineListCounters.h"
#include "engine/runner/QuarvelEngineNextStep.h"
#include "engine/runner/QuarvelEngineOperationQueue.h"
#include "engine/runner/QuarvelEngineTimings.h"
#include "engine/runner/QuarvelLinkEngineOperationControllerProtocol.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QuarvelCoreOperationEngineOperation;
class QuarvelEngineControllerOperationManagerProtocol;
class QuarvelEngineOperationManagerProtocol;
class QuarvelLinkOperationHandler;
class QuarvelOperationDataModel;
class QuarvelUserData;

// The engine pool of one backup or restore. The manager tells it about each numbered input list;
// it runs one engine operation per list, never more at once than the operation's engines, starts
// the next list whenever an engine ends, and tells the manager once that every list has been run.
// Every start and completion decision is taken on its serial queue "enginesCreationQueue": the pool
// reads its counts once and acts on what nextStep (QuarvelEngineNextStep.h) makes of them. It also
// counts retries, stops the operation when they exceed their limits, falls back from SSL, and for
// dedup accounts drives the link runs.
//
// Set-up order: setOperationData, setDelegate, setNumberOfEngines, initialize,
// setPathForOperationFolder, setEngineInputFileName, setEngineArguments (then, for rsync and
// restore managers, setEngineArgumentsForRsyncAccountWithDisabledSSl, and for a dedup online
// backup initializeLinkOperation).
//
// The manager owns the pool and must outlive it: its destructor calls
// clearDelegateReferenceOnComplteOperation() and destroys the pool before its own parts go.
class QuarvelCoreOperationEnginesController : public QuarvelEngineControllerProtocol,
                                              public QuarvelLinkEngineOperationControllerProtocol,
                                              public QuarvelEngineListCounters {
public:
    // The root marker of restore lists: the restore starts at the account's root.
    static const QString kRootMarker;
    // The operation stops when the retries of all its engines together reach this count.
    static constexpr qint64 kCumulativeRetryLimit = 301;

    QuarvelCoreOperationEnginesController();
    ~QuarvelCoreOperationEnginesController() override;
    QuarvelCoreOperationEnginesController(const QuarvelCoreOperationEnginesController &) = delete;
    QuarvelCoreOperationEnginesController &operator=(const QuarvelCoreOperationEnginesController &) = delete;

    // ---- Set-up ----
    std::shared_ptr<QuarvelOperationDataModel> operationData() const { return mOperationData; }
    void setOperationData(std::shared_ptr<QuarvelOperationDataModel> data)
    {
        mOperationData = std::move(data);
    }
    QuarvelEngineControllerOperationManagerProtocol *delegate() const { return mDelegate; }
    void setDelegate(QuarvelEngineControllerOperationManagerProtocol *manager) { mDelegate = manager; }
    qint64 numberOfEngines() const { return mNumberOfEngines; }
    void setNumberOfEngines(qint64 count) { mNumberOfEngines = count; }
    void initialize();
    // The operation folder, ending in "/".
    QString pathForOperationFolder() const { return mPathForOperationFolder; }
    void setPathForOperationFolder(const QString &folder) { mPathForOperationFolder = folder; }
    QString engineInputFileName() const;
    void setEngineInputFileName(const QString &name);
    QMap<QString, QString> engineArguments() const;
    void setEngineArguments(const QMap<QString, QString> &table);
    QMap<QString, QString> engineArgumentsForRsyncAccountWithDisabledSSl() const;
    void setEngineArgumentsForRsyncAccountWithDisabledSSl(const QMap<QString, QString> &table);
    void setTimings(const QuarvelEngineTimings &timings) { mTimings = timings; }
    QuarvelEngineTimings timings() const { return mTimings; }
    void initializeLinkOperation();
    QuarvelLinkOperationHandler *linkOpHandler() const { return mLinkOpHandler.get(); }

    // ---- Lists ----
    // A list has been written (the caller raised totalEnginefileIndex or
    // totalEnginefileLessThan3mbIndex first); the index itself is not used.
    void startEngineForInputFileIndex(qint64 index);
    // The bytes of the files list `index` names, as its creator knew them: the engine of that
    // list may read output in proportion (see QuarvelRunnerReadBudget).
    void setListedBytes(qint64 index, quint64 bytes);
    void startLinkEngineForInputFileIndex(qint64 index);

    // ---- Command lines ----
    QString inputFilePath(qint64 index) const;
    QString outputFilePath(qint64 index) const;
    QString errorFilePath(qint64 index) const;
    QString inputArgFilePath(qint64 index) const;
    // The complete argument array of a list: executable, list, output and error files, then the
    // operation's own part. Building a restore list's array twice reads the list once.
    QStringList argumentsWithInputFileIndex(qint64 index);
    QStringList getArgumentArrayWithAdditionalOperationEngineSpecificArgumentsForFileIndex(qint64 index);
    // The child environment of an rsync-type account's engine: the shell and the account's
    // password, nothing of the engine's own environment.
    QMap<QString, QString> getEnvironment() const;

    void createEngineOperationWithArguments(QStringList arguments, qint64 engineNumber, qint64 index);
    void proceedForWifiWebdavBackupEnginesProcessWithEngineNumer(qint64 engineNumber);

    // ---- Engine reports ----
    void didCompleteEngineTaskWithEngineNumber(const QuarvelEngineCompletionReport &report) override;
    void engineDidReceiveRetryWithEngineNumber(const QuarvelEngineRetryReport &report) override;
    void totalOutputFileFromEngine(quint64 count) override;
    bool relaunchEnginesAndDisableSSl() override;
    void didCompleteLinkEngineTaskWithEngineNumber(const QuarvelEngineCompletionReport &report) override;
    void linkEngineDidReceiveRetryWithEngineNumber(const QuarvelEngineRetryReport &report) override;

    bool shouldEngineRetry() const;
    qint64 perEngineRetryCount() const;

    // ---- Stopping and state ----
    void cancelEngineOperations();
    void killEngineOperations();
    bool didAllEnginesCompletedProcessingAndWaiting();
    bool didAllLinkBackupEnginesCompletedProcessingAndWaiting();
    // Lets go of the manager: no decision reads it afterwards, and a decision already acting on it
    // has ended when this returns (the manager's destructor calls it first, while all its parts
    // are still there). From a decision itself it only lets go.
    void clearDelegateReferenceOnComplteOperation();
    void writeTraceWithString(const QString &text, bool shouldWriteImmediately = true) const;

    qint64 numberOfEnginesLaunched() const { return mNumberOfEnginesLaunched; }
    qint64 numberOfEnginesCompletedProcessing() const { return mNumberOfEnginesCompletedProcessing; }
    qint64 totalRetryCountofEngines() const { return mTotalRetryCountofEngines; }
    qint64 totalPerEngineRetryCount() const { return mTotalPerEngineRetryCount; }
    void setTotalPerEngineRetryCount(qint64 count) { mTotalPerEngineRetryCount = count; }
    qint64 totalEnginefileIndex() const override { return mTotalEnginefileIndex; }
    void setTotalEnginefileIndex(qint64 index) { mTotalEnginefileIndex = index; }
    qint64 totalEnginefileLessThan3mbIndex() const { return mTotalEnginefileLessThan3mbIndex; }
    void setTotalEnginefileLessThan3mbIndex(qint64 index) { mTotalEnginefileLessThan3mbIndex = index; }
    qint64 currentEnginefileIndex() const override { return mCurrentEnginefileIndex; }
    qint64 currentEnginefileLessThan3mbIndex() const { return mCurrentEnginefileLessThan3mbIndex; }
    qint64 currentLinkEngineIndex() const override { return mCurrentLinkEngineIndex; }
    qint64 totalEngineLinkFileCreationIndex() const override { return mTotalEngineLinkFileCreationIndex; }
    void setTotalEngineLinkFileCreationIndex(qint64 count) { mTotalEngineLinkFileCreationIndex = count; }
    bool isLessThan3MBEngineFilesStartedProcessing() const
    {
        return mIsLessThan3MBEngineFilesStartedProcessing;
    }
    quint64 totalFilesOutputFromEngine() const { return mTotalFilesOutputFromEngine; }
    int runningEngineCount() const { return mEnginesManagerOperationQueue.operationCount(); }
    QuarvelEngineOperationQueue &enginesManagerOperationQueue() { return mEnginesManagerOperationQueue; }
    // Whether the manager has been told that every list has run.
    bool didReportCompletion() const { return mDidReportCompletion; }

private:
    struct RestoreListHead {
        QString base;
        QString last;
    };

    QuarvelEngineControllerOperationManagerProtocol *manager() const { return mDelegate; }
    QuarvelEngineOperationManagerProtocol *engineManager() const;
    bool wantsToGoOn() const;
    bool isLinkFlow() const;
    std::shared_ptr<QuarvelUserData> user() const;
    // Queues a block that may act on the manager: it runs under mDecisionLock.
    void decide(std::function<void()> decision);
    void startDecision();
    void completionDecision(const QuarvelEngineCompletionReport &report);
    void linkStartDecision();
    void linkCompletionDecision(const QuarvelEngineCompletionReport &report);
    QuarvelEngineCounts engineCounts(QuarvelEngineCounts::Event event,
                                     const QuarvelEngineCompletionReport *report = nullptr) const;
    bool takeSharedCompletionStep(const QuarvelEngineStep &step, const QuarvelEngineCompletionReport &report,
                                  bool link, QuarvelEngineControllerOperationManagerProtocol *m);
    // The manager a queued completion decides for; null, with a trace line, once the operation has
    // let go of its engines (a completion queued just before that finds none).
    QuarvelEngineControllerOperationManagerProtocol *managerForCompletion(qint64 engineNumber) const;
    void startNextLinkList(bool afterBackupCompletion, qint64 index);
    void stopForRetryLimit(qint64 retryCount, qint64 engineNumber, bool link);
    void countRetry(const QuarvelEngineRetryReport &report, bool link);
    void completeAllEngines(const QString &traceText);
    qint64 freeEngineNumber() const;
    RestoreListHead restoreListHead(qint64 index);
    bool writeArgumentFile(const QString &path, const QStringList &arguments);
    void relaunchWithoutSSL(const std::shared_ptr<QuarvelUserData> &account);

    QuarvelEngineOperationQueue mEnginesManagerOperationQueue{QStringLiteral("enginesManagerOperationQueue")};
    std::atomic<qint64> mNumberOfEngines{0};
    std::atomic<qint64> mNumberOfEnginesLaunched{0};
    std::atomic<qint64> mNumberOfEnginesCompletedProcessing{0};
    std::atomic<qint64> mTotalRetryCountofEngines{0};
    std::atomic<qint64> mTotalPerEngineRetryCount{0};
    std::atomic<qint64> mTotalEnginefileIndex{-1};
    std::atomic<qint64> mTotalEnginefileLessThan3mbIndex{-1};
    std::atomic<qint64> mCurrentEnginefileIndex{-1};
    std::atomic<qint64> mCurrentEnginefileLessThan3mbIndex{-1};
    std::atomic<qint64> mCurrentLinkEngineIndex{0};
    std::atomic<qint64> mTotalEngineLinkFileCreationIndex{0};
    QString mPathForOperationFolder;
    std::atomic<QuarvelEngineControllerOperationManagerProtocol *> mDelegate{nullptr};
    std::shared_ptr<QuarvelOperationDataModel> mOperationData;
    std::atomic<bool> mIsLessThan3MBEngineFilesStartedProcessing{false};
    std::atomic<quint64> mTotalFilesOutputFromEngine{0};
    std::atomic<bool> mDidReportCompletion{false};
    // A file an engine needs could not be written: no engine starts after that.
    std::atomic<bool> mRunFileFailed{false};
    QuarvelEngineTimings mTimings;
    std::unique_ptr<QuarvelLinkOperationHandler> mLinkOpHandler;

    // Argument tables and list names change on the serial queue and during the SSL fallback.
    mutable std::mutex mTableLock;
    QString mEngineInputFileName;
    QMap<QString, QString> mEngineArguments;
    QMap<QString, QString> mEngineArgumentsForRsyncAccountWithDisabledSSl;
    // The first (and, for rsync accounts, last) line each restore list had, taken off once.
    QHash<QString, RestoreListHead> mRestoreListHeads;
    QHash<qint64, quint64> mListedBytes;

    std::mutex mRetryLock;
    // Held by every block of the creation queue that may act on the manager, so that letting go of
    // the manager can wait for the one under way. Recursive: a decision may reach a sync block.
    std::recursive_mutex mDecisionLock;
    // Last, so that it is destroyed first: no decision runs once the members above are gone.
    SerialQueue mEnginesCreationQueue{QStringLiteral("enginesCreationQueue")};
};
