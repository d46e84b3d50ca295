#include "standins/service/ServiceHttpRequest.h"

#include <QJsonDocument>
#include <QJsonObject>

bool ServiceHttpRequest::keepAlive() const
{
    return header("connection").toLower() != "close";
}

ServiceHttpResponse ServiceHttpResponse::json(int status, const QVariantMap &object)
{
    ServiceHttpResponse response;
    response.status = status;
    response.body = QJsonDocument(QJsonObject::fromVariantMap(object)).toJson(QJsonDocument::Compact);
    return response;
}

ServiceHttpResponse ServiceHttpResponse::jsonObject(int status, const QJsonObject &object)
{
    ServiceHttpResponse response;
    response.status = status;
    response.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return response;
}

ServiceHttpResponse ServiceHttpResponse::error(int status, const QString &text, const QString &kind)
{
    return json(status, {{QStringLiteral("error"), text}, {QStringLiteral("kind"), kind}});
}

namespace {
QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    case 507:
        return "Insufficient Storage";
    default:
        return "Status";
    }
}
} // namespace

QList<QByteArray> ServiceHttpResponse::wireParts(bool keepAlive) const
{
    qsizetype length = body.size();
    for (const QByteArray &part : bodyParts)
        length += part.size();
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(length) + "\r\n";
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        out += it.key() + ": " + it.value() + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    // A small body joins its head, so a small answer is one write; a large one is not copied.
    constexpr qsizetype kJoinLimit = 64 * 1024;
    QList<QByteArray> parts;
    if (body.size() <= kJoinLimit) {
        out += body;
        parts.append(out);
    } else {
        parts = {out, body};
    }
    for (const QByteArray &part : bodyParts)
        if (!part.isEmpty())
            parts.append(part);
    return parts;
}

QByteArray ServiceHttpResponse::serialize(bool keepAlive) const
{
    return wireParts(keepAlive).join();
}
