#include "tests/support/TestBundle.h"

#include "engine/foundation/EngineSupportFileManager.h"
#include "common/platform/PropertyList.h"
#include "common/logging/ZPBackupProgressLogger.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The engine's numbers by how their values are filled.
QMap<int, char> rules()
{
    QMap<int, char> r;
    const auto add = [&r](char rule, std::initializer_list<int> numbers) {
        for (int n : numbers)
            r.insert(n, rule);
    };
    add('A', {0, 4, 110});
    add('B', {5, 41, 42, 63, 65});
    add('C', {8, 10, 13, 14, 52, 54, 55, 56, 57, 60, 62, 72, 76, 81, 94, 101, 106});
    add('D', {9,  12, 23, 24, 25, 26, 27, 28, 29, 30, 31,  32,  33,  34,
              35, 40, 53, 61, 64, 68, 69, 70, 71, 95, 102, 104, 115, 118});
    add('E', {15, 16, 17, 18, 45, 46, 47, 48, 49, 50, 51, 66, 86, 87, 88, 89, 90, 91, 96, 97, 98, 99, 103});
    add('F', {19, 59, 73, 74, 75, 79, 80, 105, 117});
    // The set copy, the key file, the account's details, the quota, the sync details, the failure
    // record, the continuous-protection setting, the account information and the throttle are the
    // profile's: its applications and its transfer engines read them.
    add('G', {1,  2,  3,  6,  7,  11,  20,  21,  22,  36,  37,  39,  43,  58,
              67, 82, 83, 84, 85, 100, 107, 108, 111, 112, 113, 114, 116, 120});
    add('H', {109});
    add('I', {77, 78, 121});
    add('J', {38});
    add('K', {44});
    add('L', {119});
    return r;
}

QVariantMap sourceTable(const char *app)
{
    return PropertyList::readDictionary(TestBundle::sourceDir() + "/resources/" + app + "/Localizable.plist");
}

class EngineCatalogue : public ::testing::Test {
protected:
    QTemporaryDir homes;
    TestBundle bundle{MainBundle::Application::Engine, {{"ProfileHomeFolderPath", homes.path() + "/%@"}}};
    engine::EngineSupportFileManager files;
};

} // namespace

TEST_F(EngineCatalogue, NumbersWithoutAKeyGiveNothing)
{
    for (int number : {92, 93, 122, -1, 1000})
        EXPECT_EQ(files.pathForApplicationFile(number), QString("")) << number;
    EXPECT_EQ(rules().size(), 120);
}

TEST_F(EngineCatalogue, EveryValueTakesExactlyWhatItsRuleFills)
{
    files.setQuarvelUserName("ACCT");
    files.setProfileName("alice");
    files.setDestinationDrive("/mnt/DEST");
    const QString home = homes.path() + "/alice";
    EXPECT_EQ(files.homeDirectory(), home);
    const QMap<int, char> r = rules();
    for (auto it = r.cbegin(); it != r.cend(); ++it) {
        const QString path = files.pathForApplicationFile(it.key());
        const QString rule(QChar::fromLatin1(it.value()));
        SCOPED_TRACE(std::to_string(it.key()) + " " + rule.toStdString() + " " + path.toStdString());
        EXPECT_FALSE(path.isEmpty());
        EXPECT_FALSE(path.startsWith('~'));
        EXPECT_EQ(path.count("%@"), QString("JL").contains(rule) ? 1 : 0);
        EXPECT_EQ(path.contains("%d"), rule == "K");
        EXPECT_EQ(path.startsWith(home + "/"), QString("ABGHJ").contains(rule));
        EXPECT_EQ(path.contains("ACCT"), QString("EFGHIKL").contains(rule));
        EXPECT_EQ(path.startsWith("/mnt/DEST/"), rule == "I");
    }
    // The login details keep their account placeholder for the caller.
    EXPECT_EQ(files.pathForApplicationFile(EngineCatalogueFile::LoginDetailsFilePath),
              home + "/.local/share/Quarvel/%@/LoginDetails.plist");
    EXPECT_EQ(files.pathForApplicationFile(EngineCatalogueFile::InteractiveBackupProgressFilePath),
              bundle.relocated("/var/lib/Quarvel/Users/ACCT/InteractiveBackupProgress_%d.plist"));
    EXPECT_EQ(files.pathForApplicationFile(EngineCatalogueFile::RemoteEnumerationFileListPath),
              bundle.home() + "/.local/share/Quarvel/RemoteEnumerationFileList.txt");
    EXPECT_EQ(files.pathForApplicationFile(EngineCatalogueFile::DBPathXMLFilePath),
              "%@/.QuarvelLDB/ACCT/dbpaths.xml");
}

TEST_F(EngineCatalogue, NameSlotsAndDrive)
{
    files.setProfileName("alice");
    files.setQuarvelUserName("alice@example.com");
    const QString before = files.pathForApplicationFile(EngineCatalogueFile::BackupsetPath);
    files.setUserName("someone-else");
    files.setQuarvelUserName(QString());
    EXPECT_EQ(files.pathForApplicationFile(EngineCatalogueFile::BackupsetPath), before);
    EXPECT_EQ(files.quarvelUserName(), QString("alice@example.com"));
    files.setDestinationDrive("/mnt/A");
    files.setDestinationDrive(QString());
    EXPECT_EQ(files.destinationDrive(), QString("/mnt/A"));
}

// Without a home folder a file of the home has no path at all: the profile's name standing in for
// the home would be a path relative to the engine's working folder, and an empty one a path in
// "/" ("/.local/share/Quarvel/..."). Files elsewhere keep theirs.
TEST(EngineCatalogueProfiles, ProfileWithoutAHomeFolderHasNoFilesOfAHome)
{
    TestBundle bundle(MainBundle::Application::Engine);
    const QString trace = bundle.pathForKey("DaemonTraceFilePath");
    for (const QString &profile : {QString("no-such-profile-here"), QString("")}) {
        SCOPED_TRACE(profile.toStdString());
        engine::EngineSupportFileManager files;
        files.setQuarvelUserName("ACCT");
        files.setProfileName(profile);
        EXPECT_EQ(files.homeDirectory(), profile);
        for (int number : {20, 43, 109, 38, 1})
            EXPECT_EQ(files.pathForApplicationFile(number), QString("")) << number;
        EXPECT_EQ(files.pathForApplicationFile(EngineCatalogueFile::InteractiveBackupProgressFilePath),
                  bundle.relocated("/var/lib/Quarvel/Users/ACCT/InteractiveBackupProgress_%d.plist"));
    }
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace("end", true);
    EXPECT_TRUE(readText(trace).contains("Could not fetch home directory for profile no-such-profile-here"));
}

TEST_F(EngineCatalogue, LoginDetails)
{
    EXPECT_EQ(files.loginDetailForKey("Username"), QVariant(QString("")));
    ASSERT_TRUE(PropertyList::write(bundle.pathForKey("LastUserLoginDetailsFilePath"),
                                    QVariantMap{{"Username", "root-user"}}));
    EXPECT_EQ(files.loginDetailForKey("Username"), QVariant(QString("root-user")));
}

// The three applications' tables name the same file for the same key: per-profile files in the
// engine's table are the windowed application's "~/" value with the home folder as a placeholder.
TEST(ConfigurationTables, SharedFilesAgreeAcrossApplications)
{
    const QVariantMap app = sourceTable("Quarvel");
    const QVariantMap engine = sourceTable("ZazivurAvevez");
    const QVariantMap monitor = sourceTable("VurivevAzoveri");
    // Keys whose files differ on purpose: logs of root against per-user logs, and the two keys
    // whose numbers take different placeholders in the two catalogues.
    const QStringList ownPerApplication = {"LogsFolderPath", "STunnelConfName", "STunnelPIDName",
                                           "LocalDriveUsedSpace", "DrivePermissions"};
    for (auto it = app.cbegin(); it != app.cend(); ++it) {
        const QString value = it.value().toString();
        if (monitor.contains(it.key())) {
            EXPECT_EQ(monitor.value(it.key()).toString(), value) << it.key().toStdString();
        }
        const QString engineValue = engine.value(it.key()).toString();
        const bool logFile = value.contains("/Logs/") && engineValue.startsWith("/var/log/");
        if (!engine.contains(it.key()) || ownPerApplication.contains(it.key()) || logFile)
            continue;
        // The engine keeps these for itself; the applications read the copy in the profile's
        // account folder, under the same file name.
        if (it.key() == "LDBDetailsFilePath" || it.key() == "DeviceInfoPath") {
            EXPECT_EQ(value, "~/.local/share/Quarvel/%@" + engineValue.mid(engineValue.lastIndexOf('/')))
                << it.key().toStdString();
            continue;
        }
        // The running jobs: the engine's record is its own; each profile reads its copy.
        if (it.key() == "CurrentJobs") {
            EXPECT_EQ(value, engine.value("ProfileCurrentJobsPath").toString());
            continue;
        }
        if (engineValue != value) {
            EXPECT_EQ("~" + engineValue.mid(2), value) << it.key().toStdString();
        }
    }
    EXPECT_EQ("~" + engine.value("RestoresetSizePathSnapShot").toString().mid(2),
              app.value("RestoreSetSizePathSnapShot").toString());
    EXPECT_EQ("~" + engine.value("NetworkBackupsetPath").toString().mid(2),
              app.value("networkDriveBackupSetPath").toString());
}
