// The watcher's ticks, start-up, start rules, stop rules and completion, with a clock the test sets.
#include "tests/engine/scheduler/SchedulerFixture.h"
#include "tests/support/AccountInformation.h"
#include "tests/support/EventWait.h"
#include "tests/support/HostileFiles.h"

#include "common/foundation/ScheduleNextRun.h"

#include "common/platform/SafeFile.h"
#include "tests/support/LocalZone.h"
#include "tests/support/QuarvelSchedulerControllerTestAccess.h"

#include <QCoreApplication>

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFile>
#include <QTimeZone>
#include <algorithm>

#include <gtest/gtest.h>

namespace {

using Item = QuarvelScheduleItem;

// Whether a file below the folder holds the text (the user's session logs, wherever they go).
bool anyFileHolds(const QString &folder, const QString &text)
{
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8()))
            return true;
    }
    return false;
}

struct SchedulerWatcher : testing::Test {
    SchedulerWorld w;

    void allowMissedJobs()
    {
        ASSERT_TRUE(PropertyList::write(w.profilePath(QStringLiteral("NotificationDetails.plist")),
                                        QVariantMap{{QStringLiteral("startMissedJobState"), true}}));
    }
};

} // namespace

TEST_F(SchedulerWatcher, DueWindowAndMissedJobs)
{
    struct Case {
        const char *name;
        qint64 secondsAgo;
        bool missedAllowed;
        bool starts;
    };
    const QList<Case> cases = {{"30 s ago", 30, false, true},
                               {"61 min ago", 61 * 60, false, false},
                               {"61 min ago, missed jobs allowed", 61 * 60, true, true},
                               {"10 s ahead", -10, true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(w.profilePath(QStringLiteral("NotificationDetails.plist")));
        if (c.missedAllowed)
            allowMissedJobs();
        const Item item = w.item(Item::Daily, w.now.addSecs(-c.secondsAgo));
        w.write({item});
        auto scheduler = w.makeScheduler();
        const int before = w.services->startsSeen().size();
        scheduler->readSchedulerSettingPlist();
        EXPECT_EQ(w.services->startsSeen().size() - before, c.starts ? 1 : 0);
        EXPECT_EQ(scheduler->isAnyScheduleOperationInProgress(), c.starts);
        const auto stored = w.read();
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored.first().status(), c.starts ? Item::InProgress : Item::NotStarted);
        if (!c.starts && c.secondsAgo > 0) { // passed without a start: on to tomorrow's time
            EXPECT_EQ(stored.first().scheduleTime(), item.scheduleTime().addDays(1));
        }
        if (!c.starts && c.secondsAgo < 0) {
            EXPECT_EQ(stored.first().scheduleTime(), item.scheduleTime());
        }
    }
}

TEST_F(SchedulerWatcher, OneStartPerTickInListOrderThenTheNextAfterCompletion)
{
    const Item first = w.item(Item::Daily, w.now.addSecs(-20));
    Item second = w.item(Item::Daily, w.now.addSecs(-10), 2);
    w.write({first, second});
    auto scheduler = w.makeScheduler();

    scheduler->readSchedulerSettingPlist();
    ASSERT_EQ(w.services->startsSeen().size(), 1);
    const QVariantMap details = w.services->startsSeen().first();
    EXPECT_EQ(details.value("operationType").toInt(), 0);
    EXPECT_EQ(details.value("operationDetailedType").toInt(), 0);
    EXPECT_EQ(details.value("operationStartType").toInt(), 1);
    EXPECT_EQ(details.value("actionType").toInt(), 0);
    EXPECT_EQ(details.value("userName").toString(), w.user);
    EXPECT_EQ(details.value("profileName").toString(), w.profile);
    // The started item went to the end of the list.
    auto stored = w.read();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.at(1).status(), Item::InProgress);
    EXPECT_EQ(stored.at(1).backupType(), 0);

    // While it runs, ticks start nothing else.
    scheduler->readSchedulerSettingPlist();
    EXPECT_EQ(w.services->startsSeen().size(), 1);

    // Completion: the first moves to tomorrow, and the next tick starts the second (network drive).
    w.setNow(w.now.addSecs(5));
    scheduler->resetSchedulerPlistAfterScheduleOperationWithDetails({});
    scheduler->scheduleOperationCompletedWithDetails({{"shouldShutDown", false}});
    scheduler->resetSchedulerFlagOnScheduleOperationCompletion();
    stored = w.read();
    EXPECT_EQ(stored.at(1).status(), Item::NotStarted);
    EXPECT_EQ(stored.at(1).scheduleTime(), first.scheduleTime().addDays(1));
    scheduler->readSchedulerSettingPlist();
    ASSERT_EQ(w.services->startsSeen().size(), 2);
    EXPECT_EQ(w.services->startsSeen().at(1).value("operationDetailedType").toInt(), 1);
    QFile pause(QStringLiteral("%1/root/var/lib/Quarvel/Users/%2/pause.txt").arg(w.bundle.root(), w.user));
    ASSERT_TRUE(pause.open(QIODevice::ReadOnly));
    EXPECT_EQ(pause.readAll(), QByteArray("0"));
}

TEST_F(SchedulerWatcher, ImmediateItemsFirstAndOneTimeItemsLeaveTheList)
{
    const Item daily = w.item(Item::Daily, w.now.addSecs(-20));
    Item immediate = w.item(Item::Immediate, w.now.addSecs(3600));
    immediate.setStatus(Item::Completed);
    w.write({daily, immediate});
    auto scheduler = w.makeScheduler();
    // A finished immediate item still holds back the due daily item, which is not moved either.
    scheduler->readSchedulerSettingPlist();
    EXPECT_TRUE(w.services->startsSeen().isEmpty());
    EXPECT_EQ(w.read().first(), daily);

    Item now = w.item(Item::Immediate, w.now.addSecs(-5));
    w.write({daily, now});
    scheduler->readSchedulerSettingPlist();
    ASSERT_EQ(w.services->startsSeen().size(), 1);
    scheduler->resetSchedulerPlistAfterScheduleOperationWithDetails({});
    scheduler->resetSchedulerFlagOnScheduleOperationCompletion();
    EXPECT_EQ(w.read(), (QuarvelScheduleFile::Items{daily}));
    // The state goes to the profile's own file, where the monitor keeps it, and stays the user's.
    QFile state(w.profilePath(QStringLiteral("SchedulerState.plist")));
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    EXPECT_EQ(state.readAll(), QByteArray("0"));
    EXPECT_EQ(state.permissions() &
                  ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              0);
    EXPECT_EQ(QuarvelSchedulerController::schedulerState(w.profile), QByteArray("0"));

    // An immediate item asked for long ago among others is kept to run (AOneOffRunsHoweverLongItWaited).
    Item past = w.item(Item::Immediate, w.now.addSecs(-7200));
    const Item later = w.item(Item::Daily, w.now.addSecs(7200));
    w.write({later, past, later});
    scheduler->readSchedulerSettingPlist();
    const auto kept = w.read();
    ASSERT_EQ(kept.size(), 3);
    EXPECT_EQ(std::count_if(kept.begin(), kept.end(),
                            [](const Item &i) { return i.frequency() == Item::Immediate; }),
              1);
}

// A run asked for now is never moved on or dropped unrun, however long it waited, and the user's
// recurring job beside it keeps its time.
TEST_F(SchedulerWatcher, AOneOffRunsHoweverLongItWaited)
{
    struct Case {
        const char *name;
        qint64 secondsAgo;
        bool afterEngineStart; // the engine was down meanwhile
    };
    const Case cases[] = {{"5 s ago", 5, false},
                          {"2 h ago, behind another job", 2 * 3600, false},
                          {"3 days ago", 3 * 86400, false},
                          {"2 h ago, the engine restarted since", 2 * 3600, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(w.profilePath(QStringLiteral("NotificationDetails.plist"))); // missed jobs off
        Item weekly = w.item(Item::SelectedDays, w.now.addDays(2));
        weekly.setSelectedDaysForSchedule({1, 3, 5});
        const Item oneOff = w.item(Item::Immediate, w.now.addSecs(-c.secondsAgo));
        w.write({weekly, oneOff});
        auto scheduler = w.makeScheduler();
        if (c.afterEngineStart)
            scheduler->inititalizeScheduler();
        const int before = w.services->startsSeen().size();
        scheduler->readSchedulerSettingPlist();
        EXPECT_EQ(w.services->startsSeen().size() - before, 1);
        const auto stored = w.read();
        ASSERT_EQ(stored.size(), 2);
        EXPECT_EQ(stored.at(0), weekly);
        EXPECT_EQ(stored.at(1).frequency(), Item::Immediate);
        EXPECT_EQ(stored.at(1).status(), Item::InProgress);
    }
}

// An item whose time passed unrun ends the account's sessions in the logout state, also when its
// frequency leaves its time where it was.
TEST_F(SchedulerWatcher, APassedItemEndsItsAccountsLogoutSessions)
{
    const QString logout = w.bundle.pathForKey(QStringLiteral("LogoutStatePath"));
    QDir().mkpath(QFileInfo(logout).absolutePath());
    for (const qint32 frequency : {qint32(Item::Daily), qint32(Item::OneTime)}) {
        SCOPED_TRACE(frequency);
        const QVariantList sessions{QVariantMap{{QStringLiteral("QuarvelUser"), w.user},
                                                {QStringLiteral("Session"), 7},
                                                {QStringLiteral("BackupProgressState"), true}},
                                    QVariantMap{{QStringLiteral("QuarvelUser"), QStringLiteral("other")},
                                                {QStringLiteral("Session"), 8}}};
        ASSERT_TRUE(PropertyList::write(logout, sessions));
        w.write({w.item(frequency, w.now.addSecs(-2 * 3600))});
        w.makeScheduler()->readSchedulerSettingPlist();
        const QVariantList after = PropertyList::read(logout).toList();
        ASSERT_EQ(after.size(), 2);
        EXPECT_EQ(after.at(0).toMap(), (QVariantMap{{QStringLiteral("BackupProgressState"), true}}));
        EXPECT_EQ(after.at(1), sessions.at(1));
    }
}

// The watcher's timers fire inside the event loop a start waits in (the account refresh): that look
// must leave the item being started alone, neither moved on as if its time had passed unrun nor
// dropped, so its run moves it on exactly once.
TEST_F(SchedulerWatcher, ALookWhileAStartWaitsLeavesTheStartingItemAlone)
{
    struct Case {
        const char *name;
        qint32 frequency;
        QDateTime next; // after the run
    };
    const QDateTime due = w.now.addSecs(-5);
    const Case cases[] = {{"daily", Item::Daily, due.addDays(1)}, {"run now", Item::Immediate, QDateTime()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Item item = w.item(c.frequency, due);
        w.write({item});
        auto scheduler = w.makeScheduler();
        QuarvelScheduleFile::Items seenInside;
        w.services->duringRefresh = [&] {
            w.setNow(w.now.addSecs(1));
            scheduler->readSchedulerSettingPlist();
            seenInside = w.read();
        };
        const int before = w.services->startsSeen().size();
        scheduler->readSchedulerSettingPlist();
        w.services->duringRefresh = nullptr;
        EXPECT_EQ(w.services->startsSeen().size() - before, 1);
        ASSERT_EQ(seenInside.size(), 1);
        EXPECT_EQ(seenInside.first().scheduleTime(), due);
        EXPECT_EQ(seenInside.first().status(), Item::InProgress);

        scheduler->resetSchedulerPlistAfterScheduleOperationWithDetails({});
        scheduler->resetSchedulerFlagOnScheduleOperationCompletion();
        const auto stored = w.read();
        if (c.next.isValid()) {
            ASSERT_EQ(stored.size(), 1);
            EXPECT_EQ(stored.first().scheduleTime(), c.next);
        } else {
            EXPECT_TRUE(stored.isEmpty());
        }
    }
}

TEST_F(SchedulerWatcher, RestartFlagStartsAtOnceAndIsCleared)
{
    Item item = w.item(Item::Daily, w.now.addSecs(6 * 3600));
    item.setScheduleBackupWillRestart(true);
    w.write({item});
    auto scheduler = w.makeScheduler();
    scheduler->readSchedulerSettingPlist();
    EXPECT_EQ(w.services->startsSeen().size(), 1);
    const auto stored = w.read();
    EXPECT_FALSE(stored.first().scheduleBackupWillRestart());
    EXPECT_EQ(stored.first().status(), Item::InProgress);

    // A cancellation that asks for a re-run keeps the time and sets the flag again.
    scheduler->resetSchedulerPlistAfterScheduleOperationWithDetails({{"shouldRestartSchedule", 1}});
    EXPECT_TRUE(w.read().first().scheduleBackupWillRestart());
    EXPECT_EQ(w.read().first().scheduleTime(), item.scheduleTime());
    EXPECT_EQ(w.read().first().status(), Item::NotStarted);
}

TEST_F(SchedulerWatcher, StartUpMigratesAndCleansTheList)
{
    Item weekdays = w.item(Item::Weekdays, QDateTime(QDate(2026, 3, 11), QTime(9, 0)));      // a Wednesday
    Item otherWeekdays = w.item(Item::Weekdays, QDateTime(QDate(2026, 3, 13), QTime(9, 0))); // a Friday
    Item noDays = w.item(Item::SelectedDays, w.now.addDays(1));
    Item running = w.item(Item::Daily, w.now.addSecs(-3 * 3600));
    running.setStatus(Item::InProgress);
    Item doneImmediate = w.item(Item::Immediate, w.now.addSecs(-60));
    doneImmediate.setStatus(Item::Completed);
    Item noProfile = w.item(Item::Daily, w.now.addDays(1));
    noProfile.setProfileName(QString());
    w.write({weekdays, running, doneImmediate, otherWeekdays, noDays, noProfile});

    auto scheduler = w.makeScheduler();
    scheduler->inititalizeScheduler();
    const auto stored = w.read();
    ASSERT_EQ(stored.size(), 5);
    EXPECT_EQ(stored.at(0).frequency(), Item::SelectedDays);
    EXPECT_EQ(stored.at(0).selectedDaysForSchedule(), (QList<qint32>{3}));
    EXPECT_EQ(stored.at(1).status(), Item::NotStarted);
    EXPECT_EQ(stored.at(1).scheduleTime(), running.scheduleTime());
    EXPECT_EQ(stored.at(2).selectedDaysForSchedule(), (QList<qint32>{5}));
    EXPECT_EQ(stored.at(3).selectedDaysForSchedule(), (QList<qint32>{1, 2, 3, 4, 5}));
    EXPECT_EQ(stored.at(4).profileName(), w.profile);
}

TEST_F(SchedulerWatcher, RefusedStartsAreSkippedWithTheirReason)
{
    // All schedules disabled.
    ASSERT_TRUE(SafeFile::replace(w.profilePath(QStringLiteral("SchedulerStatus.plist")), "0"));
    const Item item = w.item(Item::Daily, w.now.addSecs(-20));
    w.write({item});
    auto scheduler = w.makeScheduler();
    scheduler->readSchedulerSettingPlist();
    EXPECT_TRUE(w.services->startsSeen().isEmpty());
    EXPECT_FALSE(scheduler->isAnyScheduleOperationInProgress());
    EXPECT_EQ(scheduler->errorMsg(), QStringLiteral("You have disabled all scheduled jobs."));
    EXPECT_EQ(scheduler->logsUpdateType(), 5);
    EXPECT_EQ(w.read().first().status(), Item::NotStarted);
    EXPECT_EQ(w.read().first().scheduleTime(), item.scheduleTime().addDays(1));
    QFile::remove(w.profilePath(QStringLiteral("SchedulerStatus.plist")));

    // A local backup while the database is being re-indexed, then for a cancelled account.
    const Item local = w.item(Item::Daily, w.now.addSecs(-20), 1);
    w.write({local});
    ASSERT_TRUE(SafeFile::replace(w.bundle.pathForKey(QStringLiteral("DatabaseReIndexingStatusPath")), ""));
    scheduler->readSchedulerSettingPlist();
    EXPECT_EQ(
        scheduler->errorMsg(),
        QStringLiteral("Unable to perform scheduled local backup as database re-indexing is in progress."));
    ASSERT_TRUE(AccountInformation::write(w.user, QVariantMap{{"accstat", "C"}}, w.profile));
    w.write({local});
    scheduler->readSchedulerSettingPlist();
    EXPECT_EQ(scheduler->errorMsg(), QStringLiteral("Unable to perform the local backup operation.\nReason: "
                                                    "Account 'carol' has been canceled."));
    EXPECT_TRUE(w.services->startsSeen().isEmpty());
}

TEST_F(SchedulerWatcher, CutOffStopsTheRunningJobWithTypeOne)
{
    const QString root = w.profilePath(QStringLiteral("NotificationDetailsRoot.plist"));
    ASSERT_TRUE(PropertyList::write(
        root, QVariantMap{{"EnableCutoffTimeKey", true},
                          {"CutoffTimeKey", QDateTime(QDate(2020, 1, 1), QTime(22, 0, 45))}}));
    // The account's failed-days record, as a sign-in leaves it.
    const QString failedDays =
        ProfileAccountFiles::path(QStringLiteral("BackupFailCountFilePath"), w.profile, w.user);
    QDir().mkpath(QFileInfo(failedDays).path());
    ASSERT_TRUE(PropertyList::write(failedDays, QVariantMap()));
    w.setNow(QDateTime(QDate(2026, 3, 9), QTime(21, 59, 50)));
    const Item due = w.item(Item::Daily, w.now.addSecs(-10));
    w.write({due});
    auto scheduler = w.makeScheduler();
    scheduler->readSchedulerSettingPlist();
    ASSERT_TRUE(scheduler->isAnyScheduleOperationInProgress());

    w.setNow(QDateTime(QDate(2026, 3, 9), QTime(22, 0, 10)));
    scheduler->readSchedulerSettingPlist();
    EXPECT_TRUE(w.services->stopsSeen().isEmpty());
    w.setNow(QDateTime(QDate(2026, 3, 9), QTime(22, 0, 20)));
    scheduler->readSchedulerSettingPlist();
    ASSERT_EQ(w.services->stopsSeen().size(), 1);
    const QVariantMap stop = w.services->stopsSeen().first();
    EXPECT_EQ(stop.value("cancellationType").toInt(), 1);
    EXPECT_EQ(stop.value("operationStartType").toInt(), 1);
    EXPECT_EQ(stop.value("operationType").toInt(), 0);
    EXPECT_EQ(stop.value("userName").toString(), w.user);
    // The stopped run ends as cancelled: the cut-off itself counts the item's day as failed.
    const QVariantMap record = PropertyList::readDictionary(failedDays);
    EXPECT_EQ(record.value("BackupFailureMsg").toString(), QStringLiteral("Backup failed due to cutoff"));
    EXPECT_EQ(record.value("BackuoFailCount").toInt(), 1);
    EXPECT_EQ(record.value("BackupFailUser").toString(), w.user);
    EXPECT_EQ(record.value("ScheduleTime").toDateTime(), due.scheduleTime());
}

TEST_F(SchedulerWatcher, LowBatteryStopsWithTypeTwo)
{
    w.services->battery = {
        {"Current Capacity", 15}, {"Power Source State", "Battery Power"}, {"Is Charging", false}};
    ASSERT_TRUE(PropertyList::write(
        w.profilePath(QStringLiteral("ApplicationUserDefault.plist")),
        QVariantMap{{w.user, QVariantMap{{"batteryButtonStatus", 1}, {"batteryPercent", 20}}}}));
    w.write({w.item(Item::Daily, w.now.addSecs(-10))});
    auto scheduler = w.makeScheduler();
    scheduler->inititalizeScheduler();
    ASSERT_TRUE(scheduler->isSystemWithBatteryPower());
    scheduler->readSchedulerSettingPlist();
    EXPECT_TRUE(w.services->startsSeen().isEmpty());
    EXPECT_EQ(scheduler->errorMsg(), QStringLiteral("Backup has been skipped due to low battery."));

    // Charged enough to start; a drop below the limit while it runs stops it.
    w.services->battery.insert("Current Capacity", 80);
    w.write({w.item(Item::Daily, w.now.addSecs(-10))});
    scheduler->readSchedulerSettingPlist();
    ASSERT_EQ(w.services->startsSeen().size(), 1);
    w.services->battery.insert("Current Capacity", 10);
    scheduler->readSchedulerSettingPlist();
    ASSERT_EQ(w.services->stopsSeen().size(), 1);
    EXPECT_EQ(w.services->stopsSeen().first().value("cancellationType").toInt(), 2);
}

TEST_F(SchedulerWatcher, WakeForTheEarliestWakeModeItemAndForARunningJob)
{
    ASSERT_TRUE(PropertyList::write(w.profilePath(QStringLiteral("ApplicationUserDefault.plist")),
                                    QVariantMap{{w.user, QVariantMap{{"SleepWakeupModeKey", true}}}}));
    Item other = w.item(Item::Daily, w.now.addSecs(3600));
    other.setQuarvelUserName(QStringLiteral("dave")); // no wake mode
    const Item three = w.item(Item::Daily, w.now.addSecs(17 * 3600));
    const Item one = w.item(Item::Daily, w.now.addSecs(15 * 3600));
    w.write({other, three, one});
    auto scheduler = w.makeScheduler();
    scheduler->wakeSystemForUpcomingScheduleOperation();
    ASSERT_EQ(w.power->wakes.size(), 1);
    EXPECT_EQ(w.power->wakes.first(), one.scheduleTime());
    EXPECT_TRUE(scheduler->didWakeUpSystemFromSleepDuringBackup());
    EXPECT_FALSE(scheduler->shouldPreventSystemSleepForOngoingScheduleOperation());

    // Woken before that time by the user: nothing goes back to sleep after the next job.
    scheduler->resetScheduledSleep();
    EXPECT_FALSE(scheduler->didWakeUpSystemFromSleepDuringBackup());
    EXPECT_FALSE(scheduler->scheduledSystemWakeDate().isValid());

    // A running scheduled job: a wake 40 s ahead, then back to sleep only when the user is idle.
    w.write({w.item(Item::Daily, w.now.addSecs(-5))});
    scheduler->readSchedulerSettingPlist();
    ASSERT_TRUE(scheduler->isAnyScheduleOperationInProgress());
    EXPECT_TRUE(scheduler->shouldPreventSystemSleepForOngoingScheduleOperation());
    ASSERT_EQ(w.power->wakes.size(), 2);
    EXPECT_EQ(w.power->wakes.at(1), w.now.addSecs(40));
    scheduler->scheduleOperationCompletedWithDetails({});
    scheduler->waitForPowerWork();
    EXPECT_TRUE(w.power->sleeps.isEmpty());
    EXPECT_FALSE(scheduler->didWakeUpSystemFromSleepDuringBackup());

    ASSERT_TRUE(scheduler->shouldPreventSystemSleepForOngoingScheduleOperation());
    ASSERT_TRUE(SafeFile::replace(w.profilePath(QStringLiteral("SystemIdleState.plist")), ""));
    scheduler->scheduleOperationCompletedWithDetails({});
    scheduler->waitForPowerWork();
    EXPECT_EQ(w.power->sleeps.size(), 1);

    // A job that asks for the power-off gets it, and no sleep.
    ASSERT_TRUE(scheduler->shouldPreventSystemSleepForOngoingScheduleOperation());
    scheduler->scheduleOperationCompletedWithDetails({{"shouldShutDown", true}});
    scheduler->waitForPowerWork();
    EXPECT_EQ(w.power->powerOffs, 1);
    EXPECT_EQ(w.power->sleeps.size(), 1);
    // Both asked as the user of the profile whose job it was.
    EXPECT_EQ(w.power->askedAs, QStringList({w.profile, w.profile}));
}

// Back to sleep after a job the machine was woken for, as the system's own sleep settings have it:
// they are traced, the first try comes 6 s on (3 s when they could not be read), a try logind was
// not ready for is made once more after the system's idle-sleep time (its minutes as seconds; 10 s
// when the system never sleeps by itself, 6 s without settings), and every outcome has its line.
TEST_F(SchedulerWatcher, BackToSleepFollowsTheSystemsSleepSettings)
{
    using Result = SchedulePower::SleepResult;
    ASSERT_TRUE(PropertyList::write(w.profilePath(QStringLiteral("ApplicationUserDefault.plist")),
                                    QVariantMap{{w.user, QVariantMap{{"SleepWakeupModeKey", true}}}}));
    ASSERT_TRUE(SafeFile::replace(w.profilePath(QStringLiteral("SystemIdleState.plist")), ""));
    const SleepSettings sleepsAfter15{QStringLiteral("suspend"), 15 * 60 * 1000000ULL};
    const SleepSettings neverSleeps{QStringLiteral("ignore"), 30 * 60 * 1000000ULL};
    struct Case {
        const char *name;
        std::optional<SleepSettings> settings;
        QList<Result> results;
        QList<int> delays;
        QString line;
    };
    const QList<Case> cases{
        {"asleep at once",
         sleepsAfter15,
         {Result::Success},
         {6},
         "Putting system into sleep mode sucessfully"},
        {"refused", neverSleeps, {Result::Error}, {6}, "Putting system into sleep mode failed"},
        {"unknown",
         neverSleeps,
         {Result::Unknown},
         {6},
         "Putting system into sleep mode failed due to unknown error"},
        {"asleep at the system's time",
         sleepsAfter15,
         {Result::NotReady, Result::Success},
         {6, 15},
         "Retry:Putting system into sleep mode sucessfully"},
        {"a system that never sleeps by itself",
         neverSleeps,
         {Result::NotReady, Result::Error},
         {6, 10},
         "Retry:Putting system into sleep mode failed"},
        {"settings unread, not ready twice",
         std::nullopt,
         {Result::NotReady, Result::NotReady},
         {3, 6},
         "Retry:Putting system into sleep mode not ready failed"},
        {"retry unknown",
         neverSleeps,
         {Result::NotReady, Result::Unknown},
         {6, 10},
         "Retry:Putting system into sleep mode failed due to unknown error"},
    };
    const QString tracePath = w.bundle.pathForKey(QStringLiteral("ScheduleTraceFilePath"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(tracePath);
        w.power->settings = c.settings;
        w.power->sleepResults = c.results;
        w.power->sleeps.clear();
        w.write({w.item(Item::Daily, w.now.addSecs(-5))});
        auto scheduler = w.makeScheduler();
        scheduler->readSchedulerSettingPlist();
        ASSERT_TRUE(scheduler->shouldPreventSystemSleepForOngoingScheduleOperation());
        scheduler->scheduleOperationCompletedWithDetails({});
        scheduler->waitForPowerWork();
        EXPECT_EQ(w.power->sleeps, c.delays);
        EXPECT_FALSE(scheduler->didWakeUpSystemFromSleepDuringBackup());
        QFile trace(tracePath);
        ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
        QStringList lines;
        for (const QString &line : QString::fromUtf8(trace.readAll()).split(QLatin1Char('\n')))
            lines << line.trimmed();
        const auto has = [&lines](const QString &text) {
            return std::any_of(lines.cbegin(), lines.cend(),
                               [&](const QString &line) { return line.endsWith(text); });
        };
        EXPECT_TRUE(has(c.line)) << qPrintable(lines.join('\n'));
        EXPECT_TRUE(has(c.settings ? QStringLiteral("IdleAction = %1;").arg(c.settings->idleAction)
                                   : QStringLiteral("sleep preference info (null)")))
            << qPrintable(lines.join('\n'));
    }
}

// A run asked for now starts when its list changes, not at the next tick: with a tick of an hour
// the engine's start request still follows the write.
TEST_F(SchedulerWatcher, ARunAskedForNowStartsOnTheListsChangeNotOnTheTick)
{
    SchedulerSettings settings;
    settings.clock = [this] {
        std::lock_guard lock(w.clockLock);
        return w.now;
    };
    settings.tickInterval = std::chrono::hours(1);
    settings.lookAfterChange = std::chrono::milliseconds(0);
    settings.cdpStopRounds = 0;
    QuarvelSchedulerController scheduler(w.services, settings, w.power);
    QuarvelSchedulerControllerTestAccess::setProfiles(scheduler, {w.profile});
    const Item later = w.item(Item::Daily, w.now.addSecs(7200));
    w.write({later});
    scheduler.startScheduleWatching();
    w.write({later, w.item(Item::Immediate, w.now)});
    QDeadlineTimer deadline(10000);
    while (w.services->startsSeen().isEmpty() && !deadline.hasExpired())
        zptest::serveEvents();
    scheduler.stopScheduleWatching();
    ASSERT_EQ(w.services->startsSeen().size(), 1);
    EXPECT_EQ(w.read().at(1).status(), Item::InProgress);
}

// After the clock is set back, a repeating item moved on before that lies more than one period
// ahead: it comes back to its first time not before now, or its runs in between never come.
TEST_F(SchedulerWatcher, AClockSetBackReArmsRepeatingItems)
{
    struct Case {
        const char *name;
        qint32 frequency;
        qint64 secondsAhead;
        qint64 expectedAhead;
    };
    const qint64 day = 86400;
    const QList<Case> cases = {{"daily, a day back", Item::Daily, day + 7200, 7200},
                               {"daily, three days back", Item::Daily, 3 * day + 60, 60},
                               {"hourly, three hours back", Item::Hourly, 3 * 3600 + 600, 600},
                               {"daily, next run already", Item::Daily, 7200, 7200},
                               {"one time, days ahead", Item::OneTime, 3 * day, 3 * day}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        w.write({w.item(c.frequency, w.now.addSecs(c.secondsAhead))});
        auto scheduler = w.makeScheduler();
        scheduler->readSchedulerSettingPlist();
        const auto stored = w.read();
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored.first().scheduleTime(), w.now.addSecs(c.expectedAhead));
        EXPECT_EQ(stored.first().status(), Item::NotStarted);
    }
}

// An item set thousands of years ahead once came back one period per step, 100,000 steps a look,
// each look rewriting the list for the next: it comes back to its first time not before now in
// one look. One beyond the years the engine can date is skipped, its time named in the trace.
TEST_F(SchedulerWatcher, AnItemFarAheadComesBackInOneLookAndOneBeyondTheCalendarIsSkipped)
{
    const LocalZone zone("UTC");
    w.now = QDateTime(QDate(2026, 3, 9), QTime(10, 0, 0));
    const QDateTime far(QDate(9999, 6, 15), QTime(10, 20, 30));
    struct Case {
        const char *name;
        qint32 frequency;
        QDateTime expected;
    };
    const Case cases[] = {
        {"hourly", Item::Hourly, w.now.addSecs(20 * 60 + 30)},
        {"daily", Item::Daily, w.now.addSecs(20 * 60 + 30)},
        // 2026-03-09 is a Monday, 9999-06-15 a Tuesday.
        {"weekdays", Item::Weekdays, QDateTime(QDate(2026, 3, 10), QTime(10, 20, 30))},
        {"monthly", Item::Monthly, QDateTime(QDate(2026, 3, 15), QTime(10, 20, 30))},
    };
    ASSERT_EQ(far.date().dayOfWeek(), 2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        w.write({w.item(c.frequency, far)});
        auto scheduler = w.makeScheduler();
        scheduler->readSchedulerSettingPlist();
        const auto stored = w.read();
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored.first().scheduleTime(), c.expected);
        EXPECT_EQ(stored.first().status(), Item::NotStarted);
    }

    const QString tracePath = w.bundle.pathForKey(QStringLiteral("ScheduleTraceFilePath"));
    QFile::remove(tracePath);
    const Item beyond = w.item(Item::Hourly, QDateTime(QDate(99999, 1, 2), QTime(3, 4, 5)));
    const Item due = w.item(Item::Daily, w.now.addSecs(-20));
    w.write({beyond, due});
    auto scheduler = w.makeScheduler();
    scheduler->readSchedulerSettingPlist();
    EXPECT_EQ(w.services->startsSeen().size(), 1);
    QFile trace(tracePath);
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        QString::fromUtf8(trace.readAll())
            .contains(
                "is skipped: its time (year 99999, month 1, day 2, 03:04:05 UTC) lies outside the years"));
}

// Daylight-saving nights walked tick by tick, each run ending five minutes after its start: every
// run starts once, at the moment the user's clock shows its time, the first time it shows it. Los
// Angeles skips 02:00-02:59 on 2026-03-08 and shows 01:00-01:59 twice on 2026-11-01 (-7, then -8);
// Lord Howe skips 02:00-02:29 on 2026-10-04 and shows 01:30-01:59 twice on 2026-04-05 (+11, then
// +10:30).
TEST_F(SchedulerWatcher, DaylightSavingNightsStartEachRunOnceAtItsTime)
{
    const auto moment = [](int y, int m, int d, int h, int min, double offsetHours) {
        return QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone(int(offsetHours * 3600)));
    };
    struct Night {
        const char *name;
        const char *zone;
        qint32 frequency;
        QDateTime itemTime;
        QList<std::pair<QDateTime, QDateTime>> awake; // ticks every 30 s from first to last
        QList<QDateTime> starts;
    };
    const QList<Night> nights = {
        {"daily at 01:30 on the fall-back night",
         "America/Los_Angeles",
         Item::Daily,
         moment(2026, 11, 1, 1, 30, -7),
         {{moment(2026, 11, 1, 0, 0, -7), moment(2026, 11, 1, 3, 0, -8)}},
         {moment(2026, 11, 1, 1, 30, -7)}},
        {"hourly through the fall-back night",
         "America/Los_Angeles",
         Item::Hourly,
         moment(2026, 11, 1, 0, 30, -7),
         {{moment(2026, 11, 1, 0, 0, -7), moment(2026, 11, 1, 3, 0, -8)}},
         {moment(2026, 11, 1, 0, 30, -7), moment(2026, 11, 1, 1, 30, -7), moment(2026, 11, 1, 1, 30, -8),
          moment(2026, 11, 1, 2, 30, -8)}},
        {"daily at 02:30, asleep over the spring-forward night",
         "America/Los_Angeles",
         Item::Daily,
         moment(2026, 3, 7, 2, 30, -8),
         {{moment(2026, 3, 8, 5, 0, -7), moment(2026, 3, 8, 5, 1, -7)},
          {moment(2026, 3, 9, 2, 0, -7), moment(2026, 3, 9, 3, 0, -7)}},
         {moment(2026, 3, 9, 2, 30, -7)}},
        {"daily at 01:45 on the fall-back night",
         "Australia/Lord_Howe",
         Item::Daily,
         moment(2026, 4, 5, 1, 45, 11),
         {{moment(2026, 4, 5, 1, 0, 11), moment(2026, 4, 5, 3, 0, 10.5)}},
         {moment(2026, 4, 5, 1, 45, 11)}},
        {"hourly through the fall-back night",
         "Australia/Lord_Howe",
         Item::Hourly,
         moment(2026, 4, 5, 0, 45, 11),
         {{moment(2026, 4, 5, 0, 30, 11), moment(2026, 4, 5, 3, 0, 10.5)}},
         {moment(2026, 4, 5, 0, 45, 11), moment(2026, 4, 5, 1, 45, 11), moment(2026, 4, 5, 2, 15, 10.5)}},
        {"daily at 02:15, asleep over the spring-forward night",
         "Australia/Lord_Howe",
         Item::Daily,
         moment(2026, 10, 3, 2, 15, 10.5),
         {{moment(2026, 10, 4, 4, 0, 11), moment(2026, 10, 4, 4, 1, 11)},
          {moment(2026, 10, 5, 2, 0, 11), moment(2026, 10, 5, 3, 0, 11)}},
         {moment(2026, 10, 5, 2, 15, 11)}},
    };
    for (const Night &c : nights) {
        const LocalZone zone(c.zone);
        SCOPED_TRACE(std::string(c.zone) + ": " + c.name);
        w.write({w.item(c.frequency, c.itemTime)});
        auto scheduler = w.makeScheduler();
        const qsizetype before = w.services->startsSeen().size();
        QList<QDateTime> started;
        for (const auto &[first, last] : c.awake) {
            for (QDateTime tick = first; tick <= last; tick = tick.addSecs(30)) {
                w.setNow(tick);
                if (scheduler->isAnyScheduleOperationInProgress() && started.last().secsTo(tick) >= 300) {
                    scheduler->resetSchedulerPlistAfterScheduleOperationWithDetails({});
                    scheduler->scheduleOperationCompletedWithDetails({{"shouldShutDown", false}});
                    scheduler->resetSchedulerFlagOnScheduleOperationCompletion();
                }
                const qsizetype seen = w.services->startsSeen().size();
                scheduler->readSchedulerSettingPlist();
                if (w.services->startsSeen().size() > seen)
                    started << tick;
            }
        }
        EXPECT_EQ(w.services->startsSeen().size() - before, started.size());
        QStringList shown, expected;
        for (const QDateTime &time : started)
            shown << time.toUTC().toString(Qt::ISODate);
        for (const QDateTime &time : c.starts)
            expected << time.toUTC().toString(Qt::ISODate);
        EXPECT_EQ(shown, expected);
    }
}

// A weekday item without a valid time once kept the watcher stepping through days forever: it is
// skipped with a trace line and the list's other items still start.
TEST_F(SchedulerWatcher, AnItemWithoutAValidTimeIsSkippedAndTheOthersRun)
{
    const Item broken = w.item(Item::Weekdays, QDateTime());
    const Item due = w.item(Item::Daily, w.now.addSecs(-20));
    w.write({broken, due});
    auto scheduler = w.makeScheduler();
    scheduler->readSchedulerSettingPlist();
    ASSERT_EQ(w.services->startsSeen().size(), 1);
    EXPECT_EQ(w.services->startsSeen().first().value("profileName").toString(), w.profile);
    QFile trace(w.bundle.pathForKey(QStringLiteral("ScheduleTraceFilePath")));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(trace.readAll())
                    .contains("A schedule item of " + w.profile + " is skipped: it has no valid time"));
}

// A job the engine will not run for its profile never waits in silence: the trace says which item
// and why, once while the reason stands (the passes come every few seconds), and again if it comes
// back after it went.
TEST_F(SchedulerWatcher, AnItemLeftOutIsTracedOnceWithItsReason)
{
    const auto named = [&](const QString &username) {
        Item item = w.item(Item::Daily, w.now.addSecs(-20));
        item.setUsername(username);
        return item;
    };
    struct Case {
        const char *name;
        Item item;
        QString reason;
    };
    const Case cases[] = {
        {"no account", named(QStringLiteral(": ") + w.profile), QStringLiteral("names no account")},
        {"another account", named(QStringLiteral("dave: ") + w.profile),
         QStringLiteral("is for another account than the one signed in (\"carol\")")},
        {"another profile", named(w.user + QStringLiteral(": somebodyelse")),
         QStringLiteral("names another profile")},
    };
    const QString tracePath = w.bundle.pathForKey(QStringLiteral("ScheduleTraceFilePath"));
    const auto linesWith = [&](const QString &reason) {
        QFile trace(tracePath);
        if (!trace.open(QIODevice::ReadOnly))
            return qsizetype(0);
        return QString::fromUtf8(trace.readAll()).count(reason);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(tracePath);
        const QString line =
            "A schedule item of " + w.profile + " is skipped: item \"" + c.item.username() + "\" " + c.reason;
        w.write({c.item});
        auto scheduler = w.makeScheduler();
        scheduler->readSchedulerSettingPlist();
        scheduler->readSchedulerSettingPlist();
        EXPECT_TRUE(w.services->startsSeen().isEmpty()) << "it was run";
        EXPECT_EQ(linesWith(line), 1);
        // Mended, then broken again: traced again.
        w.write({});
        scheduler->readSchedulerSettingPlist();
        w.write({c.item});
        scheduler->readSchedulerSettingPlist();
        EXPECT_EQ(linesWith(line), 2);
    }
}

// What a user writes into her own list costs the root engine's tick a bounded share and ends in a
// trace line, and the tick after it goes on with sound items.
TEST_F(SchedulerWatcher, HostileListsEndInATraceLineAndTheTicksGoOn)
{
    const QString tracePath = w.bundle.pathForKey(QStringLiteral("ScheduleTraceFilePath"));
    const auto trace = [&] {
        QFile file(tracePath);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    auto scheduler = w.makeScheduler();

    // A few kilobytes naming one 32 KB data object 4,096 times: 128 MiB once expanded.
    const QByteArray list = HostileFiles::amplifyingPlist();
    QString error;
    ASSERT_TRUE(SafeFile::replace(w.file(), list, 0600, &error)) << error.toStdString();
    scheduler->readSchedulerSettingPlist();
    EXPECT_TRUE(trace().contains("The schedule list of " + w.profile + " is not a schedule list"))
        << trace().toStdString();
    EXPECT_TRUE(trace().contains("would hold over")) << trace().toStdString();

    // An hourly item near year 100: moved to its first hour not before now in one tick.
    w.write({w.item(Item::Hourly, QDateTime(QDate(100, 1, 1), QTime(9, 0)))});
    scheduler->readSchedulerSettingPlist();
    ASSERT_EQ(w.read().size(), 1);
    const QDateTime moved = w.read().first().scheduleTime();
    EXPECT_GE(moved, w.now);
    EXPECT_LE(w.now.secsTo(moved), 3600);
    EXPECT_TRUE(trace().contains("Resetting Schedule Time As Current Time Crossed Schedule Time"));

    // Seventy items, the due one last: past the cap it is named in the trace and not run.
    QuarvelScheduleFile::Items many;
    for (int i = 0; i < 69; ++i)
        many.append(w.item(Item::Daily, w.now.addSecs(3600 + i * 60)));
    many.append(w.item(Item::Daily, w.now.addSecs(-20)));
    w.write(many);
    scheduler->readSchedulerSettingPlist();
    EXPECT_TRUE(w.services->startsSeen().isEmpty());
    EXPECT_TRUE(trace().contains("(number 70 of the list) is past the 64 items a profile may have"))
        << trace().toStdString();

    // A sound list runs at the next tick.
    w.write({w.item(Item::Daily, w.now.addSecs(-20))});
    scheduler->readSchedulerSettingPlist();
    EXPECT_EQ(w.services->startsSeen().size(), 1);
}

// A daily time that passes while another job runs comes late because of the engine: it starts as
// a missed backup where the user allows missed backups, and otherwise is told in her logs as
// missed before it moves on; never moved on in silence.
TEST_F(SchedulerWatcher, ATimePassedBehindAnotherJobRunsAsMissedOrIsToldMissed)
{
    // Allowed first: the logs of the world keep what the other case told.
    for (const bool allowed : {true, false}) {
        SCOPED_TRACE(allowed ? "missed backups allowed" : "missed backups not allowed");
        QFile::remove(w.profilePath(QStringLiteral("NotificationDetails.plist")));
        if (allowed)
            allowMissedJobs();
        w.services->starts.clear();
        const QDateTime start = w.now;
        const Item daily = w.item(Item::Daily, start.addSecs(30 * 60));
        w.write({w.item(Item::Immediate, start.addSecs(-5)), daily});
        auto scheduler = w.makeScheduler();
        scheduler->readSchedulerSettingPlist();
        ASSERT_EQ(w.services->startsSeen().size(), 1);

        // The run asked for now takes two hours; the daily time came and went meanwhile.
        w.setNow(start.addSecs(2 * 3600));
        scheduler->readSchedulerSettingPlist();
        scheduler->resetSchedulerPlistAfterScheduleOperationWithDetails({});
        scheduler->resetSchedulerFlagOnScheduleOperationCompletion();
        scheduler->readSchedulerSettingPlist();
        EXPECT_EQ(w.services->startsSeen().size(), allowed ? 2 : 1);
        const QString told = QStringLiteral("The scheduled backup set for %1 was missed")
                                 .arg(ScheduleNextRun::namedTime(daily.scheduleTime()));
        EXPECT_EQ(anyFileHolds(w.home(), told), !allowed);
        if (!allowed) {
            ASSERT_EQ(w.read().size(), 1);
            EXPECT_EQ(w.read().first().scheduleTime(), daily.scheduleTime().addDays(1));
        }
        scheduler->resetSchedulerPlistAfterScheduleOperationWithDetails({});
        scheduler->resetSchedulerFlagOnScheduleOperationCompletion();
        w.setNow(start);
    }
}
