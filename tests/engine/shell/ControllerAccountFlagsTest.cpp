// The engine's answers about a signed-in account: the older server kind, the plan flags and the
// rules of the older quota checks.
#include "tests/support/TestBundle.h"

#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/shell/ControllerAccountFlags.h"
#include "engine/shell/ControllerRoutines.h"
#include "common/platform/TcpPeerCredentials.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace ControllerAccountFlags;

namespace {
struct AccountFlags : testing::Test {
    QTemporaryDir homes;
    std::unique_ptr<TestBundle> bundle;
    QString profile = TcpPeerCredentials::userNameForUid(::geteuid());
    QString share;
    // The windowed application is a program of this test's own name: whatever else runs on the
    // machine (the real application, a second copy of this test) is not it.
    const QString application = QStringLiteral("zpq%1").arg(::getpid());

    void SetUp() override
    {
        bundle = std::make_unique<TestBundle>(
            MainBundle::Application::Engine,
            QVariantMap{{QStringLiteral("ProfileHomeFolderPath"), homes.path() + QStringLiteral("/%@")},
                        {QStringLiteral("ApplicationName"), application}});
        share = homes.path() + QLatin1Char('/') + profile + QStringLiteral("/.local/share/Quarvel");
        QDir().mkpath(share);
    }
};
} // namespace

TEST_F(AccountFlags, AnOlderServerIsOneStoredUnderTheAccountAsWww)
{
    EXPECT_FALSE(isW2Account("ann", profile)) << "no last sign-in file";
    ASSERT_TRUE(PropertyList::write(share + "/LastUserLoginDetails.plist",
                                    QVariantMap{{"ann", "www.example.test"}, {"bob", "srv.example.test"}}));
    EXPECT_TRUE(isW2Account("ann", profile));
    EXPECT_FALSE(isW2Account("bob", profile));
    EXPECT_FALSE(isW2Account("carol", profile)) << "no entry";

    EXPECT_FALSE(isMagicFileExists(profile));
    ASSERT_TRUE(SafeFile::replace(share + "/MagicFile.plist", "x"));
    EXPECT_TRUE(isMagicFileExists(profile));
}

// After a business account, a personal one clears the business flag and sets the personal one; an
// account without a plan file then keeps the personal flag.
TEST_F(AccountFlags, ThePersonalFlagStaysOnceSet)
{
    // The plan files are the console user's.
    qputenv("ZP_CONSOLE_USER", profile.toLocal8Bit());
    PlanFlags flags;
    flags.setIsBusinessUser("Business");
    EXPECT_TRUE(flags.business);
    ASSERT_TRUE(SafeFile::replace(share + "/Plan.plist", "Personal"));
    flags.isBusinessUser("ann");
    EXPECT_FALSE(flags.business);
    EXPECT_TRUE(flags.personal);
    ASSERT_TRUE(QFile::remove(share + "/Plan.plist"));
    flags.isBusinessUser("bob");
    EXPECT_FALSE(flags.business);
    EXPECT_TRUE(flags.personal);
    qunsetenv("ZP_CONSOLE_USER");
}

TEST(AccountQuota, TheOlderChecksRules)
{
    EXPECT_TRUE(Quota::totalCheckNeeded(110.0, 99.6)) << "10.4 MiB free goes on";
    EXPECT_FALSE(Quota::totalCheckNeeded(110.0, 99.4)) << "10.6 MiB free stops";
    EXPECT_TRUE(Quota::totalCheckNeeded(5.0, -3.0)) << "a negative used value counts as 0";

    EXPECT_EQ(Quota::recalculationFields("2048:1024 more\ttext"), std::make_pair(2048.0, 1024.0));
    EXPECT_FALSE(Quota::recalculationFields("<HTML>2048:1024"));
    EXPECT_FALSE(Quota::recalculationFields("2048:1024:5"));
    EXPECT_FALSE(Quota::recalculationFields(""));

    EXPECT_EQ(Quota::sisterAccountFields("zephane:ann:pw:1048576:Business"),
              QStringList({"ann", "pw", "1048576", "Business"}));
    EXPECT_FALSE(Quota::sisterAccountFields("windows_user"));
}

// A job's engines run as the profile's user: both throttle files lie in that profile's own account
// folder, where the user may read them.
TEST_F(AccountFlags, TheThrottleFilesAreTheProfilesOwn)
{
    const auto [first, second] = bandwidthFileArguments(profile, "ann");
    const QString own = "--bw-file=" + homes.path() + "/" + profile + "/.local/share/Quarvel/ann/";
    EXPECT_EQ(first, own + "BandwidthThrottleFilePathForVorn.plist");
    EXPECT_EQ(second, own + "QVThrottleB.txt");
    EXPECT_EQ(bandwidthFileArguments(QString(), "ann"), (std::pair<QString, QString>()))
        << "no profile, no files";
}

TEST_F(AccountFlags, AScheduledBackupWaitsForARestartAndTheStatusFileIsMade)
{
    const QString status = bundle->pathForKey("ApplicationStatusPath");
    QFile::remove(status);
    EXPECT_FALSE(ControllerRoutines::shouldExecuteBackup("ann", true));
    EXPECT_TRUE(QFileInfo::exists(status));
    ASSERT_TRUE(PropertyList::write(status, QVariantMap{{"Interactive", "ann"}}));
    EXPECT_TRUE(ControllerRoutines::shouldExecuteBackup("ann", false))
        << "the application does not run: its interactive backup does not hold the job back";

    const QString program = bundle->root() + QLatin1Char('/') + application;
    ASSERT_TRUE(QFile::copy("/bin/sleep", program));
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess running;
    running.start(program, {"30"});
    ASSERT_TRUE(running.waitForStarted());
    EXPECT_TRUE(ControllerRoutines::isApplicationRunning(application));
    EXPECT_FALSE(ControllerRoutines::shouldExecuteBackup("ann", false)) << "its interactive backup of ann runs";
    EXPECT_TRUE(ControllerRoutines::shouldExecuteBackup("bob", false)) << "another account's job goes on";
    running.kill();
    running.waitForFinished();
    EXPECT_FALSE(ControllerRoutines::isApplicationRunning("no-such-program-here"));
}
