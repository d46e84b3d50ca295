#include "scheduler/ScheduleNextRun.h"

namespace {

using Item = QuarvelScheduleItem;

// Guards the step loops against a time far in the past (a day a step is a few thousand rounds at
// most for any list the editors write).
constexpr int kMaxSteps = 200000;

QDateTime atTimeOfDay(const QDate &date, const QDateTime &time)
{
    return QDateTime(date, time.time());
}

bool isWeekday(const QDateTime &time)
{
    const int day = ScheduleNextRun::weekdayOf(time);
    return day >= 1 && day <= 5;
}

QDateTime step(const Item &item, const QDateTime &time)
{
    switch (item.frequency()) {
    case Item::Daily:
        return time.addDays(1);
    case Item::Hourly:
        return time.addSecs(3600);
    case Item::Monthly:
        return time.addMonths(1);
    case Item::Weekdays: {
        QDateTime next = time.addDays(1);
        while (!isWeekday(next))
            next = next.addDays(1);
        return next;
    }
    default:
        return time;
    }
}

// Steps at least once, then until the time is later than now (or, with `orEqual`, not earlier).
QDateTime stepPast(const Item &item, const QDateTime &now, bool orEqual)
{
    QDateTime time = step(item, item.scheduleTime());
    for (int i = 0; i < kMaxSteps && (orEqual ? time < now : time <= now); ++i)
        time = step(item, time);
    return time;
}

} // namespace

namespace ScheduleNextRun {

int weekdayOf(const QDateTime &time)
{
    return time.date().dayOfWeek() % 7;
}

QDateTime nextScheduleDateForSelectedDays(const QuarvelScheduleItem &item, const QDateTime &now)
{
    const QDateTime time = item.scheduleTime();
    if (!time.isValid())
        return QDateTime();
    const qint64 days = time.secsTo(now) / 86400;
    QDateTime candidate = days < 1 ? time.addDays(1) : atTimeOfDay(now.date(), time);
    const QList<qint32> selected = item.selectedDaysForSchedule();
    for (int round = 0; round < 7; ++round) {
        for (const qint32 day : selected) {
            if (weekdayOf(candidate) == day && candidate.secsTo(now) / 60 < 1)
                return candidate;
        }
        candidate = candidate.addDays(1);
    }
    return candidate;
}

QDateTime nextTimeAfterRun(const QuarvelScheduleItem &item, const QDateTime &now)
{
    switch (item.frequency()) {
    case Item::Daily:
    case Item::Hourly:
    case Item::Weekdays:
    case Item::Monthly:
        return stepPast(item, now, false);
    case Item::SelectedDays:
        return nextScheduleDateForSelectedDays(item, now);
    default:
        return item.scheduleTime();
    }
}

qint32 statusAfterRun(const QuarvelScheduleItem &item)
{
    return item.frequency() == Item::Immediate || item.frequency() == Item::OneTime ? Item::Completed
                                                                                    : Item::NotStarted;
}

std::optional<QDateTime> nextTimeAfterMissedStart(const QuarvelScheduleItem &item, const QDateTime &now)
{
    switch (item.frequency()) {
    case Item::Immediate:
        return std::nullopt;
    case Item::Daily: {
        const QDateTime today = atTimeOfDay(now.date(), item.scheduleTime());
        return today >= now ? today : today.addDays(1);
    }
    case Item::SelectedDays:
        return nextScheduleDateForSelectedDays(item, now);
    case Item::Hourly:
    case Item::Weekdays:
    case Item::Monthly:
        return item.scheduleTime() >= now ? item.scheduleTime() : stepPast(item, now, true);
    default:
        return item.scheduleTime();
    }
}

bool isInDueWindow(const QDateTime &time, const QDateTime &now)
{
    if (!time.isValid())
        return false;
    const qint64 elapsed = time.secsTo(now);
    const qint64 minutes = elapsed / 60;
    const qint64 seconds = elapsed % 60;
    return (minutes >= 1 && minutes <= 60) || (minutes == 0 && seconds >= 0);
}

} // namespace ScheduleNextRun
