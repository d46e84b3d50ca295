#include "engine/remote/ConsoleSettingsItem.h"

#include "engine/remote/ConsoleItemLine.h"
#include "engine/remote/ConsoleTreeView.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString text(const QVariantMap &item, const char *key)
{
    return item.value(QLatin1String(key)).toString();
}

// The value of the first of the keys the item carries (a later alias wins over the older name).
std::optional<QString> either(const QVariantMap &item, const char *preferred, const char *older)
{
    if (item.contains(QLatin1String(preferred)))
        return text(item, preferred);
    if (item.contains(QLatin1String(older)))
        return text(item, older);
    return std::nullopt;
}

} // namespace

bool ConsoleSettingsItem::applyToEntry(const QVariantMap &item, QVariantMap &entry)
{
    bool changed = false;
    auto set = [&](const QString &key, const QVariant &value) {
        entry.insert(key, value);
        changed = true;
    };
    // A number; texts the console sends, so "abc" gives 0 as its integer value.
    auto number = [&](const char *itemKey, const QString &key) {
        if (item.contains(QLatin1String(itemKey)))
            set(key, text(item, itemKey).toLongLong());
    };
    auto isOne = [&](const char *itemKey, const QString &key) {
        if (item.contains(QLatin1String(itemKey)))
            set(key, text(item, itemKey).toLongLong() == 1);
    };
    // Only "0" and "1" change these two.
    auto strictFlag = [&](const char *itemKey, const QString &key) {
        const QString value = text(item, itemKey);
        if (value == QLatin1String("0") || value == QLatin1String("1"))
            set(key, value == QLatin1String("1"));
    };

    number("cmb_7dayalert", QStringLiteral("BackupFailTextFieldValue"));
    isOne("chk_7dayalert", QStringLiteral("ScheduleBackupFailAlert"));
    if (item.contains(QStringLiteral("chk_blockprf")))
        set(QStringLiteral("blockProfile"), text(item, "chk_blockprf"));
    strictFlag("chk_pwroff", GeneralSettingsStore::kPowerAfterScheduledJob);
    // The monitor reads "AutoUpdate", "launchOnStartup" and "MonochromeMenuIcon" as integers.
    if (item.contains(QStringLiteral("chk_update")))
        set(QStringLiteral("AutoUpdate"), text(item, "chk_update").toLongLong() == 1 ? 1 : 0);
    strictFlag("chk_wake", QStringLiteral("SleepWakeupModeKey"));
    number("fail_val", QStringLiteral("NotifyFaiulreValue"));
    if (const auto icon = either(item, "chk_menuBarIcon", "use_menuicons"))
        set(QStringLiteral("MonochromeMenuIcon"), icon->toLongLong());
    if (const auto monitor = either(item, "chk_startMonitor", "start_monitor"))
        set(QStringLiteral("launchOnStartup"), monitor->toLongLong());
    if (const auto hidden = either(item, "chk_hiddenFiles", "show_hidden"))
        set(GeneralSettingsStore::kShowHiddenFiles, hidden->toLongLong() != 0);
    number("chk_multiupld", QStringLiteral("UploadMultipleFileChunksKey"));
    number("missing_val", QStringLiteral("NotifySpecialFailureValue"));
    isOne("notify_missing", QStringLiteral("NotifySpecialFailureState"));
    number("stop_schedule_backup_val", QStringLiteral("batteryPercent"));
    if (item.contains(QStringLiteral("stop_schedule_backup")))
        set(QStringLiteral("batteryButtonStatus"), text(item, "stop_schedule_backup").toLongLong() == 1 ? 1 : 0);
    return changed;
}

std::optional<GeneralSettingsStore::ContinuousProtection>
ConsoleSettingsItem::continuousProtection(const QVariantMap &item, const GeneralSettingsStore::ContinuousProtection &current)
{
    if (!item.contains(QStringLiteral("chk_cdp")) && !item.contains(QStringLiteral("cmb_cdp")))
        return std::nullopt;
    GeneralSettingsStore::ContinuousProtection wanted = current;
    if (item.contains(QStringLiteral("chk_cdp")))
        wanted.enabled = text(item, "chk_cdp") == QLatin1String("1");
    const QString frequency = text(item, "cmb_cdp");
    if (frequency == QLatin1String("10 Minutes"))
        wanted.frequency = 10;
    else if (frequency == QLatin1String("30 Minutes"))
        wanted.frequency = 30;
    else if (frequency == QLatin1String("60 Minutes"))
        wanted.frequency = 60;
    else if (frequency == QLatin1String("Real-time"))
        wanted.frequency = 1;
    else if (!item.contains(QStringLiteral("cmb_cdp")) && wanted.enabled)
        wanted.frequency = 1;
    return wanted;
}

// ---- Building ----

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// The integer text of a stored value, or the fallback when the key is missing.
QString integerText(const QVariantMap &map, const QString &key, const char *missing)
{
    const QVariant value = map.value(key);
    return value.isValid() ? QString::number(value.toLongLong()) : QLatin1String(missing);
}

// The stored value as it is (its kind kept), or the fallback text.
QVariant stored(const QVariantMap &map, const QString &key, const char *missing)
{
    const QVariant value = map.value(key);
    return value.isValid() ? value : QVariant(QLatin1String(missing));
}

QString flagOf(const QVariant &value)
{
    return value.toLongLong() != 0 ? QStringLiteral("1") : QStringLiteral("0");
}

QString exclusionLines(const QVariantMap &dictionary, const std::function<bool(const QString &)> &folderLine)
{
    QString lines;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        if (it.key().isEmpty())
            continue;
        lines += it.key() + (folderLine(it.key()) ? QStringLiteral("/") : QString()) + flagOf(it.value()) + kCrLf;
    }
    return lines;
}

} // namespace

QString ConsoleSettingsItem::fullExclusionLines(const QVariantMap &entry, const std::function<bool(const QString &)> &isFolder)
{
    const auto folder = [&](const QString &path) { return isFolder && isFolder(path); };
    return exclusionLines(entry.value(QStringLiteral("User specified Exclusion")).toMap(), folder) +
           exclusionLines(entry.value(QStringLiteral("User Profile Default Exclusion")).toMap(), folder);
}

QString ConsoleSettingsItem::partialExclusionLines(const QVariantMap &entry,
                                                   const std::function<bool(const QString &)> &isFolder,
                                                   const QStringList &reservedNames)
{
    return exclusionLines(entry.value(QStringLiteral("Partial File Exclusion")).toMap(), [&](const QString &name) {
        return isFolder && !reservedNames.contains(name) && isFolder(name);
    });
}

ConsoleSettingsItem::Pairs ConsoleSettingsItem::build(const QString &account, const Local &local, Kind kind)
{
    const QVariantMap &e = local.entry;
    const QVariantMap &bw = local.bandwidth;
    const bool cdpOn = local.continuousProtection.value(QStringLiteral("Enabled")).toString() == QLatin1String("1") &&
                       local.continuousProtection.value(QStringLiteral("Username")).toString() == account;
    QString cdpFrequency = QStringLiteral("Real-time");
    if (cdpOn) {
        const QString minutes = local.continuousProtection.value(QStringLiteral("Frequency")).toString();
        if (minutes == QLatin1String("10") || minutes == QLatin1String("30") || minutes == QLatin1String("60"))
            cdpFrequency = minutes + QStringLiteral(" Minutes");
    }
    const QVariant failDays = e.value(QStringLiteral("BackupFailTextFieldValue"));

    Pairs pairs;
    auto add = [&](const char *key, const QVariant &value) { pairs.append({QLatin1String(key), value}); };
    add("chk_cdp", cdpOn ? QStringLiteral("1") : QStringLiteral("0"));
    add("cmb_cdp", cdpFrequency);
    // The settings tab shows 2 days for an account that never chose.
    add("cmb_7dayalert", failDays.isValid() ? failDays.toString() : QStringLiteral("2"));
    add("chk_7dayalert", integerText(e, QStringLiteral("ScheduleBackupFailAlert"), "0"));
    add("chk_pwroff", integerText(e, GeneralSettingsStore::kPowerAfterScheduledJob, "0"));
    add("chk_wake", integerText(e, QStringLiteral("SleepWakeupModeKey"), "0"));
    add("chk_asksave", QStringLiteral("0"));
    add("chk_blockprf", QString());
    add("lst_fullexclude", fullExclusionLines(e, local.isFolder));
    add("lst_partexclude", partialExclusionLines(e, local.isFolder, local.reservedPartialNames));
    add("chk_update", integerText(e, QStringLiteral("AutoUpdate"), "0"));
    add("chk_autopause", bw.contains(QStringLiteral("EnableBandwidthThrottleKey"))
                             ? flagOf(bw.value(QStringLiteral("EnableBandwidthThrottleKey")))
                             : QStringLiteral("0"));
    add("slide_pcuse", stored(bw, QStringLiteral("BandwidthThrottleAutoPauseKey"), "25").toString());
    add("slide_pcnotuse", stored(bw, QStringLiteral("BandwidthThrottleForIdleKey"), "100"));
    add("slide_throttle", stored(bw, QStringLiteral("BandwidthThrottleKey"), "100"));
    add("txt_mpc", local.computerName);
    add("fail_val", integerText(e, QStringLiteral("NotifyFaiulreValue"), "5"));
    if (kind != Kind::Plain)
        add("verify_bkset", local.verifyText);
    add("stop_schedule_backup", integerText(e, QStringLiteral("batteryButtonStatus"), "0"));
    add("stop_schedule_backup_val", integerText(e, QStringLiteral("batteryPercent"), "20"));
    add("notify_missing", integerText(e, QStringLiteral("NotifySpecialFailureState"), "1"));
    add("missing_val", integerText(e, QStringLiteral("NotifySpecialFailureValue"), "5"));
    add("chk_multiupld", integerText(e, QStringLiteral("UploadMultipleFileChunksKey"), "1"));
    add("show_hidden", integerText(e, GeneralSettingsStore::kShowHiddenFiles, "0"));
    add("start_monitor", integerText(e, QStringLiteral("launchOnStartup"), "1"));
    add("exclude_hidden", integerText(e, QStringLiteral("enableExcludeHiddenFilesKey"), "1"));
    add("use_menuicons", integerText(e, QStringLiteral("MonochromeMenuIcon"), "0"));
    if (kind == Kind::RealDedup) {
        add("chk_optcpu", integerText(local.deduplication, QStringLiteral("OptimizeCpu"),
                                      local.optimizeCpuDefault ? "1" : "0"));
        add("dbversion", QStringLiteral("1.0.1"));
    }
    return pairs;
}

QVariantMap ConsoleSettingsItem::toDictionary(const Pairs &pairs)
{
    QVariantMap item;
    for (const auto &[key, value] : pairs)
        item.insert(key, value);
    return item;
}

QString ConsoleSettingsItem::toXml(const Pairs &pairs)
{
    QString xml = QStringLiteral("<item");
    for (const auto &[key, value] : pairs) {
        // The XML form of the polling flow never carried the dedup keys.
        if (key == QLatin1String("chk_optcpu") || key == QLatin1String("dbversion"))
            continue;
        xml += QStringLiteral(" %1=\"%2\"").arg(key, ConsoleTreeView::xmlEscapeCharacters(value.toString()));
    }
    return xml + QStringLiteral("/>");
}

// ---- Applying ----

QStringList ConsoleSettingsItem::defaultExclusionPaths(const QString &home)
{
    QStringList paths{QStringLiteral("/Library/Caches"), QStringLiteral("/Library/Logs")};
    for (const char *relative : {"/Library/Caches", "/Library/Cookies", "/Library/Logs", "/Library/Saved Application State",
                                 "/Library/VoiceTrigger/SAT", "/Library/Containers/com.apple.mail/Data/DataVaults"})
        paths.append(home + QLatin1String(relative));
    return paths;
}

bool ConsoleSettingsItem::isBuiltInExclusion(const QString &path, const QString &home)
{
    if (path == QLatin1String("/Library/Caches") || path == QLatin1String("/Library/Logs"))
        return true;
    // Any user's folder counts, not only this profile's: homes are taken to share the parent
    // folder of this profile's home (/home on a usual machine), one folder per user below it.
    QString homes = QFileInfo(QDir::cleanPath(home)).path();
    if (!homes.endsWith(QLatin1Char('/')))
        homes += QLatin1Char('/');
    if (home.isEmpty() || !path.startsWith(homes))
        return false;
    const QStringList parts = path.mid(homes.size()).split(QLatin1Char('/'));
    if (parts.size() != 3 || parts.at(0).isEmpty() || parts.at(1) != QLatin1String("Library"))
        return false;
    for (const char *name : {"Caches", "Cookies", "Logs", "Saved Application State"})
        if (parts.at(2) == QLatin1String(name))
            return true;
    return false;
}

std::optional<ConsoleSettingsItem::Exclusions> ConsoleSettingsItem::parseFullExclusions(const QString &text,
                                                                                         const QStringList &defaultPaths)
{
    if (text.isEmpty() || text == QLatin1String("0"))
        return std::nullopt;
    Exclusions result;
    for (const QString &line : text.split(kCrLf)) {
        if (line.size() < 2)
            continue;
        QString path = line.chopped(1);
        if (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        const int value = line.back() == QLatin1Char('1') ? 1 : 0;
        (defaultPaths.contains(path) ? result.defaults : result.user).insert(path, value);
    }
    return result;
}

std::optional<QVariantMap> ConsoleSettingsItem::parsePartialExclusions(const QString &text)
{
    if (text.isEmpty() || text == QLatin1String("0"))
        return std::nullopt;
    QVariantMap names;
    for (const QString &line : text.split(kCrLf)) {
        if (line.size() < 2)
            continue;
        const QChar flag = line.back();
        if (flag != QLatin1Char('1') && flag != QLatin1Char('0'))
            continue;
        names.insert(line.chopped(1), flag == QLatin1Char('1') ? 1 : 0);
    }
    return names;
}

ConsoleSettingsItem::EntryChanges ConsoleSettingsItem::applyListsAndDelay(const QVariantMap &item, QVariantMap &entry,
                                                                          bool hasEntry, const QStringList &defaultPaths)
{
    EntryChanges changes;
    const QString startKey = QStringLiteral("StartBackupTimer");
    const QString delayKey = QStringLiteral("StartBackupTimerTextFieldValue");
    if (hasEntry) {
        if (item.contains(QStringLiteral("chk_cdpDelay"))) {
            const qint64 wanted = text(item, "chk_cdpDelay").toLongLong();
            changes.delay = wanted != entry.value(startKey).toLongLong();
            changes.timerDetails.insert(startKey, wanted);
            changes.timerDetails.insert(delayKey, entry.value(delayKey).toLongLong());
            entry.insert(startKey, wanted == 1);
        }
        if (item.contains(QStringLiteral("cmb_cdpDelay"))) {
            const qint64 wanted = text(item, "cmb_cdpDelay").toLongLong();
            changes.delay = changes.delay || wanted != entry.value(delayKey).toLongLong();
            changes.timerDetails.insert(delayKey, wanted);
            if (!changes.timerDetails.contains(startKey))
                changes.timerDetails.insert(startKey, entry.value(startKey).toLongLong());
            entry.insert(delayKey, wanted);
        }
        if (const auto monitor = either(item, "chk_startMonitor", "start_monitor"))
            changes.monitor = entry.contains(QStringLiteral("launchOnStartup")) &&
                              entry.value(QStringLiteral("launchOnStartup")).toLongLong() != monitor->toLongLong();
        if (item.contains(QStringLiteral("exclude_hidden"))) {
            const qint64 wanted = text(item, "exclude_hidden").toLongLong();
            const QString key = QStringLiteral("enableExcludeHiddenFilesKey");
            if (!entry.contains(key) || entry.value(key).toLongLong() != wanted) {
                entry.insert(key, wanted == 1);
                changes.hidden = true;
            }
        }
    }
    if (const auto full = parseFullExclusions(text(item, "lst_fullexclude"), defaultPaths)) {
        const QString userKey = QStringLiteral("User specified Exclusion");
        const QString defaultKey = QStringLiteral("User Profile Default Exclusion");
        changes.exclusions = entry.value(userKey).toMap() != full->user || entry.value(defaultKey).toMap() != full->defaults;
        entry.insert(userKey, full->user);
        entry.insert(defaultKey, full->defaults);
    }
    if (const auto partial = parsePartialExclusions(text(item, "lst_partexclude"))) {
        const QString key = QStringLiteral("Partial File Exclusion");
        changes.exclusions = changes.exclusions || entry.value(key).toMap() != *partial;
        entry.insert(key, *partial);
    }
    return changes;
}
