#include "tests/support/OwnProcess.h"
#include "tests/support/SignedOutAccount.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestUsers.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/ZPUtility.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SystemLocations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A machine as the kernel, udev and sysfs describe it: an NVMe system disk, a USB stick mounted by
// udisks under the user's folder, an internal SATA disk, a SATA disk in an external dock, an SMB
// share, a hidden volume and a volume udev knows nothing of.
class Volumes : public ::testing::Test {
protected:
    // One bundle per test: the configuration table is read once per process.
    virtual MainBundle::Application application() const { return MainBundle::Application::Windowed; }

    void SetUp() override
    {
        bundle =
            std::make_unique<TestBundle>(application(), QVariantMap{{"ProfileHomeFolderPath", "~/homes/%@"}});
        V = SystemLocations::volumesRoot();
        for (const QString &name :
             QStringList{"alice/STICK", "Backup", "Dock", "share", ".hidden", "My Disk"})
            QDir().mkpath(V + "/" + name);
        writeMountInfo(fixture());

        const QString udev = bundle->relocated("/run/udev/data");
        TestFiles::write(udev + "/b259:1",
                         "N:nvme0n1p1\nE:ID_PATH=pci-0000:01:00.0-nvme-1\nE:ID_TYPE=disk\n");
        TestFiles::write(
            udev + "/b8:17",
            "N:sdb1\nE:ID_BUS=usb\nE:ID_PATH=pci-0000:00:14.0-usb-0:2:1.0-scsi-0:0:0:0\nE:ID_FS_TYPE=vfat\n");
        TestFiles::write(udev + "/b8:33", "N:sdc1\nE:ID_BUS=ata\nE:ID_PATH=pci-0000:00:17.0-ata-2\n");
        TestFiles::write(udev + "/b8:49",
                         "N:sdd1\nE:ID_BUS=ata\nE:ID_PATH=pci-0000:00:17.0-ata-3\nE:UDISKS_SYSTEM=0\n");
        TestFiles::write(udev + "/b8:65", "N:sde1\nE:ID_BUS=usb\n");

        // sysfs: the stick's partition lies inside its disk, which says it is removable.
        const QString sys = bundle->relocated("/sys");
        const QString disk = sys + "/devices/pci0000:00/usb1/1-2/host6/block/sdb";
        TestFiles::write(disk + "/removable", "1\n");
        TestFiles::write(disk + "/sdb1/partition", "1\n");
        QDir().mkpath(sys + "/dev/block");
        QFile::link(disk + "/sdb1", sys + "/dev/block/8:17");
    }

    QByteArray fixture() const
    {
        return TestFiles::mountInfoFixture(V);
    }

    void writeMountInfo(const QByteArray &text)
    {
        TestFiles::write(bundle->relocated("/proc/self/mountinfo"), text);
    }

    QByteArray fixtureWithout(const QByteArray &linePrefix) const
    {
        QList<QByteArray> lines = fixture().split('\n');
        lines.removeIf([&linePrefix](const QByteArray &line) { return line.startsWith(linePrefix); });
        return lines.join('\n');
    }

    SignedOutAccount account;
    std::unique_ptr<TestBundle> bundle;
    QString V;
};

class EngineVolumes : public Volumes {
protected:
    MainBundle::Application application() const override { return MainBundle::Application::Engine; }
};

} // namespace

TEST_F(Volumes, MountedVolumesFromTheMountTable)
{
    EXPECT_EQ(ZPUtility::listMountedVolumesPaths(),
              QStringList({"/", V + "/alice/STICK", V + "/Backup", V + "/Dock", V + "/share", V + "/.hidden",
                           V + "/My Disk"}));
    EXPECT_EQ(ZPUtility::getListOfVolume(),
              QStringList({V + "/alice/STICK", V + "/Backup", V + "/Dock", V + "/My Disk"}));
    EXPECT_EQ(ZPUtility::getLocalDrive(),
              QStringList({V + "/alice/STICK", V + "/Backup", V + "/Dock", V + "/.hidden", V + "/My Disk"}));

    EXPECT_TRUE(ZPUtility::isVolume("/"));
    EXPECT_TRUE(ZPUtility::isVolume(V + "/My Disk"));
    EXPECT_FALSE(ZPUtility::isVolume(V + "/Backup/folder"));
    EXPECT_TRUE(ZPUtility::isNetworkVolume(V + "/share"));
    EXPECT_TRUE(ZPUtility::isNetworkVolume("/srv/nfs"));
    EXPECT_FALSE(ZPUtility::isNetworkVolume(V + "/Backup"));
}

TEST_F(Volumes, ConnectionsAndFileSystems)
{
    EXPECT_TRUE(ZPUtility::isConnectedViaUSB(V + "/alice/STICK/photos/a.jpg"));
    EXPECT_FALSE(ZPUtility::isConnectedViaUSB(V + "/Backup"));
    EXPECT_TRUE(ZPUtility::isConnectedViaNetworkOrUSB(V + "/alice/STICK"));
    EXPECT_FALSE(ZPUtility::isConnectedViaNetworkOrUSB(V + "/Backup")); // SATA
    EXPECT_FALSE(ZPUtility::isConnectedViaNetworkOrUSB(V + "/share"));  // no disk behind it
    EXPECT_FALSE(ZPUtility::isConnectedViaNetworkOrUSB(V + "/My Disk"));

    EXPECT_TRUE(ZPUtility::isFATFileSystem(V + "/alice/STICK"));
    EXPECT_FALSE(ZPUtility::isFATFileSystem(V + "/Backup"));
    EXPECT_FALSE(ZPUtility::isFATFileSystem(V + "/alice/STICK/missing"));
}

TEST_F(Volumes, NetworkAndExternalDrives)
{
    // The disks are reported once per process, and the list starts empty only in a new one.
    RUN_IN_A_PROCESS_OF_ITS_OWN();
    const QString tracePath = bundle->pathForKey("AppInterfaceTraceFilePath");
    EXPECT_FALSE(ZPUtility::AnyNetworkDevices());
    ZPUtility::updateListOfNetworkDevices();
    EXPECT_TRUE(ZPUtility::AnyNetworkDevices());
    EXPECT_TRUE(ZPUtility::IsNetworkDrive(V + "/alice/STICK/a.txt"));
    EXPECT_FALSE(ZPUtility::IsNetworkDrive(V + "/alice/STICKY/a.txt"));
    EXPECT_TRUE(ZPUtility::IsNetworkDrive(V + "/Dock/a.txt"));    // SATA, not internal
    EXPECT_FALSE(ZPUtility::IsNetworkDrive(V + "/Backup/a.txt")); // internal SATA
    EXPECT_TRUE(ZPUtility::IsNetworkDrive(V + "/share"));
    EXPECT_TRUE(ZPUtility::IsNetworkDrive("/srv/nfs/a.txt"));
    EXPECT_FALSE(ZPUtility::IsNetworkDrive(V + "/.hidden/a.txt"));
    EXPECT_FALSE(ZPUtility::IsNetworkDrive("/"));

    const QByteArray trace = TestFiles::read(tracePath);
    EXPECT_TRUE(
        trace.contains("Disk: STICK\n- Protocol: USB\n- Removable: 1\n- Ejectable: 1\n- Internal: 0\n"))
        << trace.toStdString();
    EXPECT_TRUE(
        trace.contains("Disk: Backup\n- Protocol: SATA\n- Removable: 0\n- Ejectable: 0\n- Internal: 1\n"));

    // A drive unmounted since stays until the next update.
    writeMountInfo(fixtureWithout("40 22 8:17"));
    EXPECT_TRUE(ZPUtility::IsNetworkDrive(V + "/alice/STICK/a.txt"));
    ZPUtility::updateListOfNetworkDevices();
    EXPECT_FALSE(ZPUtility::IsNetworkDrive(V + "/alice/STICK/a.txt"));
    EXPECT_TRUE(ZPUtility::IsNetworkDrive(V + "/share/a.txt"));
}

TEST_F(EngineVolumes, OnlyPathsBelowAShareCount)
{
    ZPUtility::updateListOfNetworkDevices();
    EXPECT_FALSE(ZPUtility::IsNetworkDrive(V + "/share"));
    EXPECT_TRUE(ZPUtility::IsNetworkDrive(V + "/share/a.txt"));
    EXPECT_TRUE(ZPUtility::IsNetworkDrive(V + "/alice/STICK"));
}

TEST_F(Volumes, PartitionList)
{
    const QString path = bundle->pathForKey("systemDiskPartitionDetails");
    ZPUtility::writeAppleFileSystemPartionDetails();
    EXPECT_EQ(
        PropertyList::read(path).toStringList(),
        QStringList({"/", V + "/alice/STICK", V + "/Backup", V + "/Dock", V + "/.hidden", V + "/My Disk"}));
}

TEST_F(Volumes, TimeMachineFolders)
{
    EXPECT_TRUE(ZPUtility::timeMachineFolders().isEmpty());
    EXPECT_FALSE(ZPUtility::isTimeMachineFolderPresent());
    EXPECT_FALSE(
        ZPUtility::isTimeMachineFolderPresentLocallyAndInBackupSet({V + "/Backup/Backups.backupdb/x"}));

    QDir().mkpath(V + "/Backup/Backups.backupdb");
    EXPECT_EQ(ZPUtility::timeMachineFolders(), QStringList{V + "/Backup/Backups.backupdb"});
    EXPECT_TRUE(ZPUtility::isTimeMachineFolderPresent());
    EXPECT_TRUE(ZPUtility::isTimeMachineFolderPresentLocallyAndInBackupSet(
        {"/home", V + "/Backup/Backups.backupdb/x"}));
    EXPECT_FALSE(ZPUtility::isTimeMachineFolderPresentLocallyAndInBackupSet({"/home"}));
}

TEST_F(Volumes, WifiDriveOfTheWindowedApplication)
{
    QVSupportFileManager::idFileManager()->setQuarvelUserName("alice");
    const QString list =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::WifrOdovuPath);
    const QString destination =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::DestinationDrivePath);
    EXPECT_EQ(ZPUtility::isWifiDisk(), 0); // no drive list

    TestFiles::write(destination, (V + "/WIFIDRIVE/\n").toUtf8());
    ASSERT_TRUE(
        PropertyList::write(list, QVariantMap{{"WifrOdovu", "WIFIDRIVE"}, {"IpAddress", "127.0.0.1"}}));
    EXPECT_EQ(ZPUtility::isWifiDisk(), 1);
    const QVariantMap converted = PropertyList::readDictionary(list);
    EXPECT_EQ(converted.value("WifrOdovu").toList(), QVariantList{"WIFIDRIVE"});
    EXPECT_EQ(converted.value("IpAddress").toString(), QString("127.0.0.1"));
    EXPECT_EQ(ZPUtility::isWifiDisk(), 1);

    TestFiles::write(destination, (V + "/Backup").toUtf8());
    EXPECT_EQ(ZPUtility::isWifiDisk(), 0);
    ASSERT_TRUE(PropertyList::write(list, QVariantMap{{"WifiName", "x"}}));
    EXPECT_EQ(ZPUtility::isWifiDisk(), -1);
}

TEST_F(EngineVolumes, WifiDriveIsTheConsoleUsersChoice)
{
    qputenv("ZP_CONSOLE_USER", "carol");
    const QString home = bundle->home() + "/homes/carol";
    TestFiles::write(home + "/.local/share/Quarvel/alice/DestinationDrive.plist", "/media/WIFIDRIVE");
    ASSERT_TRUE(PropertyList::write(home + "/.local/share/Quarvel/WifrOdovu.plist",
                                    QVariantMap{{"WifrOdovu", QVariantList{"OTHER", "WIFIDRIVE"}}}));
    EXPECT_EQ(ZPUtility::isWifiDiskForUser("alice"), 1);
    EXPECT_EQ(ZPUtility::isWifiDiskForUser("bob"), 0);
    qputenv("ZP_CONSOLE_USER", "");
    EXPECT_EQ(ZPUtility::isWifiDiskForUser("alice"), 0);
    qunsetenv("ZP_CONSOLE_USER");
}

// The engine reads the console user's drive list with that user's rights: a list that is a link
// to a file only root may read tells nothing of that file.
TEST_F(EngineVolumes, TheConsoleUsersDriveListIsReadAsThatUser)
{
    QString why;
    const std::optional<TestUser> user = TestUsers::first(&why);
    if (!user)
        GTEST_SKIP() << why.toStdString();
    TestUsers::addToConfiguredUsers(*user);
    const QString folder = bundle->home() + "/homes/" + user->name + "/.local/share/Quarvel";
    ASSERT_TRUE(TestUsers::makeOwnedFolder(*user, folder));
    ASSERT_TRUE(TestUsers::makeOwnedFolder(*user, folder + "/alice"));
    ASSERT_TRUE(
        TestUsers::writeOwnedFile(*user, folder + "/alice/DestinationDrive.plist", "/media/WIFIDRIVE"));
    const QString list = folder + "/WifrOdovu.plist";
    qputenv("ZP_CONSOLE_USER", user->name.toUtf8());

    // The user's own list, in the older single-name form, is converted and answered.
    ASSERT_TRUE(TestUsers::writeOwnedFile(*user, list,
                                          PropertyList::toData(QVariantMap{{"WifrOdovu", "WIFIDRIVE"}})));
    EXPECT_EQ(ZPUtility::isWifiDiskForUser("alice"), 1);
    EXPECT_EQ(PropertyList::readDictionary(list).value("WifrOdovu").toList(), QVariantList{"WIFIDRIVE"});

    // A link to root's own file is read as the user reads it: not at all (a list of unknown form).
    const QString secret = bundle->root() + "/root-only.plist";
    ASSERT_TRUE(PropertyList::write(secret, QVariantMap{{"WifrOdovu", QVariantList{"WIFIDRIVE"}}}));
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    ASSERT_TRUE(QFile::remove(list));
    ASSERT_TRUE(QFile::link(secret, list));
    EXPECT_EQ(ZPUtility::isWifiDiskForUser("alice"), -1);
    qunsetenv("ZP_CONSOLE_USER");
}
