#include "monitor/preferences/MonitorPreferences.h"

#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/preferences/ProxyWindowAdditions.h"
#include "monitor/shell/MonitorTargetOpener.h"
#include "monitor/shell/VurivevAzoveriController.h"
#include "common/ui/NetworkViewController.h"
#include "common/ui/ProxySettingsWindow.h"
#include "common/ui/ZPUtilityWindows.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace {

QString key(const char *name)
{
    return ZPLocalizedString(QLatin1String(name));
}

} // namespace

MonitorPreferences::MonitorPreferences(PreferencesHost host, QObject *parent) : QObject(parent), mHost(std::move(host))
{
}

MonitorPreferences::~MonitorPreferences()
{
    delete mWindow;
}

void MonitorPreferences::follow(VurivevAzoveriController *controller)
{
    connect(controller, &VurivevAzoveriController::neighbourRequested, this,
            [this, controller](const QString &what, const QVariant &detail) {
                if (what == QLatin1String("OpenPreferences") || what == key("OpenPreferencesNotification"))
                    OpenPreferences(detail.toMap().value(QStringLiteral("object"), detail).toString());
                else if (what == key("ReloadPreferences"))
                    reloadPreferencesFromApp(controller->quarvelUsername());
                else if (what == QLatin1String("reloadPreferences"))
                    reloadPreferences();
            });
}

BandwidthViewSlot MonitorPreferences::sharedBandwidthView(std::function<QString()> account,
                                                          std::function<bool()> vornUser,
                                                          MonitorTargetOpener *opener,
                                                          std::function<void(const QString &message)> alert)
{
    BandwidthViewSlot slot;
    slot.make = [account, vornUser, opener, alert](QWidget *parent) -> QWidget * {
        NetworkViewController::Hooks hooks;
        hooks.account = account;
        hooks.vornUser = vornUser;
        const auto openUrl = [opener](const QUrl &url) {
            if (opener)
                opener->openUrl(url);
        };
        hooks.openUrl = openUrl;
        hooks.showProxySettings = [parent, openUrl, alert] {
            ProxySettingsWindow::Hooks proxyHooks;
            proxyHooks.openUrl = openUrl;
            proxyHooks.alert = [alert](const QString &message, const QString &) {
                if (alert)
                    alert(message);
            };
            // Without a system proxy the window goes back to no proxy and drops what was stored.
            proxyHooks.resetStoredProxy = [](const QString &settingsPath) {
                ProxyWindowAdditions::selectFirstMatrixRow(settingsPath);
            };
            // The monitor's proxy help is the web site's thin-client page, whatever the client.
            proxyHooks.helpPage = ProxyWindowAdditions::helpPage(true);
            auto *proxy = new ProxySettingsWindow(proxyHooks, parent ? parent->window() : nullptr);
            proxy->setAttribute(Qt::WA_DeleteOnClose);
            ZPUtilityWindows::placeOverMainWindow(proxy);
            proxy->showWindow();
        };
        auto *view = new NetworkViewController(NetworkViewController::Form::Monitor, hooks, parent);
        view->loadPrefrences();
        return view;
    };
    slot.reload = [](QWidget *view) {
        if (auto *bandwidth = qobject_cast<NetworkViewController *>(view))
            bandwidth->loadPrefrences();
    };
    slot.save = [](QWidget *view) {
        if (auto *bandwidth = qobject_cast<NetworkViewController *>(view))
            bandwidth->savePreferences();
    };
    return slot;
}

void MonitorPreferences::initialzePreferences()
{
    delete mWindow;
    auto *window = new ProxyWindowController;
    window->setMainController(this);
    window->setWindowTitle(tr("%1 Preferences").arg(key("ApplicationFullName")));
    auto *layout = new QVBoxLayout(window);
    if (mHost.bandwidth.make)
        mView = mHost.bandwidth.make(window);
    if (!mView) {
        // The settings views are not linked in: the window says so instead of showing nothing.
        auto *placeholder = new QLabel(tr("Bandwidth and proxy settings are made in %1.").arg(key("ApplicationFullName")), window);
        placeholder->setObjectName(QStringLiteral("bandwidthPlaceholder"));
        placeholder->setWordWrap(true);
        mView = placeholder;
    }
    mView->setObjectName(mView->objectName().isEmpty() ? QStringLiteral("NetworkView") : mView->objectName());
    layout->addWidget(mView);
    auto *buttons = new QHBoxLayout;
    auto *help = new QPushButton(tr("Online Help"), window);
    help->setObjectName(QStringLiteral("helpButton"));
    connect(help, &QPushButton::clicked, this, [this] {
        const QUrl page = ProxyWindowAdditions::helpPage(mHost.thinClient);
        if (mHost.opener && page.isValid())
            mHost.opener->openUrl(page);
    });
    auto *ok = new QPushButton(window);
    ok->setObjectName(QStringLiteral("mSaveSettingBtn"));
    ProxyWindowAdditions::setupButton(ok);
    connect(ok, &QPushButton::clicked, window, &QWidget::close);
    buttons->addWidget(help);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    window->resize(520, 380);
    mWindow = window;
}

void MonitorPreferences::OpenPreferences(const QString &object)
{
    if (!mWindow)
        initialzePreferences();
    if (object == QLatin1String("sendErrorReport")) {
        if (mHost.showErrorReport)
            mHost.showErrorReport();
        return;
    }
    if (mHost.bandwidth.reload && mView)
        mHost.bandwidth.reload(mView);
    ZPUtilityWindows::placeOverMainWindow(mWindow);
    mWindow->show();
    mWindow->raise();
    mWindow->activateWindow();
}

void MonitorPreferences::closeProxySettingsWindow()
{
    if (mWindow && mWindow->isVisible())
        mWindow->close();
}

void MonitorPreferences::clearProxy()
{
    if (mView && mHost.bandwidth.save && mView->objectName() != QLatin1String("bandwidthPlaceholder"))
        mHost.bandwidth.save(mView);
    if (mHost.manageLaunchOnStartup)
        mHost.manageLaunchOnStartup();
    if (mWindow)
        mWindow->deleteLater();
    mWindow = nullptr;
    mView = nullptr;
}

void MonitorPreferences::reloadPreferences()
{
    setUserAndProxyToObject();
    if (mHost.bandwidth.reload && mView)
        mHost.bandwidth.reload(mView);
}

void MonitorPreferences::setUserAndProxyToObject()
{
    const QVariantMap details = mHost.userDetails ? mHost.userDetails() : QVariantMap();
    if (details.isEmpty())
        return;
    User *user = User::sharedUser();
    const auto text = [&details](const char *name) { return details.value(QLatin1String(name)).toString(); };
    user->setUserName(text("QuarvelUsername"));
    user->setPassword(decryptedString(text("Password")));
    user->setPrivateKey(QString(QLatin1String("")));
    user->setPort(portParam());
    user->setVornServerIP(text("serverName"));
    if (details.contains(QStringLiteral("serverIP")))
        user->setServerIP(text("serverIP"));
    user->setEncodedPwd(text("EPassword"));
    user->setEncodedPvtKey(details.contains(QStringLiteral("encpvtkey")) ? text("encpvtkey") : QStringLiteral("pvtKey"));
    user->setVornUser(mHost.isVorn && mHost.isVorn(text("QuarvelUsername")));
    user->setMAccountPlanType(text("AccountPlanType"));
}

QString MonitorPreferences::portParam()
{
    QFile file(StandardPath::standardize(key("PortFilePath")));
    const QString port = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.read(64)).trimmed()
                                                         : ZPUtility::getVornSrvPort();
    return QStringLiteral("--port=%1").arg(port);
}

void MonitorPreferences::reloadPreferencesFromApp(const QString &account)
{
    if (mHost.setIconState)
        mHost.setIconState(5);
    const QString cdp = StandardPath::standardize(StringFormat::format(key("CDPFilePath"), {account}));
    if (!account.isEmpty() && QFile::exists(cdp) && mHost.setContinuousProtectionMark)
        mHost.setContinuousProtectionMark(PropertyList::readDictionary(cdp).value(QStringLiteral("Enabled")).toInt() != 0);
    if (mHost.manageLaunchOnStartup)
        mHost.manageLaunchOnStartup();
}

bool MonitorPreferences::shouldFollowPollingFlowForUser(const QString &account)
{
    const QVariantMap details = PropertyList::readDictionary(
        StandardPath::standardize(StringFormat::format(key("LoginDetailsFilePath"), {account})));
    return details.value(QStringLiteral("remote_manage_websock_server")).toString() != QLatin1String("yes");
}

void MonitorPreferences::deleteFile(const QString &path)
{
    const QString expanded = StandardPath::standardize(path);
    if (QFile::exists(expanded))
        QFile::remove(expanded);
}
