#include "tests/support/TestBundle.h"

#include "common/platform/PropertyList.h"

#include <QVariantMap>

#include <gtest/gtest.h>

// The shipped configuration tables place every file that crosses between the root engine and a
// user's applications where both may reach it in an installed system: the engine keeps
// /var/lib/Quarvel/Users/<account>/ root's alone, so what a profile's applications write, and what
// the engine hands one profile, lies in the profile's own data folder.
namespace {

QVariantMap shipped(const char *application)
{
    return PropertyList::readDictionary(TestBundle::sourceDir() + QStringLiteral("/resources/") +
                                        QLatin1String(application) + QStringLiteral("/Localizable.plist"));
}

} // namespace

TEST(CrossingFiles, PerProfileFilesLieInTheProfilesOwnFolderInEveryTable)
{
    const QVariantMap engine = shipped("ZazivurAvevez");
    const QVariantMap windowed = shipped("Quarvel");
    const QVariantMap monitor = shipped("VurivevAzoveri");
    ASSERT_FALSE(engine.isEmpty() || windowed.isEmpty() || monitor.isEmpty());
    for (const char *key :
         {"UserFolder", "LoginDetailsFilePath", "LocalBackupsetPath", "BackupsetPath",
          "TempLocalBackupsetPath", "DestinationDrivePath", "EncKeyPath", "VornUserDetails",
          "DeduplicationSettingFilePath", "SyncDetailsFilePath", "BackupFailCountFilePath", "UserDetailsPath",
          "CDPFilePath", "BandwidthThrottleFilePathForVorn", "UserInfoPath"}) {
        SCOPED_TRACE(key);
        const QString own = windowed.value(QLatin1String(key)).toString();
        EXPECT_TRUE(own.startsWith(QLatin1String("~/.local/share/Quarvel/%@"))) << own.toStdString();
        EXPECT_EQ(monitor.value(QLatin1String(key)).toString(), own);
        // The engine's table names the profile's home as its first "%@".
        EXPECT_EQ(engine.value(QLatin1String(key)).toString(), QStringLiteral("%@") + own.mid(1));
    }
    // What the engine keeps for itself in the account's root-only folder and hands each profile a
    // copy of: the applications read the copy in the profile's account folder, under the same name.
    const QString accountFolder = engine.value(QStringLiteral("ProfileAccountFolderPath")).toString();
    ASSERT_EQ(accountFolder, QStringLiteral("%@/.local/share/Quarvel/%@"));
    for (const char *key : {"LDBDetailsFilePath", "DeviceInfoPath"}) {
        SCOPED_TRACE(key);
        const QString kept = engine.value(QLatin1String(key)).toString();
        EXPECT_TRUE(kept.startsWith(engine.value(QStringLiteral("RootUserFolder")).toString() + "/")) << kept.toStdString();
        const QString copy = QStringLiteral("~") + accountFolder.mid(2) + kept.mid(kept.lastIndexOf('/'));
        EXPECT_EQ(windowed.value(QLatin1String(key)).toString(), copy);
        EXPECT_EQ(monitor.value(QLatin1String(key)).toString(), copy);
    }
    // Requests to a user's monitor lie in that user's own folder, which the monitor may empty.
    for (const QVariantMap *table : {&engine, &windowed, &monitor})
        EXPECT_EQ(table->value(QStringLiteral("ApplicationUserFolderPath")).toString(), QStringLiteral("~/.local/share/Quarvel"));
}

// The monitor's "Disable all scheduled jobs" and its pause write the one scheduler status file
// that the engine's scheduler obeys and the application's next-event lines show.
TEST(CrossingFiles, TheMonitorWritesTheSchedulerStatusFileTheOthersRead)
{
    const QVariantMap engine = shipped("ZazivurAvevez");
    const QVariantMap windowed = shipped("Quarvel");
    const QVariantMap monitor = shipped("VurivevAzoveri");
    const QString read = windowed.value(QStringLiteral("SchedulerStatusFilePath")).toString();
    ASSERT_FALSE(read.isEmpty());
    EXPECT_EQ(engine.value(QStringLiteral("SchedulerStatusFilePath")).toString(), read);
    EXPECT_EQ(monitor.value(QStringLiteral("SchedulerStatusInfoPath")).toString(), read);
}
