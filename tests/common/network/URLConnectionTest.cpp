#include "common/network/URLConnection.h"
#include "common/network/SendOnce.h"
#include "common/network/URLExchange.h"
#include "tests/support/LoopbackProxy.h"
#include "tests/support/NetworkFixture.h"
#include "tests/support/URLExchangeTestAccess.h"
#include "tests/support/URLRequestTestAccess.h"

#include <QNetworkReply>

namespace {

class URLConnectionTest : public NetworkFixture {};

QVariantMap reply(int status, const QString &text,
                  const QString &path = QStringLiteral("/vorn/getAccountQuota"))
{
    return {{"op", "webapi"},   {"path", path}, {"action", "reply"},
            {"status", status}, {"text", text}, {"count", 1}};
}

} // namespace

TEST_F(URLConnectionTest, AnswerOf200ComesBackWithItsBody)
{
    const URLRequest request = post("/", "a=1");
    URLConnection connection(request);
    URLResponse response;
    URLError error;
    const auto body = connection.sendSynchronousRequest(request, &response, &error);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(response.statusCode(), 200);
    EXPECT_TRUE(body->contains("Quarvel"));
    EXPECT_TRUE(error.isNull());
    EXPECT_EQ(connection.retryCount(), 0);
    EXPECT_EQ(received("/"), 1);
}

TEST_F(URLConnectionTest, StatusOtherThan200IsRetriedAndTheThirdBodyKept)
{
    service.addFault(reply(500, "first"));
    service.addFault(reply(503, "second"));
    service.addFault(reply(500, "third"));
    const URLRequest request = post("/vorn/getAccountQuota");
    URLConnection connection(request);
    URLResponse response;
    const auto body = connection.sendSynchronousRequest(request, &response, nullptr);
    EXPECT_EQ(received("/vorn/getAccountQuota"), 3);
    EXPECT_EQ(connection.retryCount(), 2);
    EXPECT_EQ(response.statusCode(), 500);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body, QByteArray("third"));
}

TEST_F(URLConnectionTest, RetryingOffGivesTheResponseWithoutBody)
{
    service.addFault(reply(500, "broken"));
    const URLRequest request = post("/vorn/getAccountQuota");
    URLConnection connection(request);
    connection.setShouldRetry(false);
    URLResponse response;
    URLError error;
    const auto body = connection.sendSynchronousRequest(request, &response, &error);
    EXPECT_EQ(received("/vorn/getAccountQuota"), 1);
    EXPECT_EQ(response.statusCode(), 500);
    EXPECT_FALSE(body.has_value());
    EXPECT_TRUE(error.isNull());
}

TEST_F(URLConnectionTest, WithoutARequestAtCreationItNeverRetries)
{
    service.addFault(reply(500, "once"));
    URLConnection connection;
    EXPECT_EQ(connection.retryCount(), 4);
    URLResponse response;
    const auto body = connection.sendSynchronousRequest(post("/vorn/getAccountQuota"), &response, nullptr);
    EXPECT_EQ(received("/vorn/getAccountQuota"), 1);
    EXPECT_EQ(response.statusCode(), 500);
    // No retry left, so the body is not dropped.
    EXPECT_EQ(body.value_or(QByteArray()), QByteArray("once"));
}

// A server that never answers runs into the request's time limit: a failure of the attempt.
TEST_F(URLConnectionTest, FailureIsRetriedAndTraced)
{
    service.addFault({{"op", "webapi"}, {"path", "/vorn/getUsedQuota"}, {"action", "hang"}, {"count", 1}});
    URLRequest request = post("/vorn/getUsedQuota");
    request.setTimeoutInterval(1);
    URLConnection connection(request);
    URLResponse response;
    const auto body = connection.sendSynchronousRequest(request, &response, nullptr);
    EXPECT_EQ(received("/vorn/getUsedQuota"), 2);
    EXPECT_EQ(connection.retryCount(), 1);
    EXPECT_EQ(response.statusCode(), 200);
    ASSERT_TRUE(body.has_value());
    EXPECT_TRUE(body->startsWith("<?xml"));
    EXPECT_TRUE(nettest::appInterfaceTrace(*bundle).contains("Connection failed on retry error:"));
}

TEST_F(URLConnectionTest, FailureWithoutRetryEndsWithTheError)
{
    service.addFault({{"op", "webapi"}, {"path", "/vorn/getUsedQuota"}, {"action", "hang"}, {"count", 0}});
    URLRequest request = post("/vorn/getUsedQuota");
    request.setTimeoutInterval(1);
    URLConnection connection(request);
    connection.setShouldRetry(false);
    URLResponse response;
    URLError error;
    EXPECT_FALSE(connection.sendSynchronousRequest(request, &response, &error).has_value());
    EXPECT_TRUE(response.isNull());
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(received("/vorn/getUsedQuota"), 1);
}

TEST_F(URLConnectionTest, TheBuiltInIdentityIsPresented)
{
    nettest::installIdentity(*bundle, "Quarvel test client");
    const URLRequest request = post("/");
    URLConnection connection(request);
    URLResponse response;
    connection.sendSynchronousRequest(request, &response, nullptr);
    ASSERT_EQ(response.statusCode(), 200);
    const QList<QVariantMap> journal = service.journal();
    ASSERT_EQ(journal.size(), 1);
    EXPECT_EQ(journal.first().value("clientCertificate").toString(), QString("Quarvel test client"));
}

TEST_F(URLConnectionTest, NoIdentityInstalledPresentsNone)
{
    const URLRequest request = post("/");
    URLConnection connection(request);
    URLResponse response;
    connection.sendSynchronousRequest(request, &response, nullptr);
    ASSERT_EQ(response.statusCode(), 200);
    EXPECT_EQ(service.journal().value(0).value("clientCertificate").toString(), QString());
}

TEST_F(URLConnectionTest, GoesThroughTheConfiguredProxyWithItsCredentials)
{
    LoopbackProxy proxy(LoopbackProxy::tunnelling("proxy-user", "proxy-secret"));
    nettest::writeProxySettings(*bundle,
                                nettest::proxySettings(1, proxy.port(), "proxy-user", "proxy-secret"));
    const URLRequest request = post("/");
    URLConnection connection(request);
    connection.SetUserName("proxy-user", "proxy-secret");
    URLResponse response;
    const auto body = connection.sendSynchronousRequest(request, &response, nullptr);
    EXPECT_EQ(response.statusCode(), 200);
    EXPECT_TRUE(body.value_or(QByteArray()).contains("Quarvel"));
    // The first CONNECT is refused for want of credentials, the second carries them.
    EXPECT_EQ(proxy.targets(), QStringList(2, QStringLiteral("127.0.0.1:%1").arg(service.port())));
    EXPECT_EQ(proxy.credentialAttempts(), 1);
    EXPECT_EQ(proxy.refusals(), 0);
}

TEST_F(URLConnectionTest, ProxyRefusingTheCredentialsIsGivenUpAfterThreeFailures)
{
    LoopbackProxy proxy(LoopbackProxy::tunnelling("proxy-user", "right"));
    nettest::writeProxySettings(*bundle, nettest::proxySettings(1, proxy.port(), "proxy-user", "wrong"));
    const URLRequest request = post("/");
    URLConnection connection(request);
    connection.setShouldRetry(false);
    connection.SetUserName("proxy-user", "wrong");
    URLResponse response;
    URLError error;
    EXPECT_FALSE(connection.sendSynchronousRequest(request, &response, &error).has_value());
    EXPECT_EQ(error.code(), int(QNetworkReply::ProxyAuthenticationRequiredError));
    EXPECT_EQ(proxy.credentialAttempts(), 3);
    EXPECT_EQ(proxy.refusals(), 3);
    EXPECT_EQ(received("/"), 0);
}

TEST_F(URLConnectionTest, ProxyWithoutCredentialsGivenIsRefusedAtOnce)
{
    LoopbackProxy proxy(LoopbackProxy::tunnelling("proxy-user", "right"));
    nettest::writeProxySettings(*bundle, nettest::proxySettings(2, proxy.port(), "proxy-user", "right"));
    const URLRequest request = post("/");
    URLConnection connection(request);
    connection.setShouldRetry(false);
    URLError error;
    EXPECT_FALSE(connection.sendSynchronousRequest(request, nullptr, &error).has_value());
    EXPECT_EQ(error.code(), int(QNetworkReply::ProxyAuthenticationRequiredError));
    EXPECT_EQ(proxy.connectRequests(), 1);
    EXPECT_EQ(proxy.credentialAttempts(), 0);
    EXPECT_TRUE(nettest::appInterfaceTrace(*bundle).contains("Proxy credentials could not create solve this protection space"));
}

// Without the service's authority among the trusted ones the server is not believed.
// With the network replaced every send, the retrying and the one-shot wrapper alike, is answered by
// the replacement and nothing reaches the service; a host the replacement cannot reach fails the
// send as the wire would. Taken away, sends go out again.
TEST_F(URLConnectionTest, AReplacedNetworkAnswersEverySendAndNothingGoesOut)
{
    QStringList asked;
    URLExchangeTestAccess::replaceNetwork(
        [&asked](const URLRequest &request) -> std::optional<URLExchange::CannedAnswer> {
            asked << request.URL().path();
            if (request.URL().path() == QLatin1String("/gone"))
                return std::nullopt;
            return URLExchange::CannedAnswer{200, "canned " + request.HTTPBody()};
        });
    const URLRequest request = post("/vorn/getAccountQuota", "a=1");
    URLConnection connection(request);
    URLResponse response;
    EXPECT_EQ(connection.sendSynchronousRequest(request, &response, nullptr).value_or(QByteArray()),
              QByteArray("canned a=1"));
    EXPECT_EQ(response.statusCode(), 200);
    URLError error;
    EXPECT_EQ(SendOnce::send(post("/vorn/other", "b=2"), URLConnection::Flavour::ProxySupport, &error),
              std::optional<QByteArray>("canned b=2"));
    URLConnection unreachable;
    EXPECT_FALSE(unreachable.sendSynchronousRequest(post("/gone"), nullptr, &error).has_value());
    EXPECT_EQ(error.code(), int(QNetworkReply::HostNotFoundError));
    URLExchangeTestAccess::replaceNetwork({});
    EXPECT_EQ(asked, (QStringList{"/vorn/getAccountQuota", "/vorn/other", "/gone"}));
    EXPECT_EQ(received("/vorn/getAccountQuota") + received("/vorn/other") + received("/gone"), 0);

    URLConnection again(request);
    EXPECT_TRUE(again.sendSynchronousRequest(request, nullptr, nullptr).has_value());
    EXPECT_EQ(received("/vorn/getAccountQuota"), 1);
}

TEST(URLConnectionTrust, UntrustedServerFailsTheHandshake)
{
    LoopbackService service;
    ASSERT_TRUE(service.start());
    QVariantMap overrides = service.bundleOverrides();
    overrides.remove("TrustedCACertificatesPath");
    TestBundle bundle(MainBundle::Application::Windowed, overrides);
    const URLRequest request(QUrl(service.url() + "/"), 20);
    URLConnection connection(request);
    connection.setShouldHAndleServerTrust();
    URLResponse response;
    URLError error;
    EXPECT_FALSE(connection.sendSynchronousRequest(request, &response, &error).has_value());
    EXPECT_EQ(error.code(), int(QNetworkReply::SslHandshakeFailedError));
    EXPECT_TRUE(service.journal().isEmpty());
}

TEST(URLRequest, HeadersReplaceOrAddCaseInsensitively)
{
    URLRequest request(QUrl("https://127.0.0.1/"), 0);
    EXPECT_EQ(request.timeoutInterval(), URLRequest::kDefaultTimeoutInterval);
    EXPECT_EQ(request.HTTPMethod(), QString("GET"));
    request.setValue("a", "Content-Type");
    request.setValue("b", "content-type");
    request.addValue("c", "CONTENT-TYPE");
    EXPECT_EQ(URLRequestTestAccess::valueForHTTPHeaderField(request, "Content-Type"), QString("b,c"));
    EXPECT_EQ(request.allHTTPHeaderFields().size(), 1);
}
