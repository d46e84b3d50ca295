// What the sidebar and the tab show of the scheduler, from the schedule list and the status file.
#include "app/scheduler/SchedulerNextEvent.h"

#include "tests/support/TestBundle.h"

#include <gtest/gtest.h>

namespace {

using Item = QuarvelScheduleItem;
namespace E = SchedulerNextEvent;

const QDateTime kSix(QDate(2026, 3, 9), QTime(18, 0));

Item scheduled(const char *user, qint32 status, qint32 frequency = Item::Daily, qint32 backupType = 0,
               qint32 scheduleType = 0)
{
    Item item;
    item.setUsername(QString::fromLatin1(user));
    item.setQuarvelUserName(QString::fromLatin1(user).section(": ", 0, 0));
    item.setStatus(status);
    item.setFrequency(frequency);
    item.setBackupType(backupType);
    item.setScheduleType(scheduleType);
    item.setScheduleTime(kSix);
    return item;
}

E::Input input(QList<Item> items, const char *status = "")
{
    E::Input in;
    in.items = std::move(items);
    in.accountPart = in.accountName = "ann";
    in.console = "alice";
    in.statusFile = QString::fromLatin1(status);
    return in;
}

struct Shown {
    std::optional<QString> heading;
    QString headingUser;
    std::optional<QString> text;
    std::optional<bool> buttons, immediate;
};

TEST(SchedulerNextEvent, SidebarLines)
{
    TestBundle bundle{MainBundle::Application::Windowed};
    const QString at = scheduled("ann: alice", 0).scheduleTimeStringForNextSchedule();
    struct Case {
        const char *what;
        E::Input in;
        Shown expected;
    } cases[] = {
        {"own next event", input({scheduled("bob: alice", 0), scheduled("ann: alice", 0)}),
         {"Next Scheduled Event", "ann: alice", at, true, false}},
        {"no event", input({scheduled("bob: alice", 0)}), {"Next Scheduled Event", "", "No Event", true, false}},
        {"disabled wins the text", input({scheduled("ann: alice", 0)}, "0"),
         {"Next Scheduled Event", "ann: alice", "Backup status : Disabled", true, false}},
        {"another account's backup runs", input({scheduled("bob: alice", 1)}, "0"),
         {"Scheduled backup is in progress...", "bob: alice", "Show progress details", true, std::nullopt}},
        {"another account's restore runs", input({scheduled("bob: alice", 1, Item::Daily, 3, 1)}),
         {"Scheduled restore is in progress...", "bob: alice", "Show progress details", true, std::nullopt}},
        {"another account's job paused", input({scheduled("bob: alice", 1)}, "2"),
         {"Backup status : Paused", "", std::nullopt, std::nullopt, std::nullopt}},
        {"own immediate job runs", input({scheduled("ann: alice", 1, Item::Immediate)}),
         {std::nullopt, "", std::nullopt, std::nullopt, true}},
        {"own daily job runs", input({scheduled("ann: alice", 1)}),
         {std::nullopt, "", std::nullopt, std::nullopt, false}},
    };
    for (const Case &c : cases) {
        const E::Outcome out = E::compute(c.in);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(out.heading, c.expected.heading);
        EXPECT_EQ(out.headingUser, c.expected.headingUser);
        EXPECT_EQ(out.nextScheduleText, c.expected.text);
        EXPECT_EQ(out.headerButtons, c.expected.buttons);
        EXPECT_EQ(out.startImmediately, c.expected.immediate);
    }
}

TEST(SchedulerNextEvent, ControlsFollowingARunningJob)
{
    TestBundle bundle{MainBundle::Application::Windowed};
    // An own local backup runs: both destination controls are off, whatever the view shows.
    E::Input local = input({scheduled("ann: alice", 1, Item::Daily, 1)});
    local.selectedKind = 1;
    E::Outcome out = E::compute(local);
    EXPECT_EQ(out.destinationButtonEnabled, false);
    EXPECT_EQ(out.volumesPopUpEnabled, false);

    // Paused own job: the tab is drawn again; a schedule-started run in a view empties the sidebar.
    E::Input paused = input({scheduled("ann: alice", 1)}, "2");
    paused.onlineUnattended = true;
    out = E::compute(paused);
    EXPECT_TRUE(out.redraw);
    EXPECT_EQ(out.heading, QString());
    EXPECT_EQ(out.nextScheduleText, QString());
    EXPECT_EQ(out.headerButtons, false);

    // A job of another kind runs: the box is not the running job's, the time is the user's again.
    E::Input otherKind = input({scheduled("ann: alice", 1, Item::Immediate, 0)});
    otherKind.selectedKind = 2;
    out = E::compute(otherKind);
    EXPECT_FALSE(out.startImmediately);
    EXPECT_TRUE(out.enableTime);

    // Nothing runs: the controls come back, an unlimited storage-service plan keeps the button off.
    E::Input idle = input({scheduled("ann: alice", 0)});
    idle.unlimitedPlan = true;
    out = E::compute(idle);
    EXPECT_EQ(out.destinationButtonEnabled, false);
    EXPECT_EQ(out.volumesPopUpEnabled, true);
    idle.onlineRunning = true;
    out = E::compute(idle);
    EXPECT_FALSE(out.destinationButtonEnabled) << "a running backup keeps them as they are";
    EXPECT_FALSE(out.volumesPopUpEnabled);

    // A box the user touched is left alone.
    E::Input touched = input({scheduled("ann: alice", 0, Item::Immediate)});
    touched.userTouchedImmediate = true;
    EXPECT_FALSE(E::compute(touched).startImmediately.has_value());
}

} // namespace
