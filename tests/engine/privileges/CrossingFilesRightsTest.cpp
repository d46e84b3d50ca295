#include "tests/engine/privileges/PrivilegeFixture.h"

#include "engine/foundation/AccountKeyChecks.h"
#include "engine/foundation/ProfileAccountFiles.h"
#include "engine/foundation/ProfileQuotaFiles.h"
#include "engine/remote/ConsoleBackupSetUpdate.h"
#include "engine/remote/ConsoleRemoteInstall.h"
#include "common/utility/ZPUtilityBase.h"

#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

using namespace privilegetest;

namespace {

// What the user's own application or monitor does with a file the engine handed it: reads it and
// removes it, with nothing but the user's rights. 0 when both worked.
int readAndRemoveAs(const TestUser &user, const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    return TestUsers::runAs(user, [name] {
        const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return 1;
        char byte = 0;
        const bool read = ::read(fd, &byte, 1) == 1;
        ::close(fd);
        return read && ::unlink(name.constData()) == 0 ? 0 : 2;
    });
}

} // namespace

// What the engine hands a profile lies in the profile's own folder, the user's and private, so the
// user's application and monitor can read it and take it away, and no other user can.
TEST_F(PrivilegeTest, FilesTheEngineHandsAProfileAreItsUsersAndItsProcessesTakeThem)
{
    // A console replacement of the local set: the copy the application takes in place of its set.
    const QString documents = a.home + "/Documents";
    ASSERT_TRUE(TestUsers::makeOwnedFolder(a.user, documents));
    ConsoleBackupSetUpdate::writeSet({documents}, "LocalBackupSet", a.profile(), a.account, false);
    const QString copy = a.accountFolderOfProfile() + "/TempLocalBackupset.plist";
    ASSERT_TRUE(QFileInfo(copy).isFile());
    EXPECT_EQ(ownerOf(copy), a.user.uid);
    EXPECT_EQ(QFileInfo(copy).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    EXPECT_EQ(readAndRemoveAs(b.user, copy), 1) << "another user cannot read it";
    EXPECT_EQ(readAndRemoveAs(a.user, copy), 0);

    // An update the console pushes while the profile's monitor is not running: the request waits in
    // the profile's folder, and the monitor, as its user, can remove it once taken.
    ConsoleRemoteInstall::handOff(a.profile());
    const QString request = a.home + "/.local/share/Quarvel/remoteInstall";
    ASSERT_TRUE(QFileInfo(request).isFile());
    EXPECT_EQ(ownerOf(request), a.user.uid);
    EXPECT_EQ(readAndRemoveAs(a.user, request), 0);
    EXPECT_FALSE(QFileInfo::exists(b.home + "/.local/share/Quarvel/remoteInstall"));
}

// The sign-in check files are read from the profile's own folder as that user's files: the
// default-key run needs the user's own digests, never ones another user planted there.
TEST_F(PrivilegeTest, TheSignInCheckFilesCountOnlyAsTheProfileUsersOwn)
{
    const QString folder = a.accountFolderOfProfile();
    ASSERT_TRUE(TestUsers::makeOwnedFolder(a.user, folder));
    const QString keyBase = ProfileAccountFiles::path("EncKeyPath", a.profile(), a.account);
    ASSERT_EQ(keyBase, folder + "/EncKey.plist");
    const QByteArray key = "stored key";
    const auto store = [&](const TestUser &owner) {
        for (const auto &[path, bytes] :
             {std::pair{keyBase + "ENCL", key}, std::pair{keyBase + "ENCL.chk", ZPUtilityBase::md5HashOfString(QString::fromUtf8(key)).toUtf8()},
              std::pair{folder + "/" + a.account + ".chk", ZPUtilityBase::md5HashOfString(a.account).toUtf8()}}) {
            QFile::remove(path);
            ASSERT_TRUE(TestUsers::writeOwnedFile(owner, path, bytes));
        }
    };
    store(a.user);
    EXPECT_TRUE(AccountKeyChecks::hold(a.profile(), a.account));
    EXPECT_FALSE(AccountKeyChecks::hold(b.profile(), a.account)) << "B keeps no check of A's account";
    store(b.user);
    EXPECT_FALSE(AccountKeyChecks::hold(a.profile(), a.account)) << "files of another user in A's folder";
}

// The quota the engine learns of an account lies in the folder of each profile signed in with it,
// that user's private file, which the engine reads back only as that user's own: a link the user
// put in its place is neither followed when read nor written through.
TEST_F(PrivilegeTest, TheQuotaTheEngineKeepsIsTheSignedInProfilesOwnFile)
{
    // The profiles of an account, as the engine's start-up installs the lookup.
    ProfileAccountFiles::installProfileLookup([this](const QString &account) { return controller->profileAccounts().profilesOf(account); });
    const std::shared_ptr<void> uninstall(nullptr, [](void *) { ProfileAccountFiles::installProfileLookup(nullptr); });
    signInAndBind(a);
    ASSERT_TRUE(ProfileQuotaFiles::updateQuotaDetails({{"TOTALQUOTASIZE", 200.0}, {"USEDQUOTASIZE", 10.0}},
                                                      a.account));
    const QString quota = a.accountFolderOfProfile() + "/UserDetails.plist";
    ASSERT_TRUE(QFileInfo(quota).isFile());
    EXPECT_EQ(ownerOf(quota), a.user.uid);
    EXPECT_EQ(QFileInfo(quota).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    EXPECT_DOUBLE_EQ(ProfileQuotaFiles::getQuotaDetailsForUser(a.account).value("USEDQUOTASIZE").toDouble(),
                     10.0);
    EXPECT_FALSE(QFileInfo::exists(b.home + "/.local/share/Quarvel/" + a.account)) << "B did not sign in with it";

    // The user swaps the file for a link to a file only root may read.
    const QString rootsOwn = homes.path() + "/roots-own.plist";
    ASSERT_TRUE(PropertyList::write(rootsOwn, QVariantMap{{"TOTALQUOTASIZE", 1.0}, {"USEDQUOTASIZE", 7.0}}));
    ::chmod(QFile::encodeName(rootsOwn).constData(), 0600);
    ASSERT_TRUE(QFile::remove(quota));
    ASSERT_EQ(::symlink(QFile::encodeName(rootsOwn).constData(), QFile::encodeName(quota).constData()), 0);
    EXPECT_DOUBLE_EQ(ProfileQuotaFiles::getQuotaDetailsForUser(a.account).value("USEDQUOTASIZE").toDouble(),
                     0.0);
    ProfileQuotaFiles::updateQuotaDetails({{"TOTALQUOTASIZE", 200.0}, {"USEDQUOTASIZE", 20.0}}, a.account);
    EXPECT_EQ(PropertyList::readDictionary(rootsOwn).value("USEDQUOTASIZE").toDouble(), 7.0) << "root's file untouched";
    EXPECT_EQ(ownerOf(rootsOwn), 0u);
}
