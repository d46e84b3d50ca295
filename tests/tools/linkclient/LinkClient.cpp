#include "tests/tools/linkclient/LinkClient.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QtEndian>

namespace {
// Frames above this are not the engine's: the link is out of step.
constexpr quint64 kMaxFrame = 16 * 1024 * 1024;
} // namespace

bool LinkClient::connectToEngine(quint16 port, int timeoutMs)
{
    mSocket.connectToHost(QHostAddress::LocalHost, port);
    return mSocket.waitForConnected(timeoutMs);
}

bool LinkClient::send(const QString &type, const QVariantMap &data)
{
    const QByteArray body = QJsonDocument::fromVariant(
                                QVariantMap{{QStringLiteral("type"), type}, {QStringLiteral("data"), data}})
                                .toJson(QJsonDocument::Compact);
    QByteArray frame(8, '\0');
    qToLittleEndian<quint64>(quint64(body.size()), frame.data());
    frame += body;
    if (mSocket.write(frame) != frame.size())
        return false;
    return mSocket.waitForBytesWritten(5000);
}

bool LinkClient::takeFrame(QVariantMap *frame)
{
    if (mPending.size() < 8)
        return false;
    const quint64 length = qFromLittleEndian<quint64>(mPending.constData());
    if (length > kMaxFrame) {
        mSocket.abort();
        mPending.clear();
        return false;
    }
    if (quint64(mPending.size() - 8) < length)
        return false;
    *frame = QJsonDocument::fromJson(mPending.mid(8, qsizetype(length))).toVariant().toMap();
    mPending.remove(0, 8 + qsizetype(length));
    return true;
}

bool LinkClient::waitFor(const std::function<bool(const QVariantMap &)> &done, int timeoutMs,
                         const std::function<void(const QVariantMap &)> &seen)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        QVariantMap frame;
        while (takeFrame(&frame)) {
            if (seen)
                seen(frame);
            if (done(frame))
                return true;
        }
        if (deadline.hasExpired() || mSocket.state() != QAbstractSocket::ConnectedState)
            return false;
        if (mSocket.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 500))))
            mPending += mSocket.readAll();
    }
}

QVariantMap LinkClient::progressOf(const QVariantMap &frame)
{
    if (frame.value(QStringLiteral("type")) != QLatin1String("operationProgress"))
        return {};
    const QVariant data = frame.value(QStringLiteral("data"));
    if (data.metaType().id() == QMetaType::QVariantMap &&
        data.toMap().contains(QStringLiteral("progressType")))
        return data.toMap();
    return frame;
}

std::optional<QVariantMap> LinkClient::completionOf(const QVariantMap &frame)
{
    const QVariantMap progress = progressOf(frame);
    if (progress.isEmpty() || progress.value(QStringLiteral("progressType")).toInt() != 6)
        return std::nullopt;
    return progress.value(QStringLiteral("operationData")).toMap();
}
