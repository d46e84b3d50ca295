#include "common/network/QVEngineLink.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "common/network/QVPortFile.h"
#include "common/platform/TcpPeerCredentials.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

namespace {
const char *const kListKeys[] = {"type",      "data",        "State",   "UserName",
                                 "operation", "destination", "profile", "newOperation"};
const QString kProgressType = QStringLiteral("operationProgress");
} // namespace

QVEngineLink::QVEngineLink(Options options, QObject *parent) : QObject(parent), mOptions(std::move(options))
{
    if (!mOptions.schedule) {
        mOptions.schedule = [this](int delayMs, std::function<void()> work) {
            QTimer::singleShot(delayMs, this, std::move(work));
        };
    }
    mConnectTimer.setSingleShot(true);
    connect(&mConnectTimer, &QTimer::timeout, this,
            [this] { onFailure(QStringLiteral("no answer in %1 ms").arg(mOptions.connectTimeoutMs)); });
}

QVEngineLink::~QVEngineLink()
{
    mClosed = true;
    if (mSocket) {
        mSocket->disconnect(this);
        mSocket->abort();
        delete mSocket;
    }
}

void QVEngineLink::trace(const QString &text) const
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(text, true);
}

bool QVEngineLink::isConnected() const
{
    return mSocket && mSocket->state() == QAbstractSocket::ConnectedState && !mConnectTimer.isActive();
}

void QVEngineLink::connectToDaemon()
{
    // An explicit attempt (a new sign-in) opens a closed link again.
    mClosed = false;
    if (mSocket)
        return;
    const auto port = QVPortFile::readPort(mOptions.portFilePath, mOptions.expectedPortFileOwner);
    if (!port) {
        // The engine may not have written its file yet; trying later is the same as a refusal.
        trace(QStringLiteral("Unable to connect to daemon port %1 err %2").arg(0).arg(port.error()));
        mPort = 0;
        onFailure(port.error());
        return;
    }
    mPort = port.value();
    mReader.reset();
    auto *socket = new QTcpSocket(this);
    mSocket = socket;
    connect(socket, &QTcpSocket::connected, this, &QVEngineLink::onConnected);
    connect(socket, &QTcpSocket::readyRead, this, &QVEngineLink::onReadyRead);
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        if (socket != mSocket)
            return;
        // A killed engine leaves its port file behind: a port nobody listens on is no engine.
        if (error == QAbstractSocket::ConnectionRefusedError)
            trace(QStringLiteral("The engine is not running: nothing listens on port %1 named by %2, a port "
                                 "file left by an engine that ended")
                      .arg(mPort)
                      .arg(mOptions.portFilePath));
        onFailure(socket->errorString());
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (socket == mSocket)
            onFailure(QStringLiteral("the engine closed the link"));
    });
    mConnectTimer.start(mOptions.connectTimeoutMs);
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), mPort);
}

void QVEngineLink::onConnected()
{
    // The port file may outlive the engine, and anyone may listen on a port it freed: only a
    // listener of the engine's own user is the engine.
    const auto owner = mSocket ? TcpPeerCredentials::peerUid(mSocket->localAddress(), mSocket->localPort(),
                                                             mSocket->peerAddress(), mSocket->peerPort())
                               : std::nullopt;
    if (!owner || *owner != mOptions.expectedPortFileOwner) {
        const QString who = owner ? QStringLiteral("uid %1").arg(*owner) : QStringLiteral("an unknown user");
        trace(QStringLiteral("The engine is not running: the listener on port %1 named by %2 belongs to %3, "
                             "not the engine's uid %4; the link is refused")
                  .arg(mPort)
                  .arg(mOptions.portFilePath, who)
                  .arg(mOptions.expectedPortFileOwner));
        onFailure(QStringLiteral("the listener on port %1 is not the engine").arg(mPort));
        return;
    }
    mConnectTimer.stop();
    mBackoff.reset();
    trace(QStringLiteral("Socket connected with port %1").arg(mPort));
    emit linkConnected(mPort);
}

void QVEngineLink::onReadyRead()
{
    if (!mSocket)
        return;
    QList<QByteArray> bodies;
    if (!mReader.append(mSocket->readAll(), &bodies)) {
        onFailure(QStringLiteral("a frame longer than %1 bytes").arg(QVLinkFrameReader::kMaxFrameBytes));
        return;
    }
    for (const QByteArray &body : bodies) {
        handleBody(body);
        if (!mSocket) // a handler closed the link
            return;
    }
}

void QVEngineLink::handleBody(const QByteArray &body)
{
    if (body.isEmpty())
        return;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        trace(QStringLiteral("Dropped a message from the engine that is not a JSON object (%1 bytes)")
                  .arg(body.size()));
        return;
    }
    const QVariantMap message = document.object().toVariantMap();
    if (message.value(QStringLiteral("type")).toString() == kProgressType)
        emit progressReceived(progressMessage(message));
    else
        emit messageReceived(messageList(message));
}

void QVEngineLink::onFailure(const QString &reason)
{
    mConnectTimer.stop();
    if (mSocket) {
        QTcpSocket *socket = mSocket;
        mSocket = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    mReader.reset();
    if (mClosed)
        return;
    trace(QStringLiteral("Link to the engine dropped: %1").arg(reason));
    scheduleAttempt();
    emit linkDropped();
}

void QVEngineLink::scheduleAttempt()
{
    if (mAttemptScheduled || mClosed)
        return;
    mAttemptScheduled = true;
    const QPointer<QVEngineLink> self(this);
    mOptions.schedule(mBackoff.nextDelayMs(), [self] {
        if (!self)
            return;
        self->mAttemptScheduled = false;
        if (self->mClosed)
            return;
        self->connectToDaemon();
    });
}

bool QVEngineLink::sendData(const QVariantMap &message, int tag)
{
    if (!isConnected()) {
        trace(QStringLiteral("Not sent to the engine, the link is down: %1 (tag %2)")
                  .arg(message.value(QStringLiteral("type")).toString())
                  .arg(tag));
        return false;
    }
    const QByteArray body =
        QJsonDocument(QJsonObject::fromVariantMap(message)).toJson(QJsonDocument::Compact);
    if (quint64(body.size()) > QVLinkFrameReader::kMaxFrameBytes) {
        // The engine would close the link on it; the message is refused here instead.
        trace(QStringLiteral("Not sent to the engine, %1 bytes are more than a frame may hold: %2")
                  .arg(body.size())
                  .arg(message.value(QStringLiteral("type")).toString()));
        return false;
    }
    QByteArray frame(8, '\0');
    qToLittleEndian<quint64>(quint64(body.size()), frame.data());
    frame.append(body);
    return mSocket->write(frame) == frame.size();
}

void QVEngineLink::close()
{
    mClosed = true;
    mConnectTimer.stop();
    if (mSocket) {
        QTcpSocket *socket = mSocket;
        mSocket = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

QVariantList QVEngineLink::messageList(const QVariantMap &message)
{
    QVariantList list;
    for (const char *key : kListKeys) {
        const auto found = message.constFind(QLatin1String(key));
        if (found != message.constEnd())
            list.append(found.value());
    }
    return list;
}

QVariantMap QVEngineLink::progressMessage(const QVariantMap &message)
{
    const QVariant data = message.value(QStringLiteral("data"));
    if (data.typeId() != QMetaType::QVariantMap || message.contains(QStringLiteral("operationDetailedType")))
        return message;
    QVariantMap flat = data.toMap();
    flat.insert(QStringLiteral("type"), kProgressType);
    return flat;
}
