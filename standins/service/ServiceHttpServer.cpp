#include "ServiceHttpServer.h"

#include "ServiceHttpParser.h"

#include <QPointer>
#include <QSslSocket>

class ServiceHttpServer::Listener : public QTcpServer {
public:
    explicit Listener(ServiceHttpServer *owner) : mOwner(owner) {}

protected:
    void incomingConnection(qintptr descriptor) override { mOwner->accept(descriptor); }

private:
    ServiceHttpServer *mOwner;
};

ServiceHttpServer::ServiceHttpServer(QSslConfiguration tls, const ServiceRouter *router, QObject *parent)
    : QObject(parent), mTls(std::move(tls)), mRouter(router)
{
}

ServiceHttpServer::~ServiceHttpServer() = default;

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
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setSslConfiguration(mTls);
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // The service asks for a client certificate only to record it (see serve), so complaints about
    // the one presented do not stop the handshake.
    connect(socket, &QSslSocket::sslErrors, socket,
            [socket](const QList<QSslError> &) { socket->ignoreSslErrors(); });
    serve(socket);
    socket->startServerEncryption();
}

void ServiceHttpServer::serve(QSslSocket *socket)
{
    auto parser = std::make_shared<ServiceHttpParser>();
    // A held connection (the "hang" fault) reads nothing more and is never answered.
    auto held = std::make_shared<bool>(false);
    connect(socket, &QSslSocket::readyRead, socket, [this, socket, parser, held]() {
        if (*held) {
            socket->readAll();
            return;
        }
        parser->feed(socket->readAll());
        ServiceHttpRequest request;
        while (parser->next(&request)) {
            request.clientCertificate =
                socket->peerCertificate().subjectInfo(QSslCertificate::CommonName).join(QLatin1Char(' '));
            const ServiceHttpResponse response = mRouter->dispatch(request);
            if (response.action == ServiceHttpResponse::Action::Drop) {
                socket->abort();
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
            socket->write(
                ServiceHttpResponse::error(parser->errorStatus(), parser->error(), QStringLiteral("protocol"))
                    .serialize(false));
            socket->disconnectFromHost();
        }
    });
}
