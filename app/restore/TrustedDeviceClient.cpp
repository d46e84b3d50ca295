#include "app/restore/TrustedDeviceClient.h"

#include "app/signin/QVAccountFiles.h"
#include "common/account/ZPUtility.h"
#include "common/network/DomainResponseHandler.h"
#include "common/network/SendOnce.h"
#include "common/platform/BuiltInSecrets.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/URLComponentCipher.h"
#include "common/utility/urlEncode.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

constexpr qsizetype kRandomLength = 16;

QJsonObject replyObject(const QByteArray &reply)
{
    const QJsonDocument document = QJsonDocument::fromJson(reply);
    return document.isObject() ? document.object() : QJsonObject();
}

// Reply texts go to the trace in the channels' text encoding, never as they came.
QString encodedText(const QByteArray &bytes)
{
    return urlEncode::encodePerRequirement(QString::fromUtf8(bytes));
}

// The reply read back as JSON and written again; nothing when it is no dictionary.
std::optional<QString> reserialised(const QByteArray &reply)
{
    const QJsonDocument document = QJsonDocument::fromJson(reply);
    if (!document.isObject())
        return std::nullopt;
    return encodedText(QJsonDocument(document.object()).toJson(QJsonDocument::Compact));
}

} // namespace

TrustedDeviceClient::TrustedDeviceClient(QString userName, QString password, double timeoutSeconds)
    : mUserName(std::move(userName)), mPassword(std::move(password)), mTimeout(timeoutSeconds)
{
}

QString TrustedDeviceClient::protect(const QByteArray &random, const QString &value, const QString &key)
{
    return URLComponentCipher::encrypt(random, value, key);
}

QByteArray TrustedDeviceClient::requestBody(const QByteArray &random, const QVariantMap &extra) const
{
    const QString key = BuiltInSecrets::accountServerJsonKey();
    QJsonObject body = QJsonObject::fromVariantMap(extra);
    body.insert(QStringLiteral("username"), protect(random, mUserName, key));
    body.insert(QStringLiteral("password"), protect(random, mPassword, key));
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

TrustedDeviceClient::Reply TrustedDeviceClient::post(const QString &path, const QVariantMap &extra) const
{
    QUrl url(ZPLocalizedString(QStringLiteral("AccountWebServerURL")));
    url.setPath(path);
    URLRequest request(url, mTimeout);
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setValue(ZPUtility::getUserAgent(), QStringLiteral("User-Agent"));
    request.setValue(QStringLiteral("application/json"), QStringLiteral("Content-Type"));
    request.setValue(QStringLiteral("application/json"), QStringLiteral("Accept"));
    request.setHTTPBody(requestBody(ZPUtility::randomDataOfLength(kRandomLength), extra));

    // A code must not be mailed twice for one press.
    URLResponse response;
    URLError error;
    Reply reply;
    reply.data =
        SendOnce::send(request, URLConnection::Flavour::Standard, &error, &response).value_or(QByteArray());
    reply.noResponse = response.isNull();
    if (!error.isNull())
        reply.error = error.localizedDescription();
    return reply;
}

TrustedDeviceClient::Check TrustedDeviceClient::checkOutcome(const QByteArray &reply)
{
    const QJsonObject object = replyObject(reply);
    const QJsonValue desc = object.value(QStringLiteral("desc"));
    if (!desc.isObject() || !desc.toObject().value(QStringLiteral("is_trusted")).isBool())
        return Check::Failure;
    const bool trusted = desc.toObject().value(QStringLiteral("is_trusted")).toBool();
    const QString message = object.value(QStringLiteral("message")).toString();
    if (message == QLatin1String("SUCCESS") && trusted)
        return Check::Trusted;
    if (message == QLatin1String("ERROR") && !trusted)
        return Check::NotTrusted;
    return Check::Failure;
}

TrustedDeviceClient::Sent TrustedDeviceClient::sendOutcome(const QByteArray &reply)
{
    const QJsonObject object = replyObject(reply);
    Sent sent;
    sent.sent = object.value(QStringLiteral("message")).toString() == QLatin1String("SUCCESS");
    if (sent.sent)
        sent.email = object.value(QStringLiteral("email")).toString();
    return sent;
}

TrustedDeviceClient::Verify TrustedDeviceClient::verifyOutcome(const QByteArray &reply)
{
    const QJsonObject object = replyObject(reply);
    const QString message = object.value(QStringLiteral("message")).toString();
    if (message == QLatin1String("SUCCESS"))
        return Verify::Accepted;
    if (message == QLatin1String("ERROR") && object.value(QStringLiteral("desc")).toString() == QLatin1String("INVALID_OTP"))
        return Verify::InvalidCode;
    return Verify::NotValidated;
}

TrustedDeviceClient::Check TrustedDeviceClient::checkForTrustedIP() const
{
    if (!DomainResponseHandler::isValidResponse()) {
        QVAccountFiles::trace(QStringLiteral("Proxy Failure: Trust IP API failed."));
        return Check::Failure;
    }
    const Reply reply = post(QStringLiteral("/quarvel/login/trusted/check/ip"), {});
    QVAccountFiles::trace(QStringLiteral("Trust IP Check Response : %1").arg(encodedText(reply.data)));
    if (reply.noResponse)
        QVAccountFiles::trace(
            QStringLiteral("Trust IP Response is nil and Data length %1").arg(reply.data.size()));
    if (reply.error) {
        QVAccountFiles::trace(QStringLiteral("Trust IP Error: %1 \n").arg(*reply.error));
        return Check::Failure;
    }
    return checkOutcome(reply.data);
}

TrustedDeviceClient::Sent TrustedDeviceClient::sendTrustedOTPToEmail(bool resend) const
{
    if (!DomainResponseHandler::isValidResponse()) {
        QVAccountFiles::trace(QStringLiteral("Proxy Failure: Send Trusted OTP API failed."));
        return {};
    }
    const Reply reply =
        post(QStringLiteral("/quarvel/login/trusted/send/otp"),
             {{QStringLiteral("resend"), resend ? QStringLiteral("true") : QStringLiteral("false")}});
    QVAccountFiles::trace(QStringLiteral("Send Trusted OTP Response : %1").arg(encodedText(reply.data)));
    if (reply.noResponse)
        QVAccountFiles::trace(
            QStringLiteral("Send Trusted OTP Response is nil and Data length %1").arg(reply.data.size()));
    if (reply.error) {
        QVAccountFiles::trace(QStringLiteral("Send Trusted OTP Error: %1 \n").arg(*reply.error));
        return {};
    }
    if (const auto again = reserialised(reply.data))
        QVAccountFiles::trace(QStringLiteral("Send Trusted OTP Check Response : %1").arg(*again));
    return sendOutcome(reply.data);
}

TrustedDeviceClient::Verify TrustedDeviceClient::validateOtpCode(const QString &code) const
{
    if (!DomainResponseHandler::isValidResponse()) {
        QVAccountFiles::trace(QStringLiteral("Proxy Failure: Verify Tusted OTP API failed."));
        return Verify::NotValidated;
    }
    const Reply reply =
        post(QStringLiteral("/quarvel/login/trusted/verify/otp"), {{QStringLiteral("otp"), code}});
    if (reply.error) {
        QVAccountFiles::trace(QStringLiteral("Verify Tusted Code Error %1 \n").arg(*reply.error));
        return Verify::NotValidated;
    }
    if (reply.noResponse)
        return Verify::NotValidated;
    if (const auto again = reserialised(reply.data))
        QVAccountFiles::trace(QStringLiteral("Verify Tusted Response  %1").arg(*again));
    return verifyOutcome(reply.data);
}
