#include "tests/engine/remote/ConsoleFilesFixture.h"
#include "common/foundation/GeneralSettingsStore.h"
#include "engine/remote/ConsoleLocalSettings.h"

#include "tests/support/LocalZone.h"

#include <QTimeZone>

namespace {

class ConsoleLocalSettingsTest : public ConsoleFilesFixture {
protected:
    ConsoleLocalSettings settings(AccountType type = AccountType::Plain, bool realDedup = false) const
    {
        ConsoleLocalSettings s(profile, QLatin1String(kAccount), type, realDedup);
        s.setClock([this] { return now; });
        return s;
    }
    QVariantMap verifyEntry() const
    {
        return PropertyList::readDictionary(data() + QStringLiteral("/ConsoleUser/EnumerationVerifySelectionSettings.plist"))
            .value(QLatin1String(kAccount))
            .toMap();
    }
    QDateTime now = QDateTime(QDate(2026, 12, 15), QTime(11, 20, 5));
};

} // namespace

TEST_F(ConsoleLocalSettingsTest, AnItemReachesEveryFileAndTellsWhatChangedOnce)
{
    write(settingsFile(), QVariantMap{{kAccount, QVariantMap{{"launchOnStartup", 1}, {"kept", "yes"}}}});
    write(data() + QStringLiteral("/DaemonPreferences.plist"), QVariantMap{{"SKeyL", "x"}});
    const QString music = home + QStringLiteral("/Music");
    ASSERT_TRUE(QDir().mkpath(music));
    const QVariantMap item{{"chk_cdp", "1"},
                           {"cmb_cdp", "60 Minutes"},
                           {"chk_update", "1"},
                           {"lst_fullexclude", music + QStringLiteral("/1\r\n")},
                           {"lst_partexclude", "Temp1\r\n"},
                           {"exclude_hidden", "0"},
                           {"start_monitor", "0"},
                           {"slide_throttle", "70"},
                           {"chk_autopause", "1"},
                           {"cmb_cdpDelay", "20"},
                           {"verify_bkset", "00:06:30"},
                           {"verify_now", "1"},
                           {"txt_mpc", "desk"}};
    const auto s = settings(AccountType::Dedup);
    s.applySettings(item);

    const QVariantMap stored = entry();
    EXPECT_EQ(stored.value("kept").toString(), QStringLiteral("yes"));
    EXPECT_EQ(stored.value("AutoUpdate").toInt(), 1);
    EXPECT_EQ(stored.value("User specified Exclusion").toMap(), (QVariantMap{{music, 1}}));
    EXPECT_EQ(stored.value("Partial File Exclusion").toMap(), (QVariantMap{{"Temp", 1}}));
    EXPECT_EQ(stored.value("StartBackupTimerTextFieldValue").toInt(), 20);
    const auto protection = GeneralSettingsStore(s.paths().general, QLatin1String(kAccount)).continuousProtection();
    EXPECT_TRUE(protection.enabled);
    EXPECT_EQ(protection.frequency, 60);
    const QVariantMap bandwidth = PropertyList::readDictionary(s.paths().bandwidth);
    EXPECT_EQ(bandwidth.value(kAccount).toMap().value("BandwidthThrottleKey").toString(), QStringLiteral("70"));
    EXPECT_EQ(bandwidth.value("SKeyL").toString(), QStringLiteral("x"));
    EXPECT_EQ(verifyEntry().value("EnumerationFrequency").toString(), QStringLiteral("Hours"));
    EXPECT_EQ(followUp->calls, (QStringList{"cdp", "monitor", "exclusions+dedup", "bandwidth", "name desk", "enumerate", "timer"}));
    // The delayed start is off: the application hears of the new interval.
    ASSERT_EQ(notes->toApplications.size(), 1);
    EXPECT_EQ(notes->toApplications.first().second.value("data").toMap().value("settingType").toString(), QStringLiteral("newCDP"));

    EXPECT_EQ(PropertyList::readDictionary(homes.path() + QStringLiteral("/engine/MultiplePCState.plist"))
                  .value(kAccount).toMap().value("MultipleMacFolderName").toString(),
              QStringLiteral("desk"));

    // The same item again changes nothing that is followed (the stored name is not sent to the
    // service again), but the bandwidth is sent again.
    followUp->calls.clear();
    QVariantMap again = item;
    again.remove("verify_now");
    s.applySettings(again);
    EXPECT_EQ(followUp->calls, QStringList{"bandwidth"});
    // An account without deduplication stores a new name but does not run the service's update.
    settings(AccountType::Plain).applySettings({{"txt_mpc", "laptop"}});
    EXPECT_FALSE(followUp->calls.contains(QStringLiteral("name laptop")));
    EXPECT_EQ(PropertyList::readDictionary(homes.path() + QStringLiteral("/engine/MultiplePCState.plist"))
                  .value(kAccount).toMap().value("MultipleMacFolderName").toString(),
              QStringLiteral("laptop"));
}

TEST_F(ConsoleLocalSettingsTest, WithoutAnEntryOnlyTheListsAreStored)
{
    const auto s = settings();
    // No settings file: nothing is written.
    s.applySettings({{"chk_update", "1"}, {"lst_partexclude", "Temp1\r\n"}});
    EXPECT_FALSE(QFileInfo::exists(settingsFile()));

    write(settingsFile(), QVariantMap{{"other", QVariantMap{{"AutoUpdate", 0}}}});
    s.applySettings({{"chk_update", "1"},
                     {"lst_fullexclude", home + QStringLiteral("/Library/Caches1\r\n/data0\r\n")},
                     {"lst_partexclude", "0"}});
    const QVariantMap stored = entry();
    EXPECT_FALSE(stored.contains("AutoUpdate"));
    EXPECT_FALSE(stored.contains("Partial File Exclusion"));
    // The profile's default list decides where a path goes.
    EXPECT_EQ(stored.value("User Profile Default Exclusion").toMap(), (QVariantMap{{home + QStringLiteral("/Library/Caches"), 1}}));
    EXPECT_EQ(stored.value("User specified Exclusion").toMap(), (QVariantMap{{"/data", 0}}));
}

TEST_F(ConsoleLocalSettingsTest, TheSettingsItemIsBuiltFromTheProfilesFiles)
{
    write(settingsFile(), QVariantMap{{kAccount, QVariantMap{{"AutoUpdate", 1}, {"Partial File Exclusion", QVariantMap{{"Temp", 1}}}}}});
    const QVariantMap item = settings(AccountType::Dedup).settingsItem(false).toMap();
    EXPECT_EQ(item.size(), 27);
    EXPECT_EQ(item.value("chk_update").toString(), QStringLiteral("1"));
    EXPECT_EQ(item.value("lst_partexclude").toString(), QStringLiteral("Temp1\r\n"));
    // No verify entry: two days at the current time.
    EXPECT_EQ(item.value("verify_bkset").toString(), QStringLiteral("02:11:20"));
    EXPECT_TRUE(settings().settingsItem(true).toString().startsWith(QStringLiteral("<item chk_cdp=\"0\" cmb_cdp=\"Real-time\"")));
}

TEST_F(ConsoleLocalSettingsTest, CleanupSettingsBothWays)
{
    const auto s = settings();
    EXPECT_EQ(s.cleanupItem(false).toMap(), QVariantMap());
    write(settingsFile(), QVariantMap{{kAccount, QVariantMap{{"mNumberOfDays", 30}, {"mPercentageOfFiles", 5}}}});

    s.applyCleanup({{"arch_cleanup_checked", 0}, {"freq_days", -1}, {"freq_percent", 0}});
    EXPECT_FALSE(entry().value("AutomaticSync").toBool());
    EXPECT_EQ(entry().value("mNumberOfDays").toInt(), 30);
    EXPECT_EQ(entry().value("mPercentageOfFiles").toInt(), 0);
    s.applyCleanup({{"arch_cleanup_checked", "true"}, {"freq_days", "12"}});
    EXPECT_TRUE(entry().value("AutomaticSync").toBool());
    EXPECT_EQ(entry().value("mNumberOfDays").toInt(), 12);

    EXPECT_EQ(s.cleanupItem(true).toString(), QStringLiteral("<item arch_cleanup_checked=\"1\" freq_days=\"12\" freq_percent=\"0\"/>"));
    EXPECT_EQ(s.cleanupItem(false).toMap().size(), 3);
    ASSERT_EQ(notes->toApplications.size(), 2);
    EXPECT_EQ(notes->toApplications.first().first, profile);
    EXPECT_EQ(notes->toApplications.first().second.value("data").toMap().value("ChannelType").toString(),
              QStringLiteral("archivecleanup"));
}

TEST_F(ConsoleLocalSettingsTest, VerifySettingReadsWritesOnceAndReportsBack)
{
    const auto s = settings();
    EXPECT_EQ(s.verifyText(), QStringLiteral("02:11:20"));
    EXPECT_TRUE(s.applyVerifyText(QStringLiteral("00:06:30")));
    QVariantMap stored = verifyEntry();
    EXPECT_EQ(stored.value("EnumerationFrequency").toString(), QStringLiteral("Hours"));
    EXPECT_EQ(stored.value("VerifySelection").toString(), QStringLiteral("6"));
    EXPECT_EQ(stored.value("EnumerationTime").toDateTime(), QDateTime(now.date(), QTime(6, 30)));
    EXPECT_EQ(s.verifyText(), QStringLiteral("00:06:30"));
    EXPECT_FALSE(s.applyVerifyText(QStringLiteral("00:06:30")));

    EXPECT_TRUE(s.applyVerifyText(QStringLiteral("03:14:00")));
    stored = verifyEntry();
    EXPECT_EQ(stored.value("EnumerationFrequency").toString(), QStringLiteral("Days"));
    EXPECT_EQ(stored.value("VerifySelection").toString(), QStringLiteral("3"));
    EXPECT_EQ(s.verifyText(), QStringLiteral("03:14:00"));
    for (const char *ignored : {"03:14", "1:2:3:4", ""})
        EXPECT_FALSE(s.applyVerifyText(QLatin1String(ignored))) << ignored;
}

// Los Angeles skips 02:00-02:59 on 2026-03-08: a verify time in that hour sent that day is taken and
// read back as sent, not refused for want of a moment that day.
TEST_F(ConsoleLocalSettingsTest, AVerifyTimeTheClockSkipsTodayIsKept)
{
    const LocalZone zone("America/Los_Angeles");
    now = QDateTime(QDate(2026, 3, 8), QTime(10, 0), QTimeZone(-7 * 3600));
    const auto s = settings();
    ASSERT_TRUE(s.applyVerifyText(QStringLiteral("02:02:30")));
    EXPECT_EQ(s.verifyText(), QStringLiteral("02:02:30"));
}

TEST_F(ConsoleLocalSettingsTest, PropagatedPartialExclusionsKeepTheStoredDefaultNames)
{
    write(settingsFile(), QVariantMap{{kAccount, QVariantMap{{"Partial File Exclusion", QVariantMap{{"Backups.backupdb", true}}}}}});
    const auto s = settings(AccountType::DedupDBFetch);
    s.applyPartialExclusions(QStringLiteral("Temp\\1\\nCache\\0\\nBackups.backupdb0\\nBadx"));
    EXPECT_EQ(entry().value("Partial File Exclusion").toMap(),
              (QVariantMap{{"Temp", true}, {"Cache", false}, {"Backups.backupdb", true}}));
    EXPECT_EQ(followUp->calls, QStringList{"exclusions+dedup"});
    // The same list again restarts nothing.
    s.applyPartialExclusions(QStringLiteral("Temp\\1\\nCache\\0"));
    EXPECT_EQ(followUp->calls.size(), 1);
}

TEST_F(ConsoleLocalSettingsTest, CpuOptimisationFlipsDeduplicationAndTellsTheEngine)
{
    const auto s = settings(AccountType::Dedup, true);
    const QString dedup = s.paths().general.deduplication;
    // The profile's own file, where its applications read and write it too.
    EXPECT_EQ(dedup, data() + QStringLiteral("/ConsoleUser/DeduplicationSetting.plist"));
    write(dedup, QVariantMap{{"OptimizeCpu", false}, {"deduplicationEnabled", true}});
    s.updateOptimizeCpu(QStringLiteral("x"));
    s.updateOptimizeCpu(QStringLiteral("0"));
    EXPECT_TRUE(followUp->calls.isEmpty());
    s.applySettings({{"chk_optcpu", "1"}});
    EXPECT_EQ(PropertyList::readDictionary(dedup), (QVariantMap{{"OptimizeCpu", true}, {"deduplicationEnabled", false}}));
    EXPECT_EQ(followUp->calls, QStringList{"dedup"});
    EXPECT_FALSE(followUp->dedup.value("Deduplication").toBool());
    // Not a real dedup account: the key is not applied.
    settings(AccountType::Dedup, false).applySettings({{"chk_optcpu", "0"}});
    EXPECT_EQ(followUp->calls.size(), 1);
}
