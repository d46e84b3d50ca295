#include "engine/legacy/LegacyBatchLists.h"
#include "engine/legacy/LegacyEngineSchedule.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using S = LegacyEngineSchedule;
using namespace std::chrono_literals;

namespace {

// Error ends of engine one until it is no longer retried, on a fake clock: the pauses it waited.
struct RetryRun {
    QList<std::chrono::seconds> pauses;
    S::Step last = S::Step::NotRetried;
    qint64 count = 0;
};

RetryRun errorEndsOfEngineOne(qint64 otherCount, int ends)
{
    RetryRun run;
    for (int i = 0; i < ends; ++i) {
        const S::Decision decision = S::onRetryFlaggedEnd(1, run.count, otherCount);
        run.last = decision.step;
        if (decision.step != S::Step::Retry)
            break;
        run.pauses << decision.delay;
    }
    return run;
}

} // namespace

TEST(LegacyEngineSchedule, RetriesNineTimesSlowlyThenShortlyWhileTheOtherEngineCarriesOn)
{
    // The other engine never retried: the tenth error end finishes the job.
    RetryRun alone = errorEndsOfEngineOne(0, 20);
    EXPECT_EQ(alone.pauses, QList<std::chrono::seconds>(9, 60s));
    EXPECT_EQ(alone.last, S::Step::FinishJob);
    EXPECT_EQ(alone.count, 10);

    // The other engine has retried too (1 to 9): two more retries after 10 s, then no more.
    RetryRun shared = errorEndsOfEngineOne(5, 20);
    QList<std::chrono::seconds> expected(9, 60s);
    expected << 10s << 10s;
    EXPECT_EQ(shared.pauses, expected);
    EXPECT_EQ(shared.last, S::Step::NotRetried);
    EXPECT_EQ(shared.count, 11);
    // Eleven retries in all, about nine and a half minutes on the clock.
    std::chrono::seconds total{0};
    for (auto pause : shared.pauses)
        total += pause;
    EXPECT_EQ(total, 560s);

    // The other engine's retries spent: the tenth end finishes.
    EXPECT_EQ(errorEndsOfEngineOne(10, 20).last, S::Step::FinishJob);

    qint64 two = 0;
    EXPECT_EQ(S::onRetryFlaggedEnd(2, two, 0).trace, "Retrying Engine 2 RetryCount = 1");
    EXPECT_TRUE(S::eitherCountAtLeast10(10, 0));
    EXPECT_FALSE(S::eitherCountAtLeast10(9, 9));
    EXPECT_TRUE(S::eitherCountAbove10(0, 11));
    EXPECT_FALSE(S::eitherCountAbove10(10, 10));
}

TEST(LegacyEngineSchedule, HandOverAdvancesTheCounterAlways)
{
    QTemporaryDir folder;
    const QString stem = folder.path() + "/File";
    for (int i : {0, 1, 2}) {
        QFile file(LegacyBatchLists::listPath(stem, i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    S::Batches batches;
    batches.fileCount = 2; // batch 2 exists but was not counted as written yet
    batches.onTheFlySmall = 0; // and the small-file lists are all handed out
    EXPECT_EQ(S::nextBatch(batches, stem, false), 0);
    EXPECT_EQ(S::nextBatch(batches, stem, false), 1);
    EXPECT_TRUE(S::nextBatchMissing(batches));
    EXPECT_EQ(S::nextBatch(batches, stem, false), std::nullopt);
    EXPECT_EQ(batches.onTheFly, 2);
    EXPECT_EQ(S::nextBatch(batches, stem, false), std::nullopt); // no file 3
    EXPECT_EQ(batches.onTheFly, 3);
    // Small-file batches wait for their phase.
    S::Batches small;
    small.fileCountSmall = 1;
    EXPECT_EQ(S::nextBatch(small, stem, true), std::nullopt);
    EXPECT_EQ(small.onTheFlySmall, 0);
}
