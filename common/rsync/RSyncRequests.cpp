#include "common/rsync/RSyncRequests.h"

#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/network/ProxyController.h"
#include "common/network/ScriptURLConnection.h"
#include "common/network/URLConnection.h"
#include "common/network/URLRequest.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/rsync/RSyncDeleteController.h"

#include <QUrl>

namespace {

QString applicationForm(const QString &host)
{
    return QString(host).replace(QLatin1String("web"), QLatin1String("app"));
}

URLRequest post(const QString &url, const QByteArray &body, const QString &contentType, bool userAgent)
{
    URLRequest request{QUrl(url)};
    request.setHTTPMethod(QStringLiteral("POST"));
    if (userAgent)
        request.setValue(ZPUtility::getUserAgent(), QStringLiteral("User-Agent"));
    request.setValue(contentType, QStringLiteral("Content-Type"));
    request.setHTTPBody(body);
    return request;
}

void giveCredentials(ScriptURLConnection &connection)
{
    if (const auto credentials = ProxyController::wrapperCredentials())
        connection.SetUserName(credentials->userName, credentials->password);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Listing

RSyncListingController::RSyncListingController(QObject *parent) : QObject(parent) {}
RSyncListingController::~RSyncListingController() = default;

QString RSyncListingController::requestURL() const
{
    const QString web = User::sharedUser()->WebServerIP();
    const QString host = web == ZPLocalizedString(QStringLiteral("ZephaneMainWebHost")) ||
                                 web == ZPLocalizedString(QStringLiteral("ZephaneSecondWebHost"))
                             ? ZPLocalizedString(QStringLiteral("ZephaneApplicationHost"))
                             : applicationForm(web);
    const bool w2 = mDelegateObj && mDelegateObj->isW2Account();
    return QStringLiteral("https://%1/cgi-bin/%2")
        .arg(host, w2 ? QStringLiteral("list_files_mac_new.cgi") : QStringLiteral("list_files_mac_new_long.cgi"));
}

QString RSyncListingController::requestForm() const
{
    const User *user = User::sharedUser();
    // Every value escaped: a name or password with "&" or "=" cannot add form fields.
    return QStringLiteral("user=%1&passwd=%2&path=%3")
        .arg(stringByAddingRFC3875PercentEscapesUsingEncodingForKey(user->LoggedUserName()),
             stringByAddingRFC3875PercentEscapesUsingEncodingForKey(user->LoggedPassword()),
             stringByAddingRFC3875PercentEscapesUsingEncoding(
                 QLatin1Char('/') + RSyncDeleteController::escapePath(mRootPath, true)));
}

void RSyncListingController::startListing()
{
    const URLRequest request = post(requestURL(), requestForm().toUtf8(),
                                    QStringLiteral("application/x-www-form-urlencoded; charset=utf-8"), true);
    mConnection = std::make_unique<ScriptURLConnection>(request, request);
    giveCredentials(*mConnection);
    mConnection->setDelegate(this);
    mConnection->startLoading();
    if (mDelegateObj)
        mDelegateObj->requestDidStart(*this);
}

void RSyncListingController::ConnectionDidReceivedData(const QByteArray &data, ScriptURLConnection *connection)
{
    if (connection != mConnection.get())
        return;
    mConnection.reset();
    const QString reply = QString::fromUtf8(data).trimmed();
    // A refused account or an unreadable folder is not an empty folder.
    if (reply == QLatin1String("Invalid account.") || reply.startsWith(QLatin1String("ERROR"))) {
        mFileList.clear();
        if (mDelegateObj)
            mDelegateObj->requestDidFailWithError(reply, *this);
        return;
    }
    mFileList = ZPUtility::parseOutput(QString::fromUtf8(data));
    if (mDelegateObj)
        mDelegateObj->requestDidFinishSuccessfully(*this, {{QStringLiteral("items"), mFileList}});
}

void RSyncListingController::connectionFailedWithError(const URLError &error, ScriptURLConnection *connection)
{
    if (connection != mConnection.get())
        return;
    mConnection.reset();
    if (mDelegateObj)
        mDelegateObj->requestDidFailWithError(error.localizedDescription(), *this);
}

// ---------------------------------------------------------------------------------------------
// Snapshots

RSyncSnapshotsController::RSyncSnapshotsController(QObject *parent)
    : QObject(parent), mStatus(ZPUtility::FetchSnapshotStatusForUser(User::sharedUser()->UserName()))
{
}
RSyncSnapshotsController::~RSyncSnapshotsController() = default;

void RSyncSnapshotsController::enableSnapshots()
{
    send(true);
}

void RSyncSnapshotsController::disableSnapshots()
{
    send(false);
}

void RSyncSnapshotsController::send(bool enable)
{
    mWanted = enable;
    const User *user = User::sharedUser();
    const QString web = user->WebServerIP();
    const QString script = enable ? QStringLiteral("enable_snapshots") : QStringLiteral("disable_snapshots");
    // The scripts take their values in the query; each is escaped, and traces drop the query.
    const QString query = QStringLiteral("?USER=%1&PASSWORD=%2")
                              .arg(stringByAddingRFC3875PercentEscapesUsingEncodingForKey(user->UserName()),
                                   stringByAddingRFC3875PercentEscapesUsingEncodingForKey(user->Password()));
    const auto request = [&](const QString &host) {
        return URLRequest{QUrl(QStringLiteral("https://%1/cgi-bin/%2").arg(host, script) + query)};
    };
    mConnection = std::make_unique<ScriptURLConnection>(request(applicationForm(web)), request(web));
    giveCredentials(*mConnection);
    mConnection->setDelegate(this);
    mConnection->startLoading();
    if (mDelegateObj)
        mDelegateObj->requestDidStart(*this);
}

QString RSyncSnapshotsController::failureForReply(const QString &reply)
{
    if (!reply.contains(QLatin1Char('N')))
        return QString();
    if (reply.size() < 6)
        return QStringLiteral("Snapshots are not configured for this account. Please contact support at %1.")
            .arg(ZPLocalizedString(QStringLiteral("ZephaneSupportAddress")));
    return QStringLiteral("Failed to enable/disable 'Snapshots'. Try again later.");
}

void RSyncSnapshotsController::ConnectionDidReceivedData(const QByteArray &data, ScriptURLConnection *connection)
{
    if (connection != mConnection.get())
        return;
    mConnection.reset();
    const QString failure = failureForReply(QString::fromUtf8(data));
    if (!failure.isNull()) {
        mStatus = false;
        if (mDelegateObj)
            mDelegateObj->requestDidFailWithError(failure, *this);
        return;
    }
    // The state follows the request that was answered: enabled after an enable, disabled after a
    // disable, whatever was shown before.
    mStatus = mWanted;
    ZPUtility::SetSnapShotStatusTo(mStatus, User::sharedUser()->UserName());
    if (mDelegateObj)
        mDelegateObj->requestDidFinishSuccessfully(*this, {{QStringLiteral("enabled"), mStatus}});
}

void RSyncSnapshotsController::connectionFailedWithError(const URLError &error, ScriptURLConnection *connection)
{
    if (connection != mConnection.get())
        return;
    mConnection.reset();
    if (mDelegateObj)
        mDelegateObj->requestDidFailWithError(error.localizedDescription(), *this);
}

// ---------------------------------------------------------------------------------------------
// Folder size

QVariantMap RsyncFolderSizeController::answerForReply(const QString &reply)
{
    const QStringList parts = reply.split(QLatin1Char(' '));
    if (parts.size() < 2)
        return {};
    const QString size = QString(parts.first()).remove(QLatin1Char('\n'));
    // A refusal ("Invalid account.") also holds a blank: only a number is a size.
    bool number = false;
    size.toDouble(&number);
    if (!number)
        return {};
    return {{QStringLiteral("fileSize"), size}};
}

void RsyncFolderSizeController::startFolderSizeCalculation()
{
    const User *user = User::sharedUser();
    const auto [host, retryHost] = RSyncDeleteController::hosts();
    const QString path = RSyncDeleteController::escapePath(mFilePath, true);
    const QByteArray body = QStringLiteral("user=%1&pass=%2&path=%3/")
                                .arg(stringByAddingRFC3875PercentEscapesUsingEncodingForKey(user->LoggedUserName()),
                                     stringByAddingRFC3875PercentEscapesUsingEncodingForKey(user->LoggedPassword()),
                                     stringByAddingRFC3875PercentEscapesUsingEncoding(path))
                                .toUtf8();
    const auto request = [&](const QString &h) {
        return post(QStringLiteral("https://%1/cgi-bin/compute_size_long.cgi").arg(h), body,
                    QStringLiteral("application/x-www-form-urlencoded"), true);
    };
    URLConnection connection(request(retryHost));
    if (const auto credentials = ProxyController::wrapperCredentials())
        connection.SetUserName(credentials->userName, credentials->password);
    URLResponse response;
    URLError error;
    const std::optional<QByteArray> reply = connection.sendSynchronousRequest(request(host), &response, &error);
    if (!mDelegateObj)
        return;
    if (!reply) {
        mDelegateObj->requestDidFailWithError(error.localizedDescription(), *this);
        return;
    }
    const QVariantMap answer = answerForReply(QString::fromUtf8(*reply));
    if (answer.isEmpty())
        mDelegateObj->requestDidFailWithError(QStringLiteral("Error"), *this);
    else
        mDelegateObj->requestDidFinishSuccessfully(*this, answer);
}
