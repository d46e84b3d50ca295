#pragma once

#include "standins/service/ServiceHttpRequest.h"

#include <QByteArray>
#include <QList>
#include <QReadWriteLock>
#include <QString>

#include <functional>

// Requests by method and path to their handlers. A route ending in "/*" takes every path below
// it, so a family of paths (the account scripts, the storage paths) can be served by one handler.
// A route is exclusive unless added as shared: an exclusive one runs alone, shared ones run side
// by side (between exclusive ones) and guard what they share themselves. The transfer engine's
// busy routes are shared, so runs of several accounts, or several runs of one, do not wait on
// one another; the rarer routes that change accounts or the fault plan stay simple.
class ServiceRouter {
public:
    using Handler = std::function<ServiceHttpResponse(const ServiceHttpRequest &)>;
    enum class Access { Exclusive, Shared };

    void add(const QByteArray &method, const QString &path, Handler handler,
             Access access = Access::Exclusive);
    // Safe from several threads at once, once every route is added.
    ServiceHttpResponse dispatch(const ServiceHttpRequest &request) const;
    // Runs after every handler, before its answer goes: what a request changed is settled by then.
    void setAfterEach(std::function<void()> afterEach) { mAfterEach = std::move(afterEach); }

private:
    struct Route {
        QByteArray method;
        QString path;
        bool prefix = false;
        Access access = Access::Exclusive;
        Handler handler;
    };
    ServiceHttpResponse run(const Route &route, const ServiceHttpRequest &request) const;
    QList<Route> mRoutes;
    std::function<void()> mAfterEach;
    mutable QReadWriteLock mLock;
};
