#pragma once

#include "ServiceHttpRequest.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// Requests by method and path to their handlers. A route ending in "/*" takes every path below
// it, so a family of paths (the account scripts, the storage paths) can be served by one handler.
class ServiceRouter {
public:
    using Handler = std::function<ServiceHttpResponse(const ServiceHttpRequest &)>;

    void add(const QByteArray &method, const QString &path, Handler handler);
    ServiceHttpResponse dispatch(const ServiceHttpRequest &request) const;

private:
    struct Route {
        QByteArray method;
        QString path;
        bool prefix = false;
        Handler handler;
    };
    QList<Route> mRoutes;
};
