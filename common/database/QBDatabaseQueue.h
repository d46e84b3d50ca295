#pragma once

#include "common/database/QBDatabase.h"
#include "common/platform/ChildProcessSpawner.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class SerialQueue;
class UserFileIdentity;

// One connection to one database file, used only on a serial queue of its own: callers from
// any thread hand it blocks and wait for them. Setting the stop flag makes every block that
// reaches the front of the queue afterwards return at once (the caller is released all the
// same). A block must not call back into its own queue: that is refused and reported.
class QBDatabaseQueue {
public:
    using Block = std::function<void(QBDatabase *db)>;
    using TransactionBlock = std::function<void(QBDatabase *db, bool *rollback)>;

    // Each gives null when the file cannot be opened.
    static std::shared_ptr<QBDatabaseQueue> databaseQueueWithPath(const QString &path);
    static std::shared_ptr<QBDatabaseQueue> databaseQueueWithPathFlags(const QString &path, int flags);
    // Keyed: the fixed database key is applied after the open, whatever the flag says.
    static std::shared_ptr<QBDatabaseQueue> databaseQueueWithPathAndIsEncrypted(const QString &path,
                                                                                bool encrypted);
    static std::shared_ptr<QBDatabaseQueue>
    databaseQueueWithPathFlagsAndIsEncrypted(const QString &path, int flags, bool encrypted);
    static std::shared_ptr<QBDatabaseQueue> inMemory();
    // A database in a folder a user can write: the open, every block and the close run with that
    // user's file-system identity on the thread that does them, so SQLite's side files ("-journal",
    // "-wal", "-shm") are made and removed only where the user could alone.
    static std::shared_ptr<QBDatabaseQueue> databaseQueueWithPathForUser(const QString &path, const ChildUser &user);
    // The same for a keyed database.
    static std::shared_ptr<QBDatabaseQueue> keyedDatabaseQueueWithPathForUser(const QString &path,
                                                                              const ChildUser &user);

    ~QBDatabaseQueue();
    QBDatabaseQueue(const QBDatabaseQueue &) = delete;
    QBDatabaseQueue &operator=(const QBDatabaseQueue &) = delete;

    void inDatabase(const Block &block);
    void inTransaction(const TransactionBlock &block);
    void inDeferredTransaction(const TransactionBlock &block);
    void beginTransactionWithBlock(bool useDeferred, const TransactionBlock &block);
    std::optional<QBError> inSavePoint(const TransactionBlock &block);
    void close();

    bool stopOperations() const { return mStopOperations.load(); }
    void setStopOperations(bool stop) { mStopOperations.store(stop); }

    // The connection, reopened without a key when close() dropped it. Only inside a block.
    QBDatabase *database();
    // Failures of the storage met by this queue's connections, from any thread.
    const std::shared_ptr<QBStorageFailure> &storageFailures() const { return mStorageFailures; }

    const QString &path() const { return mPath; }
    void setPath(const QString &path) { mPath = path; }
    int openFlags() const { return mOpenFlags; }
    QString label() const;

private:
    QBDatabaseQueue(QString path, int flags, std::unique_ptr<QBDatabase> db, std::optional<ChildUser> user);
    static std::shared_ptr<QBDatabaseQueue> make(const QString &path, int flags, bool keyed,
                                                 const std::optional<ChildUser> &user = std::nullopt);
    // The user's identity on this thread for the guard's life; null for a database of the engine.
    std::unique_ptr<UserFileIdentity> fileIdentity() const;
    // The connection for a block: none when the user's identity could not be taken.
    QBDatabase *databaseFor(const std::unique_ptr<UserFileIdentity> &identity);
    bool refuseReentry(const char *operation) const;

    QString mPath;
    std::optional<ChildUser> mFileUser;
    std::unique_ptr<QBDatabase> mDb;
    std::shared_ptr<QBStorageFailure> mStorageFailures = std::make_shared<QBStorageFailure>();
    int mOpenFlags = QBDatabase::kDefaultOpenFlags;
    std::atomic<bool> mStopOperations{false};
    std::unique_ptr<SerialQueue> mQueue; // last: drained before the connection goes
};
