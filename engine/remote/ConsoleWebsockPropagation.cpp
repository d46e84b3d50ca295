#include "engine/remote/ConsoleWebsockPropagation.h"

#include "common/account/ZPUtility.h"
#include "engine/remote/ConsoleAdminLocks.h"
#include "engine/remote/ConsoleBackupSetMerge.h"
#include "engine/remote/ConsoleBackupSetUpdate.h"
#include "engine/remote/ConsoleLocalSettings.h"
#include "engine/remote/ConsolePropagationStore.h"
#include "engine/remote/ConsoleRemoteInstall.h"
#include "engine/remote/ConsoleScheduleItems.h"
#include "engine/remote/RemoteEngineServices.h"
#include "engine/remote/RemoteTrace.h"
#include "common/utility/ZPUtilityBase.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// An element's {"value", "time"}: JSON text of an object, or the object itself.
std::optional<QVariantMap> element(const QVariant &raw)
{
    if (raw.typeId() == QMetaType::QVariantMap)
        return raw.toMap();
    const QJsonDocument document = QJsonDocument::fromJson(raw.toString().toUtf8());
    if (!document.isObject())
        return std::nullopt;
    return document.object().toVariantMap();
}

qint64 timeOf(const QVariantMap &element)
{
    return element.value(QStringLiteral("time")).toString().toLongLong();
}

QString compact(const QVariant &value)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
}

} // namespace

ConsoleWebsockPropagation::ConsoleWebsockPropagation(QString profile, QString account)
    : mProfile(std::move(profile)), mAccount(std::move(account))
{
}

void ConsoleWebsockPropagation::tellApplication(const QString &channelType) const
{
    if (const auto services = RemoteEngineServices::installed())
        services->sendToProfile({{QStringLiteral("type"), QStringLiteral("RemoteManage")},
                                 {QStringLiteral("data"), QVariantMap{{QStringLiteral("ChannelType"), channelType},
                                                                      {QStringLiteral("profile"), mProfile},
                                                                      {QStringLiteral("UserName"), mAccount}}}},
                                100, mProfile, mAccount, false);
}

void ConsoleWebsockPropagation::apply(const QVariantMap &message, bool isSubAccount) const
{
    remoteTrace(QStringLiteral("Parse Websock propagationData for User : %1 Profile:%2").arg(mAccount, mProfile));
    const QVariantMap content = message.contains(QStringLiteral("content")) &&
                                        message.value(QStringLiteral("content")).typeId() == QMetaType::QVariantMap
                                    ? message.value(QStringLiteral("content")).toMap()
                                    : message;
    const ConsolePropagationStore store(mProfile, mAccount, ConsolePropagationStore::Kind::WebSocket);
    const auto sight = store.sight();
    // First sight of the account on this profile: record, apply only locks and notifications.
    const bool skip = !isSubAccount && (sight == ConsolePropagationStore::Sight::Missing ||
                                        sight == ConsolePropagationStore::Sight::NoEntry);
    const bool cleanInstall =
        sight == ConsolePropagationStore::Sight::Missing || sight == ConsolePropagationStore::Sight::NoEntry;
    applySettings(content.value(QStringLiteral("settings")).toList(), skip);
    applyScheduler(content.value(QStringLiteral("scheduler")).toList(), skip);
    applyBackupSets(content.value(QStringLiteral("backupset")).toList(), skip);
    applyConfig(content.value(QStringLiteral("config")).toList(), skip, cleanInstall);
}

void ConsoleWebsockPropagation::applySettings(const QVariantList &table, bool skip) const
{
    if (table.isEmpty())
        return;
    const ConsolePropagationStore store(mProfile, mAccount, ConsolePropagationStore::Kind::WebSocket);
    QVariantMap changes;
    for (const QVariant &dictionary : table) {
        const QVariantMap elements = dictionary.toMap();
        for (auto it = elements.cbegin(); it != elements.cend(); ++it) {
            const auto e = element(it.value());
            if (e && store.accept(it.key(), timeOf(*e)))
                changes.insert(it.key(), e->value(QStringLiteral("value")));
        }
    }
    remoteTrace(QStringLiteral("Parse Websock SETTINGS propagationData for User : %1 Profile:%2 Data:%3")
                    .arg(mAccount, mProfile, compact(changes)));
    if (skip)
        return;
    const auto settings = ConsoleLocalSettings::forSession(mProfile, mAccount);
    if (changes.contains(QStringLiteral("lst_partexclude")))
        settings.applyPartialExclusions(changes.take(QStringLiteral("lst_partexclude")).toString());
    settings.applySettings(changes);
    tellApplication(QStringLiteral("Settings"));
}

void ConsoleWebsockPropagation::applyScheduler(const QVariantList &table, bool skip) const
{
    if (table.isEmpty())
        return;
    const ConsolePropagationStore store(mProfile, mAccount, ConsolePropagationStore::Kind::WebSocket);
    remoteTrace(QStringLiteral("Parse Websock SCHEDULER propagationData for User : %1 Profile:%2 Data:%3")
                    .arg(mAccount, mProfile, compact(table)));
    for (const QVariant &dictionary : table) {
        const QVariantMap fields = dictionary.toMap();
        const QString set = fields.value(QStringLiteral("bksetname")).toString();
        QVariantMap changes;
        for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
            if (it.key() == QLatin1String("bksetname") || it.key() == QLatin1String("misssch_mac") ||
                it.key() == QLatin1String("desknoti_mac"))
                continue;
            const auto e = element(it.value());
            if (e && store.accept(it.key(), timeOf(*e), set))
                changes.insert(it.key(), e->value(QStringLiteral("value")));
        }
        if (changes.isEmpty() || skip)
            continue;
        changes.insert(QStringLiteral("bksetname"), set + QLatin1Char('_') + mProfile);
        if (changes.value(QStringLiteral("freq")).toString().isEmpty() && changes.contains(QStringLiteral("freq")))
            changes.remove(QStringLiteral("nxttrftime"));
        ConsoleScheduleItems(mProfile, mAccount).apply(QVariantList{changes});
        tellApplication(QStringLiteral("Scheduler"));
    }
}

void ConsoleWebsockPropagation::applyBackupSets(const QVariantList &table, bool skip) const
{
    if (table.isEmpty())
        return;
    const ConsolePropagationStore store(mProfile, mAccount, ConsolePropagationStore::Kind::WebSocket);
    for (const QVariant &dictionary : table) {
        const QVariantMap set = dictionary.toMap();
        const QString name = set.value(QStringLiteral("bkpsetname")).toString();
        if ((name != QLatin1String("Default BackupSet_MAC") && name != QLatin1String("LocalBackupSet_MAC")) ||
            !set.contains(QStringLiteral("bkpcontent")))
            continue;
        const QString key = name == QLatin1String("Default BackupSet_MAC") ? QStringLiteral("DefaultBackupSet")
                                                                           : QStringLiteral("LocalBackupSet");
        const auto e = element(set.value(QStringLiteral("bkpcontent")));
        if (!e || !store.accept(key, timeOf(*e), key) || skip)
            continue;
        remoteTrace(QStringLiteral("Parse Websock BACKUPSET propagationData for User : %1 Profile:%2 Data:%3")
                        .arg(mAccount, mProfile, key));
        const QString channelType = key == QLatin1String("DefaultBackupSet") ? QStringLiteral("defaultbackupset")
                                                                              : QStringLiteral("localbackupset");
        if (e->value(QStringLiteral("value")).typeId() != QMetaType::QVariantList) {
            // Never read as an empty set: that would empty the user's set.
            remoteTrace(QStringLiteral("Websock BACKUPSET propagationData without a list ignored for User : %1 Profile:%2")
                            .arg(mAccount, mProfile));
            continue;
        }
        ZPUtilityBase::updateListOfNetworkDevices();
        QStringList paths;
        for (const QVariant &entry : e->value(QStringLiteral("value")).toList()) {
            const QVariantMap record = entry.toMap();
            if (record.value(QStringLiteral("chk")).toString() == QLatin1String("0"))
                continue;
            const QString path = ConsoleBackupSetMerge::localPathOf(record.value(QStringLiteral("path")).toString(),
                                                                    channelType, mProfile);
            if (!path.isEmpty())
                paths.append(path);
        }
        ConsoleBackupSetUpdate::updateBackupset(paths, key == QLatin1String("DefaultBackupSet") ? QStringLiteral("OnlineBackupSet")
                                                                                               : QStringLiteral("LocalBackupSet"),
                                                mProfile, mAccount);
    }
}

void ConsoleWebsockPropagation::applyConfig(const QVariantList &table, bool skip, bool cleanInstall) const
{
    if (table.isEmpty())
        return;
    const ConsolePropagationStore store(mProfile, mAccount, ConsolePropagationStore::Kind::WebSocket);
    QVariantMap changes;
    for (const QVariant &dictionary : table) {
        const QVariantMap elements = dictionary.toMap();
        for (auto it = elements.cbegin(); it != elements.cend(); ++it) {
            const auto e = element(it.value());
            if (!e || !store.accept(it.key(), timeOf(*e)))
                continue;
            const QString machines = e->value(QStringLiteral("machines")).toString();
            if (e->contains(QStringLiteral("machines")) && machines.split(QLatin1Char(','), Qt::SkipEmptyParts).isEmpty()) {
                // A list of computers that names none is meant for none.
                remoteTrace(QStringLiteral("Prop:Software Update machinelist is empty: %1 ignored").arg(it.key()));
                continue;
            }
            if (!cleanInstall && !machines.split(QLatin1Char(',')).first().isEmpty()) {
                for (auto part = e->cbegin(); part != e->cend(); ++part)
                    changes.insert(part.key(), part.value());
            } else {
                changes.insert(it.key(), e->value(QStringLiteral("value")));
            }
        }
    }
    remoteTrace(QStringLiteral("Parse Websock CONFIG propagationData for User : %1 Profile:%2 Data:%3")
                    .arg(mAccount, mProfile, compact(changes)));
    const ConsoleAdminLocks locks(mProfile, mAccount);
    if (changes.contains(QStringLiteral("lock"))) {
        locks.write(ConsoleAdminLocks::lockState(changes.value(QStringLiteral("lock")).toString()));
        locks.tellApplicationAllTabs();
    }
    if (changes.contains(QStringLiteral("chk_noti")))
        locks.storeNotificationSwitch(changes.value(QStringLiteral("chk_noti")));
    if (cleanInstall)
        remoteTrace(QStringLiteral("Prop:Skipping software update on clean install"));
    else if (changes.contains(QStringLiteral("machines")) || changes.value(QStringLiteral("install")).toString().toLongLong() != 0)
        processMachineInfoForInstall(changes, mProfile);
    if (!skip)
        ConsoleLocalSettings::forSession(mProfile, mAccount).applyCleanup(changes);
}

QString ConsoleWebsockPropagation::machineIdentity()
{
    return ZPUtilityBase::machineID() + QLatin1Char('_') + ZPUtility::machineName();
}

bool ConsoleWebsockPropagation::processMachineInfoForInstall(const QVariantMap &changes, const QString &profile)
{
    const QString info = compact(changes);
    if (changes.value(QStringLiteral("value")).toString() == QLatin1String("1")) {
        if (!changes.contains(QStringLiteral("machines"))) {
            remoteTrace(QStringLiteral("Prop: software update machine list not found"));
        } else {
            const QStringList machines = changes.value(QStringLiteral("machines")).toString().split(QLatin1Char(','));
            if (machines.contains(machineIdentity())) {
                remoteTrace(QStringLiteral("Prop:Software update machine macth found"));
                ConsoleRemoteInstall::handOff(profile);
                return true;
            }
            remoteTrace(QStringLiteral("Prop:Software Update machinelist:%1").arg(machines.join(QLatin1Char(','))));
            remoteTrace(QStringLiteral("Prop: Software Update machineunique name:%1").arg(machineIdentity()));
        }
        remoteTrace(QStringLiteral("Prop:Software Update infoDictionary :%1").arg(info));
        return false;
    }
    if (changes.contains(QStringLiteral("install"))) {
        remoteTrace(QStringLiteral("Prop:Machine Install found"));
        ConsoleRemoteInstall::handOff(profile);
        return true;
    }
    remoteTrace(QStringLiteral("Prop: software update value not found"));
    remoteTrace(QStringLiteral("Prop:Software Update infoDictionary :%1").arg(info));
    return false;
}
