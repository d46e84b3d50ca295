#pragma once

#include <QString>

#include <chrono>

class QuarvelCoreOperationManager;

// An account's listing-database updater of online backups. The operations a backup's manager
// uses do nothing until the listing-database part of the engine gives them their body.
class QuarvelDBManager {
public:
    virtual ~QuarvelDBManager() = default;
    // Only stores whether the account is a dedup account.
    virtual void setIsDedupServer(bool isDedup) = 0;

    // The manager of the operation whose files it records; not owned.
    virtual void setCoreOperationUserObject(QuarvelCoreOperationManager *) {}
    virtual void setMDBOperationDone(bool) {}
    virtual void setIsCDP(bool) {}
    // Queues a backed-up file by name.
    virtual void addBackedUpFile(const QString &) {}
    virtual void setIsOperationFinished(bool) {}
    virtual void updateDBinBackground() {}
    virtual void updateDataIntoMainDB() {}
    virtual void stopDBOperation() {}
    // Waits until what was queued before the call is written, at most `limit`; false when the
    // limit passed first.
    virtual bool waitForQueuedWrites(std::chrono::milliseconds) { return true; }
};
