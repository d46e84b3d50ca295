#pragma once

#include "engine/runner/QuarvelEngineControllerProtocol.h"
#include "engine/runner/QuarvelEngineOperationQueue.h"
#include "engine/runner/QuarvelEngineTimings.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class QuarvelEngineControllerOperationManagerProtocol;
class QuarvelLinkEngineOperationControllerProtocol;
class QuarvelOperationDataModel;

// The link runs of a dedup account's online backup: files whose content the server already holds
// are recorded as links ("--create-link") by two engines of their own, over link lists numbered
// from 0 in the run folder "Link" of the profile's user and the account. Every end and retry goes to the
// engine pool, which decides what starts next and when the backup is complete.
class QuarvelLinkOperationHandler : public QuarvelEngineControllerProtocol {
public:
    QuarvelLinkOperationHandler();
    ~QuarvelLinkOperationHandler() override;

    // The link folder, without a final "/".
    QString pathForOperationFolder() const { return mPathForOperationFolder; }
    void setPathForOperationFolder(const QString &folder) { mPathForOperationFolder = folder; }
    QMap<QString, QString> engineArguments() const { return mEngineArguments; }
    void setEngineArguments(const QMap<QString, QString> &table) { mEngineArguments = table; }
    std::shared_ptr<QuarvelOperationDataModel> operationData() const { return mOperationData; }
    void setOperationData(std::shared_ptr<QuarvelOperationDataModel> data)
    {
        mOperationData = std::move(data);
    }
    QuarvelEngineControllerOperationManagerProtocol *delegate() const { return mDelegate; }
    void setDelegate(QuarvelEngineControllerOperationManagerProtocol *manager) { mDelegate = manager; }
    QuarvelLinkEngineOperationControllerProtocol *linkEngineDelegate() const { return mLinkEngineDelegate; }
    void setLinkEngineDelegate(QuarvelLinkEngineOperationControllerProtocol *pool)
    {
        mLinkEngineDelegate = pool;
    }
    void setTimings(const QuarvelEngineTimings &timings) { mTimings = timings; }
    void clearReferences();

    qint64 numberOfEngines() const { return mNumberOfEngines; }
    void setNumberOfEngines(qint64 count) { mNumberOfEngines = count; }
    // Number of link engine operations created so far, which is also the last one's number.
    qint64 currentEnginefileIndex() const { return mCurrentEnginefileIndex; }
    qint64 numberOfEnginesCompletedProcessing() const { return mNumberOfEnginesCompletedProcessing; }
    void setNumberOfEnginesCompletedProcessing(qint64 count) { mNumberOfEnginesCompletedProcessing = count; }
    qint64 numberOfEnginesLaunched() const { return mNumberOfEnginesLaunched; }
    quint64 totalFilesOutputFromEngine() const { return mTotalFilesOutputFromEngine; }
    int runningEngineCount() const { return mLinkOperationsQueue.operationCount(); }

    void initializeLinkOperation();
    void startLinkProcessForInputFile(qint64 index);
    QStringList getLinkProcessArguments(qint64 index) const;
    QString inputFilePath(qint64 index) const;
    QString outputFilePath(qint64 index) const;
    QString errorFilePath(qint64 index) const;

    void didCompleteEngineTaskWithEngineNumber(const QuarvelEngineCompletionReport &report) override;
    void engineDidReceiveRetryWithEngineNumber(const QuarvelEngineRetryReport &report) override;
    void totalOutputFileFromEngine(quint64 count) override;

    void killEngineOperations();
    void cancelEngineOperations() { killEngineOperations(); }

private:
    QuarvelEngineOperationQueue mLinkOperationsQueue{QStringLiteral("linkOperationsQueue")};
    QString mPathForOperationFolder;
    QMap<QString, QString> mEngineArguments;
    std::shared_ptr<QuarvelOperationDataModel> mOperationData;
    std::atomic<QuarvelEngineControllerOperationManagerProtocol *> mDelegate{nullptr};
    std::atomic<QuarvelLinkEngineOperationControllerProtocol *> mLinkEngineDelegate{nullptr};
    std::atomic<quint64> mTotalFilesOutputFromEngine{0};
    std::atomic<qint64> mNumberOfEngines{2};
    std::atomic<qint64> mCurrentEnginefileIndex{0};
    std::atomic<qint64> mNumberOfEnginesCompletedProcessing{0};
    std::atomic<qint64> mNumberOfEnginesLaunched{0};
    QuarvelEngineTimings mTimings;
};
