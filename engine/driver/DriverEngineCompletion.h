#pragma once

#include "engine/driver/DriverEndServices.h"
#include "engine/driver/DriverJobEnds.h"
#include "engine/driver/DriverListFiles.h"
#include "engine/driver/DriverState.h"

#include <chrono>
#include <optional>
#include <utility>

// The end of one engine run of the driver: a stop reason stops the other engine and cleans up; a
// run flagged for a retry is started again after its wait (10 s for retries 1-6, 120 s for 7-19,
// 10 s for 20 and 21, none beyond; from the second retry on without the SSL tunnel, for this job
// only); otherwise the engine takes the next list, waits 5 s for one still being written, or the
// job ends through one of its ends once both engines are idle. The success report goes out once,
// only while both engines' retry counts are 10 or less.
class DriverEngineCompletion {
public:
    static constexpr qint64 kMaxRetryCount = 20; // retried while the count is at most this
    static constexpr std::chrono::seconds kShortRetryWait{10};
    static constexpr std::chrono::seconds kLongRetryWait{120};
    static constexpr std::chrono::seconds kEnumerationRecheck{5};

    DriverEngineCompletion(DriverState &state, DriverEndServices &services, DriverJobEnds &ends,
                           const DriverListFiles &files);

    void processFinishedOfEngine(int engine);
    // The wait before a retry that makes the count `count` (1 for the first retry).
    static std::chrono::seconds retryWait(qint64 count);

    // The next list for the engine, loaded into its source; false when none is written yet.
    bool continueForEngine(int engine, bool small);
    // Another list is waiting for engine one or two.
    bool continueRequired(int engine) const;
    // The success report of the job, at most once.
    void operationSuccessFailure(int engine);

private:
    void handleEnd(int engine);
    void encryptionEnd();
    void scheduleRetry(int engine);
    void retryEngine(int engine);
    void nextWork(int engine);
    void successAndCleanUp(int engine);
    void finishCheck(int engine);
    void completionCheck(int engine);
    bool idle() const;
    bool stopReason() const;
    bool &retryFlag(int engine);
    qint64 &retryCount(int engine);
    void cleanUpAsRetriesSpent(const QString &trace);

    DriverState &mState;
    DriverEndServices &mServices;
    DriverJobEnds &mEnds;
    const DriverListFiles &mFiles;
    // The retry counts as this end found them, for the success report after a clean-up that
    // set them back.
    std::optional<std::pair<qint64, qint64>> mCountsOfThisEnd;
};
