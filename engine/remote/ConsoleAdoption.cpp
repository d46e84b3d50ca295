#include "engine/remote/ConsoleAdoption.h"

#include "common/account/ZPUtility.h"
#include "common/utility/ZPUtilityBase.h"
#include "common/utility/urlEncode.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/ProfileUserRights.h"
#include "engine/remote/ConsoleBackupSetMerge.h"
#include "engine/remote/ConsoleBackupSetText.h"
#include "engine/remote/ConsoleBackupSetUpdate.h"
#include "engine/remote/ConsoleConfigurationExchange.h"
#include "engine/remote/ConsoleItemLine.h"
#include "engine/remote/ConsoleItemQueue.h"
#include "engine/remote/ConsoleLocalSettings.h"
#include "engine/remote/ConsolePollingStatus.h"
#include "engine/remote/ConsolePropagatedMessage.h"
#include "engine/remote/ConsoleSession.h"
#include "engine/remote/ConsoleSettingsItem.h"
#include "engine/remote/DBReadWriteWebSocketConnection.h"
#include "engine/remote/PollReply.h"
#include "engine/remote/RemoteConnectionFormat.h"
#include "engine/remote/RemoteEngineServices.h"
#include "engine/remote/RemoteTrace.h"
#include "engine/remote/SettingsStoreTransport.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

#include <atomic>
#include <thread>

namespace {

const QStringList kNothingStored{QStringLiteral("db record not found"), QStringLiteral("websock database open error"),
                                 QStringLiteral("websock database open error - db records not found")};

QString text(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

} // namespace

ConsoleAdoption::ConsoleAdoption(std::shared_ptr<ConsoleSession> session)
    : mSession(std::move(session)), mPoster(PollingChannel::defaultPoster())
{
}

QString ConsoleAdoption::detailsPath() const
{
    return QuarvelEngineRunnerServices::profilePath(QStringLiteral("RemoteManageAdoptDetails"), mSession->profileName(),
                                                    {mSession->userName()});
}

QString ConsoleAdoption::createWebsockURL(const QVariantMap &device) const
{
    const QString url = RemoteConnectionFormat::sessionSocketUrl(mSession->serverIP(), mSession->serverPort(),
                                                                 mSession->userName(), mSession->parentName(),
                                                                 text(device, "uid"), text(device, "Profile"));
    remoteTrace(QStringLiteral("Adopt URL:%1").arg(url));
    return url;
}

bool ConsoleAdoption::pushDeviceInfo(const QVariantMap &device) const
{
    const QString account = mSession->userName();
    const QString profile = mSession->profileName();
    const QString did = RemoteConnectionFormat::travellingDeviceId(text(device, "device_id"));
    for (int attempt = 0; attempt < kPushTries; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(sPushPauseMs.load()));
        remoteTrace(QStringLiteral("Pushing Device info Via Websockeyt: machine %1 profile %2 \nAdopted By \t\t\tUser: %3 Profile: %4")
                        .arg(text(device, "uid"), text(device, "Profile"), account, profile));
        const QString url = createWebsockURL(device);
        const QString token = mSession->serverTime();
        if (token.isEmpty())
            break;
        DBReadWriteWebSocketConnection connection;
        connection.setOperationType(DBReadWriteWebSocketConnection::Adopt);
        connection.setContent({{QStringLiteral("did"), did}, {QStringLiteral("dtime"), device.value(QStringLiteral("dtime"))}});
        URLError error;
        const auto reply = connection.sendSynchronousRequestWithURL(
            url, token,
            {{QStringLiteral("deviceID"), text(device, "uid")},
             {QStringLiteral("cname"), account},
             {QStringLiteral("pname"), text(device, "Profile")},
             {QStringLiteral("aname"), mSession->parentName()}},
            &error);
        if (!reply) {
            remoteTrace(QStringLiteral("Error  while Pushing device info: \t\t User: %1 Profile: %2 deviceID: %3 machineID: %4  "
                                       "adoptTime:%5 error:%6")
                            .arg(account, text(device, "Profile"), did, text(device, "uid"), text(device, "dtime"),
                                 error.isNull() ? QStringLiteral("no reply") : error.localizedDescription()));
            continue;
        }
        remoteTrace(QStringLiteral("Pushed device info: \t\t User: %1 Profile: %2 deviceID: %3 machineID: %4  adoptTime:%5")
                        .arg(account, text(device, "Profile"), did, text(device, "uid"), text(device, "dtime")));
        return true;
    }
    if (mSession->serverTime().isEmpty())
        remoteTrace(QStringLiteral("Device info not pushed without a server time \t\t User: %1 Profile: %2").arg(account, profile));
    return false;
}

void ConsoleAdoption::pullAllSettingsOnBucketAdoption(const QString &adoptedProfile, const QString &machineId) const
{
    const QString account = mSession->userName();
    remoteTrace(QStringLiteral("Pull AllSettingsOnBucketAdoption started for User:%1  : Profile  %2").arg(account, adoptedProfile));
    const QVariantMap request{{QStringLiteral("cname"), ZPUtility::modifyZephaneUserName(account)},
                              {QStringLiteral("aname"), ZPUtility::modifyZephaneUserName(mSession->getAname())},
                              {QStringLiteral("pname"), adoptedProfile},
                              {QStringLiteral("mid"), machineId},
                              {QStringLiteral("operation"), QStringLiteral("custom")}};
    const auto reply = SettingsStoreTransport::readFromDB(mSession->fetchWebSocketURLForDBReadWrite(), request,
                                                          QStringLiteral("all"), mSession->serverTime(), 0);
    remoteTrace(QStringLiteral("Pulled AllSettingsOnBucketAdoption for User:%1  : Profile  %2 data:%3 keys")
                    .arg(account, adoptedProfile)
                    .arg(reply ? reply->size() : 0));
    const QVariant content = reply ? reply->value(QStringLiteral("content")) : QVariant();
    if (content.typeId() == QMetaType::QVariantList) {
        const QVariantList list = content.toList();
        const QString output = list.isEmpty() ? QString() : list.constFirst().toMap().value(QStringLiteral("output")).toString();
        if (kNothingStored.contains(output))
            remoteTrace(QStringLiteral("DB record not found for pullAllSettings On device Adoption from DB  User:%1  : Profile  %2 "
                                       "output %3")
                            .arg(account, adoptedProfile, output));
        return;
    }
    if (content.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap tables = content.toMap();
    // One after the other, in this order: the sets first, so the settings' exclusions meet them.
    parseBackupSetFromAdoptedMachine(tables.value(QStringLiteral("backupset")).toList());
    parseSettingsFromAdoptedMachine(tables.value(QStringLiteral("settings")).toList());
    parseSchedulerFromAdoptedMachine(tables.value(QStringLiteral("scheduler")).toList());
    parseConfigFromAdoptedMachine(tables.value(QStringLiteral("config")).toList());
}

QString ConsoleAdoption::pullChannel(int type, const QString &account, const QString &machineId, const QString &profile)
{
    static const char *const kTypes[] = {"OnlineBackupSet", "LocalBackupSet", "Settings", "Scheduler"};
    if (type < 0 || type > 3)
        return {};
    return ConsoleItemQueue::pollingChannel(QLatin1String(kTypes[type]), account, machineId, profile);
}

void ConsoleAdoption::pullAllSettingsOnBucketAdoptionForProfile(const QString &adoptedProfile, const QString &machineId) const
{
    remoteTrace(QStringLiteral("Pull AllSettingsOnBucketAdoption started for User:%1  : Profile  %2").arg(mSession->userName(), adoptedProfile));
    // One after the other: the sets first, so the settings' exclusions meet them.
    for (const int type : {0, 1, 3, 2})
        pullDetailsForChannelName(pullChannel(type, mSession->userName(), machineId, adoptedProfile), type);
}

void ConsoleAdoption::pullDetailsForChannelName(const QString &channel, int type) const
{
    const QString account = mSession->userName();
    URLError error;
    const auto reply = mPoster(PollingChannel::url(mSession->serverIP(), mSession->serverPort(), QStringLiteral("sub")),
                               QStringLiteral("?cname=%1&ps=1&st=%2").arg(PollingChannel::escaped(channel), mSession->serverTime()),
                               &error);
    if (error.code() != 0)
        remoteTrace(QStringLiteral("Error (https)code : %1  while pulling profile specific settings on adopt bucket for User: %2 "
                                   "Profile: %3 channel Type=%4")
                        .arg(error.code())
                        .arg(account, mSession->profileName())
                        .arg(type));
    const auto read = PollReply::read(reply);
    if (!read || read->encoded.isEmpty()) {
        if (read && read->kind == PollReply::Kind::AuthFailed) {
            remoteTrace(QStringLiteral("(pullDetailsForChannelName channel type %1) Retrying Remote script call for user :%2 due to "
                                       "user authentication failed with retry count 1")
                            .arg(type)
                            .arg(account));
            mSession->resetServerTime();
        } else {
            remoteTrace(QStringLiteral("pullDetailsForChannelName channel type %1 UserName %2 data received none").arg(type).arg(account));
        }
        return;
    }
    bool ok = false;
    const QString content = urlEncode::decodePerRequirement(read->encoded, &ok);
    // Traces carry sizes only: the content is the user's configuration.
    remoteTrace(QStringLiteral("pull setting in adopt contentFromServer %1 characters, channel type %2").arg(content.size()).arg(type));
    if (!ok || content.isEmpty())
        return;
    applyPulledContent(type, content);
}

QStringList ConsoleAdoption::pulledSetPaths(const QString &content)
{
    const QString records = ZPUtilityBase::decompressedStringFromString(content);
    if (records.isEmpty())
        return ConsoleBackupSetText::parse(content);
    QStringList paths;
    for (const QJsonValue &value : QJsonDocument::fromJson(records.toUtf8()).array()) {
        const QString path = value.toObject().value(QLatin1String("path")).toString();
        if (path.isEmpty())
            continue;
        // A path of the other computer's form loses its drive word and backslashes.
        paths += path.contains(QLatin1Char('/')) ? ConsoleBackupSetText::parse(path) : QStringList{path};
    }
    return paths;
}

void ConsoleAdoption::applyPulledSet(const QStringList &paths, const QString &setType) const
{
    const QString profile = mSession->profileName();
    const QString account = mSession->userName();
    // The old computer's list joins this profile's set as it stands; the set is then written whole.
    const QStringList merged = ConsoleBackupSetMerge::filterBackupset(
        ConsoleBackupSetMerge::currentBackupset(setType, profile, account), paths);
    ConsoleBackupSetUpdate::updateBackupset(merged, setType, profile, account);
}

std::optional<QVariantMap> ConsoleAdoption::pulledSettings(const QString &content) const
{
    auto item = ConsoleItemLine::attributes(content);
    if (!item || item->isEmpty())
        return std::nullopt;
    const QString profile = mSession->profileName();
    const QString account = mSession->userName();
    QVariantMap settings = *item;
    // This computer keeps its name on the account; the partial list is made again below.
    settings.remove(QStringLiteral("txt_mpc"));
    settings.remove(QStringLiteral("lst_partexclude"));
    const auto local = ConsoleLocalSettings::pathsFor(profile, account);
    const QVariantMap entry =
        ProfileFiles::readDictionary(local.general.settings, profile).value(account).toMap();
    // Whether a listed path is a folder is asked as the profile's user; a bare name is never
    // looked for below the engine's working folder.
    const auto isFolder = [&profile](const QString &path) {
        bool folder = false;
        if (QDir::isAbsolutePath(path))
            runWithProfileUserRights(profile, [&] {
                folder = QFileInfo(path).isDir();
                return true;
            });
        return folder;
    };
    if (item->contains(QStringLiteral("lst_partexclude"))) {
        // This computer's partial names first (a folder's with "/" before its flag), then the
        // console's lines as sent.
        QVariantMap partial;
        const QVariantMap names = entry.value(QStringLiteral("Partial File Exclusion")).toMap();
        for (auto it = names.cbegin(); it != names.cend(); ++it) {
            QString name = it.key();
            if (!isFolder(name) && name.endsWith(QLatin1Char('\\')))
                name.chop(1);
            partial.insert(name, it.value());
        }
        const QString app = ZPUtilityBase::applicationName();
        const QStringList reserved{app + QStringLiteral("Local"), app + QStringLiteral("forMac"),
                                   app + QStringLiteral("-Sync"), app + QStringLiteral(" Downloads"),
                                   QStringLiteral("Cloud-Drive"), QStringLiteral(".previous")};
        settings.insert(QStringLiteral("lst_partexclude"),
                        ConsoleSettingsItem::partialExclusionLines(
                            {{QStringLiteral("Partial File Exclusion"), partial}}, isFolder, reserved) +
                            consoleLines(content, "lst_partexclude"));
    }
    if (item->contains(QStringLiteral("lst_fullexclude")))
        settings.insert(
            QStringLiteral("lst_fullexclude"),
            ConsoleItemLine::rawAttribute(content, QStringLiteral("lst_fullexclude")).value_or(QString()));
    // The full list is the console's lines less the built-in exclusions, then this computer's
    // default exclusions: its own user exclusions are the old computer's now.
    QString full;
    const QString sent = settings.value(QStringLiteral("lst_fullexclude")).toString();
    if (!sent.isEmpty() && sent != QLatin1String("0")) {
        const ConsolePropagatedMessage defaults(profile, account);
        for (const QString &line : sent.split(QStringLiteral("\r\n"))) {
            if (line.size() < 2)
                continue;
            QString path = line.chopped(1);
            if (path.endsWith(QLatin1Char('/')))
                path.chop(1);
            if (!defaults.isDefaultExclusion(path))
                full += line + QStringLiteral("\r\n");
        }
    }
    full += ConsoleSettingsItem::fullExclusionLines(
        {{QStringLiteral("User Profile Default Exclusion"),
          entry.value(QStringLiteral("User Profile Default Exclusion"))}},
        isFolder);
    settings.insert(QStringLiteral("lst_fullexclude"), full);
    return settings;
}

QString ConsoleAdoption::consoleLines(const QString &content, const char *attribute)
{
    const auto raw = ConsoleItemLine::rawAttribute(content, QLatin1String(attribute));
    if (!raw)
        return {};
    QString lines;
    for (const QString &part : raw->split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        lines += QStringLiteral("\r\n") + part;
    return lines;
}

QList<QVariantMap> ConsoleAdoption::pulledScheduleItems(const QVariantMap &given, const QString &profile)
{
    QVariantMap item = given;
    if (!item.contains(QStringLiteral("desknoti")) && !item.contains(QStringLiteral("misssch"))) {
        // Only the set name becomes this profile's; the item's other keys go as they came.
        const QString set = text(item, "bksetname");
        item.insert(QStringLiteral("bksetname"),
                    set.section(QLatin1Char('_'), 0, 0) + QLatin1Char('_') + profile);
        return {item};
    }
    for (const char *option : {"desknoti", "misssch"})
        if (item.contains(QLatin1String(option)))
            item.insert(QLatin1String(option) + QStringLiteral("_mac"), item.take(QLatin1String(option)));
    QVariantMap local = item;
    item.insert(QStringLiteral("bksetname"), QStringLiteral("Default BackupSet_") + profile);
    local.insert(QStringLiteral("bksetname"), QStringLiteral("LocalBackupSet_") + profile);
    return {item, local};
}

void ConsoleAdoption::applyPulledContent(int type, const QString &content) const
{
    switch (type) {
    case 0:
        applyPulledSet(pulledSetPaths(content), QStringLiteral("OnlineBackupSet"));
        break;
    case 1:
        applyPulledSet(pulledSetPaths(content), QStringLiteral("LocalBackupSet"));
        break;
    case 2: {
        const auto settings = pulledSettings(content);
        if (!settings) {
            remoteTrace(QStringLiteral("Adopted settings without an item ignored \t\t\tUser: %1 Profile: %2")
                            .arg(mSession->userName(), mSession->profileName()));
            return;
        }
        ConsoleConfigurationExchange(*mSession).settingsParseData(*settings);
        break;
    }
    case 3: {
        ConsoleConfigurationExchange exchange(*mSession);
        for (const QString &piece : content.split(QStringLiteral("<item "), Qt::SkipEmptyParts)) {
            const auto item = ConsoleItemLine::attributes(QStringLiteral("<item ") + piece);
            if (!item || item->isEmpty())
                continue;
            for (const QVariantMap &schedule : pulledScheduleItems(*item, mSession->profileName()))
                exchange.schedulerParseData(schedule);
        }
        break;
    }
    default:
        break;
    }
}

void ConsoleAdoption::parseBackupSetFromAdoptedMachine(const QVariantList &records) const
{
    ConsoleConfigurationExchange exchange(*mSession);
    for (const QVariant &element : records) {
        const QVariantMap record = element.toMap();
        const QString name = text(record, "bkpsetname");
        QString channelType, setType;
        if (name.contains(QLatin1String("Default BackupSet_"))) {
            channelType = QStringLiteral("defaultbackupset");
            setType = QStringLiteral("OnlineBackupSet");
        } else if (name.contains(QLatin1String("LocalBackupSet_"))) {
            channelType = QStringLiteral("localbackupset");
            setType = QStringLiteral("LocalBackupSet");
        } else {
            // A set of no known kind has no set here to merge into.
            remoteTrace(QStringLiteral("Adopted backup set of no known kind skipped \t\t\tUser: %1 Profile: %2")
                            .arg(mSession->userName(), mSession->profileName()));
            continue;
        }
        const QVariantList merged = ConsoleBackupSetMerge::appendToExistingBackupset(
            record.value(QStringLiteral("bkpcontent")), setType, channelType, mSession->profileName(), mSession->userName());
        exchange.parseBackupSetData(merged, channelType);
    }
}

void ConsoleAdoption::parseSettingsFromAdoptedMachine(const QVariantList &items) const
{
    if (items.isEmpty())
        return;
    QVariantMap item = items.constFirst().toMap();
    if (item.isEmpty())
        return;
    // This computer keeps its own name on the account; exclusions are merged, not replaced.
    item.remove(QStringLiteral("txt_mpc"));
    const ConsolePropagatedMessage merge(mSession->profileName(), mSession->userName());
    if (item.contains(QStringLiteral("lst_partexclude")))
        item.insert(QStringLiteral("lst_partexclude"), merge.mergePartialExclusions(text(item, "lst_partexclude")));
    if (item.contains(QStringLiteral("lst_fullexclude"))) {
        const QStringList lines = text(item, "lst_fullexclude").split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        item.insert(QStringLiteral("lst_fullexclude"), merge.mergeFullExcludePaths(lines).join(QStringLiteral("\r\n")));
    }
    ConsoleConfigurationExchange(*mSession).settingsParseData(item);
}

QVariantMap ConsoleAdoption::adoptedScheduleItem(const QVariantMap &given, const QString &profile)
{
    QVariantMap item = given;
    item.remove(QStringLiteral("desknoti_mac"));
    item.remove(QStringLiteral("misssch_mac"));
    const QString set = text(item, "bksetname");
    item.insert(QStringLiteral("bksetname"), set.section(QLatin1Char('_'), 0, 0) + QLatin1Char('_') + profile);
    return item;
}

void ConsoleAdoption::parseSchedulerFromAdoptedMachine(const QVariantList &items) const
{
    ConsoleConfigurationExchange exchange(*mSession);
    for (const QVariant &element : items) {
        const QVariantMap item = element.toMap();
        if (!item.isEmpty())
            exchange.schedulerParseData(adoptedScheduleItem(item, mSession->profileName()));
    }
}

void ConsoleAdoption::parseConfigFromAdoptedMachine(const QVariantList &items) const
{
    ConsoleConfigurationExchange exchange(*mSession);
    for (const QVariant &element : items) {
        const QVariantMap item = element.toMap();
        if (!item.isEmpty())
            exchange.archiveCleanup(item);
    }
}

void ConsoleAdoption::pushDeviceInfoAndPullAllSettingsOnBucketAdoption()
{
    const QString path = detailsPath();
    const QString account = mSession->userName();
    const QString profile = mSession->profileName();
    bool found = false;
    const QVariantMap device = ProfileFiles::readDictionary(path, profile, &found);
    if (!found)
        return;
    const bool polling = mSession->shouldFollowPollingFlow();
    // The push (with its retries) runs on the pool, as the flows' other pushes: its end is waited
    // for with the pool's, so it never outlives the engine.
    if (polling) {
        auto status = std::make_shared<ConsolePollingStatus>(ConsolePollingStatus::Target{
            account, profile, mSession->macID(), mSession->serverIP(), mSession->serverPort(), mSession->serverTime()});
        QThreadPool::globalInstance()->start([status, device] { status->pushDeviceInfoOnMachineAdopt(device); });
    } else {
        const auto self = std::make_shared<ConsoleAdoption>(mSession);
        QThreadPool::globalInstance()->start([self, device] { self->pushDeviceInfo(device); });
    }
    if (device.value(QStringLiteral("isPropogationSkip")).toInt() != 0) {
        // Nothing of the old computer is taken over, so the account's databases stay as they are.
        remoteTrace(QStringLiteral("Adopt machine setting skipped."));
        runWithProfileUserRights(profile, [&] { return QFile::remove(path); });
        return;
    }
    if (polling)
        pullAllSettingsOnBucketAdoptionForProfile(text(device, "Profile"), text(device, "uid"));
    else
        pullAllSettingsOnBucketAdoption(text(device, "Profile"), text(device, "uid"));
    if (const auto services = RemoteEngineServices::installed())
        services->restartServerDatabasesAfterAdoption(account, profile);
    runWithProfileUserRights(profile, [&] { return QFile::remove(path); });
    remoteTrace(QStringLiteral("RemoteManageAdoptDetails file removed for  \t\t\tUser: %1 Profile: %2").arg(account, profile));
}
