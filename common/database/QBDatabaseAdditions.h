#pragma once

#include "common/database/QBDatabase.h"
#include "common/database/QBResultSet.h"

#include <memory>

// One-value queries, schema checks and header fields over a connection. A failing query gives
// the empty value of its type; callers that must tell empty from failed read lastErrorCode().

// The first column of the first row as a variant (invalid when there is no row).
QVariant valueForQueryWithArguments(QBDatabase &db, const QString &sql, const QVariantList &arguments,
                                    QVariant (*read)(const QBResultSet &));

namespace qbdb_detail {
QVariant readString(const QBResultSet &rs);
QVariant readInt(const QBResultSet &rs);
QVariant readLong(const QBResultSet &rs);
QVariant readBool(const QBResultSet &rs);
QVariant readDouble(const QBResultSet &rs);
QVariant readData(const QBResultSet &rs);
QVariant readDate(const QBResultSet &rs);
} // namespace qbdb_detail

template <typename... Args> QString stringForQuery(QBDatabase &db, const QString &sql, Args &&...args)
{
    return valueForQueryWithArguments(db, sql, qbdb_detail::toArguments(std::forward<Args>(args)...),
                                      &qbdb_detail::readString)
        .toString();
}

template <typename... Args> int intForQuery(QBDatabase &db, const QString &sql, Args &&...args)
{
    return valueForQueryWithArguments(db, sql, qbdb_detail::toArguments(std::forward<Args>(args)...),
                                      &qbdb_detail::readInt)
        .toInt();
}

template <typename... Args> qint64 longForQuery(QBDatabase &db, const QString &sql, Args &&...args)
{
    return valueForQueryWithArguments(db, sql, qbdb_detail::toArguments(std::forward<Args>(args)...),
                                      &qbdb_detail::readLong)
        .toLongLong();
}

template <typename... Args> bool boolForQuery(QBDatabase &db, const QString &sql, Args &&...args)
{
    return valueForQueryWithArguments(db, sql, qbdb_detail::toArguments(std::forward<Args>(args)...),
                                      &qbdb_detail::readBool)
        .toBool();
}

template <typename... Args> double doubleForQuery(QBDatabase &db, const QString &sql, Args &&...args)
{
    return valueForQueryWithArguments(db, sql, qbdb_detail::toArguments(std::forward<Args>(args)...),
                                      &qbdb_detail::readDouble)
        .toDouble();
}

template <typename... Args> QByteArray dataForQuery(QBDatabase &db, const QString &sql, Args &&...args)
{
    return valueForQueryWithArguments(db, sql, qbdb_detail::toArguments(std::forward<Args>(args)...),
                                      &qbdb_detail::readData)
        .toByteArray();
}

template <typename... Args> QDateTime dateForQuery(QBDatabase &db, const QString &sql, Args &&...args)
{
    return valueForQueryWithArguments(db, sql, qbdb_detail::toArguments(std::forward<Args>(args)...),
                                      &qbdb_detail::readDate)
        .toDateTime();
}

bool tableExists(QBDatabase &db, const QString &tableName);
std::unique_ptr<QBResultSet> getSchema(QBDatabase &db);
std::unique_ptr<QBResultSet> getTableSchema(QBDatabase &db, const QString &tableName);
bool columnExistsInTableWithName(QBDatabase &db, const QString &columnName, const QString &tableName);
bool columnExistsColumnName(QBDatabase &db, const QString &tableName, const QString &columnName);
quint32 applicationID(QBDatabase &db);
void setApplicationID(QBDatabase &db, quint32 appID);
QString applicationIDString(QBDatabase &db);
void setApplicationIDString(QBDatabase &db, const QString &text);
quint32 userVersion(QBDatabase &db);
void setUserVersion(QBDatabase &db, quint32 version);
bool validateSQL(QBDatabase &db, const QString &sql, QBError *error = nullptr);
