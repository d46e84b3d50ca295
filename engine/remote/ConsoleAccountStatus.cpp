#include "engine/remote/ConsoleAccountStatus.h"

#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "common/foundation/ScheduleNotificationFiles.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/BoundedXmlReader.h"
#include "common/platform/NotificationCenter.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/urlEncode.h"
#include "engine/foundation/ConnectedChannels.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/UserDS.h"
#include "engine/remote/ConsoleRegistration.h"
#include "engine/remote/RemoteConnectionFormat.h"
#include "engine/remote/RemoteEngineServices.h"
#include "engine/remote/RemoteTrace.h"
#include "engine/remote/SessionHttpCall.h"
#include "engine/remote/SettingsStoreTransport.h"
#include "engine/remote/WebSocketChannelConnection.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// The polling request's reply for the computer's status channel; nothing when none came.
// Tokens reach the trace by their size only.
QString tokenForTrace(const QString &token)
{
    return QStringLiteral("(%1 characters)").arg(token.size());
}

// `traced`: the polling check writes the token it was given and the one it sends.
std::optional<QJsonValue> pollStatus(const QString &serverTime, const QString &account, const QString &profile,
                                     const QString &macId, const QString &server, bool traced)
{
    if (traced)
        remoteTrace(QStringLiteral("Checking AccStatus for remote acces serverTime: %1 \t\t\t"
                                   "User: %2 Profile:%3")
                        .arg(tokenForTrace(serverTime), account, profile));
    if (serverTime.isEmpty())
        return std::nullopt;
    const QString token = urlEncode::encryptServerTime(urlEncode::decrtyptServerTime(serverTime).toLongLong());
    if (traced)
        remoteTrace(QStringLiteral("Checking AccStatus for remote acces localserverTime: %1 \t\t\t"
                                   "User: %2 Profile:%3")
                        .arg(tokenForTrace(token), account, profile));
    if (token.isEmpty() || server.isEmpty())
        return std::nullopt;
    const QString channel = QStringLiteral("%1%2%3_accstatus").arg(ZPUtility::modifyZephaneUserName(account), macId, profile);
    URLError error;
    const auto reply = SessionHttpCall::httpsCall(
        QStringLiteral("https://%1:%2/sub").arg(server, RemoteConnectionFormat::serverPort()),
        QStringLiteral("?cname=%1&seq=1&ps=1&st=%2").arg(stringByAddingRFC3875PercentEscapesUsingEncodingForKey(channel), token),
        &error);
    if (!reply && !error.isNull())
        remoteTrace(QStringLiteral("Error code : %1  while checking account User: %2 Profile: %3 ").arg(error.code()).arg(account, profile));
    return reply;
}

bool boolText(const QVariant &value)
{
    const QString text = value.toString().trimmed().toLower();
    return text == QLatin1String("1") || text == QLatin1String("true") || text == QLatin1String("yes");
}

void postStatus(const QVariantMap &info)
{
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("logOperationStatus"), nullptr, info);
}

} // namespace

QVariantMap ConsoleAccountStatus::checkUsingStore(const QString &serverTime, const QString &account, const QString &profile,
                                                  const QString &macId, const QString &server, const QString &parent)
{
    const auto reply = SettingsStoreTransport::readFromDB(
        RemoteConnectionFormat::storeSocketUrl(server, RemoteConnectionFormat::serverPort(), account, parent, false,
                                               RemoteConnectionFormat::HolderCase::AsGiven),
        ConsoleRegistration::statusRequest(account, parent, profile, macId), QStringLiteral("userinformation"), serverTime,
        true);
    QVariantMap item;
    const QVariant content = reply ? reply->value(QStringLiteral("content")) : QVariant();
    if (content.typeId() == QMetaType::QVariantList && !content.toList().isEmpty())
        item = content.toList().constFirst().toMap();
    const bool disabled = isDisabledIn(item);
    sendMonitorMessage(account, profile, disabled, disabled);
    return item;
}

bool ConsoleAccountStatus::isDisabledIn(const QVariantMap &record)
{
    return boolText(record.value(QStringLiteral("dk")));
}

std::optional<QVariantMap> ConsoleAccountStatus::firstItem(const QString &xml)
{
    // The service's text: a document type or an entity is refused unread.
    BoundedXmlReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement &&
            reader.stream().name() == QLatin1String("item")) {
            QVariantMap attributes;
            for (const QXmlStreamAttribute &attribute : reader.stream().attributes())
                attributes.insert(attribute.name().toString(), attribute.value().toString());
            return attributes;
        }
    }
    return std::nullopt;
}

std::optional<QVariantMap> ConsoleAccountStatus::pollingStatusItem(const QJsonValue &given, bool *noop)
{
    const QJsonObject reply = given.isArray() ? given.toArray().first().toObject() : given.toObject();
    if (noop)
        *noop = reply.value(QStringLiteral("type")).toString() == QLatin1String("noop");
    const QString kind = reply.value(QStringLiteral("870a8a4e")).toString();
    const bool hasData = kind == QLatin1String("14bc1004") || kind == QLatin1String("file") ||
                         reply.value(QStringLiteral("type")).toString() == QLatin1String("file");
    if (!hasData)
        return std::nullopt;
    const QString data = reply.contains(QStringLiteral("730c560e")) ? reply.value(QStringLiteral("730c560e")).toString()
                                                                     : reply.value(QStringLiteral("content")).toString();
    bool ok = false;
    const QString xml = urlEncode::decodePerRequirement(data, &ok);
    if (!ok)
        return std::nullopt;
    return firstItem(xml);
}

bool ConsoleAccountStatus::checkPolling(const QString &serverTime, const QString &account, const QString &profile,
                                        const QString &macId, const QString &server)
{
    const auto reply = pollStatus(serverTime, account, profile, macId, server, true);
    if (!reply)
        return false;
    remoteTrace(QStringLiteral("Data received from server for Check accstatus: %1  \t\t\tUser: %2 Profile: %3")
                    .arg(reply->isObject() ? reply->toObject().keys().join(QLatin1Char(',')) : QStringLiteral("list"), account,
                         profile));
    bool noop = false;
    const auto item = pollingStatusItem(*reply, &noop);
    if (!item)
        return noop;
    const bool enabled = item->value(QStringLiteral("disable")).toString() == QLatin1String("0");
    const bool blocked = item->value(QStringLiteral("block")).toString() != QLatin1String("0");
    sendMonitorMessage(account, profile, !enabled, blocked);
    return enabled;
}

void ConsoleAccountStatus::checkAfterDrain(const QString &serverTime, const QString &account,
                                           const QString &profile, const QString &macId,
                                           const QString &server)
{
    const auto reply = pollStatus(serverTime, account, profile, macId, server, false);
    const auto item = reply ? pollingStatusItem(*reply) : std::nullopt;
    if (!item)
        return;
    sendMonitorMessage(account, profile,
                       item->value(QStringLiteral("disable")).toString() == QLatin1String("1"),
                       item->value(QStringLiteral("block")).toString() == QLatin1String("1"));
}

bool ConsoleAccountStatus::statusField(const QString &field, const QString &serverTime, const QString &account,
                                       const QString &profile, const QString &macId, const QString &server)
{
    const auto reply = pollStatus(serverTime, account, profile, macId, server, false);
    const auto item = reply ? pollingStatusItem(*reply) : std::nullopt;
    if (!item)
        return false;
    if (field == QLatin1String("hidden"))
        return item->contains(QStringLiteral("hiddenFlag")) && boolText(item->value(QStringLiteral("hiddenFlag")));
    if (field == QLatin1String("disable") || field == QLatin1String("block"))
        return boolText(item->value(field));
    return false;
}

QVariantMap ConsoleAccountStatus::sendMonitorMessage(const QString &account, const QString &profile, bool disable, bool block)
{
    const QVariantMap message{{QStringLiteral("type"), QStringLiteral("RemoteManage")},
                              {QStringLiteral("data"), QVariantMap{{QStringLiteral("profile"), profile},
                                                                   {QStringLiteral("ChannelType"), QStringLiteral("StartStop")},
                                                                   {QStringLiteral("disable"), disable},
                                                                   {QStringLiteral("block"), block}}}};
    if (const auto services = RemoteEngineServices::installed()) {
        services->rememberMonitorMessage(profile, message);
        services->sendToProfile(message, 1, profile, account, true);
    }
    remoteTrace(QStringLiteral("Updating Accounting status. sending msg to monitor: disable %1 block %2 \t\t\t User: %3 Profile: %4")
                    .arg(disable)
                    .arg(block)
                    .arg(account, profile));
    return message;
}

void ConsoleAccountStatus::sendLastActivityStatus(const QString &error, const QString &account, const QString &profile)
{
    QVariantMap info{{QStringLiteral("UserName"), account},
                     {QStringLiteral("ProfileName"), profile},
                     {QStringLiteral("Type"), QStringLiteral("LastActivity")}};
    if (!error.isEmpty())
        info.insert(QStringLiteral("Data"), QVariantMap{{QStringLiteral("AlertString"), error}});
    postStatus(info);
}

QVariantList ConsoleAccountStatus::sendAlertStatusOnOverInstallation(const QString &account, const QString &profile)
{
    const QString home = SystemLocations::homeDirectoryForProfile(profile);
    if (home.isEmpty())
        return {};
    const QString alertFile = SystemLocations::expandTildeForProfile(ZPLocalizedString(QStringLiteral("lastOperationStatus")), profile);
    if (QFileInfo::exists(alertFile))
        return {};
    const QString detailsPath = SystemLocations::expandTildeForProfile(
        ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("NotificationDetailsFilePath")), {home, account}),
        profile);
    const QVariantMap details = ProfileFiles::readDictionary(detailsPath, profile);
    QVariantList alerts;
    const auto alert = [&alerts](const QString &text) {
        alerts.append(QVariantMap{{QStringLiteral("AlertString"), text}, {QStringLiteral("AlertOperation"), true}});
    };
    if (!ScheduleNotificationFiles::desktopNoticeWanted(details, false))
        alert(QStringLiteral("Show desktop notification option is not selected"));
    if (!details.value(QStringLiteral("startMissedJobState")).toBool())
        alert(QStringLiteral("Start the missed backup when computer is turned on option is not selected"));
    const auto services = RemoteEngineServices::installed();
    if (services && !services->isScheduleExistForUser(QStringLiteral("%1: %2").arg(account, profile)))
        alert(QStringLiteral("There are no scheduled jobs"));
    if (!alerts.isEmpty())
        postStatus({{QStringLiteral("ProfileName"), profile},
                    {QStringLiteral("UserName"), account},
                    {QStringLiteral("Type"), QStringLiteral("RegisterAlerts")},
                    {QStringLiteral("Data"), alerts}});
    return alerts;
}

void ConsoleAccountStatus::updateBackupSetSizeDetails(bool online, const QString &account, const QString &profile,
                                                      bool shouldUpdateDB)
{
    const auto session = UserDS::userDsObject()->connChannelForProfile(profile);
    if (!session || session->userName() != account)
        return;
    session->backupSetSizesKnown(online, shouldUpdateDB);
}
