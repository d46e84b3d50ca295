#include "tests/support/TestBundle.h"

#include "common/categories/MyExtensions.h"
#include "common/platform/KeyedArchive.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct stat statOf(const QString &path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QVariantList kSchedules{
    QVariant::fromValue(
        ArchivedObject{"QuarvelScheduleItem",
                       {"QuarvelScheduleItem", "NSObject"},
                       {{"username", "alice: bob"},
                        {"frequency", 2LL},
                        {"scheduleTime", QDateTime(QDate(2025, 5, 1), QTime(9, 30), QTimeZone::utc())}}}),
    "second", 3LL};

} // namespace

TEST(MyExtensions, ArchivedListReadsBackUnderItsKeyOnly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Schedules.plist");
    const mode_t oldMask = ::umask(0); // a lax umask must not widen the file
    const bool written = writeToArchivedFile(kSchedules, path, "Schedules");
    ::umask(oldMask);
    ASSERT_TRUE(written);
    EXPECT_EQ(statOf(path).st_mode & 07777, 0600u);

    const auto same = initWithContentsOfArchivedFile(path, "Schedules");
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, kSchedules);
    const auto other = initWithContentsOfArchivedFile(path, "Other");
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->isEmpty());

    // A rewrite replaces the whole file and leaves nothing beside it.
    ASSERT_TRUE(writeToArchivedFile({"only"}, path, "Schedules"));
    EXPECT_EQ(initWithContentsOfArchivedFile(path, "Schedules"), QVariantList{"only"});
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Schedules.plist"});
}

TEST(MyExtensions, NothingForAMissingPathOrAnUnreadableFile)
{
    QTemporaryDir dir;
    const QString garbage = dir.filePath("garbage.plist");
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an archive");
    f.close();
    const QString notAList = dir.filePath("string.plist");
    ASSERT_TRUE(KeyedArchive::write(notAList, {{"Schedules", "text"}}));

    for (const QString &path : {QString(), dir.filePath("missing.plist"), garbage, dir.path(), notAList})
        EXPECT_FALSE(initWithContentsOfArchivedFile(path, "Schedules")) << path.toStdString();

    EXPECT_FALSE(writeToArchivedFile({"x"}, QString(), "Schedules"));
    EXPECT_FALSE(writeToArchivedFile({"x"}, dir.filePath("no/such/folder/list.plist"), "Schedules"));
    EXPECT_FALSE(writeToArchivedFile({"x"}, dir.filePath("list.plist"), QString()));
    EXPECT_FALSE(writeToArchivedFile({"x"}, dir.path(), "Schedules")) << "a folder is not replaced";
    EXPECT_TRUE(QDir(dir.path()).exists());
}

TEST(MyExtensions, WriteRefusesALinkInsteadOfWritingThroughIt)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("elsewhere");
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("untouched");
    f.close();
    const QString path = dir.filePath("Schedules.plist");
    ASSERT_TRUE(QFile::link(target, path));

    EXPECT_FALSE(writeToArchivedFile(kSchedules, path, "Schedules"));
    EXPECT_EQ(contents(target), "untouched");
    EXPECT_TRUE(S_ISLNK(statOf(path).st_mode));
}

TEST(MyExtensions, WrittenByRootTheFileKeepsItsOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand files to another user";
    const uid_t user = 65534; // nobody
    QTemporaryDir dir;
    const QString existing = dir.filePath("existing.plist");
    ASSERT_TRUE(writeToArchivedFile({"a"}, existing, "Schedules"));
    ASSERT_EQ(::chown(QFile::encodeName(existing).constData(), user, user), 0);
    ASSERT_TRUE(writeToArchivedFile({"b"}, existing, "Schedules"));
    EXPECT_EQ(statOf(existing).st_uid, user);
    EXPECT_EQ(statOf(existing).st_gid, user);

    // A new file belongs to whoever owns the folder it is written in.
    const QString folder = dir.filePath("user");
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), user, user), 0);
    ASSERT_TRUE(writeToArchivedFile({"c"}, folder + "/new.plist", "Schedules"));
    EXPECT_EQ(statOf(folder + "/new.plist").st_uid, user);
    EXPECT_EQ(statOf(folder + "/new.plist").st_mode & 07777, 0600u);
}

TEST(MyExtensions, QueueTakesFromTheFront)
{
    QVariantList queue;
    EXPECT_FALSE(dequeueObject(queue).isValid());
    EXPECT_TRUE(queue.isEmpty());
    enqueueObject(queue, "a");
    enqueueObject(queue, 2);
    EXPECT_EQ(dequeueObject(queue), QVariant("a"));
    EXPECT_EQ(dequeueObject(queue), QVariant(2));
    EXPECT_TRUE(queue.isEmpty());
}
