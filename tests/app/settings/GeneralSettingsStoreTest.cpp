#include "common/foundation/GeneralSettingsStore.h"
#include "common/platform/PropertyList.h"
#include "app/settings/SettingsSaveFlow.h"
#include "app/views/QVAlertPresenter.h"

#include "tests/support/LocalZone.h"
#include "tests/support/TestBundle.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <sys/stat.h>

namespace {
const QString kAccount = QStringLiteral("alice@example.com");

class GeneralSettingsStoreTest : public ::testing::Test {
protected:
    TestBundle bundle{MainBundle::Application::Windowed};
    GeneralSettingsStore::Paths paths{bundle.root() + "/settings/app.plist", bundle.root() + "/dedup.plist",
                                      bundle.root() + "/verify.plist", bundle.root() + "/cdp.plist"};
    GeneralSettingsStore store{paths, kAccount};

    void SetUp() override { QDir().mkpath(bundle.root() + "/settings"); }

    QVariantMap file(const QString &path) const { return PropertyList::readDictionary(path); }
    QVariantMap entry() const { return file(paths.settings).value(kAccount).toMap(); }
};

TEST_F(GeneralSettingsStoreTest, AnAccountWithoutAnEntryShowsTheDefaults)
{
    PropertyList::write(paths.settings, QVariantMap{{"someone@else", QVariantMap{{"AutoUpdate", 0}}}});
    const auto loaded = store.load();
    EXPECT_EQ(loaded.values, GeneralSettingsStore::Values());
    const GeneralSettingsStore::Values d = loaded.values;
    EXPECT_TRUE(d.sleepWakeup && d.scheduleBackupFailAlert && d.autoUpdate && d.launchOnStartup &&
                d.uploadMultipleFileChunks && d.notifySpecialFailureState);
    EXPECT_FALSE(d.monochromeMenuIcon || d.showHiddenFiles || d.batteryButtonStatus ||
                 d.powerAfterScheduledJob);
    EXPECT_EQ(d.backupFailDays, 2);
    EXPECT_EQ(d.notifyFailure, 5);
    EXPECT_EQ(d.notifySpecialFailureValue, 5);
    EXPECT_EQ(d.batteryPercent, 20);
}

TEST_F(GeneralSettingsStoreTest, FailureDaysOfZeroOrLessShowTwo)
{
    for (int stored : {0, -3}) {
        PropertyList::write(paths.settings,
                            QVariantMap{{kAccount, QVariantMap{{"BackupFailTextFieldValue", stored}}}});
        EXPECT_EQ(store.load().values.backupFailDays, 2) << stored;
    }
}

TEST_F(GeneralSettingsStoreTest, TopLevelPercentagesMoveIntoTheEntry)
{
    PropertyList::write(paths.settings, QVariantMap{{"NotifyFaiulreValue", 7},
                                                    {"NotifySpecialFailureValue", 9},
                                                    {kAccount, QVariantMap{{"AutoUpdate", 0}}}});
    const auto loaded = store.load();
    EXPECT_EQ(loaded.values.notifyFailure, 7);
    EXPECT_EQ(loaded.values.notifySpecialFailureValue, 9);
    EXPECT_EQ(loaded.traces.size(), 2);
    EXPECT_FALSE(file(paths.settings).contains("NotifyFaiulreValue"));
    EXPECT_FALSE(file(paths.settings).contains("NotifySpecialFailureValue"));
    ASSERT_TRUE(store.save(loaded.values));
    EXPECT_EQ(entry().value("NotifyFaiulreValue").toInt(), 7);
    EXPECT_EQ(entry().value("NotifySpecialFailureValue").toInt(), 9);
}

TEST_F(GeneralSettingsStoreTest, SaveWritesTheKeysInTheirFormsAndKeepsOthers)
{
    PropertyList::write(paths.settings,
                        QVariantMap{{"other@x", QVariantMap{{"AutoUpdate", 1}}},
                                    {kAccount, QVariantMap{{"AutomaticSync", true}, {"blockProfile", "1"}}}});
    GeneralSettingsStore::Values values;
    values.showHiddenFiles = true;
    values.autoUpdate = false;
    values.backupFailDays = -1;
    ASSERT_TRUE(store.save(values));
    const QVariantMap e = entry();
    EXPECT_TRUE(e.value("ShowHiddenFilesKey ").toBool());
    EXPECT_FALSE(e.contains("ShowHiddenFilesKey"));
    EXPECT_TRUE(e.contains("PowerAfterScheduledJob "));
    EXPECT_EQ(e.value("BackupFailTextFieldValue").toInt(), -1);
    for (const char *key : {"MonochromeMenuIcon", "launchOnStartup", "AutoUpdate", "batteryButtonStatus"})
        EXPECT_NE(e.value(key).typeId(), QMetaType::Bool) << key;
    EXPECT_EQ(e.value("AutoUpdate").toInt(), 0);
    EXPECT_EQ(e.value("launchOnStartup").toInt(), 1);
    EXPECT_TRUE(e.value("AutomaticSync").toBool());
    EXPECT_EQ(e.value("blockProfile").toString(), "1");
    EXPECT_TRUE(file(paths.settings).contains("other@x"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(paths.settings).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(GeneralSettingsStoreTest, StartBackupTimerIsConsumedAtOnce)
{
    PropertyList::write(paths.settings, QVariantMap{{kAccount, QVariantMap{{"StartBackupTimer", true}}}});
    PropertyList::write(paths.continuousProtection, QVariantMap{{"Enabled", "0"}});
    EXPECT_TRUE(store.load().startBackupTimer);
    EXPECT_FALSE(entry().value("StartBackupTimer").toBool());
    EXPECT_TRUE(entry().contains("StartBackupTimer"));
    EXPECT_EQ(file(paths.continuousProtection).value("Enabled").toString(), "0");
    EXPECT_FALSE(store.load().startBackupTimer);
}

TEST_F(GeneralSettingsStoreTest, ContinuousProtectionReadsOnlyThisAccountsSwitch)
{
    struct Case {
        QVariantMap file;
        bool enabled;
        int frequency;
    } cases[] = {
        {{{"Enabled", "1"}, {"Username", "other@x"}, {"Frequency", "30"}}, false, 1},
        {{{"Enabled", "1"}, {"Username", kAccount}, {"Frequency", "15"}}, true, 1},
        {{{"Enabled", "1"}, {"Username", kAccount}, {"Frequency", "60"}}, true, 60},
        {{{"Enabled", "0"}, {"Username", kAccount}, {"Frequency", "10"}}, false, 1},
    };
    for (const Case &c : cases) {
        PropertyList::write(paths.continuousProtection, c.file);
        const auto setting = store.continuousProtection();
        EXPECT_EQ(setting.enabled, c.enabled) << c.file.value("Frequency").toString().toStdString();
        EXPECT_EQ(setting.frequency, c.frequency);
    }
}

TEST_F(GeneralSettingsStoreTest, ContinuousProtectionSaveTellsTheEngineOnlyOfChanges)
{
    PropertyList::write(paths.continuousProtection,
                        QVariantMap{{"Enabled", "0"}, {"Frequency", "10"}, {"Extra", 3}});
    // On with real time: switch changed.
    EXPECT_TRUE(store.saveContinuousProtection({true, 1}));
    EXPECT_EQ(file(paths.continuousProtection).value("Frequency").toString(), "1");
    // Unchanged: nothing to tell.
    EXPECT_FALSE(store.saveContinuousProtection({true, 1}));
    // Interval only.
    EXPECT_TRUE(store.saveContinuousProtection({true, 30}));
    // Off keeps the old interval.
    EXPECT_TRUE(store.saveContinuousProtection({false, 1}));
    const QVariantMap saved = file(paths.continuousProtection);
    EXPECT_EQ(saved.value("Enabled").toString(), "0");
    EXPECT_EQ(saved.value("Frequency").toString(), "30");
    EXPECT_EQ(saved.value("Username").toString(), kAccount);
    EXPECT_EQ(saved.value("Extra").toInt(), 3);
}

TEST_F(GeneralSettingsStoreTest, VerifyScheduleIsRewrittenOnlyWhenItDiffers)
{
    const QDateTime first(QDate(2026, 3, 2), QTime(9, 15, 20));
    ASSERT_TRUE(store.writeDefaultVerifySchedule(first));
    GeneralSettingsStore::VerifySchedule schedule{"1", "Days",
                                                  QDateTime(QDate(2026, 3, 2), QTime(9, 15, 20))};
    // Same day, same values: nothing written.
    EXPECT_FALSE(store.saveVerifySchedule(schedule, first.addSecs(3600)));
    EXPECT_EQ(file(paths.verifySelection).value(kAccount).toMap().value("LastEnumeratedTime").toDateTime(),
              first);
    // A later day moves the time onto that day.
    const QDateTime later(QDate(2026, 3, 5), QTime(11, 0, 0));
    EXPECT_TRUE(store.saveVerifySchedule(schedule, later));
    QVariantMap e = file(paths.verifySelection).value(kAccount).toMap();
    EXPECT_EQ(e.value("EnumerationTime").toDateTime(), QDateTime(QDate(2026, 3, 5), QTime(9, 15, 20)));
    EXPECT_EQ(e.value("LastEnumeratedTime").toDateTime(), later);
    schedule.days = "4";
    EXPECT_TRUE(store.saveVerifySchedule(schedule, later.addSecs(5)));
    EXPECT_EQ(store.verifySchedule()->days, "4");
}

// Only the verify time's time of day is read back: saved on a day whose clock skips it (Los Angeles,
// 2026-03-08, 02:00-02:59) or shows it twice (2026-11-01, 01:00-01:59), by either writer, it stays
// the chosen time for the days after, and saving the same again that day writes nothing.
TEST_F(GeneralSettingsStoreTest, AVerifyTimeSavedOnADaylightSavingDayKeepsTheChosenTime)
{
    const LocalZone zone("America/Los_Angeles");
    const struct {
        const char *name;
        QDateTime now;
        QTime at;
        bool console;
    } cases[] = {
        {"skipped hour", QDateTime(QDate(2026, 3, 8), QTime(10, 0), QTimeZone(-7 * 3600)), QTime(2, 30),
         false},
        {"skipped hour, console", QDateTime(QDate(2026, 3, 8), QTime(10, 0), QTimeZone(-7 * 3600)),
         QTime(2, 30), true},
        {"hour shown twice", QDateTime(QDate(2026, 11, 1), QTime(10, 0), QTimeZone(-8 * 3600)), QTime(1, 30),
         false},
        {"plain day", QDateTime(QDate(2026, 3, 9), QTime(10, 0), QTimeZone(-7 * 3600)), QTime(2, 30), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(paths.verifySelection);
        const GeneralSettingsStore::VerifySchedule schedule{"2", "Days", QDateTime(QDate(2026, 1, 5), c.at)};
        const auto save = [&](const QDateTime &now) {
            return c.console ? store.saveVerifyScheduleWithFrequency(schedule, now)
                             : store.saveVerifySchedule(schedule, now);
        };
        ASSERT_TRUE(save(c.now));
        const QDateTime stored =
            file(paths.verifySelection).value(kAccount).toMap().value("EnumerationTime").toDateTime();
        ASSERT_TRUE(stored.isValid());
        const QString at = c.at.toString(Qt::ISODate);
        EXPECT_EQ(stored.toLocalTime().time().toString(Qt::ISODate), at)
            << qPrintable(stored.toUTC().toString(Qt::ISODate));
        EXPECT_EQ(store.verifySchedule()->time.time().toString(Qt::ISODate), at);
        EXPECT_FALSE(save(c.now.addSecs(60))) << "the same schedule again that day";
    }
}

class ScriptedAlerts : public QVAlertPresenter {
public:
    int answer = 1;
    QStringList messages;
    int present(const QVAlertRequest &request) override
    {
        messages.append(request.message);
        return answer;
    }
};

class SettingsSaveFlowTest : public GeneralSettingsStoreTest {
protected:
    ScriptedAlerts alerts;
    QList<QVariantMap> frames;
    QStringList posted;
    QString deviceId = "abcd1234";

    SettingsSaveFlow flow(SettingsSaveFlow::Context context)
    {
        context.profile = "alice";
        context.account = kAccount;
        SettingsSaveFlow::Hooks hooks;
        hooks.send = [this](const QVariantMap &f) { frames.append(f); };
        hooks.post = [this](const QString &name) { posted.append(name); };
        hooks.deviceId = [this] { return deviceId; };
        hooks.alerts = &alerts;
        return SettingsSaveFlow(store, context, hooks);
    }
    QStringList types() const
    {
        QStringList out;
        for (const QVariantMap &f : frames) {
            const QString channel = f.value("data").toMap().value("ChannelType").toString();
            out.append(f.value("type").toString() + (channel.isEmpty() ? "" : ":" + channel));
        }
        return out;
    }
};

TEST_F(SettingsSaveFlowTest, SaveSendsItsMessagesInOrder)
{
    PropertyList::write(paths.deduplication,
                        QVariantMap{{"deduplicationEnabled", true}, {"OptimizeCpu", false}});
    SettingsSaveFlow::Context context;
    context.vornUser = true;
    context.optimizeCpuVisible = true;
    SettingsSaveFlow::Form form;
    form.optimizeCpu = true;
    form.continuousProtection = {true, 10};
    EXPECT_EQ(flow(context).saveSettings(form), SettingsSaveFlow::Outcome::Saved);
    EXPECT_EQ(types(), QStringList({"DeduplicationState", "CDPTimer", "RemoteManage:archivecleanup",
                                    "RemoteManage:Settings"}));
    const QVariantMap dedup = frames.first().value("data").toMap();
    EXPECT_EQ(
        dedup,
        (QVariantMap{
            {"Profile", "alice"}, {"UserName", kAccount}, {"Deduplication", false}, {"DeviceId", deviceId}}));
    EXPECT_EQ(frames.at(1).value("data").toMap(),
              (QVariantMap{{"profileName", "alice"}, {"userName", kAccount}}));
    EXPECT_EQ(posted, QStringList{"ReloadPreferences"});
    EXPECT_FALSE(file(paths.deduplication).value("deduplicationEnabled").toBool());
    EXPECT_TRUE(file(paths.deduplication).value("OptimizeCpu").toBool());
    ASSERT_EQ(alerts.messages.size(), 1);
    EXPECT_TRUE(alerts.messages.first().startsWith("Your online backup set will be scanned"));
}

TEST_F(SettingsSaveFlowTest, NoToTheRunningBackupAbandonsTheWholeSave)
{
    PropertyList::write(paths.deduplication, QVariantMap{{"deduplicationEnabled", true}});
    SettingsSaveFlow::Context context;
    context.vornUser = true;
    context.optimizeCpuVisible = true;
    context.backupRunning = true;
    alerts.answer = 0;
    SettingsSaveFlow::Form form;
    form.optimizeCpu = true;
    form.continuousProtection = {true, 10};
    EXPECT_EQ(flow(context).saveSettings(form), SettingsSaveFlow::Outcome::Abandoned);
    EXPECT_EQ(types(), QStringList{"RemoteManage:Settings"});
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(paths.settings));
    EXPECT_FALSE(QFileInfo::exists(paths.continuousProtection));
    EXPECT_TRUE(alerts.messages.first().startsWith("Backup is in progress."));
}

TEST_F(SettingsSaveFlowTest, ContinuousProtectionOfADedupAccountGetsTheNoticeNotTheQuestion)
{
    PropertyList::write(paths.deduplication, QVariantMap{{"deduplicationEnabled", true}});
    SettingsSaveFlow::Context context;
    context.optimizeCpuVisible = true;
    context.backupRunning = true;
    context.continuousProtectionOfDedupRunning = true;
    deviceId = QString(); // no device information: the file still changes, no message
    SettingsSaveFlow::Form form;
    form.optimizeCpu = true;
    form.saveButtonOn = false;
    EXPECT_EQ(flow(context).savePreferences(form), SettingsSaveFlow::Outcome::Saved);
    EXPECT_TRUE(alerts.messages.first().startsWith("Your online backup set"));
    EXPECT_EQ(types(), QStringList({"RemoteManage:archivecleanup", "RemoteManage:Settings"}));
    EXPECT_TRUE(file(paths.deduplication).value("OptimizeCpu").toBool());
}
} // namespace
