#pragma once

#include <chrono>

// The pauses of a database-driven backup. They pace the listing against the enumeration that fills
// the database and against the engines that read the lists; tests shorten them.
struct QuarvelDBFetchTimings {
    std::chrono::milliseconds pageWithRowsPause{2000};     // after a page that had rows
    std::chrono::milliseconds emptyPagePause{1000};        // after an empty page
    std::chrono::milliseconds pausePoll{2000};             // while the operation is paused
    std::chrono::milliseconds bigListPause{3000};          // after a list of 1,000 lines or more
    std::chrono::milliseconds linkMarkPause{10};           // around marking the listed rows
    std::chrono::milliseconds syncProgressPoll{2000};      // waiting for the synced-file progress
    std::chrono::milliseconds syncProgressPace{1000};      // pacing of the synced-file progress
    std::chrono::milliseconds enumerationStartPause{5000}; // after a fresh enumeration was started
    std::chrono::milliseconds checksumPoll{2000};          // waiting for the enumeration's checksums
};
