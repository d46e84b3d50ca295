#include "tests/app/settings/RecordingHost.h"

#include "tests/app/scheduler/SchedulerTabOptions.h"
#include "app/scheduler/SchedulerController.h"
#include "common/foundation/ScheduleNotificationFiles.h"
#include "app/views/QVAlertPresenter.h"
#include "app/views/QVTabViewController.h"

#include "tests/support/DesktopAlertUser.h"
#include "tests/support/LocalZone.h"
#include "tests/support/TestBundle.h"
#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

class SchedulerViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecordingHost::ensureApplication();
        SchedulerController::Options options = annTabOptions(path);
        view = std::make_unique<SchedulerController>(host, options);
    }
    QList<QuarvelScheduleItem> items() const
    {
        return QuarvelScheduleFile(path).read().value_or(QuarvelScheduleFile::Items());
    }

    TestBundle bundle{MainBundle::Application::Windowed};
    QString path = bundle.root() + QStringLiteral("/Schedules.plist");
    RecordingHost host;
    std::unique_ptr<SchedulerController> view;
};

TEST_F(SchedulerViewTest, ALocalScheduleIsSavedShownAgainAndDeletedWithoutDays)
{
    view->selectJob(ScheduleJobEditor::Job::Local);
    view->timePicker()->setTime(QTime(21, 30));
    view->dayBox(1)->setChecked(true);
    view->dayBox(3)->setChecked(true);
    ASSERT_TRUE(view->saveSchedule());
    ASSERT_EQ(items().size(), 1);
    const QuarvelScheduleItem item = items().first();
    EXPECT_EQ(item.backupType(), 1);
    EXPECT_EQ(item.frequency(), 5);
    EXPECT_EQ(item.selectedDaysForSchedule(), (QList<qint32>{1, 3}));
    EXPECT_EQ(item.username(), QStringLiteral("ann@x.com: alice"));
    EXPECT_EQ(item.scheduleTime().time(), QTime(21, 30));
    EXPECT_EQ(host.channels, QStringList{QStringLiteral("Scheduler")});

    view->selectJob(ScheduleJobEditor::Job::Online);
    EXPECT_FALSE(view->dayBox(1)->isChecked()) << "the online job has no item";
    view->selectJob(ScheduleJobEditor::Job::Local);
    EXPECT_TRUE(view->dayBox(1)->isChecked() && view->dayBox(3)->isChecked());
    EXPECT_EQ(view->timePicker()->time(), QTime(21, 30));

    for (int day = 0; day < 7; ++day)
        view->dayBox(day)->setChecked(false);
    ASSERT_TRUE(view->saveSchedule());
    EXPECT_TRUE(items().isEmpty());
}

// On Los Angeles' spring-forward day (2026-03-08, 02:00-02:59 skipped) a job saved for 02:30 runs
// at 03:30 that day while the jump is still ahead, and at 02:30 the next day once it has passed;
// never at a time the clock does not show.
TEST_F(SchedulerViewTest, AJobSavedInTheSkippedHourRunsAtTheFirstMomentAfter)
{
    const LocalZone zone("America/Los_Angeles");
    const auto moment = [](int d, int h, int min, int offsetHours) {
        return QDateTime(QDate(2026, 3, d), QTime(h, min), QTimeZone(offsetHours * 3600));
    };
    struct Case {
        const char *name;
        QList<int> days;
        QDateTime now, expected;
    };
    const Case cases[] = {
        {"every day, before the jump", {0, 1, 2, 3, 4, 5, 6}, moment(8, 1, 0, -8), moment(8, 3, 30, -7)},
        {"every day, after the jump", {0, 1, 2, 3, 4, 5, 6}, moment(8, 10, 0, -7), moment(9, 2, 30, -7)},
        {"Sunday and Monday, before the jump", {0, 1}, moment(8, 1, 0, -8), moment(8, 3, 30, -7)},
        {"Sunday and Monday, after the jump", {0, 1}, moment(8, 10, 0, -7), moment(9, 2, 30, -7)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        SchedulerController::Options options = annTabOptions(path);
        options.clock = [now = c.now] { return now.toLocalTime(); };
        SchedulerController tab(host, options);
        tab.selectJob(ScheduleJobEditor::Job::Online);
        tab.timePicker()->setTime(QTime(2, 30));
        for (const int day : c.days)
            tab.dayBox(day)->click();
        ASSERT_TRUE(tab.saveSchedule());
        ASSERT_EQ(items().size(), 1);
        EXPECT_EQ(items().first().scheduleTime(), c.expected)
            << qPrintable(items().first().scheduleTime().toUTC().toString(Qt::ISODate));
    }
}

// The daily box sets every day at once and names what the days make: every day, some days, none.
TEST_F(SchedulerViewTest, TheDailyBoxSetsEveryDayAndFollowsTheDays)
{
    view->selectJob(ScheduleJobEditor::Job::Online);
    QCheckBox *daily = view->dailyBox();
    EXPECT_FALSE(daily->isChecked());
    daily->click();
    for (int day = 0; day < 7; ++day)
        EXPECT_TRUE(view->dayBox(day)->isChecked()) << day;
    EXPECT_EQ(daily->text(), QStringLiteral("Daily schedule"));
    ASSERT_TRUE(view->saveSchedule());
    ASSERT_EQ(items().size(), 1);
    EXPECT_EQ(items().first().frequency(), QuarvelScheduleItem::Daily);

    view->dayBox(6)->click();
    EXPECT_TRUE(daily->isChecked());
    EXPECT_EQ(daily->text(), QStringLiteral("Week-Day(s)"));
    ASSERT_TRUE(view->saveSchedule());
    EXPECT_EQ(items().first().frequency(), QuarvelScheduleItem::SelectedDays);
    EXPECT_EQ(items().first().selectedDaysForSchedule(), (QList<qint32>{0, 1, 2, 3, 4, 5}));

    // Shown again from the file, the box says the same; turned off, the job goes with the days.
    view->selectJob(ScheduleJobEditor::Job::Local);
    EXPECT_FALSE(daily->isChecked()) << "the local job has no item";
    view->selectJob(ScheduleJobEditor::Job::Online);
    EXPECT_TRUE(daily->isChecked());
    EXPECT_EQ(daily->text(), QStringLiteral("Week-Day(s)"));
    daily->click();
    for (int day = 0; day < 7; ++day)
        EXPECT_FALSE(view->dayBox(day)->isChecked()) << day;
    EXPECT_EQ(daily->text(), QStringLiteral("Daily schedule"));
    ASSERT_TRUE(view->saveSchedule());
    EXPECT_TRUE(items().isEmpty());

    // The last day unticked by hand turns the box off too.
    view->dayBox(2)->click();
    EXPECT_TRUE(daily->isChecked());
    view->dayBox(2)->click();
    EXPECT_FALSE(daily->isChecked());
}

TEST_F(SchedulerViewTest, AnInvalidAddressIsRefusedAndNothingWritten)
{
    view->selectJob(ScheduleJobEditor::Job::Online);
    for (int day = 0; day < 7; ++day)
        view->dayBox(day)->setChecked(true);
    view->sendEmail()->setChecked(true);
    for (const QString &bad : {QString(), QStringLiteral("ann"), QStringLiteral("ann@x.com, bob@")}) {
        view->emails()->setText(bad);
        EXPECT_FALSE(view->saveSchedule()) << bad.toStdString();
    }
    EXPECT_EQ(host.alerts.size(), 3);
    EXPECT_TRUE(items().isEmpty());
    view->emails()->setText(QStringLiteral("ann@x.com; bob@y.org"));
    ASSERT_TRUE(view->saveSchedule());
    ASSERT_EQ(items().size(), 1);
    EXPECT_EQ(items().first().frequency(), 2);
    EXPECT_EQ(items().first().emailids(), QStringLiteral("ann@x.com, bob@y.org")) << "\";\" reads as \",\"";
}

} // namespace

namespace {

TEST_F(SchedulerViewTest, LocksFollowTheShownJobsKeys)
{
    const QString locks =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::lockDetailsPath);
    QDir().mkpath(QFileInfo(locks).path());
    PropertyList::write(locks, QVariantMap{{"freqLB", true}, {"emailDB", true}, {"nxttrftimeDB", false}});
    view->selectJob(ScheduleJobEditor::Job::Online);
    EXPECT_FALSE(view->sendEmail()->isEnabled());
    EXPECT_FALSE(view->emails()->isEnabled());
    EXPECT_TRUE(view->dayBox(0)->isEnabled());
    EXPECT_TRUE(view->timePicker()->isEnabled());
    view->selectJob(ScheduleJobEditor::Job::Local);
    EXPECT_TRUE(view->sendEmail()->isEnabled());
    EXPECT_FALSE(view->dayBox(0)->isEnabled());
    EXPECT_FALSE(view->startImmediately()->isEnabled());
    view->selectJob(ScheduleJobEditor::Job::NetworkDrive);
    EXPECT_TRUE(view->dayBox(0)->isEnabled() && view->sendEmail()->isEnabled()) << "network drives have no locks";
}

} // namespace

namespace {

TEST_F(SchedulerViewTest, SavesRegisterScheduleAlertsOnlyForSubAndParentAccounts)
{
    bool registers = false;
    const QString status = bundle.root() + QStringLiteral("/lastOperationStatus.plist");
    SchedulerController::Options options = annTabOptions(path);
    options.registersAlerts = [&] { return registers; };
    options.lastOperationStatusPath = [&] { return status; };
    view = std::make_unique<SchedulerController>(host, options);
    const auto registered = [&] {
        QList<QVariantList> sent;
        for (const QVariantMap &frame : std::as_const(host.frames))
            if (frame.value("type") == "RegisterAlerts") {
                const QVariantMap data = frame.value("data").toMap();
                EXPECT_EQ(data.value("ProfileName"), "alice");
                EXPECT_EQ(data.value("UserName"), "ann@x.com");
                sent << data.value("Data").toList();
            }
        host.frames.clear();
        return sent;
    };
    const auto alert = [](const char *text, bool raise) {
        return QVariant(QVariantMap{{"AlertString", QString::fromLatin1(text)}, {"AlertOperation", raise}});
    };

    view->selectJob(ScheduleJobEditor::Job::Online);
    ASSERT_TRUE(view->saveSchedule());
    EXPECT_TRUE(registered().isEmpty()) << "an ordinary account registers nothing";

    registers = true;
    // No status file and no job: the missing schedule is raised, with the desktop box turned off.
    QCheckBox *desktop = nullptr;
    for (QCheckBox *box : view->findChildren<QCheckBox *>())
        if (box->text().contains("desktop"))
            desktop = box;
    ASSERT_NE(desktop, nullptr);
    desktop->click();
    ASSERT_TRUE(view->saveSchedule());
    EXPECT_EQ(registered(), (QList<QVariantList>{{alert("Show desktop notification option is not selected", !desktop->isChecked()),
                                                  alert("There are no scheduled jobs", true)}}));

    // The console shows 203 and a job now exists: it is cleared; the desktop change was sent once.
    ASSERT_TRUE(PropertyList::write(status, QVariantMap{{"AlertsArray", QVariantList{201, 203}}}));
    for (int day = 0; day < 7; ++day)
        view->dayBox(day)->setChecked(true);
    ASSERT_TRUE(view->saveSchedule());
    EXPECT_EQ(registered(), (QList<QVariantList>{{alert("There are no scheduled jobs", false)}}));

    // Nothing to say: nothing is sent.
    ASSERT_TRUE(PropertyList::write(status, QVariantMap{{"other", 1}}));
    ASSERT_TRUE(view->saveSchedule());
    EXPECT_TRUE(registered().isEmpty());
}

} // namespace

namespace {

TEST_F(SchedulerViewTest, TheManageJobsLinkAsksARunningMonitorOrLeavesItARequestAndStartsIt)
{
    bool running = true;
    int launches = 0;
    SchedulerController::Options options = annTabOptions(path);
    options.monitorRunning = [&] { return running; };
    options.launchMonitor = [&] { ++launches; };
    view = std::make_unique<SchedulerController>(host, options);
    const QString request = QVSupportFileManager::idFileManager()->pathForApplicationFile(
                                ApplicationFile::ApplicationUserFolderPath) +
                            QStringLiteral("/viewManageScheduleJobs");
    QFile::remove(request);

    view->viewManageScheduleJobs();
    EXPECT_EQ(host.posted, QStringList{QStringLiteral("ManageScheduledJobsNotification")});
    EXPECT_FALSE(QFileInfo::exists(request));
    EXPECT_EQ(launches, 0);

    running = false;
    view->viewManageScheduleJobs();
    EXPECT_EQ(host.posted.size(), 1);
    QFile file(request);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArrayLiteral("viewManageScheduleJobs"));
    EXPECT_EQ(launches, 1);
    file.remove();
}

} // namespace

namespace {

// The tab over a schedule file in which jobs run; the views' stop and the sidebar are recorded.
class RunningScheduleTest : public SchedulerViewTest {
protected:
    void SetUp() override
    {
        RecordingHost::ensureApplication();
        tab = std::make_unique<QVTabViewController>();
        host.tab = tab.get();
        SchedulerController::Options options = annTabOptions(path);
        options.stopScheduledJob = [this](const QuarvelScheduleItem &item) {
            stopped << item.quarvelUserName();
            return stopReceived;
        };
        options.monitorRunning = [] { return true; };
        options.clock = [] { return QDateTime(QDate(2026, 3, 9), QTime(10, 15, 20)); };
        view = std::make_unique<SchedulerController>(host, options);
    }
    static QuarvelScheduleItem job(const char *user, qint32 status, qint32 frequency, qint32 backupType = 0)
    {
        QuarvelScheduleItem item;
        item.setUsername(QString::fromLatin1(user));
        item.setQuarvelUserName(QString::fromLatin1(user).section(": ", 0, 0));
        item.setStatus(status);
        item.setFrequency(frequency);
        item.setBackupType(backupType);
        item.setSelectedDaysForSchedule({0, 1, 2, 3, 4, 5, 6});
        item.setScheduleTime(QDateTime(QDate(2026, 3, 9), QTime(9, 0)));
        return item;
    }
    QByteArray state() const
    {
        QFile file(
            QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::SchedulerState));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::unique_ptr<QVTabViewController> tab;
    QStringList stopped;
    bool stopReceived = true;
};

// A stop the engine did not receive is said at once, after the question that led to it; a
// received one says nothing more.
TEST_F(RunningScheduleTest, AStopTheEngineDidNotReceiveIsSaidAtOnce)
{
    for (const bool received : {true, false}) {
        SCOPED_TRACE(received ? "received" : "not received");
        ASSERT_TRUE(
            QuarvelScheduleFile(path).write({job("ann@x.com: alice", 1, QuarvelScheduleItem::Daily)}));
        view->selectJob(ScheduleJobEditor::Job::Online);
        stopReceived = received;
        host.alerts.clear();
        host.answers = {1, 1};
        view->startImmediately()->click();
        ASSERT_EQ(host.alerts.size(), received ? 1 : 2) << host.alerts.join(" | ").toStdString();
        EXPECT_EQ(host.alerts.first(),
                  "Scheduled job is in progress. Would you like to stop it and start an immediate backup?");
        if (!received) {
            EXPECT_TRUE(host.alerts.last().startsWith("The scheduled job could not be stopped: the backup "
                                                      "service is not running or cannot be reached."))
                << host.alerts.last().toStdString();
        }
    }
}

// The question in a real box: Escape and the close box answer "No" and neither stop the job nor touch
// the files.
TEST_F(RunningScheduleTest, StopItAndStartAnImmediateBackupTakesOnlyAClickOnYes)
{
    QVMessageBoxPresenter desktop(view.get());
    host.desktop = &desktop;
    using Way = DesktopAlertUser::Way;
    for (const Way way : {Way::Escape, Way::CloseBox, Way::Click}) {
        SCOPED_TRACE(int(way));
        const bool stop = way == Way::Click;
        const QString button = stop ? QStringLiteral("Yes") : QStringLiteral("No");
        ASSERT_TRUE(QuarvelScheduleFile(path).write({job("ann@x.com: alice", 1, QuarvelScheduleItem::Daily)}));
        view->selectJob(ScheduleJobEditor::Job::Online);
        DesktopAlertUser user;
        QStringList stoppedWhileOpen{"unset"};
        QByteArray stateWhileOpen = "unset";
        user.answerNext(way, button, [&] {
            stoppedWhileOpen = stopped;
            stateWhileOpen = state();
        });
        view->startImmediately()->click();
        ASSERT_TRUE(user.shown);
        EXPECT_TRUE(user.message.contains(
            "Scheduled job is in progress. Would you like to stop it and start an immediate backup?"))
            << user.message.toStdString();
        EXPECT_FALSE(user.stayedOpen);
        EXPECT_EQ(user.answered, button);
        EXPECT_TRUE(stoppedWhileOpen.isEmpty());
        EXPECT_TRUE(stateWhileOpen.isEmpty());
        EXPECT_EQ(stopped, stop ? QStringList{"ann@x.com"} : QStringList{});
        EXPECT_EQ(state(), stop ? QByteArray("3") : QByteArray());
        EXPECT_EQ(items().size(), stop ? 2 : 1);
    }
    host.desktop = nullptr;
}

TEST_F(RunningScheduleTest, StartingImmediatelyWhileTheJobRunsAsksThenStopsIt)
{
    ASSERT_TRUE(QuarvelScheduleFile(path).write({job("ann@x.com: alice", 1, QuarvelScheduleItem::Daily)}));
    view->selectJob(ScheduleJobEditor::Job::Online);
    ASSERT_TRUE(view->dayBox(3)->isChecked());

    host.answers = {0};
    view->startImmediately()->click();
    EXPECT_FALSE(view->startImmediately()->isChecked()) << "No: the controls come from the file again";
    EXPECT_TRUE(view->dayBox(3)->isChecked());
    EXPECT_TRUE(stopped.isEmpty());
    EXPECT_TRUE(state().isEmpty());

    host.answers = {1};
    view->startImmediately()->click();
    EXPECT_EQ(host.alerts.last(),
              "Scheduled job is in progress. Would you like to stop it and start an immediate backup?");
    EXPECT_EQ(state(), "3");
    EXPECT_TRUE(QVSupportFileManager::idFileManager()
                    ->pathForApplicationFile(ApplicationFile::SchedulerState)
                    .startsWith(bundle.home() + "/"))
        << "the state file is the user's own, where the engine looks for this profile";
    EXPECT_EQ(stopped, QStringList{"ann@x.com"});
    EXPECT_TRUE(host.posted.contains("ScheduleProgress"));
    // The stopped job keeps its schedule; the run now waits beside it.
    ASSERT_EQ(items().size(), 2);
    EXPECT_EQ(items().first(), job("ann@x.com: alice", 1, QuarvelScheduleItem::Daily));
    EXPECT_EQ(items().last().frequency(), QuarvelScheduleItem::Immediate);
    EXPECT_EQ(items().last().status(), QuarvelScheduleItem::NotStarted);
    EXPECT_TRUE(view->startImmediately()->isChecked());
    EXPECT_TRUE(view->dayBox(3)->isChecked());
    EXPECT_FALSE(view->isDirtyWindow());

    // The run now starts, and the user unticks the box: asked, then only that run stops and goes.
    QList<QuarvelScheduleItem> both = items();
    both[0].setStatus(0);
    both[1].setStatus(1);
    ASSERT_TRUE(QuarvelScheduleFile(path).write(both));
    view->selectJob(ScheduleJobEditor::Job::Online);
    host.answers = {1};
    view->startImmediately()->click();
    EXPECT_EQ(host.alerts.last(), "Scheduled job is in progress. Would you like to stop it and delete the job?");
    EXPECT_EQ(stopped.size(), 2);
    ASSERT_EQ(items().size(), 1);
    EXPECT_EQ(items().first().frequency(), QuarvelScheduleItem::Daily) << "the daily job stays";
    EXPECT_FALSE(view->startImmediately()->isChecked());
    EXPECT_TRUE(view->dayBox(3)->isChecked());
}

// The start-immediately box runs the shown job now and keeps the user's schedule: the run is a
// one-off item beside the job's own, which keeps its kind, days and time.
TEST_F(RunningScheduleTest, StartingImmediatelyKeepsTheJobsScheduleAndAddsAOneOff)
{
    struct Case {
        const char *name;
        qint32 frequency;
        QList<qint32> days;
    };
    const Case cases[] = {
        {"Monday, Wednesday and Friday", QuarvelScheduleItem::SelectedDays, {1, 3, 5}},
        {"daily", QuarvelScheduleItem::Daily, {0, 1, 2, 3, 4, 5, 6}},
        {"hourly", QuarvelScheduleItem::Hourly, {}},
        {"monthly", QuarvelScheduleItem::Monthly, {}},
        {"week days", QuarvelScheduleItem::Weekdays, {1, 2, 3, 4, 5}},
    };
    const QDateTime clock(QDate(2026, 3, 9), QTime(10, 15, 20));
    for (const Case &c : cases) {
        QuarvelScheduleItem recurring = job("ann@x.com: alice", 0, c.frequency);
        recurring.setSelectedDaysForSchedule(c.days);
        recurring.setScheduleTime(QDateTime(QDate(2026, 3, 11), QTime(21, 30)));
        const QuarvelScheduleItem other = job("bob@x.com: alice", 0, QuarvelScheduleItem::Daily);
        ASSERT_TRUE(QuarvelScheduleFile(path).write({recurring, other}));
        view->selectJob(ScheduleJobEditor::Job::Online);
        const QList<qint32> shown = ScheduleJobEditor::shownDays(recurring);

        view->startImmediately()->click();
        EXPECT_TRUE(view->timePicker()->isEnabled()) << c.name << ": the time is still the job's";
        EXPECT_EQ(view->timePicker()->time(), QTime(21, 30)) << c.name;
        ASSERT_TRUE(view->saveSchedule()) << c.name;
        QList<QuarvelScheduleItem> saved = items();
        ASSERT_EQ(saved.size(), 3) << c.name;
        EXPECT_EQ(saved.at(0).frequency(), c.frequency) << c.name;
        EXPECT_EQ(saved.at(0).selectedDaysForSchedule(), c.days) << c.name;
        EXPECT_EQ(saved.at(0).scheduleTime(), recurring.scheduleTime()) << c.name;
        EXPECT_EQ(saved.at(1), other) << c.name;
        const QuarvelScheduleItem &now = saved.at(2);
        EXPECT_EQ(now.frequency(), QuarvelScheduleItem::Immediate) << c.name;
        EXPECT_EQ(now.status(), QuarvelScheduleItem::NotStarted) << c.name;
        EXPECT_EQ(now.scheduleTime(), clock) << c.name;
        EXPECT_EQ(now.username(), recurring.username()) << c.name;
        EXPECT_EQ(now.backupType(), 0) << c.name;

        // Shown again: the box on and the job's days; a second save adds no second run.
        view->selectJob(ScheduleJobEditor::Job::Online);
        EXPECT_TRUE(view->startImmediately()->isChecked()) << c.name;
        for (qint32 day : shown)
            EXPECT_TRUE(view->dayBox(day)->isChecked()) << c.name << " day " << day;
        ASSERT_TRUE(view->saveSchedule()) << c.name;
        EXPECT_EQ(items().size(), 3) << c.name;

        // The engine ran it and took it away: the job is as the user set it.
        saved.removeLast();
        ASSERT_TRUE(QuarvelScheduleFile(path).write(saved));
        view->selectJob(ScheduleJobEditor::Job::Online);
        EXPECT_FALSE(view->startImmediately()->isChecked()) << c.name;
        EXPECT_EQ(items().first().frequency(), c.frequency) << c.name;
    }

    // Ticked, then unticked before the run started: the save takes only the run away.
    QuarvelScheduleItem daily = job("ann@x.com: alice", 0, QuarvelScheduleItem::Daily);
    ASSERT_TRUE(QuarvelScheduleFile(path).write({daily}));
    view->selectJob(ScheduleJobEditor::Job::Online);
    view->startImmediately()->click();
    ASSERT_TRUE(view->saveSchedule());
    ASSERT_EQ(items().size(), 2);
    view->startImmediately()->click();
    ASSERT_TRUE(view->saveSchedule());
    ASSERT_EQ(items().size(), 1);
    EXPECT_EQ(items().first().frequency(), QuarvelScheduleItem::Daily);
}

// Turning the daily box off while the job runs asks first; No keeps the job and its days.
TEST_F(RunningScheduleTest, TheDailyBoxOffWhileTheJobRunsAsksBeforeStoppingIt)
{
    for (const int answer : {0, 1}) {
        SCOPED_TRACE(answer ? "Yes" : "No");
        stopped.clear();
        QFile::remove(
            QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::SchedulerState));
        ASSERT_TRUE(QuarvelScheduleFile(path).write({job("ann@x.com: alice", 1, QuarvelScheduleItem::Daily)}));
        view->selectJob(ScheduleJobEditor::Job::Online);
        ASSERT_TRUE(view->dailyBox()->isChecked());
        host.answers = {answer};
        view->dailyBox()->click();
        EXPECT_EQ(host.alerts.last(), "Scheduled job is in progress. Would you like to stop it and delete the job?");
        EXPECT_EQ(view->dailyBox()->isChecked(), answer == 0);
        EXPECT_EQ(view->dayBox(3)->isChecked(), answer == 0);
        EXPECT_EQ(stopped, answer ? QStringList{"ann@x.com"} : QStringList{});
        EXPECT_EQ(state(), answer ? QByteArray("3") : QByteArray());
    }
}

TEST_F(RunningScheduleTest, StartingImmediatelyBesideOtherRunningJobs)
{
    // Another account's local job runs: no question; the online job becomes immediate, started now.
    ASSERT_TRUE(QuarvelScheduleFile(path).write({job("bob@x.com: alice", 1, QuarvelScheduleItem::Daily, 1)}));
    view->selectJob(ScheduleJobEditor::Job::Online);
    view->startImmediately()->click();
    EXPECT_TRUE(host.alerts.isEmpty());
    EXPECT_EQ(view->timePicker()->time(), QTime(10, 15, 20));
    EXPECT_FALSE(view->timePicker()->isEnabled());
    ASSERT_TRUE(view->saveSchedule());
    ASSERT_EQ(items().size(), 2);
    EXPECT_EQ(items().last().frequency(), QuarvelScheduleItem::Immediate);
    EXPECT_TRUE(stopped.isEmpty());

    // Own job of this kind runs but was changed meanwhile: not stopped, the tab refuses instead.
    QuarvelScheduleItem changed = job("ann@x.com: alice", 1, QuarvelScheduleItem::Daily);
    changed.setModified(1);
    ASSERT_TRUE(QuarvelScheduleFile(path).write({changed}));
    view->selectJob(ScheduleJobEditor::Job::Online);
    view->startImmediately()->click();
    ASSERT_EQ(host.alerts.size(), 1);
    EXPECT_EQ(host.alerts.first(),
              "A scheduled job is already in progress, hence the immediate backup can not be processed.");
    EXPECT_FALSE(view->startImmediately()->isChecked());
    EXPECT_TRUE(stopped.isEmpty());
    EXPECT_TRUE(state().isEmpty());
}

TEST_F(RunningScheduleTest, ChangingTheDaysOrTimeOfTheRunningJobAsksAndInterruptsIt)
{
    ASSERT_TRUE(QuarvelScheduleFile(path).write({job("ann@x.com: alice", 1, QuarvelScheduleItem::Daily)}));
    view->selectJob(ScheduleJobEditor::Job::Online);
    host.answers = {0};
    view->dayBox(3)->click();
    EXPECT_TRUE(view->dayBox(3)->isChecked()) << "No keeps the running job as the file has it";
    EXPECT_TRUE(stopped.isEmpty());
    host.answers = {1};
    view->dayBox(3)->click();
    EXPECT_TRUE(host.alerts.last().startsWith("Scheduled job is in progress. Modifying the Scheduler parameters"));
    EXPECT_FALSE(view->dayBox(3)->isChecked());
    EXPECT_EQ(state(), "3");
    EXPECT_EQ(stopped, QStringList{"ann@x.com"});
    EXPECT_TRUE(view->isDirtyWindow());

    // A new start time asks the same once the picker's editing ends.
    host.answers = {0};
    view->timePicker()->setTime(QTime(11, 0));
    Q_EMIT view->timePicker()->editingFinished();
    EXPECT_EQ(view->timePicker()->time(), QTime(9, 0)) << "No: the time from the file";
    EXPECT_EQ(stopped.size(), 1);
    host.answers = {1};
    view->timePicker()->setTime(QTime(11, 0));
    Q_EMIT view->timePicker()->editingFinished();
    EXPECT_EQ(stopped.size(), 2);
    EXPECT_EQ(view->timePicker()->time(), QTime(11, 0));
    Q_EMIT view->timePicker()->editingFinished();
    EXPECT_EQ(stopped.size(), 2) << "an unchanged time asks nothing";
}

TEST_F(RunningScheduleTest, TheSidebarShowsTheNextEventOrTheRunningJob)
{
    ASSERT_TRUE(QuarvelScheduleFile(path).write({job("ann@x.com: alice", 0, QuarvelScheduleItem::Daily)}));
    view->onLoginSuccessForUser("ann@x.com");
    EXPECT_TRUE(view->isDisplayTimerRunning());
    view->displayNextSchedule();
    EXPECT_EQ(tab->mSchedulerMiniHeading->text(), "Next Scheduled Event");
    EXPECT_EQ(tab->mNextScheduleLabel->text(), items().first().scheduleTimeStringForNextSchedule());
    EXPECT_TRUE(tab->mSchedulerHeaderButton->isEnabled());

    ASSERT_TRUE(QuarvelScheduleFile(path).write({job("bob@x.com: alice", 1, QuarvelScheduleItem::Daily)}));
    view->displayNextSchedule();
    EXPECT_EQ(tab->mSchedulerMiniHeading->text(), "Scheduled backup is in progress...");
    EXPECT_EQ(tab->mSchedulerMiniHeading->toolTip(), "Scheduled backup is in progress for the account 'bob@x.com: alice'.");
    EXPECT_EQ(tab->mNextScheduleLabel->text(), "Show progress details");

    view->stopSchduleTimer();
    EXPECT_FALSE(view->isDisplayTimerRunning());
}

// A new account's first schedule: the online job every day, desktop notices and missed runs on, no
// cut-off; the engine's console hears of it. A user who has a schedule keeps it as it is.
TEST_F(SchedulerViewTest, ANewAccountGetsItsDefaultScheduleOnce)
{
    view->createDefaultSchedule();
    ASSERT_EQ(items().size(), 1);
    const QuarvelScheduleItem item = items().first();
    EXPECT_EQ(item.backupType(), 0);
    EXPECT_EQ(item.frequency(), 2);
    EXPECT_EQ(item.username(), QStringLiteral("ann@x.com: alice"));
    for (int day = 0; day < 7; ++day)
        EXPECT_TRUE(view->dayBox(day)->isChecked()) << day;
    EXPECT_EQ(view->timePicker()->time(), item.scheduleTime().time());
    const QVariantMap details =
        PropertyList::readDictionary(ScheduleNotificationFiles::notificationDetailsPath("ann@x.com"));
    EXPECT_EQ(details.value("desktopNotfnState").toInt(), 1);
    EXPECT_EQ(details.value("startMissedJobState").toInt(), 1);
    EXPECT_EQ(details.value("emailEnableState").toInt(), 0);
    const QVariantMap cutOff =
        PropertyList::readDictionary(ScheduleNotificationFiles::cutOffPath("ann@x.com"));
    EXPECT_FALSE(cutOff.value("EnableCutoffTimeKey").toBool());
    EXPECT_EQ(cutOff.value("CutoffTimeKey").toDateTime().toLocalTime().time(), QTime(5, 0));
    EXPECT_EQ(host.channels, QStringList{QStringLiteral("Scheduler")});

    view->timePicker()->setTime(QTime(22, 15));
    ASSERT_TRUE(view->saveSchedule());
    view->createDefaultSchedule();
    ASSERT_EQ(items().size(), 1);
    EXPECT_EQ(items().first().scheduleTime().time(), QTime(22, 15));
    EXPECT_EQ(view->timePicker()->time(), QTime(22, 15));
}

// Closing the main window writes the shown job's notification controls, but only controls that
// were filled from this account's files, never the cut-off, and never a bad address.
TEST_F(SchedulerViewTest, ClosingWritesOnlyNotificationControlsShownForThisAccount)
{
    QString account = QStringLiteral("ann@x.com");
    SchedulerController::Options options = annTabOptions(path);
    options.account = [&account] {
        return ScheduleJobEditor::Account{account, account, "alice", "scrambled", "127.0.0.1", "", true};
    };
    SchedulerController tab(host, options);
    const QString details = ScheduleNotificationFiles::notificationDetailsPath("ann@x.com");
    const QString cutOff = ScheduleNotificationFiles::cutOffPath("ann@x.com");
    tab.selectJob(ScheduleJobEditor::Job::Local);
    tab.sendEmail()->setChecked(true);
    tab.emails()->setText("ann@x.com");
    tab.cutOffTime()->setTime(QTime(6, 30));
    const QVariantMap cutOffBefore = PropertyList::readDictionary(cutOff);

    account = QStringLiteral("bob@x.com"); // another account signed in since the controls were filled
    tab.writeNotificationDetails();
    EXPECT_FALSE(QFileInfo::exists(details));
    EXPECT_FALSE(QFileInfo::exists(ScheduleNotificationFiles::notificationDetailsPath("bob@x.com")));

    account = QStringLiteral("ann@x.com");
    tab.emails()->setText("not an address");
    tab.writeNotificationDetails();
    EXPECT_FALSE(QFileInfo::exists(details));

    tab.emails()->setText("ann@x.com");
    tab.writeNotificationDetails();
    EXPECT_EQ(PropertyList::readDictionary(details).value("emailEnableStateOfLocal").toInt(), 1);
    EXPECT_EQ(PropertyList::readDictionary(cutOff), cutOffBefore);
}

TEST_F(SchedulerViewTest, NotificationAndCutOffSettingsGoToTheirFiles)
{
    const QString details = ScheduleNotificationFiles::notificationDetailsPath("ann@x.com");
    const QString cutOff = ScheduleNotificationFiles::cutOffPath("ann@x.com");
    view->selectJob(ScheduleJobEditor::Job::Local);
    for (int day = 0; day < 7; ++day)
        view->dayBox(day)->setChecked(true);
    view->sendEmail()->setChecked(true);
    view->emails()->setText("ann@x.com;bob@y.org");
    ASSERT_TRUE(view->saveSchedule());
    EXPECT_EQ(view->emails()->text(), "ann@x.com,bob@y.org");
    // The first save makes the file and stores what the tab shows at once, not at the next save.
    const QVariantMap first = PropertyList::readDictionary(details);
    EXPECT_EQ(first.value("emailEnableStateOfLocal").toInt(), 1);
    EXPECT_EQ(first.value("emailIDsOfLocal").toString(), "ann@x.com,bob@y.org");
    EXPECT_EQ(first.value("emailEnableState").toInt(), 0) << "the online job's keys keep their creation values";

    // Cancel leaves the cut-off off, the tab still changed.
    host.answers = {0};
    view->cutOff()->click();
    EXPECT_FALSE(view->cutOff()->isChecked());
    EXPECT_TRUE(view->isDirtyWindow());
    host.answers = {1};
    view->cutOffTime()->setTime(QTime(6, 30));
    view->cutOff()->click();
    EXPECT_TRUE(host.alerts.last().startsWith("You have set '06:30:00' as the cut-off time"));
    view->sendEmail()->setChecked(true);
    view->emails()->setText("ann@x.com,bob@y.org");
    view->notifyMe(1)->setChecked(true);
    ASSERT_TRUE(view->saveSchedule());
    const QVariantMap saved = PropertyList::readDictionary(details);
    EXPECT_EQ(saved.value("emailEnableStateOfLocal").toInt(), 1);
    EXPECT_EQ(saved.value("emailIDsOfLocal").toString(), "ann@x.com,bob@y.org");
    EXPECT_EQ(saved.value("notifyMeOfLocal").toInt(), 1);
    EXPECT_EQ(
        PropertyList::readDictionary(cutOff).value("LocalCutoffTimeKey").toDateTime().toLocalTime().time(),
        QTime(6, 30));

    // Shown again from the files; the online job offers an e-mail-like account name as the address.
    view->selectJob(ScheduleJobEditor::Job::Online);
    EXPECT_FALSE(view->sendEmail()->isChecked());
    EXPECT_EQ(view->emails()->text(), "ann@x.com");
    EXPECT_FALSE(view->emails()->isEnabled());
    view->selectJob(ScheduleJobEditor::Job::Local);
    EXPECT_TRUE(view->sendEmail()->isChecked());
    EXPECT_TRUE(view->notifyMe(1)->isChecked());
    EXPECT_TRUE(view->cutOff()->isChecked());
    EXPECT_EQ(view->cutOffTime()->time(), QTime(6, 30));
}

// Only the cut-off's time of day is read back, so a time set on a day whose clock skips it (Los
// Angeles, 2026-03-08, 02:00-02:59) or shows it twice (2026-11-01, 01:00-01:59) still cuts off at
// the chosen time on the days after.
TEST_F(SchedulerViewTest, ACutOffSetOnADaylightSavingDayKeepsTheChosenTime)
{
    const LocalZone zone("America/Los_Angeles");
    const struct {
        const char *name;
        QDateTime now;
        QTime cut;
    } cases[] = {
        {"skipped hour", QDateTime(QDate(2026, 3, 8), QTime(10, 0), QTimeZone(-7 * 3600)), QTime(2, 30)},
        {"hour shown twice", QDateTime(QDate(2026, 11, 1), QTime(10, 0), QTimeZone(-8 * 3600)), QTime(1, 30)},
        {"plain day", QDateTime(QDate(2026, 3, 9), QTime(10, 0), QTimeZone(-7 * 3600)), QTime(2, 30)},
    };
    const QString cutOff = ScheduleNotificationFiles::cutOffPath("ann@x.com");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        QFile::remove(cutOff);
        SchedulerController::Options options = annTabOptions(path);
        options.clock = [now = c.now] { return now.toLocalTime(); };
        SchedulerController tab(host, options);
        tab.selectJob(ScheduleJobEditor::Job::Local);
        tab.dailyBox()->click();
        tab.cutOffTime()->setTime(c.cut);
        host.answers = {1};
        tab.cutOff()->click();
        ASSERT_TRUE(tab.cutOff()->isChecked());
        ASSERT_TRUE(tab.saveSchedule());

        const auto stored =
            ScheduleNotificationFiles::readCutOff(cutOff, ScheduleNotificationFiles::Local, c.now);
        ASSERT_TRUE(stored.has_value());
        EXPECT_TRUE(stored->enabled);
        const QString cut = c.cut.toString(Qt::ISODate);
        EXPECT_EQ(stored->time.toLocalTime().time().toString(Qt::ISODate), cut)
            << qPrintable(stored->time.toUTC().toString(Qt::ISODate));

        SchedulerController again(host, options);
        again.selectJob(ScheduleJobEditor::Job::Local);
        EXPECT_TRUE(again.cutOff()->isChecked());
        EXPECT_EQ(again.cutOffTime()->time().toString(Qt::ISODate), cut);
    }
}

} // namespace

namespace {

// The desktop box shows the monitor's rule: the job's notices appear unless the box was saved off,
// so a file or key never saved shows it ticked.
TEST_F(SchedulerViewTest, TheDesktopBoxIsTickedUnlessNoticesWereSavedOff)
{
    const QString details = ScheduleNotificationFiles::notificationDetailsPath("ann@x.com");
    QDir().mkpath(QFileInfo(details).path());
    const struct {
        const char *what;
        std::optional<QVariantMap> file;
        bool ticked;
    } cases[] = {
        {"no file", std::nullopt, true},
        {"no desktop key", QVariantMap{{"emailEnableState", 1}, {"emailIDs", "a@b.cd"}}, true},
        {"saved off", QVariantMap{{"desktopNotfnState", 0}}, false},
        {"saved on", QVariantMap{{"desktopNotfnState", 1}}, true},
    };
    for (const auto &c : cases) {
        QFile::remove(details);
        if (c.file) {
            ASSERT_TRUE(PropertyList::write(details, *c.file));
        }
        view->selectJob(ScheduleJobEditor::Job::Local);
        view->selectJob(ScheduleJobEditor::Job::Online);
        EXPECT_EQ(view->desktopNotification()->isChecked(), c.ticked) << c.what;
    }
}

TEST_F(SchedulerViewTest, TheNetworkDriveJobIsDerivedOnceFromTheOnlineJob)
{
    QuarvelScheduleItem online;
    online.setUsername("ann@x.com: alice");
    online.setQuarvelUserName("ann@x.com");
    online.setFrequency(QuarvelScheduleItem::SelectedDays);
    online.setSelectedDaysForSchedule({1, 3});
    online.setStatus(QuarvelScheduleItem::InProgress);
    online.setBackupType(0);
    QuarvelScheduleItem local = online;
    local.setBackupType(1);
    ASSERT_TRUE(QuarvelScheduleFile(path).write({online, local}));
    const QString details = ScheduleNotificationFiles::notificationDetailsPath("ann@x.com");
    const QString cutOff = ScheduleNotificationFiles::cutOffPath("ann@x.com");
    QDir().mkpath(QFileInfo(details).path());
    ASSERT_TRUE(PropertyList::write(details, QVariantMap{{"emailEnableState", 1}, {"emailIDs", "a@b.cd"},
                                                         {"notifyMe", 1}, {"desktopNotfnState", 0},
                                                         {"startMissedJobState", 0}}));
    const QDateTime nine(QDate(2026, 3, 9), QTime(21, 0));
    ASSERT_TRUE(PropertyList::write(cutOff, QVariantMap{{"EnableCutoffTimeKey", true}, {"CutoffTimeKey", nine}}));

    view->setNetworkDriveScheduleDuringOverInstallation();
    ASSERT_EQ(items().size(), 3);
    const QuarvelScheduleItem twin = items().last();
    EXPECT_EQ(twin.backupType(), 2);
    EXPECT_EQ(twin.selectedDaysForSchedule(), (QList<qint32>{1, 3}));
    EXPECT_EQ(twin.status(), QuarvelScheduleItem::NotStarted);
    const QVariantMap file = PropertyList::readDictionary(details);
    EXPECT_EQ(file.value("emailEnableStateOfNetworkDrive").toInt(), 1);
    EXPECT_EQ(file.value("emailIDsOfNetworkDrive").toString(), "a@b.cd");
    EXPECT_EQ(file.value("notifyMeOfNetworkDrive").toInt(), 1);
    EXPECT_EQ(file.value("desktopNotfnState").toInt(), 0);
    EXPECT_EQ(file.value("startMissedJobState").toInt(), 1);
    const QVariantMap cut = PropertyList::readDictionary(cutOff);
    EXPECT_TRUE(cut.value("NetworkDriveEnableCutoffTimeKey").toBool());
    EXPECT_EQ(cut.value("NetworkDriveCutoffTimeKey").toDateTime(), nine);

    // With a network-drive job in place no file changes.
    ASSERT_TRUE(PropertyList::write(details, QVariantMap{{"emailEnableState", 0}}));
    view->setNetworkDriveScheduleDuringOverInstallation();
    EXPECT_EQ(items().size(), 3);
    EXPECT_EQ(PropertyList::readDictionary(details), (QVariantMap{{"emailEnableState", 0}}));
}

} // namespace

namespace {

TEST_F(SchedulerViewTest, TheNotifyMeHelpNamesTheFailurePercentageWhileReportsAreOn)
{
    const QString settings =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::AppDefaultSettings);
    QDir().mkpath(QFileInfo(settings).path());
    ASSERT_TRUE(PropertyList::write(settings, QVariantMap{{"ann@x.com", QVariantMap{{"NotifyFaiulreValue", 7}}}}));
    view->selectJob(ScheduleJobEditor::Job::Online);
    EXPECT_TRUE(view->notifyHelp()->toolTip().isEmpty()) << "reports are off";
    view->sendEmail()->click();
    EXPECT_TRUE(view->emails()->isEnabled());
    EXPECT_EQ(view->notifyHelp()->toolTip(),
              QString::fromUtf8("On selecting this option, Quarvel will notify your backup as \u2018Failure\u2019 if the "
                                "number of files failed for backup is more than  7% of the total files backed up."));
}

} // namespace

TEST_F(RunningScheduleTest, AnAccountsSchedulesLeaveTheFileForThisUserOrForEveryUserAfterAnAdoption)
{
    const QuarvelScheduleItem mine = job("ann@x.com: alice", 1, QuarvelScheduleItem::Daily);
    const QuarvelScheduleItem mineLocal = job("ann@x.com: alice", 0, QuarvelScheduleItem::Daily, 1);
    const QuarvelScheduleItem otherUser = job("ann@x.com: bert", 1, QuarvelScheduleItem::Daily);
    const QuarvelScheduleItem otherAccount = job("bob@x.com: alice", 0, QuarvelScheduleItem::Daily);

    // Deleted schedules: every item of the account goes; only this user's running one is stopped.
    ASSERT_TRUE(QuarvelScheduleFile(path).write({mine, otherAccount, mineLocal, otherUser}));
    view->removeAllScheduleJobsOfUser("ann@x.com");
    EXPECT_EQ(items(), (QList<QuarvelScheduleItem>{otherAccount}));
    EXPECT_EQ(stopped, QStringList{"ann@x.com"});

    // Adopted computer: every profile's items of the account go, nothing is stopped.
    stopped.clear();
    ASSERT_TRUE(QuarvelScheduleFile(path).write({mine, otherAccount, otherUser}));
    view->removeAllSchJobFromAllProfileForAUserFromPlist("ann@x.com");
    EXPECT_EQ(items(), (QList<QuarvelScheduleItem>{otherAccount}));
    EXPECT_TRUE(stopped.isEmpty());
}
