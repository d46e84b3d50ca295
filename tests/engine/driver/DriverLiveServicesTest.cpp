#include "tests/engine/driver/DriverRsyncControlTestAccess.h"
#include "tests/engine/driver/DriverTestWorld.h"
#include "tests/support/TestFiles.h"

#include "common/account/DedupStatusFile.h"
#include "common/account/SSLTunnel.h"
#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "common/logging/ZPLoggerSupport.h"
#include "engine/driver/DriverDedupStatus.h"
#include "engine/driver/DriverListingRoot.h"
#include "engine/driver/DriverProcessFiles.h"
#include "engine/driver/DriverRetainSettings.h"
#include "engine/driver/DriverRsyncControl.h"
#include "engine/driver/DriverState.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

QString configured(const char *key)
{
    return StandardPath::standardize(ZPLocalizedString(QLatin1String(key)));
}

class DriverLiveServicesTest : public ::testing::Test {
protected:
    DriverTestWorld world;
    TablePaths paths;
    DriverState state;
};

TEST_F(DriverLiveServicesTest, DedupStatusIsOffOnlyForTheExactTextZero)
{
    const QString profile = world.profile();
    const QString path = paths.place("UserStatusForDedup", world.homes() + "/" + profile + "/acct", "status.plist");
    DriverDedupStatus status(paths, profile);
    EXPECT_TRUE(status.checkDedupStatusFromPlist()) << "no file";

    const QList<std::pair<QVariant, bool>> cases{
        {QVariantMap{{"EnumerationStatus", "0"}}, false},
        {QVariantMap{{"EnumerationStatus", "1"}}, true},
        {QVariantMap{{"EnumerationStatus", "00"}}, true},
        {QVariantMap{{"EnumerationStatus", 0}}, true},
        {QVariantMap{{"Other", "0"}}, true},
        {QVariantList{"0"}, true},
    };
    for (const auto &[content, on] : cases) {
        ASSERT_TRUE(PropertyList::write(path, content));
        EXPECT_EQ(status.checkDedupStatusFromPlist(), on) << PropertyList::toData(content).toStdString();
    }
    TestFiles::write(path, "");
    EXPECT_TRUE(status.checkDedupStatusFromPlist()) << "empty file";

    status.writeDedupStatusInPlist();
    EXPECT_FALSE(status.checkDedupStatusFromPlist());
    // Every other reader of the file gives the same answer.
    EXPECT_FALSE(DedupStatusFile::flowsOn(PropertyList::read(path)));
}

TEST_F(DriverLiveServicesTest, CancelMarkerIsMadeWhenMissingAndHoldsThreeOrNothing)
{
    const QString profile = world.profile();
    DriverRsyncControl control(state, paths);
    const QString marker = control.cancelMarkerPath(profile);
    ASSERT_TRUE(marker.startsWith(world.homes() + "/" + profile + "/")) << marker.toStdString();
    QDir().mkpath(QFileInfo(marker).path());
    ASSERT_FALSE(QFile::exists(marker));

    ASSERT_TRUE(control.stopRSyncOperation(profile));
    EXPECT_EQ(TestFiles::readOrMissing(marker), "3");
    ASSERT_TRUE(control.startRSyncOperation(profile));
    EXPECT_EQ(TestFiles::readOrMissing(marker), "");
}

TEST_F(DriverLiveServicesTest, TunnelConfigurationMatchesTheGoldenFile)
{
    paths.paths["SchedulerSTunnelPath"] = "/usr/bin/stunnel4";
    paths.paths["SchedulerSTunnelConfName"] = "/var/lib/Quarvel/stunnel/stunnel.conf";
    paths.paths["SchedulerSTunnelPIDName"] = "/var/lib/Quarvel/stunnel/stunnel.pid";
    const QString proxy = paths.place("ProxySetting", world.root() + "/proxy", "ProxySetting.plist");
    ASSERT_TRUE(PropertyList::write(proxy, QVariantMap{{"ProxyEnable", "1"},
                                                       {"ProxyAddress", "127.0.0.1"},
                                                       {"ProxyPort", "3128"},
                                                       {"ProxyAuthEnable", "1"},
                                                       {"ProxyUserName", "proxyuser"},
                                                       {"ProxyPassword", encryptedString("proxy secret")}}));
    state.gServerName = "storage.example.invalid";
    DriverRsyncControl control(state, paths);

    QString golden = QString::fromUtf8(
        TestFiles::read(TestBundle::sourceDir() + "/tests/engine/driver/golden/tunnel-with-proxy.conf"));
    golden.replace("@CAFILE@", configured("STunnelCAFile"));
    golden.replace("@PORT@", QString::number(SSLTunnel::acceptPort()));
    EXPECT_EQ(DriverRsyncControlTestAccess::tunnelConfiguration(control).toStdString(), golden.toStdString());
}

TEST_F(DriverLiveServicesTest, TunnelStartsNothingForAStorageAccountAndLeavesNoConfiguration)
{
    const QString folder = world.root() + "/stunnel";
    const QString configuration = paths.place("SchedulerSTunnelConfName", folder, "stunnel.conf");
    paths.place("SchedulerSTunnelPIDName", folder, "stunnel.pid");
    // A stand-in tunnel that only ends.
    paths.paths["SchedulerSTunnelPath"] = "/bin/true";
    state.gServerName = "127.0.0.1";
    DriverRsyncControl control(state, paths);
    control.setConfigurationLife(std::chrono::milliseconds(0));

    state.mIsVornUser = true;
    EXPECT_FALSE(control.launchStunnel());
    EXPECT_FALSE(QFile::exists(configuration));

    state.mIsVornUser = false;
    EXPECT_TRUE(control.launchStunnel());
    // The configuration may name the proxy password: it does not outlive the start.
    EXPECT_FALSE(QFile::exists(configuration));
}

TEST_F(DriverLiveServicesTest, RemoteFolderNamesAreCleaned)
{
    const QList<std::pair<QString, QString>> cases{
        {"Studio's MacBook Pro (2)", "StudiosMacBookPro"},
        {"Mac mini", "Macmini"},
        {"(2)", ""},
        {"__Studio__", "Studio"},
        {"Café", "Café"},
        {"$%^", ""},
    };
    for (const auto &[name, folder] : cases)
        EXPECT_EQ(ZPUtility::getRemoteFolderName(name), folder) << name.toStdString();
}

TEST_F(DriverLiveServicesTest, ListingRootSetsTheMultipleComputerMode)
{
    const QString statePath = paths.place("MultiplePCStateFilePath", world.root() + "/state", "MultiplePCState.plist");
    const QByteArray photos = "||a//Photos|10|Mon Jan 1 00:00:00 2024|40755";
    const QByteArray otherMac = "||b//Office_MAC|10|Mon Jan 1 00:00:00 2024|40755";
    struct Case {
        QByteArray reply;
        QString mode;
        QString destination;
    };
    const QList<Case> cases{
        {"Invalid account.", "1", "StudiosMacBookPro"},
        {"\n", "1", "StudiosMacBookPro"},
        {photos, "2", "/"},
        {photos + otherMac, "1", "StudiosMacBookPro"},
    };
    DriverListingRoot root(state, paths, {});
    for (const Case &c : cases) {
        QFile::remove(statePath);
        root.remoteListingRoot(c.reply, "acct", "Studio's MacBook Pro (2)");
        const QVariantMap entry = PropertyList::readDictionary(statePath).value("acct").toMap();
        EXPECT_EQ(entry.value("EnableMultipleMacBackupKey").toString(), c.mode) << c.reply.toStdString();
        EXPECT_EQ(state.mDestinationPath, c.destination) << c.reply.toStdString();
        if (c.mode == "1") {
            EXPECT_EQ(entry.value("MultipleMacFolderName").toString(), "StudiosMacBookPro");
        }
    }
}

TEST_F(DriverLiveServicesTest, ListingAddressKeepsEachValueWhole)
{
    state.gQuotaServerName = "127.0.0.1";
    state.guserName = "me@example.com";
    state.gPasswordString = "p&path=/etc";
    QUrl asked;
    DriverListingRoot root(state, paths, [&asked](const QUrl &url) -> std::optional<QByteArray> {
        asked = url;
        return std::nullopt;
    });
    root.parseURL("/a+b c");
    const QUrlQuery query(asked);
    EXPECT_EQ(asked.path(), "/cgi-bin/list_files_mac_new.cgi");
    EXPECT_EQ(query.queryItemValue("passwd", QUrl::FullyDecoded), "p&path=/etc");
    EXPECT_EQ(query.queryItemValue("path", QUrl::FullyDecoded), "/aplus_encode_macb c");
    EXPECT_EQ(query.allQueryItemValues("path").size(), 1);
}

TEST_F(DriverLiveServicesTest, ProcessFilesOfTheJobAndOfEveryAccountGo)
{
    const QString profile = world.profile();
    const QString job = world.root() + "/Users/acct/ScheduleBackup";
    paths.paths["ScheduleBackupFolderPath"] = job;
    TestFiles::write(job + "/File_0", "a");
    DriverProcessFiles files(paths);
    files.deleteProcessFileList();
    EXPECT_FALSE(QFileInfo::exists(job));
    files.deleteProcessFileList(); // a missing folder is no error

    const QString support = paths.profilePath("ApplicationSupportFolderPath", profile);
    ASSERT_TRUE(support.startsWith(world.homes()));
    TestFiles::write(support + "/one/Processfiles/schedule/File_0", "a");
    TestFiles::write(support + "/one/Processfiles/keep", "k");
    TestFiles::write(support + "/two/Processfiles/schedule/File_1", "b");
    // A link in the user's folders is removed as a link, never followed.
    const QString outside = world.root() + "/outside";
    TestFiles::write(outside + "/precious", "p");
    QDir().mkpath(support + "/three/Processfiles");
    ASSERT_TRUE(QFile::link(outside, support + "/three/Processfiles/schedule"));

    files.deleteProcessFilesForAllAccounts({profile, "no-such-profile-here"});
    EXPECT_FALSE(QFileInfo::exists(support + "/one/Processfiles/schedule"));
    EXPECT_FALSE(QFileInfo::exists(support + "/two/Processfiles/schedule"));
    EXPECT_TRUE(QFileInfo::exists(support + "/one/Processfiles/keep"));
    EXPECT_TRUE(QFileInfo::exists(outside + "/precious"));
}

TEST_F(DriverLiveServicesTest, RetainFileIsMadeOnlyWhenMissing)
{
    const QString path = configured("RetainDetailsFile");
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(DriverRetainSettings::writeReatinOperationFile());
    EXPECT_EQ(PropertyList::readDictionary(path),
              (QVariantMap{{"ShouldRetainLogs", "0"}, {"ShouldRetainCoreOperationFiles", "0"}}));
    EXPECT_FALSE(QFileInfo(path).permissions() & QFile::WriteOther);

    const QVariantMap kept{{"ShouldRetainLogs", "1"}, {"ShouldRetainCoreOperationFiles", "1"}};
    ASSERT_TRUE(PropertyList::write(path, kept));
    ASSERT_TRUE(DriverRetainSettings::writeReatinOperationFile());
    EXPECT_EQ(PropertyList::readDictionary(path), kept);
    EXPECT_TRUE(ZPUtility::shouldRetainCoreOperationFiles());
}

TEST_F(DriverLiveServicesTest, BackupSetEntriesAreCountedOnce)
{
    const QString profile = world.profile();
    const QString home = world.homes() + "/" + profile;
    const QString set = StandardPath::standardize(
        ZPLoggerSupport::stringWithFormat(ZPLocalizedString("BackupsetPath"), {home, "acct"}));
    EXPECT_EQ(DriverRetainSettings::filesInBackupSet(profile, "acct"), 0);
    QDir().mkpath(QFileInfo(set).path());
    ASSERT_TRUE(PropertyList::write(set, QVariantList{"/a", "/b", "/a"}));
    EXPECT_EQ(DriverRetainSettings::filesInBackupSet(profile, "acct"), 2);
}

} // namespace
