#pragma once

#include "common/platform/Result.h"

#include <QDateTime>
#include <QString>

// The machine's real-time-clock wake alarm, in place of the power-management service's scheduled
// wake events: the kernel's "wakealarm" file of the first RTC ("RTCWakeAlarmFilePath" of the
// configuration table, normally /sys/class/rtc/rtc0/wakealarm). A machine without one cannot be
// woken at a time; the caller is told so and goes on.
class RtcWakeAlarm {
public:
    RtcWakeAlarm() = delete;

    static QString alarmFilePath();
    // Replaces any pending alarm by one at `date` (whole seconds); the reason when the machine has
    // no such alarm, the date has passed or the kernel refuses it.
    static Result<bool> scheduleWakeAt(const QDateTime &date);
};
