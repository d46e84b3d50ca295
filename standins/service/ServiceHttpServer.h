#pragma once

#include "ServiceRouter.h"

#include <QSslConfiguration>
#include <QTcpServer>

#include <memory>
#include <vector>

class QSslSocket;

// HTTPS on 127.0.0.1 only: a QTcpServer whose connections are turned into server-side TLS
// sockets, each with its own request reader. Requests go to the router one at a time on the
// thread of the server.
class ServiceHttpServer : public QObject {
    Q_OBJECT
public:
    ServiceHttpServer(QSslConfiguration tls, const ServiceRouter *router, QObject *parent = nullptr);
    ~ServiceHttpServer() override;

    // Port 0 takes a free port; listen() may be called again to serve a further port.
    bool listen(quint16 port, QString *error = nullptr);
    QList<quint16> ports() const;

private:
    class Listener;
    void accept(qintptr descriptor);
    void serve(QSslSocket *socket);

    QSslConfiguration mTls;
    const ServiceRouter *mRouter;
    std::vector<std::unique_ptr<Listener>> mListeners;
};
