#pragma once

#include <QtGlobal>

#include <chrono>

// Retries one engine may make in a row (an online restore allows 15), and the seconds it waits
// before it runs its list again.
inline constexpr qint64 ENGINE_RETRY_COUNT = 100;
inline constexpr qint64 ENGINE_RETRY_TIME = 120;

// The waits of engine runs. Every pool, engine operation and runner takes them from its creator,
// so a test can shorten them without any run behaving differently otherwise.
struct QuarvelEngineTimings {
    std::chrono::milliseconds readInterval{1000}; // output and error files are read this often
    std::chrono::milliseconds settlePause{1000};  // after the child's exit, twice per run
    std::chrono::milliseconds retryWait{ENGINE_RETRY_TIME * 1000};
    std::chrono::milliseconds sslFallbackPause{3000}; // between stopping SSL engines and relaunching them
    std::chrono::milliseconds slowDownPause{3000};    // output pacing while lists are still being written
    std::chrono::milliseconds linkSlowDownPause{1000};
    std::chrono::milliseconds syncFilePause{10}; // after each line of mode "[Sync File]"
    // A child that writes neither output nor error text for this long is taken as stalled (a
    // stopped process never exits on its own) and ended, so its list can be retried.
    std::chrono::milliseconds stallTimeout{30 * 60 * 1000};
};
