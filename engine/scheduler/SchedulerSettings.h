#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>

// The scheduler's clock and pace. Tests shorten the tick and move the clock; the engine keeps the
// defaults.
struct SchedulerSettings {
    std::chrono::milliseconds tickInterval{30000};
    // The wait between a change of a schedule list and the look at it.
    std::chrono::milliseconds lookAfterChange{1000};
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    // Rounds of 3 s that a scheduled backup waits for continuous protection to stop.
    int cdpStopRounds = 41;
    std::chrono::milliseconds cdpStopRound{3000};
    // The wait before a machine woken for a job is put back to sleep.
    std::chrono::milliseconds sleepAfterJobDelay{60000};
};
