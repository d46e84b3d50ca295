#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>

#include <sqlite3.h>

#include <memory>

class QBResultSet;
class QBStatement;
class QObject;

// The null marker: what a NULL column reads as, and one way to bind NULL.
inline QVariant QBNull()
{
    return QVariant::fromValue(nullptr);
}

// What a result set asks of the connection that made it (QBDatabase), so the two need not know
// each other's class.
class QBResultSetParent {
public:
    virtual int lastErrorCode() const = 0;
    virtual bool hasDateFormatter() const = 0;
    virtual QDateTime dateFromString(const QString &text) const = 0;
    virtual void resultSetDidClose(QBResultSet *resultSet) = 0;

protected:
    ~QBResultSetParent() = default;
};

// The rows of one query, read one at a time with next(). Owned by the caller; the connection
// only refers to it, and closing the connection closes it. Reads after close give empty values.
class QBResultSet {
public:
    static std::unique_ptr<QBResultSet> resultSetWithStatement(const std::shared_ptr<QBStatement> &statement,
                                                               QBResultSetParent *parentDatabase);
    ~QBResultSet();
    QBResultSet(const QBResultSet &) = delete;
    QBResultSet &operator=(const QBResultSet &) = delete;

    bool next();
    bool hasAnotherRow() const;
    void close();

    int columnCount() const;
    QString columnNameForIndex(int index) const;
    int columnIndexForName(const QString &name) const;
    const QHash<QString, int> &columnNameToIndexMap() const;

    int intForColumnIndex(int index) const;
    int intForColumn(const QString &name) const { return intForColumnIndex(columnIndexForName(name)); }
    qint64 longForColumnIndex(int index) const;
    qint64 longForColumn(const QString &name) const { return longForColumnIndex(columnIndexForName(name)); }
    qint64 longLongIntForColumnIndex(int index) const { return longForColumnIndex(index); }
    qint64 longLongIntForColumn(const QString &name) const { return longForColumn(name); }
    quint64 unsignedLongLongIntForColumnIndex(int index) const { return quint64(longForColumnIndex(index)); }
    quint64 unsignedLongLongIntForColumn(const QString &name) const { return quint64(longForColumn(name)); }
    bool boolForColumnIndex(int index) const { return intForColumnIndex(index) != 0; }
    bool boolForColumn(const QString &name) const { return intForColumn(name) != 0; }
    double doubleForColumnIndex(int index) const;
    double doubleForColumn(const QString &name) const
    {
        return doubleForColumnIndex(columnIndexForName(name));
    }
    QString stringForColumnIndex(int index) const;
    QString stringForColumn(const QString &name) const
    {
        return stringForColumnIndex(columnIndexForName(name));
    }
    // SQLite's own bytes, valid until the next step or reset.
    const char *UTF8StringForColumnIndex(int index) const;
    const char *UTF8StringForColumnName(const QString &name) const
    {
        return UTF8StringForColumnIndex(columnIndexForName(name));
    }
    QByteArray dataForColumnIndex(int index) const;
    QByteArray dataForColumn(const QString &name) const
    {
        return dataForColumnIndex(columnIndexForName(name));
    }
    // A view of SQLite's blob, valid until the next step or reset.
    QByteArray dataNoCopyForColumnIndex(int index) const;
    QByteArray dataNoCopyForColumn(const QString &name) const
    {
        return dataNoCopyForColumnIndex(columnIndexForName(name));
    }
    QDateTime dateForColumnIndex(int index) const;
    QDateTime dateForColumn(const QString &name) const
    {
        return dateForColumnIndex(columnIndexForName(name));
    }
    bool columnIndexIsNull(int index) const;
    bool columnIsNull(const QString &name) const { return columnIndexIsNull(columnIndexForName(name)); }
    QVariant objectForColumnIndex(int index) const;
    QVariant objectForColumnName(const QString &name) const
    {
        return objectForColumnIndex(columnIndexForName(name));
    }
    QVariant operator[](int index) const { return objectForColumnIndex(index); }
    QVariant operator[](const QString &name) const { return objectForColumnName(name); }

    QVariantMap resultDictionary() const;
    QVariantMap resultDict() const;
    void kvcMagic(QObject *object) const;

    const QString &query() const { return mQuery; }
    void setQuery(const QString &query) { mQuery = query; }
    const std::shared_ptr<QBStatement> &statement() const { return mStatement; }
    void setStatement(std::shared_ptr<QBStatement> statement) { mStatement = std::move(statement); }
    void setParentDB(QBResultSetParent *parent) { mParentDB = parent; }

private:
    QBResultSet(std::shared_ptr<QBStatement> statement, QBResultSetParent *parent);
    sqlite3_stmt *handle() const;
    bool validColumn(int index) const;

    QBResultSetParent *mParentDB = nullptr;
    std::shared_ptr<QBStatement> mStatement;
    QString mQuery;
    mutable QHash<QString, int> mColumnNameToIndexMap;
    mutable bool mColumnMapBuilt = false;
};
