#include "tests/engine/privileges/PrivilegeFixture.h"

#include <QFileInfo>

#include <cerrno>

#include <unistd.h>

using namespace privilegetest;

namespace {

QString machineFolderOf(const QString &account)
{
    return StandardPath::standardize(
        ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("RootUserFolder")), {account}));
}

} // namespace

// A sign-in never hands the account's machine-wide folder to the profile: it stays root's, so A can
// put nothing (no link in place of "SessionUpload") where root writes. What the profile keeps of the
// account is in its own folder.
TEST_F(PrivilegeTest, TheMachineWideAccountFolderStaysRootsAfterASignIn)
{
    const QString machine = machineFolderOf(a.account);
    // A folder an earlier version gave to A, with A's link in it, is taken back.
    ASSERT_TRUE(TestUsers::makeOwnedFolder(a.user, machine));
    QTemporaryDir elsewhere;
    ASSERT_EQ(TestUsers::runAs(a.user,
                               [&] {
                                   return ::symlink(
                                       QFile::encodeName(elsewhere.path()).constData(),
                                       QFile::encodeName(machine + "/SessionUpload").constData());
                               }),
              0);
    const QString linkOfA = a.accountFolderOfProfile();

    signInAndBind(a);
    a.app.send("AutoLogin", a.names());
    ASSERT_TRUE(traceShows("AutoLogin Received User : " + a.account));
    ASSERT_NO_FATAL_FAILURE(settle());

    EXPECT_EQ(ownerOf(machine), 0u);
    EXPECT_EQ(modeOf(machine), 0700u);
    EXPECT_FALSE(QFileInfo(machine + "/SessionUpload").isSymLink()) << "A's link is gone";
    const int planted = TestUsers::runAs(a.user, [&] {
        if (::symlink("/etc", QFile::encodeName(machine + "/SessionUpload").constData()) == 0)
            return 1;
        return errno == EACCES ? 0 : 2;
    });
    EXPECT_EQ(planted, 0) << "A cannot write in the account's machine-wide folder";
    EXPECT_EQ(ownerOf(elsewhere.path()), 0u);

    // The profile's own folder of the account is A's.
    EXPECT_EQ(ownerOf(linkOfA), a.user.uid);
    EXPECT_EQ(modeOf(linkOfA), 0700u);
}
