#include "common/database/QBDatabase.h"

#include "common/database/QBResultSet.h"
#include "common/database/QBStatement.h"
#include "common/platform/BuiltInSecrets.h"
#include "common/logging/ZPBackupProgressLogger.h"

#include <QFile>
#include <QLocale>
#include <QTimeZone>

#include <thread>

#include <cstdio>

namespace {
std::atomic<long> gSavePointCounter{0};

// Clears the in-use guard however the execute call leaves.
class ExecutingGuard {
public:
    explicit ExecutingGuard(std::atomic<bool> &flag) : mFlag(flag) {}
    ~ExecutingGuard() { mFlag = false; }
    ExecutingGuard(const ExecutingGuard &) = delete;
    ExecutingGuard &operator=(const ExecutingGuard &) = delete;

private:
    std::atomic<bool> &mFlag;
};

QString escapeSavePointName(const QString &name)
{
    QString escaped = name;
    return escaped.replace(QLatin1Char('\''), QStringLiteral("''"));
}

void QBDBBlockSQLiteCallBackFunction(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    auto *block = static_cast<QBDatabase::FunctionBlock *>(sqlite3_user_data(context));
    try {
        (*block)(context, argc, argv);
    } catch (const std::exception &e) {
        sqlite3_result_error(context, e.what(), -1);
    } catch (...) {
        sqlite3_result_error(context, "SQL function failed", -1);
    }
}

int QBDBExecuteBulkSQLCallback(void *context, int columns, char **values, char **names)
{
    const auto *block = static_cast<const QBDatabase::ResultBlock *>(context);
    QVariantMap row;
    for (int i = 0; i < columns; ++i) {
        const QString name = QString::fromUtf8(names[i]);
        row.insert(name, values[i] ? QVariant(QString::fromUtf8(values[i])) : QBNull());
    }
    try {
        return (*block)(row);
    } catch (...) {
        return 1;
    }
}
} // namespace

bool QBIsNull(const QVariant &value)
{
    return !value.isValid() || value.metaType().id() == QMetaType::Nullptr;
}

QBDateFormatter::QBDateFormatter(QString pattern) : mPattern(std::move(pattern)) {}

QString QBDateFormatter::stringFromDate(const QDateTime &date) const
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(date.toUTC(), mPattern);
}

QDateTime QBDateFormatter::dateFromString(const QString &text) const
{
    QDateTime date = QLocale(QLocale::English, QLocale::UnitedStates).toDateTime(text, mPattern);
    if (!date.isValid())
        return {};
    date.setTimeZone(QTimeZone::utc());
    return date;
}

std::unique_ptr<QBDatabase> QBDatabase::databaseWithPath(const QString &path)
{
    return std::make_unique<QBDatabase>(path);
}

QBDatabase::QBDatabase() : QBDatabase(QString()) {}

QBDatabase::QBDatabase(const QString &path) : mDatabasePath(path)
{
    if (!isSQLiteThreadSafe())
        qFatal("The SQLite library was built without thread safety; refusing to make a connection.");
}

QBDatabase::~QBDatabase()
{
    close();
}

QByteArray QBDatabase::sqlitePath() const
{
    if (mDatabasePath.isNull())
        return QByteArrayLiteral(":memory:");
    if (mDatabasePath.isEmpty())
        return QByteArrayLiteral("");
    return QFile::encodeName(mDatabasePath);
}

QString QBDatabase::description() const
{
    return QStringLiteral("<QBDatabase: 0x%1>").arg(quintptr(this), 0, 16);
}

bool QBDatabase::goodConnection()
{
    if (!mDb)
        return false;
    auto rs = executeQuery(QStringLiteral("select name from sqlite_master where type='table'"));
    if (!rs)
        return false;
    rs->close();
    return true;
}

bool QBDatabase::open()
{
    if (mDb)
        return true;
    if (sqlite3_open(sqlitePath().constData(), &mDb) != SQLITE_OK) {
        sqlite3_close(mDb);
        mDb = nullptr;
        return false;
    }
    installBusyHandler();
    if (!setKeyWithData(BuiltInSecrets::databaseKey())) {
        ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
            QStringLiteral("SetKey Value: %1 Last error Message: %2  Error Code:  %3")
                .arg(0)
                .arg(lastErrorMessage())
                .arg(lastErrorCode()),
            true);
    }
    return true;
}

bool QBDatabase::openWithOutKey()
{
    return openWithFlags(kDefaultOpenFlags);
}

bool QBDatabase::openWithFlags(int flags)
{
    if (mDb)
        return true;
    if (sqlite3_open_v2(sqlitePath().constData(), &mDb, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(mDb);
        mDb = nullptr;
        return false;
    }
    installBusyHandler();
    return true;
}

bool QBDatabase::close()
{
    clearCachedStatements();
    closeOpenResultSets();
    if (!mDb)
        return true;
    const int rc = sqlite3_close(mDb);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        bool finalizedAny = false;
        while (sqlite3_stmt *statement = sqlite3_next_stmt(mDb, nullptr)) {
            sqlite3_finalize(statement);
            finalizedAny = true;
        }
        if (finalizedAny)
            sqlite3_close(mDb);
    }
    mDb = nullptr;
    mInTransaction = false;
    return true;
}

bool QBDatabase::applyKey(const QByteArray &key, bool rekeying)
{
    if (!mDb || key.isNull())
        return false;
    const int rc = rekeying ? sqlite3_rekey(mDb, key.constData(), int(key.size()))
                            : sqlite3_key(mDb, key.constData(), int(key.size()));
    return rc == SQLITE_OK;
}

bool QBDatabase::setKey(const QString &key)
{
    QByteArray bytes = key.toUtf8();
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return setKeyWithData(bytes);
}

bool QBDatabase::setKeyWithData(const QByteArray &key)
{
    return applyKey(key, false);
}

bool QBDatabase::rekey(const QString &key)
{
    QByteArray bytes = key.toUtf8();
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return rekeyWithData(bytes);
}

bool QBDatabase::rekeyWithData(const QByteArray &key)
{
    return applyKey(key, true);
}

bool QBDatabase::removeKey()
{
    // SQLCipher refuses a rekey to the empty key, so the content is exported into a plain file
    // that then takes the keyed file's place; the connection goes on with the plain file.
    if (!mDb || mDatabasePath.isEmpty() || hasOpenResultSets())
        return false;
    const QString plainPath = mDatabasePath + QStringLiteral(".plain");
    QFile::remove(plainPath);
    if (!executeUpdate(QStringLiteral("ATTACH DATABASE ? AS plaintext KEY ''"), plainPath))
        return false;
    auto exported = executeQuery(QStringLiteral("SELECT sqlcipher_export('plaintext')"));
    const bool ok = exported && exported->next();
    exported.reset();
    const int version = [&] {
        auto rs = executeQuery(QStringLiteral("PRAGMA user_version"));
        return rs && rs->next() ? rs->intForColumnIndex(0) : 0;
    }();
    const bool copiedVersion =
        executeStatements(QStringLiteral("PRAGMA plaintext.user_version = %1;").arg(version));
    executeUpdate(QStringLiteral("DETACH DATABASE plaintext"));
    if (!ok || !copiedVersion) {
        QFile::remove(plainPath);
        return false;
    }
    close();
    const QByteArray target = QFile::encodeName(mDatabasePath);
    if (::rename(QFile::encodeName(plainPath).constData(), target.constData()) != 0) {
        QFile::remove(plainPath);
        openWithOutKey();
        return false;
    }
    QFile::remove(mDatabasePath + QStringLiteral("-wal"));
    QFile::remove(mDatabasePath + QStringLiteral("-shm"));
    return openWithOutKey();
}

bool QBDatabase::setWal()
{
    return mDb && sqlite3_exec(mDb, "PRAGMA journal_mode = WAL;", nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool QBDatabase::ShrinkMemory()
{
    return mDb && sqlite3_exec(mDb, "PRAGMA shrink_memory;", nullptr, nullptr, nullptr) == SQLITE_OK;
}

int QBDatabase::busyHandler(void *context, int count)
{
    auto *self = static_cast<QBDatabase *>(context);
    const auto now = std::chrono::steady_clock::now();
    if (count == 0) {
        self->mStartBusyRetryTime = now;
        return 1;
    }
    const std::chrono::duration<double> waited = now - self->mStartBusyRetryTime;
    if (waited.count() < self->mMaxBusyRetryTimeInterval) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return 1;
    }
    return 0;
}

void QBDatabase::installBusyHandler()
{
    if (!mDb)
        return;
    if (mMaxBusyRetryTimeInterval > 0)
        sqlite3_busy_handler(mDb, &QBDatabase::busyHandler, this);
    else
        sqlite3_busy_handler(mDb, nullptr, nullptr);
}

void QBDatabase::setMaxBusyRetryTimeInterval(double seconds)
{
    mMaxBusyRetryTimeInterval = seconds;
    installBusyHandler();
}

void QBDatabase::warnNotOpen() const
{
    if (mCrashOnErrors)
        qFatal("The QBDatabase %s is not open.", qPrintable(description()));
}

void QBDatabase::warnInUse() const
{
    if (mCrashOnErrors)
        qFatal("The QBDatabase %s is currently in use.", qPrintable(description()));
}

bool QBDatabase::bindObjectToColumnInStatement(const QVariant &value, int column, sqlite3_stmt *statement)
{
    if (QBIsNull(value))
        return sqlite3_bind_null(statement, column) == SQLITE_OK;
    switch (value.metaType().id()) {
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        if (bytes.isNull())
            return sqlite3_bind_null(statement, column) == SQLITE_OK;
        if (bytes.isEmpty())
            return sqlite3_bind_zeroblob(statement, column, 0) == SQLITE_OK;
        return sqlite3_bind_blob(statement, column, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT) ==
               SQLITE_OK;
    }
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (mDateFormat) {
            const QByteArray text = mDateFormat->stringFromDate(date).toUtf8();
            return sqlite3_bind_text(statement, column, text.constData(), int(text.size()),
                                     SQLITE_TRANSIENT) == SQLITE_OK;
        }
        return sqlite3_bind_double(statement, column, double(date.toMSecsSinceEpoch()) / 1000.0) == SQLITE_OK;
    }
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
        return sqlite3_bind_int(statement, column, value.toInt() != 0 ? 1 : 0) == SQLITE_OK;
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
        return sqlite3_bind_int(statement, column, value.toInt()) == SQLITE_OK;
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return sqlite3_bind_int64(statement, column, value.toLongLong()) == SQLITE_OK;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return sqlite3_bind_int64(statement, column, qint64(value.toULongLong())) == SQLITE_OK;
    case QMetaType::Float:
    case QMetaType::Double:
        return sqlite3_bind_double(statement, column, value.toDouble()) == SQLITE_OK;
    case QMetaType::QString: {
        const QString string = value.toString();
        if (string.isNull())
            return sqlite3_bind_null(statement, column) == SQLITE_OK;
        const QByteArray text = string.toUtf8();
        return sqlite3_bind_text(statement, column, text.constData(), int(text.size()), SQLITE_TRANSIENT) ==
               SQLITE_OK;
    }
    default: {
        const QByteArray text = value.toString().toUtf8();
        return sqlite3_bind_text(statement, column, text.constData(), int(text.size()), SQLITE_TRANSIENT) ==
               SQLITE_OK;
    }
    }
}

bool QBDatabase::bindArguments(sqlite3_stmt *statement, const QVariantList *array,
                               const QVariantMap *dictionary, const QVariantList *values)
{
    const int count = sqlite3_bind_parameter_count(statement);
    int bound = 0;
    if (dictionary) {
        for (auto it = dictionary->cbegin(); it != dictionary->cend(); ++it) {
            const QByteArray name = ':' + it.key().toUtf8();
            const int index = sqlite3_bind_parameter_index(statement, name.constData());
            if (index > 0) {
                bindObjectToColumnInStatement(it.value(), index, statement);
                ++bound;
            }
        }
        return bound == count;
    }
    qsizetype arrayIndex = 0;
    qsizetype valueIndex = 0;
    while (bound < count) {
        QVariant value;
        if (array && arrayIndex < array->size())
            value = array->at(arrayIndex++);
        else if (values && valueIndex < values->size())
            value = values->at(valueIndex++);
        else
            break;
        ++bound;
        bindObjectToColumnInStatement(value, bound, statement);
    }
    return bound == count;
}

std::unique_ptr<QBResultSet> QBDatabase::executeQueryWithArgumentsInArray(const QString &sql,
                                                                          const QVariantList &arguments)
{
    return executeQueryWithArgumentsInArrayOrDictionaryOrVAList(sql, &arguments, nullptr, nullptr);
}

std::unique_ptr<QBResultSet> QBDatabase::executeQueryWithParameterDictionary(const QString &sql,
                                                                             const QVariantMap &arguments)
{
    return executeQueryWithArgumentsInArrayOrDictionaryOrVAList(sql, nullptr, &arguments, nullptr);
}

std::unique_ptr<QBResultSet> QBDatabase::executeQueryWithArgumentsInArrayOrDictionaryOrVAList(
    const QString &sql, const QVariantList *array, const QVariantMap *dictionary, const QVariantList *values)
{
    if (!mDb) {
        warnNotOpen();
        return nullptr;
    }
    if (mIsExecutingStatement.exchange(true)) {
        warnInUse();
        return nullptr;
    }
    ExecutingGuard guard(mIsExecutingStatement);

    std::shared_ptr<QBStatement> cached = mShouldCacheStatements ? cachedStatementForQuery(sql) : nullptr;
    sqlite3_stmt *statement = nullptr;
    if (cached) {
        statement = cached->statement();
        cached->reset();
    } else {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(mDb, text.constData(), -1, &statement, nullptr) != SQLITE_OK || !statement) {
            sqlite3_finalize(statement);
            if (mCrashOnErrors)
                qFatal("DB Error: %d \"%s\"", lastErrorCode(), qPrintable(lastErrorMessage()));
            return nullptr;
        }
    }
    if (!bindArguments(statement, array, dictionary, values)) {
        if (cached)
            cached->reset();
        else
            sqlite3_finalize(statement);
        return nullptr;
    }
    std::shared_ptr<QBStatement> wrapper = cached;
    if (!wrapper) {
        wrapper = std::make_shared<QBStatement>(statement);
        if (mShouldCacheStatements && !sql.isEmpty())
            setCachedStatementForQuery(wrapper, sql);
    }
    auto resultSet = QBResultSet::resultSetWithStatement(wrapper, this);
    if (!resultSet)
        return nullptr;
    resultSet->setQuery(sql);
    mOpenResultSets.insert(resultSet.get());
    wrapper->setUseCount(wrapper->useCount() + 1);
    return resultSet;
}

bool QBDatabase::executeUpdateWithArgumentsInArray(const QString &sql, const QVariantList &arguments)
{
    return executeUpdateErrorWithArgumentsInArrayOrDictionaryOrVAList(sql, nullptr, &arguments, nullptr,
                                                                      nullptr);
}

bool QBDatabase::executeUpdateWithParameterDictionary(const QString &sql, const QVariantMap &arguments)
{
    return executeUpdateErrorWithArgumentsInArrayOrDictionaryOrVAList(sql, nullptr, nullptr, &arguments,
                                                                      nullptr);
}

bool QBDatabase::executeUpdateErrorWithArgumentsInArrayOrDictionaryOrVAList(const QString &sql,
                                                                            QBError *error,
                                                                            const QVariantList *array,
                                                                            const QVariantMap *dictionary,
                                                                            const QVariantList *values)
{
    if (!mDb) {
        warnNotOpen();
        return false;
    }
    if (mIsExecutingStatement.exchange(true)) {
        warnInUse();
        return false;
    }
    ExecutingGuard guard(mIsExecutingStatement);

    std::shared_ptr<QBStatement> cached = mShouldCacheStatements ? cachedStatementForQuery(sql) : nullptr;
    sqlite3_stmt *statement = nullptr;
    if (cached) {
        statement = cached->statement();
        cached->reset();
    } else {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(mDb, text.constData(), -1, &statement, nullptr) != SQLITE_OK || !statement) {
            sqlite3_finalize(statement);
            if (error)
                *error = errorWithMessage(lastErrorMessage());
            if (mCrashOnErrors)
                qFatal("DB Error: %d \"%s\"", lastErrorCode(), qPrintable(lastErrorMessage()));
            return false;
        }
    }
    auto release = [&] {
        if (cached)
            cached->reset();
        else
            sqlite3_finalize(statement);
    };
    if (!bindArguments(statement, array, dictionary, values)) {
        release();
        return false;
    }
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE && rc != SQLITE_OK && rc != SQLITE_ROW)
        noteFailure(rc);
    if (rc == SQLITE_ROW) {
        const QString report =
            QStringLiteral("A executeUpdate is being called with a query string '%1'").arg(sql);
        if (mCrashOnErrors)
            qFatal("%s", qPrintable(report));
        qWarning("%s", qPrintable(report));
        release();
        return false;
    }
    if (cached) {
        cached->setUseCount(cached->useCount() + 1);
        cached->reset();
    } else if (mShouldCacheStatements && !sql.isEmpty()) {
        auto wrapper = std::make_shared<QBStatement>(statement);
        setCachedStatementForQuery(wrapper, sql);
        wrapper->setUseCount(wrapper->useCount() + 1);
        wrapper->reset();
    } else {
        sqlite3_finalize(statement);
    }
    return rc == SQLITE_DONE || rc == SQLITE_OK;
}

bool QBDatabase::executeStatements(const QString &sql)
{
    return executeStatementsWithResultBlock(sql, nullptr);
}

bool QBDatabase::executeStatementsWithResultBlock(const QString &sql, const ResultBlock &block)
{
    if (!mDb)
        return false;
    const QByteArray text = sql.toUtf8();
    char *message = nullptr;
    const int rc = sqlite3_exec(mDb, text.constData(), block ? &QBDBExecuteBulkSQLCallback : nullptr,
                                block ? const_cast<ResultBlock *>(&block) : nullptr, &message);
    sqlite3_free(message);
    if (rc != SQLITE_OK)
        noteFailure(rc);
    return rc == SQLITE_OK;
}

qint64 QBDatabase::lastInsertRowId()
{
    if (!mDb || mIsExecutingStatement.exchange(true))
        return 0;
    ExecutingGuard guard(mIsExecutingStatement);
    return sqlite3_last_insert_rowid(mDb);
}

int QBDatabase::changes()
{
    if (!mDb || mIsExecutingStatement.exchange(true))
        return 0;
    ExecutingGuard guard(mIsExecutingStatement);
    return sqlite3_changes(mDb);
}

bool QBDatabase::beginTransaction()
{
    const bool ok = executeUpdate(QStringLiteral("begin exclusive transaction"));
    if (ok)
        mInTransaction = true;
    return ok;
}

bool QBDatabase::beginDeferredTransaction()
{
    const bool ok = executeUpdate(QStringLiteral("begin deferred transaction"));
    if (ok)
        mInTransaction = true;
    return ok;
}

bool QBDatabase::commit()
{
    const bool ok = executeUpdate(QStringLiteral("commit transaction"));
    if (ok)
        mInTransaction = false;
    return ok;
}

bool QBDatabase::rollback()
{
    const bool ok = executeUpdate(QStringLiteral("rollback transaction"));
    if (ok)
        mInTransaction = false;
    return ok;
}

bool QBDatabase::startSavePointWithName(const QString &name, QBError *error)
{
    if (name.isNull()) {
        qWarning("Invalid parameter not satisfying: %s", "name");
        return false;
    }
    if (executeUpdate(QStringLiteral("savepoint '%1';").arg(escapeSavePointName(name))))
        return true;
    if (error)
        *error = lastError();
    return false;
}

bool QBDatabase::releaseSavePointWithName(const QString &name, QBError *error)
{
    if (name.isNull()) {
        qWarning("Invalid parameter not satisfying: %s", "name");
        return false;
    }
    if (executeUpdate(QStringLiteral("release savepoint '%1';").arg(escapeSavePointName(name))))
        return true;
    if (error)
        *error = lastError();
    return false;
}

bool QBDatabase::rollbackToSavePointWithName(const QString &name, QBError *error)
{
    if (name.isNull()) {
        qWarning("Invalid parameter not satisfying: %s", "name");
        return false;
    }
    if (executeUpdate(
            QStringLiteral("rollback transaction to savepoint '%1';").arg(escapeSavePointName(name))))
        return true;
    if (error)
        *error = lastError();
    return false;
}

std::optional<QBError> QBDatabase::inSavePoint(const SavePointBlock &block)
{
    const QString name = QStringLiteral("dbSavePoint%1").arg(gSavePointCounter++);
    QBError error;
    if (!startSavePointWithName(name, &error))
        return error;
    bool shouldRollback = false;
    if (block)
        block(&shouldRollback);
    std::optional<QBError> result;
    if (shouldRollback && !rollbackToSavePointWithName(name, &error))
        result = error;
    if (!releaseSavePointWithName(name, &error))
        result = error;
    return result;
}

QString QBDatabase::lastErrorMessage() const
{
    return QString::fromUtf8(sqlite3_errmsg(mDb));
}

int QBDatabase::lastErrorCode() const
{
    return sqlite3_errcode(mDb);
}

bool QBDatabase::hadError() const
{
    const int code = lastErrorCode();
    return code > SQLITE_OK && code < SQLITE_ROW;
}

QBError QBDatabase::errorWithMessage(const QString &message) const
{
    return QBError{QStringLiteral("QBDatabase"), lastErrorCode(), message};
}

QBError QBDatabase::lastError() const
{
    return errorWithMessage(lastErrorMessage());
}

QBDateFormatter QBDatabase::storeableDateFormat(const QString &pattern)
{
    return QBDateFormatter(pattern);
}

QDateTime QBDatabase::dateFromString(const QString &text) const
{
    return mDateFormat ? mDateFormat->dateFromString(text) : QDateTime();
}

QString QBDatabase::stringFromDate(const QDateTime &date) const
{
    return mDateFormat ? mDateFormat->stringFromDate(date) : QString();
}

void QBDatabase::makeFunctionNamed(const QString &name, int maximumArguments, FunctionBlock block)
{
    if (!mDb || !block)
        return;
    mOpenFunctions.push_back(std::make_unique<FunctionBlock>(std::move(block)));
    sqlite3_create_function(mDb, name.toUtf8().constData(), maximumArguments, SQLITE_UTF8,
                            mOpenFunctions.back().get(), &QBDBBlockSQLiteCallBackFunction, nullptr, nullptr);
}

QString QBDatabase::QBDBUserVersion()
{
    return QStringLiteral("2.3");
}

quint32 QBDatabase::QBDBVersion()
{
    static const quint32 version = [] {
        QString text = QBDBUserVersion();
        if (text.split(QLatin1Char('.')).size() < 3)
            text += QStringLiteral(".0");
        return text.remove(QLatin1Char('.')).toUInt(nullptr, 16);
    }();
    return version;
}

QString QBDatabase::sqliteLibVersion()
{
    return QString::fromUtf8(sqlite3_libversion());
}

bool QBDatabase::isSQLiteThreadSafe()
{
    return sqlite3_threadsafe() != 0;
}

void QBDatabase::setShouldCacheStatements(bool on)
{
    mShouldCacheStatements = on;
    if (!on)
        mCachedStatements.clear();
}

void QBDatabase::setCachedStatements(QHash<QString, QList<std::shared_ptr<QBStatement>>> statements)
{
    mCachedStatements = std::move(statements);
}

std::shared_ptr<QBStatement> QBDatabase::cachedStatementForQuery(const QString &query) const
{
    const auto it = mCachedStatements.constFind(query);
    if (it == mCachedStatements.constEnd())
        return nullptr;
    for (const auto &statement : it.value()) {
        if (!statement->inUse())
            return statement;
    }
    return nullptr;
}

void QBDatabase::setCachedStatementForQuery(const std::shared_ptr<QBStatement> &statement,
                                            const QString &query)
{
    statement->setQuery(query);
    mCachedStatements[query].append(statement);
}

void QBDatabase::clearCachedStatements()
{
    for (const auto &set : std::as_const(mCachedStatements)) {
        for (const auto &statement : set)
            statement->close();
    }
    mCachedStatements.clear();
}

void QBDatabase::closeOpenResultSets()
{
    const QSet<QBResultSet *> snapshot = mOpenResultSets;
    for (QBResultSet *resultSet : snapshot) {
        resultSet->setParentDB(nullptr);
        resultSet->close();
        mOpenResultSets.remove(resultSet);
    }
}

void QBDatabase::resultSetDidClose(QBResultSet *resultSet)
{
    mOpenResultSets.remove(resultSet);
}

bool QBDatabase::isStorageFailure(int code)
{
    switch (code & 0xFF) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
        return true;
    default:
        return false;
    }
}

void QBDatabase::noteFailure(int code)
{
    // The connection's own message, read right after the failing call on the same thread.
    if (isStorageFailure(code))
        mStorageFailures->note(QBError{QStringLiteral("QBDatabase"), code, lastErrorMessage()});
}

void QBStorageFailure::note(const QBError &error)
{
    std::lock_guard lock(mLock);
    if (!mFirst)
        mFirst = error;
}

std::optional<QBError> QBStorageFailure::first() const
{
    std::lock_guard lock(mLock);
    return mFirst;
}

void QBStorageFailure::clear()
{
    std::lock_guard lock(mLock);
    mFirst.reset();
}
