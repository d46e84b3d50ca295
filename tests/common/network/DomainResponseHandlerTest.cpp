#include "common/network/DomainResponseHandler.h"
#include "tests/support/LoopbackProxy.h"
#include "tests/support/NetworkFixture.h"
#include "tests/support/TestCertificates.h"
#include "common/platform/PropertyList.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

class GateTest : public NetworkFixture {
protected:
    QVariantMap whitelist() const
    {
        return PropertyList::readDictionary(bundle->pathForKey("WhitelistedProxySetting"));
    }
    int pings() const { return received("/"); }
};

} // namespace

TEST_F(GateTest, NoProxyPassesWithoutTraffic)
{
    EXPECT_TRUE(DomainResponseHandler::isValidResponse());
    nettest::writeProxySettings(*bundle, nettest::proxySettings(0, 3128));
    EXPECT_TRUE(DomainResponseHandler::isValidResponse());
    EXPECT_EQ(pings(), 0);
    EXPECT_EQ(nettest::appInterfaceTrace(*bundle).count("QUARVEL-DOMAIN-CHEDCK :: No proxy setting enabled"),
              2);
}

TEST_F(GateTest, ANewProxyIsCheckedOnceAndWhitelistedByAddressAndPort)
{
    LoopbackProxy proxy(LoopbackProxy::tunnelling());
    nettest::writeProxySettings(*bundle, nettest::proxySettings(1, proxy.port()));
    EXPECT_TRUE(DomainResponseHandler::isValidResponse());
    EXPECT_EQ(pings(), 1);
    EXPECT_EQ(whitelist().value("ProxyPort").toString(), QString::number(proxy.port()));
    EXPECT_EQ(whitelist().value("ProxyAddress").toString(), QString("127.0.0.1"));

    // Another user name at the same address and port: no new check.
    nettest::writeProxySettings(*bundle, nettest::proxySettings(1, proxy.port(), "someone", "secret"));
    EXPECT_TRUE(DomainResponseHandler::isValidResponse());
    EXPECT_EQ(pings(), 1);
    const QString trace = nettest::appInterfaceTrace(*bundle);
    EXPECT_TRUE(trace.contains("QUARVEL-DOMAIN-CHEDCK :: SUCCESSFULL"));
    EXPECT_TRUE(trace.contains("QUARVEL-DOMAIN-CHEDCK :: Already done for current proxy settings"));
}

TEST_F(GateTest, ANewPortIsCheckedAgainAndEnable2CountsLike1)
{
    LoopbackProxy first(LoopbackProxy::tunnelling());
    LoopbackProxy second(LoopbackProxy::tunnelling());
    nettest::writeProxySettings(*bundle, nettest::proxySettings(1, first.port()));
    EXPECT_TRUE(DomainResponseHandler::isValidResponse());
    nettest::writeProxySettings(*bundle, nettest::proxySettings(2, second.port()));
    EXPECT_TRUE(DomainResponseHandler::isValidResponse());
    EXPECT_EQ(pings(), 2);
    EXPECT_EQ(second.connectRequests(), 1);
    EXPECT_EQ(whitelist().value("ProxyPort").toString(), QString::number(second.port()));
    EXPECT_EQ(whitelist().value("ProxyEnable").toInt(), 2);
}

TEST_F(GateTest, AFailedCheckRefusesAndKeepsTheOldWhitelist)
{
    LoopbackProxy good(LoopbackProxy::tunnelling());
    nettest::writeProxySettings(*bundle, nettest::proxySettings(1, good.port()));
    ASSERT_TRUE(DomainResponseHandler::isValidResponse());
    // The proxy now asks for credentials nobody stored: the check cannot pass.
    LoopbackProxy closed(LoopbackProxy::tunnelling("someone", "secret"));
    nettest::writeProxySettings(*bundle, nettest::proxySettings(1, closed.port()));
    EXPECT_FALSE(DomainResponseHandler::isValidResponse());
    EXPECT_EQ(whitelist().value("ProxyPort").toString(), QString::number(good.port()));
    EXPECT_TRUE(nettest::appInterfaceTrace(*bundle).contains("QUARVEL-DOMAIN-CHEDCK :: FAILED"));
    // Still not whitelisted: the next gate checks again.
    EXPECT_FALSE(DomainResponseHandler::isProxyWhiteListed(nettest::proxySettings(1, closed.port())));
}

TEST(GateWhitelist, MatchesAddressAndPortAsText)
{
    TestBundle bundle;
    const QVariantMap current{{"ProxyAddress", "10.1.1.1"}, {"ProxyPort", "8080"}, {"ProxyUserName", "a"}};
    EXPECT_FALSE(DomainResponseHandler::isProxyWhiteListed(current));
    ASSERT_TRUE(DomainResponseHandler::writeProxySettingsIntoPlistFile(
        "WhitelistedProxySetting",
        {{"ProxyAddress", "10.1.1.1"}, {"ProxyPort", "8080"}, {"ProxyUserName", "b"}}));
    EXPECT_TRUE(DomainResponseHandler::isProxyWhiteListed(current));
    EXPECT_FALSE(
        DomainResponseHandler::isProxyWhiteListed({{"ProxyAddress", "10.1.1.1"}, {"ProxyPort", "8081"}}));
    EXPECT_FALSE(
        DomainResponseHandler::isProxyWhiteListed({{"ProxyAddress", "10.1.1.2"}, {"ProxyPort", "8080"}}));
    EXPECT_EQ(
        DomainResponseHandler::getProxySettings("WhitelistedProxySetting")->value("ProxyUserName").toString(),
        QString("b"));
    EXPECT_FALSE(DomainResponseHandler::getProxySettings("ProxySetting").has_value());
}

TEST(GateCertificateText, FirstCertificateBodyIsCut)
{
    const QSslCertificate certificate = TestCertificates::makeAuthority("Cut me").ca;
    const QByteArray output =
        "depth=0\n" + certificate.toPem() + TestCertificates::makeAuthority("Second").ca.toPem();
    EXPECT_EQ(DomainResponseHandler::firstCertificateBody(output), certificate.toDer().toBase64());
    EXPECT_TRUE(DomainResponseHandler::firstCertificateBody("no certificate here").isEmpty());

    QTemporaryDir folder;
    ASSERT_TRUE(TestCertificates::writePem(folder.path() + "/c.pem", {certificate}));
    EXPECT_EQ(DomainResponseHandler::runCommand("cat '" + folder.path() + "/c.pem'"),
              certificate.toDer().toBase64());
}
