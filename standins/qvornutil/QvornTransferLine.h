#pragma once

#include <QList>
#include <QPair>
#include <QString>

// One report line of the engine. The element form is an XML element "item" with one attribute per
// field, values entity-encoded, always at least kMinimumLength characters (the client ignores
// shorter progress lines). The bracketed form writes the ten progress columns, each "[...]" padded
// to the width of the client's own filler column, the file name last.
class QvornTransferLine {
public:
    static constexpr int kMinimumLength = 76;

    void set(const QString &key, const QString &value);
    // A field the line does not hold yet, put last without looking for it first.
    void add(const QString &key, QString value) { mFields.append({key, std::move(value)}); }
    void reserve(qsizetype fields) { mFields.reserve(fields); }
    QString value(const QString &key) const;

    QString toElement() const;
    QString toBracketed() const;
    static QString encode(const QString &value);
    // A time of the account's listings: "yyyy/MM/dd HH:mm:ss" in the computer's time zone.
    static QString timeText(qint64 msSinceEpoch);

private:
    QList<QPair<QString, QString>> mFields;
};
