#include "tests/support/TestBundle.h"

#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/shell/QVSettingsMigration.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

const QString kAccount = QStringLiteral("alice");

QString path(const char *key, const QString &account = {})
{
    const QString value = ZPLocalizedString(QLatin1String(key));
    const QString p =
        StandardPath::standardize(account.isNull() ? value : StringFormat::format(value, {account}));
    QDir().mkpath(QFileInfo(p).absolutePath());
    return p;
}

TEST(QVSettingsMigration, VerifySelectionOfOlderVersions)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    struct Case {
        QVariant verify;
        const char *frequency;
        QVariant expected;
    } cases[] = {
        {QStringLiteral("5"), "Hours", QStringLiteral("1")},
        {QStringLiteral("2"), "Hours", QStringLiteral("2")},
        {QStringLiteral("0"), "Days", QStringLiteral("1")},
        {QStringLiteral("4"), "Days", QStringLiteral("4")},
    };
    const QString file = path("EnumerationVerifySelectionSettings", kAccount);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.verify.toString().toStdString() + c.frequency);
        const QVariantMap other{{QStringLiteral("VerifySelection"), QStringLiteral("7")}};
        ASSERT_TRUE(PropertyList::write(
            file, QVariantMap{{kAccount, QVariantMap{{QStringLiteral("VerifySelection"), c.verify},
                                                     {QStringLiteral("EnumerationFrequency"),
                                                      QLatin1String(c.frequency)},
                                                     {QStringLiteral("EnumerationTime"), 12}}},
                              {QStringLiteral("bob"), other}}));
        QVSettingsMigration::checkOverInstalationForVerifySelection(kAccount);
        const QVariantMap written = PropertyList::readDictionary(file);
        EXPECT_EQ(written.value(kAccount).toMap(),
                  (QVariantMap{{QStringLiteral("VerifySelection"), c.expected},
                               {QStringLiteral("EnumerationFrequency"), QStringLiteral("Days")},
                               {QStringLiteral("EnumerationTime"), 12}}));
        EXPECT_EQ(written.value(QStringLiteral("bob")).toMap(), other);
    }
}

TEST(QVSettingsMigration, WithoutAnAccountOnlyAnEmptySettingsFileIsMade)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    EXPECT_TRUE(QVSettingsMigration::lastSignedInAccount().isNull());
    QVSettingsMigration::bringIntoAccountForm({}, {});
    const QString settings = path("AppDefaultSettings");
    ASSERT_TRUE(QFileInfo::exists(settings));
    EXPECT_TRUE(PropertyList::readDictionary(settings).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path("NotificationDetailsRootFilePath", kAccount)));
}

TEST(QVSettingsMigration, TheOlderSharedFormGetsAnEntryPerAccount)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    const QVariantMap shared{{QStringLiteral("AutoUpdate"), 1},
                             {QStringLiteral("BackupFailTextFieldValue"), 3},
                             {QStringLiteral("MonochromeMenuIcon"), 0},
                             {QStringLiteral("PowerAfterScheduledJob "), 1},
                             {QStringLiteral("ScheduleBackupFailAlert"), 1},
                             {QStringLiteral("ShowHiddenFilesKey "), 0},
                             {QStringLiteral("SleepWakeupModeKey"), 1},
                             {QStringLiteral("launchOnStartup"), 1},
                             {QStringLiteral("unrelated"), 5}};
    ASSERT_TRUE(PropertyList::write(path("AppDefaultSettings"), shared));
    QVSettingsMigration::bringIntoAccountForm(kAccount, {});
    const QVariantMap entry =
        PropertyList::readDictionary(path("AppDefaultSettings")).value(kAccount).toMap();
    QVariantMap expected = shared;
    expected.remove(QStringLiteral("unrelated"));
    expected.insert(QStringLiteral("batteryPercent"), 20);
    expected.insert(QStringLiteral("batteryButtonStatus"), 0);
    EXPECT_EQ(entry, expected);

    // The notification cut-offs start off at 5 a.m. when the monitor knew none.
    const QVariantMap root = PropertyList::readDictionary(path("NotificationDetailsRootFilePath", kAccount));
    EXPECT_EQ(root.value(QStringLiteral("EnableCutoffTimeKey")), QVariant(false));
    EXPECT_EQ(root.value(QStringLiteral("LocalEnableCutoffTimeKey")), QVariant(false));
    EXPECT_TRUE(root.value(QStringLiteral("CutoffTimeKey")).toDateTime().isValid());
}

TEST(QVSettingsMigration, MissedJobsAndBatteryComeFromTheMonitorsOlderFiles)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    ASSERT_TRUE(PropertyList::write(path("AppDefaultSettings"),
                                    QVariantMap{{kAccount, QVariantMap{{QStringLiteral("AutoUpdate"), 1}}}}));
    ASSERT_TRUE(PropertyList::write(
        path("BatteryStatusDetails"),
        QVariantMap{{kAccount, QVariantMap{{QStringLiteral("batteryPercent"), 35},
                                           {QStringLiteral("batteryButtonStatus"), 1}}}}));
    ASSERT_TRUE(PropertyList::write(
        path("MonitorPreferenceFile"),
        QVariantMap{{kAccount, QVariantMap{{QStringLiteral("LocalstartMissedScheduleBackupKey"), false},
                                           {QStringLiteral("EnableCutoffTimeKey"), true}}}}));
    ASSERT_TRUE(PropertyList::write(path("NotificationDetailsFilePath", kAccount),
                                    QVariantMap{{QStringLiteral("notifyMe"), 1}}));
    QVSettingsMigration::bringIntoAccountForm(kAccount, {});
    const QVariantMap entry =
        PropertyList::readDictionary(path("AppDefaultSettings")).value(kAccount).toMap();
    EXPECT_EQ(entry.value(QStringLiteral("batteryPercent")).toInt(), 35);
    EXPECT_EQ(entry.value(QStringLiteral("batteryButtonStatus")).toInt(), 1);
    EXPECT_EQ(entry.value(QStringLiteral("AutoUpdate")).toInt(), 1);
    EXPECT_EQ(PropertyList::readDictionary(path("NotificationDetailsFilePath", kAccount))
                  .value(QStringLiteral("startMissedJobState")),
              QVariant(false));
    const QVariantMap root = PropertyList::readDictionary(path("NotificationDetailsRootFilePath", kAccount));
    EXPECT_EQ(root.value(QStringLiteral("EnableCutoffTimeKey")), QVariant(true));
    EXPECT_TRUE(root.value(QStringLiteral("CutoffTimeKey")).toDateTime().isValid());
}

} // namespace
