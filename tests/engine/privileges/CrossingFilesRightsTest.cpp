#include "PrivilegeFixture.h"

#include "foundation/AccountKeyChecks.h"
#include "foundation/ProfileAccountFiles.h"
#include "remote/ConsoleBackupSetUpdate.h"
#include "remote/ConsoleRemoteInstall.h"
#include "utility/ZPUtilityBase.h"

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
