#pragma once

#include "foundation/QuarvelScheduleItem.h"

#include <QDateTime>

#include <optional>

// When a schedule item runs next. All times are local wall-clock times; day steps are calendar
// steps, so an item keeps its time of day across daylight-saving changes. `now` is passed in so
// that the rules do not depend on the clock.
namespace ScheduleNextRun {

// 0 Sunday ... 6 Saturday.
int weekdayOf(const QDateTime &time);

// The next selected weekday at the item's time of day: from the day after the item's time (or
// from today when that time is a day or more ago), the first listed weekday that is not more than
// a minute past; seven days after that starting point when no listed day matches (an empty list).
QDateTime nextScheduleDateForSelectedDays(const QuarvelScheduleItem &item, const QDateTime &now);

// After a run: daily, hourly, weekday and monthly items step on (at least one step) until they lie
// ahead of now; selected-days items go to their next day; one-time items keep their time.
QDateTime nextTimeAfterRun(const QuarvelScheduleItem &item, const QDateTime &now);

// Status after a run: completed for the one-time kinds, not started for the others.
qint32 statusAfterRun(const QuarvelScheduleItem &item);

// When the item's time passed without a start. Nothing for an immediate item: it is dropped.
// A daily item goes to today's time when that is not earlier than now, else tomorrow's; hourly,
// weekday and monthly items step on until they are not earlier than now (left where they are, they
// would be due again at every tick).
std::optional<QDateTime> nextTimeAfterMissedStart(const QuarvelScheduleItem &item, const QDateTime &now);

// From the scheduled second up to 61 minutes after it.
bool isInDueWindow(const QDateTime &time, const QDateTime &now);

} // namespace ScheduleNextRun
