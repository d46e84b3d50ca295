#include "common/database/QBDatabasePool.h"

#include "common/platform/SerialQueue.h"

#include <algorithm>

namespace {
std::atomic<long> gPoolSavePointCounter{0};

auto findConnection(std::list<std::shared_ptr<QBDatabase>> &list, const std::shared_ptr<QBDatabase> &db)
{
    return std::find(list.begin(), list.end(), db);
}
} // namespace

bool QBDatabasePoolDelegate::databasePoolShouldAddDatabaseToPool(QBDatabasePool *, QBDatabase *)
{
    return true;
}

void QBDatabasePoolDelegate::databasePoolDidAddDatabase(QBDatabasePool *, QBDatabase *) {}

std::unique_ptr<QBDatabasePool> QBDatabasePool::databasePoolWithPath(const QString &path)
{
    return std::make_unique<QBDatabasePool>(path);
}

std::unique_ptr<QBDatabasePool> QBDatabasePool::databasePoolWithPathFlags(const QString &path, int flags)
{
    return std::make_unique<QBDatabasePool>(path, flags);
}

QBDatabasePool::QBDatabasePool() : QBDatabasePool(QString()) {}

QBDatabasePool::QBDatabasePool(const QString &path, int flags) : mPath(path), mOpenFlags(flags)
{
    mLockQueue = std::make_unique<SerialQueue>(
        QStringLiteral("qbdb.<QBDatabasePool: 0x%1>").arg(quintptr(this), 0, 16));
}

QBDatabasePool::~QBDatabasePool()
{
    mLockQueue.reset();
}

void QBDatabasePool::executeLocked(const std::function<void()> &block)
{
    mLockQueue->sync(block);
}

std::shared_ptr<QBDatabase> QBDatabasePool::db()
{
    std::shared_ptr<QBDatabase> lent;
    executeLocked([&] {
        std::shared_ptr<QBDatabase> candidate;
        bool isNew = false;
        if (!mDatabaseInPool.empty()) {
            candidate = std::move(mDatabaseInPool.back());
            mDatabaseInPool.pop_back();
        } else {
            const quint64 open = mDatabaseInPool.size() + mDatabaseOutPool.size();
            if (mMaximumNumberOfDatabasesToCreate && open >= mMaximumNumberOfDatabasesToCreate)
                return;
            candidate = std::make_shared<QBDatabase>(mPath);
            isNew = true;
        }
        if (!candidate->openWithFlags(mOpenFlags))
            return;
        if (mDelegate && !mDelegate->databasePoolShouldAddDatabaseToPool(this, candidate.get())) {
            candidate->close();
            return;
        }
        lent = candidate;
        if (findConnection(mDatabaseOutPool, candidate) == mDatabaseOutPool.end())
            mDatabaseOutPool.push_back(candidate);
        if (isNew && mDelegate)
            mDelegate->databasePoolDidAddDatabase(this, lent.get());
    });
    return lent;
}

void QBDatabasePool::pushDatabaseBackInPool(const std::shared_ptr<QBDatabase> &db)
{
    if (!db)
        return;
    bool alreadyIn = false;
    executeLocked([&] {
        if (findConnection(mDatabaseInPool, db) != mDatabaseInPool.end()) {
            alreadyIn = true;
            return;
        }
        const auto it = findConnection(mDatabaseOutPool, db);
        if (it == mDatabaseOutPool.end())
            return;
        mDatabaseInPool.push_back(*it);
        mDatabaseOutPool.erase(it);
    });
    // Raised here rather than on the lock queue, which never lets an exception through.
    if (alreadyIn)
        throw QBDatabasePoolException(
            "Database already in pool",
            "The QBDatabase being put back into the pool is already present in the pool");
}

void QBDatabasePool::inDatabase(const Block &block)
{
    const auto db = this->db();
    block(db.get());
    pushDatabaseBackInPool(db);
}

void QBDatabasePool::inTransaction(const TransactionBlock &block)
{
    beginTransactionWithBlock(false, block);
}

void QBDatabasePool::inDeferredTransaction(const TransactionBlock &block)
{
    beginTransactionWithBlock(true, block);
}

void QBDatabasePool::beginTransactionWithBlock(bool useDeferred, const TransactionBlock &block)
{
    const auto db = this->db();
    bool shouldRollback = false;
    if (db) {
        if (useDeferred)
            db->beginDeferredTransaction();
        else
            db->beginTransaction();
    }
    block(db.get(), &shouldRollback);
    if (db) {
        if (shouldRollback)
            db->rollback();
        else
            db->commit();
    }
    pushDatabaseBackInPool(db);
}

std::optional<QBError> QBDatabasePool::inSavePoint(const TransactionBlock &block)
{
    const auto db = this->db();
    if (!db)
        return QBError{QStringLiteral("QBDatabase"), SQLITE_CANTOPEN, QStringLiteral("no connection")};
    std::optional<QBError> result;
    const QString name = QStringLiteral("savePoint%1").arg(gPoolSavePointCounter++);
    QBError error;
    if (!db->startSavePointWithName(name, &error)) {
        result = error;
    } else {
        bool shouldRollback = false;
        block(db.get(), &shouldRollback);
        // A save point that cannot be rolled back or released kept what the block did: that
        // is the caller's to hear, not a success.
        if (shouldRollback && !db->rollbackToSavePointWithName(name, &error))
            result = error;
        if (!db->releaseSavePointWithName(name, &error) && !result)
            result = error;
    }
    pushDatabaseBackInPool(db);
    return result;
}

quint64 QBDatabasePool::countOfCheckedInDatabases()
{
    quint64 count = 0;
    executeLocked([&] { count = mDatabaseInPool.size(); });
    return count;
}

quint64 QBDatabasePool::countOfCheckedOutDatabases()
{
    quint64 count = 0;
    executeLocked([&] { count = mDatabaseOutPool.size(); });
    return count;
}

quint64 QBDatabasePool::countOfOpenDatabases()
{
    quint64 count = 0;
    executeLocked([&] { count = mDatabaseInPool.size() + mDatabaseOutPool.size(); });
    return count;
}

void QBDatabasePool::releaseAllDatabases()
{
    executeLocked([&] {
        mDatabaseInPool.clear();
        mDatabaseOutPool.clear();
    });
}
