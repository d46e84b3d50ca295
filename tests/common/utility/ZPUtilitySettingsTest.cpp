#include "tests/support/SignedOutAccount.h"
#include "tests/support/TestBundle.h"
#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The windowed application signed in as "alice", with profile homes in a folder of the test.
class SettingFlags : public ::testing::Test {
protected:
    SettingFlags()
        : bundle(MainBundle::Application::Windowed, {{"ProfileHomeFolderPath", homes.path() + "/%@"}})
    {
        QVSupportFileManager::idFileManager()->setQuarvelUserName("alice");
        User::sharedUser()->setUserName("Alice");
    }

    static QString numbered(int number)
    {
        return QVSupportFileManager::idFileManager()->pathForApplicationFile(number);
    }
    static void write(const QString &path, const QVariant &value)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(PropertyList::write(path, value));
    }
    void writeKey(const QString &key, const QVariant &value) { write(bundle.pathForKey(key), value); }

    SignedOutAccount account;
    QTemporaryDir homes;
    TestBundle bundle;
};

} // namespace

TEST_F(SettingFlags, MissingFilesGiveTheFixedDefaults)
{
    EXPECT_FALSE(ZPUtility::isThinClient());
    EXPECT_FALSE(ZPUtility::isPrivateCloud());
    EXPECT_EQ(ZPUtility::getVornSrvPort(), QString("443"));
    EXPECT_TRUE(ZPUtility::getVornWebSrvPort().isNull());
    EXPECT_EQ(ZPUtility::getWebSvrIP("AccountServerName"), QString("AccountServerName"));
    EXPECT_EQ(ZPUtility::portParam(), QString("--port=443"));
    EXPECT_TRUE(ZPUtility::checkDedupStatusFromPlist());
    EXPECT_FALSE(ZPUtility::isSyncActivatedForUser());
    EXPECT_FALSE(ZPUtility::ShowHiddenFilesKey());
    EXPECT_FALSE(ZPUtility::EnableExcludeHiddenFiles());
    EXPECT_FALSE(ZPUtility::GetUserDefaultsForRsyncUser("alice").has_value());
    EXPECT_FALSE(ZPUtility::FetchSnapshotStatusForUser("alice"));
    EXPECT_FALSE(ZPUtility::shouldRunCLUCommand());
    EXPECT_TRUE(ZPUtility::shouldExcludeSystemFiles());
    EXPECT_FALSE(ZPUtility::isMachineDeletedForUser("alice", "bob"));
    EXPECT_FALSE(ZPUtility::isAnyUserDeletedForProfile("bob").has_value());
}

TEST_F(SettingFlags, LoginDetailsAndThePortFile)
{
    write(numbered(36),
          QVariantMap{{"vornsrvrport", "9443"}, {"vornwebsrvrport", "8444"}, {"accountServer", "10.0.0.5"}});
    EXPECT_TRUE(ZPUtility::isPrivateCloud());
    EXPECT_EQ(ZPUtility::getVornSrvPort(), QString("9443"));
    EXPECT_EQ(ZPUtility::getVornWebSrvPort(), QString("8444"));
    EXPECT_EQ(ZPUtility::getWebSvrIP("accountServer"), QString("10.0.0.5"));
    EXPECT_EQ(ZPUtility::getWebSvrIP("other"), QString("other"));
    EXPECT_EQ(ZPUtility::portParam(), QString("--port=9443"));
    bundle.pathForKey("PortFilePath");
    ZPUtility::writePort("8443");
    EXPECT_EQ(ZPUtility::portParam(), QString("--port=8443"));
}

TEST_F(SettingFlags, WorkStateAndFlags)
{
    write(numbered(37), QVariantMap{{"IsThinClient", true}});
    EXPECT_TRUE(ZPUtility::isThinClient());

    const struct {
        QVariant status;
        bool done;
    } statuses[] = {{"0", false}, {"1", true}, {"00", true}, {"", true}};
    for (const auto &s : statuses) {
        write(numbered(5), QVariantMap{{"EnumerationStatus", s.status}});
        EXPECT_EQ(ZPUtility::checkDedupStatusFromPlist(), s.done) << s.status.toString().toStdString();
    }

    write(numbered(56), QVariantMap{{"alice", true}});
    EXPECT_TRUE(ZPUtility::isSyncActivatedForUser());

    // The key ends in a blank; without it the entry is not seen.
    write(numbered(118), QVariantMap{{"Alice", QVariantMap{{"ShowHiddenFilesKey", true}}}});
    EXPECT_FALSE(ZPUtility::ShowHiddenFilesKey());
    write(numbered(118), QVariantMap{{"Alice", QVariantMap{{"ShowHiddenFilesKey ", true}}}});
    EXPECT_TRUE(ZPUtility::ShowHiddenFilesKey());

    writeKey("MonitorPreferenceFile", QVariantMap{{"enableExcludeHiddenFilesKey", true}});
    EXPECT_TRUE(ZPUtility::EnableExcludeHiddenFiles());
    writeKey("RunCLUCommand", QVariantMap{{"shouldRunCLUCommand", 3}});
    EXPECT_TRUE(ZPUtility::shouldRunCLUCommand());
    writeKey("ExcludeSystemFilePath", QVariantMap{});
    EXPECT_FALSE(ZPUtility::shouldExcludeSystemFiles());
}

TEST_F(SettingFlags, RsyncDefaultsAndSnapshotStatus)
{
    writeKey("ApplicationPreferenceFile",
             QVariantMap{{"alice", QVariantMap{{"Bandwidth", 5}}},
                         {"bob", QVariantMap{{"RsyncSettingsRetrieved", true}}}});
    const auto all = ZPUtility::GetUserDefaultsForRsyncUser("alice");
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->keys(), QStringList({"alice", "bob"}));
    EXPECT_FALSE(ZPUtility::GetUserDefaultsForRsyncUser("bob").has_value());
    EXPECT_FALSE(ZPUtility::GetUserDefaultsForRsyncUser("carol").has_value());
    EXPECT_FALSE(ZPUtility::GetUserDefaultsForRsyncUser(QString()).has_value());

    writeKey("snapShotStatusDetails",
             QVariantMap{{"alice", QVariantMap{{"Other", 1}}}, {"bob", QVariantMap{{"X", 2}}}});
    ZPUtility::SetSnapShotStatusTo(true, "alice");
    EXPECT_TRUE(ZPUtility::FetchSnapshotStatusForUser("alice"));
    const QVariantMap stored = PropertyList::readDictionary(bundle.pathForKey("snapShotStatusDetails"));
    EXPECT_EQ(stored.value("alice").toMap(), QVariantMap({{"ShowSnapshotsKey ", true}}));
    EXPECT_EQ(stored.value("bob").toMap(), QVariantMap({{"X", 2}}));
}

TEST_F(SettingFlags, RemoteManagementRecordsOfTheProfile)
{
    writeKey("RootMachineInfoPath", QVariantMap{{"machineId", "MID-1"}});
    const QString records = homes.path() + "/bob/.local/share/Quarvel/RemoteManageInfo.plist";
    write(
        records,
        QVariantList{QVariantMap{{"cname", "alice"}, {"pname", "bob"}, {"mid", "MID-2"}},
                     QVariantMap{{"cname", "alice"}, {"pname", "bob"}, {"mid", "MID-1"}, {"hname", "Mac"}}});
    EXPECT_TRUE(ZPUtility::isMachineDeletedForUser("alice", "bob"));
    EXPECT_FALSE(ZPUtility::isMachineDeletedForUser("carol", "bob"));
    EXPECT_EQ(ZPUtility::isAnyUserDeletedForProfile("bob")->value("hname").toString(), QString("Mac"));

    // The engine removes this machine's record, the first one only.
    ZPUtility::removeMachineDeleteEntryForUser("alice", "bob");
    EXPECT_FALSE(ZPUtility::isMachineDeletedForUser("alice", "bob"));
    EXPECT_EQ(PropertyList::read(records).toList().size(), 1);
}

// The engine and the monitor read the storage port from the last sign-in details.
TEST(SettingFlagsEngine, StoragePortFromTheLastSignIn)
{
    TestBundle bundle(MainBundle::Application::Engine);
    EXPECT_EQ(ZPUtility::getVornSrvPort(), QString("443"));
    ASSERT_TRUE(PropertyList::write(bundle.pathForKey("LastUserLoginDetailsFilePath"),
                                    QVariantMap{{"vornsrvrport", "7443"}}));
    EXPECT_EQ(ZPUtility::getVornSrvPort(), QString("7443"));
}
