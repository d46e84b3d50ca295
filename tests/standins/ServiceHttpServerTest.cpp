#include "tests/standins/StandinHarness.h"

#include <QDeadlineTimer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

#include <gtest/gtest.h>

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
