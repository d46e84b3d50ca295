#include "tests/support/LinkFrame.h"

#include <QJsonDocument>
#include <QtEndian>

QByteArray LinkFrame::encode(const QByteArray &body)
{
    QByteArray frame(8, '\0');
    qToLittleEndian<quint64>(quint64(body.size()), frame.data());
    return frame + body;
}

QByteArray LinkFrame::encode(const QString &type, const QVariant &data)
{
    return encode(QJsonDocument::fromVariant(
                      QVariantMap{{QStringLiteral("type"), type}, {QStringLiteral("data"), data}})
                      .toJson(QJsonDocument::Compact));
}

QByteArray LinkFrame::encode(const QString &type, const QVariantMap &data)
{
    return encode(type, QVariant(data));
}

QList<QVariantMap> LinkFrame::takeWhole(QByteArray &pending)
{
    QList<QVariantMap> frames;
    while (pending.size() >= 8) {
        const quint64 length = qFromLittleEndian<quint64>(pending.constData());
        if (quint64(pending.size() - 8) < length)
            break;
        frames << QJsonDocument::fromJson(pending.mid(8, qsizetype(length))).toVariant().toMap();
        pending.remove(0, 8 + qsizetype(length));
    }
    return frames;
}
