#include "app/scheduler/ScheduleJobEditor.h"

#include "tests/support/TestBundle.h"
#include "common/foundation/ScheduleNextRun.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class ScheduleJobEditorTest : public ::testing::Test {
protected:
    TestBundle bundle{MainBundle::Application::Windowed};
    QuarvelScheduleFile file{bundle.root() + "/Schedules.plist"};
    ScheduleJobEditor::Account account{"ann@x.com", "ann@x.com", "alice", "scrambled", "127.0.0.1", "", true};
    ScheduleJobEditor editor{file, account};

    static QuarvelScheduleItem item(const QString &user, qint32 backupType, qint32 scheduleType = 0)
    {
        QuarvelScheduleItem i;
        i.setUsername(user);
        i.setBackupType(backupType);
        i.setScheduleType(scheduleType);
        return i;
    }
    QList<QuarvelScheduleItem> items() const { return file.read().value_or(QuarvelScheduleFile::Items()); }
    static ScheduleJobEditor::Form form(ScheduleJobEditor::Job job, QList<qint32> days,
                                        bool immediate = false)
    {
        ScheduleJobEditor::Form f;
        f.job = job;
        f.daily = !days.isEmpty();
        f.days = days;
        f.startImmediately = immediate;
        f.startTime = QTime(21, 30);
        return f;
    }
};

TEST_F(ScheduleJobEditorTest, DaysGiveTheFrequency)
{
    struct Case {
        QList<qint32> days;
        bool immediate;
        qint32 frequency;
    } cases[] = {{{0, 1, 2, 3, 4, 5, 6}, false, 2},
                 {{1, 2, 3, 4, 5, 6}, false, 5},
                 {{3}, false, 5},
                 {{}, true, 0},
                 {{}, false, -1}};
    for (const Case &c : cases)
        EXPECT_EQ(ScheduleJobEditor::frequencyFor(form(ScheduleJobEditor::Job::Online, c.days, c.immediate)),
                  c.frequency)
            << c.days.size();
}

TEST_F(ScheduleJobEditorTest, ItemsOfAUserFollowTheAccountPartAndTheConsoleUser)
{
    const QList<QuarvelScheduleItem> all{item("ann@x.com: alice", 0), item("ann@x.com: bob", 0),
                                         item("ann@x.com", 1), item("other: alice", 0)};
    const auto mine = ScheduleJobEditor::itemsOfUser(all, "ann@x.com: alice", "alice");
    ASSERT_EQ(mine.size(), 2);
    EXPECT_EQ(mine.at(0).username(), "ann@x.com: alice");
    EXPECT_EQ(mine.at(1).username(), "ann@x.com") << "an item without a console part is every user's";
}

TEST_F(ScheduleJobEditorTest, CreatingAJobReplacesTheUsersOlderItemOfThatKindOnly)
{
    ASSERT_TRUE(file.write(
        {item("other@x.com: alice", 0), item("other@x.com: alice", 1), item("other@x.com: bob", 0)}));
    ASSERT_TRUE(editor.updateSchedulerDetails(form(ScheduleJobEditor::Job::Online, {1, 2, 3, 4, 5, 6})));
    const auto list = items();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list.at(0).backupType(), 1);
    EXPECT_EQ(list.at(1).username(), "other@x.com: bob");
    const QuarvelScheduleItem made = list.at(2);
    EXPECT_EQ(made.username(), "ann@x.com: alice");
    EXPECT_EQ(made.quarvelUserName(), "ann@x.com");
    EXPECT_EQ(made.frequency(), 5);
    EXPECT_EQ(made.selectedDaysForSchedule().size(), 6);
    EXPECT_EQ(made.userAtServer(), "ann@x.com@127.0.0.1");
    EXPECT_TRUE(made.isUseSSL());
    EXPECT_EQ(made.status(), 0);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file.path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(ScheduleJobEditorTest, UpdatingKeepsCreationOnlyFieldsAndNoDaysDeletes)
{
    ScheduleJobEditor::Form f = form(ScheduleJobEditor::Job::Local, {0, 1, 2, 3, 4, 5, 6});
    ASSERT_TRUE(editor.updateSchedulerDetails(f));
    f.desktopNotification = false;
    f.days = {2};
    ASSERT_TRUE(editor.updateSchedulerDetails(f));
    ASSERT_EQ(items().size(), 1);
    EXPECT_EQ(items().first().frequency(), 5);
    EXPECT_TRUE(items().first().displayDesktopNotification());
    EXPECT_FALSE(items().first().notifyOnFailure());
    // Another job kind is another item; unchecking the last day deletes only this one.
    ASSERT_TRUE(editor.updateSchedulerDetails(form(ScheduleJobEditor::Job::Online, {3})));
    EXPECT_EQ(items().size(), 2);
    editor.updateSchedulerDetails(form(ScheduleJobEditor::Job::Local, {}));
    ASSERT_EQ(items().size(), 1);
    EXPECT_EQ(items().first().backupType(), 0);
    // Both boxes off with no job: nothing is made.
    editor.updateSchedulerDetails(form(ScheduleJobEditor::Job::NetworkDrive, {}));
    EXPECT_EQ(items().size(), 1);
}

// A made or changed item stores its next run, worked out from the picker's time of day and now.
TEST_F(ScheduleJobEditorTest, ItemsStoreTheirNextRun)
{
    const QDateTime monday(QDate(2026, 3, 9), QTime(22, 0)); // after the picker's 21:30
    ASSERT_TRUE(editor.updateSchedulerDetails(form(ScheduleJobEditor::Job::Online, {0, 1, 2, 3, 4, 5, 6}), monday));
    EXPECT_EQ(items().first().scheduleTime(), QDateTime(QDate(2026, 3, 10), QTime(21, 30))) << "daily: tomorrow";
    ASSERT_TRUE(editor.updateSchedulerDetails(form(ScheduleJobEditor::Job::Online, {3, 5}), monday));
    EXPECT_EQ(items().first().scheduleTime(), QDateTime(QDate(2026, 3, 11), QTime(21, 30))) << "the next Wednesday";
    ASSERT_TRUE(editor.updateSchedulerDetails(form(ScheduleJobEditor::Job::Local, {}, true), monday));
    EXPECT_EQ(items().last().frequency(), QuarvelScheduleItem::Immediate);
    EXPECT_EQ(items().last().scheduleTime(), monday) << "a run now is due at once, whatever the picker says";
}

TEST_F(ScheduleJobEditorTest, AnRsyncAccountHasOnlineJobsOnly)
{
    ScheduleJobEditor::Account rsync = account;
    rsync.vornUser = false;
    rsync.accountPart = "Ann";
    ScheduleJobEditor rsyncEditor(file, rsync);
    ASSERT_TRUE(rsyncEditor.updateSchedulerDetails(form(ScheduleJobEditor::Job::Local, {1})));
    ASSERT_EQ(items().size(), 1);
    EXPECT_EQ(items().first().backupType(), 0);
    EXPECT_EQ(items().first().username(), "Ann: alice");
}

TEST_F(ScheduleJobEditorTest, DefaultScheduleIsAnEveningOrThreeHoursOnAndOnlyForANewUser)
{
    const QDateTime now(QDate(2026, 3, 2), QTime(12, 0));
    const QDateTime recommended = ScheduleNextRun::recommendedCalendarDateForSchedule(now);
    EXPECT_GE(recommended.time(), QTime(18, 1));
    EXPECT_LE(recommended.time(), QTime(23, 59));
    EXPECT_EQ(recommended.date(), now.date());
    // Late in the evening the proposal is tomorrow's.
    const QDateTime late(QDate(2026, 3, 2), QTime(23, 59, 30));
    EXPECT_EQ(ScheduleNextRun::recommendedCalendarDateForSchedule(late).date(), QDate(2026, 3, 3));

    ASSERT_TRUE(editor.createDefaultSchedule(now));
    ASSERT_EQ(items().size(), 1);
    const QuarvelScheduleItem made = items().first();
    EXPECT_EQ(made.frequency(), 2);
    EXPECT_EQ(made.backupType(), 0);
    EXPECT_TRUE(made.displayDesktopNotification());
    EXPECT_TRUE(made.shouldStartMissedScheduleBackup());
    EXPECT_FALSE(made.sendEmailNotification());
    EXPECT_EQ(made.scheduleTime(), recommended);
    EXPECT_FALSE(editor.createDefaultSchedule(now));
    EXPECT_EQ(items().size(), 1);

    // On the last day of a month after the evening proposal, the proposal's day (tomorrow, the 1st)
    // falls back in this month: the item starts three hours on.
    QuarvelScheduleFile other(bundle.root() + "/Other.plist");
    ScheduleJobEditor fresh(other, account);
    const QDateTime endOfMonth(QDate(2026, 3, 31), QTime(23, 59, 30));
    ASSERT_TRUE(fresh.createDefaultSchedule(endOfMonth));
    EXPECT_EQ(other.read()->first().scheduleTime(), endOfMonth.addSecs(3 * 3600));
}
} // namespace
