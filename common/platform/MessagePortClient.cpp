#include "common/platform/MessagePortClient.h"

#include "common/platform/MessageFrame.h"
#include "common/platform/SystemErrorText.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
QString systemError()
{
    return SystemErrorText::of(errno);
}
} // namespace

MessagePortClient::MessagePortClient(int timeoutMs) : mTimeoutMs(timeoutMs > 0 ? timeoutMs : 1) {}

MessagePortClient::~MessagePortClient()
{
    disconnect();
}

void MessagePortClient::disconnect()
{
    if (mFd >= 0)
        ::close(mFd);
    mFd = -1;
    mPath.clear();
}

bool MessagePortClient::stillOpen() const
{
    // Between messages the peer never writes: anything readable means it closed or broke the protocol.
    struct pollfd p {
        mFd, POLLIN, 0
    };
    return ::poll(&p, 1, 0) == 0;
}

Result<bool> MessagePortClient::connectTo(const QString &socketPath)
{
    const QByteArray path = QFile::encodeName(socketPath);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return Result<bool>::failure(QStringLiteral("socket path %1 is empty or too long").arg(socketPath));
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Result<bool>::failure(QStringLiteral("no socket: %1").arg(systemError()));
    // A blocking socket whose connect, sends and receives each give up after the time-out.
    struct timeval limit {
        mTimeoutMs / 1000, (mTimeoutMs % 1000) * 1000
    };
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        const QString why = systemError();
        ::close(fd);
        return Result<bool>::failure(QStringLiteral("no port at %1: %2").arg(socketPath, why));
    }
    struct ucred peer {};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
        ::close(fd);
        return Result<bool>::failure(QStringLiteral("port at %1 is not this user's").arg(socketPath));
    }
    mFd = fd;
    mPath = socketPath;
    return Result<bool>::success(true);
}

Result<bool> MessagePortClient::send(const QString &socketPath, const QByteArray &frame)
{
    if (mFd >= 0 && (mPath != socketPath || !stillOpen()))
        disconnect();
    if (mFd < 0) {
        Result<bool> connected = connectTo(socketPath);
        if (!connected)
            return connected;
    }
    qsizetype sent = 0;
    while (sent < frame.size()) {
        const ssize_t n = ::send(mFd, frame.constData() + sent, size_t(frame.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const QString why = errno == EAGAIN ? QStringLiteral("timed out") : systemError();
            disconnect();
            return Result<bool>::failure(QStringLiteral("sending to %1 failed: %2").arg(socketPath, why));
        }
        sent += n;
    }
    char answer = 0;
    ssize_t n = 0;
    do
        n = ::recv(mFd, &answer, 1, 0);
    while (n < 0 && errno == EINTR);
    if (n == 1 && answer == MessageFrame::kAcknowledgement)
        return Result<bool>::success(true);
    const QString why = n == 0                     ? QStringLiteral("the peer closed the connection")
                        : n < 0 && errno == EAGAIN ? QStringLiteral("no answer in time")
                        : n < 0                    ? systemError()
                                                   : QStringLiteral("unexpected answer");
    disconnect();
    return Result<bool>::failure(QStringLiteral("message to %1 not acknowledged: %2").arg(socketPath, why));
}
