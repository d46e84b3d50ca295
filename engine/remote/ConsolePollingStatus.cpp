#include "engine/remote/ConsolePollingStatus.h"

#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/remote/RemoteConnectionFormat.h"
#include "engine/remote/RemoteEngineServices.h"
#include "engine/remote/RemoteTrace.h"
#include "engine/remote/SessionHttpCall.h"
#include "common/utility/urlEncode.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <thread>

namespace {

constexpr qint64 kTwoDays = 172800;

QString escaped(const QString &value)
{
    return stringByAddingRFC3875PercentEscapesUsingEncodingForKey(value);
}

QString text(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

} // namespace

ConsolePollingStatus::ConsolePollingStatus(Target target) : mTarget(std::move(target))
{
    mPost = [](const QString &url, const QString &body, int *errorCode, bool closeConnection) {
        URLError error;
        const auto reply = SessionHttpCall::post(url, body, &error, closeConnection);
        if (errorCode)
            *errorCode = error.code();
        return reply;
    };
}

std::optional<QJsonObject> ConsolePollingStatus::postForObject(const QString &url, const QString &body,
                                                               int *errorCode) const
{
    const auto reply = mPost(url, body, errorCode, false);
    if (!reply || reply->isEmpty())
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*reply);
    return document.isArray() ? document.array().first().toObject() : document.object();
}

QString ConsolePollingStatus::url(const QString &path) const
{
    return QStringLiteral("https://%1:%2/%3").arg(mTarget.server, mTarget.port, path);
}

QString ConsolePollingStatus::token() const
{
    return mTarget.serverTime;
}

QString ConsolePollingStatus::lastBackupStatusChannel() const
{
    return QStringLiteral("%1%2%3_bkpstatus").arg(ZPUtility::modifyZephaneUserName(mTarget.account), mTarget.macId, mTarget.profile);
}

QString ConsolePollingStatus::progressChannel(const QString &browserId) const
{
    return QStringLiteral("%1%2%3%4_progress")
        .arg(ZPUtility::modifyZephaneUserName(mTarget.account), mTarget.macId, mTarget.profile, browserId);
}

QString ConsolePollingStatus::browserChannel() const
{
    return ZPUtility::modifyZephaneUserName(mTarget.account) + QStringLiteral("_browser");
}

bool ConsolePollingStatus::updateLastBackupStatusToServer() const
{
    if (token().isEmpty())
        return false;
    const QString path = StandardPath::standardize(
        ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("LastBackupStatus")), {mTarget.account}));
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    const QString status = QString::fromUtf8(file.read(64 * 1024));
    file.close();
    remoteTrace(QStringLiteral("Updating last backup status after network connection for user : %1").arg(mTarget.account));
    const auto reply = mPost(url(QStringLiteral("push")),
                             QStringLiteral("?cname=%1&content=%2&st=%3&ps=1")
                                 .arg(escaped(lastBackupStatusChannel()),
                                      escaped(urlEncode::encodePerRequirement(status)), token()),
                             nullptr, false);
    if (!reply || reply->isEmpty()) {
        remoteTrace(QStringLiteral("error while updating last backup status after network connection for user : %1").arg(mTarget.account));
        return false;
    }
    QFile::remove(path);
    remoteTrace(QStringLiteral("SuccessFully updated last backup status after network connection for user : %1").arg(mTarget.account));
    return true;
}

bool ConsolePollingStatus::updateStatusServer() const
{
    int code = 0;
    const auto reply = mPost(
        QStringLiteral("https://%1:443/push").arg(mTarget.server),
        QStringLiteral("?cname=%1&content=%2&st=%3&ps=1")
            .arg(escaped(lastBackupStatusChannel()),
                 escaped(urlEncode::encodePerRequirement(QString::fromLatin1(kEmptyStatusItem))), token()),
        &code, true);
    if (!reply || reply->isEmpty() || code != 0) {
        remoteTrace(
            QStringLiteral("Failed to update status to server: %1")
                .arg(code != 0 ? QStringLiteral("error code %1").arg(code) : QStringLiteral("no answer")));
        return false;
    }
    return true;
}

QString ConsolePollingStatus::finalStopItem(const QString &operationType, const QString &account, const QString &progressType)
{
    return QStringLiteral("<item desc=\"?fullstop\" fname=\"\" type=\"\" fsize=\"\" cumsize=\"\" totrfsize=\"\" trfrate=\"\" "
                          "totpers=\"\" telapse=\"\" tleft=\"\" bckstart=\"0\" opType=\"%1\" username=\"%2\" prgtype=\"%3\" />")
        .arg(operationType.toHtmlEscaped(), account.toHtmlEscaped(), progressType.toHtmlEscaped());
}

bool ConsolePollingStatus::stopProgressWeb(const QString &operationType, const QString &progressType,
                                           const QString &browserId) const
{
    int code = 0;
    const auto reply = mPost(url(QStringLiteral("push")),
                             QStringLiteral("?cname=%1&content=%2&st=%3")
                                 .arg(escaped(progressChannel(browserId)),
                                      escaped(urlEncode::encodePerRequirement(
                                          finalStopItem(operationType, mTarget.account, progressType))),
                                      token()),
                             &code, false);
    if (code != 0)
        remoteTrace(QStringLiteral("Error code : %1  while stopping progress at remote User: %2 Profile: %3 ")
                        .arg(code)
                        .arg(mTarget.account, mTarget.profile));
    else if (!reply) // no answer and no error: what the request's exception was
        remoteTrace(QStringLiteral("stop Progress in connectedChannels"));
    return reply.has_value();
}

bool ConsolePollingStatus::pushDeviceInfoOnMachineAdopt(const QVariantMap &details) const
{
    const QString did = RemoteConnectionFormat::travellingDeviceId(text(details, "device_id"));
    remoteTrace(QStringLiteral("Pushing Device info: machine %1 profile %2 \nAdopted By \t\t\tUser: %3 Profile: %4")
                    .arg(text(details, "uid"), text(details, "Profile"), mTarget.account, mTarget.profile));
    const QString body = QStringLiteral("?cname=%1&did=%2&pname=%3&mid=%4&dtime=%5&seq=1&ps=1&st=%6")
                             .arg(escaped(browserChannel()), escaped(did), escaped(text(details, "Profile")),
                                  escaped(text(details, "uid")), escaped(text(details, "dtime")), token());
    for (int attempt = 1; attempt <= kDevicePushTries; ++attempt) {
        int code = 0;
        const auto reply = postForObject(url(QStringLiteral("cbpush")), body, &code);
        if (!reply) {
            // No answer: tried again after the pause, a bounded number of times.
            if (code != 0)
                remoteTrace(
                    QStringLiteral(
                        "Error (https)code : %1  while Pushing device info: \t\t User: %2 Profile: %3 "
                        "deviceID: %4 machineID: %5  adoptTime:%6")
                        .arg(code)
                        .arg(mTarget.account, text(details, "Profile"), did, text(details, "uid"),
                             text(details, "dtime")));
            else
                remoteTrace(
                    QStringLiteral("Exception in pushing device info for https call is : %1 Retry Count:%2 ")
                        .arg(QStringLiteral("no answer"))
                        .arg(attempt));
            if (attempt < kDevicePushTries)
                std::this_thread::sleep_for(std::chrono::milliseconds(sDevicePushPauseMs.load()));
            continue;
        }
        const QJsonObject &object = *reply;
        const bool stored = object.value(QStringLiteral("870a8a4e")).toString() == QLatin1String("content stored") ||
                            object.value(QStringLiteral("type")).toString() == QLatin1String("content stored");
        if (stored)
            remoteTrace(QStringLiteral("Pushed device info: \t\t User: %1 Profile: %2 deviceID: %3 machineID: %4  adoptTime:%5")
                            .arg(mTarget.account, text(details, "Profile"), did, text(details, "uid"), text(details, "dtime")));
        else
            remoteTrace(QStringLiteral("Error (https) while Pushing device info: \t\t User: %1 Profile: %2")
                            .arg(mTarget.account, text(details, "Profile")));
        return stored;
    }
    remoteTrace(QStringLiteral("Exceeded retry count for pushing device info"));
    return false;
}

bool ConsolePollingStatus::removeDeviceInfo(const QVariantMap &entry)
{
    if (entry.isEmpty())
        return false;
    remoteTrace(QStringLiteral("Device Info: device %1 removed  By  \t\t\tUser: %2 Profile: %3")
                    .arg(text(entry, "did"), mTarget.account, mTarget.profile));
    int code = 0;
    const auto reply = mPost(url(QStringLiteral("cbpush")),
                             QStringLiteral("?cname=%1&did=%2&pname=%3&mid=%4&seq=1&ps=1&st=%5&rm=1")
                                 .arg(escaped(browserChannel()), escaped(text(entry, "did")),
                                      escaped(text(entry, "pname")), escaped(text(entry, "mid")), token()),
                             &code, false);
    if (code != 0)
        remoteTrace(
            QStringLiteral("Error (https)code : %1  while removing device info of  User: %2 Profile: %3 ")
                .arg(code)
                .arg(mTarget.account, text(entry, "pname")));
    else if (reply)
        remoteTrace(QStringLiteral("Successfully removed device info  \t\t User: %1 Profile: %2 deviceID: %3 machineID %4")
                        .arg(mTarget.account, text(entry, "pname"), text(entry, "did"), text(entry, "mid")));
    else
        remoteTrace(QStringLiteral("Exception in removing device info for https call is : %1 ")
                        .arg(QStringLiteral("no answer")));
    QMutexLocker lock(&mDevicesLock);
    mDeviceList.remove(text(entry, "did"));
    return reply.has_value();
}

void ConsolePollingStatus::checkForDeviceInfo(const QVariantList &entries, const QString &thisDeviceId)
{
    const qint64 now = urlEncode::decrtyptServerTime(token()).toLongLong();
    for (const QVariant &element : entries) {
        const QVariantMap entry = element.toMap();
        const QString did = text(entry, "did");
        {
            QMutexLocker lock(&mDevicesLock);
            if (mDeviceList.contains(did))
                continue;
        }
        if (!thisDeviceId.isEmpty() && did == thisDeviceId) {
            remoteTrace(QStringLiteral("Found deviceID:%1 matches current deviceId :%2").arg(did, thisDeviceId));
            {
                QMutexLocker lock(&mDevicesLock);
                mDeviceList.insert(did);
            }
            removeDeviceInfo(entry);
            if (const auto services = RemoteEngineServices::installed())
                services->stopAllOperationOnMachineAdopt(mTarget.account, did);
            continue;
        }
        if (entry.contains(QStringLiteral("dtime")) && now - text(entry, "dtime").toLongLong() >= kTwoDays) {
            {
                QMutexLocker lock(&mDevicesLock);
                mDeviceList.insert(did);
            }
            removeDeviceInfo(entry);
        }
    }
}
