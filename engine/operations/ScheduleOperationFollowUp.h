#pragma once

#include <QVariantMap>

// What the operation coordinator asks of the scheduler around scheduled operations and sleep.
class ScheduleOperationFollowUp {
public:
    virtual ~ScheduleOperationFollowUp() = default;

    // A scheduled operation has ended (its job and controller are being removed).
    virtual void resetSchedulerFlagOnScheduleOperationCompletion() = 0;
    // Before the completion of a scheduled operation: {"shouldRestartSchedule": 1} when the
    // schedule must run again, else empty.
    virtual void resetSchedulerPlistAfterScheduleOperationWithDetails(const QVariantMap &details) = 0;
    // After it: {"shouldShutDown": bool}.
    virtual void scheduleOperationCompletedWithDetails(const QVariantMap &details) = 0;

    // Sleep and wake.
    virtual bool shouldPreventSystemSleepForOngoingScheduleOperation() = 0;
    virtual void wakeSystemForUpcomingScheduleOperation() = 0;
    virtual void resetScheduledSleep() = 0;
};
