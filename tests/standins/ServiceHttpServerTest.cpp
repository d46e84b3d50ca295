#include "tests/standins/StandinHarness.h"

#include <QDeadlineTimer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

TEST(ServiceHttpServer, AClientSendingManyRequestsAtOnceGetsEveryAnswerInOrder)
{
    // More requests in one write than the server reads ahead of its answers: those read whole
    // while the first were answered must still be answered, though the client sends nothing more.
    StandinHarness harness;
    ASSERT_TRUE(harness.startService());
    QSslSocket socket;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(harness.store() + QStringLiteral("/tls/ca.pem")));
    socket.setSslConfiguration(tls);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), harness.port());
    ASSERT_TRUE(socket.waitForEncrypted(10000)) << socket.errorString().toStdString();

    constexpr int kRequests = 12;
    QByteArray requests;
    for (int i = 0; i < kRequests; ++i)
        requests += "GET /no-such-route-" + QByteArray::number(i) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    socket.write(requests);

    QByteArray answers;
    const QDeadlineTimer bound(10000);
    while (answers.count("HTTP/1.1 ") < kRequests && !bound.hasExpired()) {
        if (socket.waitForReadyRead(int(bound.remainingTime())))
            answers += socket.readAll();
    }
    EXPECT_EQ(answers.count("HTTP/1.1 "), kRequests) << answers.left(400).toStdString();
    EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState);
}

// A client that kept the session of its first connection resumes it on its next one, as a
// transfer engine's second connection does, and is answered on it: a server that asks peers for
// a certificate must name a session context or OpenSSL ends such a handshake with an error.
TEST(ServiceHttpServer, ASecondConnectionResumesTheFirstsSessionAndIsAnswered)
{
    StandinHarness harness;
    ASSERT_TRUE(harness.startService());
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    ASSERT_NE(context, nullptr);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    ASSERT_EQ(SSL_CTX_load_verify_locations(
                  context, QFile::encodeName(harness.store() + QStringLiteral("/tls/ca.pem")).constData(), nullptr),
              1);
    SSL_SESSION *kept = nullptr;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first connection" : "second connection");
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(harness.port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        // A server that stops answering fails the case instead of holding it.
        const timeval bound{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
        SSL *ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        if (kept)
            SSL_set_session(ssl, kept);
        EXPECT_EQ(SSL_connect(ssl), 1);
        const QByteArray request = "GET /no-such-route HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        EXPECT_EQ(SSL_write(ssl, request.constData(), int(request.size())), int(request.size()));
        // A TLS 1.3 session arrives after the handshake, ahead of the answer.
        QByteArray answer;
        char buffer[4096];
        while (!answer.contains("\r\n\r\n")) {
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0)
                break;
            answer.append(buffer, n);
        }
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 404")) << answer.left(200).toStdString();
        if (round == 0) {
            kept = SSL_get1_session(ssl);
            ASSERT_NE(kept, nullptr);
            EXPECT_EQ(SSL_SESSION_is_resumable(kept), 1);
        } else {
            EXPECT_EQ(SSL_session_reused(ssl), 1) << "the second connection shook hands in full";
        }
        SSL_shutdown(ssl);
        SSL_free(ssl);
        ::close(fd);
    }
    SSL_SESSION_free(kept);
    SSL_CTX_free(context);
}
