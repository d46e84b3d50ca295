#include "common/network/ProxyController.h"
#include "tests/support/NetworkTestSupport.h"
#include "tests/support/TestBundle.h"
#include "common/categories/ZephaneExtension.h"
#include "common/platform/PropertyList.h"

#include <gtest/gtest.h>

namespace {

struct ArgumentCase {
    const char *name;
    QVariantMap settings; // ProxyPassword in plain; stored scrambled
    const char *argument;
};

} // namespace

TEST(ProxyController, ArgumentForEachFormOfTheSettingsFile)
{
    const QList<ArgumentCase> cases = {
        {"disabled", {{"ProxyEnable", 0}, {"ProxyAddress", "proxy.lan"}, {"ProxyPort", "8080"}}, "--proxy="},
        {"no authentication",
         {{"ProxyEnable", 1},
          {"ProxyAddress", "proxy.lan"},
          {"ProxyPort", "8080"},
          {"ProxyAuthEnable", 0},
          {"ProxyUserName", "u"},
          {"ProxyPassword", "p"}},
         "--proxy=:@proxy.lan:8080"},
        {"authentication",
         {{"ProxyEnable", 1},
          {"ProxyAddress", "proxy.lan"},
          {"ProxyPort", "8080"},
          {"ProxyAuthEnable", 1},
          {"ProxyUserName", "u"},
          {"ProxyPassword", "p@ss:w"}},
         "--proxy=u:p@ss:w@proxy.lan:8080"},
        {"the system's proxy, stored with its address, as one entered by hand",
         {{"ProxyEnable", 2},
          {"ProxyAddress", "proxy.lan"},
          {"ProxyPort", "8080"},
          {"ProxyAuthEnable", 1},
          {"ProxyUserName", "u"},
          {"ProxyPassword", "p"}},
         "--proxy=u:p@proxy.lan:8080"},
        {"numbers as digit strings",
         {{"ProxyEnable", "1"},
          {"ProxyAddress", "proxy.lan"},
          {"ProxyPort", 3128},
          {"ProxyAuthEnable", "1"},
          {"ProxyUserName", "u"},
          {"ProxyPassword", "p"}},
         "--proxy=u:p@proxy.lan:3128"},
    };
    for (const ArgumentCase &c : cases) {
        TestBundle bundle;
        nettest::writeProxySettings(bundle, c.settings);
        const ProxyController controller =
            ProxyController::initWithProxyDetailsFilePath(ProxyController::settingsFilePath());
        EXPECT_EQ(controller.proxyArgument(), QString(c.argument)) << c.name;
    }
}

TEST(ProxyController, MissingFileMeansNoProxy)
{
    TestBundle bundle;
    const ProxyController controller =
        ProxyController::initWithProxyDetailsFilePath(ProxyController::settingsFilePath());
    EXPECT_FALSE(controller.ProxySetting().has_value());
    EXPECT_EQ(controller.proxyArgument(), QString("--proxy="));
    EXPECT_FALSE(ProxyController::wrapperCredentials().has_value());
    EXPECT_EQ(ProxyController::networkProxyForURL(QUrl("https://127.0.0.1:443/")).type(),
              QNetworkProxy::NoProxy);
}

TEST(ProxyController, WrappersGetCredentialsOnlyForAProxyWithAuthentication)
{
    TestBundle bundle;
    nettest::writeProxySettings(bundle, nettest::proxySettings(1, 8080));
    EXPECT_FALSE(ProxyController::wrapperCredentials().has_value());
    nettest::writeProxySettings(bundle, nettest::proxySettings(2, 8080, "u", "secret"));
    const auto credentials = ProxyController::wrapperCredentials();
    ASSERT_TRUE(credentials.has_value());
    EXPECT_EQ(credentials->userName, QString("u"));
    EXPECT_EQ(credentials->password, QString("secret"));
    // The file keeps the password scrambled.
    EXPECT_EQ(
        PropertyList::readDictionary(ProxyController::settingsFilePath()).value("ProxyPassword").toString(),
        encryptedString("secret"));
    QVariantMap noPassword = nettest::proxySettings(1, 8080, "u", "secret");
    noPassword.remove("ProxyPassword");
    nettest::writeProxySettings(bundle, noPassword);
    EXPECT_FALSE(ProxyController::wrapperCredentials().has_value());
}

TEST(ProxyController, RequestsGoThroughTheConfiguredProxy)
{
    TestBundle bundle;
    nettest::writeProxySettings(bundle, nettest::proxySettings(1, 3128));
    const QNetworkProxy proxy = ProxyController::networkProxyForURL(QUrl("https://127.0.0.1:8443/"));
    EXPECT_EQ(proxy.type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(proxy.hostName(), QString("127.0.0.1"));
    EXPECT_EQ(proxy.port(), 3128);
}
