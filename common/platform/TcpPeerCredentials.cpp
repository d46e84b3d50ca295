#include "common/platform/TcpPeerCredentials.h"

#include "common/platform/Descriptor.h"
#include "common/platform/MachineAccounts.h"

#include <QFile>

#include <array>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// The address in network byte order, as the kernel keeps it: 4 bytes for IPv4, 16 for IPv6.
// An IPv4-mapped IPv6 address counts as IPv4, since that is how the kernel files the socket.
std::optional<std::array<quint8, 16>> networkBytes(const QHostAddress &address, int *family)
{
    std::array<quint8, 16> bytes{};
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4) {
        const quint32 big = htonl(v4);
        std::memcpy(bytes.data(), &big, 4);
        *family = AF_INET;
        return bytes;
    }
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return std::nullopt;
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    std::memcpy(bytes.data(), v6.c, 16);
    *family = AF_INET6;
    return bytes;
}


} // namespace

std::optional<uid_t> TcpPeerCredentials::peerUid(const QHostAddress &localAddress, quint16 localPort,
                                                 const QHostAddress &peerAddress, quint16 peerPort)
{
    if (const auto uid = uidFromSocketDiagnostics(localAddress, localPort, peerAddress, peerPort))
        return uid;
    return uidFromProcNet(localAddress, localPort, peerAddress, peerPort);
}

std::optional<uid_t> TcpPeerCredentials::uidFromSocketDiagnostics(const QHostAddress &localAddress,
                                                                  quint16 localPort,
                                                                  const QHostAddress &peerAddress,
                                                                  quint16 peerPort)
{
    int localFamily = 0;
    int peerFamily = 0;
    const auto local = networkBytes(localAddress, &localFamily);
    const auto peer = networkBytes(peerAddress, &peerFamily);
    if (!local || !peer || localFamily != peerFamily)
        return std::nullopt;

    const Descriptor fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (fd.get() < 0)
        return std::nullopt;
    const timeval timeout{1, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    // An exact lookup of the peer's socket: its own end is our peer address, its far end is us.
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = quint8(peerFamily);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0U;
    message.request.id.idiag_sport = htons(peerPort);
    message.request.id.idiag_dport = htons(localPort);
    std::memcpy(message.request.id.idiag_src, peer->data(), 16);
    std::memcpy(message.request.id.idiag_dst, local->data(), 16);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr *>(&kernel),
                 sizeof kernel) < 0)
        return std::nullopt;

    alignas(nlmsghdr) char buffer[8192];
    ssize_t received = 0;
    do {
        received = ::recv(fd.get(), buffer, sizeof buffer, 0);
    } while (received < 0 && errno == EINTR);
    if (received <= 0)
        return std::nullopt;
    int length = int(received);
    for (auto *reply = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(reply, length);
         reply = NLMSG_NEXT(reply, length)) {
        if (reply->nlmsg_type != SOCK_DIAG_BY_FAMILY)
            return std::nullopt; // NLMSG_ERROR: no such socket, or no diagnostics for this family
        if (reply->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            return std::nullopt;
        const auto *found = static_cast<const inet_diag_msg *>(NLMSG_DATA(reply));
        if (found->id.idiag_sport != htons(peerPort) || found->id.idiag_dport != htons(localPort))
            continue;
        return uid_t(found->idiag_uid);
    }
    return std::nullopt;
}

QString TcpPeerCredentials::procNetEndpoint(const QHostAddress &address, quint16 port, bool ipv6Table)
{
    int family = 0;
    auto bytes = networkBytes(address, &family);
    if (!bytes)
        return {};
    if (!ipv6Table && family != AF_INET)
        return {};
    if (ipv6Table && family == AF_INET) {
        // The IPv6 table lists IPv4 peers of dual-stack sockets in their mapped form.
        std::array<quint8, 16> mapped{};
        mapped[10] = 0xff;
        mapped[11] = 0xff;
        std::memcpy(mapped.data() + 12, bytes->data(), 4);
        *bytes = mapped;
    }
    const int words = ipv6Table ? 4 : 1;
    QString text;
    for (int i = 0; i < words; ++i) {
        quint32 word = 0;
        std::memcpy(&word, bytes->data() + 4 * i, 4); // the kernel prints each word in host order
        text += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0')).toUpper();
    }
    return text + QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
}

std::optional<uid_t> TcpPeerCredentials::uidFromProcNet(const QHostAddress &localAddress, quint16 localPort,
                                                        const QHostAddress &peerAddress, quint16 peerPort,
                                                        const QString &procNetFolder)
{
    for (const bool ipv6Table : {false, true}) {
        const QString theirs = procNetEndpoint(peerAddress, peerPort, ipv6Table);
        const QString ours = procNetEndpoint(localAddress, localPort, ipv6Table);
        if (theirs.isEmpty() || ours.isEmpty())
            continue;
        QFile table(procNetFolder + (ipv6Table ? QStringLiteral("/tcp6") : QStringLiteral("/tcp")));
        if (!table.open(QIODevice::ReadOnly))
            continue;
        table.readLine(); // column titles
        while (!table.atEnd()) {
            // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ..."
            const QList<QByteArray> fields = table.readLine().simplified().split(' ');
            if (fields.size() < 8)
                continue;
            if (QString::fromLatin1(fields[1]).compare(theirs, Qt::CaseInsensitive) != 0 ||
                QString::fromLatin1(fields[2]).compare(ours, Qt::CaseInsensitive) != 0)
                continue;
            bool ok = false;
            const uint uid = fields[7].toUInt(&ok);
            if (ok)
                return uid_t(uid);
        }
    }
    return std::nullopt;
}

QString TcpPeerCredentials::userNameForUid(uid_t uid)
{
    passwd entry{};
    passwd *found = nullptr;
    std::array<char, 4096> buffer{};
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return QString::fromLocal8Bit(found->pw_name);
}

std::optional<uid_t> TcpPeerCredentials::uidForUserName(const QString &name)
{
    // The same user database as the profile's rights.
    if (const std::optional<MachineAccounts::Account> account = MachineAccounts::find(name))
        return uid_t(account->uid);
    return std::nullopt;
}
