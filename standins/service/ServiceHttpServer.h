#pragma once

#include "standins/service/ServiceRouter.h"

#include <QTcpServer>

#include <openssl/types.h>

#include <atomic>
#include <memory>
#include <vector>

// HTTPS on 127.0.0.1 only: a QTcpServer whose connections are each served on a thread of their
// own, as server-side TLS sockets of the server's one context with their own request reader, and
// answered in order on a second thread of their own. TLS and reading run beside answering, and so
// do the requests of the router's shared routes (see ServiceRouter).
class ServiceHttpServer : public QObject {
    Q_OBJECT
public:
    ServiceHttpServer(std::shared_ptr<SSL_CTX> tls, const ServiceRouter *router, QObject *parent = nullptr);
    // Closes every connection still open and waits for its thread.
    ~ServiceHttpServer() override;

    // Port 0 takes a free port; listen() may be called again to serve a further port.
    bool listen(quint16 port, QString *error = nullptr);
    QList<quint16> ports() const;

private:
    class Listener;
    class Answerer;
    class Connection;
    void accept(qintptr descriptor);

    std::shared_ptr<SSL_CTX> mTls;
    const ServiceRouter *mRouter;
    std::vector<std::unique_ptr<Listener>> mListeners;
    std::vector<std::unique_ptr<Connection>> mConnections;
    std::atomic<int> mServing{0}; // connections whose threads run
};
