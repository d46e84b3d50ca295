#include "engine/remote/ConsoleParentPolicy.h"

#include "engine/foundation/UserDS.h"
#include "common/platform/BoundedXmlReader.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/remote/ConsoleAdminLocks.h"
#include "engine/remote/ConsoleBackupSetMerge.h"
#include "engine/remote/ConsoleItemLine.h"
#include "engine/remote/ConsoleLocalSettings.h"
#include "engine/remote/ConsolePropagatedItems.h"
#include "engine/remote/ConsolePropagationStore.h"
#include "engine/remote/ConsoleRemoteInstall.h"
#include "engine/remote/ConsoleScheduleItems.h"
#include "engine/remote/RemoteEngineServices.h"
#include "engine/remote/RemoteTrace.h"
#include "common/utility/ZPUtilityBase.h"
#include "common/utility/urlEncode.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace {

QString firstQuoted(const QString &line)
{
    const auto match = QRegularExpression(QStringLiteral("\"([^\"]*)\"")).match(line);
    return match.hasMatch() ? match.captured(1) : QString();
}

QStringList lowerList(const QString &text)
{
    QStringList names;
    for (const QString &name : text.split(QLatin1Char(',')))
        names.append(name.trimmed().toLower());
    return names;
}

qint64 idOf(const QVariantMap &item)
{
    return item.value(QStringLiteral("id")).toString().toLongLong();
}

QString configured(const char *key)
{
    const QString value = ZPLocalizedString(QLatin1String(key));
    return value == QLatin1String(key) ? QString() : value;
}

} // namespace

ConsoleParentPolicy::ConsoleParentPolicy(QString parent) : mParent(std::move(parent))
{
}

std::optional<QString> ConsoleParentPolicy::decode(const QString &encoded)
{
    const auto compressed = urlEncode::base64DecodeString(encoded);
    if (!compressed)
        return std::nullopt;
    const auto plain = ZPUtilityBase::gunzipData(*compressed);
    if (!plain)
        return std::nullopt;
    return QString::fromUtf8(*plain);
}

// ---- The line form ----

void ConsoleParentPolicy::applyLines(const QString &encoded) const
{
    const auto text = decode(encoded);
    if (!text) {
        remoteTrace(QStringLiteral("Admin Console Propagation Data of ParentAccount: %1 could not be decoded").arg(mParent));
        return;
    }
    const auto registry = UserDS::userDsObject();
    const auto profiles = registry->adminConsoleUserProfiles();
    QMap<QString, QStringList> subAccounts;
    for (const QString &sub : registry->adminUsers().value(mParent)) {
        const QSet<QString> set = profiles.value(sub);
        subAccounts.insert(sub, QStringList(set.cbegin(), set.cend()));
    }
    applyLinesTo(*text, subAccounts);
}

void ConsoleParentPolicy::applyLinesTo(const QString &text, const QMap<QString, QStringList> &subAccounts) const
{
    remoteTrace(QStringLiteral("Admin Console Propagation Data received for ParentAccount: %1\nData : %2")
                    .arg(mParent, text));
    QStringList settings, schedules, sets, notifications, cleanup;
    QString installLine, lockPositions, unlockPositions;
    bool all = false;
    QStringList pusers, lockUsers, unlockUsers;
    for (QString line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        if (line.contains(QLatin1String("pusers"))) {
            const QString chosen = firstQuoted(line);
            if (chosen == QLatin1String("all"))
                all = true;
            else
                pusers = lowerList(chosen);
        }
        if (line.contains(QLatin1String("ulusers"))) {
            if (const auto item = ConsoleItemLine::attributes(line)) {
                unlockUsers = lowerList(item->value(QStringLiteral("ulusers")).toString());
                unlockPositions = item->value(QStringLiteral("key")).toString();
            }
        } else if (line.contains(QLatin1String("lousers"))) {
            if (const auto item = ConsoleItemLine::attributes(line)) {
                lockUsers = lowerList(item->value(QStringLiteral("lousers")).toString());
                lockPositions = item->value(QStringLiteral("key")).toString();
            }
        }
        if (line.contains(QLatin1String("type=\"set\"")))
            settings.append(line);
        if (line.contains(QLatin1String("type=\"sch\"")))
            schedules.append(line);
        if (line.contains(QLatin1String("type=\"bkpset_mac\""))) {
            line.replace(QStringLiteral("key=\"Default BackupSet\""), QStringLiteral("key=\"DefaultBackupSet\""));
            sets.append(line);
        }
        if (line.contains(QLatin1String("type=\"noti\"")))
            notifications.append(line);
        if (line.contains(QLatin1String("type=\"arch_cleanup\"")))
            cleanup.append(line);
        if (line.contains(QLatin1String("type=\"install\"")))
            installLine = line;
    }

    bool installTargeted = all;
    for (auto it = subAccounts.cbegin(); it != subAccounts.cend(); ++it) {
        const QString sub = it.key().toLower();
        const QStringList &profiles = it.value();
        if (all || pusers.contains(sub)) {
            installTargeted = true;
            const ConsolePropagatedItems items(it.key(), true);
            for (const QStringList &list : {settings, schedules, sets, notifications, cleanup})
                if (!list.isEmpty())
                    items.apply(list.join(QStringLiteral("\r\n")), profiles);
            continue;
        }
        QVariantMap locks;
        if ((lockUsers.contains(sub) || lockUsers.contains(QStringLiteral("all"))) && !lockPositions.isEmpty()) {
            remoteTrace(QStringLiteral("Locks received on data pull for Settings : %1  User: %2").arg(lockPositions, it.key()));
            locks = ConsoleAdminLocks::lockSettings(lockPositions, true);
        } else if ((unlockUsers.contains(sub) || unlockUsers.contains(QStringLiteral("all"))) && !unlockPositions.isEmpty()) {
            remoteTrace(QStringLiteral("UnLocks received on data pull for Settings : %1  User: %2").arg(unlockPositions, it.key()));
            locks = ConsoleAdminLocks::lockSettings(unlockPositions, false);
        } else {
            remoteTrace(QStringLiteral("Skipping admin Propagation for user : %1").arg(it.key()));
            continue;
        }
        for (const QString &profile : profiles) {
            const ConsoleAdminLocks file(profile, it.key());
            file.merge(locks);
            file.tellApplicationPerKey(locks);
        }
    }
    if (!installLine.isEmpty() && installTargeted)
        ConsoleRemoteInstall::fromAdminItem(installLine, mParent);
}

// ---- The XML form ----

ConsoleParentPolicy::Parsed ConsoleParentPolicy::parseDocument(const QString &xml)
{
    Parsed parsed;
    // The service's reply: no document type, and no more kept than a few times its size.
    BoundedXmlReader bounded(xml);
    const QXmlStreamReader &reader = bounded.stream();
    QString user;
    int depth = 0;
    while (!bounded.atEnd()) {
        const auto token = bounded.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const QString name = reader.name().toString();
            QVariantMap attributes;
            qint64 bytes = 64 + 2 * name.size();
            for (const QXmlStreamAttribute &a : reader.attributes()) {
                attributes.insert(a.name().toString(), a.value().toString());
                bytes += 112 + 2 * (a.name().size() + a.value().size());
            }
            if (!bounded.hold(bytes))
                break;
            if (depth == 2 && name == QLatin1String("User")) {
                user = attributes.value(QStringLiteral("id")).toString();
                parsed[user];
            } else if (depth == 3 && !user.isNull()) {
                const QString type = attributes.value(QStringLiteral("type")).toString();
                if ((name == QLatin1String("DefaultBackupSet") || name == QLatin1String("LocalBackupSet")) &&
                    type == QLatin1String("bkpset"))
                    continue;
                QString key = name;
                if (name == QLatin1String("nxttrftime") || name == QLatin1String("email") || name == QLatin1String("mailnoti") ||
                    name == QLatin1String("freq"))
                    key += QLatin1Char('_') + attributes.value(QStringLiteral("bksetname")).toString();
                attributes.insert(QStringLiteral("key"), name);
                parsed[user].insert(key, attributes);
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == 2)
                user = QString();
            --depth;
        }
    }
    // A parse error keeps what was read before it.
    return parsed;
}

ConsoleParentPolicy::Grouped ConsoleParentPolicy::group(const QMap<QString, QVariantMap> &items)
{
    Grouped grouped;
    for (auto it = items.cbegin(); it != items.cend(); ++it) {
        const QString type = it.value().value(QStringLiteral("type")).toString();
        if (it.key() == QLatin1String("lock"))
            grouped.lock = it.value();
        else if (type == QLatin1String("set"))
            grouped.set.insert(it.key(), it.value());
        else if (type == QLatin1String("sch"))
            grouped.sch.insert(it.key(), it.value());
        else if (type == QLatin1String("bkpset_mac"))
            grouped.bck.insert(it.key(), it.value());
        else if (type == QLatin1String("noti"))
            grouped.noti.insert(it.key(), it.value());
        else if (type == QLatin1String("arch_cleanup"))
            grouped.cleanup.insert(it.key(), it.value());
        else if (type == QLatin1String("install"))
            grouped.install.append(it.value());
    }
    return grouped;
}

void ConsoleParentPolicy::applyDocument(const QString &encoded, const QString &subAccount, const QString &profile) const
{
    const auto text = decode(encoded);
    if (!text) {
        remoteTrace(QStringLiteral("Admin Console Propagation Data of user %1 could not be decoded").arg(subAccount));
        return;
    }
    applyDocumentText(*text, subAccount, profile);
}

void ConsoleParentPolicy::applyDocumentText(const QString &xml, const QString &subAccount, const QString &profile) const
{
    const Parsed parsed = parseDocument(xml);
    const QString newInstall = configured("NewInstall");
    const auto found = parsed.constFind(subAccount.toLower());
    if (found != parsed.cend()) {
        const Grouped policy = group(found.value());
        remoteTrace(QStringLiteral("Admin Console Propagation Data pulled for user : %1 profile: %2\nData : %3")
                        .arg(subAccount, profile, xml));
        applyGrouped(subAccount, policy, profile);
        if (!policy.install.isEmpty()) {
            QVariantList installItems;
            for (const QVariantMap &item : policy.install)
                installItems.append(item);
            remoteTrace(QStringLiteral("Admin Console Propagation Remote install Data pulled for parent account : %1 "
                                       "profile: %2\nData : %3")
                            .arg(mParent, profile,
                                 QString::fromUtf8(QJsonDocument::fromVariant(installItems).toJson(QJsonDocument::Compact))));
            const qint64 id = idOf(policy.install.first());
            if (!newInstall.isEmpty() && QFile::exists(newInstall)) {
                // A fresh installation already runs the newest version.
                ConsoleRemoteInstall::recordInstallId(mParent, id);
                QFile::remove(newInstall);
                remoteTrace(QStringLiteral("Skipping remoteInstall as new installation already performed"));
            } else if (ConsoleRemoteInstall::acceptInstallId(mParent, id)) {
                const QString count = configured("RemoteLoginCount");
                if (!count.isEmpty())
                    QFile::remove(count);
                remoteTrace(QStringLiteral("Installing app from admin propagation for parent account : %1").arg(mParent));
                ConsoleRemoteInstall::handOff(profile);
            }
        }
    }
    if (!newInstall.isEmpty())
        QFile::remove(newInstall);
}

void ConsoleParentPolicy::applyGrouped(const QString &sub, const Grouped &policy, const QString &profile) const
{
    const ConsolePropagationStore store(profile, sub, ConsolePropagationStore::Kind::AdminItems);
    const ConsoleAdminLocks locks(profile, sub);
    const auto tell = [&](const QString &key, const QString &value) {
        if (const auto services = RemoteEngineServices::installed())
            services->sendToProfile({{QStringLiteral("type"), QStringLiteral("RemoteManage")},
                                     {QStringLiteral("data"), QVariantMap{{key, value},
                                                                          {QStringLiteral("profile"), profile},
                                                                          {QStringLiteral("UserName"), sub}}}},
                                    100, profile, sub, false);
    };
    if (policy.lock)
        locks.write(ConsoleAdminLocks::lockState(policy.lock->value(QStringLiteral("value")).toString()));

    // Settings: every run tells the application, also with nothing new.
    QVariantMap changes;
    for (auto it = policy.set.cbegin(); it != policy.set.cend(); ++it)
        if (store.accept(it.key(), idOf(it.value())))
            changes.insert(it.key(), it.value().value(QStringLiteral("value")));
    if (!policy.set.isEmpty()) {
        const auto settings = ConsoleLocalSettings::forSession(profile, sub);
        if (changes.contains(QStringLiteral("lst_partexclude")))
            settings.applyPartialExclusions(changes.take(QStringLiteral("lst_partexclude")).toString());
        settings.applySettings(changes);
        tell(QStringLiteral("ChannelType"), QStringLiteral("Settings"));
    }

    // Schedules: the field is the key up to its first "_", tracked per set.
    QMap<QString, QVariantMap> sets;
    for (auto it = policy.sch.cbegin(); it != policy.sch.cend(); ++it) {
        const QString set = it.value().value(QStringLiteral("bksetname")).toString() == QLatin1String("LocalBackupSet")
                                ? QStringLiteral("LocalBackupSet")
                                : QStringLiteral("Default BackupSet");
        const QString field = it.key().section(QLatin1Char('_'), 0, 0);
        if (store.accept(field, idOf(it.value()), set))
            sets[set].insert(field, it.value().value(QStringLiteral("value")));
    }
    for (auto it = sets.cbegin(); it != sets.cend(); ++it) {
        QVariantMap fields = it.value();
        for (const auto &[from, to] : {QPair<QString, QString>{"misssch", "misssch_mac"}, QPair<QString, QString>{"desknoti", "desknoti_mac"}})
            if (fields.contains(from))
                fields.insert(to, fields.take(from));
        fields.insert(QStringLiteral("bksetname"), it.key() + QLatin1Char('_') + profile);
        if (fields.contains(QStringLiteral("freq")) && fields.value(QStringLiteral("freq")).toString().isEmpty())
            fields.remove(QStringLiteral("nxttrftime"));
        ConsoleScheduleItems(profile, sub).apply(QVariantList{fields});
        tell(QStringLiteral("ChannelType"), QStringLiteral("Scheduler"));
    }

    for (auto it = policy.bck.cbegin(); it != policy.bck.cend(); ++it) {
        const QString type = it.key() == QLatin1String("DefaultBackupSet") ? QStringLiteral("OnlineBackupSet") : QStringLiteral("LocalBackupSet");
        if (!store.accept(it.key(), idOf(it.value())))
            continue;
        const QString flagged = it.value().value(QStringLiteral("value")).toString();
        if (!flagged.isEmpty())
            ConsoleBackupSetMerge::updateBackupsetFromPropagation(flagged, type, profile, sub, true);
        tell(QStringLiteral("PropChannelType"), type);
    }

    for (auto it = policy.noti.cbegin(); it != policy.noti.cend(); ++it)
        if (store.accept(it.key(), idOf(it.value())))
            locks.storeNotificationSwitch(it.value().value(QStringLiteral("value")));

    if (!policy.cleanup.isEmpty()) {
        QVariantMap cleanup;
        for (auto it = policy.cleanup.cbegin(); it != policy.cleanup.cend(); ++it)
            if (store.accept(it.key(), idOf(it.value())))
                cleanup.insert(it.key(), it.value().value(QStringLiteral("value")));
        ConsoleLocalSettings::forSession(profile, sub).applyCleanup(cleanup);
    }
    locks.tellApplicationAllTabs();
}
