#include "monitor/shell/VurivevAzoveriController.h"

#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "common/network/DomainResponseHandler.h"
#include "common/network/URLConnection.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/shell/MonitorTargetOpener.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

// The status menu's web shortcuts: upgrade, referral, password change and the web site, each with
// a one-time sign-in token when the signed-in state allows it.

namespace {
QString key(const char *name)
{
    return ZPLocalizedString(QLatin1String(name));
}

QUrl webSite(const QString &path)
{
    QUrl url(key("WebSiteURL"));
    url.setPath(path);
    return url;
}
} // namespace

bool VurivevAzoveriController::shouldShowWebFiles() const
{
    const QVariantMap details = getActiveUserDetails();
    if (details.isEmpty())
        return false;
    if (details.value(QStringLiteral("RememberDetails")).toInt() != 0)
        return true;
    return mOptions.runningProcesses().contains(key("ApplicationFullName")) &&
           !isDisconnnectedUser(details.value(QStringLiteral("QuarvelUsername")).toString());
}

void VurivevAzoveriController::openWebShortcut(WebShortcut shortcut, const QString &account)
{
    const bool toIndex = shortcut == WebShortcut::Upgrade || shortcut == WebShortcut::Referral;
    if (!shouldShowWebFiles()) {
        openWebPage(webSite(toIndex ? QStringLiteral("/index.html") : QStringLiteral("/")));
        return;
    }
    if (!DomainResponseHandler::isValidResponse()) {
        switch (shortcut) {
        case WebShortcut::Referral:
            trace(QStringLiteral("Proxy Failure: Parse Error get acces token failed 1"));
            break;
        case WebShortcut::Upgrade:
            trace(QStringLiteral("Proxy Failure: Get access token failed in upgarde account"));
            break;
        case WebShortcut::ChangePassword:
            trace(QStringLiteral("Proxy Failure: Get access token failed in change password"));
            break;
        case WebShortcut::Home:
            trace(QStringLiteral("Proxy Failure: Get access token failed in launch web"));
            break;
        }
        return;
    }
    // An account named by the caller is read from its own login details.
    const QVariantMap details = account.isEmpty()
                                    ? getActiveUserDetails()
                                    : PropertyList::readDictionary(StandardPath::standardize(
                                          StringFormat::format(key("LoginDetailsFilePath"), {account})));
    const bool vorn = details.value(QStringLiteral("isVorn")).toBool();
    const QString user = details.value(QStringLiteral("QuarvelUsername")).toString();
    if (shortcut == WebShortcut::Upgrade && !vorn) {
        if (user.isEmpty())
            return;
        QUrl page = webSite(QStringLiteral("/quarvele/jsp/QVEUpgradeApp.jsp"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("username"), user);
        query.addQueryItem(QStringLiteral("quota"),
                           QString::number(qint64(
                               details.value(QStringLiteral("QuarvelQuotaUsed")).toDouble() * 1024 * 1024)));
        page.setQuery(query);
        openWebPage(page);
        return;
    }
    QString operation;
    switch (shortcut) {
    case WebShortcut::Upgrade:
        operation = QStringLiteral("upgrade");
        break;
    case WebShortcut::Referral:
        operation = QStringLiteral("referral");
        break;
    case WebShortcut::ChangePassword:
        operation = vorn ? QStringLiteral("pwd_chng") : QStringLiteral("pwd_change");
        break;
    case WebShortcut::Home:
        operation = QStringLiteral("home");
        break;
    }
    const QString password = decryptedString(
        details.value(vorn ? QStringLiteral("Password") : QStringLiteral("QuarvelPassword")).toString());
    QUrl url(key("AccountServerURL"));
    url.setPath(QStringLiteral("/quarvel/desktop/getToken"));
    URLRequest request(url, 20);
    request.setReloadIgnoringLocalCacheData(true);
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setValue(ZPUtility::getUserAgent(), QStringLiteral("User-Agent"));
    request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    request.setHTTPBody(
        (QStringLiteral("uid=") + stringByAddingRFC3875PercentEscapesUsingEncodingForKey(user) +
         QStringLiteral("&pwd=") + stringByAddingRFC3875PercentEscapesUsingEncodingForKey(password) +
         QStringLiteral("&op_type=") + operation)
            .toUtf8());
    // The next token request replaces this one: an older answer is dropped.
    const quint64 generation = ++mTokenRequestGeneration;
    QPointer<VurivevAzoveriController> self(this);
    URLConnection::sendAsynchronousRequest(
        request,
        [self, generation](const std::optional<QByteArray> &data, const URLResponse &, const URLError &) {
            const QString reply = data ? QString::fromUtf8(*data) : QString();
            QMetaObject::invokeMethod(
                qApp,
                [self, generation, reply] {
                    if (self && generation == self->mTokenRequestGeneration)
                        self->tokenAnswered(reply);
                },
                Qt::QueuedConnection);
        });
}

void VurivevAzoveriController::tokenAnswered(const QString &reply)
{
    const QStringList parts = reply.split(QLatin1Char(':'));
    if (parts.first() == QLatin1String("SUCCESS") && parts.size() > 1) {
        QUrl page = webSite(QStringLiteral("/quarvel/desktop/Auto"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("token"), parts.at(1).trimmed());
        page.setQuery(query);
        openWebPage(page);
    } else if (parts.first() == QLatin1String("ERROR")) {
        openWebPage(webSite(QStringLiteral("/")));
    } else {
        trace(QStringLiteral("Sign-in token not given: %1").arg(parts.first().left(40)));
    }
}

void VurivevAzoveriController::openWebPage(const QUrl &url)
{
    if (!isAllowedUrl(url)) {
        trace(QStringLiteral("Web page not opened: %1").arg(url.toString(QUrl::RemoveQuery)));
        return;
    }
    if (mOptions.opener)
        mOptions.opener->openUrl(url);
}

void VurivevAzoveriController::onlineHelp()
{
    openWebPage(webSite(QStringLiteral("/help/Mac/default.htm")));
}
