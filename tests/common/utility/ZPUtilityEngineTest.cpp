#include "tests/support/TestBundle.h"
#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "common/platform/ConsoleUser.h"
#include "common/platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The engine with the profile "bob" at the console and profile homes in a folder of the test.
class EngineExtras : public ::testing::Test {
protected:
    EngineExtras()
        : bundle(MainBundle::Application::Engine, {{"ProfileHomeFolderPath", homes.path() + "/%@"}})
    {
        qputenv(ConsoleUser::kOverrideVariable, "bob");
        QDir().mkpath(home() + "/.local/share/Quarvel/alice");
    }
    ~EngineExtras() override { qunsetenv(ConsoleUser::kOverrideVariable); }

    QString home() const { return homes.path() + "/bob"; }
    static void writeText(const QString &path, const QByteArray &text)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    QTemporaryDir homes;
    TestBundle bundle;
};

} // namespace

TEST_F(EngineExtras, ConsoleUserAndProfileFiles)
{
    EXPECT_EQ(ZPUtility::getConsoleUserName(), QString("bob"));
    EXPECT_EQ(ZPUtility::pathForApplicationFile("bob"),
              home() + "/.local/share/Quarvel/LastUserLoginDetails.plist");
}

TEST_F(EngineExtras, FileIndexOfADedupAccount)
{
    EXPECT_EQ(ZPUtility::getFileIndexForDedupUser("alice"), QString("0"));
    const QString file = home() + "/.local/share/Quarvel/alice/FileIndexForDedupUser.plist";
    ASSERT_TRUE(QFileInfo::exists(file));
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u); // never world-writable
    ZPUtility::setFileIndexForDedupUser("alice", "42");
    EXPECT_EQ(ZPUtility::getFileIndexForDedupUser("alice"), QString("42"));
}

TEST_F(EngineExtras, LoginDetailsOfTheAccountOnTheProfile)
{
    EXPECT_TRUE(ZPUtility::shouldFollowPollingFlowForUser("alice", "bob"));
    EXPECT_FALSE(ZPUtility::isRealDedupUser("alice", "bob"));
    ASSERT_TRUE(
        PropertyList::write(home() + "/.local/share/Quarvel/alice/LoginDetails.plist",
                            QVariantMap{{"remote_manage_websock_server", "yes"}, {"dedup_enabled", true}}));
    EXPECT_FALSE(ZPUtility::shouldFollowPollingFlowForUser("alice", "bob"));
    EXPECT_TRUE(ZPUtility::isRealDedupUser("alice", "bob"));
}

TEST_F(EngineExtras, StoredPrivateKeyUnscrambled)
{
    const QString root = bundle.pathForKey("ApplicationRootFolderPath");
    EXPECT_TRUE(ZPUtility::privateKeyEncodedStringForUser("alice").isNull());
    writeText(root + "/alice/S3Q8T7Y5N0P7V4V9", encryptedString("default-kind key").toUtf8());
    EXPECT_EQ(ZPUtility::privateKeyEncodedStringForUser("alice", false), QString("default-kind key"));
    // With the ENCL marker the other file holds it.
    writeText(root + "/alice/P2G8F6V6O4J0X6N3TRUX", encryptedString("private key").toUtf8());
    EXPECT_EQ(ZPUtility::privateKeyEncodedStringForUser("alice", true), QString("private key"));
    EXPECT_EQ(ZPUtility::privateKeyEncodedStringForUser("alice", false), QString("default-kind key"));
}

TEST_F(EngineExtras, MirrorsCountAsDownloadedWithoutTheirMarker)
{
    const QString folder = bundle.table().value("LDB_NEW_DEDUP").toString().replace("%@", "alice");
    EXPECT_FALSE(ZPUtility::isAccountDBDownloadedForUser("alice"));
    writeText(folder + "alice_account.zp", "db");
    writeText(folder + "alice_repo.zp", "db");
    EXPECT_TRUE(ZPUtility::isAccountDBDownloadedForUser("alice"));
    writeText(folder + "RepoDBTemp.txt", "in progress");
    EXPECT_FALSE(ZPUtility::isRepoDBDownloadedForUser("alice"));
    EXPECT_TRUE(ZPUtility::isAccountDBDownloadedForUser("alice"));
}

TEST_F(EngineExtras, MachineIdentity)
{
    EXPECT_TRUE(ZPUtility::machineIDForRemoteMange().isNull());
    EXPECT_EQ(ZPUtility::machineIDForNullCheck(), QString("null"));
    ASSERT_TRUE(
        PropertyList::write(bundle.pathForKey("RootMachineInfoPath"), QVariantMap{{"machineId", "MID-9"}}));
    EXPECT_EQ(ZPUtility::machineIDForRemoteMange(), QString("MID-9"));

    const QString address = ZPUtility::getIPAddress();
    EXPECT_TRUE(address == "error" || QHostAddress(address).protocol() == QAbstractSocket::IPv4Protocol);

    writeText(bundle.pathForKey("RetainDetailsFile"),
              PropertyList::toData(QVariantMap{{"ShouldRetainCoreOperationFiles", "1"}}));
    EXPECT_TRUE(ZPUtility::shouldRetainCoreOperationFiles());
}

TEST_F(EngineExtras, MachineDetailsAreMadeOnceAndCached)
{
    const QString cache = bundle.pathForKey("MachineDetails");
    const QString first = ZPUtility::machineDetails();
    EXPECT_FALSE(first.isEmpty());
    writeText(cache, "Model Name: cached");
    EXPECT_EQ(ZPUtility::machineDetails(), QString("Model Name: cached"));
}

TEST_F(EngineExtras, WifiDriveOfTheProfile)
{
    EXPECT_FALSE(ZPUtility::isQuarvelWifiDiskForProfile("bob"));
    writeText(home() + "/.local/share/Quarvel/WifiDeviceAddress.txt", "10.9.9.9");
    EXPECT_FALSE(ZPUtility::isQuarvelWifiDiskForProfile("bob"));
    writeText(home() + "/.local/share/Quarvel/WifiDeviceAddress.txt", "127.0.0.1");
    EXPECT_TRUE(ZPUtility::isQuarvelWifiDiskForProfile("bob"));
}

TEST(EngineExtrasNames, SisterServiceServers)
{
    EXPECT_EQ(ZPUtility::getServername1("web2.zephane.example"), QString("app2.zephane.example"));
    EXPECT_TRUE(ZPUtility::getServername1("elsewhere.example").isNull());
    ZPUtility::setUserTypeWithDedupServerState(true);
    EXPECT_EQ(ZPUtility::userType(), 2);
    ZPUtility::setUserTypeWithDedupServerState(false);
    EXPECT_EQ(ZPUtility::userType(), 0);
    EXPECT_TRUE(ZPUtility::isOSVersionGreaterThan(0, 0) || ZPUtility::MacOSVersionWithBugfix() == "0.0.0");
    EXPECT_FALSE(ZPUtility::isOSVersionGreaterThan(100000, 0));
}
