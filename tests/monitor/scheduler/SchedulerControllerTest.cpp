#include "monitor/scheduler/MonitorSchedulerController.h"

#include "tests/support/DesktopAlertUser.h"
#include "tests/support/QtPrinters.h"
#include "tests/monitor/scheduler/SchedulerTestApp.h"
#include "tests/support/TestBundle.h"
#include "common/platform/DistributedNotificationCenter.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/scheduler/SchedulerFilePaths.h"
#include "monitor/shell/MonitorAlerts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using Item = QuarvelScheduleItem;

namespace {

struct Alerts : MonitorAlerts {
    QStringList windows, questions;
    int answer = 1;
    // When set, questions go to the desktop's alert boxes.
    MonitorAlerts *desktop = nullptr;
    void displayWindowWithAlertMsg(const QString &message) override { windows << message; }
    int ask(const QString &title, const QString &message, const QString &yes, const QString &no,
            Harmless harmless) override
    {
        questions << message;
        return desktop ? desktop->ask(title, message, yes, no, harmless) : answer;
    }
};

struct Notifications : DistributedNotificationCenter {
    Notifications() : DistributedNotificationCenter(QDBusConnection(QStringLiteral("none"))) {}
    QStringList posted;
    void post(const QString &name, const QVariantMap &) override { posted << name; }
};

const QString kAccount = QStringLiteral("alice");
const QString kConsole = QStringLiteral("tester");

class SchedulerController : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureSchedulerTestApp();
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Monitor);
        reloadZPLocalizedStringTable();
        QDir().mkpath(QFileInfo(QuarvelScheduleFile::pathForCurrentUser()).absolutePath());
        SchedulerHost host;
        host.sendData = [this](const QVariantMap &m, int tag) { sent << QVariantList{m, tag}; };
        host.sendCoreOperation = [this](int action) { actions << action; };
        host.alerts = &alerts;
        host.notifications = &notifications;
        host.consoleUser = kConsole;
        host.now = [this] { return clock; };
        host.showNotice = [this](const QString &, const QString &text) { notices << text; };
        controller = std::make_unique<MonitorSchedulerController>(host);
    }

    void TearDown() override
    {
        controller.reset();
        bundle.reset();
        reloadZPLocalizedStringTable();
    }

    static QString made(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        return path;
    }

    void signIn()
    {
        PropertyList::write(made(SchedulerFilePaths::pathForApplicationFile(
                                MonitorSchedulerFile::LastUserLoginDetailsFilePath)),
                            QVariantMap{{QStringLiteral("QuarvelUsername"), kAccount},
                                        {QStringLiteral("Username"), kAccount},
                                        {QStringLiteral("SSL"), QStringLiteral("YES")},
                                        {QStringLiteral("serverName"), QStringLiteral("127.0.0.1")}});
    }

    QString backupSetPath() const
    {
        return SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::BackupsetPath)
            .replace(QStringLiteral("%@"), kAccount);
    }

    static Item job(const QString &account, qint32 frequency, const QDateTime &time, qint32 status = 0)
    {
        Item item;
        item.setUsername(account + QStringLiteral(": ") + kConsole);
        item.setQuarvelUserName(account);
        item.setProfileName(kConsole);
        item.setFrequency(frequency);
        item.setScheduleTime(time);
        item.setStatus(status);
        return item;
    }

    void store(const QList<Item> &items) { ASSERT_TRUE(controller->scheduleFile().write(items)); }
    QList<Item> stored() const { return controller->scheduleFile().read().value_or(QList<Item>()); }

    QString readText(const QString &path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    std::unique_ptr<TestBundle> bundle;
    Alerts alerts;
    Notifications notifications;
    QList<QVariantList> sent;
    QList<int> actions;
    QStringList notices;
    QDateTime clock{QDate(2026, 12, 14), QTime(12, 0)};
    std::unique_ptr<MonitorSchedulerController> controller;
};

} // namespace

TEST_F(SchedulerController, FileNumbering)
{
    for (const int number : {-1, 1, 2, 3, 6, 13, 30, 36, 38, 39, 43, 45})
        EXPECT_EQ(SchedulerFilePaths::pathForApplicationFile(number), QString()) << number;
    // One key, two treatments.
    const QString raw = ZPLocalizedString(QStringLiteral("ApplicationPreferenceFile"));
    ASSERT_TRUE(raw.startsWith(QLatin1Char('~')));
    EXPECT_EQ(SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::ApplicationPreferenceFileAsIs),
              raw);
    EXPECT_EQ(SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::ApplicationPreferenceFile),
              StandardPath::standardize(raw));
    // The backup-set path keeps its placeholder for the account.
    EXPECT_TRUE(SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::BackupsetPath)
                    .contains(QStringLiteral("%@")));
    EXPECT_FALSE(SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::BackupsetPath)
                     .startsWith(QLatin1Char('~')));
    // The state file the monitor writes is the user's own.
    EXPECT_TRUE(SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::SchedulerState)
                    .startsWith(bundle->home()))
        << qPrintable(SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::SchedulerState));
    EXPECT_EQ(SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::SchedulerSettingsFile),
              QStringLiteral("~/.local/share/Quarvel/SchedulerSettingsFile.plist"));
}

TEST_F(SchedulerController, BackupNowStoresTheImmediateJobOnlyWithSignInAndABackupSet)
{
    EXPECT_FALSE(controller->backupNow()) << "no sign-in details";
    signIn();
    EXPECT_FALSE(controller->backupNow()) << "no backup set";
    PropertyList::write(made(backupSetPath()), QVariantList{});
    EXPECT_FALSE(controller->backupNow()) << "an empty backup set";
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_TRUE(sent.isEmpty());

    PropertyList::write(backupSetPath(), QVariantList{QStringLiteral("/home/tester/Documents")});
    ASSERT_TRUE(controller->backupNow());
    const QList<Item> items = stored();
    ASSERT_EQ(items.size(), 1);
    const Item &item = items.first();
    EXPECT_EQ(item.frequency(), Item::Immediate);
    EXPECT_EQ(item.scheduleTime(), clock) << "due at once: the notice says it starts in a few seconds";
    EXPECT_EQ(item.username(), QStringLiteral("alice: tester"));
    EXPECT_EQ(item.profileName(), kConsole);
    EXPECT_EQ(item.processReferenceFile(), backupSetPath());
    EXPECT_TRUE(item.displayDesktopNotification());
    EXPECT_TRUE(item.isUseSSL());
    EXPECT_EQ(notices.size(), 1);

    // The save is announced on the session bus and to the engine: twice "RemoteManage", the
    // second without a channel.
    EXPECT_EQ(notifications.posted, QStringList{QStringLiteral("updateSchedularUI")});
    ASSERT_EQ(sent.size(), 2);
    const QVariantMap first = sent.at(0).at(0).toMap(), second = sent.at(1).at(0).toMap();
    EXPECT_EQ(first.value("type"), QStringLiteral("RemoteManage"));
    EXPECT_EQ(first.value("data").toMap(),
              (QVariantMap{{"Profile", kConsole}, {"ChannelType", "Scheduler"}, {"BackupType", "online"}}));
    EXPECT_EQ(second.value("data").toMap(), (QVariantMap{{"Profile", kConsole}, {"BackupType", "local"}}));
    EXPECT_EQ(sent.at(0).at(1).toInt(), 0);

    // The file the engine reads: the user's, 0600, and so is its lock.
    for (const QString &path : {controller->scheduleFile().path(), controller->scheduleFile().path() + ".lock"}) {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << qPrintable(path);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << qPrintable(path);
    }
    const QByteArray bytes = [&] {
        QFile f(controller->scheduleFile().path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const auto decoded = QuarvelScheduleFile::decode(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), 1);
}

TEST_F(SchedulerController, RunningJobQueriesAndStop)
{
    store({job(kAccount, Item::Daily, clock.addSecs(3600)), job(QStringLiteral("bob"), Item::Daily, clock, 1)});
    controller->ReloadSchedules();
    EXPECT_TRUE(controller->isScheduleBackupInProgress());
    EXPECT_EQ(controller->currentscheduleuser(), QStringLiteral("bob"));
    EXPECT_FALSE(controller->scheduleOperationType());

    // The table's stop targets the running job, whatever row is selected.
    alerts.answer = 0;
    EXPECT_FALSE(controller->stopRunningScheduleAt(0));
    EXPECT_TRUE(actions.isEmpty());
    alerts.answer = 1;
    EXPECT_TRUE(controller->stopRunningScheduleAt(0));
    EXPECT_EQ(actions, QList<int>{3});
    EXPECT_EQ(readText(SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::SchedulerState)),
              QStringLiteral("3"));

    actions.clear();
    EXPECT_TRUE(controller->stopSchedulerSubmenu());
    EXPECT_EQ(actions, QList<int>{3});
    EXPECT_EQ(readText(StandardPath::standardize(ZPLocalizedString(QStringLiteral("SchedulerStatusInfoPath")))),
              QStringLiteral("1"));

    // After the run the previous account stays known; only an empty list forgets it.
    store({job(QStringLiteral("bob"), Item::Daily, clock)});
    EXPECT_FALSE(controller->isScheduleBackupInProgress());
    EXPECT_EQ(controller->currentscheduleuser(), QStringLiteral("bob"));
    store({});
    EXPECT_FALSE(controller->isScheduleBackupInProgress());
    EXPECT_TRUE(controller->currentscheduleuser().isEmpty());

    // Without a running job the selected idle job is refused with a message.
    store({job(kAccount, Item::Daily, clock)});
    EXPECT_FALSE(controller->stopRunningScheduleAt(0));
    EXPECT_EQ(alerts.windows.size(), 1);
}

// The questions that stop or drop the running job, answered at the desktop: Escape and the close
// box give the harmless answer and leave the job running and in the file; only the destructive
// button stops it.
TEST_F(SchedulerController, StoppingTheRunningJobTakesOnlyAClickOnItsButton)
{
    MessageBoxMonitorAlerts desktop;
    alerts.desktop = &desktop;
    const Item running = job(kAccount, Item::Immediate, clock, Item::InProgress);
    using Way = DesktopAlertUser::Way;
    struct Case {
        const char *name;
        std::function<void()> ask;
        Way way;
        const char *button; // clicked, or the answer Escape and the close box must give
        bool stops, drops;  // the engine told to stop; the job gone from the file
    };
    const auto stopAndDelete = [&] { controller->immidiatelyRunSchedule(running, false); };
    const auto tableStop = [&] { controller->stopRunningScheduleAt(0); };
    const auto menuStop = [&] { controller->stopScheduleFromMenu(running); };
    const Case cases[] = {
        {"stop and delete: Escape", stopAndDelete, Way::Escape, "No", false, false},
        {"stop and delete: close box", stopAndDelete, Way::CloseBox, "No", false, false},
        {"stop and delete: Yes", stopAndDelete, Way::Click, "Yes", true, true},
        {"table stop: Escape", tableStop, Way::Escape, "Cancel", false, false},
        {"table stop: close box", tableStop, Way::CloseBox, "Cancel", false, false},
        {"table stop: Proceed", tableStop, Way::Click, "Proceed", true, false},
        {"menu stop: Escape", menuStop, Way::Escape, "No", false, false},
        {"menu stop: Yes", menuStop, Way::Click, "Yes", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store({running});
        controller->ReloadSchedules();
        actions.clear();
        DesktopAlertUser user;
        bool touchedWhileOpen = true;
        user.answerNext(c.way, QString::fromLatin1(c.button),
                        [&] { touchedWhileOpen = !actions.isEmpty() || stored().size() != 1; });
        c.ask();
        ASSERT_TRUE(user.shown);
        EXPECT_FALSE(user.stayedOpen);
        EXPECT_EQ(user.answered, QString::fromLatin1(c.button));
        EXPECT_FALSE(touchedWhileOpen);
        EXPECT_EQ(actions.contains(3), c.stops);
        EXPECT_EQ(stored().isEmpty(), c.drops);
    }
}

TEST_F(SchedulerController, ListEditsWorkOnTheFileAsItIsNow)
{
    const Item late = job(kAccount, Item::Daily, clock.addSecs(7200));
    const Item early = job(kAccount, Item::Weekdays, clock.addSecs(3600));
    const Item middle = job(QStringLiteral("bob"), Item::Hourly, clock.addSecs(5400));
    store({late, early, middle});
    controller->ReloadSchedules();
    controller->setSortedByTime(true);
    // Another program marks a job as running meanwhile: the deletion keeps that.
    Item running = middle;
    running.setStatus(1);
    store({late, early, running});
    // Rows of the table as shown (by time): 0 early, 1 middle, 2 late.
    EXPECT_TRUE(controller->quarvelDeleteSchedulerDeatilsAtIndices({0, 2}));
    const QList<Item> left = stored();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first().status(), 1);
    EXPECT_EQ(notifications.posted.size(), 2) << "a deletion is announced twice";

    // Three immediate jobs of one account become one at the end, with the latest time.
    store({job(kAccount, 0, clock.addSecs(10)), middle, job(kAccount, 0, clock.addSecs(90)),
           job(kAccount, 0, clock.addSecs(30))});
    controller->checkExistanceOfOnceForSameUser(job(kAccount, 0, clock));
    QList<Item> merged = stored();
    ASSERT_EQ(merged.size(), 2);
    EXPECT_EQ(merged.last().frequency(), 0);
    EXPECT_EQ(merged.last().scheduleTime(), clock.addSecs(90));

    // Not while one of them runs.
    store({job(kAccount, 0, clock.addSecs(10), 1), job(kAccount, 0, clock.addSecs(90))});
    controller->checkExistanceOfOnceForSameUser(job(kAccount, 0, clock));
    EXPECT_EQ(stored().size(), 2);

    // Without the multiple-computer file every idle job goes to "MyQuarvel"; a running one stays.
    Item elsewhere = job(kAccount, Item::Daily, clock);
    elsewhere.setDestination(QStringLiteral("Other"));
    Item busy = elsewhere;
    busy.setStatus(1);
    store({elsewhere, busy});
    controller->updateMultipleMacStateOfScheduledItem();
    merged = stored();
    EXPECT_EQ(merged.at(0).destination(), QStringLiteral("MyQuarvel"));
    EXPECT_EQ(merged.at(1).destination(), QStringLiteral("Other"));
}

TEST_F(SchedulerController, AdministratorLocksPerBackupKind)
{
    Item online = job(kAccount, Item::Daily, clock);
    EXPECT_FALSE(controller->lockedControls(online)) << "no lock file: nothing locked";
    const QString path = StandardPath::standardize(
        ZPLocalizedString(QStringLiteral("lockDetailsPath")).replace(QStringLiteral("%@"), kAccount));
    PropertyList::write(made(path), QVariantMap{{"freqDB", true}, {"cutoffDB", false}, {"emailLB", true}});
    EXPECT_EQ(controller->lockedControls(online), QStringList{QStringLiteral("freq")});
    Item local = online;
    local.setBackupType(1);
    EXPECT_EQ(controller->lockedControls(local), QStringList{QStringLiteral("email")});
}

TEST_F(SchedulerController, TwoProcessesLoseNoItem)
{
    // Each add reads and rewrites the whole list, so the cost grows with the square of the count:
    // a hundred adds a side still meet the other writer's at nearly every one.
    constexpr int kEach = 100;
    const QString path = controller->scheduleFile().path();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Another program's writer, as the windowed application would have it.
        const QuarvelScheduleFile file(path);
        bool ok = true;
        for (int i = 0; i < kEach; ++i)
            ok = file.update([&](QuarvelScheduleFile::Items &items) {
                items.append(job(QStringLiteral("bob"), Item::Daily, QDateTime::currentDateTime()));
                return true;
            }) && ok;
        ::_exit(ok ? 0 : 1);
    }
    int refused = 0;
    for (int i = 0; i < kEach; ++i)
        refused += controller->quarveladdSchedulerDetails(job(kAccount, Item::Daily, clock.addSecs(i))) ? 0 : 1;
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(refused, 0) << alerts.windows.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(stored().size(), 2 * kEach);
}

TEST_F(SchedulerController, AnAddThatCannotHaveTheListTellsTheUser)
{
    SchedulerHost host;
    host.alerts = &alerts;
    host.consoleUser = kConsole;
    host.now = [this] { return clock; };
    host.scheduleLockPatience = std::chrono::milliseconds(50);
    controller = std::make_unique<MonitorSchedulerController>(host);
    store({job(QStringLiteral("bob"), Item::Daily, clock)});
    {
        // Another program keeps the list locked past the patience.
        const QuarvelScheduleFile::Lock other(controller->scheduleFile().path());
        ASSERT_TRUE(other.locked());
        EXPECT_FALSE(controller->quarveladdSchedulerDetails(job(kAccount, Item::Daily, clock)));
    }
    ASSERT_EQ(alerts.windows.size(), 1);
    EXPECT_TRUE(alerts.windows.first().contains(QStringLiteral("could not be saved")))
        << alerts.windows.first().toStdString();
    EXPECT_TRUE(alerts.windows.first().contains(QStringLiteral("locked")));
    EXPECT_EQ(stored().size(), 1);
    // Once the list is free the same add is kept, and nobody is alarmed.
    EXPECT_TRUE(controller->quarveladdSchedulerDetails(job(kAccount, Item::Daily, clock)));
    EXPECT_EQ(stored().size(), 2);
    EXPECT_EQ(alerts.windows.size(), 1);
}
