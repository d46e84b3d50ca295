#include "common/network/ProxyController.h"

#include "common/categories/ZephaneExtension.h"
#include "common/platform/PlistValue.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

#include <QHostAddress>
#include <QNetworkProxyFactory>

namespace {

bool isLoopback(const QUrl &url)
{
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

ProxyController ProxyController::initWithProxyDetailsFilePath(const QString &path)
{
    ProxyController controller(path);
    if (const std::optional<QVariantMap> settings = controller.ProxySetting())
        controller.mProxyData = fromSettings(*settings).mProxyData;
    return controller;
}

ProxyController ProxyController::fromSettings(const QVariantMap &settings)
{
    ProxyController controller{QString()};
    // A proxy taken from the system's settings (2) is stored with its address and port as one
    // entered by hand (1): the root engine cannot ask the user's session for it, and the requests
    // of the applications already go through it, so the transfer engine's runs do too.
    if (!isProxyEnabled(settings))
        return controller;
    controller.mProxyData.setIpaddress(PlistValue::stringValue(settings.value(PROXY_ADDRESS)));
    controller.mProxyData.setPort(PlistValue::stringValue(settings.value(PROXY_PORT)));
    if (PlistValue::intValue(settings.value(PROXY_AUTH_ENABLE)) == 1) {
        controller.mProxyData.setUserName(PlistValue::stringValue(settings.value(PROXY_USER_NAME)));
        controller.mProxyData.setPassword(
            decryptedString(PlistValue::stringValue(settings.value(PROXY_PASSWORD))));
    }
    return controller;
}

std::optional<QVariantMap> ProxyController::ProxySetting() const
{
    const QVariant root = PropertyList::read(StandardPath::standardize(mSettingFilePath));
    if (root.metaType().id() != QMetaType::QVariantMap)
        return std::nullopt;
    return root.toMap();
}

QString ProxyController::proxyArgument() const
{
    const ProxyData &d = mProxyData;
    if (d.userName().isEmpty() && d.ipaddress().isEmpty())
        return QStringLiteral("--proxy=");
    if (!d.userName().isEmpty())
        return QStringLiteral("--proxy=%1:%2@%3:%4").arg(d.userName(), d.password(), d.ipaddress(), d.port());
    return QStringLiteral("--proxy=:@%1:%2").arg(d.ipaddress(), d.port());
}

QString ProxyController::settingsFilePath()
{
    return StandardPath::standardize(ZPLocalizedString(QStringLiteral("ProxySetting")));
}

QVariantMap ProxyController::currentSettings()
{
    return PropertyList::readDictionary(settingsFilePath());
}

bool ProxyController::isProxyEnabled(const QVariantMap &settings)
{
    const qlonglong enable = PlistValue::intValue(settings.value(PROXY_ENABLE));
    return enable == 1 || enable == 2;
}

bool ProxyController::isAuthenticationEnabled(const QVariantMap &settings)
{
    return isProxyEnabled(settings) && PlistValue::intValue(settings.value(PROXY_AUTH_ENABLE)) == 1;
}

std::optional<ProxyController::Credentials> ProxyController::wrapperCredentials()
{
    const QVariantMap settings = currentSettings();
    if (settings.isEmpty() || !isAuthenticationEnabled(settings) || !settings.contains(PROXY_PASSWORD))
        return std::nullopt;
    return Credentials{PlistValue::stringValue(settings.value(PROXY_USER_NAME)),
                       decryptedString(PlistValue::stringValue(settings.value(PROXY_PASSWORD)))};
}

std::optional<ProxyController::Credentials> ProxyController::storedCredentials()
{
    const QVariantMap settings = currentSettings();
    const QString user = PlistValue::stringValue(settings.value(PROXY_USER_NAME));
    const QString scrambled = PlistValue::stringValue(settings.value(PROXY_PASSWORD));
    if (user.isNull() || scrambled.isNull())
        return std::nullopt;
    return Credentials{user, decryptedString(scrambled)};
}

QNetworkProxy ProxyController::networkProxyForURL(const QUrl &url)
{
    const QVariantMap settings = currentSettings();
    if (isProxyEnabled(settings)) {
        const QString address = PlistValue::stringValue(settings.value(PROXY_ADDRESS));
        bool ok = false;
        const uint port = PlistValue::stringValue(settings.value(PROXY_PORT)).toUInt(&ok);
        if (!address.isEmpty() && ok && port > 0 && port <= 65535)
            return QNetworkProxy(QNetworkProxy::HttpProxy, address, quint16(port));
    }
    if (isLoopback(url))
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const QList<QNetworkProxy> system = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url));
    return system.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : system.constFirst();
}
