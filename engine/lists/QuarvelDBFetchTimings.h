#pragma once

#include "engine/runner/EnginePacing.h"

#include <chrono>

// The pauses of a database-driven backup. They pace the listing against the enumeration that fills
// the database and against the engines that read the lists; tests shorten them, and the manager
// lays the installation's pacing file over them when its operation starts.
struct QuarvelDBFetchTimings {
    std::chrono::milliseconds pageWithRowsPause{2000};     // after a page that had rows
    std::chrono::milliseconds emptyPagePause{1000};        // after an empty page
    // Without an empty-page pause, the longest wait for the database's notice of new rows or of
    // the walk's end; what sends no notice (a cancel, a pause) is seen after it.
    std::chrono::milliseconds rowNoticeLimit{1000};
    std::chrono::milliseconds pausePoll{2000};             // while the operation is paused
    std::chrono::milliseconds bigListPause{3000};          // after a list of 1,000 lines or more
    std::chrono::milliseconds linkMarkPause{10};           // around marking the listed rows
    std::chrono::milliseconds syncProgressPoll{2000};      // waiting for the synced-file progress
    std::chrono::milliseconds syncProgressPace{1000};      // pacing of the synced-file progress
    std::chrono::milliseconds enumerationStartPause{5000}; // after a fresh enumeration was started
    std::chrono::milliseconds checksumPoll{2000};          // waiting for the enumeration's checksums
    // A checksum pass that handles no row for this long is taken as hung: the run fails.
    std::chrono::milliseconds checksumPassStallLimit{std::chrono::minutes(30)};

    QuarvelDBFetchTimings paced(const EnginePacing &pacing) const
    {
        QuarvelDBFetchTimings result = *this;
        result.pageWithRowsPause = EnginePacing::over(pacing.pagePause, pageWithRowsPause);
        result.emptyPagePause = EnginePacing::over(pacing.emptyPagePause, emptyPagePause);
        result.bigListPause = EnginePacing::over(pacing.listPause, bigListPause);
        result.enumerationStartPause =
            EnginePacing::over(pacing.enumerationStartPause, enumerationStartPause);
        return result;
    }
};
