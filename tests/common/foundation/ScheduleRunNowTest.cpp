// A run now of a scheduled job: its own one-off item beside the job's, once per job.
#include "common/foundation/ScheduleRunNow.h"

#include <gtest/gtest.h>

namespace {

using Item = QuarvelScheduleItem;

const QDateTime kNow(QDate(2026, 3, 9), QTime(10, 15, 20));

Item job(qint32 backupType, qint32 frequency = Item::SelectedDays)
{
    Item item;
    item.setBackupType(backupType);
    item.setFrequency(frequency);
    item.setSelectedDaysForSchedule({1, 3, 5});
    item.setScheduleTime(QDateTime(QDate(2026, 3, 11), QTime(21, 0)));
    item.setUsername(QStringLiteral("ann@x.com: alice"));
    item.setQuarvelUserName(QStringLiteral("ann@x.com"));
    item.setStatus(Item::Completed);
    item.setModified(2);
    return item;
}

TEST(ScheduleRunNow, TheRunIsAOneOffBesideTheJobOncePerJob)
{
    const Item online = job(0), local = job(1);
    QList<Item> items{online, local};
    ScheduleRunNow::add(items, online, kNow);
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items.at(0), online) << "the job keeps its days and time";
    const Item oneOff = items.at(2);
    EXPECT_EQ(oneOff.frequency(), Item::Immediate);
    EXPECT_EQ(oneOff.scheduleTime(), kNow);
    EXPECT_TRUE(oneOff.selectedDaysForSchedule().isEmpty());
    EXPECT_EQ(oneOff.status(), Item::NotStarted);
    EXPECT_EQ(oneOff.modified(), 0);
    EXPECT_EQ(oneOff.backupType(), 0);

    // Asked again later: still one run, at the later time.
    ScheduleRunNow::add(items, online, kNow.addSecs(60));
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items.last().scheduleTime(), kNow.addSecs(60));

    // The local job's run is a run of its own, not merged into the online one.
    ScheduleRunNow::add(items, local, kNow);
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items.at(2).backupType(), 0);
    EXPECT_EQ(items.at(3).backupType(), 1);

    // While the online run runs, a new ask waits behind it.
    items[2].setStatus(Item::InProgress);
    ScheduleRunNow::add(items, online, kNow.addSecs(120));
    EXPECT_EQ(items.size(), 5);
    EXPECT_FALSE(ScheduleRunNow::mergeOneOffs(items, items.last()));
}

} // namespace
