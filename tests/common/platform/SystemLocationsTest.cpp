#include "TestBundle.h"

#include "platform/SystemLocations.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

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

TEST(SystemLocations, ProfileHomesFromTheAccountDatabaseOrTheTable)
{
    TestBundle bundle;
    EXPECT_EQ(SystemLocations::homeDirectoryForProfile("root"), QString("/root"));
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
