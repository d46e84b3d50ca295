#include "common/account/ZPUtility.h"

#include "common/network/ProxyController.h"
#include "common/network/SendOnce.h"
#include "common/network/URLLoader.h"
#include "common/platform/MainBundle.h"
#include "common/platform/PlistValue.h"
#include "common/platform/ZPLocalizedString.h"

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
