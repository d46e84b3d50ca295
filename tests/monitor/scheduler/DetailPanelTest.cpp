#include "monitor/scheduler/MonitorSchedulerController.h"
#include "monitor/scheduler/ScheduleDetailPanel.h"
#include "monitor/scheduler/ScheduleEditSheet.h"
#include "monitor/scheduler/SchedulerListWindow.h"

#include "tests/support/LocalZone.h"
#include "tests/support/QtPrinters.h"
#include "tests/monitor/scheduler/SchedulerTestApp.h"
#include "tests/monitor/scheduler/ScheduleEditSheetTestAccess.h"
#include "tests/support/TestBundle.h"
#include "common/platform/DistributedNotificationCenter.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/scheduler/ScheduleNotificationSettings.h"
#include "monitor/scheduler/SchedulerFilePaths.h"
#include "monitor/shell/MonitorAlerts.h"
#include "common/utility/ZPUtilityBase.h"
#include "monitor/views/DayControl.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableWidget>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>
#include <QToolBar>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include <memory>

using Item = QuarvelScheduleItem;

namespace {

struct ScriptedAlerts : MonitorAlerts {
    QStringList windows, questions;
    QList<int> answers; // taken in order; 1 when none is left
    void displayWindowWithAlertMsg(const QString &message) override { windows << message; }
    int ask(const QString &, const QString &message, const QString &, const QString &, Harmless) override
    {
        questions << message;
        return answers.isEmpty() ? 1 : answers.takeFirst();
    }
};

struct NoBus : DistributedNotificationCenter {
    NoBus() : DistributedNotificationCenter(QDBusConnection(QStringLiteral("none"))) {}
    void post(const QString &name, const QVariantMap &) override { posted << name; }
    QStringList posted;
};

const QString kAccount = QStringLiteral("alice");
const QString kConsole = QStringLiteral("tester");

// The scheduler's editors on a signed-in account with a fixed clock (Monday 14 Dec 2026, noon).
class SchedulerEditors : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureSchedulerTestApp();
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Monitor);
        reloadZPLocalizedStringTable();
        QDir().mkpath(QFileInfo(QuarvelScheduleFile::pathForCurrentUser()).absolutePath());
        const QString signIn =
            SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::LastUserLoginDetailsFilePath);
        QDir().mkpath(QFileInfo(signIn).absolutePath());
        PropertyList::write(signIn, QVariantMap{{QStringLiteral("QuarvelUsername"), kAccount},
                                                {QStringLiteral("Username"), kAccount}});
        SchedulerHost host;
        host.sendCoreOperation = [this](int action) { actions << action; };
        host.alerts = &alerts;
        host.notifications = &bus;
        host.consoleUser = kConsole;
        host.now = [this] { return clock; };
        controller = std::make_unique<MonitorSchedulerController>(host);
        panel = std::make_unique<ScheduleDetailPanel>(controller.get());
    }

    void TearDown() override
    {
        panel.reset();
        controller.reset();
        bundle.reset();
        reloadZPLocalizedStringTable();
    }

    static Item job(qint32 frequency, QList<qint32> days = {}, qint32 status = Item::NotStarted,
                    const QString &account = kAccount)
    {
        Item item;
        item.setUsername(account + QStringLiteral(": ") + kConsole);
        item.setQuarvelUserName(account);
        item.setProfileName(kConsole);
        item.setFrequency(frequency);
        item.setSelectedDaysForSchedule(days);
        item.setScheduleTime(QDateTime(QDate(2026, 12, 14), QTime(20, 0)));
        item.setStatus(status);
        return item;
    }

    // A host without the engine's link whose programs started are recorded.
    SchedulerHost hostRecordingStarts(QStringList &started)
    {
        SchedulerHost host;
        host.alerts = &alerts;
        host.consoleUser = kConsole;
        host.now = [this] { return clock; };
        host.startDetached = [&started](const QString &program, const QStringList &) {
            started << program;
            return true;
        };
        return host;
    }

    void store(const QList<Item> &items)
    {
        ASSERT_TRUE(controller->scheduleFile().write(items));
        controller->ReloadSchedules();
    }
    QList<Item> stored() const { return controller->scheduleFile().read().value_or(QList<Item>()); }
    QString state() const
    {
        QFile f(SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::SchedulerState));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    void setDays(const QList<int> &days)
    {
        for (int d = 0; d < 7; ++d) {
            if (panel->dayCell(d)->isChecked() != days.contains(d))
                panel->dayCell(d)->click();
        }
    }

    std::unique_ptr<TestBundle> bundle;
    ScriptedAlerts alerts;
    NoBus bus;
    QList<int> actions;
    QDateTime clock{QDate(2026, 12, 14), QTime(12, 0)};
    std::unique_ptr<MonitorSchedulerController> controller;
    std::unique_ptr<ScheduleDetailPanel> panel;
};

} // namespace

TEST_F(SchedulerEditors, PanelDaysDecideTheFrequency)
{
    struct Case {
        QList<int> days;
        qint32 frequency;
    };
    for (const Case &c : {Case{{0, 1, 2, 3, 4, 5, 6}, Item::Daily}, Case{{1, 3, 5}, Item::SelectedDays}}) {
        store({job(Item::SelectedDays, {2})});
        panel->showItem(stored().first());
        setDays(c.days);
        EXPECT_TRUE(panel->isScheduleChanged());
        EXPECT_TRUE(panel->dailyScheduleJobButton()->isChecked());
        panel->saveChanges();
        const QList<Item> items = stored();
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items.first().frequency(), c.frequency);
        EXPECT_EQ(items.first().selectedDaysForSchedule(), QList<qint32>(c.days.cbegin(), c.days.cend()));
        EXPECT_GT(items.first().scheduleTime(), clock) << "the next run lies ahead";
    }
    EXPECT_TRUE(alerts.questions.isEmpty());
}

TEST_F(SchedulerEditors, UntickingTheLastDayOfAnIdleJobRemovesIt)
{
    store({job(Item::SelectedDays, {2}), job(Item::Daily, {}, Item::NotStarted, QStringLiteral("bob"))});
    panel->showItem(stored().first());
    panel->dayCell(2)->click();
    EXPECT_FALSE(panel->dailyScheduleJobButton()->isChecked());
    panel->saveChanges();
    const QList<Item> items = stored();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().quarvelUserName(), QStringLiteral("bob"));
    EXPECT_TRUE(actions.isEmpty());
}

TEST_F(SchedulerEditors, JobThatStartedUnderTheEditsIsReplacedOrKeptByTheAnswer)
{
    // The panel keeps a running job's controls shut; edits begun on an idle job meet the engine
    // starting it when the list refreshes.
    const Item idle = job(Item::SelectedDays, {2});
    Item running = idle;
    running.setStatus(Item::InProgress);
    const auto editWhileItStarts = [&](const QList<int> &days) {
        store({idle});
        panel->showItem(idle);
        setDays(days);
        store({running});
        panel->showItem(running);
        ASSERT_TRUE(panel->isScheduleChanged());
    };
    // "No" keeps the list and the engine untouched and shows the job again.
    alerts.answers = {0};
    editWhileItStarts({2, 4});
    panel->saveChanges();
    EXPECT_EQ(stored(), QList<Item>{running});
    EXPECT_TRUE(actions.isEmpty());
    EXPECT_EQ(panel->getDaysFromUI(), QList<qint32>{2});

    // "Yes": a new job with the new days takes the running one's place, and the engine stops it.
    editWhileItStarts({2, 4});
    panel->saveChanges();
    const QList<Item> items = stored();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().status(), Item::NotStarted);
    EXPECT_EQ(items.first().selectedDaysForSchedule(), (QList<qint32>{2, 4}));
    EXPECT_EQ(items.first().frequency(), Item::SelectedDays);
    EXPECT_EQ(state(), QStringLiteral("3"));
    EXPECT_EQ(actions, QList<int>{3});
    ASSERT_EQ(alerts.questions.size(), 2);
    EXPECT_TRUE(alerts.questions.first().startsWith(QStringLiteral("Scheduled job is in progress. Modifying")));

    // Every day off: asked to stop and delete it.
    actions.clear();
    editWhileItStarts({});
    panel->saveChanges();
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_EQ(actions, QList<int>{3});
    EXPECT_EQ(alerts.questions.last(),
              QStringLiteral("Scheduled job is in progress. Would you like to stop it and delete the job?"));
}

TEST_F(SchedulerEditors, ImmediateChoiceOnARunningJobAsksWithNoAsDefault)
{
    Item running = job(Item::Daily, {}, Item::InProgress);
    store({running});
    // The default answer (1) is "No": nothing changes.
    EXPECT_FALSE(controller->immidiatelyRunSchedule(running, true));
    EXPECT_EQ(stored(), QList<Item>{running});
    EXPECT_EQ(alerts.questions.last(),
              QStringLiteral("Scheduled job is in progress. Would you like to stop it and start an immediate backup?"));
    alerts.answers = {0};
    EXPECT_TRUE(controller->immidiatelyRunSchedule(running, true));
    // The running job is stopped but keeps its schedule; the immediate run is an item of its own.
    ASSERT_EQ(stored().size(), 2);
    EXPECT_EQ(stored().first(), running);
    EXPECT_EQ(stored().last().frequency(), Item::Immediate);
    EXPECT_EQ(stored().last().status(), Item::NotStarted);
    EXPECT_EQ(actions, QList<int>{3});
    // A running immediate job is already what was asked for.
    Item runningNow = job(Item::Immediate, {}, Item::InProgress);
    store({runningNow});
    EXPECT_FALSE(controller->immidiatelyRunSchedule(runningNow, true));
    EXPECT_EQ(alerts.windows.last(),
              QStringLiteral("You already have a scheduled job that has been marked for immediate backup."));
    // Turning it off for an idle job removes the account's job of that kind.
    const Item idle = job(Item::SelectedDays, {3});
    store({idle});
    EXPECT_TRUE(controller->immidiatelyRunSchedule(idle, false));
    EXPECT_TRUE(stored().isEmpty());
}

// Running a job now leaves the user's schedule as it was and adds a one-off run due now.
TEST_F(SchedulerEditors, RunNowKeepsTheRecurringJobAndAddsAOneOff)
{
    struct Case {
        const char *name;
        qint32 frequency;
        QList<qint32> days;
    };
    const Case cases[] = {
        {"Monday, Wednesday and Friday", Item::SelectedDays, {1, 3, 5}},
        {"daily", Item::Daily, {}},
        {"hourly", Item::Hourly, {}},
        {"monthly", Item::Monthly, {}},
        {"once", Item::OneTime, {}},
    };
    for (const Case &c : cases) {
        const Item recurring = job(c.frequency, c.days);
        const Item other = job(Item::Daily, {}, Item::NotStarted, QStringLiteral("bob"));
        store({recurring, other});
        ASSERT_TRUE(controller->immidiatelyRunSchedule(recurring, true)) << c.name;
        const QList<Item> items = stored();
        ASSERT_EQ(items.size(), 3) << c.name;
        EXPECT_EQ(items.at(0), recurring) << c.name << ": the schedule itself is untouched";
        EXPECT_EQ(items.at(1), other) << c.name;
        const Item &now = items.at(2);
        EXPECT_EQ(now.frequency(), Item::Immediate) << c.name;
        EXPECT_EQ(now.status(), Item::NotStarted) << c.name;
        EXPECT_EQ(now.scheduleTime(), clock) << c.name;
        EXPECT_EQ(now.quarvelUserName(), kAccount) << c.name;
        EXPECT_EQ(now.backupType(), recurring.backupType()) << c.name;
        // Asking again while the one-off waits adds no second run.
        ASSERT_TRUE(controller->immidiatelyRunSchedule(recurring, true)) << c.name;
        EXPECT_EQ(stored().size(), 3) << c.name;
    }
}

TEST_F(SchedulerEditors, OlderRunNowSendsTheUserToTheApplication)
{
    QStringList started;
    const SchedulerHost host = hostRecordingStarts(started);
    MonitorSchedulerController older(host);
    // Signed in, but no backup set yet.
    EXPECT_FALSE(older.scheduleImmeadiateBackup());
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started.first(),
              SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::ApplicationExecPath));
    EXPECT_TRUE(alerts.windows.last().startsWith(QStringLiteral("Login to ")));
    EXPECT_TRUE(alerts.windows.last().endsWith(QStringLiteral(" for Mac to configure a backup set")));
    // With a backup set (even an empty one) the immediate job is stored, due at once.
    const QString set = SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::BackupsetPath)
                            .replace(QStringLiteral("%@"), kAccount);
    QDir().mkpath(QFileInfo(set).absolutePath());
    PropertyList::write(set, QVariantList());
    EXPECT_TRUE(older.scheduleImmeadiateBackup());
    ASSERT_EQ(stored().size(), 1);
    EXPECT_EQ(stored().first().frequency(), Item::Immediate);
    EXPECT_EQ(stored().first().scheduleTime(), clock);
    EXPECT_EQ(started.size(), 1);
    // Never signed in.
    QFile::remove(
        SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::LastUserLoginDetailsFilePath));
    EXPECT_FALSE(older.scheduleImmeadiateBackup());
    EXPECT_TRUE(alerts.windows.last().endsWith(QStringLiteral(" using the Quarvel application atleast once")));
    EXPECT_EQ(started.size(), 2);
}

// A sign-in file that names no account once gave jobs of ": <user>", which the engine never runs:
// nothing is saved then, whichever way the job is made, and the user is told to sign in.
TEST_F(SchedulerEditors, AJobWithoutAnAccountIsNotSavedAndTheUserHearsWhy)
{
    QStringList started;
    const SchedulerHost host = hostRecordingStarts(started);
    MonitorSchedulerController scheduler(host);
    const QString set = SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::BackupsetPath)
                            .replace(QStringLiteral("%@"), kAccount);
    QDir().mkpath(QFileInfo(set).absolutePath());
    PropertyList::write(set, QVariantList{QStringLiteral("/home/tester/Documents")});
    SchedulePanelValues weekly;
    weekly.daily = true;
    weekly.days = {1, 3, 5};
    weekly.time = clock.addSecs(3600);
    const std::pair<const char *, std::function<bool()>> ways[] = {
        {"a new job from the panel", [&] { return scheduler.updateSchedulerDetails(std::nullopt, weekly); }},
        {"Backup Now", [&] { return scheduler.backupNow(); }},
        {"the older immediate backup", [&] { return scheduler.scheduleImmeadiateBackup(); }},
    };
    for (const QString &name : {QString(), QStringLiteral(" ")}) {
        PropertyList::write(
            SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::LastUserLoginDetailsFilePath),
            QVariantMap{{QStringLiteral("QuarvelUsername"), kAccount},
                        {QStringLiteral("Username"), name},
                        {QStringLiteral("ZephaneUserName"), name}});
        for (const auto &[way, save] : ways) {
            alerts.windows.clear();
            EXPECT_FALSE(save()) << way;
            EXPECT_TRUE(stored().isEmpty()) << way << ": a job nobody runs was saved: "
                                            << (stored().isEmpty() ? QString() : stored().first().username()).toStdString();
            ASSERT_EQ(alerts.windows.size(), 1) << way;
            EXPECT_TRUE(alerts.windows.first().endsWith(QStringLiteral(" using the Quarvel application atleast once")))
                << way;
            EXPECT_TRUE(started.isEmpty()) << way << ": nothing is started for a refused job";
        }
    }
    // Signed in properly, the same ways save.
    PropertyList::write(
        SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::LastUserLoginDetailsFilePath),
        QVariantMap{{QStringLiteral("QuarvelUsername"), kAccount}, {QStringLiteral("Username"), kAccount}});
    EXPECT_TRUE(scheduler.backupNow());
    ASSERT_EQ(stored().size(), 1);
    EXPECT_EQ(stored().first().username(), kAccount + QStringLiteral(": ") + kConsole);
}

TEST_F(SchedulerEditors, LeavingAJobWithEditsAsksFirst)
{
    const Item first = job(Item::Daily);
    const Item other = job(Item::Daily, {}, Item::NotStarted, QStringLiteral("bob"));
    store({first, other});
    panel->showItem(first);
    setDays({1});
    // A refresh of the same job keeps the edits without a word.
    panel->showItem(first);
    EXPECT_TRUE(panel->isScheduleChanged());
    EXPECT_TRUE(alerts.questions.isEmpty());
    // Another job: "No" drops the edits.
    alerts.answers = {0};
    panel->showItem(other);
    EXPECT_EQ(alerts.questions, QStringList{QStringLiteral("Do you want to save the changes?")});
    EXPECT_FALSE(panel->isScheduleChanged());
    EXPECT_EQ(stored(), (QList<Item>{first, other}));
    // "Yes" saves them before the panel moves on.
    panel->showItem(first);
    setDays({1});
    panel->showItem(other);
    EXPECT_EQ(stored().first().selectedDaysForSchedule(), QList<qint32>{1});
    // Closing the window asks the same.
    panel->showItem(first);
    setDays({3});
    alerts.answers = {0};
    panel->windowWillClose();
    EXPECT_EQ(alerts.questions.size(), 3);
    EXPECT_EQ(stored().first().selectedDaysForSchedule(), QList<qint32>{1});
}

TEST_F(SchedulerEditors, DesktopBoxIsTheItemsFlagBothWays)
{
    Item quiet = job(Item::Daily);
    quiet.setDisplayDesktopNotification(false);
    store({quiet});
    panel->showItem(quiet);
    EXPECT_FALSE(panel->desktopNotificationButton()->isChecked());
    panel->desktopNotificationButton()->click();
    panel->saveChanges();
    ASSERT_EQ(stored().size(), 1);
    EXPECT_TRUE(stored().first().displayDesktopNotification());
    panel->showItem(std::nullopt);
    panel->showItem(stored().first());
    EXPECT_TRUE(panel->desktopNotificationButton()->isChecked()) << "reloads as saved";
}

TEST_F(SchedulerEditors, AnotherUsersJobHasNoEmailSection)
{
    Item foreign = job(Item::Daily);
    foreign.setUsername(kAccount + QStringLiteral(": someoneelse"));
    foreign.setSendEmailNotification(true);
    store({foreign});
    panel->showItem(foreign);
    EXPECT_FALSE(panel->emailButton()->isChecked());
    EXPECT_FALSE(panel->emailButton()->isEnabled());
    EXPECT_FALSE(panel->mUserEmailField()->isEnabled());
    EXPECT_TRUE(panel->mUserEmailField()->text().isEmpty());
}

TEST_F(SchedulerEditors, MonthlyStartRollsOverAndKeepsWithinTheMonth)
{
    struct Case {
        int day;
        QTime time;
        QDateTime expected;
    };
    const QDateTime now(QDate(2026, 11, 20), QTime(12, 0));
    const Case cases[] = {
        {25, QTime(9, 0), QDateTime(QDate(2026, 11, 25), QTime(9, 0))},  // still ahead this month
        {20, QTime(11, 0), QDateTime(QDate(2026, 12, 20), QTime(11, 0))}, // passed an hour ago
        {3, QTime(9, 0), QDateTime(QDate(2026, 12, 3), QTime(9, 0))},
        {31, QTime(13, 0), QDateTime(QDate(2026, 11, 30), QTime(13, 0))}, // November has 30 days
    };
    for (const Case &c : cases)
        EXPECT_EQ(ScheduleEditSheet::monthlyStart(c.day, c.time, now), c.expected) << c.day;
    // From the last day of January into February.
    EXPECT_EQ(ScheduleEditSheet::monthlyStart(31, QTime(8, 0), QDateTime(QDate(2027, 1, 31), QTime(9, 0))),
              QDateTime(QDate(2027, 2, 28), QTime(8, 0)));
}

TEST_F(SchedulerEditors, SheetOpensByFrequencyAndSaves)
{
    ScheduleEditSheet sheet(controller.get());
    // A weekday job without days shows Monday to Friday.
    const Item weekly = job(Item::SelectedDays);
    store({weekly});
    sheet.setScheduledJobFields(weekly, false);
    EXPECT_TRUE(sheet.row(ScheduleEditSheet::DailyRow)->isChecked());
    EXPECT_EQ(sheet.dayControl()->selectedDays(), (QList<int>{1, 2, 3, 4, 5}));
    EXPECT_FALSE(sheet.dayPopupButton()->isEnabled());

    // Monthly on the 10th, which has passed: the job lands on the 10th of next month.
    sheet.row(ScheduleEditSheet::MonthlyRow)->click();
    EXPECT_TRUE(sheet.dayPopupButton()->isEnabled());
    EXPECT_FALSE(sheet.row(ScheduleEditSheet::DailyRow)->isChecked());
    sheet.dayPopupButton()->setCurrentIndex(9);
    sheet.scheduleTimeField()->setTime(QTime(7, 30));
    ASSERT_TRUE(sheet.updateSchedulerEditWindow());
    ASSERT_EQ(stored().size(), 1);
    EXPECT_EQ(stored().first().frequency(), Item::Monthly);
    EXPECT_EQ(stored().first().scheduleTime(), QDateTime(QDate(2027, 1, 10), QTime(7, 30)));

    // An e-mail report without addresses keeps the sheet open and stores nothing.
    const Item monthly = stored().first();
    sheet.setScheduledJobFields(monthly, false);
    sheet.emailButton()->setChecked(true);
    sheet.emailField()->clear();
    EXPECT_FALSE(sheet.updateSchedulerEditWindow());
    EXPECT_EQ(alerts.windows.last(), QStringLiteral("Enter an email address to receive the email notification"));
    sheet.emailField()->setText(QStringLiteral("a@b"));
    EXPECT_FALSE(sheet.updateSchedulerEditWindow());
    EXPECT_EQ(alerts.windows.last(), QStringLiteral("Provide a valid email address"));
    EXPECT_EQ(stored(), QList<Item>{monthly});

    // No kind chosen: the job goes, unless it runs.
    sheet.setScheduledJobFields(monthly, false);
    sheet.row(ScheduleEditSheet::MonthlyRow)->setChecked(false);
    ASSERT_TRUE(sheet.updateSchedulerEditWindow());
    EXPECT_TRUE(stored().isEmpty());
    const Item running = job(Item::Daily, {}, Item::InProgress);
    store({running});
    sheet.setScheduledJobFields(running, false);
    sheet.row(ScheduleEditSheet::DailyRow)->setChecked(false);
    sheet.updateSchedulerEditWindow();
    EXPECT_EQ(stored(), QList<Item>{running});
}

// The hourly row, saved from the sheet's button: the job keeps the picker's time, and the sheet
// notes an hourly backup when that time is less than a minute past (or ahead).
TEST_F(SchedulerEditors, SavingAnHourlyJobNotesAStartNotAMinutePast)
{
    struct Case {
        const char *name;
        QTime now, picker;
        bool noted;
    };
    // The picker shows no seconds: the clock carries them.
    const Case cases[] = {{"ahead", QTime(12, 0), QTime(12, 30), true},
                          {"40 s past", QTime(12, 0, 40), QTime(12, 0), true},
                          {"a minute past", QTime(12, 0), QTime(11, 59), false},
                          {"two hours past", QTime(12, 0), QTime(10, 0), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clock = QDateTime(clock.date(), c.now);
        const Item hourly = job(Item::Hourly);
        store({hourly});
        ScheduleEditSheet sheet(controller.get());
        sheet.setScheduledJobFields(hourly, false);
        sheet.row(ScheduleEditSheet::HourlyRow)->click();
        const QDateTime picker(clock.date(), c.picker);
        sheet.scheduleTimeField()->setDateTime(picker);
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        QPushButton *save = sheet.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save);
        QTest::mouseClick(save, Qt::LeftButton);
        ASSERT_EQ(stored().size(), 1);
        EXPECT_EQ(stored().first().frequency(), Item::Hourly);
        EXPECT_EQ(stored().first().scheduleTime(), picker);
        EXPECT_EQ(ScheduleEditSheetTestAccess::scheduleHourlyBackup(sheet), c.noted);
    }
}

// On Los Angeles' spring-forward day (2026-03-08, 02:00-02:59 skipped) a job set for 02:30 in the
// panel or the edit sheet runs at 03:30 that day when the jump is still ahead, and at 02:30 the
// next day once it has passed; never at a time the clock does not show.
TEST_F(SchedulerEditors, AJobSetInTheSkippedHourRunsAtTheFirstMomentAfter)
{
    const LocalZone zone("America/Los_Angeles");
    const auto moment = [](int d, int h, int min, int offsetHours) {
        return QDateTime(QDate(2026, 3, d), QTime(h, min), QTimeZone(offsetHours * 3600));
    };
    struct Case {
        const char *name;
        QDateTime now, expected;
    };
    const Case cases[] = {{"before the jump", moment(8, 1, 0, -8), moment(8, 3, 30, -7)},
                          {"after the jump", moment(8, 10, 0, -7), moment(9, 2, 30, -7)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clock = c.now.toLocalTime();

        store({job(Item::SelectedDays, {2})});
        panel->showItem(stored().first());
        setDays({0, 1, 2, 3, 4, 5, 6});
        panel->scheduleTimeField()->setTime(QTime(2, 30));
        panel->saveChanges();
        ASSERT_EQ(stored().size(), 1);
        EXPECT_EQ(stored().first().scheduleTime(), c.expected)
            << "panel: " << qPrintable(stored().first().scheduleTime().toUTC().toString(Qt::ISODate));

        ScheduleEditSheet sheet(controller.get());
        const Item daily = job(Item::Daily);
        store({daily});
        sheet.setScheduledJobFields(daily, false);
        sheet.scheduleTimeField()->setTime(QTime(2, 30));
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        QPushButton *save = sheet.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save);
        QTest::mouseClick(save, Qt::LeftButton);
        ASSERT_EQ(stored().size(), 1);
        EXPECT_EQ(stored().first().scheduleTime(), c.expected)
            << "sheet: " << qPrintable(stored().first().scheduleTime().toUTC().toString(Qt::ISODate));
    }
}

TEST_F(SchedulerEditors, SavingInTheWindowKeepsToTheEditedJobWhileTheListRefreshes)
{
    Item early = job(Item::Daily, {}, Item::NotStarted, QStringLiteral("bob"));
    early.setScheduleTime(QDateTime(QDate(2026, 12, 14), QTime(13, 0)));
    const Item late = job(Item::SelectedDays, {2});
    store({late, early});
    SchedulerListWindow window(controller.get());
    ASSERT_EQ(window.table()->rowCount(), 2);
    window.table()->selectRow(1); // the later job: alice's
    ScheduleDetailPanel *shown = window.detailPanel();
    ASSERT_TRUE(shown->shownItem());
    EXPECT_EQ(shown->shownItem()->quarvelUserName(), kAccount);
    for (const int day : {4, 5})
        shown->dayCell(day)->click();
    shown->saveChanges();
    QList<Item> items = stored();
    ASSERT_EQ(items.size(), 2);
    const auto alice = std::find_if(items.cbegin(), items.cend(),
                                    [](const Item &item) { return item.quarvelUserName() == kAccount; });
    ASSERT_NE(alice, items.cend());
    EXPECT_EQ(alice->selectedDaysForSchedule(), (QList<qint32>{2, 4, 5}));
    EXPECT_EQ(std::count_if(items.cbegin(), items.cend(), [&](const Item &item) { return item == early; }), 1)
        << "bob's job is untouched";
    ASSERT_TRUE(shown->shownItem());
    EXPECT_FALSE(shown->isScheduleChanged());
}

TEST_F(SchedulerEditors, MenuStopAsksAndOffersItselfOnlyForARunningJob)
{
    const Item idle = job(Item::Daily);
    Item running = idle;
    running.setStatus(Item::InProgress);
    store({running});
    using C = MonitorSchedulerController;
    EXPECT_FALSE(C::validateMenuItem(true, std::nullopt, true));
    EXPECT_FALSE(C::validateMenuItem(true, idle, true));
    EXPECT_TRUE(C::validateMenuItem(true, running, false));
    EXPECT_TRUE(C::validateMenuItem(false, idle, true));
    EXPECT_FALSE(C::validateMenuItem(false, idle, false));

    EXPECT_FALSE(controller->stopScheduleFromMenu(idle));
    EXPECT_TRUE(alerts.windows.last().startsWith(QStringLiteral("Please select the respective scheduled job")));
    alerts.answers = {0};
    EXPECT_FALSE(controller->stopScheduleFromMenu(running)) << "No";
    EXPECT_TRUE(actions.isEmpty());
    EXPECT_TRUE(controller->stopScheduleFromMenu(running));
    EXPECT_EQ(actions, QList<int>{3});
    EXPECT_EQ(state(), QStringLiteral("3"));
    EXPECT_EQ(controller->currentscheduleuser(), kAccount) << "the request names the running job's account";
}

TEST_F(SchedulerEditors, NotifyMeHelpNamesTheFailureShareWhileEmailReportsAreOn)
{
    const QString defaults = StandardPath::standardize(ZPLocalizedString(QStringLiteral("AppDefaultSettings")));
    QDir().mkpath(QFileInfo(defaults).absolutePath());
    ASSERT_TRUE(PropertyList::write(defaults, QVariantMap{{kAccount, QVariantMap{{"NotifyFaiulreValue", 12}}}}));
    const Item own = job(Item::Daily);
    store({own});
    panel->showItem(own);
    ASSERT_FALSE(panel->emailButton()->isChecked());
    EXPECT_TRUE(panel->notifyMe()->toolTip().isEmpty()) << "e-mail reports off";
    ASSERT_TRUE(panel->emailButton()->isEnabled());
    panel->emailButton()->click();
    EXPECT_TRUE(panel->notifyMe()->toolTip().contains(QStringLiteral("is more than  12% of the total files")))
        << qPrintable(panel->notifyMe()->toolTip());
    panel->emailButton()->click();
    EXPECT_TRUE(panel->notifyMe()->toolTip().isEmpty());
}

TEST_F(SchedulerEditors, WindowsCloseOnlyAfterTheOpenEditIsGivenUp)
{
    SchedulerListWindow window(controller.get());
    EXPECT_TRUE(window.canCloseAllWindows()) << "nothing edited";
    EXPECT_TRUE(alerts.questions.isEmpty());

    const Item edited = job(Item::Daily);
    store({edited});
    window.editSheet()->setScheduledJobFields(edited, false);
    alerts.answers = {0};
    EXPECT_FALSE(window.canCloseAllWindows());
    EXPECT_TRUE(window.editSheet()->isEditingSchedule());
    ASSERT_EQ(alerts.questions.size(), 1);
    EXPECT_EQ(alerts.questions.first(), QStringLiteral("You cannot edit a scheduled job which is currently in progress."));

    EXPECT_TRUE(window.canCloseAllWindows());
    EXPECT_FALSE(window.editSheet()->isEditingSchedule()) << "closed without saving";
    EXPECT_EQ(stored().first().scheduleTime(), edited.scheduleTime());
}

TEST_F(SchedulerEditors, CutOffBoxWritesTheImmediateFileAtOnce)
{
    ScheduleEditSheet sheet(controller.get());
    Item local = job(Item::Daily);
    local.setBackupType(1);
    const Item online = job(Item::Daily);
    store({online, local});
    sheet.setScheduledJobFields(online, false);
    EXPECT_FALSE(QFile::exists(SchedulerFilePaths::immediateCutOffPath())) << "filling the sheet writes nothing";
    const QDateTime late(clock.date(), QTime(22, 30));
    sheet.cutOffTimeField()->setDateTime(late);

    // On, and confirmed: the online keys of the account's entry, and the other programs are told.
    sheet.cutOffButton()->click();
    ASSERT_EQ(alerts.questions.size(), 1);
    const QString shown = ZPUtilityBase::is24HourTimeFormatEnabled() ? QStringLiteral("12/14/2026 22:30")
                                                                     : QStringLiteral("10:30:00 PM");
    EXPECT_EQ(alerts.questions.first(), QStringLiteral("You have set '%1' as the cut-off time for the scheduled backup "
                                                       "operation. This may terminate the scheduled job before it "
                                                       "completes.\n\n")
                                            .arg(shown));
    EXPECT_TRUE(sheet.cutOffTimeField()->isEnabled());
    const auto entry = [] {
        return PropertyList::readDictionary(SchedulerFilePaths::immediateCutOffPath()).value(kAccount).toMap();
    };
    EXPECT_EQ(entry(), (QVariantMap{{"EnableCutoffTimeKey", true}, {"CutoffTimeKey", late}}));
    EXPECT_EQ(bus.posted, QStringList{QStringLiteral("updateSchedularUI")});

    // A local job, cancelled: its own keys get the box off and 05:00 today; the online keys stay.
    sheet.setScheduledJobFields(local, false);
    sheet.cutOffButton()->setChecked(false);
    alerts.answers = {0};
    sheet.cutOffButton()->click();
    EXPECT_FALSE(sheet.cutOffButton()->isChecked());
    const QDateTime fiveAm(clock.date(), QTime(5, 0));
    EXPECT_EQ(sheet.cutOffTimeField()->dateTime(), fiveAm);
    EXPECT_EQ(entry(), (QVariantMap{{"EnableCutoffTimeKey", true},
                                    {"CutoffTimeKey", late},
                                    {"LocalEnableCutoffTimeKey", false},
                                    {"LocalCutoffTimeKey", fiveAm}}));

    // Turning it off asks nothing.
    sheet.setScheduledJobFields(online, false);
    sheet.cutOffButton()->setChecked(true);
    sheet.cutOffButton()->click();
    EXPECT_EQ(alerts.questions.size(), 2);
    EXPECT_FALSE(entry().value("EnableCutoffTimeKey").toBool());
}

namespace {

QAction *toolbarAction(SchedulerListWindow &window, const QString &name)
{
    for (QAction *action : window.toolBar()->actions())
        if (action->objectName() == name || action->text() == name)
            return action;
    return nullptr;
}

// Escape on the edit window gives the edit up as Cancel does: closing the list afterwards asks
// nothing and the job stays as stored.
TEST_F(SchedulerEditors, EscapeOnTheEditWindowGivesTheEditUp)
{
    const Item edited = job(Item::SelectedDays, {1, 3, 5});
    store({edited});
    SchedulerListWindow window(controller.get());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::mouseClick(window.table()->viewport(), Qt::LeftButton, {},
                      window.table()->visualRect(window.table()->model()->index(0, 0)).center());
    toolbarAction(window, QStringLiteral("EditItem"))->trigger();
    ScheduleEditSheet *sheet = window.editSheet();
    ASSERT_TRUE(sheet->isVisible());
    ASSERT_TRUE(sheet->isEditingSchedule());
    QTest::mouseClick(sheet->dayControl()->item(5), Qt::LeftButton);
    ASSERT_EQ(sheet->dayControl()->selectedDays(), (QList<int>{1, 3})) << "Friday unticked in the sheet";
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(sheet->isEditingSchedule());

    QTest::keyClick(window.table(), Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(alerts.questions.isEmpty()) << qPrintable(alerts.questions.join(QLatin1Char('\n')));
    ASSERT_EQ(stored().size(), 1);
    EXPECT_EQ(stored().first().selectedDaysForSchedule(), edited.selectedDaysForSchedule());
}

TEST_F(SchedulerEditors, DeleteAsksWithNoAsDefaultAndRefusesARunningJob)
{
    const Item idle = job(Item::Daily);
    Item running = job(Item::SelectedDays, {1}, Item::InProgress, QStringLiteral("bob"));
    running.setScheduleTime(QDateTime(QDate(2026, 12, 14), QTime(21, 0)));
    store({idle, running});
    SchedulerListWindow window(controller.get());
    QAction *remove = toolbarAction(window, QStringLiteral("Delete"));
    ASSERT_TRUE(remove);
    window.table()->clearSelection();
    remove->trigger();
    EXPECT_EQ(alerts.windows, QStringList{QStringLiteral("Select a scheduled job that you wish to delete.")});

    const auto rowOf = [&](const Item &item) {
        return int(controller->arrangedSchedules().indexOf(item));
    };
    window.table()->selectRow(rowOf(running));
    remove->trigger();
    EXPECT_EQ(alerts.windows.last(), QStringLiteral("You cannot delete a scheduled job which is in progress."));
    EXPECT_TRUE(alerts.questions.isEmpty());
    EXPECT_EQ(stored().size(), 2);

    // The default button ("No") and a dismissed question keep the job; "Yes" deletes it.
    window.table()->selectRow(rowOf(idle));
    for (const int answer : {1, -1}) {
        alerts.answers = {answer};
        remove->trigger();
        EXPECT_EQ(stored().size(), 2) << answer;
    }
    EXPECT_EQ(alerts.questions.last(), QStringLiteral("Are you sure you wish to delete the Scheduled job?"));
    alerts.answers = {0};
    remove->trigger();
    EXPECT_EQ(stored(), QList<Item>{running});
    EXPECT_EQ(state(), QStringLiteral("0"));
}

} // namespace

namespace {

// What the panel says about a job follows its kind: a restore has no cut-off and speaks of restores.
TEST_F(SchedulerEditors, PanelWordsFollowTheKindOfJob)
{
    Item restore = job(Item::Daily);
    restore.setScheduleType(1);
    const Item backup = job(Item::SelectedDays, {1, 3});
    store({backup, restore});
    struct Case {
        Item item;
        const char *immediate, *daysTip;
        bool cutOffShown;
    };
    for (const Case &c : {Case{restore, "Start the restore immediately",
                                "Select the days of the week on which you wish to run your restore jobs.", false},
                           Case{backup, "Start the backup immediately",
                                "Select the days of the week on which you wish to run your backup jobs.", true}}) {
        panel->showItem(c.item);
        EXPECT_EQ(panel->startImmediateJobButton()->text(), QString::fromUtf8(c.immediate));
        for (int d = 0; d < 7; ++d)
            EXPECT_EQ(panel->dayCell(d)->toolTip(), QString::fromUtf8(c.daysTip)) << d;
        EXPECT_EQ(panel->cutOffButton()->isVisibleTo(panel.get()), c.cutOffShown) << c.immediate;
    }
}

} // namespace

namespace {

// A refused address keeps the sheet open, yet the account's immediate jobs still merge into one.
TEST_F(SchedulerEditors, RefusedAddressStillMergesTheImmediateJobs)
{
    ScheduleEditSheet sheet(controller.get());
    Item first = job(Item::Immediate);
    first.setScheduleTime(QDateTime(QDate(2026, 12, 14), QTime(12, 5)));
    Item second = job(Item::Immediate);
    second.setScheduleTime(QDateTime(QDate(2026, 12, 14), QTime(12, 9)));
    store({first, second});
    sheet.setScheduledJobFields(first, false);
    sheet.emailButton()->setChecked(true);
    sheet.emailField()->setText(QStringLiteral("not an address"));
    EXPECT_FALSE(sheet.updateSchedulerEditWindow());
    EXPECT_EQ(alerts.windows.last(), QStringLiteral("Provide a valid email address"));
    const QList<Item> left = stored();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first().scheduleTime(), second.scheduleTime()) << "the latest time";
}

} // namespace

namespace {

// The user clicks one job after another in the list: the panel and the Edit sheet show the job
// clicked each time, whichever was shown before.
TEST_F(SchedulerEditors, PanelAndSheetShowTheJobClickedInTheList)
{
    Item online = job(Item::SelectedDays, {1, 3});
    online.setScheduleTime(QDateTime(QDate(2026, 12, 14), QTime(19, 15)));
    online.setDisplayDesktopNotification(true);
    online.setShouldStartMissedScheduleBackup(false);
    Item local = job(Item::Daily);
    local.setBackupType(1);
    local.setScheduleTime(QDateTime(QDate(2026, 12, 14), QTime(21, 40)));
    local.setDisplayDesktopNotification(false);
    local.setShouldStartMissedScheduleBackup(true);
    Item drive = job(Item::SelectedDays, {5});
    drive.setBackupType(2);
    drive.setScheduleTime(QDateTime(QDate(2026, 12, 14), QTime(23, 5)));
    drive.setDisplayDesktopNotification(true);
    drive.setShouldStartMissedScheduleBackup(true);
    store({online, local, drive});
    SchedulerListWindow window(controller.get());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTableWidget *table = window.table();
    ASSERT_EQ(table->rowCount(), 3);
    ScheduleDetailPanel *panel = window.detailPanel();
    QAction *edit = toolbarAction(window, QStringLiteral("EditItem"));
    ASSERT_TRUE(edit);
    const auto rowOf = [&](const Item &item) { return int(controller->arrangedSchedules().indexOf(item)); };
    for (const Item *item : {&local, &drive, &online, &drive, &local}) {
        const int row = rowOf(*item);
        ASSERT_GE(row, 0);
        SCOPED_TRACE(row);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(table->model()->index(row, 0)).center());
        EXPECT_EQ(panel->scheduleTimeField()->time(), item->scheduleTime().time());
        for (int day = 0; day < 7; ++day)
            EXPECT_EQ(panel->dayCell(day)->isChecked(),
                      item->frequency() == Item::Daily || item->selectedDaysForSchedule().contains(day))
                << day;
        EXPECT_EQ(panel->desktopNotificationButton()->isChecked(), item->displayDesktopNotification());
        EXPECT_EQ(panel->shouldStartMissedScheduleBackupButton()->isChecked(),
                  item->shouldStartMissedScheduleBackup());
        edit->trigger();
        ScheduleEditSheet *sheet = window.editSheet();
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->editedItem().backupType(), item->backupType());
        EXPECT_EQ(sheet->scheduleTimeField()->time(), item->scheduleTime().time());
        EXPECT_EQ(sheet->desktopNotificationButton()->isChecked(), item->displayDesktopNotification());
        sheet->cancelSchedulerEditWindow();
    }

    // A run moves the online job's next time past the others: the refreshed list keeps the local
    // job highlighted and shown, wherever its row went.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(table->model()->index(rowOf(local), 0)).center());
    Item ran = online;
    ran.setScheduleTime(QDateTime(QDate(2026, 12, 15), QTime(19, 15)));
    store({ran, local, drive});
    ASSERT_TRUE(window.selectedItem());
    EXPECT_EQ(window.selectedItem()->backupType(), local.backupType());
    EXPECT_EQ(table->item(window.selectedRow(), 1)->text(), local.backupTypeString(Item::Form::Monitor));
    ASSERT_TRUE(panel->shownItem());
    EXPECT_EQ(panel->shownItem()->backupType(), local.backupType());
    EXPECT_EQ(panel->scheduleTimeField()->time(), local.scheduleTime().time());
}

// Edit and Save with nothing touched give the job back as it was: the missed-job and desktop boxes
// are the job's own flags whatever the preference file's last-saved copies say, and the cut-off is
// the one the engine applies, from the account's cut-off file.
TEST_F(SchedulerEditors, SavingTheEditWindowUntouchedKeepsTheJobsChoices)
{
    const QString preferences =
        SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::ApplicationPreferenceFile);
    const QString cutOffFile = ScheduleNotificationSettings::cutOffPath(kAccount);
    const QDateTime late(clock.date(), QTime(22, 30));
    struct Case {
        bool missed, desktop, cutOff;
    };
    for (const Case &c : {Case{true, false, true}, Case{false, true, false}}) {
        SCOPED_TRACE(c.missed);
        Item daily = job(Item::Daily);
        daily.setShouldStartMissedScheduleBackup(c.missed);
        daily.setDisplayDesktopNotification(c.desktop);
        store({daily});
        QDir().mkpath(QFileInfo(preferences).absolutePath());
        ASSERT_TRUE(PropertyList::write(
            preferences, QVariantMap{{QStringLiteral("StartMissedScheduleBackupKey"), !c.missed},
                                     {QStringLiteral("DesktopNotificationKey "), !c.desktop},
                                     {kAccount, QVariantMap{{"EnableCutoffTimeKey", !c.cutOff}}}}));
        QDir().mkpath(QFileInfo(cutOffFile).absolutePath());
        ASSERT_TRUE(PropertyList::write(
            cutOffFile, QVariantMap{{"EnableCutoffTimeKey", c.cutOff}, {"CutoffTimeKey", late}}));

        SchedulerListWindow window(controller.get());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(window.table()->viewport(), Qt::LeftButton, {},
                          window.table()->visualRect(window.table()->model()->index(0, 0)).center());
        toolbarAction(window, QStringLiteral("EditItem"))->trigger();
        ScheduleEditSheet *sheet = window.editSheet();
        ASSERT_TRUE(sheet->isVisible());
        EXPECT_NE(sheet->windowTitle(), QCoreApplication::applicationName());
        EXPECT_EQ(sheet->windowTitle(), SchedulerFilePaths::applicationName());
        EXPECT_EQ(sheet->shouldStartMissedScheduleBackupButton()->isChecked(), c.missed);
        EXPECT_EQ(sheet->desktopNotificationButton()->isChecked(), c.desktop);
        EXPECT_EQ(sheet->cutOffButton()->isChecked(), c.cutOff);
        if (c.cutOff) {
            EXPECT_EQ(sheet->cutOffTimeField()->time(), QTime(22, 30));
        }
        QDialogButtonBox *buttons = sheet->findChild<QDialogButtonBox *>();
        ASSERT_TRUE(buttons);
        buttons->button(QDialogButtonBox::Save)->click();
        EXPECT_FALSE(sheet->isVisible());
        ASSERT_EQ(stored().size(), 1);
        EXPECT_EQ(stored().first().shouldStartMissedScheduleBackup(), c.missed);
        EXPECT_EQ(stored().first().displayDesktopNotification(), c.desktop);
        EXPECT_EQ(PropertyList::readDictionary(cutOffFile).value("EnableCutoffTimeKey").toBool(), c.cutOff);
    }
    QFile::remove(preferences);
    QFile::remove(cutOffFile);
}

// The list window's Help opens the scheduled jobs' page of the web site, and Escape closes the
// window as its close box does.
TEST_F(SchedulerEditors, TheListWindowsHelpAndEscape)
{
    SchedulerHost host;
    host.alerts = &alerts;
    host.consoleUser = kConsole;
    host.now = [this] { return clock; };
    QList<QUrl> opened;
    host.openUrl = [&opened](const QUrl &page) { opened << page; };
    MonitorSchedulerController own(host);
    store({job(Item::Daily)});
    SchedulerListWindow window(&own);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    toolbarAction(window, QStringLiteral("HelpItem"))->trigger();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().path(), QStringLiteral("/help/Mac/scheduler.htm"));
    EXPECT_EQ(opened.first(), MonitorSchedulerController::schedulerHelpPage());
    QTest::keyClick(window.table(), Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
}

// The list window opens on its first job, never on an editor of defaults, and writes the job's time
// as the user's locale writes it.
TEST_F(SchedulerEditors, TheListWindowOpensOnItsFirstJobInTheLocalesTime)
{
    Item first = job(Item::SelectedDays, {1, 3});
    first.setScheduleTime(QDateTime(QDate(2026, 12, 14), QTime(19, 43)));
    Item later = job(Item::Daily);
    later.setBackupType(1);
    later.setScheduleTime(QDateTime(QDate(2026, 12, 14), QTime(21, 40)));
    store({later, first});
    const QLocale before;
    struct Case {
        QLocale locale;
        const char *shown;
    };
    for (const Case &c : {Case{QLocale(QLocale::English, QLocale::UnitedStates), "7:43(\\x{202f}| )PM"},
                          Case{QLocale(QLocale::German, QLocale::Germany), "19:43"}}) {
        SCOPED_TRACE(c.locale.name().toStdString());
        QLocale::setDefault(c.locale);
        SchedulerListWindow window(controller.get());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(window.selectedRow(), 0);
        ScheduleDetailPanel *shown = window.detailPanel();
        ASSERT_TRUE(shown->shownItem());
        EXPECT_EQ(*shown->shownItem(), controller->arrangedSchedules().first());
        EXPECT_EQ(shown->scheduleTimeField()->time(), QTime(19, 43));
        EXPECT_TRUE(shown->dayCell(1)->isChecked() && shown->dayCell(3)->isChecked() && !shown->dayCell(0)->isChecked());
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^(%1)$").arg(QString::fromUtf8(c.shown)))
                        .match(shown->scheduleTimeField()->text())
                        .hasMatch())
            << shown->scheduleTimeField()->text().toStdString();
    }
    QLocale::setDefault(before);
}

// The window opens over the application's main window as it was last saved, else in the middle
// of its screen; never in the corner where it would cover the application.
TEST_F(SchedulerEditors, TheListWindowOpensCentred)
{
    const QString preferences = SystemLocations::userPreferencesFolder(StandardPath::homeDirectory()) +
                                QStringLiteral("com.dezidizav.Quarvel.plist");
    QFile::remove(preferences);
    {
        SchedulerListWindow window(controller.get());
        window.show();
        const QRect screen = window.screen()->availableGeometry();
        EXPECT_NE(window.pos(), QPoint(0, 0));
        EXPECT_LE(std::abs(window.frameGeometry().center().x() - screen.center().x()), 1);
        EXPECT_LE(std::abs(window.frameGeometry().center().y() - screen.center().y()), 1);
    }
    QDir().mkpath(QFileInfo(preferences).absolutePath());
    ASSERT_TRUE(PropertyList::write(
        preferences, QVariantMap{{QStringLiteral("NSWindow Frame MainWindow"), QStringLiteral("100 200 1200 800")}}));
    SchedulerListWindow window(controller.get());
    window.show();
    EXPECT_EQ(window.frameGeometry().center(), QRect(100, 200, 1200, 800).center());
    // Moved by the user, it stays where it was put while it is open.
    window.move(30, 40);
    window.show();
    EXPECT_EQ(window.pos(), QPoint(30, 40));
    QFile::remove(preferences);
}

} // namespace
