// The web console's token script: the computer asks for a fresh server-time token when the
// console refused its old one.
#include "ServiceWebApi.h"

#include "ServiceConsoleToken.h"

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
}
