#pragma once

#include "engine/operations/QuarvelFileProgressReport.h"
#include "engine/runner/QuarvelOperationErrorDataModel.h"

#include <QStringList>
#include <QVariantMap>

#include <chrono>

// What a manager reports to its operation controller, from the manager thread and the engine
// threads.
class QuarvelCoreOperationManagerProtocols {
public:
    virtual ~QuarvelCoreOperationManagerProtocols() = default;
    virtual void operationDidStart() = 0;
    // The progress data of a reported file (see QuarvelCoreOperationProgressManager).
    virtual void operationDidReceiveSuccessFileData(const QVariantMap &progressData) = 0;
    // The same report, read from the manager's figures during the call; a receiver that reads only
    // some fields overrides this, and by default the dictionary is built and handed on above.
    virtual void operationDidReceiveSuccessFile(const QuarvelFileProgressReport &file)
    {
        operationDidReceiveSuccessFileData(file.details());
    }
    virtual void operationDidReceiveErrorFileData(const QuarvelOperationErrorDataModel &record) = 0;
    // The engines wait before they try again; `reason` is what interrupted them.
    virtual void operationDidStartRetry(const QString &reason) = 0;
    // The engines still wait to try again (said about once a second while they do).
    virtual void operationIsWaitingToRetry() {}
    // A run that waited for a retry has the server's answers again.
    virtual void operationDidResumeAfterRetry() {}
    // An engine has sent nothing for `quiet` and the run waits for it.
    virtual void operationIsWaitingForEngine(std::chrono::seconds quiet) { (void)quiet; }
    virtual void operationDidCompleteEngineFileGeneration() = 0;
    // Status 0 success, 2 failed, 3 cancelled; {"statsData", "errorData"} as QVariants of the records.
    virtual void operationDidCompleteWithStatus(qint32 status, const QVariantMap &statusData) = 0;
    // Files first logged as done whose update the engine later retained as failed.
    virtual void removeSuccessFileEntries(const QStringList &paths) { (void)paths; }
    // An item the run leaves out: a line of its own in the session log.
    virtual void operationDidSkipItem(const QString &path, const QString &reason)
    {
        (void)path;
        (void)reason;
    }
    // More such items than the log names one by one: one line with their number.
    virtual void operationDidSkipUnnamedItems(qint64 count, const QString &reason)
    {
        (void)count;
        (void)reason;
    }
};
