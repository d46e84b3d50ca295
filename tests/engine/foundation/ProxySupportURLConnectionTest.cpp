#include "engine/foundation/ProxySupportURLConnection.h"
#include "tests/support/LoopbackProxy.h"
#include "tests/support/NetworkFixture.h"

#include <QNetworkReply>

#include <atomic>
#include <mutex>

namespace {

class ProxySupportTest : public NetworkFixture {};

QVariantMap reply(int status, const QString &text, int count = 1)
{
    return {{"op", "webapi"},    {"path", "/vorn/getAccountQuota"},
            {"action", "reply"}, {"status", status},
            {"text", text},      {"count", count}};
}

} // namespace

TEST_F(ProxySupportTest, WithoutCredentialsItIsOnePlainSend)
{
    service.addFault(reply(500, "plain"));
    const URLRequest request = post("/vorn/getAccountQuota");
    ProxySupportURLConnection connection(request);
    URLResponse response;
    URLError error;
    const auto body = connection.sendSynchronousRequest(request, &response, &error);
    EXPECT_EQ(received("/vorn/getAccountQuota"), 1);
    EXPECT_EQ(response.statusCode(), 500);
    EXPECT_EQ(body.value_or(QByteArray()), QByteArray("plain"));
    EXPECT_TRUE(error.isNull());
    // No client identity from this wrapper.
    EXPECT_EQ(service.journal().first().value("clientCertificate").toString(), QString());
}

TEST_F(ProxySupportTest, WithCredentialsOnlyA200GivesABody)
{
    LoopbackProxy proxy(LoopbackProxy::tunnelling("proxy-user", "proxy-secret"));
    nettest::writeProxySettings(*bundle,
                                nettest::proxySettings(1, proxy.port(), "proxy-user", "proxy-secret"));
    nettest::installIdentity(*bundle, "Quarvel test client");
    service.addFault(reply(500, "down", 3));
    const URLRequest request = post("/vorn/getAccountQuota");
    ProxySupportURLConnection connection(request);
    connection.SetUserName("proxy-user", "proxy-secret");
    URLResponse response;
    URLError error;
    const auto body = connection.sendSynchronousRequest(request, &response, &error);
    EXPECT_EQ(received("/vorn/getAccountQuota"), 3);
    EXPECT_EQ(response.statusCode(), 500);
    EXPECT_FALSE(body.has_value());
    EXPECT_TRUE(error.isNull());
    EXPECT_GE(proxy.credentialAttempts(), 1);
    EXPECT_EQ(service.journal().first().value("clientCertificate").toString(), QString());
}

TEST_F(ProxySupportTest, AFailureGivesTheErrorAndNoResponse)
{
    LoopbackProxy proxy(LoopbackProxy::tunnelling("proxy-user", "right"));
    nettest::writeProxySettings(*bundle, nettest::proxySettings(1, proxy.port(), "proxy-user", "wrong"));
    const URLRequest request = post("/");
    ProxySupportURLConnection connection(request);
    connection.setShouldRetry(false);
    connection.SetUserName("proxy-user", "wrong");
    URLResponse response(QUrl("https://x/"), 1);
    URLError error;
    EXPECT_FALSE(connection.sendSynchronousRequest(request, &response, &error).has_value());
    EXPECT_TRUE(response.isNull());
    EXPECT_EQ(error.code(), int(QNetworkReply::ProxyAuthenticationRequiredError));
    EXPECT_EQ(proxy.refusals(), 3);
}

TEST_F(ProxySupportTest, AsynchronousSendAnswersTheProxyFromTheSettingsFile)
{
    LoopbackProxy proxy(LoopbackProxy::tunnelling("proxy-user", "proxy-secret"));
    nettest::writeProxySettings(*bundle,
                                nettest::proxySettings(1, proxy.port(), "proxy-user", "proxy-secret"));
    std::mutex mutex;
    std::optional<QByteArray> body;
    URLResponse response;
    std::atomic<bool> done{false};
    ProxySupportURLConnection::sendAsynchronousRequest(
        post("/", "status=1"),
        [&](const std::optional<QByteArray> &data, const URLResponse &r, const URLError &) {
            std::lock_guard lock(mutex);
            body = data;
            response = r;
            done = true;
        });
    ASSERT_TRUE(nettest::waitFor([&] { return done.load(); }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(response.statusCode(), 200);
    EXPECT_TRUE(body.value_or(QByteArray()).contains("Quarvel"));
    EXPECT_EQ(proxy.credentialAttempts(), 1);
    EXPECT_EQ(service.journal().first().value("body").toByteArray(), QByteArray("status=1"));
}

TEST_F(ProxySupportTest, AsynchronousSendWithoutAProxyIsPlain)
{
    std::atomic<bool> done{false};
    std::atomic<int> status{0};
    ProxySupportURLConnection::sendAsynchronousRequest(
        post("/"), [&](const std::optional<QByteArray> &, const URLResponse &r, const URLError &) {
            status = r.statusCode();
            done = true;
        });
    ASSERT_TRUE(nettest::waitFor([&] { return done.load(); }));
    EXPECT_EQ(status.load(), 200);
}
