#include "engine/remote/WebSocketChannelConnection.h"

#include "common/network/TrustedCertificates.h"
#include "engine/remote/RemoteConnectionFormat.h"
#include "engine/remote/RemoteTrace.h"
#include "engine/remote/WebSocketChannelSession.h"
#include "common/utility/urlEncode.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QThread>
#include <QThreadPool>

#include <thread>
#include <QTimer>
#include <QWebSocket>

namespace {

constexpr int kTokenRefused = 4009;

QByteArray heartbeat()
{
    return QByteArrayLiteral("heartbeat");
}

// The connection whose console message the current thread is handling, if any.
thread_local const void *tHandlingFor = nullptr;

} // namespace

WebSocketChannelConnection::WebSocketChannelConnection(const ChannelParams &params,
                                                       std::weak_ptr<WebSocketChannelSession> session)
    : mParams(params), mSession(std::move(session)), mThread(new QThread), mContext(new QObject),
      mProcessing(new QThreadPool)
{
    mProcessing->setMaxThreadCount(1); // the serial "websocketProcessingQueue"
    mThread->setObjectName(QStringLiteral("websocketChannel"));
    mContext->moveToThread(mThread);
    mThread->start();
}

WebSocketChannelConnection::~WebSocketChannelConnection()
{
    mDisconnectedFromApp = true;
    runOnSocketThread(
        [this] {
            if (QWebSocket *socket = std::exchange(mSocket, nullptr)) {
                socket->disconnect(mContext);
                delete socket;
            }
            delete mPingTimer;
            mPingTimer = nullptr;
            delete mReconnectTimer;
            mReconnectTimer = nullptr;
        },
        true);
    if (tHandlingFor == this) {
        // The last owner let go while handling one of its messages (the console deleted this
        // computer): the pool cannot wait for its own thread, so it ends on a thread of its own.
        QThreadPool *const pool = std::exchange(mProcessing, nullptr);
        std::thread([pool] {
            pool->waitForDone();
            delete pool;
        }).detach();
    } else {
        mProcessing->waitForDone();
        delete mProcessing;
    }
    mThread->quit();
    mThread->wait();
    delete mContext;
    delete mThread;
}

void WebSocketChannelConnection::runOnSocketThread(std::function<void()> work, bool wait)
{
    if (QThread::currentThread() == mThread) {
        work();
        return;
    }
    QMetaObject::invokeMethod(mContext, std::move(work),
                              wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

QString WebSocketChannelConnection::who() const
{
    return QStringLiteral("user %1 for profile %2").arg(mParams.userName(), mParams.profileName());
}

void WebSocketChannelConnection::main()
{
    const QString parent = mParams.parentName();
    mUrl = RemoteConnectionFormat::sessionSocketUrl(mParams.serverIP(), mParams.portNo(), mParams.userName(),
                                                    parent, mParams.machineID(), mParams.profileName());
    mDisconnectedFromApp = false;
    runOnSocketThread([this] { connectSocket(); });
}

void WebSocketChannelConnection::connectSocket()
{
    if (mDisconnectedFromApp)
        return;
    remoteTrace(QStringLiteral("Websocket channel Connect. \t\t\t User: %1 Profile: %2 Parent:%3")
                    .arg(mParams.userName(), mParams.profileName(), mParams.parentName()));
    const auto session = mSession.lock();
    const QString token = session ? session->serverTimeToken() : QString();
    if (token.isEmpty())
        remoteTrace(QStringLiteral("Websocket failed to add ST as it's null for user %1 for profile %2")
                        .arg(mParams.userName(), mParams.profileName()));

    if (QWebSocket *old = std::exchange(mSocket, nullptr)) {
        old->disconnect(mContext);
        old->deleteLater();
    }
    mSocket = new QWebSocket(RemoteConnectionFormat::origin(), QWebSocketProtocol::VersionLatest, mContext);
    mSocket->setSslConfiguration(TrustedCertificates::configuration());
    QNetworkRequest request{QUrl(mUrl)};
    for (const auto &[name, value] :
         RemoteConnectionFormat::sessionHeaders(mParams.userName(), mParams.parentName(), mParams.profileName(),
                                                mParams.machineID(), token))
        request.setRawHeader(name, value);

    QWebSocket *socket = mSocket;
    QObject::connect(socket, &QWebSocket::connected, mContext, [this, socket] {
        if (socket != mSocket)
            return;
        mConnected = true;
        ++mOpened;
        remoteTrace(
            QStringLiteral(
                "(Memory calls connection) websocket is connected : for user %1 for profile %2 str: %3")
                .arg(mParams.userName(), mParams.profileName(), urlEncode::encodePerRequirement(mUrl)));
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, mContext,
                     [this](const QString &text) { received(text); });
    QObject::connect(socket, &QWebSocket::pong, mContext, [this](quint64, const QByteArray &payload) {
        if (payload == heartbeat())
            ++mHeartbeats;
    });
    QObject::connect(socket, &QWebSocket::disconnected, mContext, [this, socket] {
        if (socket == mSocket)
            dropped();
    });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), mContext, [this, socket](QAbstractSocket::SocketError) {
        // A connect that never opened gives no disconnected signal.
        if (socket == mSocket && socket->state() == QAbstractSocket::UnconnectedState)
            dropped();
    });
    socket->open(request);
}

void WebSocketChannelConnection::dropped()
{
    QWebSocket *socket = mSocket;
    mSocket = nullptr;
    mConnected = false;
    if (!socket)
        return;
    const int code = int(socket->closeCode());
    remoteTrace(QStringLiteral("(Memory calls connection) websocket is disconnected : %1 %2 for %3 str: %4")
                    .arg(code)
                    .arg(socket->errorString(), who(), urlEncode::encodePerRequirement(mUrl)));
    socket->disconnect(mContext);
    socket->deleteLater();
    if (mPingTimer)
        mPingTimer->stop();
    if (const auto session = mSession.lock())
        session->setRemoteAccessStarted(false);
    if (mDisconnectedFromApp)
        return;
    mTokenRefused = mTokenRefused || code == kTokenRefused;
    if (!mReconnectTimer) {
        mReconnectTimer = new QTimer(mContext);
        mReconnectTimer->setSingleShot(true);
        QObject::connect(mReconnectTimer, &QTimer::timeout, mContext, [this] { reconnectDue(); });
    }
    // The same pause after every drop, however many came before: the console expects the
    // computer back within it.
    mReconnectTimer->start(mReconnectDelay);
}

void WebSocketChannelConnection::reconnectDue()
{
    const auto session = mSession.lock();
    if (!session || mDisconnectedFromApp)
        return;
    if (std::exchange(mTokenRefused, false))
        session->renewServerTime();
    if (!session->mayReconnect()) {
        remoteTrace(QStringLiteral("Websocket not reconnected (network gone or machine asleep) for ") + who());
        return;
    }
    remoteTrace(QStringLiteral("Reconnecting websocket for user %1 for profile %2 str %3")
                    .arg(mParams.userName(), mParams.profileName(), urlEncode::encodePerRequirement(mUrl)));
    connectSocket();
}

void WebSocketChannelConnection::received(const QString &text)
{
    // The frame by its size: its decoded form is traced below, heartbeats left out.
    remoteTrace(QStringLiteral("Websocket channel  Recieved string:%1 User: %2 Profile: %3 ")
                    .arg(QStringLiteral("%1 characters").arg(text.size()), mParams.userName(),
                         mParams.profileName()));
    const auto decoded = urlEncode::base64DecodeString(text);
    if (!decoded) {
        remoteTrace(QStringLiteral("Error parsing websock string(memory calls) : %1 for   User: %2 Profile: %3")
                        .arg(text, mParams.userName(), mParams.profileName()));
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*decoded, &error);
    const bool parsed = error.error == QJsonParseError::NoError && document.isObject();
    const QVariantMap message = parsed ? document.object().toVariantMap() : QVariantMap();
    const QString type = message.value(QStringLiteral("channeltype")).toString();
    // Heartbeats are the bulk of the traffic: no line of their own.
    if (type == QLatin1String("heartbeat"))
        return;
    remoteTrace(QStringLiteral("Websocket Data (parseWebsocketResponse): %1 \n for   User: %2 Profile: %3 ")
                    .arg(parsed ? QString::fromUtf8(document.toJson(QJsonDocument::Compact)) : QString::fromUtf8(*decoded),
                         mParams.userName(), mParams.profileName()));
    if (!parsed)
        return;
    if (type == QLatin1String("timeout")) {
        const QString content = message.value(QStringLiteral("content")).toString();
        if (!content.isEmpty()) {
            setPingInterval(content.toDouble());
            remoteTrace(QStringLiteral("(memory calls) Ping interval recieved from server:%1 :for   User: %2 Profile: %3")
                            .arg(QString::number(mPingInterval.load(), 'f', 6), mParams.userName(), mParams.profileName()));
            startPingTimer();
        }
    } else if (type == QLatin1String("list") || type == QLatin1String("connected") || type == QLatin1String("closed")) {
        browsersChanged(type, message.value(QStringLiteral("content")));
        return;
    }
    const std::weak_ptr<WebSocketChannelSession> weak = mSession;
    const void *const self = this;
    mProcessing->start([weak, message, self] {
        tHandlingFor = self;
        if (const auto session = weak.lock())
            session->consoleMessage(message);
        tHandlingFor = nullptr;
    });
}

void WebSocketChannelConnection::browsersChanged(const QString &type, const QVariant &content)
{
    // Only an array of browser records counts; records of other kinds than the web page are skipped.
    if (content.typeId() != QMetaType::QVariantList)
        return;
    for (const QVariant &record : content.toList()) {
        if (record.toMap().value(QStringLiteral("gid")).toString() != QLatin1String("gid_web"))
            continue;
        if (type == QLatin1String("closed")) {
            qint64 count = mBrowsers.load();
            while (count > 0 && !mBrowsers.compare_exchange_weak(count, count - 1)) {
            }
            remoteTrace(QStringLiteral("Browser disconnected count :%1 for User: %2 Profile: %3")
                            .arg(mBrowsers.load())
                            .arg(mParams.userName(), mParams.profileName()));
        } else {
            const qint64 count = ++mBrowsers;
            remoteTrace((type == QLatin1String("list")
                             ? QStringLiteral("Browser connected with list chanel count :%1 for User: %2 Profile: %3")
                             : QStringLiteral("Browser connected with connected chanel coount: %1  for User: %2 Profile: %3"))
                            .arg(count)
                            .arg(mParams.userName(), mParams.profileName()));
        }
    }
}

void WebSocketChannelConnection::setPingInterval(double seconds)
{
    mPingInterval = RemoteConnectionFormat::pingIntervalForTimeout(seconds);
    runOnSocketThread([this] {
        if (mPingTimer && mPingTimer->isActive())
            mPingTimer->setInterval(int(mPingInterval * 1000));
    });
}

void WebSocketChannelConnection::startPingTimer()
{
    runOnSocketThread([this] {
        if (!mSocket || !mConnected || mPingInterval <= 0)
            return;
        if (!mPingTimer) {
            mPingTimer = new QTimer(mContext);
            QObject::connect(mPingTimer, &QTimer::timeout, mContext, [this] {
                if (mSocket && mConnected) {
                    remoteTrace(QStringLiteral("(Memory calls connection)Sending Ping message"));
                    mSocket->ping(heartbeat());
                }
            });
        }
        if (!mPingTimer->isActive())
            mPingTimer->start(int(mPingInterval * 1000));
    });
}

void WebSocketChannelConnection::sendString(const QString &text)
{
    runOnSocketThread([this, text] {
        if (mSocket && mConnected)
            mSocket->sendTextMessage(text);
    });
}

void WebSocketChannelConnection::clearWebsocketConnection()
{
    remoteTrace(QStringLiteral("Websocket disconnected for  User: %1 Profile: %2")
                    .arg(mParams.userName(), mParams.profileName()));
    mDisconnectedFromApp = true;
    runOnSocketThread([this] {
        if (mReconnectTimer)
            mReconnectTimer->stop();
        if (mPingTimer)
            mPingTimer->stop();
        QWebSocket *socket = std::exchange(mSocket, nullptr);
        mConnected = false;
        if (socket) {
            socket->disconnect(mContext);
            socket->close(QWebSocketProtocol::CloseCodeNormal);
            socket->deleteLater();
        }
    });
}

void WebSocketChannelConnection::pushDataForChannel(const QString &channel, const QVariantMap &content)
{
    if (channel == QLatin1String("progress") && mBrowsers < 1) {
        remoteTrace(QStringLiteral("Push progress failed as connected browsers not found"));
        return;
    }
    sendMessage(QStringLiteral("dummy"), channel, content);
}

void WebSocketChannelConnection::sendMessage(const QString &bid, const QString &channel, const QVariant &content)
{
    const QJsonObject message{{QStringLiteral("bid"), bid},
                              {QStringLiteral("channeltype"), channel},
                              {QStringLiteral("content"), QJsonValue::fromVariant(content)}};
    sendString(urlEncode::base64EncodeData(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

QSet<QString> WebSocketChannelConnection::groupNames() const
{
    std::lock_guard lock(mGroupsLock);
    return mGroupNames;
}

void WebSocketChannelConnection::setGroupNames(const QSet<QString> &names)
{
    std::lock_guard lock(mGroupsLock);
    mGroupNames = names;
}
