// The web console's token script: the computer asks for a fresh server-time token when the
// console refused its old one.
#include "standins/service/ServiceWebApi.h"

#include "standins/service/ServiceConsoleToken.h"
#include "standins/service/ServiceTrustedDevices.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

void ServiceWebApi::registerConsoleRoutes(ServiceRouter *router)
{
    route(router, "POST", QStringLiteral("/quarvel/viewjsp/RemoteLogin.jsp"), [this](const ServiceHttpRequest &, const Form &form) {
        if (!signedIn(form, QStringLiteral("uid"), QStringLiteral("pwd")))
            return ServiceHttpResponse::json(
                200, {{QStringLiteral("error"), QStringLiteral("Invalid username or Password")}});
        return ServiceHttpResponse::json(
            200, {{QStringLiteral("token"), ServiceConsoleToken::encode(QDateTime::currentSecsSinceEpoch())}});
    });
    // The account's console groups: "console/usergroups.json" of the store maps an account to its
    // comma-separated group names; an account without an entry belongs to none.
    route(router, "POST", QStringLiteral("/quarvel/viewjsp/UserGroups.jsp"), [this](const ServiceHttpRequest &, const Form &form) {
        if (!signedIn(form, QStringLiteral("uid"), QStringLiteral("pwd")))
            return ServiceHttpResponse::json(
                200, {{QStringLiteral("error"), QStringLiteral("Invalid username or Password")}});
        QFile file(mStoreDir + QStringLiteral("/console/usergroups.json"));
        const QJsonObject groups =
            file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
        return ServiceHttpResponse::json(
            200, {{QStringLiteral("grps"), groups.value(field(form, QStringLiteral("uid")).toLower()).toString()}});
    });
    // The same groups as the console session asks for them: "pwd" and "auth" (the account name)
    // protected under the console calls' shared key, "uname" the plain name. Every call is
    // journalled with the decrypted account, so a test sees what arrived.
    route(router, "POST", QStringLiteral("/quarvel/remote/websock/user_groups"), [this](const ServiceHttpRequest &, const Form &form) {
        static const QByteArray key("Q7#pZ2&wM9!kT4@x");
        const auto password = ServiceTrustedDevices::unprotect(field(form, QStringLiteral("pwd")), key);
        const auto auth = ServiceTrustedDevices::unprotect(field(form, QStringLiteral("auth")), key);
        const QString account = field(form, QStringLiteral("uname"));
        if (!password || !auth || auth->compare(account, Qt::CaseInsensitive) != 0 ||
            !signedIn(Form{{QStringLiteral("uid"), account}, {QStringLiteral("pwd"), *password}}, QStringLiteral("uid"),
                      QStringLiteral("pwd")))
            return ServiceHttpResponse::json(
                200, {{QStringLiteral("error"), QStringLiteral("Invalid username or Password")}});
        QFile file(mStoreDir + QStringLiteral("/console/usergroups.json"));
        const QJsonObject groups =
            file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
        // A value that is no text goes out as it stands, as a server might send it.
        return ServiceHttpResponse::json(200, {{QStringLiteral("grps"), groups.value(account.toLower())}});
    });
}
