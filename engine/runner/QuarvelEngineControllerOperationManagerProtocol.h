#pragma once

#include <QString>

#include <memory>

class QuarvelEngineOperationManagerProtocol;
class QuarvelUserData;

// The manager as its engine pool sees it. The pool asks on its serial queue and on engine worker
// threads; answers must be cheap and must not wait for the pool.
class QuarvelEngineControllerOperationManagerProtocol {
public:
    virtual ~QuarvelEngineControllerOperationManagerProtocol() = default;

    // Every list has been run. The pool says so once per operation.
    virtual void enginesControllerDidCompleteAllEnginesProcessing() = 0;
    virtual bool shouldCompleteEngineProcessing() = 0;
    virtual bool shouldContinueEngineProcessing() = 0;

    // Ends the operation as failed because engines retried too often; a manager that cannot says
    // so with canStopBackupAsEngineExceededRetryLimit().
    virtual bool canStopBackupAsEngineExceededRetryLimit() const { return false; }
    virtual void stopBackupAsEngineExceededRetryLimit() {}
    // A file an engine reads at its start (a restore's argument file) could not be written: the
    // engine was not started, and the run must fail with the reason and stop. Said once per run,
    // from within the pool's decision: the manager takes it up on a thread of its own.
    virtual void enginesControllerCouldNotWriteRunFile(const QString &reason) = 0;
    // "user@server::home" of restores.
    virtual QString getUserAtServerArgument() { return {}; }
    virtual bool validateCheckSumsFiles() { return true; }
    virtual void startLinkFileGeneration() {}
    virtual bool shouldStartLinkFileGeneration() { return false; }
    virtual void completePendingFailedFilesBackupOperations() {}
    virtual bool hasPendingFailedFilesOperation() { return false; }
    virtual bool hasPendingLinkFailedFilesOperation() { return false; }
    virtual void completePendingLinkFailedFilesBackupOperation() {}
    virtual void resetParserOutputReceived() {}

    // What else the pool reads of its manager.
    virtual std::shared_ptr<QuarvelUserData> userObject() const = 0;
    virtual QString profile() const = 0;
    virtual bool notifySpecialFailureState() const { return false; }
    virtual bool shouldSlowDownProgress() const { return false; }
    // The Wi-Fi transfer manager that takes the files of small-file lists, and its temporary
    // destination on the device.
    virtual QuarvelEngineOperationManagerProtocol *webdavTransferManager() const { return nullptr; }
    virtual QString wifdUredodTempDestination() const { return {}; }
    // The SSL fallback has cleared the operation's SSL flag: stop the tunnel program. The switch
    // holds for this operation only; it is not a setting and must not be stored as one.
    virtual void disableSSLAndKillSSLExe() {}
};
