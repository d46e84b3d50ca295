#include "tests/support/TestBundle.h"

#include "engine/legacy/LegacyBatchLists.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace {
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString("<missing>");
}
QString self()
{
    const passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}
} // namespace

TEST(LegacyBatchLists, BatchSizeFollowsTheLastStartAndListsMoveIntoTheSlot)
{
    EXPECT_EQ(LegacyBatchLists::batchSize(), 950);
    LegacyBatchLists::backupStarted(true);
    EXPECT_EQ(LegacyBatchLists::batchSize(), 1500);
    QStringList paths;
    for (int i = 0; i < 1600; ++i)
        paths << QString("/f%1").arg(i);
    EXPECT_EQ(LegacyBatchLists::takeBatch(paths).size(), 1500);
    EXPECT_EQ(paths.size(), 100);
    LegacyBatchLists::backupStarted(false);
    EXPECT_EQ(LegacyBatchLists::batchSize(), 950);
    LegacyBatchLists::localRestoreStarted();
    EXPECT_EQ(LegacyBatchLists::batchSize(), 1500);
    LegacyBatchLists::backupStarted(false);

    TestBundle bundle;
    QTemporaryDir folder;
    const QString list = LegacyBatchLists::listPath(folder.path() + "/File", 3);
    EXPECT_TRUE(list.endsWith("/File_3"));
    ASSERT_TRUE(LegacyBatchLists::writeFile(list, "/Docs\na.txt\nb.txt", self()));
    const QString slot = folder.path() + "/SourceB";
    EXPECT_EQ(LegacyBatchLists::setSourceFileContents(list, slot, true, self()), QString("/Docs"));
    EXPECT_EQ(readAll(slot), "a.txt\nb.txt");
    EXPECT_FALSE(QFileInfo::exists(list));
    // A missing list leaves the slot as it was.
    EXPECT_FALSE(LegacyBatchLists::setSourceFileContents(list, slot, true, self()));
    EXPECT_EQ(readAll(slot), "a.txt\nb.txt");
}

TEST(LegacyBatchLists, OlderRestoreHandOverPutsTheParentInFrontAndKeepsTheList)
{
    TestBundle bundle;
    QTemporaryDir folder;
    const QString list = LegacyBatchLists::listPath(folder.path() + "/File", 0);
    const QString slot = folder.path() + "/SourceA";
    EXPECT_EQ(LegacyBatchLists::setRestoreSourceFileContents(list, slot, self()), QString(""));
    EXPECT_FALSE(QFileInfo::exists(slot));
    ASSERT_TRUE(LegacyBatchLists::writeFile(list, "/Docs\na.txt\nsub/b.txt", self()));
    ASSERT_TRUE(LegacyBatchLists::writeFile(slot, "stale", self()));
    EXPECT_EQ(LegacyBatchLists::setRestoreSourceFileContents(list, slot, self()), QString("/"));
    EXPECT_EQ(readAll(slot), "/Docs/a.txt\n/Docs/sub/b.txt");
    EXPECT_TRUE(QFileInfo::exists(list));
}
