#include "engine/remote/ConsolePropagatedItems.h"

#include "engine/foundation/ConnectedChannels.h"
#include "engine/foundation/UserDS.h"
#include "engine/remote/ConsoleAdminLocks.h"
#include "engine/remote/ConsoleBackupSetMerge.h"
#include "engine/remote/ConsoleItemLine.h"
#include "engine/remote/ConsoleLocalSettings.h"
#include "engine/remote/ConsolePropagationStore.h"
#include "engine/remote/ConsoleScheduleItems.h"
#include "engine/remote/RemoteEngineServices.h"
#include "engine/remote/RemoteTrace.h"
#include "common/utility/ZPUtilityBase.h"

#include <mutex>

namespace {

// Settings items change files that other writers also change: one application at a time.
std::mutex gSettingsLock;

QString setOf(const QVariantMap &item)
{
    const QString set = item.value(QStringLiteral("bksetname")).toString();
    return set.isEmpty() ? item.value(QStringLiteral("backupSet")).toString() : set;
}

// Items that are never applied or recorded.
bool skipped(const QVariantMap &item)
{
    return item.value(QStringLiteral("value")).toString() == QLatin1String("Hourly") ||
           item.value(QStringLiteral("type")).toString() == QLatin1String("bkpset");
}

QString setTypeOf(const QString &key)
{
    if (key == QLatin1String("Default BackupSet") || key == QLatin1String("DefaultBackupSet"))
        return QStringLiteral("OnlineBackupSet");
    if (key == QLatin1String("LocalBackupSet"))
        return QStringLiteral("LocalBackupSet");
    return {};
}

// The items of the text's lines; a line that holds no element with attributes is left out, and
// traced.
QList<QVariantMap> itemsOf(const QString &text)
{
    return ConsoleItemLine::items(text, ConsoleItemLine::Pick::FirstWithAttributes, [](const QString &line) {
        remoteTrace(QStringLiteral("dataForPropagation nil  %1 ").arg(line));
    });
}

} // namespace

ConsolePropagatedItems::ConsolePropagatedItems(QString account, bool admin) : mAccount(std::move(account)), mAdmin(admin)
{
}

void ConsolePropagatedItems::recordIds(const QString &text, const QString &profile) const
{
    const ConsolePropagationStore store(profile, mAccount,
                                        mAdmin ? ConsolePropagationStore::Kind::AdminItems : ConsolePropagationStore::Kind::Items);
    for (const QVariantMap &item : itemsOf(text))
        if (!skipped(item))
            store.accept(item.value(QStringLiteral("key")).toString(), item.value(QStringLiteral("id")).toString().toLongLong(),
                         setOf(item));
}

void ConsolePropagatedItems::applyTotal(const QString &text, const QString &profile) const
{
    const ConsolePropagationStore store(profile, mAccount,
                                        mAdmin ? ConsolePropagationStore::Kind::AdminItems : ConsolePropagationStore::Kind::Items);
    const auto sight = store.sight();
    if (sight == ConsolePropagationStore::Sight::Unreadable)
        remoteTrace(QStringLiteral("The propagation ids of profile %1 cannot be read (%2); they count as none and "
                                   "this pull records ids only")
                        .arg(profile, store.path()));
    if (sight != ConsolePropagationStore::Sight::Known) {
        // The console's current values are not applied on the first pull after a sign-in, nor
        // when what was applied before cannot be told.
        recordIds(text, profile);
        return;
    }
    remoteTrace((mAdmin ? QStringLiteral("Admin Console Data pulled for user:  %1 in profile: %2\nData : %3")
                        : QStringLiteral("Propagation Data pulled for user:  %1 in profile: %2\nData : %3"))
                    .arg(mAccount, profile, text));
    QStringList settings, schedules, sets;
    for (const QString &line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        if (line.contains(QLatin1String("type=\"set\"")))
            settings.append(line);
        else if (line.contains(QLatin1String("type=\"sch\"")))
            schedules.append(line);
        else if (line.contains(QLatin1String("type=\"bkpset_mac\"")))
            sets.append(line);
    }
    for (const QStringList &group : {settings, schedules, sets})
        if (!group.isEmpty())
            applyToProfile(group.join(QStringLiteral("\r\n")), profile);
}

void ConsolePropagatedItems::apply(const QString &text, const QStringList &profiles) const
{
    bool applied = false;
    for (const QString &profile : profiles)
        applied = applyToProfile(text, profile) || applied;
    // A text with nothing new (a poll repeating what was taken) sends nothing back to the console.
    if (applied)
        updatePropagationDataToPersistentforProfiles(profiles);
}

void ConsolePropagatedItems::updatePropagationDataToPersistentforProfiles(const QStringList &profiles)
{
    for (const QString &profile : profiles)
        if (const auto session = UserDS::userDsObject()->connChannelForProfile(profile))
            session->initializePersistence();
}

void ConsolePropagatedItems::tellApplication(const QVariantMap &data, const QString &profile) const
{
    if (const auto services = RemoteEngineServices::installed())
        services->sendToProfile({{QStringLiteral("type"), QStringLiteral("RemoteManage")}, {QStringLiteral("data"), data}}, 100,
                                profile, mAccount, false);
}

bool ConsolePropagatedItems::applyToProfile(const QString &text, const QString &profile) const
{
    const ConsolePropagationStore store(profile, mAccount,
                                        mAdmin ? ConsolePropagationStore::Kind::AdminItems : ConsolePropagationStore::Kind::Items);
    const ConsoleAdminLocks locks(profile, mAccount);
    QVariantMap changes;
    QMap<QString, QVariantMap> schedules;
    QString lastType, lastValue;
    bool any = false;
    for (const QVariantMap &item : itemsOf(text)) {
        if (skipped(item))
            continue;
        const QString key = item.value(QStringLiteral("key")).toString();
        const QString set = setOf(item);
        lastType = item.value(QStringLiteral("type")).toString();
        lastValue = item.value(QStringLiteral("value")).toString();
        if (!store.accept(key, item.value(QStringLiteral("id")).toString().toLongLong(), set))
            continue;
        if (!mAdmin && !locks.accepts(key, set)) {
            remoteTrace(QStringLiteral("Propagated %1 of user %2 profile %3 is locked").arg(key, mAccount, profile));
            continue;
        }
        any = true;
        if (lastType == QLatin1String("sch"))
            schedules[set.isEmpty() ? QStringLiteral("Default Backupset") : set].insert(key, item.value(QStringLiteral("value")));
        else
            changes.insert(key, item.value(QStringLiteral("value")));
    }
    // Nothing new for this profile: the next one is still visited.
    if (!any && lastType != QLatin1String("noti"))
        return false;

    QVariantMap data;
    QStringList setTypes;
    if (lastType == QLatin1String("set")) {
        const auto settings = ConsoleLocalSettings::forSession(profile, mAccount);
        if (changes.contains(QStringLiteral("lst_partexclude")))
            settings.applyPartialExclusions(changes.take(QStringLiteral("lst_partexclude")).toString());
        if (!changes.isEmpty()) {
            const std::lock_guard lock(gSettingsLock);
            settings.applySettings(changes);
        }
        data.insert(QStringLiteral("ChannelType"), QStringLiteral("Settings"));
    } else if (lastType == QLatin1String("sch")) {
        for (auto it = schedules.cbegin(); it != schedules.cend(); ++it) {
            QVariantMap fields = it.value();
            for (const auto &[from, to] : {QPair<QString, QString>{"misssch", "misssch_mac"}, QPair<QString, QString>{"desknoti", "desknoti_mac"}})
                if (fields.contains(from))
                    fields.insert(to, fields.take(from));
            fields.insert(QStringLiteral("bksetname"), it.key() + QLatin1Char('_') + profile);
            if (fields.contains(QStringLiteral("freq")) && fields.value(QStringLiteral("freq")).toString().isEmpty())
                fields.remove(QStringLiteral("nxttrftime"));
            ConsoleScheduleItems(profile, mAccount).apply(QVariantList{fields});
        }
        data.insert(QStringLiteral("ChannelType"), QStringLiteral("Scheduler"));
    } else if (lastType == QLatin1String("bkpset_mac")) {
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
            const QString type = setTypeOf(it.key());
            if (type.isEmpty()) {
                remoteTrace(QStringLiteral("Unexpected key observed %1 ").arg(it.key()));
                continue;
            }
            const QString flagged = it.value().toString();
            if (!flagged.isEmpty())
                ConsoleBackupSetMerge::updateBackupsetFromPropagation(flagged, type, profile, mAccount);
            setTypes.append(type);
        }
    } else if (lastType == QLatin1String("noti")) {
        locks.storeNotificationSwitch(lastValue);
    } else if (lastType == QLatin1String("arch_cleanup")) {
        ConsoleLocalSettings::forSession(profile, mAccount).applyCleanup(changes);
    }
    // The user at the console, whose application shows the change; this profile when no one is.
    const QString consoleUser = ZPUtilityBase::currentConsoleUserName();
    data.insert(QStringLiteral("profile"), consoleUser.isEmpty() ? profile : consoleUser);
    data.insert(QStringLiteral("UserName"), mAccount);
    if (lastType == QLatin1String("bkpset_mac")) {
        for (const QString &type : std::as_const(setTypes)) {
            QVariantMap one = data;
            one.insert(QStringLiteral("PropChannelType"), type);
            tellApplication(one, profile);
        }
        return true;
    }
    tellApplication(data, profile);
    return true;
}
