// The next-run rules with a fixed clock.
#include "common/foundation/ScheduleNextRun.h"

#include "tests/support/LocalZone.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Item = QuarvelScheduleItem;

QDateTime at(int y, int m, int d, int h, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s));
}

Item item(qint32 frequency, const QDateTime &time, const QList<qint32> &days = {})
{
    Item i;
    i.setFrequency(frequency);
    i.setScheduleTime(time);
    i.setSelectedDaysForSchedule(days);
    return i;
}

struct Case {
    const char *name;
    Item item;
    QDateTime now;
    QDateTime expected;
};

} // namespace

// 2026-03-09 is a Monday. The tables are made in the zone the case runs in: their times are the
// user's wall clock.
namespace {
QList<Case> afterARunCases()
{
    return {
        {"daily at its time", item(Item::Daily, at(2026, 3, 9, 2)), at(2026, 3, 9, 2), at(2026, 3, 10, 2)},
        {"daily three days late", item(Item::Daily, at(2026, 3, 6, 2)), at(2026, 3, 9, 3),
         at(2026, 3, 10, 2)},
        {"daily late the same day", item(Item::Daily, at(2026, 3, 9, 2)), at(2026, 3, 9, 1, 59),
         at(2026, 3, 10, 2)},
        {"hourly rolls over midnight", item(Item::Hourly, at(2026, 3, 9, 23, 30)), at(2026, 3, 9, 23, 31),
         at(2026, 3, 10, 0, 30)},
        {"hourly after hours away", item(Item::Hourly, at(2026, 3, 9, 8, 15)), at(2026, 3, 9, 11, 20),
         at(2026, 3, 9, 12, 15)},
        {"weekdays from friday", item(Item::Weekdays, at(2026, 3, 13, 9)), at(2026, 3, 13, 9, 5),
         at(2026, 3, 16, 9)},
        {"monthly at a month end", item(Item::Monthly, at(2026, 1, 31, 6)), at(2026, 1, 31, 6, 1),
         at(2026, 2, 28, 6)},
        {"monthly in a leap year", item(Item::Monthly, at(2028, 1, 31, 6)), at(2028, 1, 31, 6, 1),
         at(2028, 2, 29, 6)},
        {"monday and friday from monday", item(Item::SelectedDays, at(2026, 3, 9, 10), {1, 5}),
         at(2026, 3, 9, 10, 0, 5), at(2026, 3, 13, 10)},
        {"selected days from last week", item(Item::SelectedDays, at(2026, 3, 2, 10), {3}),
         at(2026, 3, 9, 12), at(2026, 3, 11, 10)},
        {"selected today still ahead", item(Item::SelectedDays, at(2026, 3, 2, 18), {1}), at(2026, 3, 9, 12),
         at(2026, 3, 9, 18)},
        {"empty day list", item(Item::SelectedDays, at(2026, 3, 9, 10)), at(2026, 3, 9, 10, 1),
         at(2026, 3, 17, 10)},
        {"immediate keeps its time", item(Item::Immediate, at(2026, 3, 9, 10)), at(2026, 3, 9, 11),
         at(2026, 3, 9, 10)},
    };
}
} // namespace

TEST(NextRun, AfterARun)
{
    for (const Case &c : afterARunCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScheduleNextRun::nextTimeAfterRun(c.item, c.now), c.expected);
    }
    EXPECT_EQ(ScheduleNextRun::statusAfterRun(item(Item::Immediate, {})), Item::Completed);
    EXPECT_EQ(ScheduleNextRun::statusAfterRun(item(Item::OneTime, {})), Item::Completed);
    EXPECT_EQ(ScheduleNextRun::statusAfterRun(item(Item::Monthly, {})), Item::NotStarted);
}

namespace {
QList<Case> afterAMissedStartCases()
{
    return {
        // Equal is not earlier: a daily item whose time of day is now stays today.
        {"daily today at now", item(Item::Daily, at(2026, 3, 6, 9)), at(2026, 3, 9, 9), at(2026, 3, 9, 9)},
        {"daily passed today", item(Item::Daily, at(2026, 3, 6, 9)), at(2026, 3, 9, 9, 0, 1),
         at(2026, 3, 10, 9)},
        {"hourly", item(Item::Hourly, at(2026, 3, 9, 7, 10)), at(2026, 3, 9, 9, 30), at(2026, 3, 9, 10, 10)},
        {"hourly equal to now", item(Item::Hourly, at(2026, 3, 9, 7, 10)), at(2026, 3, 9, 9, 10),
         at(2026, 3, 9, 9, 10)},
        {"monthly", item(Item::Monthly, at(2026, 1, 15, 7)), at(2026, 3, 20, 7), at(2026, 4, 15, 7)},
        {"weekdays over a weekend", item(Item::Weekdays, at(2026, 3, 13, 7)), at(2026, 3, 14, 12),
         at(2026, 3, 16, 7)},
        {"selected days", item(Item::SelectedDays, at(2026, 3, 2, 10), {2}), at(2026, 3, 9, 12),
         at(2026, 3, 10, 10)},
    };
}
} // namespace

TEST(NextRun, AfterAMissedStart)
{
    for (const Case &c : afterAMissedStartCases()) {
        SCOPED_TRACE(c.name);
        const auto next = ScheduleNextRun::nextTimeAfterMissedStart(c.item, c.now);
        ASSERT_TRUE(next);
        EXPECT_EQ(*next, c.expected);
    }
    EXPECT_FALSE(ScheduleNextRun::nextTimeAfterMissedStart(item(Item::Immediate, at(2026, 3, 9, 1)),
                                                           at(2026, 3, 9, 2)));
}

TEST(NextRun, DueWindowRunsFromTheSecondToSixtyOneMinutesAfter)
{
    const QDateTime time = at(2026, 3, 9, 10);
    const QList<std::pair<qint64, bool>> cases = {{-10, false}, {-1, false},   {0, true},
                                                  {30, true},   {59, true},    {3600, true},
                                                  {3659, true}, {3660, false}, {7200, false}};
    for (const auto &[seconds, due] : cases) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(ScheduleNextRun::isInDueWindow(time, time.addSecs(seconds)), due);
    }
}

// The first candidate is the item's time a day later when that time is less than a day ago, and
// today at the item's time otherwise; a candidate up to 59 seconds past still counts.
namespace {
QList<Case> selectedDaysCases()
{
    return {
        {"an hour ago, today selected: a week later", item(Item::SelectedDays, at(2026, 3, 9, 11), {1}),
         at(2026, 3, 9, 12), at(2026, 3, 16, 11)},
        {"an hour ago, tomorrow selected too", item(Item::SelectedDays, at(2026, 3, 9, 11), {1, 2}),
         at(2026, 3, 9, 12), at(2026, 3, 10, 11)},
        {"three days ago at 23:00, asked at 22:00", item(Item::SelectedDays, at(2026, 3, 6, 23), {1}),
         at(2026, 3, 9, 22), at(2026, 3, 9, 23)},
        {"30 seconds past today's time", item(Item::SelectedDays, at(2026, 3, 6, 23), {1}),
         at(2026, 3, 9, 23, 0, 30), at(2026, 3, 9, 23)},
        {"a minute past today's time", item(Item::SelectedDays, at(2026, 3, 6, 23), {1}),
         at(2026, 3, 9, 23, 1, 0), at(2026, 3, 16, 23)},
        // 2026-03-08 is the spring-forward night in Los Angeles: 02:30 is not on its clock.
        {"over a spring-forward night", item(Item::SelectedDays, at(2026, 3, 7, 2, 30), {1}), at(2026, 3, 7, 3),
         at(2026, 3, 9, 2, 30)},
    };
}
} // namespace

TEST(NextRun, SelectedDaysFromTheFirstCandidate)
{
    for (const Case &c : selectedDaysCases())
        EXPECT_EQ(ScheduleNextRun::nextScheduleDateForSelectedDays(c.item, c.now), c.expected) << c.name;
}

// The editors' rules: today at the item's time of day, its stored date ignored.
namespace {
QList<Case> editedItemCases()
{
    return {
        {"daily, equal to now: today", item(Item::Daily, at(2026, 3, 1, 9)), at(2026, 3, 9, 9), at(2026, 3, 9, 9)},
        {"daily, a second late: tomorrow", item(Item::Daily, at(2026, 3, 1, 9)), at(2026, 3, 9, 9, 0, 1),
         at(2026, 3, 10, 9)},
        {"hourly over midnight", item(Item::Hourly, at(2026, 3, 1, 4, 30)), at(2026, 3, 9, 23, 45),
         at(2026, 3, 10, 0, 30)},
        {"weekdays passed: a week on", item(Item::Weekdays, at(2026, 3, 1, 8)), at(2026, 3, 9, 9),
         at(2026, 3, 16, 8)},
        {"monthly passed at a month end", item(Item::Monthly, at(2026, 1, 2, 6)), at(2026, 1, 31, 7),
         at(2026, 2, 28, 6)},
        {"monday, 40 s past: today", item(Item::SelectedDays, at(2026, 3, 2, 10), {1}), at(2026, 3, 9, 10, 0, 40),
         at(2026, 3, 9, 10)},
        {"monday, a minute past: next monday", item(Item::SelectedDays, at(2026, 3, 2, 10), {1}),
         at(2026, 3, 9, 10, 1), at(2026, 3, 16, 10)},
        {"no days: a week on", item(Item::SelectedDays, at(2026, 3, 2, 10)), at(2026, 3, 9, 8), at(2026, 3, 16, 10)},
        {"immediate keeps a past time", item(Item::Immediate, at(2026, 3, 1, 7)), at(2026, 3, 9, 8),
         at(2026, 3, 9, 7)},
    };
}
} // namespace

TEST(NextRun, ForAnEditedItem)
{
    for (const Case &c : editedItemCases())
        EXPECT_EQ(ScheduleNextRun::nextTransferDate(c.item, c.now), c.expected) << c.name;
}

// Far from UTC, with the item's time and now as a file or a peer gives them back (in UTC): every
// rule still counts days, weekdays and months on the user's calendar, and an item stepped over a
// spring-forward night is back at its own time of day the next day.
TEST(NextRun, DaysAreTheUsersWhateverZoneTheTimesComeIn)
{
    using Rule = std::function<std::optional<QDateTime>(const Item &, const QDateTime &)>;
    const std::pair<const char *, std::pair<QList<Case> (*)(), Rule>> rules[] = {
        {"after a run", {afterARunCases, ScheduleNextRun::nextTimeAfterRun}},
        {"after a missed start", {afterAMissedStartCases, ScheduleNextRun::nextTimeAfterMissedStart}},
        {"selected days", {selectedDaysCases, ScheduleNextRun::nextScheduleDateForSelectedDays}},
        {"edited",
         {editedItemCases,
          static_cast<QDateTime (*)(const Item &, const QDateTime &)>(ScheduleNextRun::nextTransferDate)}},
    };
    for (const char *zoneName : LocalZone::kZones) {
        const LocalZone zone(zoneName);
        for (const auto &[ruleName, rule] : rules) {
            for (const Case &c : rule.first()) {
                SCOPED_TRACE(std::string(zoneName) + ", " + ruleName + ": " + c.name);
                Item given = c.item;
                given.setScheduleTime(c.item.scheduleTime().toUTC());
                const std::optional<QDateTime> next = rule.second(given, c.now.toUTC());
                ASSERT_TRUE(next);
                EXPECT_EQ(next->toLocalTime(), c.expected)
                    << qPrintable(next->toLocalTime().toString(Qt::ISODate)) << " for "
                    << qPrintable(c.expected.toString(Qt::ISODate));
                EXPECT_EQ(ScheduleNextRun::weekdayOf(next->toUTC()), c.expected.date().dayOfWeek() % 7);
            }
        }
    }
}

// Daylight-saving nights: 2026-03-08 in Los Angeles skips 02:00-02:59 and 2026-11-01 shows
// 01:00-01:59 twice (first at -7, then at -8); Lord Howe skips 02:00-02:29 on 2026-10-04 and shows
// 01:30-01:59 twice on 2026-04-05 (+11, then +10:30). An item whose time the clock skips runs at the
// first moment after, as far past the jump as its time was into it, and the days after are back at
// its own time; one the clock shows twice runs at the first showing only. The times are moments
// (with their offset), so each case says which showing it means.
TEST(NextRun, DaylightSavingNights)
{
    enum Rule { AfterRun, MissedStart, SelectedDays, Edited };
    struct Night {
        const char *name;
        const char *zone;
        Rule rule;
        qint32 frequency;
        QList<qint32> days;
        QDate itemDay;
        QTime itemTime;
        QDateTime now, expected;
    };
    const auto moment = [](int y, int m, int d, int h, int min, double offsetHours) {
        return QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone(int(offsetHours * 3600)));
    };
    const QTime t0230(2, 30), t0130(1, 30), t0215(2, 15), t0145(1, 45);
    const Night nights[] = {
        // Los Angeles, spring forward.
        {"edited before the jump: today, past it", "America/Los_Angeles", Edited, Item::Daily, {}, {2026, 3, 1},
         t0230, moment(2026, 3, 8, 1, 0, -8), moment(2026, 3, 8, 3, 30, -7)},
        {"edited after the jump: tomorrow at its time", "America/Los_Angeles", Edited, Item::Daily, {},
         {2026, 3, 1}, t0230, moment(2026, 3, 8, 10, 0, -7), moment(2026, 3, 9, 2, 30, -7)},
        {"edited, Sunday selected: today, past the jump", "America/Los_Angeles", Edited, Item::SelectedDays, {0},
         {2026, 3, 1}, t0230, moment(2026, 3, 8, 1, 0, -8), moment(2026, 3, 8, 3, 30, -7)},
        {"missed over the night: tomorrow at its time", "America/Los_Angeles", MissedStart, Item::Daily, {},
         {2026, 3, 7}, t0230, moment(2026, 3, 8, 5, 0, -7), moment(2026, 3, 9, 2, 30, -7)},
        {"missed before the jump: today, past it", "America/Los_Angeles", MissedStart, Item::Daily, {},
         {2026, 3, 7}, t0230, moment(2026, 3, 8, 1, 0, -8), moment(2026, 3, 8, 3, 30, -7)},
        {"selected Sunday and Monday, a week on: Monday at its time", "America/Los_Angeles", SelectedDays,
         Item::SelectedDays, {0, 1}, {2026, 3, 1}, t0230, moment(2026, 3, 8, 5, 0, -7),
         moment(2026, 3, 9, 2, 30, -7)},
        // Armed for the skipped 02:30, it ran at 03:30: the next days are back at 02:30.
        {"after the run past the jump: tomorrow at its own time", "America/Los_Angeles", AfterRun, Item::Daily, {},
         {2026, 3, 8}, QTime(3, 30), moment(2026, 3, 8, 3, 31, -7), moment(2026, 3, 9, 2, 30, -7)},
        {"missed past the jump: tomorrow at its own time", "America/Los_Angeles", MissedStart, Item::Daily, {},
         {2026, 3, 8}, QTime(3, 30), moment(2026, 3, 8, 10, 0, -7), moment(2026, 3, 9, 2, 30, -7)},
        {"monthly, run past the jump: next month at its own time", "America/Los_Angeles", AfterRun, Item::Monthly,
         {}, {2026, 3, 8}, QTime(3, 30), moment(2026, 3, 8, 3, 31, -7), moment(2026, 4, 8, 2, 30, -7)},
        // Los Angeles, fall back.
        {"after a run the day before: the first 01:30", "America/Los_Angeles", AfterRun, Item::Daily, {},
         {2026, 10, 31}, t0130, moment(2026, 10, 31, 1, 45, -7), moment(2026, 11, 1, 1, 30, -7)},
        {"edited after the first 01:30: tomorrow, not the second", "America/Los_Angeles", Edited, Item::Daily, {},
         {2026, 10, 1}, t0130, moment(2026, 11, 1, 1, 40, -7), moment(2026, 11, 2, 1, 30, -8)},
        {"edited before the night: the first 01:30", "America/Los_Angeles", Edited, Item::Daily, {},
         {2026, 10, 1}, t0130, moment(2026, 11, 1, 0, 10, -7), moment(2026, 11, 1, 1, 30, -7)},
        // Lord Howe: half-hour shifts.
        {"edited before the jump: today, past it", "Australia/Lord_Howe", Edited, Item::Daily, {}, {2026, 9, 1},
         t0215, moment(2026, 10, 4, 1, 0, 10.5), moment(2026, 10, 4, 2, 45, 11)},
        {"missed over the night: tomorrow at its time", "Australia/Lord_Howe", MissedStart, Item::Daily, {},
         {2026, 10, 3}, t0215, moment(2026, 10, 4, 3, 0, 11), moment(2026, 10, 5, 2, 15, 11)},
        {"after a run the day before: the first 01:45", "Australia/Lord_Howe", AfterRun, Item::Daily, {},
         {2026, 4, 4}, t0145, moment(2026, 4, 4, 2, 0, 11), moment(2026, 4, 5, 1, 45, 11)},
    };
    for (const Night &c : nights) {
        const LocalZone zone(c.zone);
        SCOPED_TRACE(std::string(c.zone) + ": " + c.name);
        const Item given = item(c.frequency, QDateTime(c.itemDay, c.itemTime), c.days);
        ASSERT_EQ(given.scheduleTime().time(), c.itemTime) << "an item's own time is one the clock shows";
        QDateTime next;
        switch (c.rule) {
        case AfterRun:
            next = ScheduleNextRun::nextTimeAfterRun(given, c.now);
            break;
        case MissedStart:
            next = ScheduleNextRun::nextTimeAfterMissedStart(given, c.now).value_or(QDateTime());
            break;
        case SelectedDays:
            next = ScheduleNextRun::nextScheduleDateForSelectedDays(given, c.now);
            break;
        case Edited:
            next = ScheduleNextRun::nextTransferDate(given, c.itemTime, c.now);
            EXPECT_EQ(ScheduleNextRun::nextTransferDate(given, c.now), next) << "from the item's own time";
            break;
        }
        ASSERT_TRUE(next.isValid());
        EXPECT_EQ(next, c.expected) << qPrintable(next.toString(Qt::ISODateWithMs)) << " offset "
                                    << next.offsetFromUtc() << " for " << qPrintable(c.expected.toString(Qt::ISODate));
    }
    // In UTC nothing is skipped or shown twice.
    const LocalZone utc("UTC");
    EXPECT_EQ(ScheduleNextRun::nextTransferDate(item(Item::Daily, at(2026, 3, 1, 2, 30)), at(2026, 3, 8, 1)),
              at(2026, 3, 8, 2, 30));
}

TEST(NextRun, RecommendedTimeIsAnEveningTimeAhead)
{
    for (int minute = 0; minute < 24 * 60; minute += 11) {
        const QDateTime now = at(2026, 3, 9, 0).addSecs(minute * 60);
        const QDateTime proposed = ScheduleNextRun::recommendedCalendarDateForSchedule(now);
        SCOPED_TRACE(qPrintable(now.toString(Qt::ISODate)));
        EXPECT_GE(proposed.time(), QTime(18, 1));
        EXPECT_LE(proposed.time(), QTime(23, 59));
        EXPECT_GE(proposed, now);
        EXPECT_LT(proposed, now.addDays(1));
    }
    // Thirteen seeds: the minute decides, the seconds do not.
    EXPECT_EQ(ScheduleNextRun::recommendedCalendarDateForSchedule(at(2026, 3, 9, 10, 1, 5)),
              ScheduleNextRun::recommendedCalendarDateForSchedule(at(2026, 3, 9, 10, 1, 55)));
}

TEST(NextRun, NextScheduleOfAUser)
{
    auto owned = [](const char *user, const QDateTime &time) {
        Item i = item(Item::Daily, time);
        i.setUsername(QString::fromLatin1(user));
        return i;
    };
    Item first = owned("ann: alice", at(2026, 3, 9, 13));
    first.setBackupType(0);
    Item tie = owned("ann: alice", at(2026, 3, 9, 13));
    tie.setBackupType(1);
    const QList<Item> items{owned("ann: alice", at(2026, 3, 9, 17)), first, tie, owned("ann: bob", at(2026, 3, 9, 8)),
                            owned("ann", at(2026, 3, 9, 15))};
    const auto next = ScheduleNextRun::getNextScheduleForUser(items, QStringLiteral("ann"), QStringLiteral("alice"));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->backupType(), 1) << "the later of two equal times";
    // The bare account text matches older items without a console part.
    const auto bare = ScheduleNextRun::getNextScheduleForUser({items.last()}, QStringLiteral("ann"), QStringLiteral("alice"));
    EXPECT_TRUE(bare);
    EXPECT_FALSE(ScheduleNextRun::getNextScheduleForUser(items, QStringLiteral("ann: carol"), QStringLiteral("alice")));
}

// An item without a valid time has no day to step from: every rule ends at once (a weekday item
// once stepped forever looking for a weekday), and the item is one to refuse.
TEST(NextRun, AnItemWithoutAValidTimeEndsEveryRule)
{
    const QDateTime now = at(2026, 3, 9, 10);
    for (const qint32 frequency : {Item::Daily, Item::Hourly, Item::Weekdays, Item::Monthly, Item::SelectedDays}) {
        SCOPED_TRACE(frequency);
        const Item broken = item(frequency, QDateTime(), {1, 3});
        EXPECT_FALSE(ScheduleNextRun::nextTimeAfterRun(broken, now).isValid());
        const auto missed = ScheduleNextRun::nextTimeAfterMissedStart(broken, now);
        EXPECT_FALSE(missed && missed->isValid() && missed > now.addYears(1));
        EXPECT_TRUE(ScheduleNextRun::refusal(broken));
        EXPECT_FALSE(ScheduleNextRun::refusal(item(frequency, now, {1})));
    }
}

// An item dated centuries back (a user can write any date into her list) gets the same kind of
// answer as one a day late: the first time ahead of now, at most one unit away, its time of day
// kept, a weekday item on a weekday. Items just either side of the point where stepping gives way
// to jumping land alike.
TEST(NextRun, AnItemFromLongAgoLandsJustAheadOfNow)
{
    const QDateTime now = at(2026, 3, 9, 10, 30);
    const QList<QDateTime> times{at(100, 1, 1, 9, 15), at(1900, 6, 30, 9, 15), now.addDays(-999).addSecs(-3600),
                                 now.addDays(-1001).addSecs(-3600), now.addSecs(-1001 * 3600 - 60)};
    const QList<std::pair<qint32, qint64>> kinds{
        {Item::Hourly, 3600}, {Item::Daily, 86400}, {Item::Weekdays, 3 * 86400}, {Item::Monthly, 31 * 86400}};
    for (const QDateTime &time : times) {
        for (const auto &[frequency, unit] : kinds) {
            SCOPED_TRACE(qPrintable(QStringLiteral("%1, kind %2").arg(time.toString(Qt::ISODate)).arg(frequency)));
            const Item old = item(frequency, time);
            const QDateTime afterRun = ScheduleNextRun::nextTimeAfterRun(old, now);
            const auto missed = ScheduleNextRun::nextTimeAfterMissedStart(old, now);
            ASSERT_TRUE(missed);
            for (const QDateTime &next : {afterRun, *missed}) {
                ASSERT_TRUE(next.isValid());
                EXPECT_GE(next, now);
                EXPECT_LE(now.secsTo(next), unit);
                if (frequency != Item::Hourly) {
                    EXPECT_EQ(next.time(), time.time());
                }
                if (frequency == Item::Weekdays) {
                    EXPECT_LE(next.date().dayOfWeek(), 5);
                }
            }
        }
    }
    // Hourly steps are exact seconds, so the jump must land where stepping one by one would.
    const QDateTime hourly = now.addSecs(-5000 * 3600 - 600);
    EXPECT_EQ(ScheduleNextRun::nextTimeAfterRun(item(Item::Hourly, hourly), now), hourly.addSecs(5001 * 3600));
}
