#include "monitor/scheduler/MonitorScheduleDates.h"

#include "common/foundation/ScheduleNextRun.h"

namespace MonitorScheduleDates {

namespace {

// On the user's clock, also on a daylight-saving night: never an invalid time.
QDateTime at(const QDate &day, const QTime &time)
{
    return ScheduleNextRun::localTimeOn(day, time);
}

QTime timeOfDay(const QDateTime &value)
{
    const QTime time = value.toLocalTime().time();
    return QTime(time.hour(), time.minute(), time.second());
}

// Today at the picker's time plus one minute: the edit sheet's grace.
QDateTime graceLimit(const QDateTime &picker, const QDateTime &now)
{
    return todayAt(now, picker).addSecs(60);
}

bool hasDay(const QuarvelScheduleItem &item, int weekday)
{
    return item.selectedDaysForSchedule().contains(weekday);
}

} // namespace

int weekdayOf(const QDateTime &time)
{
    return time.toLocalTime().date().dayOfWeek() % 7;
}

qint64 wholeMinutes(const QDateTime &from, const QDateTime &to)
{
    return from.secsTo(to) / 60;
}

qint64 wholeDays(const QDateTime &from, const QDateTime &to)
{
    return from.secsTo(to) / (24 * 3600);
}

QDateTime todayAt(const QDateTime &now, const QDateTime &timeOf)
{
    return at(now.toLocalTime().date(), timeOfDay(timeOf));
}

QDateTime getDefault5AMDateValue(const QDateTime &now)
{
    return at(now.toLocalTime().date(), QTime(5, 0, 0));
}

QDateTime nextTransferDate(const QuarvelScheduleItem &item, const QDateTime &now)
{
    return ScheduleNextRun::nextTransferDate(item, now);
}

bool oneMinuteGapWithTheCurrentTime(const QDateTime &picker, const QDateTime &now)
{
    return picker.addSecs(60) > now;
}

QDateTime nextscheduleDateForDailySchedule(const QDateTime &picker, const QDateTime &now)
{
    const QDate today = now.toLocalTime().date();
    const QDate day = now < graceLimit(picker, now) ? today : today.addDays(1);
    return at(day, timeOfDay(picker));
}

QDateTime nextscheduleDateForHourlySchedule(const QDateTime &picker, const QDateTime &now)
{
    return now > picker.addSecs(60) ? now.addSecs(3600) : picker;
}

bool currentDayIndexExsistsInTheSelectedArray(const QuarvelScheduleItem &item, const QDateTime &now)
{
    return hasDay(item, weekdayOf(now));
}

QDateTime nextScheduleTransferDate(const QuarvelScheduleItem &item, const QDateTime &picker,
                                   const QDateTime &now)
{
    if (currentDayIndexExsistsInTheSelectedArray(item, now) && now <= graceLimit(picker, now))
        return todayAt(now, picker);
    const QDateTime next = nextScheduleDateFromTheSelectedDaysArray(item, now);
    const QDate day = next.isValid() ? next.toLocalTime().date() : now.toLocalTime().date();
    return at(day, timeOfDay(picker));
}

QDateTime nextScheduleDateFromTheSelectedDaysArray(const QuarvelScheduleItem &item, const QDateTime &now)
{
    const QDateTime stored = item.scheduleTime();
    if (!stored.isValid())
        return {};
    const QDateTime todayAtStored = todayAt(now, stored);
    QDateTime candidate = wholeMinutes(todayAtStored, now) < 0 ? stored : todayAtStored;
    // Each day on is a calendar day at the stored time of day, so a daylight-saving night on the
    // way moves no later day off it.
    const auto dayAfter = [&](const QDateTime &time) {
        return at(time.toLocalTime().date().addDays(1), timeOfDay(stored));
    };
    if (wholeDays(candidate, now) > 0)
        candidate = todayAtStored;
    else if (wholeMinutes(candidate, now) > 0)
        candidate = dayAfter(candidate);
    const QList<qint32> days = item.selectedDaysForSchedule();
    for (int round = 0; round < 7; ++round) {
        for (const qint32 day : days) {
            if (weekdayOf(candidate) == day && wholeMinutes(candidate, now) <= 0)
                return candidate;
        }
        candidate = dayAfter(candidate);
    }
    return candidate;
}

QDateTime recommendedCalendarDateForSchedule(const QDateTime &now)
{
    const ScheduleNextRun::EveningDraw drawn = ScheduleNextRun::eveningDraw(now);
    const QDate today = now.toLocalTime().date();
    const QDateTime candidate = at(today, QTime(drawn.hour, drawn.minute, 0));
    if (candidate >= now)
        return candidate;
    if (now > at(today, QTime(6, drawn.minute, 0)))
        return at(today.addDays(1), QTime(drawn.hour, drawn.minute, 0));
    // Early in the morning the first hour drawn serves, 18 read as 17.
    return at(today, QTime(drawn.firstHour == 18 ? 17 : drawn.firstHour, drawn.minute, 0));
}

std::optional<QuarvelScheduleItem> getNextScheduleForUser(const QList<QuarvelScheduleItem> &items,
                                                          const QString &account, const QString &consoleUser)
{
    return ScheduleNextRun::getNextScheduleForUser(items, account + QStringLiteral(": ") + consoleUser, consoleUser);
}

std::optional<QuarvelScheduleItem> nextScheduledItem(const QList<QuarvelScheduleItem> &items,
                                                     const QDateTime &now)
{
    std::optional<qint64> nearest;
    for (const QuarvelScheduleItem &item : items) {
        if (item.frequency() == QuarvelScheduleItem::Immediate)
            continue;
        const qint64 minutes = wholeMinutes(now, item.scheduleTime());
        if (!nearest || minutes < *nearest)
            nearest = minutes;
    }
    if (!nearest)
        return std::nullopt;
    for (const QuarvelScheduleItem &item : items) {
        if (wholeMinutes(now, item.scheduleTime()) == *nearest)
            return item;
    }
    return std::nullopt;
}

} // namespace MonitorScheduleDates
