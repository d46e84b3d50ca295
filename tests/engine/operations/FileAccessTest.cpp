// The places an operation writes to for a profile's user.
#include "runner/QuarvelOperationFileAccess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {
struct stat statOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

void makeFile(const QString &path, mode_t mode)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
}
} // namespace

TEST(FileAccess, RestoredFilesBecomeTheUsersWithoutWriteForOthersAndLinksStayUntouched)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("restored"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/sub")));
    ::chmod(QFile::encodeName(root + QStringLiteral("/sub")).constData(), 0777);
    makeFile(root + QStringLiteral("/sub/open.txt"), 0666);
    makeFile(root + QStringLiteral("/tool"), 04777);
    // A link planted in the tree points outside it: neither it nor its target may change.
    const QString outside = dir.filePath(QStringLiteral("outside.txt"));
    makeFile(outside, 0666);
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/sub/link")));

    QuarvelOperationFileAccess::Owner owner{::getuid(), ::getgid()};
    if (::getuid() == 0) {
        const auto nobody = QuarvelOperationFileAccess::ownerOfProfile(QStringLiteral("nobody"));
        ASSERT_TRUE(nobody);
        owner = *nobody;
    }
    ASSERT_TRUE(QuarvelOperationFileAccess::giveTreeToOwner(root, owner));
    EXPECT_EQ(statOf(root + QStringLiteral("/sub")).st_mode & 07777, 0755u);
    EXPECT_EQ(statOf(root + QStringLiteral("/sub/open.txt")).st_mode & 07777, 0644u);
    EXPECT_EQ(statOf(root + QStringLiteral("/tool")).st_mode & 07777, 0755u);
    EXPECT_EQ(statOf(root + QStringLiteral("/sub/open.txt")).st_uid, owner.uid);
    EXPECT_EQ(statOf(outside).st_mode & 07777, 0666u);
    if (::getuid() == 0) {
        EXPECT_NE(statOf(outside).st_uid, owner.uid);
    }
    EXPECT_TRUE(S_ISLNK(statOf(root + QStringLiteral("/sub/link")).st_mode));
    // A link in the root's place is refused.
    const QString rootLink = dir.filePath(QStringLiteral("rootlink"));
    ASSERT_TRUE(QFile::link(root, rootLink));
    EXPECT_FALSE(QuarvelOperationFileAccess::giveTreeToOwner(rootLink, owner));
}

TEST(FileAccess, WhereAUserMayWrite)
{
    QTemporaryDir dir;
    const auto nobody = QuarvelOperationFileAccess::ownerOfProfile(QStringLiteral("nobody"));
    ASSERT_TRUE(nobody);
    QuarvelOperationFileAccess::Owner self{::getuid(), ::getgid()};
    const QString mine = dir.filePath(QStringLiteral("mine"));
    ASSERT_TRUE(QDir().mkpath(mine));
    ::chmod(QFile::encodeName(mine).constData(), 0700);
    const QString shared = dir.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ::chmod(QFile::encodeName(shared).constData(), 0777);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);

    EXPECT_TRUE(QuarvelOperationFileAccess::userMayWrite(mine, self));
    EXPECT_TRUE(QuarvelOperationFileAccess::userMayWrite(mine + QStringLiteral("/new/deeper"), self));
    EXPECT_FALSE(QuarvelOperationFileAccess::userMayWrite(mine, *nobody));
    EXPECT_FALSE(QuarvelOperationFileAccess::userMayWrite(mine + QStringLiteral("/new"), *nobody));
    EXPECT_TRUE(QuarvelOperationFileAccess::userMayWrite(shared + QStringLiteral("/new"), *nobody));
    EXPECT_FALSE(QuarvelOperationFileAccess::userMayWrite(QStringLiteral("relative/path"), self));
    EXPECT_FALSE(QuarvelOperationFileAccess::userMayWrite(QStringLiteral("/proc/1/new"), *nobody));

    // Missing folders are made for the user, without write permission for others.
    ASSERT_TRUE(QuarvelOperationFileAccess::makeFolderForOwner(shared + QStringLiteral("/a/b"), *nobody));
    const struct stat made = statOf(shared + QStringLiteral("/a/b"));
    EXPECT_EQ(made.st_mode & 07777, 0755u);
    if (::getuid() == 0) {
        EXPECT_EQ(made.st_uid, nobody->uid);
    }
}
