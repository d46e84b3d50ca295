// The local message server of the engine controller: listening, the port file, reading frames
// and handing their messages to the dispatch.

#include "engine/foundation/UserDS.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "engine/shell/CoreOperationRouting.h"
#include "engine/shell/LocalMessageConnection.h"
#include "common/platform/TcpPeerCredentials.h"
#include "engine/shell/ZazivurAvevezController.h"
#include "engine/shell/ZazivurAvevezControllerPrivate.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How much a connection may have waiting in its socket before the engine reads it; the frame
// reader keeps at most one frame besides.
constexpr qint64 kSocketReadBufferSize = 256 * 1024;
constexpr int kListenRetryMs = 1000;
// How long a refused connection may take to read why before it is cut off.
constexpr int kRefusedConnectionLingerMs = 5000;

void trace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(message, false);
}

// The keys under which the applications name a profile in a message's data.
const QStringList &profileKeys()
{
    static const QStringList keys{QStringLiteral("profileName"), QStringLiteral("Profile"),
                                  QStringLiteral("ProfileName"), QStringLiteral("profile")};
    return keys;
}

QString describePeer(const LocalMessageConnection &connection)
{
    if (!connection.peerUid())
        return QStringLiteral("an unknown user");
    const QString name = connection.peerUserName();
    return name.isEmpty() ? QStringLiteral("uid %1").arg(*connection.peerUid())
                          : QStringLiteral("%1 (uid %2)").arg(name).arg(*connection.peerUid());
}

} // namespace

bool ZazivurAvevezController::initializeTCPServer()
{
    if (d->mTCPWithMonitor) {
        d->mTCPWithMonitor->close();
        d->mTCPWithMonitor->deleteLater();
    }
    d->mTCPWithMonitor = new QTcpServer(this);
    connect(d->mTCPWithMonitor, &QTcpServer::newConnection, this,
            &ZazivurAvevezController::acceptConnections);
    // Loopback only: the windowed applications and the monitors always connect to 127.0.0.1.
    if (!d->mTCPWithMonitor->listen(QHostAddress::LocalHost, 0)) {
        trace(QStringLiteral("Could not start the local message server: %1; trying again")
                  .arg(d->mTCPWithMonitor->errorString()));
        QTimer::singleShot(kListenRetryMs, this, [this] { initializeTCPServer(); });
        return false;
    }
    writePortFile(listeningPort());
    return true;
}

quint16 ZazivurAvevezController::listeningPort() const
{
    return d->mTCPWithMonitor && d->mTCPWithMonitor->isListening() ? d->mTCPWithMonitor->serverPort() : 0;
}

bool ZazivurAvevezController::writePortFile(quint16 port)
{
    const QString path = StandardPath::standardize(ZPLocalizedString(QStringLiteral("TCPPortFile")));
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir(folder).exists()) {
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::ExeOther);
    }
    // The file must be the engine's: one that someone else left in its place goes first.
    struct stat existing {};
    const QByteArray encoded = QFile::encodeName(path);
    if (::lstat(encoded.constData(), &existing) == 0 &&
        (existing.st_uid != ::geteuid() || S_ISLNK(existing.st_mode))) {
        trace(QStringLiteral("Replacing port file %1 that the engine did not own").arg(path));
        ::unlink(encoded.constData());
    }
    QString error;
    const QByteArray bytes = PropertyList::toData(QVariantMap{{QStringLiteral("port"), qlonglong(port)}});
    if (!SafeFile::replace(path, bytes, 0644, &error)) {
        trace(QStringLiteral("Could not write the port file: %1").arg(error));
        return false;
    }
    // A folder owned by someone else would hand the new file to them.
    if (::lstat(encoded.constData(), &existing) == 0 && existing.st_uid != ::geteuid())
        ::lchown(encoded.constData(), ::geteuid(), ::getegid());
    d->writtenPortFile = path;
    return true;
}

void ZazivurAvevezController::removePortFile()
{
    if (d->writtenPortFile.isEmpty())
        return;
    const QByteArray encoded = QFile::encodeName(d->writtenPortFile);
    d->writtenPortFile.clear();
    // Only the engine's own file: whatever stands there otherwise is not ours to remove.
    struct stat existing {};
    if (::lstat(encoded.constData(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        existing.st_uid == ::geteuid())
        ::unlink(encoded.constData());
}

QList<std::shared_ptr<LocalMessageConnection>> ZazivurAvevezController::connectedSockets() const
{
    return d->connectedSockets;
}

void ZazivurAvevezController::acceptConnections()
{
    while (d->mTCPWithMonitor && d->mTCPWithMonitor->hasPendingConnections()) {
        QTcpSocket *socket = d->mTCPWithMonitor->nextPendingConnection();
        if (!socket)
            break;
        socket->setParent(this);
        socket->setReadBufferSize(kSocketReadBufferSize);
        const auto peerUid = TcpPeerCredentials::peerUid(socket->localAddress(), socket->localPort(),
                                                         socket->peerAddress(), socket->peerPort());
        auto connection = std::make_shared<LocalMessageConnection>(socket, peerUid);
        const int held = connectionsOfUser(*connection);
        if (held >= d->linkLimits.maxConnectionsPerUser) {
            trace(
                QStringLiteral("Refused socket with port %1 from %2: that user holds %3 connections already")
                    .arg(socket->localPort())
                    .arg(describePeer(*connection))
                    .arg(held));
            refuseConnection(*connection, held);
            continue;
        }
        connection->setOutputLimit(d->linkLimits.maxUnreadBytesPerConnection);
        trace(QStringLiteral("Accepted new socket with port %1").arg(socket->localPort()));
        if (!peerUid)
            trace(QStringLiteral(
                      "Could not tell who is on the other end of socket with port %1 (peer port %2); it "
                      "may act for no profile")
                      .arg(socket->localPort())
                      .arg(socket->peerPort()));
        d->connectedSockets.append(connection);
        const std::weak_ptr<LocalMessageConnection> weak = connection;
        auto *idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, this, [this, weak] {
            if (const auto alive = weak.lock())
                closeBrokenConnection(*alive, QStringLiteral("a frame stayed unfinished for over %1 ms")
                                                  .arg(d->linkLimits.unfinishedFrameIdleMs));
        });
        connection->setUnfinishedFrameTimer(idle);
        connect(socket, &QTcpSocket::readyRead, this, [this, weak] {
            if (const auto alive = weak.lock())
                readFromConnection(alive);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { removeConnection(socket); });
        if (socket->bytesAvailable() > 0)
            readFromConnection(connection);
    }
}

void ZazivurAvevezController::refuseConnection(LocalMessageConnection &connection, int held)
{
    QTcpSocket *socket = connection.socket();
    // The client hears why before the close, in the link's error form: nothing of what it sends is
    // read, so a request it sent at once would otherwise go unanswered without a word.
    const QVariantMap data{
        {QStringLiteral("requestType"), QStringLiteral("connection")},
        {QStringLiteral("reason"),
         QStringLiteral("The engine serves at most %1 connections of one user, and this user holds %2: close "
                        "one and connect again")
             .arg(d->linkLimits.maxConnectionsPerUser)
             .arg(held)},
        {QStringLiteral("maxConnections"), d->linkLimits.maxConnectionsPerUser}};
    socket->write(UserDS::frameForMessage(
        {{QStringLiteral("type"), QStringLiteral("operationError")}, {QStringLiteral("data"), data}}));
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // A peer that never closes is cut off soon all the same.
    QTimer::singleShot(kRefusedConnectionLingerMs, socket, [socket] { socket->abort(); });
    // What it sends meanwhile is let go unread: a close with bytes left unread would reset the
    // connection, and the peer could lose the frame with it. The frame goes out with the end of
    // the engine's side after it; the connection closes when the peer closes its own.
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->skip(socket->bytesAvailable()); });
    socket->skip(socket->bytesAvailable());
    if (socket->flush() && socket->bytesToWrite() == 0 &&
        ::shutdown(int(socket->socketDescriptor()), SHUT_WR) == 0)
        return;
    socket->disconnectFromHost();
}

void ZazivurAvevezController::removeConnection(QTcpSocket *socket)
{
    for (qsizetype i = 0; i < d->connectedSockets.size(); ++i) {
        if (d->connectedSockets.at(i)->socket() != socket)
            continue;
        // A profile keeps each of its connections until it closes.
        UserDS::userDsObject()->removeSocket(d->connectedSockets.at(i));
        d->connectedSockets.removeAt(i);
        trace(QStringLiteral("Removed socket with port %1").arg(socket->localPort()));
        break;
    }
    socket->deleteLater();
}

void ZazivurAvevezController::closeBrokenConnection(LocalMessageConnection &connection, const QString &reason)
{
    if (connection.isClosing())
        return;
    connection.setClosing();
    QTcpSocket *socket = connection.socket();
    trace(QStringLiteral("Closing socket with port %1 from %2: %3")
              .arg(socket ? socket->localPort() : connection.localPort())
              .arg(describePeer(connection), reason));
    if (socket)
        socket->disconnectFromHost();
}

void ZazivurAvevezController::readFromConnection(const std::shared_ptr<LocalMessageConnection> &connection)
{
    QTcpSocket *socket = connection->socket();
    if (!socket)
        return;
    if (connection->isClosing() || connection->hasOverflowed()) {
        socket->readAll();
        return;
    }
    const QByteArray incoming = socket->readAll();
    const qint64 held = bufferedBytesOfUser(*connection);
    if (held + incoming.size() > d->linkLimits.maxBufferedBytesPerUser) {
        closeBrokenConnection(*connection,
                              QStringLiteral("its user would hold %1 bytes of unfinished frames (at most %2)")
                                  .arg(held + incoming.size())
                                  .arg(d->linkLimits.maxBufferedBytesPerUser));
        return;
    }
    connection->reader().append(incoming);
    // A handler that runs an event loop lets this connection's next data in; it waits in the
    // reader until the message before it has been handled.
    if (connection->isDispatching())
        return;
    connection->setDispatching(true);
    while (!connection->isClosing() && !connection->hasOverflowed()) {
        const IPCFrameReader::Frame frame = connection->reader().next();
        if (frame.status == IPCFrameReader::Status::NeedMore)
            break;
        if (frame.status == IPCFrameReader::Status::BadLength) {
            closeBrokenConnection(*connection,
                                  QStringLiteral("a frame announced a length of %1 bytes (none, or over %2)")
                                      .arg(frame.length)
                                      .arg(IPCFrameReader::kMaxFrameLength));
            break;
        }
        if (frame.status == IPCFrameReader::Status::TooManyValues) {
            closeBrokenConnection(*connection, QStringLiteral("a frame of %1 bytes holds over %2 values")
                                                   .arg(frame.length)
                                                   .arg(IPCFrameReader::kMaxValues));
            break;
        }
        if (frame.status == IPCFrameReader::Status::NotAnObject) {
            closeBrokenConnection(
                *connection, QStringLiteral("a frame of %1 bytes is not a JSON object").arg(frame.length));
            break;
        }
        if (!mayDispatch(*connection, frame.type, frame.data)) {
            if (messageEnum(frame.type) == kClientCoreOperation)
                CoreOperationRouting::answerError(connection, frame.data.toMap(),
                                                  QStringLiteral("The profile is not the sending user's"));
            continue;
        }
        didReceiveIPCMessage(IPCMessage{frame.type, frame.data, connection});
        if (!connection->socket())
            break;
    }
    connection->setDispatching(false);
    watchUnfinishedFrame(*connection);
}

void ZazivurAvevezController::watchUnfinishedFrame(LocalMessageConnection &connection)
{
    QTimer *timer = connection.unfinishedFrameTimer();
    if (!timer)
        return;
    // Every read that leaves part of a frame behind starts the wait again; a whole frame ends it.
    if (connection.isClosing() || connection.reader().bufferedBytes() == 0)
        timer->stop();
    else
        timer->start(d->linkLimits.unfinishedFrameIdleMs);
}

namespace {
bool sameUser(const LocalMessageConnection &a, const LocalMessageConnection &b)
{
    // Peers nobody could identify share one allowance.
    return a.peerUid() == b.peerUid();
}
} // namespace

qint64 ZazivurAvevezController::bufferedBytesOfUser(const LocalMessageConnection &connection) const
{
    qint64 bytes = 0;
    const auto sockets = connectedSockets();
    for (const auto &other : sockets)
        if (sameUser(*other, connection))
            bytes += other->reader().bufferedBytes();
    return bytes;
}

int ZazivurAvevezController::connectionsOfUser(const LocalMessageConnection &connection) const
{
    int count = 0;
    const auto sockets = connectedSockets();
    for (const auto &other : sockets)
        if (sameUser(*other, connection) && !other->isClosing())
            ++count;
    return count;
}

bool ZazivurAvevezController::mayDispatch(const LocalMessageConnection &connection, const QString &type,
                                          const QVariant &data) const
{
    const QVariantMap details = data.toMap();
    QStringList claimed;
    const unsigned code = messageEnum(type);
    // A binding always names its profile; one that names none binds nobody's.
    if (code == EngineMessage::PingMessage || code == EngineMessage::PingFromMonitor)
        claimed << details.value(QStringLiteral("profileName")).toString();
    for (const QString &key : profileKeys()) {
        const QVariant value = details.value(key);
        if (value.isValid() && !value.toString().isEmpty())
            claimed << value.toString();
    }
    for (const QString &profile : claimed) {
        if (!profile.isEmpty() && !LinkLimits::isProfileName(profile)) {
            trace(QStringLiteral("Refused %1 from %2 on socket with port %3: the profile is no user name")
                      .arg(type, describePeer(connection))
                      .arg(connection.localPort()));
            return false;
        }
        if (connection.mayActForProfile(profile))
            continue;
        trace(QStringLiteral("Refused %1 from %2 on socket with port %3: profile \"%4\" is not that user's")
                  .arg(type, describePeer(connection))
                  .arg(connection.localPort())
                  .arg(profile));
        return false;
    }
    return true;
}
