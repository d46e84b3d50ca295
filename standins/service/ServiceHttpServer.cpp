#include "ServiceHttpServer.h"

#include "ServiceHttpParser.h"

#include <QSslSocket>
#include <QThread>

#include <algorithm>

class ServiceHttpServer::Listener : public QTcpServer {
public:
    explicit Listener(ServiceHttpServer *owner) : mOwner(owner) {}

protected:
    void incomingConnection(qintptr descriptor) override { mOwner->accept(descriptor); }

private:
    ServiceHttpServer *mOwner;
};

// One connection on its own thread: the socket lives and dies inside run(), so nothing of it is
// touched from another thread.
class ServiceHttpServer::Connection : public QThread {
public:
    Connection(ServiceHttpServer *owner, qintptr descriptor) : mOwner(owner), mDescriptor(descriptor) {}

protected:
    void run() override
    {
        QSslSocket socket;
        if (!socket.setSocketDescriptor(mDescriptor))
            return;
        // Answers go out in one write; without this the last part of each waits for the
        // client's delayed acknowledgement.
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket.setSslConfiguration(mOwner->mTls);
        QObject::connect(&socket, &QSslSocket::disconnected, &socket, [this]() { exit(); });
        // The service asks for a client certificate only to record it (see serve), so complaints
        // about the one presented do not stop the handshake.
        QObject::connect(&socket, &QSslSocket::sslErrors, &socket,
                         [&socket](const QList<QSslError> &) { socket.ignoreSslErrors(); });
        serve(&socket);
        socket.startServerEncryption();
        exec();
    }

private:
    void serve(QSslSocket *socket)
    {
        auto parser = std::make_shared<ServiceHttpParser>();
        // A held connection (the "hang" fault) reads nothing more and is never answered.
        auto held = std::make_shared<bool>(false);
        QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, parser, held]() {
            if (*held) {
                socket->readAll();
                return;
            }
            parser->feed(socket->readAll());
            ServiceHttpRequest request;
            while (parser->next(&request)) {
                request.clientCertificate =
                    socket->peerCertificate().subjectInfo(QSslCertificate::CommonName).join(QLatin1Char(' '));
                const ServiceHttpResponse response = mOwner->mRouter->dispatch(request);
                if (response.action == ServiceHttpResponse::Action::Drop) {
                    socket->abort();
                    exit();
                    return;
                }
                if (response.action == ServiceHttpResponse::Action::Hold) {
                    *held = true;
                    return;
                }
                const bool keepAlive = request.keepAlive();
                socket->write(response.serialize(keepAlive));
                if (!keepAlive) {
                    socket->disconnectFromHost();
                    return;
                }
            }
            if (parser->failed()) {
                socket->write(ServiceHttpResponse::error(parser->errorStatus(), parser->error(),
                                                         QStringLiteral("protocol"))
                                  .serialize(false));
                socket->disconnectFromHost();
            }
        });
    }

    ServiceHttpServer *mOwner;
    qintptr mDescriptor;
};

ServiceHttpServer::ServiceHttpServer(QSslConfiguration tls, const ServiceRouter *router, QObject *parent)
    : QObject(parent), mTls(std::move(tls)), mRouter(router)
{
}

ServiceHttpServer::~ServiceHttpServer()
{
    mListeners.clear();
    for (const auto &connection : mConnections)
        connection->exit();
    for (const auto &connection : mConnections)
        connection->wait();
}

bool ServiceHttpServer::listen(quint16 port, QString *error)
{
    auto listener = std::make_unique<Listener>(this);
    if (!listener->listen(QHostAddress::LocalHost, port)) {
        if (error)
            *error = listener->errorString();
        return false;
    }
    mListeners.push_back(std::move(listener));
    return true;
}

QList<quint16> ServiceHttpServer::ports() const
{
    QList<quint16> ports;
    for (const auto &listener : mListeners)
        ports.append(listener->serverPort());
    return ports;
}

void ServiceHttpServer::accept(qintptr descriptor)
{
    std::erase_if(mConnections, [](const auto &connection) { return connection->isFinished(); });
    auto connection = std::make_unique<Connection>(this, descriptor);
    connection->start();
    mConnections.push_back(std::move(connection));
}
