#pragma once

#include "engine/runner/EnginePacing.h"

#include <QtGlobal>

#include <chrono>

// Retries one engine may make in a row (an online restore allows 15), and the seconds it waits
// before it runs its list again.
inline constexpr qint64 ENGINE_RETRY_COUNT = 100;
inline constexpr qint64 ENGINE_RETRY_TIME = 120;

// The waits of engine runs. Every pool, engine operation and runner takes them from its creator,
// so a test can shorten them without any run behaving differently otherwise; the pool lays the
// installation's pacing file over them when its operation starts.
struct QuarvelEngineTimings {
    // The output file is read when it grows, both files when the child ends, and both at the
    // latest this often.
    std::chrono::milliseconds readInterval{1000};
    // Off, only the interval and the child's end wake a read (a test that wants the text read
    // after the end).
    bool readOnGrowth = true;
    // After a read on growth, further growth waits this long, so lines written one at a time are
    // read in batches; the child's end is not held back by it.
    std::chrono::milliseconds outputBatchGap{2};
    std::chrono::milliseconds settlePause{1000};     // after the child's exit, before the last read
    std::chrono::milliseconds completionPause{1000}; // at the end of every run
    std::chrono::milliseconds retryWait{ENGINE_RETRY_TIME * 1000};
    // While it waits for a retry, an engine says so this often: the user's progress keeps its
    // elapsed time going and tells that the run retries.
    std::chrono::milliseconds retryNoticeInterval{1000};
    std::chrono::milliseconds sslFallbackPause{3000}; // between stopping SSL engines and relaunching them
    std::chrono::milliseconds slowDownPause{3000};    // output pacing while lists are still being written
    std::chrono::milliseconds linkSlowDownPause{1000};
    std::chrono::milliseconds syncFilePause{10}; // after each line of mode "[Sync File]"
    // A child that writes neither output nor error text for this long is taken as stalled (a
    // stopped process never exits on its own) and ended, so its list can be retried.
    std::chrono::milliseconds stallTimeout{30 * 60 * 1000};
    // A child quiet this long is reported as waiting (once per quiet spell), so the user sees a
    // hung transfer long before the stall timeout ends it.
    std::chrono::milliseconds quietNotice{2 * 60 * 1000};

    QuarvelEngineTimings paced(const EnginePacing &pacing) const
    {
        QuarvelEngineTimings result = *this;
        result.settlePause = EnginePacing::over(pacing.engineExitSettle, settlePause);
        result.completionPause = EnginePacing::over(pacing.completionPause, completionPause);
        result.syncFilePause = EnginePacing::over(pacing.syncLinePause, syncFilePause);
        result.quietNotice = EnginePacing::over(pacing.engineQuietNotice, quietNotice);
        result.retryWait = EnginePacing::over(pacing.engineRetryWait, retryWait);
        return result;
    }
};
