#include "common/database/QBResultSet.h"

#include "common/database/QBStatement.h"

#include <QObject>
#include <QTimeZone>

std::unique_ptr<QBResultSet>
QBResultSet::resultSetWithStatement(const std::shared_ptr<QBStatement> &statement,
                                    QBResultSetParent *parentDatabase)
{
    if (!statement || statement->inUse()) {
        qWarning("Invalid parameter not satisfying: %s", "![statement inUse]");
        return nullptr;
    }
    statement->setInUse(true);
    return std::unique_ptr<QBResultSet>(new QBResultSet(statement, parentDatabase));
}

QBResultSet::QBResultSet(std::shared_ptr<QBStatement> statement, QBResultSetParent *parent)
    : mParentDB(parent), mStatement(std::move(statement))
{
}

QBResultSet::~QBResultSet()
{
    close();
}

sqlite3_stmt *QBResultSet::handle() const
{
    return mStatement ? mStatement->statement() : nullptr;
}

bool QBResultSet::validColumn(int index) const
{
    return handle() && index >= 0 && index < sqlite3_column_count(handle());
}

bool QBResultSet::next()
{
    sqlite3_stmt *statement = handle();
    if (!statement)
        return false;
    if (sqlite3_step(statement) == SQLITE_ROW)
        return true;
    close();
    return false;
}

bool QBResultSet::hasAnotherRow() const
{
    return mParentDB && mParentDB->lastErrorCode() == SQLITE_ROW;
}

void QBResultSet::close()
{
    if (mStatement) {
        mStatement->reset();
        mStatement.reset();
    }
    if (mParentDB) {
        mParentDB->resultSetDidClose(this);
        mParentDB = nullptr;
    }
}

int QBResultSet::columnCount() const
{
    return handle() ? sqlite3_column_count(handle()) : 0;
}

QString QBResultSet::columnNameForIndex(int index) const
{
    if (!validColumn(index))
        return {};
    return QString::fromUtf8(sqlite3_column_name(handle(), index));
}

const QHash<QString, int> &QBResultSet::columnNameToIndexMap() const
{
    if (!mColumnMapBuilt && handle()) {
        const int count = sqlite3_column_count(handle());
        for (int i = 0; i < count; ++i)
            mColumnNameToIndexMap.insert(QString::fromUtf8(sqlite3_column_name(handle(), i)).toLower(), i);
        mColumnMapBuilt = true;
    }
    return mColumnNameToIndexMap;
}

int QBResultSet::columnIndexForName(const QString &name) const
{
    return columnNameToIndexMap().value(name.toLower(), -1);
}

int QBResultSet::intForColumnIndex(int index) const
{
    return validColumn(index) ? sqlite3_column_int(handle(), index) : 0;
}

qint64 QBResultSet::longForColumnIndex(int index) const
{
    return validColumn(index) ? sqlite3_column_int64(handle(), index) : 0;
}

double QBResultSet::doubleForColumnIndex(int index) const
{
    return validColumn(index) ? sqlite3_column_double(handle(), index) : 0.0;
}

bool QBResultSet::columnIndexIsNull(int index) const
{
    return !validColumn(index) || sqlite3_column_type(handle(), index) == SQLITE_NULL;
}

QString QBResultSet::stringForColumnIndex(int index) const
{
    if (columnIndexIsNull(index))
        return {};
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(handle(), index));
    if (!text)
        return {};
    return QString::fromUtf8(text, sqlite3_column_bytes(handle(), index));
}

const char *QBResultSet::UTF8StringForColumnIndex(int index) const
{
    if (columnIndexIsNull(index))
        return nullptr;
    return reinterpret_cast<const char *>(sqlite3_column_text(handle(), index));
}

QByteArray QBResultSet::dataForColumnIndex(int index) const
{
    if (columnIndexIsNull(index))
        return {};
    const void *bytes = sqlite3_column_blob(handle(), index);
    const int size = sqlite3_column_bytes(handle(), index);
    if (!bytes || size <= 0)
        return {};
    return QByteArray(static_cast<const char *>(bytes), size);
}

QByteArray QBResultSet::dataNoCopyForColumnIndex(int index) const
{
    if (columnIndexIsNull(index))
        return {};
    const void *bytes = sqlite3_column_blob(handle(), index);
    const int size = sqlite3_column_bytes(handle(), index);
    if (!bytes || size <= 0)
        return QByteArray("");
    return QByteArray::fromRawData(static_cast<const char *>(bytes), size);
}

QDateTime QBResultSet::dateForColumnIndex(int index) const
{
    if (columnIndexIsNull(index))
        return {};
    if (mParentDB && mParentDB->hasDateFormatter())
        return mParentDB->dateFromString(stringForColumnIndex(index));
    const double seconds = doubleForColumnIndex(index);
    return QDateTime::fromMSecsSinceEpoch(qRound64(seconds * 1000.0), QTimeZone::utc());
}

QVariant QBResultSet::objectForColumnIndex(int index) const
{
    if (!validColumn(index))
        return {};
    QVariant value;
    switch (sqlite3_column_type(handle(), index)) {
    case SQLITE_INTEGER:
        value = QVariant::fromValue(qlonglong(longForColumnIndex(index)));
        break;
    case SQLITE_FLOAT:
        value = QVariant::fromValue(doubleForColumnIndex(index));
        break;
    case SQLITE_BLOB: {
        const QByteArray data = dataForColumnIndex(index);
        if (!data.isNull())
            value = data;
        break;
    }
    default: {
        const QString text = stringForColumnIndex(index);
        if (!text.isNull())
            value = text;
        break;
    }
    }
    return value.isValid() ? value : QBNull();
}

QVariantMap QBResultSet::resultDictionary() const
{
    if (!handle() || sqlite3_data_count(handle()) == 0)
        return {};
    QVariantMap row;
    const int count = columnCount();
    for (int i = 0; i < count; ++i)
        row.insert(columnNameForIndex(i), objectForColumnIndex(i));
    return row;
}

QVariantMap QBResultSet::resultDict() const
{
    if (!handle() || sqlite3_data_count(handle()) == 0)
        return {};
    QVariantMap row;
    const auto &map = columnNameToIndexMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        row.insert(it.key(), objectForColumnIndex(it.value()));
    return row;
}

void QBResultSet::kvcMagic(QObject *object) const
{
    if (!object || !handle())
        return;
    const int count = columnCount();
    for (int i = 0; i < count; ++i) {
        const char *text = UTF8StringForColumnIndex(i);
        if (!text)
            continue;
        object->setProperty(sqlite3_column_name(handle(), i), QString::fromUtf8(text));
    }
}
