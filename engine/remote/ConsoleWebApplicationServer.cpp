#include "engine/remote/ConsoleWebApplicationServer.h"

#include "common/network/DomainResponseHandler.h"
#include "common/network/URLRequest.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/remote/RemoteTrace.h"
#include "common/network/SendOnce.h"
#include "common/utility/ZPUtilityBase.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

QUrl ConsoleWebApplicationServer::urlFor(const QString &path)
{
    QString host = ZPLocalizedString(QStringLiteral("AccountWebServerURL"));
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return QUrl(host + path);
}

std::optional<QByteArray> ConsoleWebApplicationServer::call(const QString &path, const std::optional<QByteArray> &body,
                                                            URLError *error)
{
    if (!DomainResponseHandler::isValidResponse())
        return std::nullopt;
    URLRequest request(urlFor(QStringLiteral("/quarvel") + path), 60);
    request.setHTTPMethod(body ? QStringLiteral("POST") : QStringLiteral("GET"));
    request.setValue(ZPUtilityBase::getUserAgent(), QStringLiteral("User-Agent"));
    request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    if (body)
        request.setHTTPBody(*body);
    return SendOnce::send(request, URLConnection::Flavour::ProxySupport, error);
}

QString ConsoleWebApplicationServer::publicAddress()
{
    URLError error;
    const std::optional<QByteArray> reply = call(QStringLiteral("/app/getRemoteIP"), std::nullopt, &error);
    if (!error.isNull()) {
        remoteTrace(QStringLiteral("Error in gettting pulic IP with  error  :%1").arg(error.localizedDescription()));
        return {};
    }
    if (!reply)
        return {};
    return QJsonDocument::fromJson(*reply).object().value(QStringLiteral("remoteIp")).toString();
}
