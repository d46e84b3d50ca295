#include "tests/support/LoopbackService.h"
#include "tests/engine/shell/ShellFixture.h"
#include "tests/support/TestFiles.h"

#include "engine/foundation/ProfileAccountFiles.h"
#include "common/foundation/QuarvelScheduleFile.h"

#include "common/categories/ZephaneExtension.h"
#include "common/network/ScriptURLConnection.h"
#include "common/platform/NotificationCenter.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "engine/shell/FilePathAPIs.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/account/User.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace shelltest;

namespace {

struct stat statOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

class ControllerServices : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        rebuildBundleWith({{"PowerSupplyFolderPath", supplies()}});
        home = homes.path() + "/" + ownProfile();
        QDir().mkpath(home);
    }
    // A monitor of the profile, bound over the real local link.
    std::unique_ptr<Client> monitorOf(const QString &profile)
    {
        startServer();
        return bound(profile, "acct", true);
    }

    QString supplies() const { return homes.path() + "/power_supply"; }

    QString home;
};

TEST_F(ControllerServices, RunningFlagSetsAndClearsTheWholeWord)
{
    EXPECT_FALSE(controller.mIsRunning());
    controller.setMIsRunning(true);
    controller.setMIsRunning(true);
    EXPECT_TRUE(controller.mIsRunning());
    controller.setMIsRunning(false);
    EXPECT_FALSE(controller.mIsRunning());
}

TEST_F(ControllerServices, BusinessAccountCheck)
{
    struct Case {
        QVariantMap details;
        bool accepted;
    };
    const QList<Case> cases{
        {{}, true},
        {{{"Plan", "Unpaid"}, {"planspecial", ""}}, false},
        {{{"Plan", "Unpaid"}}, false},
        {{{"Plan", "Unpaid"}, {"planspecial", "trial"}}, true},
        {{{"Plan", "Personal"}}, false},
        {{{"Plan", "Personal"}, {"ParentAccount", "boss"}}, true},
        {{{"Plan", "Business"}}, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(controller.validateUser(c.details), c.accepted)
            << QJsonDocument::fromVariant(c.details).toJson().constData();
}

TEST_F(ControllerServices, ReachabilityPostsLossesAlwaysAndGainsOnce)
{
    QList<QVariant> seen;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        "NetworkReachability", nullptr,
        [&](const Notification &n) { seen.append(n.userInfo.value("Rechability")); });
    controller.networkReachabilityCallback(true);
    controller.networkReachabilityCallback(true);
    EXPECT_EQ(seen, QList<QVariant>{true});
    // The engine's flag, which a console session reads when it starts, follows the reports.
    controller.networkReachabilityCallback(false);
    EXPECT_FALSE(controller.isNetworkRechable());
    controller.networkReachabilityCallback(false);
    controller.networkReachabilityCallback(true);
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(seen, (QList<QVariant>{true, false, false, true}));
    EXPECT_TRUE(controller.isNetworkRechable());
}

TEST_F(ControllerServices, NotificationDetailsOfTheAccountBeforeTheProfile)
{
    controller.setMConsoleUserName(ownProfile());
    const QString file = home + "/.local/share/Quarvel/NotificationDetails.plist";
    QDir().mkpath(QFileInfo(file).absolutePath());
    ASSERT_TRUE(PropertyList::write(file, QVariantMap{{"EmailNotification", true}}));
    EXPECT_TRUE(controller.notificationDetailsForUser("acct: alice").value("EmailNotification").toBool());
    EXPECT_TRUE(controller.notificationDetailsForUser("acct").value("EmailNotification").toBool());
    controller.setMConsoleUserName("nobody-known");
    EXPECT_TRUE(controller.notificationDetailsForUser("acct").isEmpty());
}

TEST_F(ControllerServices, AccountRecordFromTheLoginDetails)
{
    const QString file = home + "/.local/share/Quarvel/acct/LoginDetails.plist";
    QDir().mkpath(QFileInfo(file).absolutePath());
    ASSERT_TRUE(PropertyList::write(file, QVariantMap{{"Username", "acct"},
                                                      {"Password", "plain"},
                                                      {"EPassword", encryptedString("encoded-pw")},
                                                      {"encpvtkey", encryptedString("encoded-key")},
                                                      {"QuarvelPassword", encryptedString("rsync-pw")},
                                                      {"serverName", "storage.example"}}));
    User *shared = User::sharedUser();
    controller.setMIsVornUser(true);
    controller.buildUserObject("acct", "None");
    EXPECT_EQ(shared->UserName(), "acct");
    EXPECT_EQ(shared->Password(), "plain");
    EXPECT_EQ(shared->EncodedPwd(), "encoded-pw");
    EXPECT_EQ(shared->EncodedPrivKey(), "encoded-key");
    EXPECT_EQ(shared->VornServerIP(), "storage.example");
    EXPECT_EQ(shared->Port(), "--port=443");

    controller.setMIsVornUser(false);
    controller.buildUserObject("acct", ownProfile());
    EXPECT_EQ(shared->Password(), "rsync-pw");
    EXPECT_EQ(shared->Port(), "--port=65368");

    // No login details: the record stays as it was.
    controller.buildUserObject("other", ownProfile());
    EXPECT_EQ(shared->UserName(), "acct");
}

TEST_F(ControllerServices, BatteryFromThePowerSupplyFolder)
{
    const QString supplies = this->supplies();
    QDir().mkpath(supplies);
    EXPECT_TRUE(controller.getBatteryStatusDetails().isEmpty());

    TestFiles::write(supplies + "/AC/type", "Mains\n");
    TestFiles::write(supplies + "/AC/online", "1\n");
    TestFiles::write(supplies + "/BAT0/type", "Battery\n");
    TestFiles::write(supplies + "/BAT0/capacity", "42\n");
    TestFiles::write(supplies + "/BAT0/status", "Discharging\n");
    const QVariantMap battery = controller.getBatteryStatusDetails();
    EXPECT_EQ(battery.value("Name"), "BAT0");
    EXPECT_EQ(battery.value("Type"), "InternalBattery");
    EXPECT_EQ(battery.value("Current Capacity").toInt(), 42);
    EXPECT_EQ(battery.value("Power Source State"), "Battery Power");
    EXPECT_EQ(battery.value("Is Charging"), false);

    controller.updateBatteryStatusDetails();
    EXPECT_EQ(controller.currentCapacity(), "42");
}

TEST_F(ControllerServices, LowBatterySessionLines)
{
    const QString session = bundle->root() + "/session.log";
    controller.setMSessionFilePath(session);
    controller.writeSessionLogForBatteryStatus();
    const QString text = QString::fromUtf8(TestFiles::read(session));
    EXPECT_TRUE(text.startsWith("Backup has been skipped due to low battery\n\nStart Time: "))
        << qPrintable(text);
    EXPECT_TRUE(text.contains("\nFiles considered for backup: 0 \n")) << qPrintable(text);
    EXPECT_TRUE(text.contains("\nFiles already present in your account: 0 \n")) << qPrintable(text);
    EXPECT_TRUE(text.endsWith("\nFiles backed up now: 0, Size: 0 \n")) << qPrintable(text);
}

// Run as root, restored items of the checked restore folder go to the profile's user; nothing
// outside that folder changes, whatever its names or links point at.
TEST_F(ControllerServices, RestoredItemsGoToTheProfileUserInsideTheRestoreFolderOnly)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const struct passwd *nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const QString profileHome = homes.path() + "/nobody";
    const QString restore = bundle->root() + "/restored";
    QDir().mkpath(restore + "/docs/inner");
    TestFiles::write(restore + "/docs/inner/file.txt", "x");
    TestFiles::write(restore + "/a.txt", "a");
    ::chmod(QFile::encodeName(restore + "/a.txt").constData(), 0666);
    const QString outside = bundle->root() + "/outside.txt";
    TestFiles::write(outside, "secret");
    QFile::link(outside, restore + "/link");
    const QString restorePathFile = profileHome + "/.local/share/Quarvel/acct/RestorePath";
    TestFiles::write(restorePathFile, restore.toUtf8() + "\n");
    // The engine reads the profile's file only as its user's own.
    ASSERT_EQ(::chown(QFile::encodeName(restorePathFile).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chown(QFile::encodeName(restore).constData(), nobody->pw_uid, nobody->pw_gid), 0);

    controller.changeRestoreLocationPermissionForFiles({"docs", "a.txt", "link", "../outside.txt", "missing"},
                                                       "nobody", "acct");
    EXPECT_EQ(statOf(restore + "/docs").st_uid, nobody->pw_uid);
    EXPECT_EQ(statOf(restore + "/docs/inner/file.txt").st_uid, nobody->pw_uid);
    EXPECT_EQ(statOf(restore + "/a.txt").st_uid, nobody->pw_uid);
    EXPECT_EQ(statOf(restore + "/a.txt").st_mode & 0777, 0644u);
    EXPECT_EQ(statOf(outside).st_uid, 0u);

    // A restore folder that is not the user's own is left alone.
    const QString other = bundle->root() + "/other";
    TestFiles::write(other + "/b.txt", "b");
    TestFiles::write(profileHome + "/.local/share/Quarvel/acct/RestorePath", other.toUtf8());
    controller.changeRestoreLocationPermissionForFiles({"b.txt"}, "nobody", "acct");
    EXPECT_EQ(statOf(other + "/b.txt").st_uid, 0u);
}

TEST_F(ControllerServices, LanguageTextsFromTheBundle)
{
    TestFiles::write(bundle->bundlePath() + "/en.lproj/Localizable.strings",
                     "/* texts */\n\"Greeting\" = \"Hello \\\"there\\\"\";\n\"Other\" = \"x\";\n");
    EXPECT_EQ(controller.loadLanguageString("Greeting"), "Hello \"there\"");
    EXPECT_EQ(controller.loadLanguageString("Unknown"), "Unknown");
}

TEST_F(ControllerServices, UpgradeTokenGoesToTheConsoleMonitorOnly)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, whose clients may bind the profiles of several users";
    auto monitor = monitorOf(ownProfile());
    auto otherMonitor = bound("bob", "acct", true);
    struct Case {
        QByteArray reply;
        bool sent;
    };
    const QList<Case> cases{
        {"FAILURE:abc", false},
        {"SUCCESS:a\"; rm -rf /", false},
        {"SUCCESS:tok-123\r\n", true},
    };
    int expected = 0;
    for (const Case &c : cases) {
        auto connection = std::make_shared<ScriptURLConnection>();
        controller.setGetAccessTokenConnection(connection);
        // A reply of some other connection is not the token.
        ScriptURLConnection stranger;
        controller.ConnectionDidReceivedData("SUCCESS:zzz", &stranger);
        controller.ConnectionDidReceivedData(c.reply, connection.get());
        if (c.sent)
            ++expected;
        ASSERT_TRUE(drained(*monitor));
        EXPECT_EQ(monitor->frames().size(), expected) << c.reply.constData();
    }
    ASSERT_EQ(monitor->frames().size(), 1);
    ASSERT_TRUE(drained(*otherMonitor));
    EXPECT_EQ(monitor->frames().value(0).value("type"), "OpenWindowforUpgrade");
    EXPECT_EQ(monitor->frames().value(0).value("data"),
              "open \"" + ZPLocalizedString("WebSiteURL") + "/quarvel/desktop/Auto?token=tok-123\"");
    EXPECT_TRUE(otherMonitor->frames().isEmpty());
    EXPECT_EQ(controller.getAccessTokenConnection(), nullptr);
}

TEST_F(ControllerServices, FilesInSyncByAccountKind)
{
    UserDS::userDsObject()->setUserType(AccountType::DedupDBFetch, "dedup-acct");
    controller.setGQuarvelUserName("dedup-acct");
    controller.setFileInSyncCount(7);
    controller.setMTotalSyncFileList({{"/a", 1}, {"/b", 1}});
    EXPECT_EQ(controller.numberOfFilesInSync(), 7u);
    controller.setMIsLocalBackup(true);
    EXPECT_EQ(controller.numberOfFilesInSync(), 2u);
    UserDS::userDsObject()->setUserType(AccountType::Plain, "plain-acct");
    controller.setGQuarvelUserName("plain-acct");
    controller.setMIsLocalBackup(false);
    EXPECT_EQ(controller.numberOfFilesInSync(), 2u);
}

} // namespace

TEST_F(ControllerServices, AccountNotificationGoesToTheConsoleMonitor)
{
    auto monitor = monitorOf(ownProfile());
    controller.setGQuarvelUserName("acct");
    // The quota is the copy of the profile signed in with the account: this test's own.
    const QString profile = QString::fromLocal8Bit(getpwuid(getuid())->pw_name);
    ProfileAccountFiles::installProfileLookup([profile](const QString &) { return QStringList{profile}; });
    const std::shared_ptr<void> uninstall(nullptr, [](void *) { ProfileAccountFiles::installProfileLookup(nullptr); });
    const QString quota = ProfileAccountFiles::path("UserDetailsPath", profile, "acct");
    QDir().mkpath(QFileInfo(quota).path());
    ASSERT_TRUE(PropertyList::write(quota, QVariantMap{{"USEDQUOTASIZE", 600.0}, {"TOTALQUOTASIZE", 1000.0}}));
    QuarvelScheduleItem item;
    item.setFrequency(2);
    item.setScheduleTime(QDateTime::currentDateTime().addDays(3).addSecs(30));
    item.setQuarvelUserName("other");
    const QString scheduleFile = controller.applicationFilePathSchedulerSettings();
    QDir().mkpath(QFileInfo(scheduleFile).path());
    ASSERT_TRUE(QuarvelScheduleFile(scheduleFile).write({item}));

    controller.showDesktopNotification("Quota is nearly full");
    ASSERT_TRUE(monitor->waitForFrames(1));
    const QVariantMap frame = monitor->frames().value(0);
    EXPECT_EQ(frame.value("type"), "ShowDesktopNotification");
    const QVariantMap data = frame.value("data").toMap();
    EXPECT_EQ(data.value("Message"), "Quota is nearly full");
    EXPECT_EQ(data.value("UsedQuota"), " 60");
    EXPECT_EQ(data.value("Title"), "Backup job will start in next 3 day(s) for the account 'other'.");
    EXPECT_TRUE(data.value("Subtitle3").toString().startsWith("Scheduled Time     : "));

    // Not while a continuous backup runs, and the engine goes on either way.
    controller.setMISCDPBackupRunning(true);
    controller.showDesktopNotification("again");
    ASSERT_TRUE(drained(*monitor));
    EXPECT_EQ(monitor->frames().size(), 1);
}

TEST_F(ControllerServices, UpgradeAsksTheWebSiteAndTheMonitorOpensThePage)
{
    LoopbackService service;
    ASSERT_TRUE(service.start());
    rebuildBundleWith(service.bundleOverrides());
    const QString password = "p&w=d";
    ASSERT_TRUE(service.addAccount("acct", password));
    auto monitor = monitorOf(ownProfile());
    const QString details = pathForApplicationFile(controller, EngineFile::LastUserLoginDetailsFilePath);
    QDir().mkpath(QFileInfo(details).path());
    ASSERT_TRUE(PropertyList::write(details, QVariantMap{{"QuarvelUsername", "acct"},
                                                         {"QuarvelPassword", encryptedString(password)}}));
    controller.upgradeAccount();
    ASSERT_TRUE(monitor->waitForFrames(1, 15000));
    EXPECT_EQ(monitor->frames().value(0).value("type"), "OpenWindowforUpgrade");
    EXPECT_TRUE(monitor->frames().value(0).value("data").toString().contains("/quarvel/desktop/Auto?token="));
    QList<QVariantMap> asked;
    for (const QVariantMap &call : service.journal())
        if (call.value("path") == "/quarvel/desktop/getToken")
            asked << call;
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().value("body").toByteArray(),
              "uid=acct&pwd=p%26w%3Dd&op_type=upgrade");
}

// After a restore, the selected items found in the console user's restore folder become that
// user's; other entries keep their owner, and without a console user nothing changes.
TEST_F(ControllerServices, RestoredSelectionGoesToTheConsoleUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const struct passwd *nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const QString restore = bundle->root() + "/restored";
    QDir().mkpath(restore + "/docs");
    TestFiles::write(restore + "/docs/file.txt", "x");
    TestFiles::write(restore + "/a.txt", "a");
    TestFiles::write(restore + "/c.txt", "c");
    const QString restorePathFile = homes.path() + "/nobody/.local/share/Quarvel/acct/RestorePath";
    TestFiles::write(restorePathFile, restore.toUtf8());
    ASSERT_EQ(::chown(QFile::encodeName(restorePathFile).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chown(QFile::encodeName(restore).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    controller.setGQuarvelUserName("acct");

    qputenv("ZP_CONSOLE_USER", "loginwindow");
    controller.setMAllSelectedPaths({"/data/c.txt"});
    controller.changeRestoreLocationPermission();
    EXPECT_EQ(statOf(restore + "/c.txt").st_uid, 0u);

    qputenv("ZP_CONSOLE_USER", "nobody");
    controller.setMAllSelectedPaths({"/home/ann/docs", "/elsewhere/a.txt"});
    controller.changeRestoreLocationPermission();
    EXPECT_EQ(statOf(restore + "/docs/file.txt").st_uid, nobody->pw_uid);
    EXPECT_EQ(statOf(restore + "/a.txt").st_uid, nobody->pw_uid);
    EXPECT_EQ(statOf(restore + "/c.txt").st_uid, 0u);
    EXPECT_TRUE(controller.mAllSelectedPaths().isEmpty());
}
