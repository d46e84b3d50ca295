#pragma once

#include <QString>

#include <chrono>
#include <optional>

// When an engine of the older job path ends: whether it is retried and after which pause, and
// which batch it takes next. An engine is retried at most 11 times per job: nine times after
// 60 s, then up to twice after 10 s while the other engine still has retries of its own.
class LegacyEngineSchedule {
public:
    LegacyEngineSchedule() = delete;

    enum class Step {
        NotRetried, // the count is spent: the end goes through the ordinary handling
        Retry,
        FinishJob, // the retries are spent and the other engine cannot carry on
    };
    struct Decision {
        Step step = Step::NotRetried;
        std::chrono::seconds delay{0};
        QString trace;
    };

    static constexpr std::chrono::seconds kLongRetryPause{60};
    static constexpr std::chrono::seconds kShortRetryPause{10};
    static constexpr std::chrono::seconds kWaitForBatches{5};

    // An end of engine 1 or 2 with its retry flag set; `ownCount` is raised when it is retried or
    // finishes the job.
    static Decision onRetryFlaggedEnd(int engine, qint64 &ownCount, qint64 otherCount);
    // Engine one's count above 9 or engine two's at 10 or more.
    static bool eitherCountAtLeast10(qint64 countEngine1, qint64 countEngine2);
    static bool eitherCountAbove10(qint64 countEngine1, qint64 countEngine2);

    // The job's batch numbers: written so far and last handed to an engine (-1 at start), for the
    // normal and the small-file lists.
    struct Batches {
        int fileCount = 0;
        int fileCountSmall = 0;
        int onTheFly = -1;
        int onTheFlySmall = -1;
        bool smallPhaseStarted = false;
    };
    // The next batch for an engine: the counter always advances; the number is given only when
    // that list exists and is not past what was written.
    static std::optional<int> nextBatch(Batches &batches, const QString &stem, bool small);
    // Whether the next normal or small-file batch has not been written yet.
    static bool nextBatchMissing(const Batches &batches);
};
