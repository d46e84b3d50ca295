// The places an operation writes to for a profile's user.
#include "engine/runner/QuarvelOperationFileAccess.h"

#include "tests/support/ScopedLocale.h"
#include "tests/support/SmallFileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pwd.h>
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

// A log appended on a disk that fills keeps whole lines: text that does not fit leaves none of
// its bytes and the system's reason comes back; the room kept back beside it takes the log's end.
TEST(FileAccess, AnAppendThatDoesNotFitLeavesNoHalfLineAndTheKeptRoomTakesTheEnd)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a small disk of its own needs root to mount it";
    QTemporaryDir dir;
    const QString disk = dir.filePath(QStringLiteral("disk"));
    SmallFileSystem small(disk, "64k");
    ASSERT_TRUE(small.isMounted()) << qPrintable(small.error());
    const QString profile = QString::fromLocal8Bit(getpwuid(getuid())->pw_name);
    const QString log = disk + QStringLiteral("/session");
    const QString kept = disk + QStringLiteral("/.session.reserve");
    ASSERT_TRUE(QuarvelOperationFileAccess::appendBytes(log, "header line\n", profile));
    ASSERT_TRUE(QuarvelOperationFileAccess::reserveSpace(kept, 16 * 1024, profile));
    // The rest of the disk goes to other files, as restored files take it.
    QFile other(disk + QStringLiteral("/restored"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    while (other.write(QByteArray(4096, 'r')) == 4096) {
    }
    other.close();

    const QByteArray lines = QByteArray("a file line that is long enough to need more pages\n").repeated(400);
    const Result<bool> appended = QuarvelOperationFileAccess::appendBytes(log, lines, profile);
    EXPECT_FALSE(appended);
    EXPECT_TRUE(appended.error().contains(QStringLiteral("No space left on device")))
        << qPrintable(appended.error());
    QFile written(log);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("header line\n")) << "no half line was left";
    written.close();

    QuarvelOperationFileAccess::releaseSpace(kept, profile);
    EXPECT_FALSE(QFile::exists(kept));
    EXPECT_TRUE(QuarvelOperationFileAccess::appendBytes(log, "End time: now\n", profile));
}

// The reasons that go into session logs and the engine's trace are read and matched later: they
// are the system's English texts whatever locale the engine runs under.
TEST(FileAccess, TheSystemsReasonIsEnglishInAnyLocale)
{
    QTemporaryDir dir;
    const QString profile = QString::fromLocal8Bit(getpwuid(getuid())->pw_name);
    for (const char *name : kDecimalCommaLocales) {
        const ScopedLocale locale(name);
        if (!locale.available())
            GTEST_SKIP() << "the locale " << name << " is not on this machine (scripts/setup makes it)";
        const Result<bool> appended = QuarvelOperationFileAccess::appendBytes(
            dir.filePath(QStringLiteral("missing/log")), "line\n", profile);
        EXPECT_FALSE(appended);
        EXPECT_EQ(appended.error(), QStringLiteral("No such file or directory")) << name;
    }
}
