#pragma once

#include <QString>

#include <chrono>

class ListingJobDetails;

// An account's listing-database updater of online backups. The operations a backup's manager
// uses do nothing until the listing-database part of the engine gives them their body.
class QuarvelDBManager {
public:
    virtual ~QuarvelDBManager() = default;
    // Only stores whether the account is a dedup account.
    virtual void setIsDedupServer(bool isDedup) = 0;

    // The backup whose files it records (a newer-path manager or an older-path job); not owned,
    // read when it is given.
    virtual void setCoreOperationUserObject(const ListingJobDetails *) {}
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
