#include "ServiceHttpServer.h"

#include "ServiceHttpParser.h"

#include <QSslSocket>
#include <QThread>

#include <algorithm>
#include <deque>
#include <memory>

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
    // Answers leave in pieces as the socket drains: handed over whole, a restore's answer of
    // several MiB would be encrypted into one growing buffer and copied several times over.
    // An answer up to one piece still leaves in one write.
    static constexpr qsizetype kPiece = 256 * 1024;
    struct Outgoing {
        QByteArray bytes;
        qsizetype sent = 0;
        bool closeAfter = false;
    };
    struct State {
        ServiceHttpParser parser;
        // A held connection (the "hang" fault) reads nothing more and is never answered.
        bool held = false;
        bool closing = false;
        std::deque<Outgoing> out;
    };

    static void pump(QSslSocket *socket, State *state)
    {
        while (!state->out.empty() && socket->bytesToWrite() + socket->encryptedBytesToWrite() < kPiece) {
            Outgoing &next = state->out.front();
            const qsizetype piece = qMin(kPiece, next.bytes.size() - next.sent);
            if (next.sent == 0 && piece == next.bytes.size())
                socket->write(next.bytes);
            else
                socket->write(next.bytes.constData() + next.sent, piece);
            next.sent += piece;
            if (next.sent < next.bytes.size())
                continue;
            const bool close = next.closeAfter;
            state->out.pop_front();
            if (close) {
                state->out.clear();
                socket->disconnectFromHost();
                return;
            }
        }
    }

    void serve(QSslSocket *socket)
    {
        auto state = std::make_shared<State>();
        const auto drained = [socket, state]() { pump(socket, state.get()); };
        QObject::connect(socket, &QSslSocket::bytesWritten, socket, drained);
        QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, drained);
        QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, state]() {
            if (state->held || state->closing) {
                socket->readAll();
                return;
            }
            state->parser.readFrom(socket);
            ServiceHttpRequest request;
            while (state->parser.next(&request)) {
                request.clientCertificate =
                    socket->peerCertificate().subjectInfo(QSslCertificate::CommonName).join(QLatin1Char(' '));
                const ServiceHttpResponse response = mOwner->mRouter->dispatch(request);
                if (response.action == ServiceHttpResponse::Action::Drop) {
                    socket->abort();
                    exit();
                    return;
                }
                if (response.action == ServiceHttpResponse::Action::Hold) {
                    state->held = true;
                    return;
                }
                const bool keepAlive = request.keepAlive();
                const QList<QByteArray> parts = response.wireParts(keepAlive);
                for (qsizetype i = 0; i < parts.size(); ++i)
                    state->out.push_back({parts.at(i), 0, !keepAlive && i == parts.size() - 1});
                if (!keepAlive) {
                    state->closing = true;
                    pump(socket, state.get());
                    return;
                }
            }
            if (state->parser.failed()) {
                state->out.push_back(
                    {ServiceHttpResponse::error(state->parser.errorStatus(), state->parser.error(),
                                                QStringLiteral("protocol"))
                         .serialize(false),
                     0, true});
                state->closing = true;
            }
            pump(socket, state.get());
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
