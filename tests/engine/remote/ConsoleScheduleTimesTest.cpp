#include "common/foundation/QuarvelScheduleItem.h"
#include "engine/remote/ConsoleScheduleTimes.h"

#include <gtest/gtest.h>

namespace T = ConsoleScheduleTimes;

TEST(ConsoleScheduleTimesTest, DayTextsBothWays)
{
    EXPECT_EQ(T::daysFromText(QStringLiteral("135")), (QList<int>{0, 2, 4}));
    EXPECT_EQ(T::daysFromText(QStringLiteral("Immediate")), QList<int>(9, -1));
    EXPECT_TRUE(T::daysFromText(QString()).isEmpty());
    EXPECT_EQ(T::textFromDays({0, 2, 4}), QStringLiteral("135"));
}

TEST(ConsoleScheduleTimesTest, NextRunTextsGiveTheirTimeOfDay)
{
    struct Case {
        const char *text;
        QTime time;
    };
    for (const Case &c : {Case{"2026-12-01 14:05:09", QTime(14, 5, 9)}, Case{"2026_12_01 14:05:09", QTime(14, 5, 9)},
                          Case{"2026-12-01 14:05:09 +0530", QTime(14, 5, 9)}, Case{"01-12-2026 07:08:09", QTime(7, 8, 9)},
                          Case{"12-31-2026 07:08:09", QTime(7, 8, 9)}, Case{"23:59:58", QTime(23, 59, 58)},
                          Case{"10::", QTime(10, 0, 0)}, Case{"nonsense", QTime(0, 0, 0)}, Case{"", QTime(0, 0, 0)}})
        EXPECT_EQ(T::nextRunTimeOfDay(QLatin1String(c.text)), c.time) << c.text;
}

TEST(ConsoleScheduleTimesTest, CutOffTextsTryTheFormsOfTheirSource)
{
    using S = T::CutOffSource;
    EXPECT_EQ(T::cutOffTimeOfDay(QStringLiteral("05:30:00 PM"), S::ChangeOnline), QTime(17, 30));
    EXPECT_EQ(T::cutOffTimeOfDay(QStringLiteral("05:30:00 pm"), S::ChangeLocal), QTime(17, 30));
    EXPECT_EQ(T::cutOffTimeOfDay(QStringLiteral("2026-12-01 06:00:00 -0800"), S::ChangeOnline), QTime(6, 0));
    EXPECT_EQ(T::cutOffTimeOfDay(QStringLiteral("2026-12-01 06:00:00 -0800"), S::ChangeLocal), QTime(0, 0));
    EXPECT_EQ(T::cutOffTimeOfDay(QStringLiteral("05:30:00 PM"), S::Creation), QTime(0, 0));
    EXPECT_EQ(T::cutOffTimeOfDay(QStringLiteral("01-12-2026 21:15:00"), S::Creation), QTime(21, 15));
    EXPECT_EQ(T::cutOffText(QDateTime(QDate(2026, 1, 2), QTime(17, 30))), QStringLiteral("05:30:00 PM"));
}

TEST(ConsoleScheduleTimesTest, NextRunDatesFromAFixedNow)
{
    // Tuesday 15 December 2026, 10:45:00.
    const QDate today(2026, 12, 15);
    const QDateTime now(today, QTime(10, 45));
    const auto at = [](const QDate &day, int h, int m, int s = 0) { return QDateTime(day, QTime(h, m, s)); };
    const QDate someDay(2020, 3, 3);
    struct Case {
        const char *what;
        QDateTime date;
        int frequency;
        QList<int> days;
        QDateTime next;
    };
    for (const Case &c : {
             Case{"daily, a minute ago", at(someDay, 10, 44), QuarvelScheduleItem::Daily, {}, at(today.addDays(1), 10, 44)},
             Case{"daily, now", at(someDay, 10, 45), QuarvelScheduleItem::Daily, {}, at(today, 10, 45)},
             Case{"hourly, minute passed", at(someDay, 3, 30), QuarvelScheduleItem::Hourly, {}, at(today, 11, 30)},
             Case{"weekdays, passed", at(someDay, 9, 0), QuarvelScheduleItem::Weekdays, {}, at(today.addDays(7), 9, 0)},
             Case{"monthly, passed", at(someDay, 9, 0), QuarvelScheduleItem::Monthly, {}, at(today.addMonths(1), 9, 0)},
             Case{"selected today, passed", at(someDay, 10, 40), QuarvelScheduleItem::SelectedDays, {2}, at(today.addDays(7), 10, 40)},
             Case{"selected today, 30 s ago", at(someDay, 10, 44, 30), QuarvelScheduleItem::SelectedDays, {2}, at(today, 10, 44, 30)},
             Case{"selected Thursday", at(someDay, 8, 0), QuarvelScheduleItem::SelectedDays, {4}, at(today.addDays(2), 8, 0)},
             Case{"selected none", at(someDay, 8, 0), QuarvelScheduleItem::SelectedDays, {}, at(today.addDays(7), 8, 0)},
             Case{"immediate", at(someDay, 8, 0), QuarvelScheduleItem::Immediate, {}, at(today, 8, 0)}})
        EXPECT_EQ(T::nextTransferDate(c.date, c.frequency, c.days, now), c.next) << c.what;
    EXPECT_EQ(T::nextTransferDate(at(someDay, 3, 30), QuarvelScheduleItem::Hourly, {}, at(today, 10, 15)), at(today, 10, 30));
}
