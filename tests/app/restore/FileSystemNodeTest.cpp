#include "app/restore/FileSystemNode.h"

#include <QDateTime>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

FileSystemNode file(const QString &path, const QString &size = "1 KB", const QString &date = "01/01/2026 10:00:00",
                    const QString &version = "1")
{
    return FileSystemNode(path, size, date, true, version);
}
FileSystemNode folder(const QString &path, const QString &size = "--", const QString &date = "01/01/2026 10:00:00",
                      const QString &version = "--")
{
    return FileSystemNode(path, size, date, false, version);
}

QStringList names(QList<FileSystemNode> list, int (FileSystemNode::*cmp)(const FileSystemNode &) const)
{
    std::stable_sort(list.begin(), list.end(),
                     [cmp](const FileSystemNode &a, const FileSystemNode &b) { return (a.*cmp)(b) < 0; });
    QStringList out;
    for (const FileSystemNode &n : list)
        out << n.relativePath;
    return out;
}

TEST(FileSystemNodeTest, CreationTakesTheLastComponentAndDefaults)
{
    FileSystemNode node("/Users/a/Docs/report.pdf", "2 MB", "03/04/2026 05:06:07", true, "3");
    EXPECT_EQ(node.relativePath, "report.pdf");
    EXPECT_EQ(node.checkBoxState, 0);
    EXPECT_FALSE(node.sizeInBytes.isValid());
    EXPECT_TRUE(node.canBackup);
    EXPECT_EQ(node.mSize, 0);
    EXPECT_FALSE(FileSystemNode("/x", "", {}, false, "", false).canBackup);
    node.fullPath = "/elsewhere/other.txt"; // the name is not kept in step
    EXPECT_EQ(node.relativePath, "report.pdf");
}

TEST(FileSystemNodeTest, SizeTextRule)
{
    const struct { const char *text; quint64 bytes; } cases[] = {
        {"1.5 GB", 1610612736ULL}, {"1400 MB", 1468006400ULL}, {"0 KB", 0}, {"--", 0}, {"-", 0}, {"", 0},
        {"0.50 MB", 0}, {"12 bytes", 12}, {"2 kb", 2}, {"1 TB", 1099511627776ULL}, {"3 KB", 3072},
        {"1.25 KB", 1280}, {"7", 7}, {"-5 KB", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FileSystemNode::getFileSize(c.text), c.bytes) << c.text;
}

TEST(FileSystemNodeTest, NameOrdersKeepFilesAheadOfFoldersInBothDirections)
{
    const QList<FileSystemNode> list{folder("/b/Zeta"), file("/b/beta.txt"), folder("/b/alpha"), file("/b/Alpha.txt"),
                                     file("/b/gamma.txt")};
    EXPECT_EQ(names(list, &FileSystemNode::compareNameAscending),
              (QStringList{"Alpha.txt", "beta.txt", "gamma.txt", "alpha", "Zeta"}));
    EXPECT_EQ(names(list, &FileSystemNode::compareNameDescending),
              (QStringList{"gamma.txt", "beta.txt", "Alpha.txt", "Zeta", "alpha"}));
}

TEST(FileSystemNodeTest, DateSizeAndVersionOrdersTreatMixedKindsAsSame)
{
    using Cmp = int (FileSystemNode::*)(const FileSystemNode &) const;
    const FileSystemNode f = file("/f", "1 KB", "01/01/2026 10:00:00", "9 GB");
    const FileSystemNode d = folder("/d", "9 GB", "12/31/2030 10:00:00", "1 KB");
    for (Cmp cmp : {&FileSystemNode::compareDateAscending, &FileSystemNode::compareDateDescending,
                    &FileSystemNode::compareSizeForSearchAscending, &FileSystemNode::compareSizeForSearchDescending,
                    &FileSystemNode::compareVersionForSearchAscending,
                    &FileSystemNode::compareVersionForSearchDescending}) {
        EXPECT_EQ((f.*cmp)(d), 0);
        EXPECT_EQ((d.*cmp)(f), 0);
    }
    EXPECT_EQ(folder("/a", "", "", "3").compareVersionForSearchAscending(folder("/b", "", "", "1")), 0);
}

TEST(FileSystemNodeTest, DateSizeAndVersionOrdersWithinOneKind)
{
    const FileSystemNode older = file("/a", "1400 MB", "12/31/2025 23:59:59", "2");
    const FileSystemNode newer = file("/b", "1.5 GB", "01/01/2026 00:00:00", "10");
    EXPECT_EQ(older.compareDateAscending(newer), -1);
    EXPECT_EQ(older.compareDateDescending(newer), 1);
    EXPECT_EQ(older.compareSizeForSearchAscending(newer), -1);
    EXPECT_EQ(older.compareSizeForSearchDescending(newer), 1);
    EXPECT_EQ(older.compareVersionForSearchAscending(newer), -1); // numeric, not textual
    EXPECT_EQ(older.compareVersionForSearchDescending(newer), 1);
    // A date that does not parse sorts before a real one.
    EXPECT_EQ(file("/x", "", "not a date").compareDateAscending(older), -1);
}

TEST(FileSystemNodeTest, ParentFolderOrderIsLiteral)
{
    EXPECT_EQ(file("/A/x").compareParentFolderPath(file("/a/y")), -1); // case matters: 'A' < 'a'
    EXPECT_EQ(file("/a/b/x").compareParentFolderPath(folder("/a/b/y")), 0);
    EXPECT_EQ(file("/b/x").compareParentFolderPath(file("/a/z/x")), 1);
}

} // namespace
