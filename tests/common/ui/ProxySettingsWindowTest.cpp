#include "common/categories/ZephaneExtension.h"
#include "common/network/ProxyController.h"
#include "common/platform/PropertyList.h"
#include "common/ui/ProxySettingsWindow.h"

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestBundle.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

class ProxyWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "tests";
            static char *argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        ProxySettingsWindow::Hooks hooks;
        hooks.settingsPath = settings;
        hooks.scratchPath = scratch;
        hooks.alert = [this](const QString &message, const QString &) { alerts << message; };
        hooks.systemProxy = [this] { return system; };
        window = std::make_unique<ProxySettingsWindow>(hooks);
        window->loadProxySettings();
    }
    QVariantMap stored() const { return PropertyList::readDictionary(settings); }

    TestBundle bundle{MainBundle::Application::Windowed};
    QString settings = bundle.root() + QStringLiteral("/ProxySetting.plist");
    QString scratch = bundle.root() + QStringLiteral("/ProxyEnableCheck.plist");
    std::optional<ProxySettingsWindow::SystemProxy> system;
    QStringList alerts;
    std::unique_ptr<ProxySettingsWindow> window;
};

TEST_F(ProxyWindow, ManualProxyIsSavedOnlyWhenComplete)
{
    window->enableProxy(1);
    EXPECT_FALSE(QFileInfo::exists(settings)) << "an empty address saves nothing";
    EXPECT_EQ(PropertyList::readDictionary(scratch).value(QStringLiteral("ProxyEnable")), QVariant(QStringLiteral("1")));
    window->address()->setText(QStringLiteral("127.0.0.1"));
    window->port()->setText(QStringLiteral("3128"));
    window->enableProxyAuth(true);
    EXPECT_FALSE(QFileInfo::exists(settings)) << "authentication without credentials saves nothing";
    window->userName()->setText(QStringLiteral("bob"));
    window->password()->setText(QStringLiteral("s3cret"));
    ASSERT_TRUE(window->saveSetting());
    const QVariantMap saved = stored();
    EXPECT_EQ(saved.value(QStringLiteral("ProxyEnable")).toInt(), 1);
    EXPECT_EQ(saved.value(QStringLiteral("ProxyAuthEnable")).toInt(), 1);
    EXPECT_NE(saved.value(QStringLiteral("ProxyPassword")).toString(), QStringLiteral("s3cret")) << "scrambled";
    EXPECT_EQ(decryptedString(saved.value(QStringLiteral("ProxyPassword")).toString()), QStringLiteral("s3cret"));
    EXPECT_EQ(QFileInfo(settings).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    EXPECT_EQ(ProxyController::initWithProxyDetailsFilePath(settings).proxyArgument(),
              QStringLiteral("--proxy=bob:s3cret@127.0.0.1:3128"));

    // A fresh window shows the file; no proxy empties everything and keeps the authentication choice.
    ProxySettingsWindow::Hooks hooks;
    hooks.settingsPath = settings;
    hooks.scratchPath = scratch;
    ProxySettingsWindow again(hooks);
    again.loadProxySettings();
    EXPECT_EQ(again.mode(), 1);
    EXPECT_EQ(again.password()->text(), QStringLiteral("s3cret"));
    again.enableProxy(0);
    EXPECT_TRUE(again.address()->text().isEmpty());
    EXPECT_FALSE(again.address()->isEnabled());
    EXPECT_EQ(stored(), (QVariantMap{{QStringLiteral("ProxyEnable"), 0}, {QStringLiteral("ProxyAuthEnable"), 1}}));
    EXPECT_EQ(ProxyController::initWithProxyDetailsFilePath(settings).proxyArgument(), QStringLiteral("--proxy="));
}

TEST_F(ProxyWindow, SystemProxyFillsTheFieldsOrFallsBackToNoProxy)
{
    system = ProxySettingsWindow::SystemProxy{QStringLiteral("proxy.local"), 8080};
    window->enableProxy(2);
    EXPECT_EQ(window->address()->text(), QStringLiteral("proxy.local"));
    EXPECT_EQ(stored().value(QStringLiteral("ProxyEnable")).toInt(), 2);
    EXPECT_EQ(stored().value(QStringLiteral("ProxyPort")).toString(), QStringLiteral("8080"));

    system.reset();
    window->enableProxy(2);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Internet proxy settings are currently disabled.")});
    QCoreApplication::processEvents(); // the first row is selected once the alert is gone
    EXPECT_EQ(window->mode(), 0);
    EXPECT_EQ(stored().value(QStringLiteral("ProxyEnable")).toInt(), 0);
}

TEST_F(ProxyWindow, TheSystemProxyFallsBackToTheEnvironment)
{
    ScopedEnvironment https("https_proxy");
    https.unset();
    ScopedEnvironment http("http_proxy", "http://127.0.0.1:3129");
    const auto found = ProxySettingsWindow::systemProxy();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(found->port, 3129);
}

} // namespace
