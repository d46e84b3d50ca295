#include "TestBundle.h"
#include "TestFiles.h"
#include "TestUsers.h"

#include "platform/ChildProcessSpawner.h"
#include "platform/MachineAccounts.h"
#include "platform/StandardPath.h"
#include "platform/SystemLocations.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pwd.h>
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
