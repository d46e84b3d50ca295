#include "common/ui/ProxySettingsWindow.h"

#include "common/categories/ZephaneExtension.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/network/ProxyController.h"
#include "common/platform/MainBundle.h"
#include "common/platform/PlistValue.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QNetworkProxyFactory>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace {

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

const QString kEnable = ProxyController::PROXY_ENABLE;
const QString kAuth = ProxyController::PROXY_AUTH_ENABLE;

std::optional<ProxySettingsWindow::SystemProxy> fromEnvironment(const char *name)
{
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty())
        return std::nullopt;
    const QUrl url = QUrl::fromUserInput(value);
    if (url.host().isEmpty())
        return std::nullopt;
    return ProxySettingsWindow::SystemProxy{url.host(), url.port(80)};
}

} // namespace

ProxySettingsWindow::ProxySettingsWindow(Hooks hooks, QWidget *parent) : QDialog(parent), mHooks(std::move(hooks))
{
    setObjectName(QStringLiteral("ProxySettingsWindow"));
    setWindowTitle(localized("Proxy Settings"));
    if (mHooks.settingsPath.isEmpty())
        mHooks.settingsPath = ProxyController::settingsFilePath();
    if (mHooks.scratchPath.isEmpty())
        mHooks.scratchPath = StandardPath::standardize(ZPLocalizedString(QStringLiteral("ProxyEnableCheck")));
    if (!mHooks.systemProxy)
        mHooks.systemProxy = [] { return systemProxy(); };
    if (!mHooks.openUrl)
        mHooks.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };

    auto *layout = new QVBoxLayout(this);
    mModes = new QButtonGroup(this);
    const char *titles[] = {"No proxy", "Manual proxy configuration", "Use system proxy settings"};
    for (int mode = 0; mode < 3; ++mode) {
        auto *button = new QRadioButton(localized(titles[mode]), this);
        mModes->addButton(button, mode);
        layout->addWidget(button);
    }
    auto *form = new QFormLayout;
    mAddress = new QLineEdit(this);
    mPort = new QLineEdit(this);
    mAuth = new QCheckBox(localized("Proxy server requires a password"), this);
    mUserName = new QLineEdit(this);
    mPassword = new QLineEdit(this);
    mPassword->setEchoMode(QLineEdit::Password);
    form->addRow(localized("Address:"), mAddress);
    form->addRow(localized("Port:"), mPort);
    form->addRow(QString(), mAuth);
    form->addRow(localized("User name:"), mUserName);
    form->addRow(localized("Password:"), mPassword);
    layout->addLayout(form);
    auto *buttons = new QHBoxLayout;
    auto *help = new QPushButton(QStringLiteral("?"), this);
    help->setObjectName(QStringLiteral("proxyHelpButton"));
    if (mHooks.helpPage.isValid())
        help->setToolTip(localized("Online Help"));
    mGetSystem = new QPushButton(localized("Get Proxy Settings"), this);
    auto *cancel = new QPushButton(localized("Cancel"), this);
    auto *save = new QPushButton(localized("Save"), this);
    save->setDefault(true);
    buttons->addWidget(help);
    buttons->addWidget(mGetSystem);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);

    connect(mModes, &QButtonGroup::idClicked, this, [this](int mode) { enableProxy(mode); });
    connect(mAuth, &QCheckBox::clicked, this, [this](bool on) { enableProxyAuth(on); });
    connect(mGetSystem, &QPushButton::clicked, this, [this] { getProxySetting(); });
    connect(save, &QPushButton::clicked, this, [this] {
        saveSetting();
        close();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    connect(help, &QPushButton::clicked, this, [this] { launchProxyHelp(); });
}

std::optional<ProxySettingsWindow::SystemProxy> ProxySettingsWindow::systemProxy()
{
    for (const char *scheme : {"https", "http"}) {
        const QUrl probe(QStringLiteral("%1://example.invalid/").arg(QLatin1String(scheme)));
        for (const QNetworkProxy &proxy : QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(probe)))
            if (proxy.type() != QNetworkProxy::NoProxy && !proxy.hostName().isEmpty())
                return SystemProxy{proxy.hostName(), proxy.port()};
    }
    if (auto found = fromEnvironment("https_proxy"))
        return found;
    return fromEnvironment("http_proxy");
}

int ProxySettingsWindow::mode() const
{
    return qMax(0, mModes->checkedId());
}

void ProxySettingsWindow::setFieldStates()
{
    const bool proxy = mode() != 0;
    mAddress->setEnabled(proxy);
    mPort->setEnabled(proxy);
    mAuth->setEnabled(proxy);
    mGetSystem->setEnabled(proxy);
    mUserName->setEnabled(proxy && mAuth->isChecked());
    mPassword->setEnabled(proxy && mAuth->isChecked());
}

void ProxySettingsWindow::showWindow()
{
    if (!std::exchange(mIsNibLoaded, true))
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(QStringLiteral("Proxy NIB"), true);
    show();
    raise();
    activateWindow();
    loadProxySettings();
}

void ProxySettingsWindow::loadProxySettings()
{
    const QVariantMap settings = PropertyList::readDictionary(mHooks.settingsPath);
    if (settings.contains(kEnable))
        if (QAbstractButton *button = mModes->button(int(PlistValue::intValue(settings.value(kEnable)))))
            button->setChecked(true);
    if (settings.contains(kAuth))
        mAuth->setChecked(PlistValue::intValue(settings.value(kAuth)) != 0);
    setFieldStates();
    if (settings.contains(ProxyController::PROXY_ADDRESS) && settings.contains(ProxyController::PROXY_PORT)) {
        mAddress->setText(PlistValue::stringValue(settings.value(ProxyController::PROXY_ADDRESS)));
        mPort->setText(PlistValue::stringValue(settings.value(ProxyController::PROXY_PORT)));
    }
    if (settings.contains(ProxyController::PROXY_USER_NAME) && settings.contains(ProxyController::PROXY_PASSWORD)) {
        mUserName->setText(PlistValue::stringValue(settings.value(ProxyController::PROXY_USER_NAME)));
        mPassword->setText(decryptedString(PlistValue::stringValue(settings.value(ProxyController::PROXY_PASSWORD))));
    }
    // The scratch file starts from what is stored.
    mProxySettingDict.insert(kEnable, QString::number(mode()));
    mProxySettingDict.insert(kAuth, QString::number(mAuth->isChecked() ? 1 : 0));
}

void ProxySettingsWindow::writeScratch()
{
    QDir().mkpath(QFileInfo(mHooks.scratchPath).absolutePath());
    PropertyList::write(mHooks.scratchPath, mProxySettingDict);
}

void ProxySettingsWindow::enableProxy(int mode)
{
    if (QAbstractButton *button = mModes->button(mode))
        button->setChecked(true);
    if (mode == 2) {
        getProxySetting();
    } else if (mode == 0) {
        mAuth->setChecked(false);
        for (QLineEdit *field : {mUserName, mPassword, mAddress, mPort})
            field->clear();
    }
    mAddress->setFocus();
    setFieldStates();
    mProxySettingDict.insert(kEnable, QString::number(mode));
    writeScratch();
    saveSetting();
}

void ProxySettingsWindow::enableProxyAuth(bool on)
{
    mAuth->setChecked(on);
    mProxySettingDict.insert(kAuth, QString::number(on ? 1 : 0));
    writeScratch();
    mUserName->setFocus();
    setFieldStates();
    saveSetting();
}

void ProxySettingsWindow::getProxySetting()
{
    if (const std::optional<SystemProxy> proxy = mHooks.systemProxy()) {
        mAddress->setText(proxy->host);
        mPort->setText(QString::number(proxy->port));
        mAddress->setEnabled(true);
        mPort->setEnabled(true);
        mAuth->setEnabled(true);
        return;
    }
    mAddress->clear();
    mPort->clear();
    if (mHooks.alert)
        mHooks.alert(localized("Internet proxy settings are currently disabled."),
                     ZPLocalizedString(QStringLiteral("ApplicationFullName")));
    // Back to the first row once the alert is gone, as a click on it would.
    QTimer::singleShot(0, this, &ProxySettingsWindow::selectFirstMatrixRow);
}

void ProxySettingsWindow::selectFirstMatrixRow()
{
    if (mHooks.resetStoredProxy) {
        mHooks.resetStoredProxy(mHooks.settingsPath);
        // The sign-in choice follows the reset file, so going back to no proxy keeps it off.
        const QVariantMap stored = PropertyList::readDictionary(mHooks.settingsPath);
        mProxySettingDict.insert(kAuth, QString::number(PlistValue::intValue(stored.value(kAuth))));
    }
    enableProxy(0);
}

bool ProxySettingsWindow::saveSetting()
{
    const QVariant scratch = PropertyList::read(mHooks.scratchPath);
    if (scratch.metaType().id() != QMetaType::QVariantMap)
        return false;
    const qint64 mode = PlistValue::intValue(scratch.toMap().value(kEnable));
    const qint64 auth = PlistValue::intValue(scratch.toMap().value(kAuth));
    // Incomplete fields keep the stored settings; the user is still typing.
    if (mode != 0 && (mAddress->text().isEmpty() || mPort->text().isEmpty()))
        return false;
    if (mode != 0 && auth != 0 && (mUserName->text().isEmpty() || mPassword->text().isEmpty()))
        return false;
    QVariantMap settings;
    if (mode == 1 || mode == 2) {
        settings.insert(ProxyController::PROXY_ADDRESS, mAddress->text());
        settings.insert(ProxyController::PROXY_PORT, mPort->text());
        if (mAuth->isChecked()) {
            settings.insert(ProxyController::PROXY_USER_NAME, mUserName->text());
            settings.insert(ProxyController::PROXY_PASSWORD, encryptedString(mPassword->text()));
        }
    }
    settings.insert(kEnable, mode);
    settings.insert(kAuth, auth);
    QDir().mkpath(QFileInfo(mHooks.settingsPath).absolutePath());
    return PropertyList::write(mHooks.settingsPath, settings);
}

void ProxySettingsWindow::launchProxyHelp()
{
    if (mHooks.helpPage.isValid()) {
        mHooks.openUrl(mHooks.helpPage);
        return;
    }
    const QString resources = MainBundle::bundlePath();
    if (resources.isEmpty() || !QFileInfo(resources).isDir())
        ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(QStringLiteral("Unable to register the help book"),
                                                                       true);
    const bool quarvel = ZPLocalizedString(QStringLiteral("ApplicationFullName")) == QLatin1String("Quarvel");
    const QString page = resources + (quarvel ? QStringLiteral("/DezidedOdev/html/proxy.htm")
                                              : QStringLiteral("/DurevuzOvev/pages/proxy.htm"));
    mHooks.openUrl(QUrl::fromLocalFile(page));
}
