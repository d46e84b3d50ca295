#include "tests/support/LoopbackProxy.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <future>
#include <memory>

class LoopbackProxy::Server : public QTcpServer {
public:
    explicit Server(LoopbackProxy *owner) : mOwner(owner) {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *client = new QSslSocket(this);
        if (!client->setSocketDescriptor(descriptor)) {
            delete client;
            return;
        }
        connect(client, &QSslSocket::disconnected, client, &QObject::deleteLater);
        auto head = std::make_shared<QByteArray>();
        connect(client, &QSslSocket::readyRead, client, [this, client, head]() {
            if (client->property("tunnelled").toBool())
                return;
            *head += client->readAll();
            const qsizetype end = head->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray request = head->left(end);
            const QByteArray rest = head->mid(end + 4);
            head->clear();
            handleConnect(client, request, rest);
        });
    }

private:
    static void refuse(QSslSocket *client, const QByteArray &status, const QByteArray &extra = {})
    {
        client->write("HTTP/1.1 " + status + "\r\n" + extra +
                      "Content-Length: 0\r\nConnection: close\r\nProxy-Connection: close\r\n\r\n");
        client->disconnectFromHost();
    }

    void handleConnect(QSslSocket *client, const QByteArray &request, const QByteArray &rest)
    {
        const QList<QByteArray> lines = request.split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        if (first.value(0) != "CONNECT") {
            refuse(client, "405 Method Not Allowed");
            return;
        }
        ++mOwner->mConnects;
        const QByteArray target = first.value(1);
        {
            std::lock_guard lock(mOwner->mMutex);
            mOwner->mTargets << QString::fromLatin1(target);
        }
        QByteArray authorization;
        for (const QByteArray &line : lines) {
            if (line.toLower().startsWith("proxy-authorization:"))
                authorization = line.mid(line.indexOf(':') + 1).trimmed();
        }
        const Options &options = mOwner->mOptions;
        if (!authorization.isEmpty())
            ++mOwner->mCredentialAttempts;
        if (!options.user.isEmpty()) {
            const QByteArray expected =
                "Basic " + (options.user + QLatin1Char(':') + options.password).toUtf8().toBase64();
            if (authorization != expected) {
                if (!authorization.isEmpty())
                    ++mOwner->mRefusals;
                refuse(client, "407 Proxy Authentication Required",
                       "Proxy-Authenticate: Basic realm=\"loopback\"\r\n");
                return;
            }
        }
        const qsizetype colon = target.lastIndexOf(':');
        const QString host =
            QString::fromLatin1(target.left(colon)).remove(QLatin1Char('[')).remove(QLatin1Char(']'));
        const QHostAddress address(host);
        if (colon < 0 ||
            (host != QLatin1String("localhost") && (address.isNull() || !address.isLoopback()))) {
            refuse(client, "403 Forbidden");
            return;
        }
        client->setProperty("tunnelled", true);
        if (options.intercept)
            intercept(client);
        else
            tunnel(client, host, quint16(target.mid(colon + 1).toUInt()), rest);
    }

    void tunnel(QSslSocket *client, const QString &host, quint16 port, const QByteArray &rest)
    {
        auto *upstream = new QTcpSocket(client);
        connect(upstream, &QTcpSocket::connected, client, [client, upstream, rest]() {
            client->write("HTTP/1.1 200 Connection established\r\n\r\n");
            if (!rest.isEmpty())
                upstream->write(rest);
            const QByteArray pending = client->readAll();
            if (!pending.isEmpty())
                upstream->write(pending);
        });
        connect(upstream, &QTcpSocket::readyRead, client,
                [client, upstream]() { client->write(upstream->readAll()); });
        connect(client, &QSslSocket::readyRead, upstream, [client, upstream]() {
            if (upstream->state() == QAbstractSocket::ConnectedState)
                upstream->write(client->readAll());
        });
        connect(upstream, &QTcpSocket::disconnected, client, [client]() { client->disconnectFromHost(); });
        connect(upstream, &QTcpSocket::errorOccurred, client,
                [client](QAbstractSocket::SocketError) { client->disconnectFromHost(); });
        connect(client, &QSslSocket::disconnected, upstream,
                [upstream]() { upstream->disconnectFromHost(); });
        upstream->connectToHost(host == QLatin1String("localhost") ? QStringLiteral("127.0.0.1") : host,
                                port);
    }

    void intercept(QSslSocket *client)
    {
        const Options &options = mOwner->mOptions;
        client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        client->setLocalCertificate(options.certificate);
        client->setPrivateKey(options.key);
        client->setPeerVerifyMode(QSslSocket::VerifyNone);
        auto request = std::make_shared<QByteArray>();
        connect(client, &QSslSocket::readyRead, client, [this, client, request]() {
            if (!client->isEncrypted())
                return;
            *request += client->readAll();
            if (!request->contains("\r\n\r\n"))
                return;
            request->clear();
            ++mOwner->mIntercepted;
            client->write("HTTP/1.1 200 OK\r\nContent-Length: 11\r\nConnection: close\r\n\r\nintercepted");
            client->disconnectFromHost();
        });
        client->startServerEncryption();
    }

    LoopbackProxy *mOwner;
};

LoopbackProxy::Options LoopbackProxy::tunnelling(const QString &user, const QString &password)
{
    Options options;
    options.user = user;
    options.password = password;
    return options;
}

LoopbackProxy::Options LoopbackProxy::intercepting(const QSslCertificate &certificate, const QSslKey &key)
{
    Options options;
    options.intercept = true;
    options.certificate = certificate;
    options.key = key;
    return options;
}

LoopbackProxy::LoopbackProxy(Options options) : mOptions(std::move(options))
{
    auto ready = std::make_shared<std::promise<quint16>>();
    std::future<quint16> port = ready->get_future();
    mThread.reset(QThread::create([this, ready]() {
        Server server(this);
        server.listen(QHostAddress::LocalHost, 0);
        ready->set_value(server.serverPort());
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [this, &loop]() {
            if (mStop)
                loop.quit();
        });
        poll.start(20);
        loop.exec();
    }));
    mThread->start();
    mPort = port.get();
}

LoopbackProxy::~LoopbackProxy()
{
    mStop = true;
    mThread->wait();
}

QStringList LoopbackProxy::targets() const
{
    std::lock_guard lock(mMutex);
    return mTargets;
}
