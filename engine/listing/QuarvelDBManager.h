#pragma once

// An account's listing-database updater of online backups.
class QuarvelDBManager {
public:
    virtual ~QuarvelDBManager() = default;
    // Only stores whether the account is a dedup account.
    virtual void setIsDedupServer(bool isDedup) = 0;
};
