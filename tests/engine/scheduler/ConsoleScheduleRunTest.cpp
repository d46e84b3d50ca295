// A schedule the web console sends is written to the profile's schedule file and run by the
// engine's scheduler at its time.
#include "tests/engine/scheduler/SchedulerFixture.h"

#include "engine/remote/ConsoleScheduleItems.h"

#include <gtest/gtest.h>

TEST(ConsoleScheduleRun, AConsoleScheduleIsRunByTheSchedulerAtItsTime)
{
    SchedulerWorld w;
    ConsoleScheduleItems console(w.profile, w.user);
    console.setClock([&] { return w.now; });
    // Daily, thirty seconds from now.
    console.apply(QVariantMap{{QStringLiteral("bksetname"), QStringLiteral("Default BackupSet_") + w.profile},
                              {QStringLiteral("freq"), QStringLiteral("1234567")},
                              {QStringLiteral("nxttrftime"), QStringLiteral("10:00:30")}});
    const auto stored = w.read();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().scheduleTime(), QDateTime(w.now.date(), QTime(10, 0, 30)));

    auto scheduler = w.makeScheduler();
    scheduler->readSchedulerSettingPlist();
    EXPECT_TRUE(w.services->startsSeen().isEmpty());
    w.setNow(w.now.addSecs(40));
    scheduler->readSchedulerSettingPlist();
    ASSERT_EQ(w.services->startsSeen().size(), 1);
    EXPECT_TRUE(scheduler->isAnyScheduleOperationInProgress());
    EXPECT_EQ(w.read().first().status(), QuarvelScheduleItem::InProgress);
}
