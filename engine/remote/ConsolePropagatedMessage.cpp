#include "engine/remote/ConsolePropagatedMessage.h"

#include "engine/foundation/ProfileFiles.h"
#include "engine/remote/ConsoleAdminLocks.h"
#include "engine/remote/ConsoleBackupSetMerge.h"
#include "engine/remote/ConsoleLocalSettings.h"
#include "engine/remote/ConsoleSettingsItem.h"
#include "engine/remote/ConsolePropagationStore.h"
#include "engine/remote/ConsoleWebsockPropagation.h"
#include "engine/remote/RemoteTrace.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace {

QVariantMap decoded(const QVariantMap &record)
{
    QVariantMap out;
    for (auto it = record.cbegin(); it != record.cend(); ++it) {
        const QJsonDocument document = QJsonDocument::fromJson(it.value().toString().toUtf8());
        out.insert(it.key(), document.isObject() ? QVariant(document.object().toVariantMap()) : it.value());
    }
    return out;
}

bool isStamped(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap && value.toMap().contains(QStringLiteral("time"));
}

qint64 timeOf(const QVariant &value)
{
    return value.toMap().value(QStringLiteral("time")).toString().toLongLong();
}

QVariant valueOf(const QVariant &value)
{
    return value.toMap().value(QStringLiteral("value"));
}

} // namespace

ConsolePropagatedMessage::ConsolePropagatedMessage(QString profile, QString account, QStringList groups)
    : mProfile(std::move(profile)), mAccount(std::move(account)), mGroups(std::move(groups))
{
}

bool ConsolePropagatedMessage::isPropagated(const QVariantMap &message)
{
    return message.contains(QStringLiteral("grp")) || message.contains(QStringLiteral("cname"));
}

bool ConsolePropagatedMessage::isMeantForAccount(const QVariantMap &message) const
{
    const QString type = message.value(QStringLiteral("channeltype")).toString();
    const QStringList names = message.contains(QStringLiteral("cname"))
                                  ? message.value(QStringLiteral("cname")).toString().split(QLatin1Char(','))
                                  : QStringList();
    QSet<QString> groups;
    if (message.contains(QStringLiteral("grp")))
        for (const QString &group : message.value(QStringLiteral("grp")).toString().split(QLatin1Char(',')))
            groups.insert(group);
    remoteTrace(QStringLiteral("Inside Parse Propagation: Recieved group names : %1 \n for   User: %2 Profile: %3  group: %4")
                    .arg(QStringList(groups.cbegin(), groups.cend()).join(QLatin1Char(',')), mAccount, mProfile,
                         message.value(QStringLiteral("grp")).toString()));
    remoteTrace(QStringLiteral("Inside Parse Propagation: Current user groups : %1 \n for   User: %2 Profile: %3  group: %4")
                    .arg(mGroups.join(QLatin1Char(',')), mAccount, mProfile, message.value(QStringLiteral("grp")).toString()));
    // Account names travel in lower case.
    for (const QString &name : names)
        if (name.compare(mAccount, Qt::CaseInsensitive) == 0)
            return true;
    if (groups.contains(QStringLiteral("all")))
        return true;
    for (const QString &group : mGroups)
        if (groups.contains(group))
            return true;
    return groups.contains(QString()) && type == QLatin1String("lockinfo");
}

std::optional<QVariantMap> ConsolePropagatedMessage::parse(const QVariantMap &message) const
{
    const QString type = message.value(QStringLiteral("channeltype")).toString();
    const QVariantList content = message.value(QStringLiteral("content")).toList();
    const QVariantMap first = content.isEmpty() ? QVariantMap() : content.first().toMap();
    std::optional<QVariantMap> result;

    if (isMeantForAccount(message)) {
        const bool admin = message.value(QStringLiteral("isAdmin")).toBool();
        remoteTrace(QStringLiteral("Websocket Propagation Data : %1 \n for   User: %2 Profile: %3  group: %4")
                        .arg(QString::fromUtf8(QJsonDocument::fromVariant(message).toJson(QJsonDocument::Compact)),
                             mAccount, mProfile, message.value(QStringLiteral("grp")).toString()));
        const ConsolePropagationStore store(mProfile, mAccount, ConsolePropagationStore::Kind::WebSocket);
        const ConsoleAdminLocks locks(mProfile, mAccount);
        const auto locksNow = locks.read();
        const auto accepted = [&](const QString &key, const QVariant &value, const QString &storeSet,
                                  const QString &lockName, const QString &lockSet) {
            return isStamped(value) && store.accept(key, timeOf(value), storeSet) &&
                   (admin || ConsoleAdminLocks::accepts(locksNow, lockName, lockSet));
        };
        if (type == QLatin1String("policy")) {
            ConsoleWebsockPropagation(mProfile, mAccount).apply(message, true);
            return std::nullopt;
        }
        if (content.isEmpty() || content.first().typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        const QVariantMap record = decoded(first);
        QVariantMap out;
        if (type == QLatin1String("scheduler")) {
            if (valueOf(record.value(QStringLiteral("freq"))).toString() == QLatin1String("Hourly"))
                return std::nullopt;
            // Refused keys are left out: their stamped form would read as an empty value.
            QVariantMap d;
            for (const char *kept : {"misssch_mac", "desknoti_mac"})
                if (record.contains(QLatin1String(kept))) {
                    const QVariant value = record.value(QLatin1String(kept));
                    d.insert(QLatin1String(kept), isStamped(value) ? valueOf(value) : value);
                }
            const QString set = record.value(QStringLiteral("bksetname")).toString() + QLatin1Char('_') + mProfile;
            d.insert(QStringLiteral("bksetname"), set);
            const QString lockSet = set.contains(QLatin1String("Default BackupSet")) ? QStringLiteral("DefaultBackupSet")
                                                                                     : QStringLiteral("LocalBackupSet");
            for (auto it = record.cbegin(); it != record.cend(); ++it) {
                if (it.key() == QLatin1String("bksetname") || it.key() == QLatin1String("misssch_mac") ||
                    it.key() == QLatin1String("desknoti_mac"))
                    continue;
                const QString lockName = it.key() == QLatin1String("mailnoti") ? QStringLiteral("email") : it.key();
                if (accepted(it.key(), it.value(), set, lockName, lockSet)) {
                    d.insert(it.key(), valueOf(it.value()));
                    out.insert(QStringLiteral("content"), QVariantList{d});
                }
            }
        } else if (type == QLatin1String("settings")) {
            QVariantMap d;
            for (auto it = record.cbegin(); it != record.cend(); ++it)
                if (accepted(it.key(), it.value(), {}, it.key(), {})) {
                    d.insert(it.key(), valueOf(it.value()));
                    QVariantMap shown = d;
                    if (shown.contains(QStringLiteral("lst_partexclude")))
                        shown.insert(QStringLiteral("lst_partexclude"),
                                     mergePartialExclusions(shown.value(QStringLiteral("lst_partexclude")).toString()));
                    out.insert(QStringLiteral("content"), shown);
                }
        } else if (type == QLatin1String("lockinfo")) {
            for (auto it = record.cbegin(); it != record.cend(); ++it)
                if (isStamped(it.value()) && store.accept(it.key(), timeOf(it.value())))
                    applyLock(valueOf(it.value()).toString());
            return std::nullopt;
        } else if (type == QLatin1String("archivecleanup")) {
            QVariantMap d;
            for (auto it = record.cbegin(); it != record.cend(); ++it)
                if (accepted(it.key(), it.value(), {}, QStringLiteral("arch_cleanup"), {})) {
                    d.insert(it.key(), valueOf(it.value()));
                    out.insert(QStringLiteral("content"), d);
                }
        } else if (type == QLatin1String("startstop")) {
            out = message;
            QVariantMap d;
            bool any = false;
            for (auto it = record.cbegin(); it != record.cend(); ++it) {
                if (!accepted(it.key(), it.value(), {}, it.key(), {}))
                    continue;
                any = true;
                const QVariantMap install = record.value(QStringLiteral("install")).toMap();
                if (!install.value(QStringLiteral("machines")).toString().split(QLatin1Char(',')).first().isEmpty()) {
                    if (out.contains(QStringLiteral("grp")))
                        out.insert(QStringLiteral("grp"), QString());
                } else {
                    d.insert(it.key(), valueOf(it.value()));
                    out.insert(QStringLiteral("content"), d);
                }
            }
            if (!any)
                out.clear();
        } else if (type == QLatin1String("defaultbackupset") || type == QLatin1String("localbackupset")) {
            if (message.value(QStringLiteral("type")).toString() != QLatin1String("mac"))
                return std::nullopt;
            const bool online = record.value(QStringLiteral("bkpsetname")).toString() == QLatin1String("Default BackupSet_MAC");
            const QString setKey = online ? QStringLiteral("DefaultBackupSet") : QStringLiteral("LocalBackupSet");
            const QString lockSet = online ? QStringLiteral("Default BackupSet") : QStringLiteral("LocalBackupSet");
            for (auto it = record.cbegin(); it != record.cend(); ++it) {
                if (it.key() == QLatin1String("bkpsetname") || !isStamped(it.value()))
                    continue;
                // One refused key drops the whole set: half a set change would lose paths.
                if (!store.accept(setKey, timeOf(it.value()), setKey))
                    return std::nullopt;
                if (!admin && !ConsoleAdminLocks::accepts(locksNow, lockSet, {}))
                    return std::nullopt;
                const QString setType = type == QLatin1String("defaultbackupset") ? QStringLiteral("OnlineBackupSet")
                                                                                  : QStringLiteral("LocalBackupSet");
                const QVariant setContent = record.value(QStringLiteral("bkpcontent"));
                const QVariant changeSet = isStamped(setContent) ? valueOf(setContent) : setContent;
                out.insert(QStringLiteral("content"),
                           ConsoleBackupSetMerge::appendToExistingBackupset(changeSet, setType, type, mProfile, mAccount));
            }
        }
        if (!out.isEmpty())
            result = out;
    }

    if (type == QLatin1String("deletecomputer")) {
        QVariantMap out = result.value_or(QVariantMap());
        out.insert(QStringLiteral("channeltype"), type);
        if (!content.isEmpty() && content.first().typeId() == QMetaType::QVariantMap)
            out.insert(QStringLiteral("content"), first);
        return out;
    }
    if (!result)
        return std::nullopt;
    for (const char *key : {"channeltype", "grp", "cname"})
        if (message.contains(QLatin1String(key)) && !result->contains(QLatin1String(key)))
            result->insert(QLatin1String(key), message.value(QLatin1String(key)));
    result->insert(QStringLiteral("channeltype"), type);
    return result;
}

QString ConsolePropagatedMessage::mergePartialExclusions(const QString &consoleText) const
{
    QString text = consoleText;
    text.remove(QLatin1Char('\\'));
    const QStringList propagated = text.split(text.contains(QStringLiteral("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n"));
    const std::optional<QStringList> current = currentPartialExcludePaths();
    if (!current)
        return propagated.join(QStringLiteral("\r\n"));
    // A line is its name and a one-character flag; the console's line wins for its name.
    QSet<QString> names;
    for (const QString &line : propagated)
        if (!line.isEmpty())
            names.insert(line.chopped(1));
    QStringList merged = propagated;
    for (const QString &line : *current)
        if (!names.contains(line.chopped(1)))
            merged.append(line);
    return merged.join(QStringLiteral("\r\n"));
}

std::optional<QStringList> ConsolePropagatedMessage::currentPartialExcludePaths() const
{
    const auto settings = ConsoleLocalSettings::pathsFor(mProfile, mAccount);
    const QVariantMap root = ProfileFiles::readDictionary(settings.general.settings, mProfile);
    if (!root.contains(mAccount))
        return std::nullopt;
    QStringList lines;
    const QVariantMap current = root.value(mAccount).toMap().value(QStringLiteral("Partial File Exclusion")).toMap();
    for (auto it = current.cbegin(); it != current.cend(); ++it)
        lines.append(it.key() + QString::number(it.value().toLongLong()));
    return lines;
}

std::optional<QStringList> ConsolePropagatedMessage::currentFullExcludePaths() const
{
    const auto settings = ConsoleLocalSettings::pathsFor(mProfile, mAccount);
    const QVariantMap root = ProfileFiles::readDictionary(settings.general.settings, mProfile);
    if (!root.contains(mAccount))
        return std::nullopt;
    QStringList lines;
    const QVariantMap entry = root.value(mAccount).toMap();
    for (const char *key : {"User specified Exclusion", "User Profile Default Exclusion"}) {
        const QVariantMap current = entry.value(QLatin1String(key)).toMap();
        for (auto it = current.cbegin(); it != current.cend(); ++it)
            lines.append(it.key() + QString::number(it.value().toLongLong()));
    }
    return lines;
}

bool ConsolePropagatedMessage::isDefaultExclusion(const QString &path) const
{
    return ConsoleSettingsItem::isBuiltInExclusion(path,
                                                   ConsoleLocalSettings::pathsFor(mProfile, mAccount).home);
}

QStringList ConsolePropagatedMessage::mergeFullExcludePaths(const QStringList &consoleLines) const
{
    // A console folder line carries "/" before its flag; the stored line does not, so both are
    // compared without it and the console's line replaces the stored one of the same folder.
    const auto nameOf = [](const QString &line) {
        QString name = line.chopped(1);
        if (name.size() > 1 && name.endsWith(QLatin1Char('/')))
            name.chop(1);
        return name;
    };
    QSet<QString> names;
    for (const QString &line : consoleLines)
        if (!line.isEmpty())
            names.insert(nameOf(line));
    QStringList merged;
    for (const QString &line : currentFullExcludePaths().value_or(QStringList()))
        if (!line.isEmpty() && !names.contains(nameOf(line)))
            merged.append(line);
    for (const QString &line : consoleLines) {
        if (line.size() < 2)
            continue;
        const QString name = nameOf(line);
        if (isDefaultExclusion(name))
            continue;
        merged.append(name + line.right(1));
    }
    merged.removeDuplicates();
    return merged;
}

void ConsolePropagatedMessage::applyLock(const QString &lockString) const
{
    const ConsoleAdminLocks locks(mProfile, mAccount);
    const QVariantMap before = locks.read().value_or(QVariantMap());
    const QVariantMap after = ConsoleAdminLocks::lockState(lockString);
    if (!locks.write(after)) {
        remoteTrace(QStringLiteral("Lock details of user %1 profile %2 not written").arg(mAccount, mProfile));
        return;
    }
    // One refresh per lock that changed, so the application reloads only the tabs concerned.
    QVariantMap changed;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (before.value(it.key()).toLongLong() != it.value().toLongLong() || !before.contains(it.key()))
            changed.insert(it.key(), it.value());
    locks.tellApplicationPerKey(changed);
}
