#include "tests/engine/privileges/PrivilegeFixture.h"

#include "engine/foundation/ProfileComputerState.h"
#include "engine/remote/ConsoleComputerName.h"

#include <QFileInfo>

using namespace privilegetest;

namespace {

QVariantMap named(const QString &name)
{
    return {{"MultipleMacFolderName", name}, {"EnableMultipleMacBackupKey", "1"}};
}

} // namespace

// The engine reads a profile's computer-name state only from that user's own file and changes it
// with that user's rights; a file of someone else in its place counts as none.
TEST_F(PrivilegeTest, TheComputerNameStateIsTheProfileUsersOwnFile)
{
    const QString machineWide = MultipleComputerState::machineWidePath();
    QDir().mkpath(QFileInfo(machineWide).path());
    ASSERT_TRUE(PropertyList::write(machineWide, QVariantMap{{a.account, named("Office")}}, PropertyList::Format::Xml,
                                    nullptr, 0644));
    const QByteArray machineWideBefore = PropertyList::toData(PropertyList::read(machineWide));
    const QString fileOfA = ProfileComputerState::path(a.profile());
    ASSERT_EQ(fileOfA, a.home + "/.local/share/Quarvel/MultiplePCState.plist");

    // B's file in A's place: refused, the machine-wide entry answers, and a rename leaves B's file be.
    const QByteArray planted = PropertyList::toData(QVariantMap{{a.account, named("Planted")}});
    ASSERT_TRUE(TestUsers::writeOwnedFile(b.user, fileOfA, planted));
    EXPECT_EQ(ProfileComputerState::read(a.profile()).enabledFolder(a.account), QString("Office"));
    EXPECT_TRUE(ConsoleComputerName::updateMPClient("Moved", a.account, a.profile()));
    EXPECT_EQ(MultipleComputerState::readFile(fileOfA).storedName(a.account), QString("Planted"));
    EXPECT_EQ(MultipleComputerState::readFile(machineWide).storedName(a.account), QString("Moved"));
    ASSERT_TRUE(PropertyList::write(machineWide, QVariantMap{{a.account, named("Office")}}, PropertyList::Format::Xml,
                                    nullptr, 0644));

    // A's own file: read first, and renamed in place as A, owner-only, the machine-wide file unchanged.
    ASSERT_EQ(::unlink(QFile::encodeName(fileOfA).constData()), 0);
    ASSERT_TRUE(TestUsers::writeOwnedFile(a.user, fileOfA, PropertyList::toData(QVariantMap{{a.account, named("Studio")}})));
    EXPECT_EQ(ProfileComputerState::read(a.profile()).enabledFolder(a.account), QString("Studio"));
    EXPECT_TRUE(ConsoleComputerName::updateMPClient("Renamed", a.account, a.profile()));
    EXPECT_EQ(ProfileComputerState::read(a.profile()).enabledFolder(a.account), QString("Renamed"));
    EXPECT_EQ(ownerOf(fileOfA), a.user.uid);
    EXPECT_EQ(QFileInfo(fileOfA).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    EXPECT_EQ(PropertyList::toData(PropertyList::read(machineWide)), machineWideBefore);
}
