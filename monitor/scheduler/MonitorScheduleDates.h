#pragma once

#include "common/foundation/QuarvelScheduleItem.h"

#include <QDateTime>
#include <QList>

#include <optional>

// The next-run dates the scheduler window stores in the items it makes or changes. Two families:
// the detail panel works from an item's stored time, the edit sheet from its start-time picker
// (`picker`) with a minute's grace. Every rule takes `now`, so a test fixes the clock. Calendar
// parts are local time.
namespace MonitorScheduleDates {

// 0 Sunday ... 6 Saturday.
int weekdayOf(const QDateTime &time);
// Complete minutes / days from `from` to `to`, negative when `to` lies before `from`.
qint64 wholeMinutes(const QDateTime &from, const QDateTime &to);
qint64 wholeDays(const QDateTime &from, const QDateTime &to);
// `now`'s date at `timeOf`'s time of day.
QDateTime todayAt(const QDateTime &now, const QDateTime &timeOf);

QDateTime getDefault5AMDateValue(const QDateTime &now);

// ---- the panel (a selected-days item: ScheduleNextRun::nextSelectedDayFromToday at its time of day)
QDateTime nextTransferDate(const QuarvelScheduleItem &item, const QDateTime &now);

// ---- the edit sheet
bool oneMinuteGapWithTheCurrentTime(const QDateTime &picker, const QDateTime &now);
QDateTime nextscheduleDateForDailySchedule(const QDateTime &picker, const QDateTime &now);
QDateTime nextscheduleDateForHourlySchedule(const QDateTime &picker, const QDateTime &now);
bool currentDayIndexExsistsInTheSelectedArray(const QuarvelScheduleItem &item, const QDateTime &now);
QDateTime nextScheduleTransferDate(const QuarvelScheduleItem &item, const QDateTime &picker,
                                   const QDateTime &now);
QDateTime nextScheduleDateFromTheSelectedDaysArray(const QuarvelScheduleItem &item, const QDateTime &now);

// An evening start time drawn from the minute of the call: minute 1-59, hour 18-23 while evening
// hours remain.
QDateTime recommendedCalendarDateForSchedule(const QDateTime &now);

// ---- list queries
// The account's earliest item for the console user; among equal times the later one in the list.
std::optional<QuarvelScheduleItem> getNextScheduleForUser(const QList<QuarvelScheduleItem> &items,
                                                          const QString &account, const QString &consoleUser);
// The first item lying as few whole minutes from now as the nearest item that is not immediate.
std::optional<QuarvelScheduleItem> nextScheduledItem(const QList<QuarvelScheduleItem> &items,
                                                     const QDateTime &now);

} // namespace MonitorScheduleDates
