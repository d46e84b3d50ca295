#include "tests/support/LoopbackProxy.h"
#include "tests/support/NetworkFixture.h"
#include "common/account/ZPUtility.h"

namespace {

class ReachabilityTest : public NetworkFixture {};

} // namespace

TEST_F(ReachabilityTest, TheWebSitesFrontPageAnswers)
{
    EXPECT_TRUE(ZPUtility::isActiveInternetAvailable());
    service.stop();
    EXPECT_FALSE(ZPUtility::isActiveInternetAvailable());
}

TEST_F(ReachabilityTest, TheEngineChecksThroughTheConfiguredProxy)
{
    MainBundle::setApplication(MainBundle::Application::Engine);
    LoopbackProxy proxy(LoopbackProxy::tunnelling("proxy-user", "proxy-secret"));
    nettest::writeProxySettings(*bundle,
                                nettest::proxySettings(1, proxy.port(), "proxy-user", "proxy-secret"));
    EXPECT_TRUE(ZPUtility::isActiveInternetAvailable());
    EXPECT_EQ(proxy.credentialAttempts(), 1);
    EXPECT_EQ(received("/"), 1);
    EXPECT_EQ(service.journal().first().value("method").toString(), QString("GET"));

    // A status other than 200 is no answer; the check does not retry.
    service.addFault({{"op", "webapi"}, {"path", "/"}, {"action", "reply"}, {"status", 502}, {"count", 1}});
    EXPECT_FALSE(ZPUtility::isActiveInternetAvailableProxyCheck());
    EXPECT_EQ(received("/"), 2);
}
