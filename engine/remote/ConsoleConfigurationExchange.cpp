#include "engine/remote/ConsoleConfigurationExchange.h"

#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "common/foundation/GeneralSettingsStore.h"
#include "engine/remote/ConsoleBackupSetText.h"
#include "engine/remote/ConsoleBackupSetUpdate.h"
#include "engine/remote/ConsoleCommandTarget.h"
#include "engine/remote/ConsoleLocalSettings.h"
#include "engine/remote/ConsoleScheduleItems.h"
#include "engine/remote/RemoteEngineServices.h"
#include "engine/remote/RemoteTrace.h"
#include "engine/remote/SessionHttpCall.h"

ConsoleConfigurationExchange::ConsoleConfigurationExchange(ConsoleCommandTarget &session)
    : mSession(session)
    , mFetch([](const QString &url, const QString &body, URLError *error) {
        return SessionHttpCall::httpsCall(url, body, error);
    })
{
}

void ConsoleConfigurationExchange::tellApplication(const QString &channelType) const
{
    const auto services = RemoteEngineServices::installed();
    if (!services)
        return;
    const QVariantMap note{{QStringLiteral("type"), QStringLiteral("RemoteManage")},
                           {QStringLiteral("data"), QVariantMap{{QStringLiteral("profile"), mSession.profileName()},
                                                                {QStringLiteral("UserName"), mSession.userName()},
                                                                {QStringLiteral("ChannelType"), channelType}}}};
    services->sendToProfile(note, 100, mSession.profileName(), mSession.userName(), false);
}

bool ConsoleConfigurationExchange::shouldAcceptDataForLockForOptype(const QString &key, const QString &backupSetPrefix)
{
    (void)key;
    (void)backupSetPrefix;
    return true;
}

QVariantMap ConsoleConfigurationExchange::filterSettingDataForLocksToUpdate(const QVariantMap &settings)
{
    QVariantMap kept = settings;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        if (it.key() == QLatin1String("channel") || it.key() == QLatin1String("txt_mpc"))
            continue;
        if (!shouldAcceptDataForLockForOptype(it.key()))
            kept.remove(it.key());
    }
    return kept;
}

QVariantMap ConsoleConfigurationExchange::filterSchedulerDataForLocksToUpdate(const QVariant &schedules)
{
    // Only the first schedule of a list is carried on.
    const QVariantMap schedule = schedules.typeId() == QMetaType::QVariantList ? schedules.toList().value(0).toMap()
                                                                              : schedules.toMap();
    const QString prefix = schedule.value(QStringLiteral("bksetname")).toString().section(QLatin1Char('_'), 0, 0);
    QVariantMap kept = schedule;
    for (auto it = schedule.cbegin(); it != schedule.cend(); ++it) {
        if (it.key() == QLatin1String("channel") || it.key() == QLatin1String("bksetname"))
            continue;
        if (!shouldAcceptDataForLockForOptype(it.key(), prefix))
            kept.remove(it.key());
    }
    return kept;
}

void ConsoleConfigurationExchange::settingsParseData(const QVariant &content)
{
    const QVariantMap item = filterSettingDataForLocksToUpdate(content.toMap());
    if (item.isEmpty())
        return;
    const QString profile = mSession.profileName();
    const QString account = mSession.userName();
    ConsoleLocalSettings::forSession(profile, account).applySettings(item);
    remoteTrace(QStringLiteral("Settings channel. update UI. \t\t\tbrowser: %1 User: %2 Profile: %3")
                    .arg(mSession.connectedBrowsersCount())
                    .arg(account, profile));
    tellApplication(QStringLiteral("Settings"));
}

void ConsoleConfigurationExchange::schedulerParseData(const QVariant &content)
{
    const QVariantMap schedule = filterSchedulerDataForLocksToUpdate(content);
    // Nothing to take: the schedules stay and the application has nothing to reload.
    if (schedule.isEmpty())
        return;
    ConsoleScheduleItems(mSession.profileName(), mSession.userName()).apply(QVariantList{schedule});
    tellApplication(QStringLiteral("Scheduler"));
    remoteTrace(QStringLiteral("Schedule channel. updating UI.\t\t\tbrowser: %1 User: %2 Profile: %3")
                    .arg(mSession.connectedBrowsersCount())
                    .arg(mSession.userName(), mSession.profileName()));
}

void ConsoleConfigurationExchange::archiveCleanup(const QVariantMap &request)
{
    remoteTrace(QStringLiteral("Archive cleanup channel. \t\t\tUser: %1 Profile: %2").arg(mSession.userName(), mSession.profileName()));
    ConsoleLocalSettings::forSession(mSession.profileName(), mSession.userName()).applyCleanup(request);
}

void ConsoleConfigurationExchange::backupsetParseData(const QString &setName)
{
    const QString profile = mSession.profileName();
    const QString account = mSession.userName();
    const QString type = ConsoleBackupSetText::setType(setName, profile);
    if (type.isEmpty()) {
        // A set of another profile or of no kind has no local file to change.
        remoteTrace(QStringLiteral("Backupset channel. unknown set ignored. \t\t\tUser: %1 Profile: %2").arg(account, profile));
        return;
    }
    remoteTrace(
        (type == QLatin1String("OnlineBackupSet")
             ? QStringLiteral(
                   "Backupset channel OnlineBackupSet changed. \t\t\tbrowser: %1 User: %2 Profile: %3")
             : QStringLiteral(
                   "Backupset channel LocalBackupSet changed. \t\t\tbrowser: %1 User: %2 Profile: %3"))
            .arg(mSession.connectedBrowsersCount())
            .arg(account, profile));
    const QString channel = stringByAddingRFC3875PercentEscapesUsingEncodingForKey(
        ZPUtility::modifyZephaneUserName(account) + mSession.macID() + profile + setName);
    const QString url = QStringLiteral("https://%1:%2/sub").arg(mSession.serverIP(), mSession.serverPort());
    URLError error;
    const auto reply =
        mFetch(url, QStringLiteral("?cname=%1&seq=1&ps=1&st=%2").arg(channel, mSession.serverTime()), &error);
    if (!reply) {
        remoteTrace(QStringLiteral("Error code : %1  while fetching backupset changes from remote User: %2 Profile: %3 ")
                        .arg(error.code())
                        .arg(account, profile));
        return;
    }
    const auto paths = ConsoleBackupSetText::fromFetchReply(reply->toVariant());
    if (!paths)
        return;
    remoteTrace(QStringLiteral("Backupset channel. got changes. \t\t\tbrowser: %1 User: %2 Profile: %3")
                    .arg(mSession.connectedBrowsersCount())
                    .arg(account, profile));
    // The set goes in as any console set does: its size files, the dedup restart and the
    // application's reload come with it.
    ConsoleBackupSetUpdate::updateBackupset(*paths, type, profile, account);
}

void ConsoleConfigurationExchange::parseBackupSetData(const QVariant &content, const QString &channelType)
{
    if (content.typeId() != QMetaType::QVariantList) {
        // Never read as an empty set: that would empty the user's set.
        remoteTrace(QStringLiteral("Backupset channel. %1 without a list ignored. \t\t\tUser: %2 Profile: %3")
                        .arg(channelType, mSession.userName(), mSession.profileName()));
        return;
    }
    // Only the web-socket console writes this computer's boot volume in front of its paths.
    ConsoleBackupSetUpdate::updateBackupset(
        ConsoleBackupSetUpdate::cleanPaths(content.toList(), !mSession.shouldFollowPollingFlow()),
        channelType == QLatin1String("localbackupset") ? QStringLiteral("LocalBackupSet")
                                                       : QStringLiteral("OnlineBackupSet"),
        mSession.profileName(), mSession.userName());
}
