#pragma once

#include "ServiceRouter.h"

#include <QMutex>
#include <QSslConfiguration>
#include <QTcpServer>

#include <memory>
#include <vector>

// HTTPS on 127.0.0.1 only: a QTcpServer whose connections are each served on a thread of their
// own, as server-side TLS sockets with their own request reader. TLS, reading and answering run in
// parallel; the router handles one request at a time, so the accounts, the store and its journals
// see requests in one order whatever the number of connections.
class ServiceHttpServer : public QObject {
    Q_OBJECT
public:
    ServiceHttpServer(QSslConfiguration tls, const ServiceRouter *router, QObject *parent = nullptr);
    // Closes every connection still open and waits for its thread.
    ~ServiceHttpServer() override;

    // Port 0 takes a free port; listen() may be called again to serve a further port.
    bool listen(quint16 port, QString *error = nullptr);
    QList<quint16> ports() const;

private:
    class Listener;
    class Connection;
    void accept(qintptr descriptor);
    ServiceHttpResponse dispatch(const ServiceHttpRequest &request);

    QSslConfiguration mTls;
    const ServiceRouter *mRouter;
    QMutex mDispatchLock;
    std::vector<std::unique_ptr<Listener>> mListeners;
    std::vector<std::unique_ptr<Connection>> mConnections;
};
