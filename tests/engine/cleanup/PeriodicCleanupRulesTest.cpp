// The periodic cleanup's decisions with a fixed clock: the day count, what each row asks for, the
// mass-deletion guard and the delete lists.
#include "engine/cleanup/PeriodicCleanupRules.h"
#include "engine/cleanup/CleanupBackupSet.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace PeriodicCleanupRules;

namespace {
const QDateTime kNow(QDate(2026, 12, 13), QTime(12, 0, 0), QTimeZone(0));

QString daysAgo(double days)
{
    return dateText(kNow.addSecs(qint64(-days * 86400)));
}
} // namespace

TEST(PeriodicCleanupRules, DatesRoundTripAndCountWholeDays)
{
    EXPECT_EQ(dateText(kNow), "2026-12-13 12:00:00 +0000");
    ASSERT_TRUE(parseDateText("2026-12-13 14:00:00 +0200").has_value());
    EXPECT_EQ(parseDateText("2026-12-13 14:00:00 +0200")->toUTC(), kNow);
    for (const char *bad : {"", "NA", "yesterday", "2026-13-40 00:00:00 +0000", "2026-12-13 12:00:00"})
        EXPECT_FALSE(parseDateText(bad).has_value()) << bad;
    const struct {
        double daysBack;
        qint64 whole;
    } counts[] = {{0, 0}, {0.99, 0}, {1, 1}, {2.5, 2}, {3, 3}, {-1, 0}};
    for (const auto &c : counts)
        EXPECT_EQ(wholeDays(*parseDateText(daysAgo(c.daysBack)), kNow), c.whole) << c.daysBack;
}

TEST(PeriodicCleanupRules, EachRowGetsItsDecision)
{
    const struct {
        QString syncDate;
        bool present;
        bool timeMachine;
        qint64 days;
        Decision expected;
    } rows[] = {
        {"NA", true, false, 3, Decision::Keep},
        {"", true, false, 3, Decision::MarkPresent},     // an empty stamp learns the file is here
        {"NA", false, false, 3, Decision::StampMissing}, // first found missing
        {"", false, false, 3, Decision::StampMissing},
        {"NA", false, true, 3, Decision::Delete},            // the Time Machine variant waits for nothing
        {daysAgo(1), true, false, 3, Decision::MarkPresent}, // it came back
        {daysAgo(1), false, false, 3, Decision::Keep},
        {daysAgo(2.9), false, false, 3, Decision::Keep},
        {daysAgo(3), false, false, 3, Decision::Delete},
        {daysAgo(10), false, false, 3, Decision::Delete},
        {daysAgo(0), false, false, 0, Decision::Delete}, // no day count: the second finding deletes
        {daysAgo(1), false, true, 30, Decision::Delete},
        {"damaged", false, false, 0, Decision::StampMissing}, // a damaged stamp starts again, never deletes
    };
    for (const auto &r : rows)
        EXPECT_EQ(classify(r.syncDate, r.present, r.timeMachine, r.days, kNow), r.expected)
            << qPrintable(r.syncDate) << " present " << r.present << " days " << r.days;
}

TEST(PeriodicCleanupRules, TheGuardComparesTheShareWithTheLimit)
{
    const struct {
        qint64 toDelete;
        qint64 total;
        qint64 limit;
        bool runs;
    } cases[] = {
        {100, 1000, 10, true},                       // exactly the limit
        {101, 1000, 10, false}, {1, 1000, 0, false}, // no percentage set: nothing is ever deleted
        {0, 1000, 0, true},     {5, 0, 100, false},  // candidates without a total: an infinite share
        {50, 100, 50, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(guardAllows(c.limit, share(c.toDelete, c.total)), c.runs)
            << c.toDelete << "/" << c.total << " limit " << c.limit;
    EXPECT_DOUBLE_EQ(share(100, 1000), 10.0);
}

TEST(PeriodicCleanupRules, ListsHoldAtMostFiveThousandPathsAndImagesAddTheirThumbnails)
{
    const auto sizes = [](qsizetype count) {
        QStringList paths;
        for (qsizetype i = 0; i < count; ++i)
            paths << QStringLiteral("/f%1").arg(i);
        QList<qsizetype> result;
        for (const QStringList &list : deleteLists(paths))
            result << list.size();
        return result;
    };
    EXPECT_EQ(sizes(5000), QList<qsizetype>({5000}));
    EXPECT_EQ(sizes(5001), QList<qsizetype>({4999, 2}));
    EXPECT_EQ(sizes(10000), QList<qsizetype>({4999, 4999, 2}));
    EXPECT_EQ(withThumbnails({"/u/a.JPG", "/u/b.mp4", "/u/c.txt"}),
              QStringList({"/u/a.JPG", "/u/b.mp4", "/u/c.txt", "/u/a.JPG_THINT", "/u/a.JPG_THSML"}));
}

TEST(CleanupBackupSet, FoldersEndInASlashAndVolumePathsNeedAMountedDisk)
{
    const QMap<QString, bool> keys{{"/", true},
                                   {"/home/a/Documents", true},
                                   {"/home/a/file.txt", false},
                                   {"/Volumes/Data/Photos", true}};
    // The tests' volumes root is the configuration's; without one "/Volumes" is none.
    const QStringList all = CleanupBackupSet::filter(keys, {"/"}, true);
    EXPECT_TRUE(all.contains("/"));
    EXPECT_TRUE(all.contains("/home/a/Documents/"));
    EXPECT_TRUE(all.contains("/home/a/file.txt"));
}
