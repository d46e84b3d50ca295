#include "app/scheduler/ScheduleRunQueries.h"

#include <gtest/gtest.h>

namespace {

QuarvelScheduleItem item(const char *user, qint32 status, qint32 backupType, qint32 scheduleType = 0)
{
    QuarvelScheduleItem i;
    i.setUsername(QString::fromUtf8(user));
    i.setStatus(status);
    i.setBackupType(backupType);
    i.setScheduleType(scheduleType);
    return i;
}

constexpr qint32 kIdle = QuarvelScheduleItem::NotStarted;
constexpr qint32 kRuns = QuarvelScheduleItem::InProgress;

// The archive cleanup waits only for a running scheduled backup whose own account's run is online.
TEST(ScheduleRunQueriesTest, OnlineScheduleBackupUnderwayFollowsTheRunningBackupAndTheAccountsOwnRun)
{
    struct Case {
        const char *name;
        QList<QuarvelScheduleItem> items;
        bool underway;
    } cases[] = {
        {"nothing scheduled", {}, false},
        {"nothing runs", {item("ann@x.com: alice", kIdle, 0)}, false},
        {"own online backup runs", {item("ann@x.com: alice", kRuns, 0)}, true},
        {"own local backup runs", {item("ann@x.com: alice", kRuns, 1)}, false},
        {"own network-drive backup runs", {item("ann@x.com: alice", kRuns, 2)}, false},
        {"a scheduled restore runs first", {item("ann@x.com: alice", kRuns, 0, 1)}, false},
        {"another account's backup runs, none of our own", {item("bob@x.com: alice", kRuns, 0)}, true},
        {"another account's local backup runs, none of our own", {item("bob@x.com: alice", kRuns, 1)}, true},
        {"our account for another console user", {item("ann@x.com: carol", kRuns, 1)}, true},
        {"our own idle online, running local",
         {item("ann@x.com: alice", kIdle, 0), item("ann@x.com: alice", kRuns, 1)},
         false},
        {"first running is a restore, own online runs later",
         {item("bob@x.com: alice", kRuns, 0, 1), item("ann@x.com: alice", kRuns, 0)},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScheduleRunQueries::isOnlineScheduleBackupUnderway(c.items, QStringLiteral("ann@x.com"),
                                                                     QStringLiteral("alice")),
                  c.underway);
    }
}

} // namespace
