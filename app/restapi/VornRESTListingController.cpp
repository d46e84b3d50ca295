#include "app/restapi/VornRESTListingController.h"

#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "common/network/DomainResponseHandler.h"
#include "common/network/ProxyController.h"
#include "common/network/ScriptURLConnection.h"
#include "common/network/URLRequest.h"
#include "common/script/ZephaneEventsXMLParser.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <QUrl>

namespace {

const QString kCancelledAccount = QStringLiteral("YOU ARE TRYING TO ACCESS A CANCELED ACCOUNT");
const QString kListingTime = QStringLiteral("yyyy/MM/dd HH:mm:ss");

QString escaped(const QString &value)
{
    return stringByAddingRFC3875PercentEscapesUsingEncodingForKey(value);
}

URLRequest formRequest(const QString &host, const QString &path, const QString &form)
{
    URLRequest request(QUrl(QStringLiteral("https://%1%2").arg(host, path)));
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setValue(ZPUtility::getUserAgent(), QStringLiteral("User-Agent"));
    request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    request.setHTTPBody(form.toUtf8());
    return request;
}

} // namespace

VornRESTListingController::VornRESTListingController(QObject *parent) : VornListingController(parent) {}

VornRESTListingController::~VornRESTListingController() = default;

QString VornRESTListingController::requestPath() const
{
    return mIsDedup && mIsSnapshot ? QStringLiteral("/sc/vorn/snapshot") : QStringLiteral("/sc/vorn/browseFolder");
}

QString VornRESTListingController::requestForm() const
{
    const User *user = User::sharedUser();
    const QString uid = escaped(user->UserName().toLower());
    const QString pwd = escaped(user->Password());
    const QString path = escaped(rootPath());
    if (!mIsDedup)
        return QStringLiteral("uid=%1&pwd=%2&p=/%3").arg(uid, pwd, path);
    const QString key = escaped(user->PrivateKey());
    if (mIsSnapshot)
        return QStringLiteral("uid=%1&pwd=%2&pvtkey=%3&start_date=0&end_date=%4&device_id=%5&p=/%6")
            .arg(uid, pwd, key, mSnapshotEndDate, escaped(deviceId()), path);
    return QStringLiteral("uid=%1&pwd=%2&pvtkey=%3&device_id=%4&p=/%5").arg(uid, pwd, key, escaped(deviceId()), path);
}

void VornRESTListingController::startListing()
{
    setRunningState(true);
    mEnded = false;
    mIsAccountCancelledError = false;
    mServiceError.clear();
    if (!DomainResponseHandler::isValidResponse()) {
        trace(mTarget && !mTarget->proxyFailureTrace.isEmpty()
                  ? mTarget->proxyFailureTrace
                  : QStringLiteral("Proxy Failure:Vorn listing failed"));
        setRunningState(false);
        // The view would otherwise wait for this listing forever.
        if (listingDelegate())
            listingDelegate()->fileListingDidFailWithError(QStringLiteral("Proxy Failure:Vorn listing failed"), *this);
        return;
    }
    const User *user = User::sharedUser();
    QString address = user->WebServerIP();
    if (ZPUtility::isPrivateCloud())
        address = ZPUtility::getWebSvrIP(address);
    const QString port = ZPUtility::getVornWebSrvPort();
    const QString host = mIsDedup ? user->WebServerAddress()
                         : port.isEmpty() ? user->WebServerAddress()
                                          : address + QLatin1Char(':') + port;
    const QString form = mTarget ? mTarget->form : requestForm();
    const URLRequest request = formRequest(mTarget ? mTarget->host : host, requestPath(), form);
    const URLRequest retry = formRequest(mTarget ? mTarget->retryHost : address, requestPath(), form);
    mConnection = std::make_unique<ScriptURLConnection>(request, retry);
    if (const auto credentials = ProxyController::wrapperCredentials())
        mConnection->SetUserName(credentials->userName, credentials->password);
    mConnection->setDelegate(this);
    mConnection->startLoading();
    if (listingDelegate())
        listingDelegate()->fileListingDidStart(*this);
}

void VornRESTListingController::cancelListing()
{
    if (mConnection) {
        mConnection->setDelegate(nullptr);
        mConnection->stopLoading();
    }
    mConnection.reset();
    setRunningState(false);
}

QVariantMap VornRESTListingController::itemForAttributes(const QString &rootPath,
                                                         const QVariantMap &attributes, bool serviceTime)
{
    QVariantMap item;
    const QVariant name = attributes.value(QStringLiteral("resname"));
    if (!name.isValid())
        return item;
    // The top folder "/" is not doubled.
    item.insert(QStringLiteral("FileName"),
                (rootPath == QLatin1String("/") ? rootPath : rootPath + QLatin1Char('/')) + name.toString());
    QString lmd;
    if (attributes.contains(QStringLiteral("lmd"))) {
        lmd = attributes.value(QStringLiteral("lmd")).toString();
        QDateTime pacific = QLocale::c().toDateTime(lmd, kListingTime);
        pacific.setTimeZone(QTimeZone("America/Los_Angeles"));
        if (!serviceTime && pacific.isValid())
            lmd = pacific.toLocalTime().toString(kListingTime);
    }
    const std::pair<const char *, QVariant> rest[] = {
        {"VersionInfo", attributes.value(QStringLiteral("ver"))},
        {"FileSize", attributes.value(QStringLiteral("size"))},
        {"FileType", attributes.value(QStringLiteral("restype")).toString() == QLatin1String("0") ? QStringLiteral("D")
                                                                                                  : QStringLiteral("F")},
        {"FileModificationDate", lmd.isNull() ? QVariant() : QVariant(lmd)},
        {"ThumbnailStatus", attributes.value(QStringLiteral("thumb"))}};
    for (const auto &[key, value] : rest) {
        if (!value.isValid())
            break;
        item.insert(QLatin1String(key), value.toString());
    }
    return item;
}

void VornRESTListingController::ConnectionDidReceivedData(const QByteArray &data, ScriptURLConnection *connection)
{
    if (connection != mConnection.get())
        return;
    ZephaneEventsXMLParser parser;
    parser.setDelegate(this);
    parser.parseXMLFile(data);
    // A tree without items is an empty folder, not a listing that never ends.
    if (!mEnded)
        end(mIsAccountCancelledError ? kCancelledAccount : mServiceError);
}

void VornRESTListingController::connectionFailedWithError(const URLError &error, ScriptURLConnection *connection)
{
    if (connection != mConnection.get())
        return;
    if (mTarget && !mTarget->failureTrace.isEmpty())
        trace(mTarget->failureTrace.arg(error.localizedDescription()));
    else
        trace(QStringLiteral("Connection : %1 , error %2 ").arg(requestPath(), error.localizedDescription()));
    end(error.localizedDescription().isEmpty() ? QStringLiteral("The listing could not reach the server")
                                               : error.localizedDescription());
}

void VornRESTListingController::parsedData(const QVariantMap &data)
{
    if (data.value(QStringLiteral("message")).toString() != QLatin1String("ERROR"))
        return;
    if (data.value(QStringLiteral("desc")).toString().contains(kCancelledAccount))
        mIsAccountCancelledError = true;
    // A refusal is a failure with its reason, never an empty folder.
    mServiceError = data.value(QStringLiteral("desc")).toString();
    if (mServiceError.isEmpty())
        mServiceError = QStringLiteral("The service refused the listing");
}

void VornRESTListingController::parsedListingOutput(const QVariantList &items)
{
    if (mEnded)
        return;
    for (const QVariant &value : items) {
        const QVariantMap item =
            itemForAttributes(rootPath(), value.toMap(), mTarget && mTarget->serviceTime);
        if (mFoldersOnly && item.value(QStringLiteral("FileType")).toString() != QLatin1String("D"))
            continue;
        if (!item.isEmpty())
            mutableFileList().append(item);
    }
    end(mIsAccountCancelledError ? kCancelledAccount : mServiceError);
}

void VornRESTListingController::parseError(const QString &errorDescription, const QByteArray &)
{
    if (!mEnded)
        end(errorDescription.isEmpty() ? QStringLiteral("The listing reply could not be read") : errorDescription);
}

void VornRESTListingController::end(const QString &failure)
{
    mEnded = true;
    setRunningState(false);
    // The wrapper may be released from within its own call-back.
    mConnection.reset();
    if (!listingDelegate())
        return;
    if (failure.isNull())
        listingDelegate()->fileListingDidFinishSuccessfully(*this);
    else
        listingDelegate()->fileListingDidFailWithError(failure, *this);
}
