#include "common/database/QBDatabaseAdditions.h"

namespace qbdb_detail {
QVariant readString(const QBResultSet &rs)
{
    return rs.stringForColumnIndex(0);
}
QVariant readInt(const QBResultSet &rs)
{
    return rs.intForColumnIndex(0);
}
QVariant readLong(const QBResultSet &rs)
{
    return QVariant::fromValue(rs.longForColumnIndex(0));
}
QVariant readBool(const QBResultSet &rs)
{
    return rs.boolForColumnIndex(0);
}
QVariant readDouble(const QBResultSet &rs)
{
    return rs.doubleForColumnIndex(0);
}
QVariant readData(const QBResultSet &rs)
{
    return rs.dataForColumnIndex(0);
}
QVariant readDate(const QBResultSet &rs)
{
    return rs.dateForColumnIndex(0);
}
} // namespace qbdb_detail

QVariant valueForQueryWithArguments(QBDatabase &db, const QString &sql, const QVariantList &arguments,
                                    QVariant (*read)(const QBResultSet &))
{
    auto rs = db.executeQueryWithArgumentsInArrayOrDictionaryOrVAList(sql, nullptr, nullptr, &arguments);
    if (!rs || !rs->next())
        return {};
    QVariant value = read(*rs);
    rs->close();
    rs->setParentDB(nullptr);
    return value;
}

bool tableExists(QBDatabase &db, const QString &tableName)
{
    auto rs = db.executeQuery(
        QStringLiteral("select [sql] from sqlite_master where [type] = 'table' and lower(name) = ?"),
        tableName.toLower());
    if (!rs)
        return false;
    const bool found = rs->next();
    rs->close();
    return found;
}

std::unique_ptr<QBResultSet> getSchema(QBDatabase &db)
{
    return db.executeQuery(QStringLiteral("SELECT type, name, tbl_name, rootpage, sql FROM (SELECT * FROM "
                                          "sqlite_master UNION ALL SELECT * FROM "
                                          "sqlite_temp_master) WHERE type != 'meta' AND name NOT LIKE "
                                          "'sqlite_%' ORDER BY tbl_name, type DESC, name"));
}

std::unique_ptr<QBResultSet> getTableSchema(QBDatabase &db, const QString &tableName)
{
    // A pragma takes no bound values: the name goes in as a quoted literal.
    QString quoted = tableName;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return db.executeQuery(QStringLiteral("pragma table_info('%1')").arg(quoted));
}

bool columnExistsInTableWithName(QBDatabase &db, const QString &columnName, const QString &tableName)
{
    const QString column = columnName.toLower();
    auto rs = getTableSchema(db, tableName.toLower());
    if (!rs)
        return false;
    while (rs->next()) {
        if (rs->stringForColumn(QStringLiteral("name")).toLower() == column) {
            rs->close();
            return true;
        }
    }
    return false;
}

bool columnExistsColumnName(QBDatabase &db, const QString &tableName, const QString &columnName)
{
    return columnExistsInTableWithName(db, columnName, tableName);
}

namespace {
qint64 pragmaNumber(QBDatabase &db, const QString &pragma)
{
    auto rs = db.executeQuery(pragma);
    if (!rs || !rs->next())
        return 0;
    const qint64 value = rs->longLongIntForColumnIndex(0);
    rs->close();
    return value;
}

void setPragmaNumber(QBDatabase &db, const QString &pragma)
{
    auto rs = db.executeQuery(pragma);
    if (!rs)
        return;
    rs->next();
    rs->close();
}
} // namespace

quint32 applicationID(QBDatabase &db)
{
    return quint32(pragmaNumber(db, QStringLiteral("pragma application_id")));
}

void setApplicationID(QBDatabase &db, quint32 appID)
{
    setPragmaNumber(db, QStringLiteral("pragma application_id=%1").arg(qint32(appID)));
}

QString applicationIDString(QBDatabase &db)
{
    const quint32 id = applicationID(db);
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text.append(QChar(ushort((id >> shift) & 0xFF)));
    return text;
}

void setApplicationIDString(QBDatabase &db, const QString &text)
{
    if (text.size() != 4) {
        qWarning("setApplicationIDString: the text must be four characters long");
        return;
    }
    quint32 id = 0;
    for (const QChar c : text)
        id = (id << 8) | (c.unicode() & 0xFF);
    setApplicationID(db, id);
}

quint32 userVersion(QBDatabase &db)
{
    return quint32(pragmaNumber(db, QStringLiteral("pragma user_version")));
}

void setUserVersion(QBDatabase &db, quint32 version)
{
    setPragmaNumber(db, QStringLiteral("pragma user_version = %1").arg(qint32(version)));
}

bool validateSQL(QBDatabase &db, const QString &sql, QBError *error)
{
    if (!db.sqliteHandle())
        return false;
    sqlite3_stmt *statement = nullptr;
    const QByteArray text = sql.toUtf8();
    const bool ok =
        sqlite3_prepare_v2(db.sqliteHandle(), text.constData(), -1, &statement, nullptr) == SQLITE_OK;
    if (!ok && error)
        *error = QBError{QStringLiteral("Application"), db.lastErrorCode(), db.lastErrorMessage()};
    sqlite3_finalize(statement);
    return ok;
}
