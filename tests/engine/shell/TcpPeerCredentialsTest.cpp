#include "common/platform/TcpPeerCredentials.h"
#include "engine/shell/LocalMessageConnection.h"
#include "tests/support/TestApplication.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// A connection made in this process: both ends belong to the running user.
struct LoopbackPair {
    LoopbackPair()
    {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        EXPECT_TRUE(client.waitForConnected(5000));
        EXPECT_TRUE(server.waitForNewConnection(5000));
        accepted = server.nextPendingConnection();
    }
    std::unique_ptr<QCoreApplication> app = applicationUnlessRunning();
    QTcpServer server;
    QTcpSocket client;
    QTcpSocket *accepted = nullptr;
};

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(TcpPeerCredentials, BothLookupsFindTheOwnerOfTheOtherEnd)
{
    LoopbackPair pair;
    ASSERT_NE(pair.accepted, nullptr);
    const QHostAddress local = pair.accepted->localAddress();
    const QHostAddress peer = pair.accepted->peerAddress();
    const quint16 localPort = pair.accepted->localPort();
    const quint16 peerPort = pair.accepted->peerPort();
    EXPECT_EQ(TcpPeerCredentials::uidFromSocketDiagnostics(local, localPort, peer, peerPort),
              std::optional<uid_t>(::geteuid()));
    EXPECT_EQ(TcpPeerCredentials::uidFromProcNet(local, localPort, peer, peerPort),
              std::optional<uid_t>(::geteuid()));
    // Ends the other way round, or a port nobody uses, are not a connection.
    EXPECT_FALSE(
        TcpPeerCredentials::uidFromProcNet(local, localPort, peer, quint16(peerPort + 1)).has_value());
    EXPECT_FALSE(TcpPeerCredentials::uidFromSocketDiagnostics(local, localPort, peer, quint16(peerPort + 1))
                     .has_value());
}

TEST(TcpPeerCredentials, ProcNetTablesAsTheKernelWritesThem)
{
    EXPECT_EQ(TcpPeerCredentials::procNetEndpoint(QHostAddress("127.0.0.1"), 8080, false),
              QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "0100007F:1F90" : "7F000001:1F90");
    EXPECT_EQ(TcpPeerCredentials::procNetEndpoint(QHostAddress("::1"), 1, true).size(), 32 + 5);
    EXPECT_TRUE(TcpPeerCredentials::procNetEndpoint(QHostAddress("::1"), 1, false).isEmpty());

    // The peer 127.0.0.1:40000 of our 127.0.0.1:50000, owned by uid 1234, in the IPv6 table as a
    // mapped address; other lines of other connections around it.
    QTemporaryDir dir;
    const QString ours4 = TcpPeerCredentials::procNetEndpoint(QHostAddress("127.0.0.1"), 50000, false);
    const QString theirs6 = TcpPeerCredentials::procNetEndpoint(QHostAddress("127.0.0.1"), 40000, true);
    const QString ours6 = TcpPeerCredentials::procNetEndpoint(QHostAddress("127.0.0.1"), 50000, true);
    writeFile(
        dir.path() + "/tcp",
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: " +
            ours4.toLatin1() +
            " 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1\n");
    writeFile(dir.path() + "/tcp6", "  sl  local_address                         remote_address              "
                                    "          st tx_queue rx_queue "
                                    "tr tm->when retrnsmt   uid  timeout inode\n"
                                    "   0: " +
                                        theirs6.toLatin1() +
                                        " 00000000000000000000000000000000:0000 0A 00000000:00000000 "
                                        "00:00000000 00000000   999        0 7 1\n"
                                        "   1: " +
                                        theirs6.toLatin1() + " " + ours6.toLatin1() +
                                        " 01 00000000:00000000 00:00000000 00000000  1234        0 8 1\n");
    EXPECT_EQ(TcpPeerCredentials::uidFromProcNet(QHostAddress("127.0.0.1"), 50000, QHostAddress("127.0.0.1"),
                                                 40000, dir.path()),
              std::optional<uid_t>(1234));
    EXPECT_FALSE(TcpPeerCredentials::uidFromProcNet(QHostAddress("127.0.0.1"), 50000,
                                                    QHostAddress("127.0.0.1"), 40001, dir.path())
                     .has_value());
    EXPECT_FALSE(TcpPeerCredentials::uidFromProcNet(QHostAddress("127.0.0.1"), 50000,
                                                    QHostAddress("127.0.0.1"), 40000, dir.path() + "/missing")
                     .has_value());
}

TEST(LocalMessageConnection, WhoMayActForWhichProfile)
{
    EXPECT_TRUE(LocalMessageConnection(nullptr, 0).mayActForProfile("anyone"));
    EXPECT_TRUE(LocalMessageConnection(nullptr, 0).mayActForProfile(""));
    const LocalMessageConnection nobody(nullptr, 65534);
    ASSERT_EQ(nobody.peerUserName(), "nobody");
    EXPECT_TRUE(nobody.mayActForProfile("nobody"));
    EXPECT_FALSE(nobody.mayActForProfile("root"));
    EXPECT_FALSE(nobody.mayActForProfile(""));
    EXPECT_FALSE(nobody.mayActForProfile("Nobody")); // names are case-sensitive
    const LocalMessageConnection unknown(nullptr, std::nullopt);
    EXPECT_FALSE(unknown.mayActForProfile("nobody"));
    EXPECT_FALSE(unknown.mayActForProfile(""));
}
