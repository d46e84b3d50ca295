// The database-fed loop: pages read from the last row seen, slices handed to the list writer,
// the totals taken once, and the end on the second sight of a finished walk.
#include "engine/legacy/LegacyDatabaseFeed.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

QList<QVariantMap> rows(int count, int from = 0)
{
    QList<QVariantMap> out;
    for (int i = 0; i < count; ++i)
        out << QVariantMap{{"FILE_PATH", QStringLiteral("/f%1").arg(from + i)}, {"FILE_SIZE", 10}};
    return out;
}

// A database the walk fills: each pass may add rows; the walk ends after a given pass.
struct World {
    std::deque<QList<QVariantMap>> arriving; // rows added before each read
    int walkEndsAfter = 0;                   // reads while the walk is in progress
    bool checksumsDone = true;
    LegacyDatabaseFeed::StopFlags stop;
    int reads = 0;
    int totals = 0;
    QList<qint64> offsets;
    QList<int> handed; // sizes of the hand-overs
    QList<QVariantMap> table;

    LegacyDatabaseFeed::Hooks hooks()
    {
        LegacyDatabaseFeed::Hooks h;
        h.walkInProgress = [this] { return reads < walkEndsAfter; };
        h.checksumsDone = [this] { return checksumsDone; };
        h.readPage = [this](qint64 offset) {
            ++reads;
            offsets << offset;
            if (!arriving.empty()) {
                table += arriving.front();
                arriving.pop_front();
            }
            LegacyDatabaseFeed::Page page;
            page.rows = table.mid(offset, LegacyDatabasePages::kPageRows);
            page.lastRowId = offset + page.rows.size();
            page.bytes = quint64(page.rows.size()) * 10;
            return page;
        };
        h.handOver = [this](const QList<QVariantMap> &r) { handed << int(r.size()); };
        h.totals = [this] { ++totals; };
        h.stopFlags = [this] { return stop; };
        return h;
    }
};

int runToEnd(LegacyDatabaseFeed &feed, int limit = 100)
{
    int passes = 0;
    while (!feed.pass().done && ++passes < limit) {
    }
    return passes;
}

} // namespace

TEST(LegacyDatabaseFeed, PagesFollowTheLastRowAndTheLoopEndsOnTheSecondSightOfAFinishedWalk)
{
    World w;
    w.arriving = {rows(4000), rows(4000, 4000), rows(1500, 8000)};
    w.walkEndsAfter = 2;
    LegacyDatabaseFeed feed(LegacyDatabaseFeed::Kind::Storage, true, w.hooks());
    runToEnd(feed);
    // Reads at 0, 4000, 8000, then two empty pages (first sight, second sight).
    EXPECT_EQ(w.offsets, (QList<qint64>{0, 4000, 8000, 9500, 9500}));
    // 8,000 pending after the second page: one slice; the empty page hands the 7,500 left whole.
    EXPECT_EQ(w.handed, (QList<int>{2000, 7500}));
    EXPECT_EQ(w.totals, 1) << "the third page came after the walk: totals taken then, once";
    EXPECT_EQ(feed.filesConsidered(), 8000u);
    EXPECT_FALSE(feed.finish());
}

TEST(LegacyDatabaseFeed, ALocalBackupGathersUntilEmptyPagesAndAnEmptyJobEndsByItself)
{
    World local;
    local.arriving = {rows(4000), rows(4000), rows(4000)};
    local.walkEndsAfter = 3;
    LegacyDatabaseFeed gathering(LegacyDatabaseFeed::Kind::Storage, false, local.hooks());
    runToEnd(gathering);
    // Nothing while pages arrive; at 12,000 pending an empty page hands one slice, the next one
    // ends the loop, and the rest goes at the end.
    EXPECT_EQ(local.handed, (QList<int>{2000, 2000}));
    EXPECT_FALSE(gathering.finish());
    EXPECT_EQ(local.handed.last(), 8000);
    EXPECT_EQ(local.totals, 1) << "taken at the end when no late page brought them";

    World empty;
    LegacyDatabaseFeed nothing(LegacyDatabaseFeed::Kind::Storage, true, empty.hooks());
    runToEnd(nothing);
    EXPECT_TRUE(nothing.finish()) << "nothing was handed over: the job ends formally";
}

TEST(LegacyDatabaseFeed, ADedupLoopWaitsForTheChecksumsAndAStopDropsThePending)
{
    World w;
    w.arriving = {rows(100)};
    w.checksumsDone = false;
    LegacyDatabaseFeed feed(LegacyDatabaseFeed::Kind::DedupType2, true, w.hooks());
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(feed.pass().done) << "the walk ended but the checksums are not made";
    w.checksumsDone = true;
    EXPECT_FALSE(feed.pass().done);
    EXPECT_TRUE(feed.pass().done);
    EXPECT_EQ(w.handed, QList<int>{100});

    World s;
    s.arriving = {rows(5000)};
    s.walkEndsAfter = 10;
    LegacyDatabaseFeed stopped(LegacyDatabaseFeed::Kind::DedupType2, true, s.hooks());
    EXPECT_FALSE(stopped.pass().done);
    s.stop.cancelled = true;
    EXPECT_TRUE(stopped.pass().done);
    EXPECT_FALSE(stopped.finish());
    EXPECT_TRUE(s.handed.isEmpty()) << "a stopped loop hands nothing over";
    EXPECT_EQ(s.totals, 0);
}

TEST(LegacyDatabaseFeed, RunSchedulesEachPassAfterItsPauseAndReportsTheEnd)
{
    World w;
    w.arriving = {rows(10)};
    LegacyDatabaseFeed feed(LegacyDatabaseFeed::Kind::Storage, true, w.hooks());
    QList<std::chrono::milliseconds> pauses;
    std::function<void()> next;
    std::optional<bool> ended;
    feed.run([&](std::chrono::milliseconds pause, std::function<void()> then) {
        pauses << pause;
        next = std::move(then);
    },
             [&](bool nothing) { ended = nothing; });
    while (!ended && next)
        std::exchange(next, nullptr)();
    ASSERT_TRUE(ended.has_value());
    EXPECT_FALSE(*ended);
    using namespace std::chrono_literals;
    EXPECT_EQ(pauses, (QList<std::chrono::milliseconds>{2s, 1s}));
}

// A loop stopped at the top of a pass ends the job formally unless the job failed, or a dedup
// account's quota ran out; stopped by the engines' spent retries alike.
TEST(LegacyDatabaseFeed, AStoppedLoopEndsTheJobFormallyOnlyWithoutAnErrorCode)
{
    using Kind = LegacyDatabaseFeed::Kind;
    struct Case {
        Kind kind;
        LegacyDatabaseFeed::StopFlags stop;
        bool formal;
    };
    const Case cases[] = {
        {Kind::DedupType2, {.cancelled = true}, true},
        {Kind::DedupType2, {.cancelled = true, .errorCode = 3}, false},
        {Kind::DedupType2, {.cancelled = true, .quotaExceeded = true}, false},
        {Kind::Storage, {.cancelled = true, .quotaExceeded = true}, true},
        {Kind::Storage, {.retriesSpent = true}, true},
        {Kind::Storage, {.errorCode = 7}, false},
    };
    for (const Case &c : cases) {
        World w;
        w.stop = c.stop;
        LegacyDatabaseFeed feed(c.kind, true, w.hooks());
        EXPECT_TRUE(feed.pass().done);
        EXPECT_EQ(feed.exitFormally(), c.formal) << int(c.kind) << " error " << c.stop.errorCode;
        EXPECT_EQ(w.reads, 0) << "a stopped pass reads no page";
    }
}
