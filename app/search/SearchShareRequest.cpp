#include "app/search/SearchShareRequest.h"

#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "common/network/ProxyController.h"
#include "common/network/ScriptURLConnection.h"
#include "common/network/URLRequest.h"
#include "common/platform/WebPageLauncher.h"
#include "common/platform/ZPLocalizedString.h"

#include <QUrl>

SearchShareRequest::SearchShareRequest()
    : mOpen([](const QString &url) { WebPageLauncher::open(QUrl(url)); })
{
}

SearchShareRequest::~SearchShareRequest() = default;

QString SearchShareRequest::shareForm(const QList<FileSystemNode> &items, bool dedup, const QString &nickName,
                                      const QString &deviceId)
{
    const auto escaped = [](const QString &value) { return stringByAddingRFC3875PercentEscapesUsingEncodingForKey(value); };
    const User *user = User::sharedUser();
    QString form = QStringLiteral("uid=%1&pwd=%2&").arg(escaped(user->UserName()), escaped(user->Password()));
    if (dedup) {
        // The service's markers go wherever they stand, not only at the ends.
        const QString id = QString(deviceId).remove(QStringLiteral("5c0b")).remove(QStringLiteral("4b5z"));
        form += QStringLiteral("device_id=%1&").arg(escaped(nickName + QLatin1Char('_') + id));
    }
    form += QStringLiteral("op_type=share");
    for (const FileSystemNode &item : items)
        form += (item.isAFile ? QStringLiteral("&filePaths=") : QStringLiteral("&folderPaths=")) + escaped(item.fullPath);
    return form;
}

QString SearchShareRequest::tokenOfReply(const QByteArray &reply)
{
    const QStringList parts = QString::fromUtf8(reply).split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.first() != QLatin1String("SUCCESS"))
        return {};
    return QString(parts.at(1)).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
}

void SearchShareRequest::start(const QString &form)
{
    URLRequest request{QUrl(ZPLocalizedString(QStringLiteral("AccountWebServerURL")) +
                            QStringLiteral("/quarvel/desktop/getToken"))};
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setTimeoutInterval(100);
    request.setValue(ZPUtility::getUserAgent(), QStringLiteral("User-Agent"));
    request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    request.setHTTPBody(form.toUtf8());
    getAccessTokenConnection = std::make_unique<ScriptURLConnection>(request, request);
    if (const auto credentials = ProxyController::wrapperCredentials())
        getAccessTokenConnection->SetUserName(credentials->userName, credentials->password);
    getAccessTokenConnection->setDelegate(this);
    getAccessTokenConnection->startLoading();
}

void SearchShareRequest::ConnectionDidReceivedData(const QByteArray &data, ScriptURLConnection *connection)
{
    if (connection != getAccessTokenConnection.get())
        return;
    const QString token = tokenOfReply(data);
    if (!token.isEmpty() && mOpen)
        mOpen(ZPLocalizedString(QStringLiteral("WebSiteURL")) + QStringLiteral("/quarvel/desktop/Auto?token=") +
              QString::fromLatin1(QUrl::toPercentEncoding(token)));
    getAccessTokenConnection.reset();
}

void SearchShareRequest::connectionFailedWithError(const URLError &, ScriptURLConnection *connection)
{
    if (connection == getAccessTokenConnection.get())
        getAccessTokenConnection.reset();
}
