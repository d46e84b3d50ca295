#include "engine/remote/SessionHttpCall.h"

#include "common/network/URLRequest.h"
#include "common/network/SendOnce.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

std::optional<QByteArray> SessionHttpCall::post(const QString &url, const QString &body, URLError *error,
                                                bool closeConnection)
{
    URLRequest request(QUrl(url), 100);
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    if (closeConnection)
        request.setValue(QStringLiteral("close"), QStringLiteral("Connection"));
    request.setHTTPBody(body.toUtf8());
    return SendOnce::send(request, URLConnection::Flavour::ProxySupport, error);
}

namespace {

std::optional<QJsonValue> readJson(const QByteArray &data, URLError *error)
{
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parse);
    if (parse.error != QJsonParseError::NoError) {
        if (error)
            *error = URLError(QStringLiteral("JSON"), int(parse.error), parse.errorString());
        return std::nullopt;
    }
    if (document.isArray())
        return QJsonValue(document.array());
    return QJsonValue(document.object());
}

} // namespace

std::optional<QJsonValue> SessionHttpCall::httpCall(const QString &url)
{
    URLRequest request(QUrl(url), 100);
    request.setHTTPMethod(QStringLiteral("GET"));
    const std::optional<QByteArray> data = SendOnce::send(request, URLConnection::Flavour::ProxySupport, nullptr);
    if (!data)
        return std::nullopt;
    return readJson(*data, nullptr);
}

std::optional<QJsonValue> SessionHttpCall::httpsCall(const QString &url, const QString &body, URLError *error)
{
    const std::optional<QByteArray> data = post(url, body, error, true);
    if (!data)
        return std::nullopt;
    return readJson(*data, error);
}
