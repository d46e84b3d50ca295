#include "common/database/QBDatabaseQueue.h"

#include "common/platform/BuiltInSecrets.h"
#include "common/platform/SerialQueue.h"
#include "common/platform/UserFileIdentity.h"

namespace {
std::atomic<long> gQueueSavePointCounter{0};
} // namespace

std::shared_ptr<QBDatabaseQueue> QBDatabaseQueue::make(const QString &path, int flags, bool keyed,
                                                       const std::optional<ChildUser> &user)
{
    std::unique_ptr<QBDatabase> db;
    {
        std::optional<UserFileIdentity> identity;
        if (user)
            identity.emplace(*user);
        if (identity && !identity->active())
            return nullptr;
        db = std::make_unique<QBDatabase>(path);
        if (!db->openWithFlags(flags))
            return nullptr;
        if (keyed)
            db->setKeyWithData(BuiltInSecrets::databaseKey());
    }
    return std::shared_ptr<QBDatabaseQueue>(new QBDatabaseQueue(path, flags, std::move(db), user));
}

std::shared_ptr<QBDatabaseQueue> QBDatabaseQueue::databaseQueueWithPathForUser(const QString &path,
                                                                               const ChildUser &user)
{
    return make(path, QBDatabase::kDefaultOpenFlags, false, user);
}

std::shared_ptr<QBDatabaseQueue> QBDatabaseQueue::keyedDatabaseQueueWithPathForUser(const QString &path,
                                                                                    const ChildUser &user)
{
    return make(path, QBDatabase::kDefaultOpenFlags, true, user);
}

std::unique_ptr<UserFileIdentity> QBDatabaseQueue::fileIdentity() const
{
    return mFileUser ? std::make_unique<UserFileIdentity>(*mFileUser) : nullptr;
}

QBDatabase *QBDatabaseQueue::databaseFor(const std::unique_ptr<UserFileIdentity> &identity)
{
    return identity && !identity->active() ? nullptr : database();
}

std::shared_ptr<QBDatabaseQueue> QBDatabaseQueue::databaseQueueWithPath(const QString &path)
{
    return make(path, QBDatabase::kDefaultOpenFlags, false);
}

std::shared_ptr<QBDatabaseQueue> QBDatabaseQueue::databaseQueueWithPathFlags(const QString &path, int flags)
{
    return make(path, flags, false);
}

std::shared_ptr<QBDatabaseQueue> QBDatabaseQueue::databaseQueueWithPathAndIsEncrypted(const QString &path,
                                                                                      bool)
{
    return make(path, QBDatabase::kDefaultOpenFlags, true);
}

std::shared_ptr<QBDatabaseQueue>
QBDatabaseQueue::databaseQueueWithPathFlagsAndIsEncrypted(const QString &path, int flags, bool)
{
    return make(path, flags, true);
}

std::shared_ptr<QBDatabaseQueue> QBDatabaseQueue::inMemory()
{
    return make(QString(), QBDatabase::kDefaultOpenFlags, false);
}

QBDatabaseQueue::QBDatabaseQueue(QString path, int flags, std::unique_ptr<QBDatabase> db,
                                 std::optional<ChildUser> user)
    : mPath(std::move(path)), mFileUser(std::move(user)), mDb(std::move(db)), mOpenFlags(flags)
{
    if (mDb)
        mDb->setStorageFailures(mStorageFailures);
    mQueue = std::make_unique<SerialQueue>(label());
}

QBDatabaseQueue::~QBDatabaseQueue()
{
    mQueue.reset();
    // Closing may remove side files: with the user's identity too.
    const auto identity = fileIdentity();
    mDb.reset();
}

QString QBDatabaseQueue::label() const
{
    return QStringLiteral("qbdb.<QBDatabaseQueue: 0x%1>").arg(quintptr(this), 0, 16);
}

bool QBDatabaseQueue::refuseReentry(const char *operation) const
{
    if (!mQueue->isCurrent())
        return false;
    qWarning("%s was called reentrantly on the same queue, which would lead to a deadlock", operation);
    return true;
}

QBDatabase *QBDatabaseQueue::database()
{
    if (!mDb) {
        auto db = std::make_unique<QBDatabase>(mPath);
        if (!db->openWithFlags(mOpenFlags))
            return nullptr;
        db->setStorageFailures(mStorageFailures);
        mDb = std::move(db);
    }
    return mDb.get();
}

void QBDatabaseQueue::inDatabase(const Block &block)
{
    if (refuseReentry("inDatabase:"))
        return;
    mQueue->sync([&] {
        if (mStopOperations)
            return;
        const auto identity = fileIdentity();
        QBDatabase *db = databaseFor(identity);
        block(db);
        // Blocks close their own result sets; nothing is done about ones left open.
    });
}

void QBDatabaseQueue::inTransaction(const TransactionBlock &block)
{
    beginTransactionWithBlock(false, block);
}

void QBDatabaseQueue::inDeferredTransaction(const TransactionBlock &block)
{
    beginTransactionWithBlock(true, block);
}

void QBDatabaseQueue::beginTransactionWithBlock(bool useDeferred, const TransactionBlock &block)
{
    if (refuseReentry(useDeferred ? "inDeferredTransaction:" : "inTransaction:"))
        return;
    mQueue->sync([&] {
        if (mStopOperations)
            return;
        const auto identity = fileIdentity();
        QBDatabase *db = databaseFor(identity);
        bool shouldRollback = false;
        if (db) {
            if (useDeferred)
                db->beginDeferredTransaction();
            else
                db->beginTransaction();
        }
        block(db, &shouldRollback);
        if (!db)
            return;
        if (shouldRollback)
            db->rollback();
        else
            db->commit();
    });
}

std::optional<QBError> QBDatabaseQueue::inSavePoint(const TransactionBlock &block)
{
    if (refuseReentry("inSavePoint:"))
        return QBError{QStringLiteral("QBDatabase"), SQLITE_MISUSE, QStringLiteral("reentrant save point")};
    std::optional<QBError> result;
    mQueue->sync([&] {
        const auto identity = fileIdentity();
        QBDatabase *db = databaseFor(identity);
        if (!db) {
            result = QBError{QStringLiteral("QBDatabase"), SQLITE_CANTOPEN, QStringLiteral("no connection")};
            return;
        }
        const QString name = QStringLiteral("savePoint%1").arg(gQueueSavePointCounter++);
        QBError error;
        if (!db->startSavePointWithName(name, &error)) {
            result = error;
            return;
        }
        bool shouldRollback = false;
        block(db, &shouldRollback);
        // A save point that cannot be rolled back or released kept what the block did: that
        // is the caller's to hear, not a success.
        if (shouldRollback && !db->rollbackToSavePointWithName(name, &error))
            result = error;
        if (!db->releaseSavePointWithName(name, &error) && !result)
            result = error;
    });
    return result;
}

void QBDatabaseQueue::close()
{
    if (refuseReentry("close"))
        return;
    mQueue->sync([&] {
        const auto identity = fileIdentity();
        if (mDb)
            mDb->close();
        mDb.reset();
    });
}
