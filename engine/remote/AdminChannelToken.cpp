#include "engine/remote/AdminChannelToken.h"

#include "common/categories/ZephaneExtension.h"
#include "common/network/URLRequest.h"
#include "engine/remote/ConsoleWebApplicationServer.h"
#include "engine/remote/RemoteLoginToken.h"
#include "common/network/SendOnce.h"
#include "common/utility/ZPUtilityBase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

std::optional<QByteArray> enterpriseRequest(const QString &account, const QString &scrambledPassword,
                                            const QString &parent, int *errorCode)
{
    URLRequest request(ConsoleWebApplicationServer::urlFor(QStringLiteral("/quarvelent/api/token/getNSToken")), 60);
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setValue(ZPUtilityBase::getUserAgent(), QStringLiteral("User-Agent"));
    request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    request.setHTTPBody(QStringLiteral("uid=%1&pwd=%2&parent=%3")
                            .arg(stringByAddingRFC3875PercentEscapesUsingEncodingForKey(account),
                                 stringByAddingRFC3875PercentEscapesUsingEncodingForKey(decryptedString(scrambledPassword)),
                                 stringByAddingRFC3875PercentEscapesUsingEncodingForKey(parent))
                            .toUtf8());
    URLError error;
    const std::optional<QByteArray> data = SendOnce::send(request, URLConnection::Flavour::Standard, &error);
    if (errorCode)
        *errorCode = error.isNull() ? 0 : error.code();
    return data;
}

} // namespace

bool AdminChannelToken::isParent(const QString &account, const QString &parent)
{
    return account.compare(parent, Qt::CaseInsensitive) == 0;
}

std::optional<QJsonValue> AdminChannelToken::fetch(const QString &account, const QString &scrambledPassword,
                                                   const QString &parent, Outcome *outcome)
{
    Outcome met;
    const auto data = isParent(account, parent)
                          ? RemoteLoginToken::request(account, scrambledPassword, &met.errorCode)
                          : enterpriseRequest(account, scrambledPassword, parent, &met.errorCode);
    QJsonParseError parse{};
    const QJsonDocument document = data ? QJsonDocument::fromJson(*data, &parse) : QJsonDocument();
    if (data) {
        met.bytes = data->size();
        if (parse.error != QJsonParseError::NoError)
            met.parseError = parse.errorString();
    }
    if (outcome)
        *outcome = met;
    if (!data || parse.error != QJsonParseError::NoError)
        return std::nullopt;
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}
