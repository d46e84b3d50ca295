#pragma once

#include <QHostAddress>
#include <QString>

#include <optional>

#include <sys/types.h>

// Who owns the other end of a TCP connection made on this machine: the kernel's socket
// diagnostics (netlink NETLINK_SOCK_DIAG) are asked first, /proc/net/tcp and /proc/net/tcp6 when
// they cannot answer. Both describe the connection as seen from our side: our address and port,
// then the peer's.
class TcpPeerCredentials {
public:
    TcpPeerCredentials() = delete;

    static std::optional<uid_t> peerUid(const QHostAddress &localAddress, quint16 localPort,
                                        const QHostAddress &peerAddress, quint16 peerPort);
    static std::optional<uid_t> uidFromSocketDiagnostics(const QHostAddress &localAddress, quint16 localPort,
                                                         const QHostAddress &peerAddress, quint16 peerPort);
    // procNetFolder holds the "tcp" and "tcp6" tables.
    static std::optional<uid_t> uidFromProcNet(const QHostAddress &localAddress, quint16 localPort,
                                               const QHostAddress &peerAddress, quint16 peerPort,
                                               const QString &procNetFolder = QStringLiteral("/proc/net"));
    // An address and port as the /proc/net tables write them ("0100007F:1F90" on little-endian
    // machines); empty for an address of neither family.
    static QString procNetEndpoint(const QHostAddress &address, quint16 port, bool ipv6Table);

    // The account name of a user id; null when the account database has none.
    static QString userNameForUid(uid_t uid);
    // The user id of an account name.
    static std::optional<uid_t> uidForUserName(const QString &name);
};
