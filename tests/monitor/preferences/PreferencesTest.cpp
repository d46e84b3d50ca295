#include "tests/support/MonitorPreferencesTestAccess.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestBundle.h"

#include "common/account/User.h"
#include "common/categories/ZephaneExtension.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/preferences/MonitorPreferences.h"
#include "monitor/preferences/ProxyWindowAdditions.h"
#include "common/foundation/BandwidthSettingsStore.h"
#include "common/ui/NetworkViewController.h"
#include "common/ui/ProxySettingsWindow.h"
#include "common/platform/SystemLocations.h"
#include "monitor/shell/MonitorTargetOpener.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "monitor_preferences_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Monitor);
        host.userDetails = [this] { return details; };
        host.isVorn = [](const QString &) { return true; };
        host.manageLaunchOnStartup = [this] { calls << QStringLiteral("login item"); };
        host.showErrorReport = [this] { calls << QStringLiteral("error report"); };
        host.setIconState = [this](int state) { calls << QStringLiteral("icon %1").arg(state); };
        host.setContinuousProtectionMark = [this](bool on) { calls << QStringLiteral("cdp %1").arg(on); };
    }
    void TearDown() override
    {
        bundle.reset();
        reloadZPLocalizedStringTable();
    }

    // The preferences window's proxy button brings up the proxy window; none when either is missing.
    static ProxySettingsWindow *openProxyWindow(MonitorPreferences &preferences)
    {
        preferences.OpenPreferences();
        auto *open = MonitorPreferencesTestAccess::window(preferences)
                         ->findChild<QPushButton *>(QStringLiteral("proxySettingsButton"));
        if (!open)
            return nullptr;
        open->click();
        return MonitorPreferencesTestAccess::window(preferences)->findChild<ProxySettingsWindow *>();
    }

    std::unique_ptr<TestBundle> bundle;
    PreferencesHost host;
    QVariantMap details;
    QStringList calls;
};

TEST_F(PreferencesTest, WindowOverTheBandwidthViewSavesAndIsReleasedOnClose)
{
    QStringList saved;
    host.bandwidth.make = [](QWidget *parent) {
        auto *view = new QLineEdit(QStringLiteral("512"), parent);
        view->setObjectName(QStringLiteral("bandwidth"));
        return view;
    };
    host.bandwidth.save = [&saved](QWidget *view) { saved << static_cast<QLineEdit *>(view)->text(); };
    MonitorPreferences preferences(host);
    preferences.OpenPreferences();
    ASSERT_TRUE(MonitorPreferencesTestAccess::window(preferences));
    EXPECT_TRUE(MonitorPreferencesTestAccess::window(preferences)->isVisible());
    static_cast<QLineEdit *>(MonitorPreferencesTestAccess::bandwidthView(preferences))
        ->setText(QStringLiteral("256"));
    preferences.closeProxySettingsWindow();
    EXPECT_EQ(saved, QStringList{QStringLiteral("256")});
    EXPECT_EQ(calls, QStringList{QStringLiteral("login item")});
    EXPECT_FALSE(MonitorPreferencesTestAccess::window(preferences));

    preferences.OpenPreferences(QStringLiteral("sendErrorReport"));
    EXPECT_EQ(calls.last(), QStringLiteral("error report"));
}

TEST_F(PreferencesTest, WithoutTheBandwidthViewTheWindowSaysWhereSettingsAreMade)
{
    int saves = 0;
    host.bandwidth.save = [&saves](QWidget *) { ++saves; };
    MonitorPreferences preferences(host);
    preferences.OpenPreferences();
    ASSERT_TRUE(MonitorPreferencesTestAccess::window(preferences));
    // The window shows where the settings are made instead of an empty pane.
    QStringList shown;
    for (const QLabel *label : MonitorPreferencesTestAccess::window(preferences)->findChildren<QLabel *>())
        if (label->isVisible())
            shown << label->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("Bandwidth and proxy settings are made in %1.")
                                   .arg(ZPLocalizedString(QStringLiteral("ApplicationFullName")))))
        << shown.join('|').toStdString();
    // Closing the window saves nothing from the note.
    preferences.closeProxySettingsWindow();
    EXPECT_EQ(saves, 0);
}

TEST_F(PreferencesTest, TheSharedBandwidthViewSavesEachChangeAtOnce)
{
    host.bandwidth = MonitorPreferences::sharedBandwidthView([] { return QStringLiteral("alice"); },
                                                             [] { return true; }, nullptr, nullptr);
    MonitorPreferences preferences(host);
    preferences.OpenPreferences();
    auto *view =
        qobject_cast<NetworkViewController *>(MonitorPreferencesTestAccess::bandwidthView(preferences));
    ASSERT_TRUE(view) << "the settings tab's view, not the placeholder";

    view->bandwidthThrottleValueChange(40);
    const BandwidthSettingsStore stored(BandwidthSettingsStore::profilePath(), QStringLiteral("alice"), true);
    EXPECT_EQ(stored.loadForMonitor().throttle, 40) << "saved without the window closing";
    view->bandwidthThrottleValueChange(70);
    MonitorPreferencesTestAccess::window(preferences)->close();
    EXPECT_EQ(stored.loadForMonitor().throttle, 70);

    // Opening again shows what is stored.
    preferences.OpenPreferences();
    view = qobject_cast<NetworkViewController *>(MonitorPreferencesTestAccess::bandwidthView(preferences));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->values().throttle, 70);
}

TEST_F(PreferencesTest, AccountRecordAndPort)
{
    User::sharedUser()->setUserName(QStringLiteral("before"));
    MonitorPreferences preferences(host);
    preferences.setUserAndProxyToObject();
    EXPECT_EQ(User::sharedUser()->UserName(), QStringLiteral("before")) << "no sign-in details: left alone";

    EXPECT_TRUE(MonitorPreferences::portParam().startsWith(QStringLiteral("--port=")));
    const QString portFile = bundle->pathForKey(QStringLiteral("PortFilePath"));
    QFile file(portFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("4433\n");
    file.close();
    EXPECT_EQ(MonitorPreferences::portParam(), QStringLiteral("--port=4433"));

    details = {{QStringLiteral("QuarvelUsername"), QStringLiteral("alice")},
               {QStringLiteral("serverName"), QStringLiteral("127.0.0.1")},
               {QStringLiteral("AccountPlanType"), QStringLiteral("Personal")}};
    preferences.setUserAndProxyToObject();
    EXPECT_EQ(User::sharedUser()->UserName(), QStringLiteral("alice"));

    // The link coming up reloads the same record.
    User::sharedUser()->setUserName(QStringLiteral("before"));
    preferences.reloadPreferences();
    EXPECT_EQ(User::sharedUser()->UserName(), QStringLiteral("alice"));
}

TEST_F(PreferencesTest, ReloadFromTheApplicationAndPollingFlow)
{
    MonitorPreferences preferences(host);
    preferences.reloadPreferencesFromApp(QStringLiteral("alice"));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("icon 5"), QStringLiteral("login item")})) << "no protection settings";
    calls.clear();
    const QString cdp = StandardPath::standardize(
        StringFormat::format(ZPLocalizedString(QStringLiteral("CDPFilePath")), {QStringLiteral("alice")}));
    QDir().mkpath(QFileInfo(cdp).absolutePath());
    ASSERT_TRUE(PropertyList::write(cdp, QVariantMap{{QStringLiteral("Enabled"), 1}}));
    preferences.reloadPreferencesFromApp(QStringLiteral("alice"));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("icon 5"), QStringLiteral("cdp 1"), QStringLiteral("login item")}));

    EXPECT_TRUE(MonitorPreferences::shouldFollowPollingFlowForUser(QStringLiteral("alice")));
    const QString login = StandardPath::standardize(
        StringFormat::format(ZPLocalizedString(QStringLiteral("LoginDetailsFilePath")), {QStringLiteral("alice")}));
    QDir().mkpath(QFileInfo(login).absolutePath());
    ASSERT_TRUE(PropertyList::write(login, QVariantMap{{QStringLiteral("remote_manage_websock_server"), QStringLiteral("yes")}}));
    EXPECT_FALSE(MonitorPreferences::shouldFollowPollingFlowForUser(QStringLiteral("alice")));
}

} // namespace

namespace {

TEST_F(PreferencesTest, ProxyResetKeepsExactlyTwoKeys)
{
    const QString file = bundle->pathForKey(QStringLiteral("ProxySetting"));
    QDir().mkpath(QFileInfo(file).absolutePath());
    EXPECT_FALSE(ProxyWindowAdditions::selectFirstMatrixRow(file)) << "no file: nothing written";
    EXPECT_FALSE(QFile::exists(file));
    ASSERT_TRUE(PropertyList::write(file, QVariantMap{{QStringLiteral("ProxyEnable"), 1},
                                                      {QStringLiteral("ProxyAuthEnable"), 1},
                                                      {QStringLiteral("ProxyAddress"), QStringLiteral("127.0.0.1")},
                                                      {QStringLiteral("ProxyPort"), 3128},
                                                      {QStringLiteral("ProxyUserName"), QStringLiteral("u")},
                                                      {QStringLiteral("ProxyPassword"), QStringLiteral("p")}}));
    EXPECT_TRUE(ProxyWindowAdditions::selectFirstMatrixRow(file));
    EXPECT_EQ(PropertyList::readDictionary(file),
              (QVariantMap{{QStringLiteral("ProxyEnable"), 0}, {QStringLiteral("ProxyAuthEnable"), 0}}));
    EXPECT_FALSE(ProxyWindowAdditions::selectFirstMatrixRow(file));

    EXPECT_EQ(ProxyWindowAdditions::helpPage(false).toString(), QStringLiteral("https://127.0.0.1:8443/help/Mac/proxy_settings"));
    EXPECT_EQ(ProxyWindowAdditions::helpPage(true).toString(),
              QStringLiteral("https://127.0.0.1:8443/help/mac-thin/proxy_settings"));
}

TEST_F(PreferencesTest, WindowSitsOverTheSavedMainWindowAndHasItsOkButton)
{
    const QString preferencesFile = SystemLocations::userPreferencesFolder(StandardPath::homeDirectory()) +
                                    QStringLiteral("com.dezidizav.Quarvel.plist");
    QDir().mkpath(QFileInfo(preferencesFile).absolutePath());
    ASSERT_TRUE(PropertyList::write(preferencesFile,
                                    QVariantMap{{QStringLiteral("NSWindow Frame MainWindow"), QStringLiteral("100 200 800 600 0 0")}}));
    MonitorPreferences preferences(host);
    preferences.OpenPreferences();
    QWidget *window = MonitorPreferencesTestAccess::window(preferences);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->pos(), QPoint(100 + 400 - window->width() / 2, 200 + 300 - window->height() / 2));
    auto *ok = window->findChild<QPushButton *>(QStringLiteral("mSaveSettingBtn"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    emit ok->clicked();
    EXPECT_FALSE(MonitorPreferencesTestAccess::window(preferences)) << "OK closes and releases the window";
}

} // namespace

namespace {

// The user asks for the system's proxy on a machine that has none: the alert comes up and the
// window goes back to its first row, dropping the stored proxy.
TEST_F(PreferencesTest, ProxyWindowWithoutASystemProxyGoesBackToTheFirstRow)
{
    ScopedEnvironment https("https_proxy"), http("http_proxy");
    https.unset();
    http.unset();
    const QString file = bundle->pathForKey(QStringLiteral("ProxySetting"));
    QDir().mkpath(QFileInfo(file).absolutePath());
    ASSERT_TRUE(PropertyList::write(file, QVariantMap{{QStringLiteral("ProxyEnable"), 1},
                                                      {QStringLiteral("ProxyAuthEnable"), 1},
                                                      {QStringLiteral("ProxyAddress"), QStringLiteral("127.0.0.1")},
                                                      {QStringLiteral("ProxyPort"), QStringLiteral("3128")},
                                                      {QStringLiteral("ProxyUserName"), QStringLiteral("u")},
                                                      {QStringLiteral("ProxyPassword"), encryptedString(QStringLiteral("p"))}}));
    QStringList alerts;
    host.bandwidth = MonitorPreferences::sharedBandwidthView([] { return QStringLiteral("alice"); }, [] { return true; },
                                                             nullptr, [&alerts](const QString &text) { alerts << text; });
    MonitorPreferences preferences(host);
    ProxySettingsWindow *proxy = openProxyWindow(preferences);
    ASSERT_TRUE(proxy);
    EXPECT_TRUE(proxy->isVisible());
    const QList<QRadioButton *> rows = proxy->findChildren<QRadioButton *>();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[1]->isChecked()) << "the stored manual proxy";
    EXPECT_EQ(proxy->address()->text(), QStringLiteral("127.0.0.1"));

    rows[2]->click();
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Internet proxy settings are currently disabled.")});
    QCoreApplication::processEvents();
    EXPECT_TRUE(rows[0]->isChecked()) << "back to no proxy";
    EXPECT_FALSE(proxy->address()->isEnabled());
    EXPECT_FALSE(proxy->authentication()->isChecked());
    EXPECT_EQ(PropertyList::readDictionary(file),
              (QVariantMap{{QStringLiteral("ProxyEnable"), 0}, {QStringLiteral("ProxyAuthEnable"), 0}}));

}

// The monitor has no help book: its proxy window's help opens the web site's thin-client page.
TEST_F(PreferencesTest, ProxyWindowHelpOpensTheWebPage)
{
    struct Opener : MonitorTargetOpener {
        QList<QUrl> urls;
        bool openUrl(const QUrl &url) override
        {
            urls << url;
            return true;
        }
        bool openFile(const QString &) override { return false; }
    } opener;
    host.bandwidth = MonitorPreferences::sharedBandwidthView(
        [] { return QStringLiteral("alice"); }, [] { return true; }, &opener, [](const QString &) {});
    MonitorPreferences preferences(host);
    ProxySettingsWindow *proxy = openProxyWindow(preferences);
    ASSERT_TRUE(proxy);
    auto *help = proxy->findChild<QPushButton *>(QStringLiteral("proxyHelpButton"));
    ASSERT_TRUE(help);
    EXPECT_EQ(help->toolTip(), QStringLiteral("Online Help"));
    help->click();
    EXPECT_EQ(opener.urls,
              QList<QUrl>{QUrl(QStringLiteral("https://127.0.0.1:8443/help/mac-thin/proxy_settings"))});
}

} // namespace
