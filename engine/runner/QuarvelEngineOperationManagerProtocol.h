#pragma once

#include "engine/runner/QuarvelEngineReports.h"
#include "engine/runner/QuarvelOperationErrorDataModel.h"

#include <chrono>
#include <memory>

class QuarvelCoreOperationEnginesController;
class QuarvelEngineListCounters;
class QuarvelOperationDataModel;

// The receiver of an engine operation's file results: the operation's manager, or the Wi-Fi
// transfer manager for small-file lists. Calls come on engine worker threads.
class QuarvelEngineOperationManagerProtocol {
public:
    virtual ~QuarvelEngineOperationManagerProtocol() = default;
    // The record is the receiver's own copy.
    virtual void engineDidReceiveErrorForFileData(const QuarvelOperationErrorDataModel &record,
                                                  const QuarvelEngineDetails &details) = 0;
    virtual void engineDidCompleteProcessingwithEngineDetails(const QuarvelEngineDetails &details) = 0;
    virtual void engineDidRecieveProgressForFileData(const QuarvelProgressMessage &progress,
                                                     const QuarvelEngineDetails &details) = 0;
    virtual void reAdjustConsideredFilesCount(const QuarvelCountCorrection &) {}
    // The engine has sent nothing for `quiet` and is still being waited for.
    virtual void engineIsWaiting(std::chrono::seconds quiet, const QuarvelEngineDetails &details)
    {
        (void)quiet;
        (void)details;
    }
    // An engine stopped before its run's end (a failed or cancelled operation): what it moved
    // until then still counts.
    virtual void engineDidStopWithEngineDetails(const QuarvelEngineDetails &details) { (void)details; }
    // An engine waits before it runs its list again: said once each `retryNoticeInterval` of the
    // wait.
    virtual void engineIsWaitingToRetry(const QuarvelEngineDetails &details) { (void)details; }
    // An engine that waited for a retry has the server's answers again.
    virtual void engineDidResumeAfterRetry(const QuarvelEngineDetails &details) { (void)details; }
    // The receiver takes the entries over before it returns.
    virtual void shouldSendToCollectLinkFailedDetails(const QuarvelFailedLinkEntries &) {}

    // What the output parser's pacing reads of the manager: only the database-driven backup
    // manager paces, by its operation data and its engine pool.
    virtual bool isDBFetchBackupManager() const { return false; }
    virtual std::shared_ptr<QuarvelOperationDataModel> operationData() const { return nullptr; }
    virtual QuarvelCoreOperationEnginesController *enginesController() const { return nullptr; }
    // The counters of that pool, as the pacing reads them.
    virtual const QuarvelEngineListCounters *engineListCounters() const { return nullptr; }
};
