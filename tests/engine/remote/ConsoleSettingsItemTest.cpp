#include "common/foundation/GeneralSettingsStore.h"
#include "engine/remote/ConsoleSettingsItem.h"
#include "engine/remote/ConsoleItemLine.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using Kind = ConsoleSettingsItem::Kind;

// The "lst_partexclude" value of an XML item (the name matched without regard to case).
QString partialExclusionsOfXml(const QString &xml)
{
    const auto attributes = ConsoleItemLine::attributes(xml);
    if (!attributes)
        return {};
    for (auto it = attributes->cbegin(); it != attributes->cend(); ++it)
        if (it.key().compare(QLatin1String("lst_partexclude"), Qt::CaseInsensitive) == 0)
            return it.value().toString();
    return {};
}

QStringList xmlNames(const QString &xml)
{
    QStringList names;
    const QRegularExpression attribute(QStringLiteral(R"( ([a-z_0-9A-Z]+)=")"));
    for (auto it = attribute.globalMatch(xml); it.hasNext();)
        names.append(it.next().captured(1));
    return names;
}

const QStringList kXmlOrder{"chk_cdp",        "cmb_cdp",       "cmb_7dayalert",   "chk_7dayalert",
                            "chk_pwroff",     "chk_wake",      "chk_asksave",     "chk_blockprf",
                            "lst_fullexclude", "lst_partexclude", "chk_update",    "chk_autopause",
                            "slide_pcuse",    "slide_pcnotuse", "slide_throttle", "txt_mpc",
                            "fail_val",       "stop_schedule_backup", "stop_schedule_backup_val", "notify_missing",
                            "missing_val",    "chk_multiupld", "show_hidden",     "start_monitor",
                            "exclude_hidden", "use_menuicons"};

} // namespace

TEST(ConsoleSettingsItemTest, TheKeysAndTheirOrderFollowTheAccountKind)
{
    const ConsoleSettingsItem::Local local;
    const auto plain = ConsoleSettingsItem::build(QStringLiteral("a"), local, Kind::Plain);
    EXPECT_EQ(xmlNames(ConsoleSettingsItem::toXml(plain)), kXmlOrder);
    EXPECT_EQ(ConsoleSettingsItem::toDictionary(plain).size(), 26);

    QStringList withVerify = kXmlOrder;
    withVerify.insert(withVerify.indexOf(QStringLiteral("fail_val")) + 1, QStringLiteral("verify_bkset"));
    const auto other = ConsoleSettingsItem::build(QStringLiteral("a"), local, Kind::Other);
    EXPECT_EQ(xmlNames(ConsoleSettingsItem::toXml(other)), withVerify);
    EXPECT_EQ(ConsoleSettingsItem::toDictionary(other).size(), 27);

    // The dedup keys travel in the dictionary only.
    const auto dedup = ConsoleSettingsItem::build(QStringLiteral("a"), local, Kind::RealDedup);
    EXPECT_EQ(xmlNames(ConsoleSettingsItem::toXml(dedup)), withVerify);
    const QVariantMap dictionary = ConsoleSettingsItem::toDictionary(dedup);
    EXPECT_EQ(dictionary.size(), 29);
    EXPECT_EQ(dictionary.value("dbversion").toString(), QStringLiteral("1.0.1"));
}

TEST(ConsoleSettingsItemTest, StoredValuesAndTheDefaultsOfMissingOnes)
{
    ConsoleSettingsItem::Local empty;
    empty.optimizeCpuDefault = true;
    // Protection that names another account reads as off.
    empty.continuousProtection = {{"Enabled", "1"}, {"Frequency", "30"}, {"Username", "other"}};
    const QVariantMap defaults =
        ConsoleSettingsItem::toDictionary(ConsoleSettingsItem::build(QStringLiteral("a"), empty, Kind::RealDedup));

    ConsoleSettingsItem::Local stored;
    stored.continuousProtection = {{"Enabled", "1"}, {"Frequency", "30"}, {"Username", "a"}};
    stored.entry = {{"BackupFailTextFieldValue", 9},
                    {"ScheduleBackupFailAlert", true},
                    {GeneralSettingsStore::kPowerAfterScheduledJob, true},
                    {"SleepWakeupModeKey", false},
                    {"AutoUpdate", 1},
                    {"NotifyFaiulreValue", 12},
                    {"batteryButtonStatus", 1},
                    {"batteryPercent", 35},
                    {"NotifySpecialFailureState", false},
                    {"NotifySpecialFailureValue", 7},
                    {"UploadMultipleFileChunksKey", false},
                    {GeneralSettingsStore::kShowHiddenFiles, true},
                    {"launchOnStartup", 0},
                    {"enableExcludeHiddenFilesKey", false},
                    {"MonochromeMenuIcon", 1}};
    stored.bandwidth = {{"EnableBandwidthThrottleKey", 5}, {"BandwidthThrottleAutoPauseKey", 40},
                        {"BandwidthThrottleForIdleKey", 80}, {"BandwidthThrottleKey", 60}};
    stored.deduplication = {{"OptimizeCpu", false}};
    stored.computerName = QStringLiteral("desk");
    stored.verifyText = QStringLiteral("03:14:00");
    const QVariantMap built =
        ConsoleSettingsItem::toDictionary(ConsoleSettingsItem::build(QStringLiteral("a"), stored, Kind::RealDedup));

    struct Case {
        const char *key, *missing, *fromFile;
    };
    for (const Case &c : {Case{"chk_cdp", "0", "1"}, Case{"cmb_cdp", "Real-time", "30 Minutes"},
                          Case{"cmb_7dayalert", "2", "9"}, Case{"chk_7dayalert", "0", "1"}, Case{"chk_pwroff", "0", "1"},
                          Case{"chk_wake", "0", "0"}, Case{"chk_asksave", "0", "0"}, Case{"chk_blockprf", "", ""},
                          Case{"chk_update", "0", "1"}, Case{"chk_autopause", "0", "1"}, Case{"slide_pcuse", "25", "40"},
                          Case{"slide_pcnotuse", "100", "80"}, Case{"slide_throttle", "100", "60"},
                          Case{"txt_mpc", "", "desk"}, Case{"fail_val", "5", "12"}, Case{"verify_bkset", "", "03:14:00"},
                          Case{"stop_schedule_backup", "0", "1"}, Case{"stop_schedule_backup_val", "20", "35"},
                          Case{"notify_missing", "1", "0"}, Case{"missing_val", "5", "7"}, Case{"chk_multiupld", "1", "0"},
                          Case{"show_hidden", "0", "1"}, Case{"start_monitor", "1", "0"}, Case{"exclude_hidden", "1", "0"},
                          Case{"use_menuicons", "0", "1"}, Case{"chk_optcpu", "1", "0"}, Case{"dbversion", "1.0.1", "1.0.1"}}) {
        EXPECT_EQ(defaults.value(c.key).toString(), QLatin1String(c.missing)) << c.key;
        EXPECT_EQ(built.value(c.key).toString(), QLatin1String(c.fromFile)) << c.key;
    }
    // Two bandwidth values keep the kind they have in the file.
    EXPECT_NE(built.value("slide_throttle").typeId(), QMetaType::QString);
}

TEST(ConsoleSettingsItemTest, ExclusionLinesGoOutAndComeBack)
{
    const QVariantMap entry{{"User specified Exclusion", QVariantMap{{"/home/a/Music", 1}, {"/home/a/x.txt", 0}, {"", 1}}},
                            {"User Profile Default Exclusion", QVariantMap{{"/Library/Caches", true}}},
                            {"Partial File Exclusion", QVariantMap{{"QuarvelLocal", 1}, {"node_modules", 0}}}};
    const auto isFolder = [](const QString &path) {
        return path == QLatin1String("/home/a/Music") || path == QLatin1String("QuarvelLocal") ||
               path == QLatin1String("node_modules");
    };
    const QString full = ConsoleSettingsItem::fullExclusionLines(entry, isFolder);
    EXPECT_EQ(full, QStringLiteral("/home/a/Music/1\r\n/home/a/x.txt0\r\n/Library/Caches1\r\n"));
    EXPECT_EQ(ConsoleSettingsItem::partialExclusionLines(entry, isFolder, {QStringLiteral("QuarvelLocal")}),
              QStringLiteral("QuarvelLocal1\r\nnode_modules/0\r\n"));

    const auto parsed = ConsoleSettingsItem::parseFullExclusions(full + QStringLiteral("x\r\n\r\n"), {"/Library/Caches"});
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->user, (QVariantMap{{"/home/a/Music", 1}, {"/home/a/x.txt", 0}}));
    EXPECT_EQ(parsed->defaults, (QVariantMap{{"/Library/Caches", 1}}));
    EXPECT_FALSE(ConsoleSettingsItem::parseFullExclusions(QStringLiteral("0"), {}));
    EXPECT_FALSE(ConsoleSettingsItem::parseFullExclusions(QString(), {}));

    // A last character other than "1" or "0" skips the line.
    EXPECT_EQ(*ConsoleSettingsItem::parsePartialExclusions(QStringLiteral("Temp1\r\nCachex\r\nBuild0\r\n")),
              (QVariantMap{{"Temp", 1}, {"Build", 0}}));
}

TEST(ConsoleSettingsItemTest, XmlValuesAreEscapedAndKeepTheirLineBreaks)
{
    ConsoleSettingsItem::Local local;
    local.computerName = QStringLiteral("a\" b=\"<x>&");
    local.entry = {{"Partial File Exclusion", QVariantMap{{"one", 1}, {"two", 0}}}};
    const QString xml = ConsoleSettingsItem::toXml(ConsoleSettingsItem::build(QStringLiteral("a"), local, Kind::Plain));
    EXPECT_TRUE(xml.contains(QStringLiteral("txt_mpc=\"a&quot; b=&quot;&lt;x&gt;&amp;\""))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("lst_partexclude=\"one1\r\ntwo0\r\n\"")));
    EXPECT_EQ(xmlNames(xml).size(), 26);
    EXPECT_EQ(partialExclusionsOfXml(QStringLiteral("<item LST_PartExclude=\"a&amp;b1\"/>")),
              QStringLiteral("a&b1"));
    EXPECT_EQ(partialExclusionsOfXml(QStringLiteral("<item lst_partexclude=\"\"/>")), QString());
}

TEST(ConsoleSettingsItemTest, ListsDelayAndHiddenFilesChangeTheEntryOnce)
{
    const QStringList defaults{QStringLiteral("/Library/Caches")};
    const QVariantMap item{{"lst_fullexclude", "/home/a/Music/1\r\n/Library/Caches0\r\n"},
                           {"lst_partexclude", "Temp1\r\n"},
                           {"chk_cdpDelay", "1"},
                           {"cmb_cdpDelay", "15"},
                           {"exclude_hidden", "0"},
                           {"start_monitor", "0"}};
    QVariantMap entry{{"launchOnStartup", 1}, {"StartBackupTimerTextFieldValue", 5}};
    auto changes = ConsoleSettingsItem::applyListsAndDelay(item, entry, true, defaults);
    EXPECT_TRUE(changes.exclusions);
    EXPECT_TRUE(changes.hidden);
    EXPECT_TRUE(changes.delay);
    EXPECT_TRUE(changes.monitor);
    EXPECT_EQ(changes.timerDetails, (QVariantMap{{"StartBackupTimer", 1}, {"StartBackupTimerTextFieldValue", 15}}));
    EXPECT_EQ(entry.value("User specified Exclusion").toMap(), (QVariantMap{{"/home/a/Music", 1}}));
    EXPECT_EQ(entry.value("User Profile Default Exclusion").toMap(), (QVariantMap{{"/Library/Caches", 0}}));
    ConsoleSettingsItem::applyToEntry(item, entry);

    changes = ConsoleSettingsItem::applyListsAndDelay(item, entry, true, defaults);
    EXPECT_FALSE(changes.exclusions || changes.hidden || changes.delay || changes.monitor);

    // Without an entry only the lists are stored.
    QVariantMap fresh;
    changes = ConsoleSettingsItem::applyListsAndDelay(item, fresh, false, defaults);
    EXPECT_FALSE(changes.delay || changes.hidden);
    EXPECT_EQ(fresh.keys(), (QStringList{"Partial File Exclusion", "User Profile Default Exclusion", "User specified Exclusion"}));
}

TEST(ConsoleSettingsItemTest, TheProtectionIntervalFollowsTheSwitch)
{
    const GeneralSettingsStore::ContinuousProtection on{true, 30};
    struct Case {
        QVariantMap item;
        bool enabled;
        int frequency;
    };
    for (const Case &c : {Case{{{"chk_cdp", "1"}}, true, 1}, Case{{{"chk_cdp", "1"}, {"cmb_cdp", "10 Minutes"}}, true, 10},
                          Case{{{"cmb_cdp", "45 Minutes"}}, true, 30}, Case{{{"chk_cdp", "0"}}, false, 30}}) {
        const auto wanted = ConsoleSettingsItem::continuousProtection(c.item, on);
        ASSERT_TRUE(wanted);
        EXPECT_EQ(wanted->enabled, c.enabled);
        EXPECT_EQ(wanted->frequency, c.frequency) << c.item.firstKey().toStdString();
    }
}
