#include "common/foundation/ScheduleNextRun.h"

#include <QTimeZone>

#include <cstdlib>
#include <random>

namespace {

using Item = QuarvelScheduleItem;

// An item at most this many steps behind is stepped one unit at a time, as it always was (a month
// end carries from step to step); one further behind (a time near year
// 100 is 700,000 days back) first jumps whole units to just before now, so no item costs more than
// a few thousand steps however old its time.
constexpr qint64 kExactSteps = 1000;
constexpr qint64 kMaxSteps = kExactSteps + 16;

// The item's time of day on the user's clock, whole seconds.
QTime timeOfDay(const QDateTime &value)
{
    const QTime time = value.toLocalTime().time();
    return QTime(time.hour(), time.minute(), time.second());
}

// The user's day: `now` may come in UTC, and far from UTC its date is not the user's.
QDate dayOf(const QDateTime &value)
{
    return value.toLocalTime().date();
}

// The item's own time of day. An item armed for a time a spring-forward night skipped holds the
// moment after the jump (02:30 over 02:00-03:00 is 03:30); the days after run at the time it
// stood for, not at the one the jump made of it.
QTime ownTimeOfDay(const Item &item)
{
    const QDateTime held = item.scheduleTime().toLocalTime();
    const QTime shown = held.time();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    if (!held.isValid() || !zone.hasTransitions())
        return shown;
    const QTimeZone::OffsetData jump = zone.previousTransition(held.addSecs(1));
    if (!jump.atUtc.isValid())
        return shown;
    const qint64 gap = jump.offsetFromUtc - zone.offsetFromUtc(jump.atUtc.addSecs(-1));
    const qint64 past = jump.atUtc.secsTo(held);
    if (gap <= 0 || past < 0 || past >= gap || jump.atUtc.toLocalTime().date() != held.date())
        return shown;
    return shown.addSecs(int(-gap));
}

QDateTime step(const Item &item, const QDateTime &time)
{
    // An invalid time has no weekday and never moves: it would keep every loop below turning.
    if (!time.isValid())
        return time;
    const QTime own = ownTimeOfDay(item);
    switch (item.frequency()) {
    case Item::Daily:
        return ScheduleNextRun::localTimeOn(dayOf(time).addDays(1), own);
    case Item::Hourly:
        // Hours of the clock that pass, whatever it shows.
        return time.addSecs(3600);
    case Item::Monthly:
        return ScheduleNextRun::localTimeOn(dayOf(time).addMonths(1), own);
    case Item::Weekdays: {
        QDate next = dayOf(time).addDays(1);
        for (int day = 0; day < 7 && next.isValid() && next.dayOfWeek() > 5; ++day)
            next = next.addDays(1);
        return ScheduleNextRun::localTimeOn(next, own);
    }
    default:
        return time;
    }
}

// `time` moved on by whole units to a few steps before now when it lies more than kExactSteps
// behind; otherwise as it stands. Whole weeks keep a weekday item on a weekday.
QDateTime nearNow(const Item &item, const QDateTime &time, const QDateTime &now)
{
    if (!time.isValid() || !now.isValid() || time >= now)
        return time;
    switch (item.frequency()) {
    case Item::Hourly: {
        const qint64 hours = time.secsTo(now) / 3600;
        return hours > kExactSteps ? time.addSecs(3600 * (hours - 2)) : time;
    }
    case Item::Daily: {
        const qint64 days = time.daysTo(now);
        return days > kExactSteps ? time.addDays(days - 2) : time;
    }
    case Item::Weekdays: {
        const qint64 days = time.daysTo(now);
        return days > kExactSteps ? time.addDays(7 * (days / 7 - 1)) : time;
    }
    case Item::Monthly: {
        const QDate from = time.toLocalTime().date();
        const QDate to = now.toLocalTime().date();
        const qint64 months = qint64(to.year() - from.year()) * 12 + (to.month() - from.month());
        return months > kExactSteps ? time.addMonths(int(months - 2)) : time;
    }
    default:
        return time;
    }
}

// Steps at least once, then until the time is later than now (or, with `orEqual`, not earlier).
QDateTime stepPast(const Item &item, const QDateTime &now, bool orEqual)
{
    QDateTime time = nearNow(item, step(item, item.scheduleTime()), now);
    for (qint64 i = 0; i < kMaxSteps && time.isValid() && (orEqual ? time < now : time <= now); ++i)
        time = step(item, time);
    return time;
}

} // namespace

namespace ScheduleNextRun {

QString namedTime(const QDateTime &time)
{
    if (!time.isValid())
        return QStringLiteral("no valid time");
    const QString iso = time.toString(Qt::ISODate);
    if (!iso.isEmpty())
        return iso;
    const QDateTime utc = time.toUTC();
    return QStringLiteral("year %1, month %2, day %3, %4 UTC")
        .arg(utc.date().year())
        .arg(utc.date().month())
        .arg(utc.date().day())
        .arg(utc.time().toString(QStringLiteral("HH:mm:ss")));
}

std::optional<QString> refusal(const QuarvelScheduleItem &item)
{
    const QDateTime time = item.scheduleTime();
    if (!time.isValid())
        return QStringLiteral("it has no valid time");
    const int year = time.toUTC().date().year();
    if (year < 1 || year > kLatestYear)
        return QStringLiteral("its time (%1) lies outside the years 1 to %2 the engine can date")
            .arg(namedTime(time))
            .arg(kLatestYear);
    return std::nullopt;
}

int weekdayOf(const QDateTime &time)
{
    return time.toLocalTime().date().dayOfWeek() % 7;
}

QDateTime localTimeOn(const QDate &day, const QTime &time)
{
    if (!day.isValid() || !time.isValid())
        return {};
    // The clock's reading taken as UTC: an instant shows it when the offset then in force makes
    // up the difference. A zone changes its offset at most once in the days either side of it.
    const qint64 wall = QDateTime(day, time, QTimeZone::utc()).toMSecsSinceEpoch();
    const auto offsetAt = [](qint64 msecs) {
        return qint64(QDateTime::fromMSecsSinceEpoch(msecs).offsetFromUtc()) * 1000;
    };
    const qint64 before = offsetAt(wall - 86400 * 1000);
    const qint64 after = offsetAt(wall + 86400 * 1000);
    QDateTime first;
    for (const qint64 offset : {before, after}) {
        const QDateTime shown = QDateTime::fromMSecsSinceEpoch(wall - offset);
        if (shown.date() == day && shown.time() == time && (!first.isValid() || shown < first))
            first = shown;
    }
    if (first.isValid())
        return first;
    // Skipped: read with the offset in force before the jump, which lands as far past it.
    return QDateTime::fromMSecsSinceEpoch(wall - before);
}

QDateTime dayShowingTimeOfDay(const QDate &day, const QTime &time)
{
    // A zone skips an hour, or at most a whole day, now and then: a week back always finds it.
    for (int back = 0; back < 7; ++back) {
        const QDate on = day.addDays(-back);
        const QDateTime shown = localTimeOn(on, time);
        if (shown.isValid() && shown.date() == on && shown.time() == time)
            return shown;
    }
    return localTimeOn(day, time);
}

// From `day` at `time`, the first of the listed weekdays not a whole minute before `now`; the
// eighth day's when none is (an empty list).
static QDateTime firstListedDay(QDate day, const QTime &time, const QList<qint32> &listed, const QDateTime &now)
{
    QDateTime candidate = localTimeOn(day, time);
    for (int round = 0; round < 7; ++round) {
        if (listed.contains(weekdayOf(candidate)) && candidate.secsTo(now) / 60 < 1)
            return candidate;
        day = day.addDays(1);
        candidate = localTimeOn(day, time);
    }
    return candidate;
}

QDateTime nextScheduleDateForSelectedDays(const QuarvelScheduleItem &item, const QDateTime &now)
{
    const QDateTime time = item.scheduleTime();
    if (!time.isValid())
        return QDateTime();
    const qint64 days = time.secsTo(now) / 86400;
    const QDate day = days < 1 ? dayOf(time).addDays(1) : dayOf(now);
    return firstListedDay(day, ownTimeOfDay(item), item.selectedDaysForSchedule(), now);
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
        const QTime own = ownTimeOfDay(item);
        const QDateTime today = localTimeOn(dayOf(now), own);
        return today >= now ? today : localTimeOn(dayOf(now).addDays(1), own);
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

QDateTime nextTransferDate(const QuarvelScheduleItem &item, const QDateTime &now)
{
    return nextTransferDate(item, timeOfDay(item.scheduleTime()), now);
}

QDateTime nextTransferDate(const QuarvelScheduleItem &item, const QTime &chosen, const QDateTime &now)
{
    const QDate today = dayOf(now);
    const QDateTime base = localTimeOn(today, chosen);
    const auto onOrAfter = [&](const QDate &later) {
        return base >= now ? base : localTimeOn(later, chosen);
    };
    switch (item.frequency()) {
    case Item::Hourly: {
        const QDateTime thisHour =
            localTimeOn(today, QTime(now.toLocalTime().time().hour(), chosen.minute(), chosen.second()));
        return thisHour >= now ? thisHour : thisHour.addSecs(3600);
    }
    case Item::Daily:
        return onOrAfter(today.addDays(1));
    case Item::Weekdays:
        return onOrAfter(today.addDays(7));
    case Item::Monthly:
        return onOrAfter(today.addMonths(1));
    case Item::SelectedDays:
        return nextSelectedDayFromToday(item, chosen, now);
    default:
        return base;
    }
}

QDateTime nextSelectedDayFromToday(const QuarvelScheduleItem &item, const QTime &chosen, const QDateTime &now)
{
    return firstListedDay(dayOf(now), chosen, item.selectedDaysForSchedule(), now);
}

EveningDraw eveningDraw(const QDateTime &now)
{
    const QDateTime origin(QDate(2000, 1, 1), QTime(1, 1, 1));
    const qint32 minutes = static_cast<qint32>(origin.secsTo(now) / 60);
    const unsigned seed = static_cast<unsigned>(std::abs(minutes % 13));
    // A generator of our own, seeded afresh for each draw: the same minute gives the same time and
    // no other code's use of a shared generator disturbs it.
    std::minstd_rand draw(seed + 1);
    EveningDraw result;
    const auto first = draw();
    result.minute = static_cast<int>(first % 60);
    if (result.minute == 0)
        result.minute = 10;
    result.firstHour = static_cast<int>(first % 24);
    draw.seed(seed + 1);
    do
        result.hour = static_cast<int>(draw() % 24);
    while (result.hour < 18);
    return result;
}

QDateTime recommendedCalendarDateForSchedule(const QDateTime &now)
{
    const EveningDraw drawn = eveningDraw(now);
    const QTime time(drawn.hour, drawn.minute, 0);
    const QDateTime candidate = localTimeOn(dayOf(now), time);
    return candidate >= now ? candidate : localTimeOn(dayOf(now).addDays(1), time);
}

std::optional<QuarvelScheduleItem> getNextScheduleForUser(const QList<QuarvelScheduleItem> &items,
                                                          const QString &user, const QString &consoleUser)
{
    const QString separator = QStringLiteral(": ");
    const QString completed = user.contains(separator) ? user : user + separator + consoleUser;
    std::optional<QuarvelScheduleItem> best;
    for (const QuarvelScheduleItem &item : items) {
        if (item.username() != completed && item.username() != user)
            continue;
        if (!best || item.scheduleTime() <= best->scheduleTime())
            best = item;
    }
    return best;
}

} // namespace ScheduleNextRun
