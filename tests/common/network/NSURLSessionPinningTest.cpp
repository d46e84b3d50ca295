#include "common/network/NSURLSessionPinning.h"
#include "tests/support/LoopbackProxy.h"
#include "tests/support/NetworkFixture.h"
#include "tests/support/TestCertificates.h"

#include <QTemporaryDir>

namespace {

class PinningTest : public NetworkFixture {
protected:
    bool check()
    {
        NSURLSessionPinning pinning;
        pinning.setRootCertificateData();
        return pinning.synchronousRequest();
    }
};

// A proxy that intercepts TLS with an authority of its own that this machine trusts (as a company's
// inspection proxy would be): the chain verifies, but it does not end in the service's root.
class InterceptedPinningTest : public PinningTest {
protected:
    QVariantMap extraOverrides() const override
    {
        // A folder of authorities: the service's and the interceptor's.
        TestCertificates::writePem(trust.path() + "/service.pem",
                                   QSslCertificate::fromPath(service.caPath()));
        TestCertificates::writePem(trust.path() + "/interceptor.pem", {interceptor.ca});
        return {{"TrustedCACertificatesPath", trust.path()}};
    }
    QTemporaryDir trust;
    TestCertificates::Authority interceptor = TestCertificates::makeAuthority("Inspection proxy CA");
};

// The check pinned to another root, or to none.
class OtherPinTest : public PinningTest {
protected:
    QVariantMap extraOverrides() const override
    {
        TestCertificates::writePem(folder.path() + "/other.pem",
                                   {TestCertificates::makeAuthority("Other root").ca});
        return {{"PinnedRootCertificatePath", folder.path() + "/other.pem"}};
    }
    QTemporaryDir folder;
};

class NoPinTest : public PinningTest {
protected:
    QVariantMap extraOverrides() const override
    {
        return {{"PinnedRootCertificatePath", folder.path() + "/missing.pem"}};
    }
    QTemporaryDir folder;
};

} // namespace

TEST_F(PinningTest, TheServicesOwnRootPasses)
{
    NSURLSessionPinning pinning;
    pinning.setRootCertificateData();
    EXPECT_EQ(pinning.rootCertificateData(),
              NSURLSessionPinning::base64Certificate(QSslCertificate::fromPath(service.caPath()).value(0)));
    EXPECT_TRUE(pinning.synchronousRequest());
    const QList<QVariantMap> journal = service.journal();
    ASSERT_EQ(journal.size(), 1);
    EXPECT_EQ(journal.first().value("method").toString(), QString("POST"));
    EXPECT_EQ(journal.first().value("path").toString(), QString("/"));
    EXPECT_EQ(journal.first().value("contentType").toString(), QString("application/x-www-form-urlencoded"));
    EXPECT_TRUE(journal.first().value("userAgent").toString().startsWith("Quarvel Mac:"));
    const QString trace = nettest::appInterfaceTrace(*bundle);
    EXPECT_TRUE(
        trace.contains("QUARVEL-SSL-PINNING :: Auth challenge method: NSURLAuthenticationMethodServerTrust"));
    EXPECT_TRUE(trace.contains("QUARVEL-SSL-PINNING :: Successs with statuscode : 200 "));
}

TEST_F(PinningTest, StatusOtherThan200Fails)
{
    service.addFault({{"op", "webapi"},
                      {"path", "/"},
                      {"action", "reply"},
                      {"status", 403},
                      {"text", "no"},
                      {"count", 1}});
    EXPECT_FALSE(check());
    EXPECT_TRUE(
        nettest::appInterfaceTrace(*bundle).contains("QUARVEL-SSL-PINNING :: Failed with statuscode : 403 "));
}

TEST_F(OtherPinTest, AnotherRootFailsBeforeAnythingIsSent)
{
    EXPECT_FALSE(check());
    EXPECT_TRUE(service.journal().isEmpty());
    EXPECT_TRUE(
        nettest::appInterfaceTrace(*bundle).contains("QUARVEL-SSL-PINNING :: Failed with statuscode : 0 "));
}

TEST_F(NoPinTest, NothingPinnedFailsEveryCheck)
{
    NSURLSessionPinning pinning;
    pinning.setRootCertificateData();
    EXPECT_TRUE(pinning.rootCertificateData().isEmpty());
    EXPECT_FALSE(pinning.synchronousRequest());
    EXPECT_TRUE(service.journal().isEmpty());
}

TEST_F(PinningTest, PassesThroughATunnellingProxyWithCredentials)
{
    LoopbackProxy proxy(LoopbackProxy::tunnelling("proxy-user", "proxy-secret"));
    nettest::writeProxySettings(*bundle,
                                nettest::proxySettings(1, proxy.port(), "proxy-user", "proxy-secret"));
    EXPECT_TRUE(check());
    EXPECT_EQ(proxy.credentialAttempts(), 1);
    EXPECT_TRUE(
        nettest::appInterfaceTrace(*bundle).contains("QUARVEL-SSL-PINNING :: Proxy Challenge Succesful"));
}

TEST_F(PinningTest, WrongProxyCredentialsGetDefaultHandlingAfterThreeFailures)
{
    LoopbackProxy proxy(LoopbackProxy::tunnelling("proxy-user", "right"));
    nettest::writeProxySettings(*bundle, nettest::proxySettings(1, proxy.port(), "proxy-user", "wrong"));
    EXPECT_FALSE(check());
    EXPECT_EQ(proxy.refusals(), 3);
    const QString trace = nettest::appInterfaceTrace(*bundle);
    EXPECT_TRUE(trace.contains("QUARVEL-SSL-PINNING :: Default Handling"));
    EXPECT_TRUE(trace.contains("QUARVEL-SSL-PINNING :: Failed with statuscode : 0 "));
}

TEST_F(InterceptedPinningTest, AnInterceptingProxyFailsTheCheck)
{
    LoopbackProxy proxy(LoopbackProxy::intercepting(interceptor.server, interceptor.serverKey));
    nettest::writeProxySettings(*bundle, nettest::proxySettings(1, proxy.port()));
    EXPECT_FALSE(check());
    EXPECT_EQ(proxy.connectRequests(), 1);
    // Refused right after the handshake: not a byte of the request reached the interceptor.
    EXPECT_EQ(proxy.interceptedRequests(), 0);
    EXPECT_TRUE(service.journal().isEmpty());
    EXPECT_TRUE(
        nettest::appInterfaceTrace(*bundle).contains("QUARVEL-SSL-PINNING :: Failed with statuscode : 0 "));
}

TEST_F(InterceptedPinningTest, TheSameTrustWithoutTheProxyPasses)
{
    EXPECT_TRUE(check());
}
