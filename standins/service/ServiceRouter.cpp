#include "standins/service/ServiceRouter.h"

void ServiceRouter::add(const QByteArray &method, const QString &path, Handler handler, Access access)
{
    Route route;
    route.method = method;
    route.prefix = path.endsWith(QLatin1String("/*"));
    route.path = route.prefix ? path.chopped(1) : path;
    route.access = access;
    route.handler = std::move(handler);
    mRoutes.append(std::move(route));
}

ServiceHttpResponse ServiceRouter::run(const Route &route, const ServiceHttpRequest &request) const
{
    ServiceHttpResponse response = route.handler(request);
    if (mAfterEach)
        mAfterEach();
    return response;
}

ServiceHttpResponse ServiceRouter::dispatch(const ServiceHttpRequest &request) const
{
    bool pathKnown = false;
    for (const Route &route : mRoutes) {
        const bool pathMatches =
            route.prefix ? request.path.startsWith(route.path) : request.path == route.path;
        if (!pathMatches)
            continue;
        pathKnown = true;
        if (route.method != request.method)
            continue;
        if (route.access == Access::Shared) {
            const QReadLocker lock(&mLock);
            return run(route, request);
        }
        const QWriteLocker lock(&mLock);
        return run(route, request);
    }
    if (pathKnown)
        return ServiceHttpResponse::error(405, QStringLiteral("method not allowed"),
                                          QStringLiteral("protocol"));
    return ServiceHttpResponse::error(404, QStringLiteral("no such service path"),
                                      QStringLiteral("protocol"));
}
