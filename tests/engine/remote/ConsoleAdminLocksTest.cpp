#include "tests/engine/remote/ConsoleFilesFixture.h"
#include "common/platform/ConsoleUser.h"
#include "engine/remote/ConsoleAdminLocks.h"
#include "engine/remote/ConsoleRemoteInstall.h"

#include <sys/stat.h>

TEST(ConsoleAdminLocksCodecTest, LockStringsAndListsMapPositionsToKeys)
{
    const QVariantMap nine = ConsoleAdminLocks::lockState(QStringLiteral("1111111110"));
    EXPECT_EQ(nine.size(), 8);
    for (const char *key : {"chk_cdp", "chk_7dayalert", "chk_pwroff", "chk_wake", "chk_asksave", "chk_update", "chk_autopause"})
        EXPECT_EQ(nine.value(key).toInt(), 1) << key;
    EXPECT_EQ(nine.value("exclude").toInt(), 0);

    const QVariantMap forty = ConsoleAdminLocks::lockState(QString(40, QLatin1Char('1')));
    EXPECT_EQ(forty.size(), 31);
    EXPECT_EQ(forty.value("show_hidden").toInt(), 1);
    EXPECT_EQ(ConsoleAdminLocks::lockState(QStringLiteral("x1")).value("chk_cdp").toInt(), 0);
    EXPECT_TRUE(ConsoleAdminLocks::lockState(QString()).isEmpty());

    EXPECT_EQ(ConsoleAdminLocks::lockSettings(QStringLiteral("0,7,17,22,34,x"), true),
              (QVariantMap{{"chk_cdp", true}, {"freqLB", true}, {"Default BackupSet", true}}));
}

TEST(ConsoleAdminLocksCodecTest, LocksDecidePropagatedKeysAndTabs)
{
    const QVariantMap locks{{"chk_autopause", 1}, {"freqLB", 1}, {"exclude", 0}, {"chk_cdp", 1}};
    struct Case {
        const char *key, *set;
        bool accepted;
    };
    for (const Case &c : {Case{"slide_throttle", "", false}, Case{"cmb_cdp", "", false}, Case{"lst_partexclude", "", true},
                          Case{"freq", "LocalBackupSet", false}, Case{"freq", "Default BackupSet", true},
                          Case{"chk_update", "", true}})
        EXPECT_EQ(ConsoleAdminLocks::accepts(locks, QLatin1String(c.key), QLatin1String(c.set)), c.accepted) << c.key << c.set;
    EXPECT_TRUE(ConsoleAdminLocks::accepts(std::nullopt, QStringLiteral("chk_cdp"), {}));

    for (const auto &[key, tab] : {QPair<const char *, const char *>{"freqLB", "sch"}, {"emailDB", "sch"},
                                   {"LocalBackupSet", "bck"}, {"exclude", "exc"}, {"arch_cleanup", "periodic_Cleanup"},
                                   {"chk_cdp", "set"}})
        EXPECT_EQ(ConsoleAdminLocks::tabOfKey(QLatin1String(key)), QLatin1String(tab));
}

class ConsoleAdminLocksTest : public ConsoleFilesFixture {};

TEST_F(ConsoleAdminLocksTest, TheLockFileIsTheProfilesAndEveryKeyIsAnnounced)
{
    const ConsoleAdminLocks locks(profile, QLatin1String(kAccount));
    EXPECT_FALSE(locks.read());
    ASSERT_TRUE(locks.merge(ConsoleAdminLocks::lockSettings(QStringLiteral("0,9"), true)));
    ASSERT_TRUE(locks.merge(ConsoleAdminLocks::lockSettings(QStringLiteral("9"), false)));
    EXPECT_EQ(*locks.read(), (QVariantMap{{"chk_cdp", true}, {"exclude", false}}));
    EXPECT_TRUE(locks.path().startsWith(home));
    struct stat st {};
    ASSERT_EQ(::stat(locks.path().toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    locks.tellApplicationPerKey(*locks.read());
    ASSERT_EQ(notes->toApplications.size(), 2);
    EXPECT_EQ(notes->toApplications[0].second.value("data").toMap().value("tabType").toString(), QStringLiteral("set"));
    EXPECT_EQ(notes->toApplications[1].second.value("data").toMap().value("tabType").toString(), QStringLiteral("exc"));

    ASSERT_TRUE(locks.storeNotificationSwitch(QStringLiteral("0")));
    EXPECT_EQ(PropertyList::readDictionary(data() + QStringLiteral("/NotificationDetailsRoot.plist"))
                  .value("adminNotificationEnableState")
                  .toInt(),
              0);
}

class ConsoleRemoteInstallTest : public ConsoleFilesFixture {
protected:
    void SetUp() override
    {
        ConsoleFilesFixture::SetUp();
        bundle.reset();
        bundle = std::make_unique<TestBundle>(
            MainBundle::Application::Engine,
            QVariantMap{{QStringLiteral("ProfileHomeFolderPath"), homes.path() + QStringLiteral("/%@")},
                        {QStringLiteral("ApplicationRootFolderPath"), homes.path() + QStringLiteral("/root")},
                        {QStringLiteral("AdminRemoteInstallDetails"), homes.path() + QStringLiteral("/root/Install.plist")}});
        ASSERT_TRUE(QDir().mkpath(homes.path() + QStringLiteral("/root")));
        // This profile is at the console; its monitor is not running.
        qputenv(ConsoleUser::kOverrideVariable, profile.toLocal8Bit());
        followUp->monitorRunning = false;
    }
    void TearDown() override
    {
        qunsetenv(ConsoleUser::kOverrideVariable);
        ConsoleFilesFixture::TearDown();
    }
};

TEST_F(ConsoleRemoteInstallTest, AnInstallIdIsTakenOnceAndLeavesARequestWithoutAMonitor)
{
    const QString parent = QStringLiteral("parent");
    EXPECT_TRUE(ConsoleRemoteInstall::fromAdminItem(QStringLiteral("<item type=\"install\" id=\"5\"/>"), parent));
    // The request lies in the profile's own folder, the user's and private, so the user's monitor
    // can take it away once read.
    const QString request = data() + QStringLiteral("/remoteInstall");
    const QFileInfo made(request);
    ASSERT_TRUE(made.isFile());
    EXPECT_EQ(made.ownerId(), QFileInfo(home).ownerId());
    EXPECT_EQ(made.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    QFile::remove(request);
    EXPECT_FALSE(ConsoleRemoteInstall::fromAdminItem(QStringLiteral("<item type=\"install\" id=\"5\"/>"), parent));
    EXPECT_FALSE(QFileInfo::exists(request));
    EXPECT_TRUE(ConsoleRemoteInstall::acceptInstallId(parent, 6));
    EXPECT_EQ(PropertyList::readDictionary(homes.path() + QStringLiteral("/root/Install.plist")).value(parent).toString(),
              QStringLiteral("6"));
    EXPECT_FALSE(ConsoleRemoteInstall::fromAdminItem(QString(), parent));
}
