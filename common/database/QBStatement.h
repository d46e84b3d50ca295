#pragma once

#include <QString>

#include <sqlite3.h>

// One prepared SQLite statement, shared by the result set that reads it and, when statement
// caching is on, by the connection's cache. Finalized when the last holder lets go.
class QBStatement {
public:
    explicit QBStatement(sqlite3_stmt *statement = nullptr);
    ~QBStatement();
    QBStatement(const QBStatement &) = delete;
    QBStatement &operator=(const QBStatement &) = delete;

    void close();
    void reset();
    QString description() const;

    sqlite3_stmt *statement() const { return mStatement; }
    void setStatement(sqlite3_stmt *statement) { mStatement = statement; }
    const QString &query() const { return mQuery; }
    void setQuery(const QString &query) { mQuery = query; }
    qint64 useCount() const { return mUseCount; }
    void setUseCount(qint64 count) { mUseCount = count; }
    bool inUse() const { return mInUse; }
    void setInUse(bool inUse) { mInUse = inUse; }

private:
    sqlite3_stmt *mStatement = nullptr;
    QString mQuery;
    qint64 mUseCount = 0;
    bool mInUse = false;
};
