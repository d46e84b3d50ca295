#include "common/network/SynchronousWrapper.h"
#include "tests/support/LoopbackProxy.h"
#include "tests/support/NetworkFixture.h"

#include <QTimer>

namespace {

class SynchronousWrapperTest : public NetworkFixture {};

struct Forwarded : SynchronousWrapperDelegate {
    void didReceiveResponse(SynchronousWrapper *, const URLResponse &response) override
    {
        events << QStringLiteral("response %1").arg(response.statusCode());
    }
    void didReceiveData(SynchronousWrapper *, const QByteArray &data) override
    {
        if (events.isEmpty() || events.last() != "data")
            events << "data";
        body += data;
    }
    void didFailWithError(SynchronousWrapper *, const URLError &error) override
    {
        events << "fail " + error.domain();
    }
    void connectionDidFinishLoading(SynchronousWrapper *) override { events << "finish"; }
    QStringList events;
    QByteArray body;
};

} // namespace

TEST_F(SynchronousWrapperTest, BlocksWhileServingTheCallersEvents)
{
    bool timerFired = false;
    QTimer::singleShot(0, [&] { timerFired = true; });
    SynchronousWrapper wrapper;
    URLError error;
    const QByteArray body = wrapper.sendSynchronousRequest(post("/", "x=1"), &error);
    EXPECT_TRUE(body.contains("Quarvel"));
    EXPECT_TRUE(error.isNull());
    EXPECT_TRUE(timerFired);
    EXPECT_FALSE(wrapper.isSynchrounousRequestIsInProgress());
}

TEST_F(SynchronousWrapperTest, AnyStatusGivesItsBodyAndNoRetry)
{
    service.addFault({{"op", "webapi"},
                      {"path", "/"},
                      {"action", "reply"},
                      {"status", 500},
                      {"text", "oops"},
                      {"count", 1}});
    SynchronousWrapper wrapper;
    URLError error;
    EXPECT_EQ(wrapper.sendSynchronousRequest(post("/"), &error), QByteArray("oops"));
    EXPECT_TRUE(error.isNull());
    EXPECT_EQ(received("/"), 1);
}

TEST_F(SynchronousWrapperTest, FailureGivesTheErrorAndTheTraceLine)
{
    service.addFault({{"op", "webapi"}, {"path", "/"}, {"action", "hang"}, {"count", 0}});
    URLRequest request = post("/");
    request.setTimeoutInterval(1);
    SynchronousWrapper wrapper;
    URLError error;
    EXPECT_TRUE(wrapper.sendSynchronousRequest(request, &error).isEmpty());
    EXPECT_FALSE(error.isNull());
    EXPECT_TRUE(nettest::appInterfaceTrace(*bundle).contains("\nConnection failed on retry \n"));
}

TEST_F(SynchronousWrapperTest, ConnectRequestForwardsTheCallbacksInOrder)
{
    Forwarded delegate;
    SynchronousWrapper wrapper(&delegate);
    URLError error;
    wrapper.ConnectRequest(post("/"), &error);
    EXPECT_TRUE(error.isNull());
    EXPECT_EQ(delegate.events, QStringList({"response 200", "data", "finish"}));
    EXPECT_TRUE(delegate.body.contains("Quarvel"));
}

TEST_F(SynchronousWrapperTest, ProxyRefusingTheCredentialsEndsInAnAuthError)
{
    LoopbackProxy proxy(LoopbackProxy::tunnelling("proxy-user", "right"));
    nettest::writeProxySettings(*bundle, nettest::proxySettings(1, proxy.port(), "proxy-user", "wrong"));
    Forwarded delegate;
    SynchronousWrapper wrapper(&delegate);
    wrapper.SetUserName("proxy-user", "wrong");
    URLError error;
    wrapper.ConnectRequest(post("/"), &error);
    EXPECT_EQ(error.domain(), QString("Auth error"));
    EXPECT_EQ(error.code(), 1001);
    EXPECT_TRUE(error.userInfo().contains("challenge"));
    EXPECT_EQ(delegate.events, QStringList({"fail Auth error"}));
    EXPECT_EQ(proxy.refusals(), 3);
    EXPECT_EQ(received("/"), 0);
}

// A proxy asking for credentials the caller did not give: the challenge is cancelled at once, as
// an Auth error, and the trace says why.
TEST_F(SynchronousWrapperTest, ProxyAskingForCredentialsNotGivenEndsInAnAuthError)
{
    LoopbackProxy proxy(LoopbackProxy::tunnelling("proxy-user", "right"));
    nettest::writeProxySettings(*bundle, nettest::proxySettings(1, proxy.port(), "proxy-user", "right"));
    Forwarded delegate;
    SynchronousWrapper wrapper(&delegate);
    URLError error;
    wrapper.ConnectRequest(post("/"), &error);
    EXPECT_EQ(error.domain(), QString("Auth error"));
    EXPECT_EQ(error.code(), 1001);
    EXPECT_EQ(proxy.credentialAttempts(), 0);
    EXPECT_EQ(received("/"), 0);
    EXPECT_TRUE(nettest::appInterfaceTrace(*bundle).contains("Proxy credentials could not create solve this protection space"));
}
