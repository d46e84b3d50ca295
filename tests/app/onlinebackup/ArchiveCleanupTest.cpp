#include "app/onlinebackup/ArchiveCleanupGuard.h"
#include "app/onlinebackup/ArchiveCleanupLists.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Verdict = ArchiveCleanupGuard::Verdict;
using Merge = ArchiveCleanupLists::MergeResult;

struct GuardCase {
    qint64 considered;
    qint64 listed;
    Verdict verdict;
};

TEST(ArchiveCleanupGuardTest, SharesAtTheThresholdPassAndAboveAbort)
{
    const ArchiveCleanupGuard guard(5);
    const GuardCase cases[] = {
        {100, 5, Verdict::Proceed},
        {100, 6, Verdict::Abort},
        {1000, 59, Verdict::Proceed}, // 5.9 % rounds down to 5
        {1000, 60, Verdict::Abort},
        {100, 0, Verdict::NothingToDelete},
        {0, 0, Verdict::NothingToDelete},
        // Lists that cannot be checked against what was considered are refused.
        {0, 3, Verdict::Abort},
        {50, 60, Verdict::Abort},
    };
    for (const GuardCase &c : cases)
        EXPECT_EQ(guard.check(c.considered, c.listed), c.verdict) << c.considered << " / " << c.listed;
    EXPECT_EQ(ArchiveCleanupGuard(100).check(50, 50), Verdict::Proceed);
    EXPECT_EQ(ArchiveCleanupGuard(100).check(50, 60), Verdict::Abort);
}

TEST(ArchiveCleanupGuardTest, AbortMessageCarriesBothCounts)
{
    const QString text = ArchiveCleanupGuard::abortMessage(1000, 60);
    EXPECT_TRUE(text.endsWith("\n\nTotal files in your backup set: 1000\nTotal files listed for deletion: 60"));
    EXPECT_TRUE(text.startsWith(QString::fromUtf8("\xe2\x80\x98" "Cleanup Now\xe2\x80\x99 operation has been aborted")));
}

class ArchiveCleanupListsTest : public ::testing::Test {
protected:
    QString path(const char *name) const { return dir.filePath(QLatin1String(name)); }
    void write(const char *name, const QByteArray &content) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QByteArray read(const char *name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QTemporaryDir dir;
};

TEST_F(ArchiveCleanupListsTest, MergeKeepsFirstAppearanceOrderAndEndsTheLastLine)
{
    write("old", "/b\n/a\n/b\n/c d\n");
    write("new", "/a\n/e\n/c d\n/f");
    EXPECT_EQ(ArchiveCleanupLists::mergeAndRemoveInputs(path("old"), path("new"), path("out")), Merge::Merged);
    EXPECT_EQ(read("out"), "/b\n/a\n/c d\n/e\n/f\n");
    EXPECT_FALSE(QFile::exists(path("old")));
    EXPECT_FALSE(QFile::exists(path("new")));
    EXPECT_EQ(ArchiveCleanupLists::countLines(path("out")), 5);
}

TEST_F(ArchiveCleanupListsTest, MergeWithOneOrNoInput)
{
    write("out", "stale\n");
    write("new", "/x\n/x\n");
    EXPECT_EQ(ArchiveCleanupLists::mergeAndRemoveInputs(path("old"), path("new"), path("out")), Merge::Copied);
    EXPECT_EQ(read("out"), "/x\n/x\n"); // copied as it stands
    EXPECT_FALSE(QFile::exists(path("new")));
    EXPECT_EQ(ArchiveCleanupLists::mergeAndRemoveInputs(path("old"), path("new"), path("out2")), Merge::NoInput);
    EXPECT_FALSE(QFile::exists(path("out2")));
    EXPECT_EQ(ArchiveCleanupLists::countLines(path("out2")), 0);
}

TEST_F(ArchiveCleanupListsTest, MergeIntoAnUnwritableFolderFailsAndSaysWhy)
{
    write("old", "/a\n");
    write("new", "/b\n");
    QString error;
    EXPECT_EQ(
        ArchiveCleanupLists::mergeAndRemoveInputs(path("old"), path("new"), path("no/such/out"), &error),
        Merge::MergeFailed);
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(ArchiveCleanupListsTest, ListUpToTheLimitIsShownWholeOneByteMoreIsClipped)
{
    QByteArray list(ArchiveCleanupLists::kShownBytes, 'a');
    for (qsizetype i = 99; i < list.size(); i += 100)
        list[i] = '\n';
    write("exact", list);
    const auto whole = ArchiveCleanupLists::shownList(path("exact"));
    EXPECT_FALSE(whole.clipped);
    EXPECT_EQ(whole.text.size(), ArchiveCleanupLists::kShownBytes);

    write("over", list + "b");
    const auto clipped = ArchiveCleanupLists::shownList(path("over"));
    EXPECT_TRUE(clipped.clipped);
    EXPECT_EQ(clipped.text, QString::fromLatin1(list) + ArchiveCleanupLists::clipNote());

    // A two-byte character cut by the limit drops that character only; bytes that are not UTF-8
    // at all show as one space.
    QByteArray cut(ArchiveCleanupLists::kShownBytes - 1, 'a');
    write("cut", cut + "\xc3\xa9");
    EXPECT_EQ(ArchiveCleanupLists::shownList(path("cut")).text, QString::fromLatin1(cut) + ArchiveCleanupLists::clipNote());
    write("bad", "\xff\xfe/a\n");
    EXPECT_EQ(ArchiveCleanupLists::shownList(path("bad")).text, " ");
}

} // namespace
