#include "tests/engine/driver/DriverEndsTestSupport.h"
#include "tests/engine/driver/DriverTestSupport.h"

#include "tests/support/LocalZone.h"
#include "engine/driver/DriverScheduleRearm.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "common/foundation/QuarvelScheduleItem.h"
#include "common/platform/PropertyList.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace drivertest;
using Item = QuarvelScheduleItem;

namespace {
Item item(qint32 frequency, qint32 status, const QDateTime &time, const QString &user = "acct: alice")
{
    Item made;
    made.setFrequency(frequency);
    made.setStatus(status);
    made.setScheduleTime(time);
    made.setUsername(user);
    return made;
}

class DriverScheduleRearmTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    DriverState state;
    RecordingServices services;
    DriverScheduleRearm rearm{state, services};
    DriverScheduleRearm::Places places{self(), dir.path() + "/Schedules.plist", dir.path() + "/Logout.plist",
                                       "alice", "/home/alice", "acct"};
    QDate today{2026, 12, 15};

    QuarvelScheduleFile::Items run(const QuarvelScheduleFile::Items &items)
    {
        QuarvelScheduleFile file(places.scheduleFile);
        EXPECT_TRUE(file.write(items));
        rearm.postScheduleSettings(places);
        return file.read().value_or(QuarvelScheduleFile::Items{});
    }
};
} // namespace

TEST_F(DriverScheduleRearmTest, ItemsThatRanMoveOnAndFinishedOneTimeItemsLeave)
{
    struct Case {
        const char *name;
        QTime now;
        Item before;
        bool cancelled;
        std::optional<QDateTime> after;
        qint32 frequency;
    };
    // In zones far east and west of UTC, and in UTC.
    for (const char *zoneName : LocalZone::kZones) {
        const LocalZone zone(zoneName);
        const QDateTime yesterdayAt2 = QDateTime(today.addDays(-1), QTime(2, 0));
        const std::vector<Case> cases = {
            {"daily, later today", QTime(1, 0), item(Item::Daily, Item::InProgress, yesterdayAt2), false,
             QDateTime(today, QTime(2, 0)), Item::Daily},
            {"daily, tomorrow", QTime(10, 0), item(Item::Daily, Item::InProgress, yesterdayAt2), false,
             QDateTime(today.addDays(1), QTime(2, 0)), Item::Daily},
            {"cancelled daily", QTime(10, 0), item(Item::Daily, Item::InProgress, yesterdayAt2), true,
             QDateTime(today.addDays(1), QTime(2, 0)), Item::Daily},
            {"hourly, an hour on", QTime(10, 0), item(Item::Hourly, Item::InProgress, QDateTime(today, QTime(9, 30))),
             false, QDateTime(today, QTime(10, 30)), Item::Daily},
            {"hourly, long past", QTime(10, 20), item(Item::Hourly, Item::InProgress, QDateTime(today, QTime(7, 30, 15))),
             false, QDateTime(today, QTime(11, 30, 15)), Item::Daily},
            {"one-time, completed", QTime(10, 0), item(Item::Immediate, Item::InProgress, yesterdayAt2), false, {}, 0},
            {"one-time, cancelled", QTime(10, 0), item(Item::OneTime, Item::InProgress, yesterdayAt2), true, {}, 0},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(zoneName) + ": " + c.name);
            state.mISScheduleBackup = true;
            state.mIsBackupCancel = c.cancelled;
            // The clock in UTC, as a peer or a file may give a time: days and hours stay the user's.
            services.clock = QDateTime(today, c.now).toUTC();
            const auto after = run({c.before});
            if (!c.after) {
                EXPECT_TRUE(after.isEmpty());
                continue;
            }
            ASSERT_EQ(after.size(), 1);
            EXPECT_EQ(after[0].scheduleTime(), *c.after);
            EXPECT_EQ(after[0].status(), Item::NotStarted);
            EXPECT_EQ(after[0].frequency(), c.frequency);
        }
    }
}

TEST_F(DriverScheduleRearmTest, OnceAfterAScheduledJobWithItsSideEffects)
{
    PropertyList::write(places.logoutStateFile,
                        QVariantList{QVariantMap{{"UserName", "a"}, {"BackupProgressState", true}},
                                     QVariantMap{{"UserName", "b"}, {"BackupProgressState", false}}});
    const Item waiting = item(Item::Daily, Item::NotStarted, QDateTime(today, QTime(23, 0)), "acct");

    // No scheduled job: nothing changes.
    EXPECT_EQ(run({waiting}), QuarvelScheduleFile::Items{waiting});
    EXPECT_TRUE(services.calls.isEmpty());

    state.mISScheduleBackup = true;
    state.shouldSendScheduleProgress = true;
    const auto after = run({waiting});
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after[0].username(), "acct: alice") << "the console user is added to a bare account name";
    EXPECT_FALSE(state.mISScheduleBackup);
    EXPECT_FALSE(state.shouldSendScheduleProgress);
    EXPECT_EQ(services.calls, QStringList{"schedulerState 0"});
    const QVariantList logout = PropertyList::read(places.logoutStateFile).toList();
    EXPECT_FALSE(logout.value(0).toMap().value("BackupProgressState").toBool());
    ASSERT_EQ(services.pending.size(), 1u);
    EXPECT_EQ(services.runNext(), std::chrono::seconds(5));
    EXPECT_EQ(services.calls.last(), "updateScheduler " + self());

    // A second call in the same job does nothing.
    run(after);
    EXPECT_TRUE(services.pending.empty());
}

// A continuous backup still running when the scheduled job ends is given turns of 3 s to end
// (21 at most) before the schedule list is touched; one that never ends does not hold it forever.
TEST(DriverScheduleRearmWait, AContinuousBackupGetsItsTurnsToEndFirst)
{
    struct Waiting : RecordingServices {
        DriverState *state = nullptr;
        int endsAfter = 0;
        QList<std::chrono::milliseconds> pauses;
        void pause(std::chrono::milliseconds pause) override
        {
            pauses << pause;
            if (pauses.size() == endsAfter) {
                std::lock_guard guard(state->lock());
                state->mISCDPBackupRunning = false;
            }
        }
    };
    for (const int endsAfter : {2, 0}) {
        SCOPED_TRACE(endsAfter);
        QTemporaryDir dir;
        DriverState state;
        Waiting services;
        services.state = &state;
        services.endsAfter = endsAfter;
        DriverScheduleRearm rearm{state, services};
        const DriverScheduleRearm::Places places{
            self(), dir.path() + "/Schedules.plist", dir.path() + "/Logout.plist", "alice", "/home/alice",
            "acct"};
        state.mISScheduleBackup = true;
        state.mISCDPBackupRunning = true;
        rearm.postScheduleSettings(places);
        EXPECT_EQ(services.pauses.size(), endsAfter ? endsAfter : 21);
        EXPECT_TRUE(std::all_of(services.pauses.begin(), services.pauses.end(),
                                [](auto pause) { return pause == std::chrono::seconds(3); }));
        // The re-arm went on after the wait.
        EXPECT_FALSE(state.mISScheduleBackup);
        EXPECT_TRUE(services.calls.contains("schedulerState 0"));
    }
}

// A job that started late steps on from today at its planned time of day, and an item of an
// account found invalid from today at its own: each lands on that time of day over a
// daylight-saving night, at the first moment after a time the clock skips and at the first showing
// of one it shows twice. Los Angeles skips 02:00-02:59 on 2026-03-08 and shows 01:00-01:59 twice on
// 2026-11-01; Lord Howe skips 02:00-02:29 on 2026-10-04.
TEST_F(DriverScheduleRearmTest, StepsLandOnTheItemsTimeOfDayOverDaylightSavingNights)
{
    const auto moment = [](int y, int m, int d, int h, int min, double offsetHours) {
        return QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone(int(offsetHours * 3600)));
    };
    struct Case {
        const char *name;
        const char *zone;
        qint32 frequency;
        QList<qint32> days;
        QDateTime planned; // the item's time, and the planned time of a late start
        bool invalidAccount;
        QDateTime now, expected;
    };
    const Case cases[] = {
        {"daily, a day late, ending on the spring-forward day", "America/Los_Angeles", Item::Daily, {},
         moment(2026, 3, 7, 2, 30, -8), false, moment(2026, 3, 8, 4, 0, -7), moment(2026, 3, 9, 2, 30, -7)},
        {"monthly, ending on the spring-forward day", "America/Los_Angeles", Item::Monthly, {},
         moment(2026, 2, 8, 2, 30, -8), false, moment(2026, 3, 8, 4, 0, -7), moment(2026, 4, 8, 2, 30, -7)},
        {"Sunday, late, the next Sunday the spring-forward day", "America/Los_Angeles", Item::SelectedDays, {0},
         moment(2026, 3, 1, 2, 30, -8), false, moment(2026, 3, 7, 5, 0, -8), moment(2026, 3, 8, 3, 30, -7)},
        {"Sunday, late, the next Sunday the half-hour spring-forward day", "Australia/Lord_Howe",
         Item::SelectedDays, {0}, moment(2026, 9, 27, 2, 15, 10.5), false, moment(2026, 10, 3, 5, 0, 10.5),
         moment(2026, 10, 4, 2, 45, 11)},
        {"daily, late the day before the fall-back night", "America/Los_Angeles", Item::Daily, {},
         moment(2026, 10, 31, 1, 30, -7), false, moment(2026, 10, 31, 3, 0, -7), moment(2026, 11, 1, 1, 30, -7)},
        {"invalid account's Sunday item on the spring-forward Sunday", "America/Los_Angeles", Item::SelectedDays,
         {0}, moment(2026, 3, 1, 2, 30, -8), true, moment(2026, 3, 8, 5, 0, -7), moment(2026, 3, 15, 2, 30, -7)},
    };
    for (const Case &c : cases) {
        const LocalZone zone(c.zone);
        SCOPED_TRACE(std::string(c.zone) + ": " + c.name);
        Item planned = item(c.frequency, c.invalidAccount ? Item::NotStarted : Item::InProgress, c.planned);
        planned.setSelectedDaysForSchedule(c.days);
        state.mISScheduleBackup = true;
        state.mIsBackupCancel = false;
        state.isScheduleTimePassed = !c.invalidAccount;
        state.oldScheduleTime = c.invalidAccount ? QDateTime() : c.planned;
        state.isValidUser = !c.invalidAccount;
        state.userNameForValidAccount = c.invalidAccount ? QStringLiteral("acct") : QString();
        services.clock = c.now;
        const auto after = run({planned});
        ASSERT_EQ(after.size(), 1);
        ASSERT_TRUE(after[0].scheduleTime().isValid());
        EXPECT_EQ(after[0].scheduleTime(), c.expected)
            << qPrintable(after[0].scheduleTime().toUTC().toString(Qt::ISODate)) << " for "
            << qPrintable(c.expected.toUTC().toString(Qt::ISODate));
        EXPECT_EQ(after[0].status(), Item::NotStarted);
        EXPECT_FALSE(state.isScheduleTimePassed) << "the late start is used up";
    }
}
