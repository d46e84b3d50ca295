#include "tests/support/TestBundle.h"

#include "engine/driver/DriverRuns.h"
#include "engine/foundation/ProfileComputerState.h"
#include "engine/listing/ListingSystemInfo.h"
#include "engine/operations/QuarvelSignInDetails.h"
#include "common/platform/PropertyList.h"
#include "engine/remote/ConsoleComputerName.h"
#include "engine/remote/ConsoleRegistration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// A profile the machine has no account for: its home lies in the test's folder and its files are
// the engine's own (the profile files' owner rule for such a profile).
constexpr const char *kProfile = "ann-profile";

class ProfileComputerStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Engine,
                                              QVariantMap{{"ProfileHomeFolderPath", homes.path() + "/%@"}});
        own = ProfileComputerState::path(kProfile);
        machineWide = MultipleComputerState::machineWidePath();
        QDir().mkpath(QFileInfo(own).path());
        QDir().mkpath(QFileInfo(machineWide).path());
    }
    static bool write(const QString &path, const QVariantMap &state)
    {
        return PropertyList::write(path, state, PropertyList::Format::Xml, nullptr, 0644);
    }
    static QVariantMap entry(const QString &name, const QString &enabled = "1")
    {
        return {{"MultipleMacFolderName", name}, {"EnableMultipleMacBackupKey", enabled}};
    }

    QTemporaryDir homes;
    std::unique_ptr<TestBundle> bundle;
    QString own, machineWide;
};

} // namespace

TEST_F(ProfileComputerStateTest, TheProfilesFileIsInItsHomeAndNeverTheEngines)
{
    EXPECT_EQ(own, homes.path() + "/ann-profile/.local/share/Quarvel/MultiplePCState.plist");
    EXPECT_TRUE(ProfileComputerState::path(QString()).isEmpty());
    EXPECT_FALSE(machineWide.startsWith(homes.path())) << machineWide.toStdString();
}

// Each kind of reader that knows the job's profile takes the account's entry of the profile's file,
// else the machine-wide one; a reader without a profile only the machine-wide one.
TEST_F(ProfileComputerStateTest, ReadersTakeTheProfilesEntryElseTheMachineWideOne)
{
    ASSERT_TRUE(write(machineWide, {{"ann@x.com", entry("Office")}, {"bob", entry("Lab")}}));
    ASSERT_TRUE(write(own, {{"ann@x.com", entry("Studio")}}));

    EXPECT_EQ(ProfileComputerState::read(kProfile).enabledFolder("ann@x.com"), QString("Studio"));
    EXPECT_EQ(ProfileComputerState::read(kProfile).enabledFolder("bob"), QString("Lab"));
    EXPECT_EQ(ProfileComputerState::read(QString()).enabledFolder("ann@x.com"), QString("Office"));

    EXPECT_EQ(QuarvelSignInDetails::computerNameForUser("ann@x.com", kProfile), QString("Studio"));
    EXPECT_EQ(QuarvelSignInDetails::computerNameForUser("bob", kProfile), QString("Lab"));
    EXPECT_EQ(QuarvelSignInDetails::computerNameForUser("ann@x.com"), QString("Office"));
    EXPECT_EQ(ConsoleRegistration::computerName("ann@x.com", kProfile), QString("Studio"));
    EXPECT_EQ(ListingSystemInfo::computerFolderFor("ann@x.com", kProfile), QString("Studio"));
    EXPECT_EQ(ListingSystemInfo::computerFolderFor("bob", kProfile), QString("Lab"));
    EXPECT_EQ(DriverRuns::serverFolder(machineWide, "ann@x.com", kProfile), QString("Studio"));
    EXPECT_EQ(DriverRuns::serverFolder(machineWide, "ann@x.com"), QString("Office"));
}

// A link in the profile's place is refused: the reader falls back to the machine-wide entry and a
// change never lands in the linked file.
TEST_F(ProfileComputerStateTest, ALinkedProfileFileIsNeitherReadNorWritten)
{
    ASSERT_TRUE(write(machineWide, {{"ann@x.com", entry("Office")}}));
    const QString elsewhere = homes.path() + "/elsewhere.plist";
    ASSERT_TRUE(write(elsewhere, {{"ann@x.com", entry("Planted")}}));
    ASSERT_TRUE(QFile::link(elsewhere, own));

    EXPECT_EQ(ProfileComputerState::read(kProfile).enabledFolder("ann@x.com"), QString("Office"));
    EXPECT_TRUE(ConsoleComputerName::updateMPClient("Renamed", "ann@x.com", kProfile));
    EXPECT_EQ(MultipleComputerState::readFile(elsewhere).storedName("ann@x.com"), QString("Planted"));
    EXPECT_TRUE(QFileInfo(own).isSymLink());
    EXPECT_EQ(MultipleComputerState::readFile(machineWide).storedName("ann@x.com"), QString("Renamed"));
}

// Without an entry in the profile's file the engine's change goes to the machine-wide file, where
// that profile's readers find it; only the account's keys change and the file stays readable to all.
TEST_F(ProfileComputerStateTest, AChangeLandsWhereTheProfilesReadersLook)
{
    ASSERT_TRUE(write(machineWide, {{"ann@x.com", QVariantMap{{"LocalBackupPath", "STICK"}}}, {"bob", entry("Lab")}}));
    EXPECT_TRUE(ConsoleComputerName::updateMPClient("Studio", "ann@x.com", kProfile));
    EXPECT_FALSE(ConsoleComputerName::updateMPClient("Studio", "ann@x.com", kProfile)) << "the same name again";
    EXPECT_FALSE(QFileInfo::exists(own));
    const MultipleComputerState state = MultipleComputerState::readFile(machineWide);
    EXPECT_EQ(state.entry("ann@x.com"),
              (QVariantMap{{"LocalBackupPath", "STICK"}, {"MultipleMacFolderName", "Studio"},
                           {"EnableMultipleMacBackupKey", "1"}}));
    EXPECT_EQ(state.entry("bob"), entry("Lab"));
    EXPECT_EQ(QFileInfo(machineWide).permissions() & QFileDevice::ReadOther, QFileDevice::ReadOther);
    EXPECT_EQ(QuarvelSignInDetails::computerNameForUser("ann@x.com", kProfile), QString("Studio"));

    // A switched-on entry without a name gets the driver's placeholder folder.
    ASSERT_TRUE(write(machineWide, {{"carol", QVariantMap{{"EnableMultipleMacBackupKey", "1"}}}}));
    EXPECT_EQ(DriverRuns::serverFolder(machineWide, "carol", kProfile), QString("MYMAC_MAC"));
    EXPECT_EQ(MultipleComputerState::readFile(machineWide).storedName("carol"), QString("MYMAC_MAC"));
}
