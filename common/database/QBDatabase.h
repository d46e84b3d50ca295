#pragma once

#include "common/database/QBResultSet.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

class QBStatement;

// An error as the layer reports it: domain "QBDatabase" and SQLite's result code.
struct QBError {
    QString domain;
    int code = 0;
    QString description;
};

// The first failure of the storage itself that a connection met (full, read-only, I/O,
// corrupt), shared by the connections a queue opens in turn. Safe from any thread.
class QBStorageFailure {
public:
    void note(const QBError &error);
    std::optional<QBError> first() const;
    void clear();

private:
    mutable std::mutex mLock;
    std::optional<QBError> mFirst;
};

bool QBIsNull(const QVariant &value);

// Dates stored as text in a fixed pattern, in UTC and the "en_US" locale.
class QBDateFormatter {
public:
    explicit QBDateFormatter(QString pattern);
    const QString &pattern() const { return mPattern; }
    QString stringFromDate(const QDateTime &date) const;
    QDateTime dateFromString(const QString &text) const;

private:
    QString mPattern;
};

namespace qbdb_detail {
template <typename T> QVariant toArgument(T &&value)
{
    using D = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<D, QVariant>)
        return value;
    else if constexpr (std::is_same_v<D, std::nullptr_t>)
        return QVariant();
    else if constexpr (std::is_array_v<D> || std::is_same_v<D, const char *> || std::is_same_v<D, char *>)
        return QVariant(QString::fromUtf8(value));
    else if constexpr (std::is_same_v<D, QLatin1String> || std::is_same_v<D, QStringView>)
        return QVariant(value.toString());
    else
        return QVariant::fromValue(D(std::forward<T>(value)));
}

template <typename... Args> QVariantList toArguments(Args &&...args)
{
    QVariantList list;
    list.reserve(sizeof...(Args));
    (list.append(toArgument(std::forward<Args>(args))), ...);
    return list;
}
} // namespace qbdb_detail

// One connection to one SQLite (SQLCipher) database file. Not for two threads at once: each
// connection has one owner, a QBDatabaseQueue or one object used from one thread at a time.
// Failures come back as return values; the caller reads lastErrorCode()/lastErrorMessage().
class QBDatabase : public QBResultSetParent {
public:
    using ResultBlock = std::function<int(const QVariantMap &row)>;
    using FunctionBlock = std::function<void(sqlite3_context *context, int argc, sqlite3_value **argv)>;
    using SavePointBlock = std::function<void(bool *rollback)>;

    static constexpr int kDefaultOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

    static std::unique_ptr<QBDatabase> databaseWithPath(const QString &path);
    QBDatabase(); // in-memory
    explicit QBDatabase(const QString &path);
    ~QBDatabase();
    QBDatabase(const QBDatabase &) = delete;
    QBDatabase &operator=(const QBDatabase &) = delete;

    const QString &databasePath() const { return mDatabasePath; }
    sqlite3 *sqliteHandle() const { return mDb; }
    QByteArray sqlitePath() const;
    bool databaseExists() const { return mDb != nullptr; }
    bool goodConnection();
    QString description() const;

    bool open(); // applies the fixed database key
    bool openWithOutKey();
    bool openWithFlags(int flags);
    bool close();

    bool setKey(const QString &key);
    bool setKeyWithData(const QByteArray &key);
    bool rekey(const QString &key);
    bool rekeyWithData(const QByteArray &key);
    bool removeKey();

    bool setWal();
    bool ShrinkMemory();

    double maxBusyRetryTimeInterval() const { return mMaxBusyRetryTimeInterval; }
    void setMaxBusyRetryTimeInterval(double seconds);
    int busyRetryTimeout() const { return -1; }
    void setBusyRetryTimeout(int) {}

    // Queries: a result set before its first row, or null on failure.
    template <typename... Args> std::unique_ptr<QBResultSet> executeQuery(const QString &sql, Args &&...args)
    {
        const QVariantList values = qbdb_detail::toArguments(std::forward<Args>(args)...);
        return executeQueryWithArgumentsInArrayOrDictionaryOrVAList(sql, nullptr, nullptr, &values);
    }
    std::unique_ptr<QBResultSet> executeQueryWithArgumentsInArray(const QString &sql,
                                                                  const QVariantList &arguments);
    std::unique_ptr<QBResultSet> executeQueryWithParameterDictionary(const QString &sql,
                                                                     const QVariantMap &arguments);
    std::unique_ptr<QBResultSet>
    executeQueryWithArgumentsInArrayOrDictionaryOrVAList(const QString &sql, const QVariantList *array,
                                                         const QVariantMap *dictionary,
                                                         const QVariantList *values);

    // Updates: true when the statement ran to its end.
    template <typename... Args> bool executeUpdate(const QString &sql, Args &&...args)
    {
        const QVariantList values = qbdb_detail::toArguments(std::forward<Args>(args)...);
        return executeUpdateErrorWithArgumentsInArrayOrDictionaryOrVAList(sql, nullptr, nullptr, nullptr,
                                                                          &values);
    }
    template <typename... Args>
    bool executeUpdateWithErrorAndBindings(const QString &sql, QBError *error, Args &&...args)
    {
        const QVariantList values = qbdb_detail::toArguments(std::forward<Args>(args)...);
        return executeUpdateErrorWithArgumentsInArrayOrDictionaryOrVAList(sql, error, nullptr, nullptr,
                                                                          &values);
    }
    template <typename... Args> bool update(const QString &sql, QBError *error, Args &&...args)
    {
        return executeUpdateWithErrorAndBindings(sql, error, std::forward<Args>(args)...);
    }
    bool executeUpdateWithArgumentsInArray(const QString &sql, const QVariantList &arguments);
    bool executeUpdateWithParameterDictionary(const QString &sql, const QVariantMap &arguments);
    bool executeUpdateErrorWithArgumentsInArrayOrDictionaryOrVAList(const QString &sql, QBError *error,
                                                                    const QVariantList *array,
                                                                    const QVariantMap *dictionary,
                                                                    const QVariantList *values);

    bool executeStatements(const QString &sql);
    bool executeStatementsWithResultBlock(const QString &sql, const ResultBlock &block);

    qint64 lastInsertRowId();
    int changes();

    bool beginTransaction(); // exclusive
    bool beginDeferredTransaction();
    bool commit();
    bool rollback();
    bool inTransaction() const { return mInTransaction; }

    bool startSavePointWithName(const QString &name, QBError *error = nullptr);
    bool releaseSavePointWithName(const QString &name, QBError *error = nullptr);
    bool rollbackToSavePointWithName(const QString &name, QBError *error = nullptr);
    std::optional<QBError> inSavePoint(const SavePointBlock &block);

    QString lastErrorMessage() const;
    int lastErrorCode() const override;
    bool hadError() const;
    QBError errorWithMessage(const QString &message) const;
    QBError lastError() const;

    // Where failures of the storage itself are noted. Such a failed write loses what it carried,
    // so work that depended on it must not be reported as done: the record keeps the first one
    // for whoever decides that.
    const std::shared_ptr<QBStorageFailure> &storageFailures() const { return mStorageFailures; }
    void setStorageFailures(std::shared_ptr<QBStorageFailure> record)
    {
        mStorageFailures = std::move(record);
    }
    static bool isStorageFailure(int code);

    bool logsErrors() const { return mLogsErrors; }
    void setLogsErrors(bool on) { mLogsErrors = on; }
    bool crashOnErrors() const { return mCrashOnErrors; }
    void setCrashOnErrors(bool on) { mCrashOnErrors = on; }
    bool traceExecution() const { return mTraceExecution; }
    void setTraceExecution(bool on) { mTraceExecution = on; }
    bool checkedOut() const { return mCheckedOut; }
    void setCheckedOut(bool on) { mCheckedOut = on; }

    static QBDateFormatter storeableDateFormat(const QString &pattern);
    void setDateFormat(std::optional<QBDateFormatter> format) { mDateFormat = std::move(format); }
    bool hasDateFormatter() const override { return mDateFormat.has_value(); }
    QDateTime dateFromString(const QString &text) const override;
    QString stringFromDate(const QDateTime &date) const;

    void makeFunctionNamed(const QString &name, int maximumArguments, FunctionBlock block);

    static QString QBDBUserVersion();
    static quint32 QBDBVersion();
    static QString sqliteLibVersion();
    static bool isSQLiteThreadSafe();

    // Statement cache (off unless turned on).
    bool shouldCacheStatements() const { return mShouldCacheStatements; }
    void setShouldCacheStatements(bool on);
    const QHash<QString, QList<std::shared_ptr<QBStatement>>> &cachedStatements() const
    {
        return mCachedStatements;
    }
    void setCachedStatements(QHash<QString, QList<std::shared_ptr<QBStatement>>> statements);
    std::shared_ptr<QBStatement> cachedStatementForQuery(const QString &query) const;
    void setCachedStatementForQuery(const std::shared_ptr<QBStatement> &statement, const QString &query);
    void clearCachedStatements();

    // Result sets handed out and not closed yet.
    bool hasOpenResultSets() const { return !mOpenResultSets.isEmpty(); }
    void closeOpenResultSets();
    void resultSetDidClose(QBResultSet *resultSet) override;

    bool bindObjectToColumnInStatement(const QVariant &value, int column, sqlite3_stmt *statement);

private:
    static int busyHandler(void *context, int count);
    bool bindArguments(sqlite3_stmt *statement, const QVariantList *array, const QVariantMap *dictionary,
                       const QVariantList *values);
    void warnNotOpen() const;
    void warnInUse() const;
    void installBusyHandler();
    bool applyKey(const QByteArray &key, bool rekeying);

    sqlite3 *mDb = nullptr;
    QString mDatabasePath;
    bool mLogsErrors = true;
    bool mCrashOnErrors = false;
    void noteFailure(int code);
    std::shared_ptr<QBStorageFailure> mStorageFailures = std::make_shared<QBStorageFailure>();
    bool mTraceExecution = false;
    bool mCheckedOut = false;
    bool mShouldCacheStatements = false;
    std::atomic<bool> mIsExecutingStatement{false};
    bool mInTransaction = false;
    double mMaxBusyRetryTimeInterval = 2.0;
    std::chrono::steady_clock::time_point mStartBusyRetryTime;
    QHash<QString, QList<std::shared_ptr<QBStatement>>> mCachedStatements;
    QSet<QBResultSet *> mOpenResultSets;
    std::list<std::unique_ptr<FunctionBlock>> mOpenFunctions;
    std::optional<QBDateFormatter> mDateFormat;
};
