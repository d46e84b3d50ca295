#include "monitor/scheduler/MonitorScheduleDates.h"

#include "tests/support/LocalZone.h"
#include "tests/support/QtPrinters.h"
#include "monitor/scheduler/ScheduleEditSheet.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace D = MonitorScheduleDates;
using Item = QuarvelScheduleItem;

namespace {

// 2026-12-14 is a Monday.
QDateTime on(int day, int h, int m, int s = 0, int month = 12)
{
    return QDateTime(QDate(2026, month, day), QTime(h, m, s));
}

Item item(qint32 frequency, const QDateTime &time, QList<qint32> days = {})
{
    Item i;
    i.setFrequency(frequency);
    i.setScheduleTime(time);
    i.setSelectedDaysForSchedule(days);
    return i;
}

} // namespace

TEST(ScheduleDates, PanelRules)
{
    struct Case {
        const char *what;
        Item item;
        QDateTime now, expected;
    };
    const Case cases[] = {
        {"daily, half a minute late: tomorrow", item(Item::Daily, on(1, 10, 0)), on(14, 10, 0, 30), on(15, 10, 0)},
        {"daily, ahead: today", item(Item::Daily, on(1, 10, 0)), on(14, 9, 0), on(14, 10, 0)},
        {"hourly, minute passed: next hour", item(Item::Hourly, on(1, 3, 15)), on(14, 9, 20), on(14, 10, 15)},
        {"hourly, minute ahead: this hour", item(Item::Hourly, on(1, 3, 15)), on(14, 9, 10), on(14, 9, 15)},
        {"weekdays, passed: a week on", item(Item::Weekdays, on(1, 8, 0)), on(14, 9, 0), on(21, 8, 0)},
        {"monthly ignores its day: next month from today", item(Item::Monthly, on(3, 8, 0, 0, 11)),
         on(20, 9, 0, 0, 11), on(20, 8, 0)},
        {"selected Mon+Wed on Monday before the time: today", item(Item::SelectedDays, on(1, 9, 0), {1, 3}),
         on(14, 8, 0), on(14, 9, 0)},
        {"selected Mon+Wed on Monday after the time: Wednesday", item(Item::SelectedDays, on(1, 9, 0), {1, 3}),
         on(14, 10, 0), on(16, 9, 0)},
        {"selected without days: a week on", item(Item::SelectedDays, on(1, 9, 0)), on(14, 8, 0), on(21, 9, 0)},
        {"immediate keeps a past time today", item(Item::Immediate, on(1, 7, 0)), on(14, 8, 0), on(14, 7, 0)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(D::nextTransferDate(c.item, c.now), c.expected) << c.what;
}

TEST(ScheduleDates, SheetRulesGiveAMinutesGrace)
{
    const QDateTime picker = on(1, 10, 0);
    EXPECT_EQ(D::nextscheduleDateForDailySchedule(picker, on(14, 10, 0, 59)), on(14, 10, 0));
    EXPECT_EQ(D::nextscheduleDateForDailySchedule(picker, on(14, 10, 1, 0)), on(15, 10, 0));
    // Hourly works from the picker's full date.
    EXPECT_EQ(D::nextscheduleDateForHourlySchedule(on(14, 10, 0), on(14, 10, 0, 30)), on(14, 10, 0));
    EXPECT_EQ(D::nextscheduleDateForHourlySchedule(on(14, 10, 0), on(14, 10, 5)), on(14, 11, 5));
    EXPECT_TRUE(D::oneMinuteGapWithTheCurrentTime(on(14, 10, 0), on(14, 10, 0, 59)));
    EXPECT_FALSE(D::oneMinuteGapWithTheCurrentTime(on(14, 10, 0), on(14, 10, 1)));

    const Item monWed = item(Item::SelectedDays, on(14, 9, 0), {1, 3});
    EXPECT_TRUE(D::currentDayIndexExsistsInTheSelectedArray(monWed, on(14, 12, 0)));
    EXPECT_FALSE(D::currentDayIndexExsistsInTheSelectedArray(monWed, on(15, 12, 0)));
    EXPECT_EQ(D::nextScheduleTransferDate(monWed, on(1, 9, 0), on(14, 9, 0, 30)), on(14, 9, 0));
    EXPECT_EQ(D::nextScheduleTransferDate(monWed, on(1, 9, 0), on(14, 10, 0)), on(16, 9, 0));
    Item timeless = monWed;
    timeless.setScheduleTime({});
    EXPECT_FALSE(D::nextScheduleDateFromTheSelectedDaysArray(timeless, on(14, 10, 0)).isValid());
}

TEST(ScheduleDates, DefaultAndRecommendedTimes)
{
    EXPECT_EQ(D::getDefault5AMDateValue(on(14, 4, 59)), on(14, 5, 0));
    EXPECT_EQ(D::getDefault5AMDateValue(on(14, 23, 0)), on(14, 5, 0));
    // Every minute of a day: a minute 1-59 at second 0, an evening hour while evening remains.
    for (int minute = 0; minute < 24 * 60; minute += 7) {
        const QDateTime now = on(14, 0, 0).addSecs(minute * 60);
        const QDateTime at = D::recommendedCalendarDateForSchedule(now);
        ASSERT_GE(at.time().minute(), 1) << qPrintable(now.toString(Qt::ISODate));
        ASSERT_EQ(at.time().second(), 0) << qPrintable(now.toString(Qt::ISODate));
        if (now.time() < QTime(18, 0)) {
            EXPECT_GE(at.time().hour(), 18) << qPrintable(now.toString(Qt::ISODate));
        }
        if (at.date() == now.date() && at.time().hour() >= 18) {
            EXPECT_GE(at, now) << qPrintable(now.toString(Qt::ISODate));
        }
    }
    EXPECT_EQ(D::recommendedCalendarDateForSchedule(on(14, 10, 1, 10)),
              D::recommendedCalendarDateForSchedule(on(14, 10, 1, 50)))
        << "the minute of the call decides";
}

TEST(ScheduleDates, ListQueries)
{
    const QDateTime now = on(14, 12, 0);
    auto mine = [](const QDateTime &t, qint32 status) {
        Item i = item(Item::Daily, t);
        i.setUsername(QStringLiteral("alice: tester"));
        i.setStatus(status);
        return i;
    };
    const QList<Item> items{mine(on(14, 17, 0), 0), mine(on(14, 13, 0), 1), mine(on(14, 15, 0), 2)};
    const auto next = D::getNextScheduleForUser(items, QStringLiteral("alice"), QStringLiteral("tester"));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status(), 1);
    EXPECT_FALSE(D::getNextScheduleForUser(items, QStringLiteral("alice"), QStringLiteral("other")));

    const Item immediate = item(Item::Immediate, on(14, 13, 0, 30));
    const Item daily = item(Item::Daily, on(14, 14, 0));
    EXPECT_EQ(D::nextScheduledItem({immediate, daily}, now)->frequency(), Item::Daily);
    const Item dailySameMinute = item(Item::Daily, on(14, 13, 0, 10));
    EXPECT_EQ(D::nextScheduledItem({immediate, dailySameMinute}, now)->frequency(), Item::Immediate)
        << "the first item as near as the nearest wins";
    const Item past = item(Item::Daily, on(14, 11, 0));
    EXPECT_EQ(D::nextScheduledItem({daily, past}, now)->scheduleTime(), past.scheduleTime());
    EXPECT_FALSE(D::nextScheduledItem({immediate}, now));
}

// Over Los Angeles' spring-forward night (2026-03-08, a Sunday, skips 02:00-02:59): each day the
// sheet's rules step on is back at the job's time of day, and a time the clock skips that day is
// the first moment after it, never an invalid time.
TEST(ScheduleDates, SheetRulesOverASpringForwardNight)
{
    const LocalZone zone("America/Los_Angeles");
    const auto moment = [](int d, int h, int min, int offsetHours) {
        return QDateTime(QDate(2026, 3, d), QTime(h, min), QTimeZone(offsetHours * 3600));
    };
    const QDateTime picker(QDate(2026, 2, 1), QTime(2, 30));
    struct Case {
        const char *what;
        QDateTime result, expected;
    };
    const Case cases[] = {
        {"selected Monday, stored ahead on Saturday: Monday at its time",
         D::nextScheduleDateFromTheSelectedDaysArray(item(Item::SelectedDays, moment(7, 2, 30, -8), {1}),
                                                     moment(7, 1, 0, -8)),
         moment(9, 2, 30, -7)},
        {"selected Sunday, before the jump: past it today",
         D::nextScheduleTransferDate(item(Item::SelectedDays, moment(1, 2, 30, -8), {0}), picker, moment(8, 1, 0, -8)),
         moment(8, 3, 30, -7)},
        {"selected Sunday and Monday, after the jump: Monday at its time",
         D::nextScheduleTransferDate(item(Item::SelectedDays, moment(1, 2, 30, -8), {0, 1}), picker,
                                     moment(8, 9, 0, -7)),
         moment(9, 2, 30, -7)},
        {"daily, before the jump: past it today", D::nextscheduleDateForDailySchedule(picker, moment(8, 1, 0, -8)),
         moment(8, 3, 30, -7)},
        {"monthly on the 8th, before the jump: past it that day",
         ScheduleEditSheet::monthlyStart(8, QTime(2, 30), moment(1, 12, 0, -8)), moment(8, 3, 30, -7)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what << ": " << qPrintable(c.result.toUTC().toString(Qt::ISODate));
}
