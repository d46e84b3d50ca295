#include "tests/support/TestBundle.h"
#include "common/account/ZPUtility.h"
#include "common/platform/PropertyList.h"
#include "engine/remote/ConsoleComputerDeletion.h"
#include "engine/remote/RemoteEngineServices.h"
#include "tests/engine/remote/ConsoleComputerDeletionTestAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace {

constexpr const char *kAccount = "deleteduser";

// An engine whose operations of the account end after a given number of looks; what it was asked
// and what the profile's sign-in file looked like at each look are kept.
class Engine : public RemoteEngineServices {
public:
    void receivedCoreOperationMessageWithDetails(const QVariantMap &) override {}
    void sendToProfile(const QVariantMap &message, int, const QString &, const QString &, bool toMonitor) override
    {
        (toMonitor ? toMonitors : toApplications).append(message);
    }
    bool isNetworkReachable() const override { return true; }
    QStringList profiles() const override { return machineProfiles; }
    void stopAllOperationsForUser(const QString &account, const QString &profile) override
    {
        stops.append(account + QLatin1Char('/') + profile);
    }
    void stopContinuousProtectionForUser(const QString &account) override { protectionStops.append(account); }
    bool doesOperationExistForUser(const QString &, const QString &) const override
    {
        signInSeenWhileRunning.append(QFileInfo::exists(signInFile));
        return --runningLooks >= 0;
    }

    QString signInFile;
    QStringList machineProfiles;
    mutable int runningLooks = 0;
    mutable QList<bool> signInSeenWhileRunning;
    QStringList stops;
    QStringList protectionStops;
    QList<QVariantMap> toApplications, toMonitors;
};

class ConsoleComputerDeletionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(homes.isValid());
        profile = QString::fromLocal8Bit(getpwuid(geteuid())->pw_name);
        bundle = std::make_unique<TestBundle>(
            MainBundle::Application::Engine,
            QVariantMap{{QStringLiteral("ProfileHomeFolderPath"), homes.path() + QStringLiteral("/%@")},
                        {QStringLiteral("macInfoPath"), homes.path() + QStringLiteral("/engine/trust/%@/%@")},
                        {QStringLiteral("RootMachineInfoPath"), homes.path() + QStringLiteral("/engine/MachineInfo.plist")}});
        write(homes.path() + QStringLiteral("/engine/MachineInfo.plist"), {{QStringLiteral("machineId"), QStringLiteral("MID-TEST")}});
        home = homes.path() + QLatin1Char('/') + profile;
        support = home + QStringLiteral("/.local/share/Quarvel");
        engine.signInFile = support + QStringLiteral("/LastUserLoginDetails.plist");
        ConsoleComputerDeletionTestAccess::setOperationWait(std::chrono::milliseconds(1), 10);
        for (const QString &file : accountFiles())
            write(file, {{QStringLiteral("x"), 1}});
        write(engine.signInFile, {{QStringLiteral("Username"), QLatin1String(kAccount)}});
        write(support + QLatin1Char('/') + kAccount + QStringLiteral("/LoginDetails.plist"),
              {{QStringLiteral("LoginTypeSSO"), false}, {QStringLiteral("LoginTypeGoogle"), true}});
        write(support + QLatin1Char('/') + kAccount + QStringLiteral("/ExpendCollapse.plist"),
              {{QStringLiteral("IsExpanded"), QStringLiteral("NO")}, {QStringLiteral("Width"), 3}});
        write(support + QStringLiteral("/WebsockPropagationDetails.plist"),
              {{QLatin1String(kAccount), QVariantMap{{QStringLiteral("a"), 1}}}, {QStringLiteral("other"), QVariantMap{{QStringLiteral("b"), 2}}}});
    }
    void TearDown() override
    {
        ConsoleComputerDeletionTestAccess::setOperationWait(std::chrono::milliseconds(1000), 10);
    }

    QStringList accountFiles() const
    {
        const QString folder = support + QLatin1Char('/') + kAccount;
        return {folder + QStringLiteral("/backupReferenceFile.plist"), folder + QStringLiteral("/localBackupReferenceFile.plist"),
                folder + QStringLiteral("/DedupBackupsetOrder.plist"), folder + QStringLiteral("/networkDriveBackupSet.plist"),
                folder + QStringLiteral("/lockDetails.plist")};
    }
    static void write(const QString &path, const QVariantMap &content)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        ASSERT_TRUE(PropertyList::write(path, content));
    }
    QVariantMap command() const
    {
        return {{QStringLiteral("cname"), QLatin1String(kAccount)},
                {QStringLiteral("pname"), profile},
                {QStringLiteral("mid"), ZPUtility::machineIDForRemoteMange()},
                {QStringLiteral("hname"), QStringLiteral("Desk")}};
    }

    QTemporaryDir homes;
    std::unique_ptr<TestBundle> bundle;
    QString profile, home, support;
    Engine engine;
};

TEST_F(ConsoleComputerDeletionTest, SettingsGoOnlyAfterTheAccountsWorkStoppedAndTheClientsSignOut)
{
    engine.runningLooks = 3;
    ConsoleComputerDeletion::deleteForProfile(QLatin1String(kAccount), profile, command(), engine);
    EXPECT_EQ(engine.stops, QStringList{QLatin1String(kAccount) + QLatin1Char('/') + profile});
    // Every look while the backup still ran found the sign-in details in place.
    ASSERT_EQ(engine.signInSeenWhileRunning.size(), 4);
    EXPECT_EQ(engine.signInSeenWhileRunning, (QList<bool>{true, true, true, true}));
    EXPECT_FALSE(QFileInfo::exists(engine.signInFile));
    EXPECT_FALSE(QFileInfo::exists(support + QLatin1Char('/') + kAccount + QStringLiteral("/LoginDetails.plist")));
    for (const QString &file : accountFiles())
        EXPECT_FALSE(QFileInfo::exists(file)) << qPrintable(file);
    const QVariantMap view = PropertyList::readDictionary(support + QLatin1Char('/') + kAccount + QStringLiteral("/ExpendCollapse.plist"));
    EXPECT_EQ(view, (QVariantMap{{QStringLiteral("IsExpanded"), QStringLiteral("YES")},
                                 {QStringLiteral("IsMappedDriveSelectedForBackup"), QStringLiteral("NO")},
                                 {QStringLiteral("Width"), 3}}));
    EXPECT_EQ(PropertyList::readDictionary(support + QStringLiteral("/WebsockPropagationDetails.plist")).keys(), QStringList{QStringLiteral("other")});
    // The deletion is recorded for the applications, with how the account signed in.
    EXPECT_TRUE(ZPUtility::isMachineDeletedForUser(QLatin1String(kAccount), profile));
    const QVariantList records = PropertyList::read(support + QStringLiteral("/RemoteManageInfo.plist")).toList();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].toMap().value(QStringLiteral("loginType")).toInt(), 2);
    // Both applications of the profile sign out.
    const QVariantMap logout{{QStringLiteral("type"), QStringLiteral("logoutOnMachineDelete")},
                             {QStringLiteral("data"), QVariantMap{{QStringLiteral("UserName"), QLatin1String(kAccount)},
                                                                  {QStringLiteral("Profile"), profile}}}};
    EXPECT_EQ(engine.toApplications, QList<QVariantMap>{logout});
    EXPECT_EQ(engine.toMonitors, QList<QVariantMap>{logout});

    // The same command again leaves one record, though the account's sign-in details are gone now.
    ConsoleComputerDeletion::deleteForProfile(QLatin1String(kAccount), profile, command(), engine);
    EXPECT_EQ(PropertyList::read(support + QStringLiteral("/RemoteManageInfo.plist")).toList().size(), 1);
}

TEST_F(ConsoleComputerDeletionTest, WorkThatDoesNotStopKeepsTheFilesAndACommandWithoutIdentityStopsNothing)
{
    engine.runningLooks = 100;
    ConsoleComputerDeletion::deleteForProfile(QLatin1String(kAccount), profile, command(), engine);
    EXPECT_EQ(engine.signInSeenWhileRunning.size(), 11); // the first look and ten waits
    EXPECT_TRUE(QFileInfo::exists(engine.signInFile));
    EXPECT_EQ(engine.toApplications.size(), 1); // the clients are told all the same

    QVariantMap partial = command();
    partial.remove(QStringLiteral("hname"));
    engine.stops.clear();
    engine.runningLooks = 0;
    ConsoleComputerDeletion::deleteForProfile(QLatin1String(kAccount), profile, partial, engine);
    EXPECT_TRUE(engine.stops.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(engine.signInFile));
    // Nothing at all without the command's content.
    engine.toApplications.clear();
    ConsoleComputerDeletion::deleteForProfile(QLatin1String(kAccount), profile, {}, engine);
    EXPECT_TRUE(engine.toApplications.isEmpty());
}

TEST_F(ConsoleComputerDeletionTest, ADeletionOnEveryProfileFindsTheProfilesBySignInAndSignsOutOnlyWhenAsked)
{
    engine.machineProfiles = {QStringLiteral("nobody-here"), profile};
    // The sign-in names another account: the profile is none of this account's.
    write(engine.signInFile, {{QStringLiteral("Username"), QStringLiteral("someoneelse")}});
    EXPECT_TRUE(ConsoleComputerDeletion::getProfileListForUser(QLatin1String(kAccount), engine).isEmpty());
    write(engine.signInFile, {{QStringLiteral("Username"), QLatin1String(kAccount)}});
    EXPECT_EQ(ConsoleComputerDeletion::getProfileListForUser(QLatin1String(kAccount), engine), QStringList{profile});

    // A peer's message reaches only the profiles it names: this one's sign-in file names the
    // account, but the profile is not among them, so nothing of it stops or goes.
    ConsoleComputerDeletion::removeAllSettingFilesForUser(QLatin1String(kAccount), false, engine,
                                                          QStringList{QStringLiteral("nobody-here")});
    EXPECT_TRUE(engine.stops.isEmpty());
    EXPECT_TRUE(engine.protectionStops.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(engine.signInFile));
    for (const QString &file : accountFiles())
        EXPECT_TRUE(QFileInfo::exists(file)) << qPrintable(file);
    EXPECT_FALSE(ZPUtility::isMachineDeletedForUser(QLatin1String(kAccount), profile));

    // The windowed application's own message: no sign-out message back to it.
    engine.runningLooks = 1;
    ConsoleComputerDeletion::removeAllSettingFilesForUser(QLatin1String(kAccount), false, engine);
    EXPECT_EQ(engine.stops, QStringList{QLatin1String(kAccount) + QLatin1Char('/') + profile});
    EXPECT_EQ(engine.protectionStops, QStringList{QLatin1String(kAccount)});
    EXPECT_EQ(engine.signInSeenWhileRunning.value(0), true);
    EXPECT_FALSE(QFileInfo::exists(engine.signInFile));
    for (const QString &file : accountFiles())
        EXPECT_FALSE(QFileInfo::exists(file)) << qPrintable(file);
    EXPECT_TRUE(ZPUtility::isMachineDeletedForUser(QLatin1String(kAccount), profile));
    EXPECT_TRUE(engine.toApplications.isEmpty());
    EXPECT_TRUE(engine.toMonitors.isEmpty());

    // Told by an operation: the profiles come from the sign-in files again, and both applications sign out.
    write(engine.signInFile, {{QStringLiteral("Username"), QLatin1String(kAccount)}});
    ConsoleComputerDeletion::removeAllSettingFilesForUser(QLatin1String(kAccount), true, engine);
    EXPECT_EQ(engine.toApplications.size(), 1);
    EXPECT_EQ(engine.toMonitors.size(), 1);
    EXPECT_EQ(PropertyList::read(support + QStringLiteral("/RemoteManageInfo.plist")).toList().size(), 1);
}

} // namespace

