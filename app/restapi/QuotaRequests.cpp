#include "app/restapi/QuotaRequests.h"

#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/network/DomainResponseHandler.h"
#include "common/network/ProxyController.h"
#include "common/network/ScriptURLConnection.h"
#include "common/network/URLRequest.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPXMLParserController.h"

#include <QUrl>

namespace {

const QString kFailure = QStringLiteral("EmailValidationFailure");

QString escaped(const QString &value)
{
    return stringByAddingRFC3875PercentEscapesUsingEncodingForKey(value);
}

} // namespace

QuotaRequest::QuotaRequest(Kind kind) : mKind(kind) {}

QuotaRequest::~QuotaRequest() = default;

QString QuotaRequest::requestURL() const
{
    const User *user = User::sharedUser();
    if (mKind == Kind::UserDetails) {
        QUrl url(ZPLocalizedString(QStringLiteral("AccountServerURL")));
        url.setPath(QStringLiteral("/cgi-bin/v1/user-details.cgi"));
        return url.toString();
    }
    QString address = user->WebServerIP();
    if (ZPUtility::isPrivateCloud())
        address = ZPUtility::getWebSvrIP(address);
    const QString port = ZPUtility::getVornWebSrvPort();
    const QString host = port.isEmpty() ? user->WebServerAddress() : address + QLatin1Char(':') + port;
    return QStringLiteral("https://%1/vorn/getAccountQuota").arg(host);
}

QString QuotaRequest::requestForm() const
{
    const User *user = User::sharedUser();
    if (mKind == Kind::UserDetails)
        return QStringLiteral("username=%1&password=%2").arg(escaped(user->UserName()), escaped(user->Password()));
    return QStringLiteral("uid=%1&pwd=%2").arg(escaped(user->UserName().toLower()), escaped(user->Password()));
}

void QuotaRequest::start()
{
    if (mKind == Kind::UserDetails && !DomainResponseHandler::isValidResponse()) {
        ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
            QStringLiteral("Proxy Failure:quota calculation failed"), true);
        fail();
        return;
    }
    mIsRunning = true;
    URLRequest request{QUrl(requestURL())};
    request.setHTTPMethod(QStringLiteral("POST"));
    if (mKind == Kind::UserDetails)
        request.setValue(ZPUtility::getUserAgent(), QStringLiteral("User-Agent"));
    request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    request.setHTTPBody(requestForm().toUtf8());
    mValidatorConnectionObj = mKind == Kind::UserDetails
                                  ? std::make_unique<ScriptURLConnection>(request, request)
                                  : std::make_unique<ScriptURLConnection>(request);
    if (const auto credentials = ProxyController::wrapperCredentials())
        mValidatorConnectionObj->SetUserName(credentials->userName, credentials->password);
    mValidatorConnectionObj->setDelegate(this);
    mValidatorConnectionObj->startLoading();
    if (mKind == Kind::Rest)
        ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(QStringLiteral("\nVorncalculateQuota \n"),
                                                                      true);
}

QVariantMap QuotaRequest::parseValidationOutput(const QByteArray &body) const
{
    ZPXMLParserController parser(body);
    parser.parseXML();
    const QVariantList sets = parser.iTemArray();
    if (sets.isEmpty())
        return {};
    const QVariantMap first = sets.first().toMap();
    if (mKind == Kind::Rest)
        return {{QStringLiteral("totalquota"), first.value(QStringLiteral("totalquota")).toString()},
                {QStringLiteral("usedquota"), first.value(QStringLiteral("usedquota")).toString()}};
    const auto text = [&first](const char *key) {
        const QVariant value = first.value(QLatin1String(key));
        return value.isValid() ? value.toString() : QStringLiteral("(null)");
    };
    return {{QStringLiteral("totalquota"), text("quota")}, {QStringLiteral("usedquota"), text("quota_used")}};
}

void QuotaRequest::ConnectionDidReceivedData(const QByteArray &data, ScriptURLConnection *connection)
{
    if (connection != mValidatorConnectionObj.get())
        return;
    mIsRunning = false;
    const QVariantMap answer = parseValidationOutput(data);
    mValidatorConnectionObj.reset();
    if (answer.isEmpty()) {
        fail();
        return;
    }
    if (mDelegate)
        mDelegate->quotaRequestDidFinishSuccessfully(answer);
}

void QuotaRequest::connectionFailedWithError(const URLError &, ScriptURLConnection *connection)
{
    if (connection != mValidatorConnectionObj.get())
        return;
    mValidatorConnectionObj.reset();
    fail();
}

void QuotaRequest::fail()
{
    mIsRunning = false;
    if (mDelegate)
        mDelegate->quotaRequestDidFailWithError(kFailure);
}
