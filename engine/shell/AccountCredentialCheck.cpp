#include "engine/shell/AccountCredentialCheck.h"

#include "common/categories/ZephaneExtension.h"
#include "common/network/DomainResponseHandler.h"
#include "common/network/ProxyController.h"
#include "common/network/SynchronousWrapper.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/script/ScriptController.h"
#include "common/utility/ZPUtilityBase.h"
#include "common/utility/ZPXMLParserController.h"

#include <QUrl>

namespace {

QString text(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

// A scrambled password as the windowed application stores it; empty when there is none.
QString unscrambled(const QString &stored)
{
    return stored.isEmpty() ? QString() : decryptedString(stored);
}

} // namespace

std::optional<QString> AccountCredentialCheck::passwordFor(const QVariantMap &details, const QString &account)
{
    if (account.isEmpty())
        return std::nullopt;
    struct Pair {
        QString name;
        QString password;
    };
    QList<Pair> pairs;
    if (details.value(QStringLiteral("isVorn")).toBool()) {
        // The application keeps a storage-service account's password scrambled, as "Password" and
        // as "QuarvelPassword"; every other reader of these details unscrambles it too.
        pairs.append({text(details, "Username"), details.contains(QStringLiteral("Password"))
                                                     ? unscrambled(text(details, "Password"))
                                                     : unscrambled(text(details, "QuarvelPassword"))});
    } else {
        pairs.append({text(details, "QuarvelUsername"), details.contains(QStringLiteral("QuarvelPassword"))
                                                            ? unscrambled(text(details, "QuarvelPassword"))
                                                            : unscrambled(text(details, "Password"))});
        pairs.append({text(details, "Username"), unscrambled(text(details, "Password"))});
    }
    for (const Pair &pair : pairs) {
        if (pair.name == account && !pair.password.isEmpty())
            return pair.password;
    }
    return std::nullopt;
}

QString AccountCredentialCheck::refusalOf(const QString &account, const QString &password)
{
    if (!DomainResponseHandler::isValidResponse())
        return QStringLiteral("the proxy's domain check failed");
    QUrl url(ZPLocalizedString(QStringLiteral("AccountServerURL")));
    url.setPath(QStringLiteral("/cgi-bin/v1/user-details.cgi"));
    url.setQuery(QString());
    URLRequest request(url);
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setValue(ZPUtilityBase::getUserAgent(), QStringLiteral("User-Agent"));
    request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    request.setHTTPBody(QStringLiteral("username=%1&password=%2")
                            .arg(ScriptController::formValue(account), ScriptController::formValue(password))
                            .toUtf8());
    SynchronousWrapper connection;
    if (const auto credentials = ProxyController::wrapperCredentials())
        connection.SetUserName(credentials->userName, credentials->password);
    URLError error;
    const QByteArray body = connection.sendSynchronousRequest(request, &error);
    if (!error.isNull() || body.isEmpty())
        return QStringLiteral("the account service could not be asked (%1)").arg(error.localizedDescription());
    QString unreadable;
    const QVariantMap reply = ZPXMLParserController::firstAttributes(body, &unreadable);
    if (reply.isEmpty())
        return QStringLiteral("the account service's reply could not be read (%1)").arg(unreadable);
    if (text(reply, "message") != QLatin1String("SUCCESS"))
        return QStringLiteral("the account service refused the profile's sign-in details (%1)")
            .arg(text(reply, "desc").isEmpty() ? QStringLiteral("no reason given") : text(reply, "desc"));
    return {};
}
