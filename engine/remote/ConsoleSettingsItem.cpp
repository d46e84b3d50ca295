#include "remote/ConsoleSettingsItem.h"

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
    return wanted;
}

QStringList ConsoleSettingsItem::keysNotApplied(const QVariantMap &item)
{
    QStringList keys;
    for (const char *key : {"lst_fullexclude", "lst_partexclude", "chk_autopause", "slide_pcuse", "slide_pcnotuse",
                            "slide_throttle", "txt_mpc", "verify_bkset", "verify_now", "chk_cdpDelay", "cmb_cdpDelay",
                            "chk_noti", "chk_optcpu", "exclude_hidden"})
        if (item.contains(QLatin1String(key)))
            keys.append(QLatin1String(key));
    return keys;
}
