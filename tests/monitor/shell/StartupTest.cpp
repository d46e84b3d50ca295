#include "tests/monitor/shell/MonitorTestSupport.h"

#include "monitor/shell/LoginItem.h"
#include "common/utility/ZPUtilityBase.h"

#include <QAction>

using namespace monitortest;

namespace {

class StartupTest : public MonitorFixture {};

// What the start-up leaves for the user: the scheduling state found in the status file shown on the
// menu and the tool tip, the status item usable, a leftover launch check gone.
TEST_F(StartupTest, TheMenuShowsTheSchedulingStateFoundAtStartUp)
{
    struct Case {
        const char *status;
        QString pauseItem, disableItem, tip;
    };
    const QString fullName = ZPLocalizedString(QStringLiteral("ApplicationFullName"));
    const Case cases[] = {
        {"2", QStringLiteral("Resume the scheduled job"), QStringLiteral("Disable all scheduled jobs"),
         QStringLiteral("Scheduled backup is paused")},
        {"0", QStringLiteral("Pause the scheduled job"), QStringLiteral("Enable all scheduled jobs"), QString()},
        {"1", QStringLiteral("Pause the scheduled job"), QStringLiteral("Disable all scheduled jobs"), fullName},
    };
    signIn();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        writeText(path("SchedulerStatusInfoPath"), c.status);
        item = RecordingStatusItem();
        makeController();
        const QString launchCheck =
            controller->pathForApplicationFile(MonitorFile::ApplicationRootFolderPath) +
            QStringLiteral("/autoLaunchCheckfile.txt");
        writeText(launchCheck, "1");
        controller->awakeFromNib();
        EXPECT_EQ(controller->itemWithTag(VurivevAzoveriController::TagPauseResume)->text(), c.pauseItem);
        EXPECT_EQ(controller->itemWithTag(VurivevAzoveriController::TagDisableAll)->text(), c.disableItem);
        if (!c.tip.isNull()) {
            EXPECT_TRUE(item.tip.startsWith(c.tip)) << item.tip.toStdString();
        }
        EXPECT_TRUE(item.enabled);
        EXPECT_EQ(item.shownMenu, controller->mainMenu());
        EXPECT_FALSE(QFile::exists(launchCheck));
    }
}

// An older release's preferences file is copied to the account's own file once, never over it.
class PreferencesCopyTest : public MonitorFixture {
protected:
    QVariantMap bundleOverrides() const override
    {
        return {{QStringLiteral("ApplicationPrefOldFilePath"), QStringLiteral("~/old/Preferences.plist")},
                {QStringLiteral("ApplicationPrefNewFilePath"), QStringLiteral("~/new/%@/Preferences.plist")}};
    }
};

TEST_F(PreferencesCopyTest, OnceToTheAccountsFileAndNeverOverIt)
{
    signIn();
    const QString source = StandardPath::standardize(QStringLiteral("~/old/Preferences.plist"));
    const QString target = StandardPath::standardize(QStringLiteral("~/new/") + kAccount + "/Preferences.plist");
    writeText(source, "old");
    makeController();
    controller->awakeFromNib();
    EXPECT_EQ(readText(target), "old");
    writeText(source, "newer");
    makeController();
    controller->awakeFromNib();
    EXPECT_EQ(readText(target), "old");
}

// Without the account in its name the new path is the scheduler's cut-off file: no copy lands there.
class PreferencesCopyToCutOffTest : public MonitorFixture {
protected:
    QVariantMap bundleOverrides() const override
    {
        return {{QStringLiteral("ApplicationPrefOldFilePath"), QStringLiteral("~/old/Preferences.plist")}};
    }
};

TEST_F(PreferencesCopyToCutOffTest, LeavesTheCutOffFileAlone)
{
    signIn();
    writeText(StandardPath::standardize(QStringLiteral("~/old/Preferences.plist")), "old");
    const QString cutOff = StandardPath::standardize(ZPLocalizedString(QStringLiteral("ApplicationPrefNewFilePath")));
    ASSERT_FALSE(cutOff.contains(QLatin1String("%@")));
    QFile::remove(cutOff);
    makeController();
    controller->awakeFromNib();
    EXPECT_FALSE(QFile::exists(cutOff));
}

TEST_F(StartupTest, ApplicationFileNumbers)
{
    signIn();
    makeController();
    controller->enablePreferences();
    const QString home = StandardPath::homeDirectory();
    const struct {
        int code;
        QString expected;
    } cases[] = {
        {0, ZPLocalizedString(QStringLiteral("UserDetailsPath"))}, // "%@" left for the caller
        {4, path("LastUserLoginDetailsFilePath")},
        {9, QStringLiteral("Quarvel")},
        {11, QString()},
        {39, ZPLocalizedString(QStringLiteral("BackupFailCountFilePath"))},
        {45, path("UserInfoPath", kAccount)},
        {46,
         StandardPath::standardize(
             ZPLocalizedString(QStringLiteral("InProcessState")).replace(QStringLiteral("%@"), kAccount))},
        {99, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(controller->pathForApplicationFile(c.code), c.expected) << c.code;
    EXPECT_TRUE(controller->pathForApplicationFile(11).isEmpty());
    EXPECT_FALSE(controller->pathForApplicationFile(11).isNull());
}

TEST_F(StartupTest, SignedOutStartDisablesItemsAndNeverConnects)
{
    startPeer();
    makeController();
    controller->awakeFromNib();
    for (int tag : {2013, 320, 310})
        EXPECT_FALSE(controller->itemWithTag(tag)->isEnabled()) << tag;
    EXPECT_EQ(controller->engineLink(), nullptr);
    EXPECT_FALSE(peer.waitForConnections(1, 300));
    EXPECT_EQ(item.tip, ZPLocalizedString(QStringLiteral("ApplicationFullName")));
}

TEST_F(StartupTest, LaunchRequestFileIsConsumedWhateverItSays)
{
    const struct {
        QByteArray text;
        int errorReports;
    } cases[] = {{"sendErrorReport", 1}, {"ViewExclude", 0}, {"something else", 0}};
    for (const auto &c : cases) {
        const QString file = path("MonitorLaunchPath");
        writeText(file, c.text);
        scheduler.errorReports = 0;
        makeController();
        controller->awakeFromNib();
        EXPECT_EQ(scheduler.errorReports, c.errorReports) << c.text.constData();
        EXPECT_FALSE(QFile::exists(file)) << c.text.constData();
    }
}

TEST_F(StartupTest, LanguageOrderAndRelaunchWithoutShell)
{
    EXPECT_EQ(VurivevAzoveriController::languagesForCode(QStringLiteral("fr")),
              (QStringList{"fr", "en", "es", "de"}));
    EXPECT_EQ(VurivevAzoveriController::languagesForCode(QStringLiteral("de")),
              (QStringList{"de", "en", "fr", "es"}));
    EXPECT_EQ(VurivevAzoveriController::languagesForCode(QStringLiteral("es")),
              (QStringList{"es", "en", "fr", "de"}));
    EXPECT_EQ(VurivevAzoveriController::languagesForCode(QStringLiteral("it")),
              (QStringList{"en", "fr", "de", "es"}));
    signIn();
    makeController();
    controller->awakeFromNib();
    processes = QStringList{QStringLiteral("Quarvel")};
    notifications.hear(QStringLiteral("changeLanguage"),
                       {{QStringLiteral("language"), QStringLiteral("de")}, {QStringLiteral("userName"), QStringLiteral("bob")}});
    EXPECT_TRUE(started.isEmpty()) << "another account's language";
    processes.clear();
    notifications.hear(QStringLiteral("changeLanguage"),
                       {{QStringLiteral("language"), QStringLiteral("de")}, {QStringLiteral("userName"), kAccount}});
    EXPECT_TRUE(started.isEmpty()) << "no restart without the windowed application";
    processes = QStringList{QStringLiteral("Quarvel")};
    notifications.hear(QStringLiteral("changeLanguage"),
                       {{QStringLiteral("language"), QStringLiteral("de")}, {QStringLiteral("userName"), kAccount}});
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started.first(), QStringList{QStringLiteral("/usr/bin/VurivevAzoveri")});
    EXPECT_EQ(exits, QList<int>{0});
}

TEST_F(StartupTest, LoginItemFollowsLaunchOnStartup)
{
    signIn();
    makeController();
    controller->awakeFromNib();
    const QString entry = LoginItem::entryPath(bundle->home() + QStringLiteral("/.config/autostart"));
    EXPECT_TRUE(readText(entry).contains(QStringLiteral("Exec=\"/usr/bin/VurivevAzoveri\"")));
    EXPECT_FALSE(readText(entry).contains(QStringLiteral("Hidden=true")));

    PropertyList::write(path("AppDefaultSettings"),
                        QVariantMap{{kAccount, QVariantMap{{QStringLiteral("launchOnStartup"), 0}}}});
    // The engine's "UpdateLoginItem" brings the entry in line again.
    startPeer();
    controller->enablePreferences();
    ASSERT_TRUE(peer.waitForConnections(1));
    peer.send(QStringLiteral("UpdateLoginItem"), QString());
    ASSERT_TRUE(RecordingEnginePeer::waitFor(
        [&] { return readText(entry).contains(QStringLiteral("Hidden=true")); }));
}

TEST_F(StartupTest, LogoutAsksOnlyFromTheMenu)
{
    signIn();
    makeController();
    controller->awakeFromNib();
    alerts.answer = 0;
    controller->onLogout(true);
    EXPECT_EQ(alerts.questions.size(), 1);
    EXPECT_TRUE(QFile::exists(path("LastUserLoginDetailsFilePath")));

    controller->onLogout(false);
    EXPECT_EQ(alerts.questions.size(), 1);
    EXPECT_FALSE(QFile::exists(path("LastUserLoginDetailsFilePath")));
    EXPECT_EQ(readText(path("DisconnectFilePath", kAccount)), QStringLiteral("1"));
    EXPECT_EQ(item.shownMenu, controller->signInMenu());
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started.first().first(), controller->pathForApplicationFile(MonitorFile::ApplicationExecPath));
}

TEST_F(StartupTest, EnableAndDisableNotificationsSwitchTheSignedInState)
{
    startPeer();
    makeController();
    controller->awakeFromNib();
    signIn();
    notifications.hear(ZPLocalizedString(QStringLiteral("EnablePreferencesNotification")));
    ASSERT_TRUE(peer.waitForFrames(1));
    EXPECT_EQ(peer.frames().first().value(QStringLiteral("type")).toString(),
              QStringLiteral("PingFromMonitor"));
    item.tip.clear();
    QStringList asked;
    QObject::connect(controller.get(), &VurivevAzoveriController::neighbourRequested,
                     [&asked](const QString &what, const QVariant &) { asked << what; });
    notifications.hear(ZPLocalizedString(QStringLiteral("DisablePreferencesNotification")));
    settle();
    EXPECT_EQ(item.tip, ZPLocalizedString(QStringLiteral("ApplicationFullName")));
    EXPECT_TRUE(asked.contains(QStringLiteral("closeAccountWindows"))) << "the account's panels stay after the sign-out";
}

} // namespace

namespace {

TEST_F(StartupTest, SignInShowsTheItemsOfTheAccountKind)
{
    const struct {
        bool vorn;
        QByteArray accountType; // empty: no file
        bool item101, item310, item320;
    } cases[] = {
        {true, "", true, true, true},
        {false, "", false, false, false},
        {false, "true", false, false, false},
        {false, "false", true, false, false},
    };
    signIn();
    for (const auto &c : cases) {
        QFile::remove(path("VornUserDetails", kAccount));
        if (c.vorn)
            PropertyList::write(path("VornUserDetails", kAccount), QVariantMap{});
        QFile::remove(path("AccountTypeFilePath", kAccount));
        if (!c.accountType.isEmpty())
            writeText(path("AccountTypeFilePath", kAccount), c.accountType);
        makeController();
        controller->enablePreferences();
        EXPECT_EQ(controller->itemWithTag(101)->isVisible(), c.item101)
            << c.vorn << c.accountType.constData();
        EXPECT_EQ(controller->itemWithTag(310)->isVisible(), c.item310);
        EXPECT_EQ(controller->itemWithTag(320)->isEnabled(), c.item320);
    }
}

} // namespace

TEST_F(StartupTest, EnablingTheLinkReloadsThePreferences)
{
    signIn();
    makeController();
    QStringList asked;
    QObject::connect(controller.get(), &VurivevAzoveriController::neighbourRequested, controller.get(),
                     [&asked](const QString &what, const QVariant &) { asked << what; });
    controller->enablePreferences();
    EXPECT_EQ(asked.count(QStringLiteral("reloadPreferences")), 1) << qPrintable(asked.join(u','));
}

namespace {

// The sign-in details say whether the account deduplicates; every dedup check of the monitor
// (the progress window's panel, the error report) reads the kind this sets.
TEST_F(StartupTest, EnablingThePreferencesTakesTheAccountKindFromTheSignInDetails)
{
    makeController();
    controller->awakeFromNib();
    for (const bool dedup : {true, false, true}) {
        signIn({{QStringLiteral("dedup"), dedup ? QStringLiteral("on") : QStringLiteral("off")}});
        notifications.hear(ZPLocalizedString(QStringLiteral("EnablePreferencesNotification")));
        settle();
        EXPECT_EQ(ZPUtilityBase::isDedupServer(), dedup);
    }
    ZPUtilityBase::setUserTypeWithDedupState(false);
}

} // namespace
