#include "account/ZPUtility.h"

#include "network/ProxyController.h"
#include "network/SendOnce.h"
#include "network/URLLoader.h"
#include "platform/MainBundle.h"
#include "platform/PlistValue.h"
#include "platform/ZPLocalizedString.h"

namespace {

QUrl webSiteRoot()
{
    QUrl url(ZPLocalizedString(QStringLiteral("WebSiteURL")));
    url.setPath(QStringLiteral("/"));
    return url;
}

} // namespace

bool ZPUtility::isActiveInternetAvailable()
{
    if (MainBundle::application() != MainBundle::Application::Windowed) {
        const QVariantMap settings = ProxyController::currentSettings();
        if (PlistValue::intValue(settings.value(ProxyController::PROXY_ENABLE)) != 0)
            return isActiveInternetAvailableProxyCheck();
    }
    URLResponse response;
    const std::optional<QByteArray> page =
        URLLoader::sendSynchronousRequest(URLRequest(webSiteRoot()), &response, nullptr);
    return page && !QString::fromLatin1(*page).isEmpty();
}

bool ZPUtility::isActiveInternetAvailableProxyCheck()
{
    URLResponse response;
    SendOnce::send(URLRequest(webSiteRoot()), URLConnection::Flavour::Standard, nullptr, &response);
    return response.statusCode() == 200;
}
