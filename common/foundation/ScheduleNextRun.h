#pragma once

#include "common/foundation/QuarvelScheduleItem.h"

#include <QDateTime>
#include <QList>

#include <optional>

// When a schedule item runs next. Days and times of day are those of the user's calendar (local
// time), whatever zone `now` comes in; day steps are calendar steps, so an item keeps its time of
// day across daylight-saving changes. `now` is passed in so
// that the rules do not depend on the clock. Two families: the engine's, which move an item on
// after a run or a missed start, and the editors', which give an item made or changed in the
// windowed application's scheduler tab or the monitor's scheduler window its first time.
namespace ScheduleNextRun {

// The latest year an item's time may lie in: the ISO form that lists and traces show has four
// digits of year, and past it a time is no date the engine can step to.
inline constexpr int kLatestYear = 9999;

// A time as the trace names it: the ISO form, or its year, month, day and time when that form has
// none (before year 1 or after 9999), or "no valid time".
QString namedTime(const QDateTime &time);

// Why an item cannot be run at all (no valid time, so no day to step from, or one outside the years
// the engine can date): such an item is skipped where a list is read, the trace naming its time. Nothing for an item the rules below can place.
std::optional<QString> refusal(const QuarvelScheduleItem &item);

// 0 Sunday ... 6 Saturday.
int weekdayOf(const QDateTime &time);

// `time` of day on `day` on the user's clock, always a valid time. A time the clock shows twice (a
// fall-back night) is its first showing, so an item runs once; a time the clock skips (a
// spring-forward night) is the moment the clock would have shown it had it not jumped, as far past
// the jump as the time was into it (02:30 over a jump from 02:00 to 03:00 is 03:30).
QDateTime localTimeOn(const QDate &day, const QTime &time);

// `time` of day on `day`, or on the nearest day before it on which the clock shows that time (a
// spring-forward day may not): for a stored time of which only the time of day is read back, such
// as a cut-off or a verify time, so that the time the user chose survives the day it was set on.
QDateTime dayShowingTimeOfDay(const QDate &day, const QTime &time);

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

// ---- the editors

// Today at the item's time of day, moved on once when that lies before now: hourly to the next
// hour (from the current hour), daily a day, weekdays seven days, monthly a calendar month.
// Selected days: nextSelectedDayFromToday. Immediate and unknown kinds keep today's time even when
// it has passed. Only the time of day of the stored time counts, never its date.
QDateTime nextTransferDate(const QuarvelScheduleItem &item, const QDateTime &now);
// The same at the time of day the user chose: on a spring-forward day no stored time may hold it.
QDateTime nextTransferDate(const QuarvelScheduleItem &item, const QTime &timeOfDay, const QDateTime &now);

// From today at `timeOfDay`: the first of the item's listed weekdays not a whole minute past; today
// plus seven days when none matches (an empty list). The selected-days rule of the schedule
// editors (the monitor's panel, the application's and the console's schedules), which start from
// today where the after-run rule above starts from the item's own day.
QDateTime nextSelectedDayFromToday(const QuarvelScheduleItem &item, const QTime &timeOfDay,
                                   const QDateTime &now);

// The evening draw behind a proposed first run, seeded by the minute of the call (one of thirteen
// seeds, so installations spread over at most thirteen times): a minute 1-59, an hour 18-23 and
// the first hour drawn (0-23).
struct EveningDraw {
    int minute = 10;
    int hour = 18;
    int firstHour = 0;
};
EveningDraw eveningDraw(const QDateTime &now);

// Today at the drawn evening time, or tomorrow at it when that has passed.
QDateTime recommendedCalendarDateForSchedule(const QDateTime &now);

// The item of `user` that runs first; a user without ": <console user>" is completed with
// `consoleUser`, and items carrying the bare text match as well. Among equal times the later item
// in the list wins.
std::optional<QuarvelScheduleItem> getNextScheduleForUser(const QList<QuarvelScheduleItem> &items,
                                                          const QString &user, const QString &consoleUser);

} // namespace ScheduleNextRun
