// The account server's trusted-device calls: JSON bodies whose user name and password are
// protected (see ServiceTrustedDevices), JSON replies with "message" SUCCESS or ERROR.
#include "standins/service/ServiceWebApi.h"

#include "standins/service/ServiceTrustedDevices.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

ServiceHttpResponse reply(const QString &message, const QVariantMap &fields = {})
{
    QVariantMap object = fields;
    object.insert(QStringLiteral("message"), message);
    return ServiceHttpResponse::json(200, object);
}

} // namespace

void ServiceWebApi::registerTrustedDeviceRoutes(ServiceRouter *router)
{
    // The user whose protected credentials match an account, else empty.
    const auto account = [this](const QJsonObject &body) -> QString {
        const auto user = ServiceTrustedDevices::unprotect(body.value(QStringLiteral("username")).toString());
        const auto password = ServiceTrustedDevices::unprotect(body.value(QStringLiteral("password")).toString());
        if (!user || !password)
            return {};
        mAccounts->reloadIfChanged();
        const ServiceAccountBook::Account *found = mAccounts->find(user->toLower());
        return found && ServiceAccountBook::matches(found->passwordDigest, *password) ? found->user : QString();
    };
    const auto body = [](const ServiceHttpRequest &request) {
        return QJsonDocument::fromJson(request.body).object();
    };
    const QVariantMap badLogin{{QStringLiteral("desc"), QStringLiteral("INVALID_CREDENTIALS")}};

    route(router, "POST", QStringLiteral("/quarvel/login/trusted/check/ip"),
          [=, this](const ServiceHttpRequest &request, const Form &) {
              const QString user = account(body(request));
              if (user.isEmpty())
                  return reply(QStringLiteral("ERROR"), badLogin);
              const bool trusted = ServiceTrustedDevices(mStoreDir).isTrusted(user);
              return reply(trusted ? QStringLiteral("SUCCESS") : QStringLiteral("ERROR"),
                           {{QStringLiteral("desc"), QVariantMap{{QStringLiteral("is_trusted"), trusted}}}});
          });
    route(router, "POST", QStringLiteral("/quarvel/login/trusted/send/otp"),
          [=, this](const ServiceHttpRequest &request, const Form &) {
              const QString user = account(body(request));
              if (user.isEmpty())
                  return reply(QStringLiteral("ERROR"), badLogin);
              const auto email = ServiceTrustedDevices(mStoreDir).sendCode(user);
              if (!email)
                  return reply(QStringLiteral("ERROR"), {{QStringLiteral("desc"), QStringLiteral("MAIL_FAILED")}});
              return reply(QStringLiteral("SUCCESS"), {{QStringLiteral("email"), *email}});
          });
    route(router, "POST", QStringLiteral("/quarvel/login/trusted/verify/otp"),
          [=, this](const ServiceHttpRequest &request, const Form &) {
              const QJsonObject fields = body(request);
              const QString user = account(fields);
              if (user.isEmpty())
                  return reply(QStringLiteral("ERROR"), badLogin);
              if (!ServiceTrustedDevices(mStoreDir).verifyCode(user, fields.value(QStringLiteral("otp")).toString()))
                  return reply(QStringLiteral("ERROR"), {{QStringLiteral("desc"), QStringLiteral("INVALID_OTP")}});
              return reply(QStringLiteral("SUCCESS"), {{QStringLiteral("desc"), QStringLiteral("VERIFIED")}});
          });
}
