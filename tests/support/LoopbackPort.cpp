#include "tests/support/LoopbackPort.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The first port the system hands out for port 0 and to outgoing connections.
int systemRangeStart()
{
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (!range.open(QIODevice::ReadOnly))
        return 32768;
    bool ok = false;
    const int start = range.readLine(64).simplified().split(' ').value(0).toInt(&ok);
    return ok && start > 2048 ? start : 32768;
}

// Claims the port among the test processes of this machine for a while: an abstract socket name
// (no file) that only one process can hold. The newest claims are kept; an older one's server has
// long bound its port.
bool claim(quint16 port)
{
    static std::mutex lock;
    static std::deque<int> held;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = "zp-test-loopback-port-" + QByteArray::number(port);
    std::memcpy(address.sun_path + 1, name.constData(), size_t(name.size()));
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0) {
        ::close(fd);
        return false;
    }
    std::lock_guard guard(lock);
    held.push_back(fd);
    constexpr size_t kKept = 64;
    while (held.size() > kKept) {
        ::close(held.front());
        held.pop_front();
    }
    return true;
}

} // namespace

quint16 LoopbackPort::unused()
{
    // A port of the system's range may be handed to any other program between this choice and
    // the server's bind (another test's server on port 0, an outgoing connection). Below that
    // range only this function hands ports out, and its claim keeps two test processes apart.
    const int end = systemRangeStart();
    const int start = end / 2;
    const int span = end - start;
    const int first = int(QRandomGenerator::global()->bounded(span));
    for (int i = 0; i < span; ++i) {
        const auto port = quint16(start + (first + i) % span);
        QTcpServer server;
        if (server.listen(QHostAddress::LocalHost, port) && claim(port))
            return port;
    }
    ADD_FAILURE() << "no free loopback port below " << end;
    return 0;
}

bool LoopbackPort::accepts(quint16 port, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    return false;
}
