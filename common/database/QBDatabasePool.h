#pragma once

#include "common/database/QBDatabase.h"

#include <QString>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <stdexcept>

class QBDatabasePool;
class SerialQueue;

// Optional hooks of a pool's owner; the defaults accept every connection.
class QBDatabasePoolDelegate {
public:
    virtual ~QBDatabasePoolDelegate() = default;
    virtual bool databasePoolShouldAddDatabaseToPool(QBDatabasePool *pool, QBDatabase *db);
    virtual void databasePoolDidAddDatabase(QBDatabasePool *pool, QBDatabase *db);
};

// Raised when a connection is returned to a pool that already holds it.
class QBDatabasePoolException : public std::logic_error {
public:
    QBDatabasePoolException(const char *name, const char *reason) : std::logic_error(reason), mName(name) {}
    const char *name() const { return mName; }

private:
    const char *mName;
};

// Connections to one file lent out one per block and used on the borrower's thread; the pool
// only serialises its own bookkeeping. No stop flag and no re-entry detection.
class QBDatabasePool {
public:
    using Block = std::function<void(QBDatabase *db)>;
    using TransactionBlock = std::function<void(QBDatabase *db, bool *rollback)>;

    static std::unique_ptr<QBDatabasePool> databasePoolWithPath(const QString &path);
    static std::unique_ptr<QBDatabasePool> databasePoolWithPathFlags(const QString &path, int flags);
    QBDatabasePool(); // in-memory
    explicit QBDatabasePool(const QString &path, int flags = QBDatabase::kDefaultOpenFlags);
    ~QBDatabasePool();
    QBDatabasePool(const QBDatabasePool &) = delete;
    QBDatabasePool &operator=(const QBDatabasePool &) = delete;

    // A lent connection, or null at the maximum or when the open fails. A borrower keeps its
    // connection alive even when releaseAllDatabases() lets go of it.
    std::shared_ptr<QBDatabase> db();
    void pushDatabaseBackInPool(const std::shared_ptr<QBDatabase> &db);

    void inDatabase(const Block &block);
    void inTransaction(const TransactionBlock &block);
    void inDeferredTransaction(const TransactionBlock &block);
    void beginTransactionWithBlock(bool useDeferred, const TransactionBlock &block);
    std::optional<QBError> inSavePoint(const TransactionBlock &block);

    quint64 countOfCheckedInDatabases();
    quint64 countOfCheckedOutDatabases();
    quint64 countOfOpenDatabases();
    void releaseAllDatabases();
    void executeLocked(const std::function<void()> &block);

    const QString &path() const { return mPath; }
    void setPath(const QString &path) { mPath = path; }
    QBDatabasePoolDelegate *delegate() const { return mDelegate; }
    void setDelegate(QBDatabasePoolDelegate *delegate) { mDelegate = delegate; }
    quint64 maximumNumberOfDatabasesToCreate() const { return mMaximumNumberOfDatabasesToCreate; }
    void setMaximumNumberOfDatabasesToCreate(quint64 maximum) { mMaximumNumberOfDatabasesToCreate = maximum; }
    int openFlags() const { return mOpenFlags; }

private:
    using Connections = std::list<std::shared_ptr<QBDatabase>>;

    QString mPath;
    std::unique_ptr<SerialQueue> mLockQueue;
    Connections mDatabaseInPool;
    Connections mDatabaseOutPool;
    QBDatabasePoolDelegate *mDelegate = nullptr;
    quint64 mMaximumNumberOfDatabasesToCreate = 0;
    int mOpenFlags = QBDatabase::kDefaultOpenFlags;
};
