#include "engine/remote/DBReadWriteWebSocketConnection.h"

#include "common/network/TrustedCertificates.h"
#include "engine/remote/RemoteConnectionFormat.h"
#include "engine/remote/RemoteTrace.h"
#include "engine/remote/StoreRequestRecord.h"
#include "common/utility/ZPUtilityBase.h"
#include "common/utility/urlEncode.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebSocket>

namespace {

QVariantList asRows(const QVariant &content)
{
    if (content.typeId() == QMetaType::QVariantList || content.typeId() == QMetaType::QStringList)
        return content.toList();
    return QVariantList{content};
}

} // namespace

QVariantMap DBReadWriteWebSocketConnection::requestObject()
{
    switch (mOperationType) {
    case Insert:
        return StoreRequestRecord::build(mContent, mTable, QStringLiteral("insert"), QString());
    case Read:
        return StoreRequestRecord::build(mContent, mTable, QStringLiteral("read"),
                                                     mContent.value(QStringLiteral("operation")).toString());
    case Adopt:
        return {{QStringLiteral("channeltype"), QStringLiteral("adopt")}, {QStringLiteral("content"), asRows(mContent)}};
    default:
        return {};
    }
}

std::optional<QString> DBReadWriteWebSocketConnection::sendSynchronousRequestWithURL(const QString &url,
                                                                                     const QString &serverTime,
                                                                                     URLError *error)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    if (mOperationType != Adopt)
        headers.append({"client", RemoteConnectionFormat::clientIdentifier().toUtf8()});
    headers.append({"st", serverTime.toUtf8()});
    return send(url, headers, error);
}

std::optional<QString> DBReadWriteWebSocketConnection::sendSynchronousRequestWithURL(const QString &url,
                                                                                     const QString &serverTime,
                                                                                     const QVariantMap &headerData,
                                                                                     URLError *error)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    if (mOperationType == Adopt) {
        const QString cname = headerData.value(QStringLiteral("cname")).toString();
        const QString aname = headerData.value(QStringLiteral("aname")).toString();
        headers = {{"cname", cname.toUtf8()},
                   {"pname", headerData.value(QStringLiteral("pname")).toString().toUtf8()},
                   {"aname", aname.toUtf8()},
                   {"mid", headerData.value(QStringLiteral("deviceID")).toString().toUtf8()},
                   {"anameb64", aname.toUtf8().toBase64()},
                   {"st", serverTime.toUtf8()}};
        if (!aname.isEmpty() && aname != cname)
            headers.append({"cnameb64", cname.toUtf8().toBase64()});
    }
    return send(url, headers, error);
}

std::optional<QString> DBReadWriteWebSocketConnection::send(const QString &url,
                                                            const QList<QPair<QByteArray, QByteArray>> &headers,
                                                            URLError *error)
{
    const QVariantMap request = requestObject();
    remoteTrace(QStringLiteral("DBReadWriteWebSocketConnection Connect. \t\t\t channel: %1 User: %2 profile:%3")
                    .arg(mTable, mContent.value(QStringLiteral("cname")).toString(),
                         mContent.value(QStringLiteral("pname")).toString()));
    QEventLoop loop;
    QWebSocket socket(RemoteConnectionFormat::origin());
    socket.setSslConfiguration(TrustedCertificates::configuration());
    QNetworkRequest handshake{QUrl(url)};
    for (const auto &[name, value] : headers)
        handshake.setRawHeader(name, value);

    std::optional<QString> response;
    bool finished = false;
    bool timedOut = false;
    QTimer ping;
    QObject::connect(&ping, &QTimer::timeout, &loop, [&] {
        remoteTrace(QStringLiteral("(DB calls)Sending Ping message"));
        socket.ping(QByteArrayLiteral("heartbeatB"));
    });
    QObject::connect(&socket, &QWebSocket::connected, &loop, [&] {
        remoteTrace(QStringLiteral("(DB calls)websocketDidConnect %1").arg(mTable));
        // The adopt record names devices and computers, no secret: it is traced as the service keeps it.
        const QString json = ZPUtilityBase::getJSONstringFromObject(request);
        if (mOperationType == Adopt)
            remoteTrace(QStringLiteral("Adopt Message sent :%1 ").arg(json));
        if (!request.isEmpty())
            socket.sendTextMessage(urlEncode::base64EncodeData(json.toUtf8()));
    });
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &loop, [&](const QString &text) {
        // The store's reply stands in the trace only in the channel encoding.
        remoteTrace(QStringLiteral("(DBReadWriteWebSocketConnection) Recieved string %1 For channel %2  User: %3 profile:%4")
                        .arg(urlEncode::encodePerRequirement(text), mTable, mContent.value(QStringLiteral("cname")).toString(),
                             mContent.value(QStringLiteral("pname")).toString()));
        const auto bytes = urlEncode::base64DecodeString(text);
        if (!bytes) {
            remoteTrace(QStringLiteral("Error parsing websock string(DB calls)"));
            return;
        }
        const QJsonObject object = QJsonDocument::fromJson(*bytes).object();
        if (object.value(QStringLiteral("channeltype")).toString() == QLatin1String("timeout")) {
            const QString content = object.value(QStringLiteral("content")).toVariant().toString();
            if (!content.isEmpty()) {
                mPingInterval = RemoteConnectionFormat::pingIntervalForTimeout(content.toDouble());
                remoteTrace(QStringLiteral("(DBcalls) Ping interval recieved from server:%1 ").arg(mPingInterval, 0, 'f', 6));
                if (!ping.isActive())
                    ping.start(int(mPingInterval * 1000));
            }
        }
        response = text;
    });
    const auto finish = [&] {
        if (finished)
            return;
        finished = true;
        loop.quit();
    };
    QObject::connect(&socket, &QWebSocket::disconnected, &loop, finish);
    QObject::connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &loop, [&](QAbstractSocket::SocketError) {
        if (socket.state() == QAbstractSocket::UnconnectedState)
            finish();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        finish();
    });
    limit.start(mTimeLimit);
    socket.open(handshake);
    if (!finished)
        loop.exec();
    ping.stop();
    mCloseCode = socket.closeCode() == QWebSocketProtocol::CloseCodeNormal ? 0 : int(socket.closeCode());
    remoteTrace(QStringLiteral("(DB calls)websocketDidDisconnect %1").arg(mCloseCode));
    QString reason;
    int code = 0;
    if (timedOut) {
        code = -1001;
        reason = QStringLiteral("the store did not close the socket in time");
    } else if (mCloseCode != 0) {
        code = mCloseCode;
        reason = socket.closeReason();
    } else if (!response && socket.error() != QAbstractSocket::UnknownSocketError) {
        code = int(socket.error());
        reason = socket.errorString();
    }
    socket.disconnect();
    socket.abort();
    if (code != 0 && error)
        *error = URLError(QStringLiteral("WebSocket"), code, reason);
    if (timedOut)
        return std::nullopt;
    return response;
}
