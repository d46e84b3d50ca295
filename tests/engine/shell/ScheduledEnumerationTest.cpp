// When a dedup account's verify-selection entry is due, with a fixed clock.
#include "shell/ScheduledEnumeration.h"

#include <gtest/gtest.h>

using ScheduledEnumeration::Entry;
using ScheduledEnumeration::isDue;

TEST(ScheduledEnumeration, EntriesAreDueByTheirFrequency)
{
    const QDate today(2026, 12, 14);
    const auto at = [&](int day, int hour, int minute = 0) {
        return QDateTime(today.addDays(day), QTime(hour, minute));
    };
    const struct {
        const char *name;
        Entry entry;
        QDateTime now;
        bool due;
    } cases[] = {
        {"minutes, 0 counts as 1", {"Minutes", 0, at(0, 10), at(0, 8)}, at(0, 8, 1), true},
        {"minutes, not yet", {"Minutes", 5, at(0, 10), at(0, 8)}, at(0, 8, 4), false},
        {"hours", {"Hours", 2, at(0, 10), at(0, 8)}, at(0, 10), true},
        {"hours, not yet", {"Hours", 2, at(0, 10), at(0, 8)}, at(0, 9, 59), false},
        {"days, slot later today", {"Days", 1, at(-5, 10), at(0, 8)}, at(0, 10), true},
        {"days, before the slot", {"Days", 1, at(-5, 10), at(0, 8)}, at(0, 9, 59), false},
        {"days, slot passed: tomorrow", {"Days", 1, at(-5, 10), at(0, 11)}, at(0, 23), false},
        {"days, tomorrow's slot", {"Days", 1, at(-5, 10), at(0, 11)}, at(1, 10), true},
        {"days, 0 is every tick", {"Days", 0, at(-5, 10), at(0, 11)}, at(0, 11), true},
        {"unknown word", {"Weeks", 1, at(-5, 10), at(-1, 11)}, at(0, 11), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isDue(c.entry, c.now), c.due) << c.name;
}
