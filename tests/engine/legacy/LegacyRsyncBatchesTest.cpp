// Batches of the rsync-kind account's jobs: alternating backup lists, restore batches that never
// mix server folders, and quota trimming of a dry run's entries.
#include "tests/support/QtPrinters.h"

#include "engine/legacy/LegacyRsyncBatches.h"

#include <gtest/gtest.h>

using LegacyRsyncBatches::Batch;

TEST(LegacyRsyncBatches, BackupChunksAlternateAndCutAt950)
{
    QList<int> sizes;
    for (int chunk = 0; chunk < 2; ++chunk) {
        QStringList paths;
        for (int i = 0; i < 1901; ++i)
            paths << QStringLiteral("/c%1/f%2").arg(chunk).arg(i);
        const QList<Batch> batches = LegacyRsyncBatches::backupBatches(paths);
        ASSERT_EQ(batches.size(), 3);
        EXPECT_EQ(batches[0].engine, 2); // the first path goes to engine two
        EXPECT_EQ(batches[0].lines.first(), QStringLiteral("/c%1/f0").arg(chunk));
        EXPECT_EQ(batches[1].engine, 1);
        EXPECT_EQ(batches[1].lines.first(), QStringLiteral("/c%1/f1").arg(chunk));
        for (const Batch &b : batches)
            sizes << b.lines.size();
    }
    EXPECT_EQ(sizes, (QList<int>{950, 950, 1, 950, 950, 1}));
}

TEST(LegacyRsyncBatches, RestoreBatchesNeverMixServerFolders)
{
    const QList<Batch> batches =
        LegacyRsyncBatches::restoreBatches({"/MyMac/a/1", "/MyMac/a/2", "/MyMac/b/3", "/top"});
    ASSERT_EQ(batches.size(), 4);
    EXPECT_EQ(batches[0].engine, 1);
    EXPECT_EQ(batches[0].lines, QStringList{"2"});
    EXPECT_EQ(batches[0].parentFolder, "/MyMac/a");
    EXPECT_EQ(batches[1].engine, 2);
    EXPECT_EQ(batches[1].lines, QStringList{"1"});
    EXPECT_EQ(batches[1].parentFolder, "/MyMac/a");
    EXPECT_EQ(batches[2].lines, QStringList{"3"});
    EXPECT_EQ(batches[2].parentFolder, "/MyMac/b");
    EXPECT_EQ(batches[3].lines, QStringList{"top"});
    EXPECT_EQ(batches[3].parentFolder, "/");
}

TEST(LegacyRsyncBatches, TrimmingKeepsIncrementalsAndWhatFits)
{
    const QMap<QString, quint64> sizes{{"/small", 1000}, {"/big", 5 << 20}, {"/mid", 2 << 20}};
    const auto sizeOf = [&](const QString &path) -> std::optional<quint64> {
        if (!sizes.contains(path))
            return std::nullopt;
        return sizes.value(path);
    };
    const auto none = LegacyRsyncBatches::trimToQuota({"big", "small", "", " ", "gone"}, {"inc", " "}, 0, sizeOf);
    EXPECT_EQ(none.kept, (QStringList{"inc", "/small"}));
    const auto some = LegacyRsyncBatches::trimToQuota({"/big", "/mid", "/small"}, {}, 3, sizeOf);
    EXPECT_EQ(some.kept, (QStringList{"/mid", "/small"})); // the big one did not fit, later ones did
    EXPECT_DOUBLE_EQ(some.remainingMiB, 1);
}
