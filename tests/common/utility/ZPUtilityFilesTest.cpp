#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"

#include "common/account/ZPUtility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

quint64 ownSize(const QString &path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return quint64(st.st_size);
}

// Runs the check as an unprivileged user when we are root, since root reads every folder.
bool asUnprivilegedUser(const std::function<bool()> &check)
{
    if (::geteuid() != 0)
        return check();
    const struct passwd *nobody = ::getpwnam("nobody");
    if (!nobody)
        return check();
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// t/a.txt (10), t/sub/b.txt (20), t/sub/.DS_Store (5), t/.hidden/c.txt (30), and two links to a
// folder outside holding 1000 bytes, which no walk may follow.
class Files : public ::testing::Test {
protected:
    void SetUp() override
    {
        t = bundle.root() + "/t";
        outside = bundle.root() + "/outside";
        TestFiles::write(t + "/a.txt", QByteArray(10, 'a'));
        TestFiles::write(t + "/sub/b.txt", QByteArray(20, 'b'));
        TestFiles::write(t + "/sub/.DS_Store", QByteArray(5, 'd'));
        TestFiles::write(t + "/.hidden/c.txt", QByteArray(30, 'c'));
        TestFiles::write(outside + "/big.bin", QByteArray(1000, 'x'));
        ASSERT_TRUE(QFile::link(outside + "/big.bin", t + "/link-file"));
        ASSERT_TRUE(QFile::link(outside, t + "/link-dir"));
    }

    quint64 links() const { return ownSize(t + "/link-file") + ownSize(t + "/link-dir"); }

    TestBundle bundle{MainBundle::Application::Windowed};
    QString t;
    QString outside;
};

} // namespace

TEST_F(Files, SizeWalksNeverFollowLinks)
{
    const quint64 files = 10 + 20 + 5 + 30;
    const quint64 folders = ownSize(t + "/sub") + ownSize(t + "/.hidden");
    EXPECT_EQ(ZPUtility::calculateSizeOfFile(t), files + folders + links());
    EXPECT_EQ(ZPUtility::fastFolderSizeAtFSRef(t), files + links());
    EXPECT_EQ(ZPUtility::getFolderSize(t), std::optional<quint64>(files + links()));
    EXPECT_EQ(ZPUtility::getFolderSize(t + "/missing"), std::nullopt);
    EXPECT_EQ(ZPUtility::fastFolderSizeAtFSRef(t + "/a.txt"), 0u);

    // The item named is followed once; what lies below it is not.
    EXPECT_EQ(ZPUtility::calculateSizeOfFile(t + "/link-file"), 1000u);
    EXPECT_EQ(ZPUtility::calculateSizeOfFile(t + "/missing"), 0u);
    EXPECT_EQ(
        ZPUtility::calculateTotalSizeInArray({t + "/sub", t + "/a.txt", t + "/missing", t + "/link-file"}),
        25u + 10u + 1000u);
}

TEST_F(Files, SizesWithExclusions)
{
    const QVariantMap exclusions = {
        {"alice",
         QVariantMap{{"Default Exclusion",
                      QVariantMap{{t + "/sub", true}, {t + "/a.txt", true}, {t + "/.hidden", false}}},
                     {"User specified Exclusion", QVariantMap{{t + "/sub", true}}}}},
        {"enableExcludeHiddenFilesKey", true}};
    EXPECT_EQ(ZPUtility::totalSizeOfDefaultExclusionForUser("alice", exclusions), 25u + 10u);
    EXPECT_EQ(ZPUtility::totalSizeOfUserExclusionForUser("alice", exclusions), 25u);
    EXPECT_EQ(ZPUtility::totalSizeOfDefaultExclusionForUser("bob", exclusions), 0u);
    EXPECT_EQ(ZPUtility::totalSizeOfDefaultExclusionForUser(QString(), exclusions), 0u);

    // Left: a.txt and the two links; the excluded folder and the hidden one count nothing.
    EXPECT_EQ(ZPUtility::calculateSizeOfFileForUserWithExcludedDictionary(t, "alice", exclusions),
              ZPUtility::formatedFileSizeAsString(10 + links()));
    EXPECT_EQ(
        ZPUtility::calculateSizeOfFileForUserWithExcludedDictionary(t + "/link-file", "alice", exclusions),
        ZPUtility::formatedFileSizeAsString(1000));
}

TEST_F(Files, TheSystemVolumeAnswersItsUsedSpace)
{
    const quint64 before = ZPUtility::usedSpaceOfVolume("/");
    const quint64 size = ZPUtility::calculateSizeOfFile("/");
    const quint64 after = ZPUtility::usedSpaceOfVolume("/");
    ASSERT_GT(before, 0u);
    EXPECT_GE(size, std::min(before, after) - std::min(before, after) / 100);
    EXPECT_LE(size, std::max(before, after) + std::max(before, after) / 100);

    // Excluded paths come off the used space: a sparse file as large as most of it.
    const quint64 excluded = before - 5000000000ull;
    if (before <= 6000000000ull)
        GTEST_SKIP() << "too little used space for the check";
    QFile sparse(t + "/sparse.img");
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    ASSERT_TRUE(sparse.resize(qint64(excluded)));
    sparse.close();
    const QVariantMap exclusions = {
        {"alice", QVariantMap{{"User specified Exclusion", QVariantMap{{sparse.fileName(), true}}}}}};
    const quint64 low = ZPUtility::usedSpaceOfVolume("/");
    const QString text =
        ZPUtility::calculateSizeOfFileForUserWithExcludedDictionary("/", "alice", exclusions);
    const quint64 high = ZPUtility::usedSpaceOfVolume("/");
    EXPECT_TRUE(text == ZPUtility::formatedFileSizeAsString(low - excluded) ||
                text == ZPUtility::formatedFileSizeAsString(high - excluded))
        << text.toStdString();
}

TEST_F(Files, FolderTests)
{
    QDir().mkpath(t + "/Tool.app/Contents");
    EXPECT_FALSE(ZPUtility::isMacDirectory(t + "/Tool.app"));
    EXPECT_FALSE(ZPUtility::isMacDirectory(t + "/Tool.app/"));
    EXPECT_TRUE(ZPUtility::isMacDirectory(t + "/sub"));
    EXPECT_TRUE(ZPUtility::isMacDirectory(t + "/a.txt"));
    EXPECT_FALSE(ZPUtility::isMacDirectory(t + "/missing"));

    QDir().mkpath(t + "/only/folders/deep");
    TestFiles::write(t + "/only/.DS_Store", "x");
    TestFiles::write(t + "/only/folders/.DS_Store", "x");
    EXPECT_FALSE(ZPUtility::doesContainsFile(t + "/only"));
    TestFiles::write(t + "/only/folders/deep/file", "x");
    EXPECT_TRUE(ZPUtility::doesContainsFile(t + "/only"));
    EXPECT_TRUE(ZPUtility::doesContainsFile(t + "/a.txt"));
    EXPECT_TRUE(ZPUtility::doesContainsFile(t + "/missing"));
    // A link is an entry that is not a folder, whatever it points to.
    QDir().mkpath(t + "/linkonly");
    QFile::link(outside, t + "/linkonly/l");
    EXPECT_TRUE(ZPUtility::doesContainsFile(t + "/linkonly"));

    QDir().mkpath(t + "/empty");
    EXPECT_TRUE(ZPUtility::isEmptyFolder(t + "/empty"));
    EXPECT_TRUE(ZPUtility::isEmptyFolder(t + "/missing"));
    TestFiles::write(t + "/empty/.hidden", "");
    EXPECT_FALSE(ZPUtility::isEmptyFolder(t + "/empty"));

    EXPECT_TRUE(ZPUtility::isFileExists(t + "/link-file"));
    EXPECT_FALSE(ZPUtility::isFileExists(""));
    EXPECT_TRUE(ZPUtility::isDirectory(t + "/link-dir"));
    EXPECT_FALSE(ZPUtility::isDirectory(t + "/a.txt"));
    EXPECT_TRUE(ZPUtility::isWritableFileAtPath(t + "/a.txt"));
    EXPECT_FALSE(ZPUtility::isWritableFileAtPath(t + "/missing"));
    EXPECT_TRUE(ZPUtility::isFileExistsForAutoSync(t + "/a.txt"));
    EXPECT_FALSE(ZPUtility::isFileExistsForAutoSync(t + "/missing"));
    EXPECT_FALSE(ZPUtility::isFileExistsForAutoSync(t + "/a.txt/below"));
    EXPECT_FALSE(ZPUtility::isFileExistsForAutoSync(""));
}

TEST_F(Files, ReadPermissionAlongThePath)
{
    // Reachable by everyone down to t (only our own temporary folders are opened up); "locked" can
    // be passed through but not listed.
    for (const QString &p : {bundle.root(), t})
        ::chmod(QFile::encodeName(p).constData(), 0755);
    TestFiles::write(t + "/locked/inside.txt", "x");
    TestFiles::write(t + "/open/secret.txt", "x");
    ::chmod(QFile::encodeName(t + "/locked/inside.txt").constData(), 0644);
    ::chmod(QFile::encodeName(t + "/locked").constData(), 0311);
    ::chmod(QFile::encodeName(t + "/open").constData(), 0755);
    ::chmod(QFile::encodeName(t + "/open/secret.txt").constData(), 0000);
    const QString locked = t + "/locked/inside.txt";
    const QString unreadableFile = t + "/open/secret.txt";
    EXPECT_TRUE(asUnprivilegedUser([&] { return !ZPUtility::hasReadPermissionForFile(locked); }));
    EXPECT_TRUE(asUnprivilegedUser([&] { return ZPUtility::hasReadPermissionForFile(unreadableFile); }));
    EXPECT_TRUE(ZPUtility::hasReadPermissionForFile("/tmp"));
    EXPECT_TRUE(ZPUtility::hasReadPermissionForFile("/"));
    ::chmod(QFile::encodeName(t + "/locked").constData(), 0755);
}

TEST_F(Files, RemovalRemovesLinksNotWhatTheyPointTo)
{
    ZPUtility::removeFile("");
    ZPUtility::removeFolder(".");
    ZPUtility::removeFolder("..");
    ZPUtility::removeFile(t + "/missing");

    ZPUtility::removeFolder(t + "/link-dir");
    EXPECT_FALSE(QFileInfo(t + "/link-dir").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + "/big.bin"));

    QFile::link(outside, t + "/sub/deeper-link");
    ZPUtility::removeFile(t + "/a.txt");
    EXPECT_FALSE(QFileInfo::exists(t + "/a.txt"));
    ZPUtility::removeFolder(t);
    EXPECT_FALSE(QFileInfo::exists(t));
    EXPECT_TRUE(QFileInfo::exists(outside + "/big.bin"));
}

TEST_F(Files, PartialReads)
{
    TestFiles::write(t + "/data.bin", "0123456789");
    EXPECT_EQ(ZPUtility::dataWithContentsOfFileAtOffsetWithSize(t + "/data.bin", 2, 3), QByteArray("234"));
    EXPECT_EQ(ZPUtility::dataWithContentsOfFileWithSize(t + "/data.bin", 4), QByteArray("0123"));
    EXPECT_EQ(ZPUtility::dataWithContentsOfFileAtOffset(t + "/data.bin", 7), QByteArray("789"));
    EXPECT_EQ(ZPUtility::dataWithContentsOfFileAtOffset(t + "/data.bin", 20), QByteArray());
    // Past the end the requested length is still given, as zero bytes.
    EXPECT_EQ(ZPUtility::dataWithContentsOfFileAtOffsetWithSize(t + "/data.bin", 8, 4),
              QByteArray("89\0\0", 4));
    EXPECT_EQ(ZPUtility::dataWithContentsOfFileWithSize(t + "/missing", 4), std::nullopt);
    EXPECT_EQ(ZPUtility::dataWithContentsOfFileWithSize(t + "/data.bin", quint64(1) << 62), std::nullopt);
}
