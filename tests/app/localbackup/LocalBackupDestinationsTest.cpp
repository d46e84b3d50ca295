#include "app/localbackup/LocalBackupDestinations.h"
#include "app/localbackup/WifiDriveList.h"
#include "app/localbackup/WifiShareMounter.h"
#include "common/account/MultipleComputerState.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SystemLocations.h"

#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Mounts by adding the share's line to the test's mount table.
class FixtureMounter : public WifiShareMounter {
public:
    QString mountInfo;
    QString mountPoint;
    bool succeed = true;
    QStringList hosts;
    bool mountDevice(const QString &host) override
    {
        hosts.append(host);
        if (!succeed)
            return false;
        QDir().mkpath(mountPoint);
        QFile file(mountInfo);
        file.open(QIODevice::Append);
        file.write("90 22 0:90 / " + TestFiles::mountInfoWord(mountPoint) + " rw - cifs //" + host.toUtf8() +
                   "/share rw\n");
        return true;
    }
};

class LocalBackupDestinationsTest : public ::testing::Test {
protected:
    TestBundle bundle{MainBundle::Application::Windowed};
    QString root = bundle.relocated("/media");
    QString permissions = bundle.root() + "/perm/DrivePermissions.plist";
    QString wifiList = bundle.root() + "/wifi.plist";
    QString network;
    QList<QVariantMap> posted;
    std::unique_ptr<LocalBackupDestinations> destinations;
    FixtureMounter mounter;

    void SetUp() override
    {
        TestFiles::write(bundle.relocated("/proc/self/mountinfo"), TestFiles::mountInfoFixture(root));
        QDir().mkpath(root + "/alice/STICK");
        QDir().mkpath(root + "/Backup");
        TestFiles::write(root + "/.DS_Store", "x");
        LocalBackupDestinations::Options options;
        options.drivePermissionsPath = permissions;
        options.wifiDriveListPath = wifiList;
        options.wifiName = [this] { return network; };
        options.writable = [](const QString &path) { return !path.endsWith("STICK"); };
        options.mounter = &mounter;
        options.gateway = [] { return QStringLiteral("127.0.0.1"); };
        options.deviceAddressPath = bundle.root() + "/WifiDeviceAddress.txt";
        mounter.mountInfo = bundle.relocated("/proc/self/mountinfo");
        mounter.mountPoint = root + "/alice/WIFISHARE";
        destinations = std::make_unique<LocalBackupDestinations>(options);
        QObject::connect(destinations.get(), &LocalBackupDestinations::DestinationDriveSelected,
                         [this](const QVariantMap &info) { posted.append(info); });
    }
    QStringList paths() const
    {
        QStringList out;
        for (const QVariant &entry : destinations->volumesDetails())
            out.append(entry.toMap().value("path").toString());
        return out;
    }
};

TEST_F(LocalBackupDestinationsTest, StartUpListsMountedVolumesByNameAndTheirPermissions)
{
    network = "HomeNet";
    WifiDriveList(wifiList).record("Backup", "HomeNet");
    destinations->addVolumesToPopupButton();
    EXPECT_EQ(destinations->menuTitles(), QStringList({"STICK", "HomeNet", "Backup"}));
    EXPECT_EQ(paths(), QStringList({"STICK", "Backup", "HomeNet"}));
    const QVariantMap written = PropertyList::readDictionary(permissions);
    EXPECT_EQ(written, (QVariantMap{{"STICK", "0"}, {"Backup", "1"}}));
}

TEST_F(LocalBackupDestinationsTest, MountsAndUnmountsFollowTheRules)
{
    destinations->addVolumesToPopupButton();
    destinations->clickedDestMenu("Backup");
    ASSERT_EQ(posted.size(), 1);
    EXPECT_TRUE(posted.first().isEmpty());

    // Another volume goes: only its item leaves, the choice stays.
    destinations->updateVolumes(false, root + "/alice/STICK");
    EXPECT_EQ(paths(), QStringList{"Backup"});
    EXPECT_EQ(posted.last(), (QVariantMap{{"UnmountedVolumnPath", root + "/alice/STICK"}}));
    EXPECT_EQ(destinations->mLocalVolume(), "Backup");

    // The destination goes: it stays, marked missing; its return clears the mark without a second item.
    destinations->updateVolumes(false, root + "/Backup");
    EXPECT_EQ(paths(), QStringList{"Backup"});
    EXPECT_EQ(destinations->mLastUnmountedDevice(), "Backup");
    destinations->updateVolumes(true, root + "/Backup");
    EXPECT_EQ(paths(), QStringList{"Backup"});
    EXPECT_EQ(destinations->menuTitles(), QStringList{"Backup"});
    EXPECT_TRUE(destinations->mLastUnmountedDevice().isEmpty());
    EXPECT_EQ(destinations->latestDrive(), "Backup");
    EXPECT_EQ(PropertyList::readDictionary(permissions).value("Backup").typeId(), QMetaType::Bool);

    // A Wi-Fi share mounted after its item was chosen becomes the destination and is recorded.
    network = "HomeNet";
    destinations->setMIsWifiVolumeClicked(true);
    destinations->updateVolumes(true, root + "/alice/SHARE");
    EXPECT_EQ(destinations->mLocalVolume(), "SHARE");
    EXPECT_EQ(posted.last(), (QVariantMap{{"WifiVolumeMounted", true}}));
    EXPECT_FALSE(destinations->mIsWifiVolumeClicked());
    EXPECT_EQ(WifiDriveList(wifiList).read()->volumes, QStringList{"SHARE"});
}

TEST_F(LocalBackupDestinationsTest, AMissingChosenDestinationStaysUntilAnotherIsStored)
{
    destinations->addVolumesToPopupButton();
    destinations->addLastSelectedDestinationVolumeIfEjected("Gone");
    EXPECT_EQ(destinations->mLastUnmountedDevice(), "Gone");
    EXPECT_TRUE(paths().contains("Gone"));
    destinations->removeLastSeletedVolumeFromMenu();
    EXPECT_FALSE(paths().contains("Gone"));
    EXPECT_FALSE(destinations->menuTitles().contains("Gone"));
}

TEST_F(LocalBackupDestinationsTest, LocalBackupPathNeedsThisComputersFolder)
{
    const QString state = bundle.root() + "/state.plist";
    PropertyList::write(state, QVariantMap{{"ann", QVariantMap{{"x", 1}}},
                                           {"bob", QVariantMap{{"MultipleMacFolderName", "/Mac"}}}});
    EXPECT_FALSE(LocalBackupDestinations::storeLocalBackupPath(state, "ann", "/media/Backup"));
    EXPECT_TRUE(
        LocalBackupDestinations::fetchVolumeName(MultipleComputerState::readFile(state), "ann").isNull());
    EXPECT_TRUE(LocalBackupDestinations::storeLocalBackupPath(state, "bob", "/media/Backup"));
    EXPECT_EQ(LocalBackupDestinations::fetchVolumeName(MultipleComputerState::readFile(state), "bob"),
              "/media/Backup");
    EXPECT_TRUE(LocalBackupDestinations::fetchVolumeName(
                    MultipleComputerState::readFile(bundle.root() + "/missing.plist"), "bob")
                    .isNull());
}
} // namespace

namespace {
TEST_F(LocalBackupDestinationsTest, ChoosingAWifiDeviceMountsItsShare)
{
    network = "HomeNet";
    destinations->addVolumesToPopupButton();
    destinations->clickedDestMenu("My Passport", {{"path", "My Passport"}, {"IpAddress", "127.0.0.1:8200"}});
    EXPECT_EQ(mounter.hosts, QStringList{"127.0.0.1"});
    EXPECT_EQ(posted.last(), (QVariantMap{{"WifiVolumeMounted", true}}));
    EXPECT_EQ(TestFiles::read(bundle.root() + "/WifiDeviceAddress.txt"), "127.0.0.1");
    // The mount table now holds the share; its mount makes it the destination and records it.
    bool listed = false;
    for (const auto &volume : SystemLocations::mountedVolumes())
        listed = listed || volume.name == "WIFISHARE";
    EXPECT_TRUE(listed);
    destinations->updateVolumes(true, root + "/alice/WIFISHARE");
    EXPECT_EQ(destinations->mLocalVolume(), "WIFISHARE");
    EXPECT_EQ(WifiDriveList(wifiList).read()->volumes, QStringList{"WIFISHARE"});
    EXPECT_EQ(WifiDriveList(wifiList).read()->wifiName, "HomeNet");
}

TEST_F(LocalBackupDestinationsTest, AFailedWifiMountKeepsTheLastWifiVolumeAndClearsTheMark)
{
    network = "HomeNet";
    WifiDriveList(wifiList).record("Backup", "HomeNet");
    destinations->addVolumesToPopupButton();
    mounter.succeed = false;
    destinations->clickedDestMenu("HomeNet");
    EXPECT_EQ(mounter.hosts, QStringList{"127.0.0.1"}) << "the network's gateway";
    EXPECT_TRUE(posted.last().isEmpty());
    EXPECT_EQ(destinations->mLocalVolume(), "Backup");
    EXPECT_FALSE(destinations->mIsWifiVolumeClicked());
    // A plain volume chosen is no Wi-Fi mount.
    destinations->clickedDestMenu("STICK");
    EXPECT_EQ(mounter.hosts.size(), 1);
}
} // namespace

namespace {
TEST_F(LocalBackupDestinationsTest, ChoosingADestinationWritesTheDevicePathsOnlyWithDeviceInformation)
{
    destinations->addVolumesToPopupButton();
    const QString state = bundle.root() + "/state.plist";
    PropertyList::write(state, QVariantMap{{"bob", QVariantMap{{"MultipleMacFolderName", "/Mac"}}}});
    LocalBackupDestinations::Selection selection{{{"path", "STICK"}},
                                                 root + "/alice/STICK",
                                                 "bob",
                                                 state,
                                                 bundle.root() + "/DeviceInfo.plist",
                                                 "/Mac"};
    EXPECT_TRUE(destinations->selectVolume(selection).isNull());
    EXPECT_FALSE(QFile::exists(root + "/alice/STICK/.QuarvelLDB/dbpaths.xml"));
    EXPECT_EQ(LocalBackupDestinations::fetchVolumeName(MultipleComputerState::readFile(state), "bob"),
              root + "/alice/STICK");

    PropertyList::write(selection.deviceInfoPath,
                        QVariantMap{{"device_id", "abcdDEVICE1wxyz"}, {"server_root", "SR"}});
    EXPECT_EQ(destinations->selectVolume(selection), root + "/alice/STICK/.QuarvelLDB/dbpaths.xml");
    EXPECT_TRUE(
        TestFiles::read(root + "/alice/STICK/.QuarvelLDB/dbpaths.xml")
            .contains(
                "serverroot=\"SR\" deviceid=\"DEVICE1\" dbpath=\"/LDBNEW/SR/bob.zpenc\" nickname=\"Mac\""));
    EXPECT_EQ(destinations->mLocalVolume(), "STICK");
}
} // namespace
