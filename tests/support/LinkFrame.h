#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// The engine's local link as a client sees it: each message is an 8-byte little-endian length and
// then the compact JSON of {"type", "data"}.
class LinkFrame {
public:
    static QByteArray encode(const QByteArray &body);
    static QByteArray encode(const QString &type, const QVariant &data);
    static QByteArray encode(const QString &type, const QVariantMap &data);
    // Takes every whole frame off the front of `pending`, decoded; a partial one stays for later.
    static QList<QVariantMap> takeWhole(QByteArray &pending);
};
