// The web console's token script: the computer asks for a fresh server-time token when the
// console refused its old one.
#include "ServiceWebApi.h"

#include "ServiceConsoleToken.h"

#include <QDateTime>

void ServiceWebApi::registerConsoleRoutes(ServiceRouter *router)
{
    route(router, "POST", QStringLiteral("/quarvel/viewjsp/RemoteLogin.jsp"), [this](const ServiceHttpRequest &, const Form &form) {
        if (!signedIn(form, QStringLiteral("uid"), QStringLiteral("pwd")))
            return ServiceHttpResponse::json(
                200, {{QStringLiteral("error"), QStringLiteral("Invalid username or Password")}});
        return ServiceHttpResponse::json(
            200, {{QStringLiteral("token"), ServiceConsoleToken::encode(QDateTime::currentSecsSinceEpoch())}});
    });
}
