#include "tests/support/TestBundle.h"

#include "common/foundation/QuarvelScheduleFile.h"
#include "engine/shell/FilePathAPIs.h"
#include "engine/shell/RemoteShellServices.h"
#include "engine/shell/ZazivurAvevezController.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class EnginePathTable : public ::testing::Test {
protected:
    explicit EnginePathTable(const QVariantMap &overrides = {})
    {
        qputenv("ZP_CONSOLE_USER", "alice");
        QVariantMap table = overrides;
        table.insert("ProfileHomeFolderPath", homes.path() + "/%@");
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Engine, table);
        controller.setGQuarvelUserName("ACCT");
    }
    QString path(int code) const { return pathForApplicationFile(controller, code); }
    QString home(const QString &user = "alice") const { return homes.path() + "/" + user; }
    QString var(const QString &rest) const { return bundle->relocated("/var/lib/Quarvel/" + rest); }

    QTemporaryDir homes;
    std::unique_ptr<TestBundle> bundle;
    ZazivurAvevezController controller;
};

int placeholders(const QString &text)
{
    return int(text.count("%@") + text.count("%ld"));
}

} // namespace

TEST_F(EnginePathTable, CodesWithoutAnEntryGiveNothing)
{
    for (int code : {58, 118, -1, 1000})
        EXPECT_TRUE(path(code).isNull()) << code;
}

TEST_F(EnginePathTable, EachKindFillsItsValue)
{
    const struct {
        int code;
        QString expected;
    } cases[] = {
        {2, bundle->table().value("ApplicationRootFolderPath").toString()}, // as the table holds it
        {1, home() + "/.local/share/Quarvel/ApplicationUserDefault.plist"},
        {34, home() + "/.local/share/Quarvel/LastUserLoginDetails.plist"}, // "~" is the console user's
        {3, home() + "/.local/share/Quarvel"},
        {8, home() + "/.local/share/Quarvel/ACCT/UserStatusForDedup.plist"},
        {18, home() + "/.local/share/Quarvel/ACCT/Backupset.plist"},
        {9, var("Users/ACCT/SourceA.plist")}, // the value names no home folder
        {60, var("Users/ACCT")},
        {33, home() + "/.local/share/Quarvel/%@/LoginDetails.plist"},
        {32, home() + "/.local/share/Quarvel/%@/UserDetails.plist"}, // the quota: each profile keeps its copy
        {80, var("Users/%@/LDBDetails.plist")},
        {74, var("Users/ACCT/ScheduleBackupProgress_%ld.plist")},
        {75, var("Users/ACCT/ScheduleBackupProgressLessThan3MB_%ld.plist")},
        {43, home() + "/.local/share/Quarvel/ACCT/InteractiveBackup"}, // a leading slot takes the home
        {44, var("Users/ACCT/InteractiveBackupProgress_%@.plist")},    // the rest stays for the caller
        {36, home() + "/.local/share/Quarvel/%@/EnumerationVerifySelectionSettings.plist"},
        {66, bundle->table().value("STunnelPath").toString()}, // nowhere to put a home folder
        {82, home() + "/.local/share/Quarvel/BG.plist"},       // a plain value's "~" is the console user's
        {76, home() + "/.local/share/Quarvel/SchedulerSettingsFile.plist"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(path(c.code), c.expected) << c.code;
}

// Every entry has its key in the engine's table and leaves only the placeholders meant for the
// caller.
TEST_F(EnginePathTable, EveryEntryResolves)
{
    const QMap<int, int> leftFor = {{32, 1}, {33, 1}, {36, 1}, {44, 1}, {74, 1},  {75, 1}, {78, 1},
                                    {79, 2}, {80, 1}, {89, 1}, {99, 1}, {100, 1}, {101, 1}};
    const QStringList names = {"stunnel", "VurivevAzoveri", "Quarvel"};
    for (int code = 0; code <= 117; ++code) {
        if (code == 58)
            continue;
        const QString resolved = path(code);
        SCOPED_TRACE(std::to_string(code) + " " + resolved.toStdString());
        EXPECT_TRUE(resolved.contains('/') || names.contains(resolved)) << "no value in the table";
        EXPECT_EQ(placeholders(resolved), leftFor.value(code));
        EXPECT_FALSE(resolved.contains("(null)"));
    }
}

TEST_F(EnginePathTable, ConsoleUserAndAccountAreAskedOnEveryCall)
{
    const QString first = path(1);
    qputenv("ZP_CONSOLE_USER", "bob");
    EXPECT_EQ(path(1), home("bob") + "/.local/share/Quarvel/ApplicationUserDefault.plist");
    EXPECT_NE(path(1), first);
    controller.setGQuarvelUserName("OTHER");
    EXPECT_EQ(path(115), home("bob") + "/.local/share/Quarvel/OTHER/UserInfo.plist");

    // Without an account the account's files are nowhere, not in the folder of all accounts.
    controller.setGQuarvelUserName(QString());
    EXPECT_EQ(path(60), QString(""));
    EXPECT_EQ(path(18), QString(""));
    EXPECT_EQ(path(2), bundle->table().value("ApplicationRootFolderPath").toString());

    // Without a console user a "~" has no home to stand for: never a folder named "~" below the
    // engine's working folder.
    qputenv("ZP_CONSOLE_USER", "");
    for (int code : {76, 77, 82, 97})
        EXPECT_EQ(path(code), QString("")) << code;
}

// The engine's readers of the console user's schedule list find it in that user's home, whatever
// folder the engine runs in.
TEST_F(EnginePathTable, TheScheduleListIsReadFromTheConsoleUsersHome)
{
    // A profile without an account of the machine: the list is read as it stands.
    qputenv("ZP_CONSOLE_USER", "zpnoaccount");
    QuarvelScheduleItem item;
    item.setUsername("ACCT");
    item.setScheduleTime(QDateTime::currentDateTime().addDays(1));
    item.setFrequency(QuarvelScheduleItem::Daily);
    const QString file = home("zpnoaccount") + "/.local/share/Quarvel/SchedulerSettingsFile.plist";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    ASSERT_TRUE(QuarvelScheduleFile(file).write({item}));

    loadAppFilePath(controller);
    RemoteShellServices services(controller);
    EXPECT_TRUE(services.isScheduleExistForUser("ACCT"));
    EXPECT_FALSE(services.isScheduleExistForUser("OTHER"));
    EXPECT_TRUE(services.nextScheduledTime().has_value());
}

TEST_F(EnginePathTable, AnotherUsersDefaults)
{
    EXPECT_EQ(pathForApplicationFileConsoleUser(controller, 1, "carol"),
              home("carol") + "/.local/share/Quarvel/ApplicationUserDefault.plist");
    EXPECT_TRUE(pathForApplicationFileConsoleUser(controller, 2, "carol").isNull());
    EXPECT_TRUE(pathForApplicationFileConsoleUser(controller, 5, "carol").isNull());
}

TEST_F(EnginePathTable, FixedPathsAreResolvedOnceAtStartUp)
{
    loadAppFilePath(controller);
    EXPECT_EQ(controller.applicationFilePathRoot(), path(2));
    EXPECT_EQ(controller.applicationFilePathDaemonPreference(), path(4));
    EXPECT_EQ(controller.applicationFilePathSchedulerProgress(), path(63));
    EXPECT_EQ(controller.applicationFilePathLogoutState(), path(88));
    EXPECT_EQ(controller.applicationFilePathLogsFolder(), path(40));
    EXPECT_EQ(controller.applicationFilePathSchedulerState(), path(77));
    EXPECT_EQ(controller.applicationFilePathUninstall(), path(64));
    EXPECT_EQ(controller.applicationFilePathSchedulerSettings(), path(76));
    EXPECT_EQ(controller.applicationFilePathStatus(), path(20));
    EXPECT_EQ(controller.applicationFilePathLDBFolder(), path(78));
    EXPECT_EQ(controller.applicationFilePathLDBBGFile(), path(82));
    EXPECT_EQ(controller.applicationFilePathMultiplePCState(), path(21));
    EXPECT_TRUE(controller.applicationFilePathSessionLogsFolder().isNull());
}

TEST_F(EnginePathTable, AnAccountSetOnAnotherThreadIsReadWhole)
{
    const QString longName = QString(200, 'L');
    controller.setGQuarvelUserName("s");
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop; ++i)
            controller.setGQuarvelUserName(i % 2 ? longName : QStringLiteral("s"));
    });
    std::vector<std::thread> readers;
    std::atomic<int> torn{0};
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                const QString resolved = pathForApplicationFile(controller, EngineFile::RootUserFolder);
                if (resolved != var("Users/s") && resolved != var("Users/" + longName)) {
                    if (torn++ == 0)
                        ADD_FAILURE() << resolved.toStdString();
                }
            }
        });
    }
    for (auto &reader : readers)
        reader.join();
    stop = true;
    writer.join();
    EXPECT_EQ(torn, 0);
}

class StandardisedEntries : public EnginePathTable {
protected:
    StandardisedEntries()
        : EnginePathTable({{"UserStatusForDedup", "%@/a/../.local/%@/./x.plist"},
                           {"BackupsetPath", "%@/a/../%@/Backupset.plist"},
                           {"DefaultKeyPath", "/var/lib/Quarvel/Users//%@/../DefaultKey.plist"},
                           {"RemoteTraceFile", "/var/log/%%/trace.log"},
                           {"RootUserFolder", "/var/lib/Quarvel/100%%/%@"}})
    {
    }
};

TEST_F(StandardisedEntries, OnlyStandardisedKindsLoseParentFolders)
{
    EXPECT_EQ(path(8), home() + "/.local/ACCT/x.plist");
    EXPECT_EQ(path(18), home() + "/a/../ACCT/Backupset.plist");
    EXPECT_EQ(path(107), "/var/lib/Quarvel/Users/DefaultKey.plist");
    // "%%" is a percent sign in formatted values, and left alone in plain ones.
    EXPECT_EQ(path(60), "/var/lib/Quarvel/100%/ACCT");
    EXPECT_EQ(path(0), "/var/log/%%/trace.log");
}
