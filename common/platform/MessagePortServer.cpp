#include "common/platform/MessagePortServer.h"

#include "common/platform/MessageFrame.h"
#include "common/platform/SystemErrorText.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
bool fillAddress(const QString &socketPath, sockaddr_un *address)
{
    const QByteArray path = QFile::encodeName(socketPath);
    *address = {};
    address->sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, path.constData(), size_t(path.size()));
    return true;
}
} // namespace

MessagePortServer::MessagePortServer(QString socketPath, Handler handler)
    : mSocketPath(std::move(socketPath)), mHandler(std::move(handler))
{
}

MessagePortServer::~MessagePortServer()
{
    close();
}

std::optional<uid_t> MessagePortServer::peerUid(int fd)
{
    struct ucred peer {};
    socklen_t length = sizeof peer;
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return std::nullopt;
    return peer.uid;
}

bool MessagePortServer::isAnswered(const QString &socketPath)
{
    sockaddr_un address{};
    if (!fillAddress(socketPath, &address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // A full backlog (EAGAIN) is a live listener too.
    const bool answered =
        ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 || errno == EAGAIN;
    ::close(fd);
    return answered;
}

Result<bool> MessagePortServer::listen()
{
    close();
    sockaddr_un address{};
    if (!fillAddress(mSocketPath, &address))
        return Result<bool>::failure(QStringLiteral("socket path %1 is empty or too long").arg(mSocketPath));
    const QByteArray path = QFile::encodeName(mSocketPath);
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            return Result<bool>::failure(
                QStringLiteral("%1 is in the way and not a socket").arg(mSocketPath));
        if (isAnswered(mSocketPath))
            return Result<bool>::failure(QStringLiteral("%1 is served by another process").arg(mSocketPath));
        ::unlink(path.constData()); // left by a process that ended
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Result<bool>::failure(QStringLiteral("no socket: %1").arg(SystemErrorText::of(errno)));
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::chmod(path.constData(), 0600) != 0 || ::listen(fd, 16) != 0) {
        const QString why = SystemErrorText::of(errno);
        ::close(fd);
        return Result<bool>::failure(QStringLiteral("cannot listen on %1: %2").arg(mSocketPath, why));
    }
    mServer = new QLocalServer(this);
    if (!mServer->listen(qintptr(fd))) {
        const QString why = mServer->errorString();
        delete mServer;
        mServer = nullptr;
        ::close(fd);
        ::unlink(path.constData());
        return Result<bool>::failure(QStringLiteral("cannot serve %1: %2").arg(mSocketPath, why));
    }
    if (::lstat(path.constData(), &st) == 0)
        mBound = {st.st_dev, st.st_ino};
    connect(mServer, &QLocalServer::newConnection, this, &MessagePortServer::acceptPending);
    return Result<bool>::success(true);
}

void MessagePortServer::close()
{
    if (!mServer)
        return;
    mServer->close();
    delete mServer; // its accepted connections with it
    mServer = nullptr;
    // Withdraw the name, unless another process has bound it since.
    const QByteArray path = QFile::encodeName(mSocketPath);
    struct stat st {};
    if (mBound && ::lstat(path.constData(), &st) == 0 && st.st_dev == mBound->first &&
        st.st_ino == mBound->second)
        ::unlink(path.constData());
    mBound.reset();
}

void MessagePortServer::acceptPending()
{
    while (QLocalSocket *socket = mServer->nextPendingConnection()) {
        const std::optional<uid_t> uid = peerUid(int(socket->socketDescriptor()));
        if (!uid || *uid != ::geteuid()) {
            qWarning("Message port %s refused a connection of uid %s", qPrintable(mSocketPath),
                     uid ? qPrintable(QString::number(*uid)) : "unknown");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        serve(socket);
    }
}

void MessagePortServer::serve(QLocalSocket *socket)
{
    auto reader = std::make_shared<MessageFrame::Reader>();
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, reader] {
        reader->append(socket->readAll());
        while (std::optional<Result<QByteArray>> frame = reader->next()) {
            Result<QVariantList> message = frame->ok() ? MessageFrame::decode(frame->value())
                                                       : Result<QVariantList>::failure(frame->error());
            if (!message) {
                qWarning("Message port %s dropped a connection: %s", qPrintable(mSocketPath),
                         qPrintable(message.error()));
                socket->abort();
                return;
            }
            try {
                if (mHandler)
                    mHandler(message.value());
            } catch (const std::exception &e) {
                qWarning("Exception raised by the receiver of port %s: %s", qPrintable(mSocketPath),
                         e.what());
            } catch (...) {
                qWarning("Exception raised by the receiver of port %s", qPrintable(mSocketPath));
            }
            socket->write(QByteArray(1, MessageFrame::kAcknowledgement));
            socket->flush();
        }
    });
}
