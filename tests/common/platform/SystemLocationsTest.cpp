#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestUsers.h"

#include "common/platform/ChildProcessSpawner.h"
#include "common/platform/MachineAccounts.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/UserFileIdentity.h"
#include "common/platform/ZPLocalizedString.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(SystemLocations, VolumesRootComesFromTheTable)
{
    TestBundle bundle;
    EXPECT_EQ(SystemLocations::volumesRoot(), bundle.relocated("/media"));
    EXPECT_EQ(SystemLocations::volumePath("Backup"), bundle.relocated("/media/Backup"));
    EXPECT_EQ(SystemLocations::volumeNameOfPath(bundle.relocated("/media/Backup/a/b")), QString("Backup"));
    EXPECT_EQ(SystemLocations::volumeNameOfPath(bundle.relocated("/media/Backup")), QString("Backup"));
    EXPECT_TRUE(SystemLocations::volumeNameOfPath(bundle.relocated("/media")).isNull());
    EXPECT_TRUE(SystemLocations::volumeNameOfPath(bundle.relocated("/mediaX/Backup")).isNull());
}

// The test world's user database hides every account of the machine it does not list: the
// machine's own system accounts ("daemon", "bin"...) are none of its users.
TEST(SystemLocations, ProfileHomesFromTheAccountDatabaseOrTheTable)
{
    TestBundle bundle;
    const QString self = QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
    EXPECT_EQ(SystemLocations::homeDirectoryForProfile(self), bundle.home());
    EXPECT_EQ(StandardPath::standardize("~" + self + "/x"), bundle.home() + "/x");
    EXPECT_EQ(SystemLocations::homeDirectoryForProfile("nobody"), bundle.root() + "/homes/nobody");
    QStringList machineOnly;
    ::setpwent();
    while (const struct passwd *entry = ::getpwent()) {
        const QString name = QString::fromLocal8Bit(entry->pw_name);
        if (name != self && name != "root" && name != "nobody" && !name.startsWith("zptest-"))
            machineOnly << name;
    }
    ::endpwent();
    EXPECT_FALSE(machineOnly.isEmpty()) << "the machine has no account beside root and nobody";
    for (const QString &name : std::as_const(machineOnly)) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(SystemLocations::homeDirectoryForProfile(name).isNull());
        EXPECT_FALSE(MachineAccounts::find(name));
        EXPECT_FALSE(ChildUser::forName(name));
        EXPECT_EQ(StandardPath::standardize("~" + name + "/x"), "~" + name + "/x");
    }
    for (const MachineAccounts::Account &person : MachineAccounts::loginAccounts()) {
        EXPECT_EQ(person.name, self);
        EXPECT_EQ(person.home, bundle.home());
    }
    EXPECT_TRUE(SystemLocations::homeDirectoryForProfile("no-such-profile-here").isNull());
    EXPECT_TRUE(SystemLocations::homeDirectoryForProfile(QString()).isNull());
    EXPECT_EQ(SystemLocations::expandTildeForProfile("~/x", "no-such-profile-here"), QString("~/x"));
}

// The engine looks up the owner of a file while its thread acts as that user (a session log in the
// user's home): the user database is read with the engine's rights, even where the user cannot
// read it (here the world's own database, root's 0600), and the thread acts as the user again
// afterwards.
TEST(SystemLocations, AccountsAreFoundWhileAThreadActsAsAUser)
{
    QString why;
    const std::optional<TestUser> user = TestUsers::first(&why);
    if (!user)
        GTEST_SKIP() << why.toStdString();
    TestBundle bundle;
    TestUsers::addToConfiguredUsers(*user);
    const QByteArray users = QFile::encodeName(ZPLocalizedString(QStringLiteral("UsersFilePath")));
    ASSERT_EQ(::chmod(users.constData(), 0600), 0);
    const Result<ChildUser> child = ChildUser::forName(user->name);
    ASSERT_TRUE(child);
    QTemporaryDir shared;
    ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 0777), 0);
    const QByteArray made = QFile::encodeName(shared.path() + "/made-as-the-user");

    const UserFileIdentity identity(child.value());
    ASSERT_TRUE(identity.active());
    EXPECT_EQ(::open(users.constData(), O_RDONLY | O_CLOEXEC), -1) << "the user can read the database";
    const std::optional<MachineAccounts::Account> found = MachineAccounts::find(user->name);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->uid, user->uid);
    EXPECT_FALSE(SystemLocations::homeDirectoryForProfile(user->name).isEmpty());
    // Still the user's identity: what the thread makes now is the user's.
    const int fd = ::open(made.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    ::close(fd);
    EXPECT_EQ(st.st_uid, user->uid);
}

TEST(SystemLocations, TestOverrideOfProfileHomes)
{
    QTemporaryDir homes;
    TestBundle bundle(MainBundle::Application::Engine, {{"ProfileHomeFolderPath", homes.path() + "/%@"}});
    EXPECT_EQ(SystemLocations::homeDirectoryForProfile("alice"), homes.path() + "/alice");
    EXPECT_EQ(SystemLocations::expandTildeForProfile("~/.local/share/a.plist", "alice"),
              homes.path() + "/alice/.local/share/a.plist");
    EXPECT_EQ(SystemLocations::expandTildeForProfile("~", "alice"), homes.path() + "/alice");
    EXPECT_EQ(SystemLocations::expandTildeForProfile("/etc/x", "alice"), QString("/etc/x"));
    EXPECT_EQ(SystemLocations::expandTildeForProfile("~bob/x", "alice"), QString("~bob/x"));
    EXPECT_EQ(SystemLocations::userPreferencesFolder("/home/alice"), QString("/home/alice/.config/"));
}

TEST(SystemLocations, UdisksMountsAreNamedByTheirLabel)
{
    TestBundle bundle;
    const QString root = bundle.relocated("/media");
    TestFiles::write(bundle.relocated("/proc/self/mountinfo"), TestFiles::mountInfoFixture(root));

    QStringList names;
    for (const auto &volume : SystemLocations::mountedVolumes())
        names.append(volume.name);
    EXPECT_TRUE(names.contains("STICK"));
    EXPECT_TRUE(names.contains("Backup"));
    EXPECT_FALSE(names.contains("alice"));
    EXPECT_EQ(SystemLocations::volumePath("STICK"), root + "/alice/STICK");
    EXPECT_EQ(SystemLocations::volumePath("Backup"), root + "/Backup");
    EXPECT_EQ(SystemLocations::volumePath("Gone"), root + "/Gone");
    EXPECT_EQ(SystemLocations::volumeNameOfPath(root + "/alice/STICK/QuarvelLocal/a"), QString("STICK"));
    EXPECT_EQ(SystemLocations::volumeNameOfPath(root + "/alice/STICK"), QString("STICK"));
    // A folder below the root that is no mount keeps the first-component answer.
    EXPECT_EQ(SystemLocations::volumeNameOfPath(root + "/Other/x"), QString("Other"));
}
