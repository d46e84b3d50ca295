#include "engine/remote/RemoteLoginToken.h"

#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "common/logging/ZPLogger.h"
#include "common/network/DomainResponseHandler.h"
#include "common/network/URLRequest.h"
#include "engine/remote/ConsoleWebApplicationServer.h"
#include "engine/remote/LastSignInFile.h"
#include "engine/remote/RemoteTrace.h"
#include "common/network/SendOnce.h"
#include "common/utility/ZPUtilityBase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

QString pairKey(const QString &account, const QString &profile)
{
    return QStringLiteral("%1_%2").arg(account, profile);
}

// A usable reply ends the retries: anything but a missing reply, a dictionary without "token" or
// one whose "token" is the empty text.
bool isFinal(const std::optional<QJsonValue> &reply)
{
    if (!reply || !reply->isObject())
        return reply.has_value();
    const QJsonObject object = reply->toObject();
    if (!object.contains(QStringLiteral("token")))
        return false;
    const QJsonValue token = object.value(QStringLiteral("token"));
    return !token.isString() || !token.toString().isEmpty();
}

} // namespace

std::optional<QByteArray> RemoteLoginToken::request(const QString &account, const QString &scrambledPassword,
                                                    int *errorCode)
{
    URLRequest request(ConsoleWebApplicationServer::urlFor(QStringLiteral("/quarvel/viewjsp/RemoteLogin.jsp")), 60);
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setValue(ZPUtilityBase::getUserAgent(), QStringLiteral("User-Agent"));
    request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    request.setHTTPBody(QStringLiteral("uid=%1&pwd=%2")
                            .arg(stringByAddingRFC3875PercentEscapesUsingEncodingForKey(account),
                                 stringByAddingRFC3875PercentEscapesUsingEncodingForKey(decryptedString(scrambledPassword)))
                            .toUtf8());
    URLError error;
    const std::optional<QByteArray> data = SendOnce::send(request, URLConnection::Flavour::Standard, &error);
    if (errorCode)
        *errorCode = error.isNull() ? 0 : error.code();
    return data;
}

std::optional<QJsonValue> RemoteLoginToken::fetch(const QString &account, const QString &profile)
{
    if (!ZPUtility::shouldFollowPollingFlowForUser(account, profile)) {
        std::lock_guard lock(sTimesLock);
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime last = sFetchTimes.value(pairKey(account, profile));
        if (last.isValid() && last.secsTo(now) <= 120) {
            remoteTrace(QStringLiteral("fetch Server timecalled in  less than 120 seconds found for user %1 profile %2\n")
                            .arg(account, profile));
            return std::nullopt;
        }
        // Counted before the request goes, so a failed request counts too.
        sFetchTimes.insert(pairKey(account, profile), now);
    }
    const QVariantMap signIn = LastSignInFile::read(profile);
    if (signIn.isEmpty())
        return std::nullopt;
    if (!DomainResponseHandler::isValidResponse()) {
        ZPLogger::logDaemonTrace(QStringLiteral("Proxy Failure:Fetching ST failed"));
        return std::nullopt;
    }
    const QString user = signIn.value(QStringLiteral("Username")).toString();
    int errorCode = 0;
    const auto data = request(user, signIn.value(QStringLiteral("Password")).toString(), &errorCode);
    std::optional<QJsonValue> result;
    QJsonParseError parse{};
    if (data) {
        const QJsonDocument document = QJsonDocument::fromJson(*data, &parse);
        if (parse.error == QJsonParseError::NoError)
            result = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    }
    // The reply carries the token: only its size is traced.
    remoteTrace(QStringLiteral("Fetching ST data for remote access :  \t\t\tUser: %1 Profile: %2 ::: %3 bytes | error while "
                               "fetching from server : %4 | error while parsing :  %5")
                    .arg(user, profile)
                    .arg(data ? data->size() : 0)
                    .arg(errorCode)
                    .arg(data && parse.error != QJsonParseError::NoError ? parse.errorString() : QString()));
    return result;
}

std::optional<QJsonValue> RemoteLoginToken::fetchWithRetry(const QString &account, const QString &profile)
{
    std::optional<QJsonValue> reply;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) {
            remoteTrace(QStringLiteral("Fetch ST with retry time for remote access Username:%1 profile:%2 retryCount:%3")
                            .arg(account, profile)
                            .arg(attempt));
            std::this_thread::sleep_for(std::chrono::milliseconds(sRetryPause.load()));
        }
        reply = fetch(account, profile);
        if (isFinal(reply))
            return reply;
    }
    return reply;
}

QString RemoteLoginToken::tokenOf(const std::optional<QJsonValue> &reply)
{
    if (!reply || !reply->isObject())
        return {};
    return reply->toObject().value(QStringLiteral("token")).toString();
}

void RemoteLoginToken::clearFetchTimes()
{
    std::lock_guard lock(sTimesLock);
    sFetchTimes.clear();
}
