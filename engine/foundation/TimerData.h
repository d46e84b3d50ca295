#pragma once

#include <QString>

// The start-backup delay timer of one profile.
class TimerData {
public:
    virtual ~TimerData() = default;
    virtual void setUsername(const QString &account) = 0;
    // Stops the timer on the main thread; returns at once.
    virtual void InvalidateTimerData() = 0;
};
