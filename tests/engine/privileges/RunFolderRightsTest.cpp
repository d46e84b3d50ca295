// The folders where root writes a run's lists, control files and engine output are root's and lie
// outside every folder a user may rename: the user of the run reaches the files made for it and
// nothing else, and cannot swap the folder for a link.
#include "tests/engine/runner/RunnerTestSupport.h"
#include "tests/support/TestUsers.h"

#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/runner/QuarvelOperationFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

struct stat statOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

QString withoutSlash(QString path)
{
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

struct RunFolderRights : testing::Test {
    RunnerBundle world;
    std::optional<TestUser> a;
    std::optional<TestUser> b;

    void SetUp() override
    {
        QString why;
        if (!TestUsers::both(&a, &b, &why))
            GTEST_SKIP() << qPrintable(why);
        TestUsers::allowTraversal(world.bundle.root());
    }
};

} // namespace

TEST_F(RunFolderRights, TheRunFolderIsRootsAndTheUserCanNeitherRenameNorFillIt)
{
    const QString folder = QuarvelOperationFolder::runFolderForProfile(a->name, QStringLiteral("carol"),
                                                                       QStringLiteral("Backup"));
    ASSERT_TRUE(folder.contains(QStringLiteral("/%1/carol/Backup/").arg(a->uid))) << qPrintable(folder);
    const Result<bool> made = QuarvelOperationFolder::recreateRunFolder(folder);
    ASSERT_TRUE(made) << qPrintable(made.error());
    // The run folder and the folders made for it are root's, and nobody else may write them.
    const QString runs = withoutSlash(QFileInfo(withoutSlash(folder)).path());
    for (const QString &path : {withoutSlash(folder), runs, QFileInfo(runs).path()}) {
        const struct stat st = statOf(path);
        EXPECT_EQ(st.st_uid, 0u) << qPrintable(path);
        EXPECT_EQ(st.st_mode & 07777, 0711u) << qPrintable(path);
    }
    const QString list = folder + QStringLiteral("File_1");
    const Result<bool> written = QuarvelOperationFileAccess::writeRunFile(list, "/home/a/file\n", a->name);
    ASSERT_TRUE(written) << qPrintable(written.error());
    EXPECT_EQ(statOf(list).st_uid, a->uid);
    EXPECT_EQ(statOf(list).st_mode & 07777, 0600u);

    const QByteArray native = QFile::encodeName(withoutSlash(folder));
    const QByteArray parent = QFile::encodeName(runs);
    const QByteArray listName = QFile::encodeName(list);
    // The run's user: reads its list, and can neither rename nor replace the folder or add to it.
    EXPECT_EQ(TestUsers::runAs(*a,
                               [&] {
                                   const int fd = ::open(listName.constData(), O_RDONLY);
                                   if (fd < 0)
                                       return 1;
                                   ::close(fd);
                                   if (::rename(native.constData(), (native + "-moved").constData()) == 0)
                                       return 2;
                                   if (::rename(parent.constData(), (parent + "-moved").constData()) == 0)
                                       return 3;
                                   if (::symlink("/root", (native + "/ZPThrottle").constData()) == 0)
                                       return 4;
                                   if (::unlink(listName.constData()) == 0)
                                       return 5;
                                   return 0;
                               }),
              0);
    // Another user does not even read the list.
    EXPECT_EQ(TestUsers::runAs(*b, [&] { return ::open(listName.constData(), O_RDONLY) < 0 ? 0 : 1; }), 0);
    EXPECT_TRUE(QFileInfo(list).isFile());
}

TEST_F(RunFolderRights, NoRunFolderIsMadeWhereAUserCouldRenameItsPlace)
{
    const QString base = world.bundle.root() + QStringLiteral("/places");
    ASSERT_TRUE(TestUsers::makeOwnedFolder(*a, base + QStringLiteral("/a's own")));
    for (const auto &[name, mode] : {std::pair{"open", 0777}, std::pair{"sticky", 01777}}) {
        const QString folder = base + QLatin1Char('/') + QLatin1String(name);
        ASSERT_TRUE(QDir().mkpath(folder));
        ::chmod(QFile::encodeName(folder).constData(), mode_t(mode));
    }
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/root's")));
    // A link that a user placed in the sticky folder, to a folder of root's.
    const QByteArray planted = QFile::encodeName(base + QStringLiteral("/sticky/link"));
    const QByteArray target = QFile::encodeName(base + QStringLiteral("/root's"));
    ASSERT_EQ(TestUsers::runAs(*a, [&] { return ::symlink(target.constData(), planted.constData()); }), 0);

    const struct {
        const char *runs;
        bool made;
    } cases[] = {
        {"/a's own/Runs", false}, // the user could rename "Runs" or its parent
        {"/open/Runs", false},    // anybody may rename entries of a folder open to all
        {"/sticky/Runs", true},   // only root may rename root's entries of a sticky folder
        {"/sticky/link/Runs", false}, {"/root's/Runs", true},
    };
    for (const auto &c : cases) {
        const QString folder = base + QLatin1String(c.runs) + QStringLiteral("/1/carol/Backup/");
        const Result<bool> made = QuarvelOperationFolder::recreateRunFolder(folder);
        EXPECT_EQ(made.ok(), c.made) << c.runs << ' ' << qPrintable(made.error());
        EXPECT_EQ(QFileInfo(folder).isDir(), c.made) << c.runs;
        // Nothing was made through the link (the folder of root's comes later in the table).
        EXPECT_EQ(QFileInfo::exists(base + QStringLiteral("/root's/Runs")), c.made && c.runs == cases[4].runs)
            << c.runs;
    }
}
