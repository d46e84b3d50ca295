#pragma once

// The local copies of a dedup account's server databases (account and repository mirrors), made
// for (account, profile) and opened by one of the two initialisers.
class QVServerDatabaseController {
public:
    virtual ~QVServerDatabaseController() = default;
    virtual bool initializeAccountServerDatabase(bool createTables) = 0;
    virtual bool initializeRepoServerDatabase(bool createTables) = 0;
};
