#include "tests/app/settings/RecordingHost.h"
#include "tests/support/AppViewsTestAccess.h"
#include "tests/support/WidgetFace.h"

#include "tests/app/scheduler/SchedulerTabOptions.h"
#include "app/scheduler/SchedulerController.h"

#include "tests/support/TestBundle.h"
#include "common/account/QVSupportFileManager.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "common/platform/DistributedNotificationCenter.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/scheduler/SchedulerGuide.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace {

// The monitor's notifications are handed in by the test.
struct ArrivingCenter : DistributedNotificationCenter {
    ArrivingCenter() : DistributedNotificationCenter(QDBusConnection(QStringLiteral("none"))) {}
    void arrive(const QString &name) { deliver(name, {}); }
};

QuarvelScheduleItem item(const QString &user, qint32 scheduleType, qint32 backupType, QTime time, QList<qint32> days)
{
    QuarvelScheduleItem it;
    it.setUsername(user);
    it.setScheduleType(scheduleType);
    it.setBackupType(backupType);
    it.setScheduleTime(QDateTime(QDate(2026, 12, 1), time));
    it.setFrequency(5);
    it.setSelectedDaysForSchedule(days);
    return it;
}

class SchedulerRestoreJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecordingHost::ensureApplication();
        SchedulerController::Options options = annTabOptions(path);
        view = std::make_unique<SchedulerController>(host, options);
        locks =
            QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::lockDetailsPath);
        QDir().mkpath(QFileInfo(locks).path());
    }

    QStringList shownLockIcons() const
    {
        QStringList shown;
        for (const char *stem : {"nxttrftime", "freq", "cutoff", "email", "desknoti", "misssch"})
            if (!view->lockIcon(QString::fromLatin1(stem))->isHidden())
                shown << QString::fromLatin1(stem);
        return shown;
    }

    TestBundle bundle{MainBundle::Application::Windowed};
    QString path = bundle.root() + QStringLiteral("/Schedules.plist");
    QString locks;
    RecordingHost host;
    std::unique_ptr<SchedulerController> view;
};

TEST_F(SchedulerRestoreJobTest, TheRestoreJobShowsItsTitlesNoCutOffAndTheUsersLastRestoreItem)
{
    ASSERT_TRUE(QuarvelScheduleFile(path).write({
        item("ann@x.com: alice", 0, 0, QTime(8, 0), {1}),
        item("ann@x.com: alice", 1, 0, QTime(10, 0), {2}),
        item("ann@x.com: alice", 1, 0, QTime(11, 30), {4}),
        item("bob@x.com: bob", 1, 0, QTime(23, 0), {6}),
    }));

    view->setRestoreTab(true);
    EXPECT_TRUE(view->isRestoreTab());
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Schedule restore"));
    EXPECT_EQ(view->startTimeLabel()->text(), QStringLiteral("Restore Start Time"));
    EXPECT_EQ(view->startImmediately()->text(), QStringLiteral("Start the Restore immediately"));
    EXPECT_TRUE(view->cutOff()->isHidden());
    EXPECT_TRUE(view->cutOffTime()->isHidden());
    EXPECT_EQ(view->timePicker()->time(), QTime(11, 30)) << "the last of the user's restore items wins";
    EXPECT_TRUE(view->dayBox(4)->isChecked());
    EXPECT_FALSE(view->dayBox(2)->isChecked() || view->dayBox(1)->isChecked() || view->dayBox(6)->isChecked());

    // A choice in the job pop-up leaves the restore job and shows the backup's item again.
    view->selectJob(ScheduleJobEditor::Job::Online);
    EXPECT_FALSE(view->isRestoreTab());
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Schedule backup"));
    EXPECT_EQ(view->startTimeLabel()->text(), QStringLiteral("Backup Start Time"));
    EXPECT_FALSE(view->cutOff()->isHidden());
    EXPECT_EQ(view->timePicker()->time(), QTime(8, 0));
    EXPECT_TRUE(view->dayBox(1)->isChecked());
    EXPECT_FALSE(view->dayBox(4)->isChecked());
}

TEST_F(SchedulerRestoreJobTest, SavingTheRestoreJobWritesARestoreItemAndOnlyTheRestoreNotificationKeys)
{
    SchedulerController::Options options = annTabOptions(path);
    const QString details = bundle.root() + QStringLiteral("/Notification.plist");
    const QString cutOffs = bundle.root() + QStringLiteral("/CutOff.plist");
    options.notificationPath = [&] { return details; };
    options.cutOffPath = [&] { return cutOffs; };
    options.registersAlerts = [] { return false; };
    view = std::make_unique<SchedulerController>(host, options);
    const QuarvelScheduleItem online = item("ann@x.com: alice", 0, 0, QTime(8, 0), {1});
    ASSERT_TRUE(QuarvelScheduleFile(path).write({online}));
    const QVariantMap before{{"emailEnableState", 1},          {"emailIDs", "on@x.com"},
                             {"notifyMe", 1},                  {"desktopNotfnState", 0},
                             {"startMissedJobState", 0},       {"emailEnableStateOfLocal", 1},
                             {"emailIDsOfLocal", "lo@x.com"},  {"notifyMeOfLocal", 0},
                             {"emailIDsOfNetworkDrive", "nd@x.com"}};
    ASSERT_TRUE(PropertyList::write(details, before));
    const QVariantMap cutOffBefore{{"EnableCutoffTimeKey", true},
                                   {"CutoffTimeKey", QDateTime(QDate(2026, 12, 1), QTime(4, 0))}};
    ASSERT_TRUE(PropertyList::write(cutOffs, cutOffBefore));

    view->setRestoreTab(true);
    view->dayBox(3)->click();
    view->sendEmail()->click();
    view->emails()->setText("re@x.com");
    view->notifyMe(1)->click();
    host.frames.clear();
    ASSERT_TRUE(view->saveSchedule());

    EXPECT_EQ(host.types(), QStringList{"RemoteManage Scheduler"});
    const QList<QuarvelScheduleItem> saved = QuarvelScheduleFile(path).read().value_or(QuarvelScheduleFile::Items());
    ASSERT_EQ(saved.size(), 2) << "the online item stays beside the restore item";
    EXPECT_EQ(saved.at(0).backupType(), 0);
    const QuarvelScheduleItem &restore = saved.at(1);
    EXPECT_EQ(restore.scheduleType(), 1);
    EXPECT_EQ(restore.backupType(), 3);
    EXPECT_EQ(restore.username(), "ann@x.com: alice");
    EXPECT_EQ(restore.processReferenceFile(), QVSupportFileManager::idFileManager()->pathForApplicationFile(
                                                  ApplicationFile::RestoreSetSizePath));
    EXPECT_EQ(restore.selectedDaysForSchedule(), QList<qint32>{3});
    EXPECT_EQ(restore.frequency(), 5);
    EXPECT_EQ(restore.emailids(), "re@x.com");

    const QVariantMap after = PropertyList::readDictionary(details);
    EXPECT_EQ(after.value("emailEnableStateOfRestore").toInt(), 1);
    EXPECT_EQ(after.value("emailIDsOfRestore").toString(), "re@x.com");
    EXPECT_EQ(after.value("notifyMeOfRestore").toInt(), 1);
    for (const char *key : {"emailEnableState", "emailIDs", "notifyMe", "desktopNotfnState", "startMissedJobState",
                            "emailEnableStateOfLocal", "emailIDsOfLocal", "emailIDsOfNetworkDrive"})
        EXPECT_EQ(after.value(key), before.value(key)) << key;
    EXPECT_EQ(PropertyList::readDictionary(cutOffs), cutOffBefore) << "a restore has no cut-off";

    // Shown again, the restore job is drawn from its own keys and item.
    view->selectJob(ScheduleJobEditor::Job::Online);
    view->setRestoreTab(true);
    EXPECT_TRUE(view->dayBox(3)->isChecked());
    EXPECT_FALSE(view->dayBox(1)->isChecked());
    EXPECT_TRUE(view->sendEmail()->isChecked());
    EXPECT_EQ(view->emails()->text(), "re@x.com");
    EXPECT_TRUE(view->notifyMe(1)->isChecked());
}

TEST_F(SchedulerRestoreJobTest, TheTabShowsInItsLightLook)
{
    view->setRestoreTab(true);
    view->show();
    EXPECT_EQ(view->palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(view->saveButton()->text(), QStringLiteral("Save Changes"));
    EXPECT_EQ(view->saveButton()->font().pointSize(), 14);
    // A blue face with a white title.
    EXPECT_EQ(widgetface::faceColour(view->saveButton()), QColor(0, 113, 188));
    EXPECT_EQ(widgetface::lightnessRange(view->saveButton()).first, 255);
    const auto *manage = view->findChild<QLabel *>("manageScheduledJobs");
    ASSERT_NE(manage, nullptr);
    EXPECT_TRUE(manage->text().contains("Manage scheduled jobs"));
    EXPECT_TRUE(manage->text().contains("rgb(39, 108, 186)"));
    EXPECT_EQ(SchedulerGuideTestAccess::images(*view->guide()),
              (QStringList{"ide_schedResto_vh05.png", "ide_schedResto_vh06.png"}))
        << "the restore job's guide";
    view->hide();
}

TEST_F(SchedulerRestoreJobTest, LockIconsShowExactlyTheKeysThatLockTheShownJob)
{
    ASSERT_TRUE(PropertyList::write(locks, QVariantMap{{"nxttrftimeDB", true},
                                                       {"freqDB", true},
                                                       {"cutoffDB", true},
                                                       {"emailDB", false},
                                                       {"desknotiDB", true},
                                                       {"missschDB", true},
                                                       {"emailLB", true}}));
    struct Case {
        const char *what;
        std::function<void()> show;
        QStringList icons;
    };
    const QList<Case> cases = {
        {"restore: the online job's keys, never the cut-off", [&] { view->setRestoreTab(true); },
         {"nxttrftime", "freq", "desknoti", "misssch"}},
        {"online", [&] { view->selectJob(ScheduleJobEditor::Job::Online); },
         {"nxttrftime", "freq", "cutoff", "desknoti", "misssch"}},
        {"local: the LB keys", [&] { view->selectJob(ScheduleJobEditor::Job::Local); }, {"email"}},
        {"network drive: no locks", [&] { view->selectJob(ScheduleJobEditor::Job::NetworkDrive); }, {}},
    };
    for (const Case &c : cases) {
        c.show();
        EXPECT_EQ(shownLockIcons(), c.icons) << c.what;
    }

    view->setRestoreTab(true);
    EXPECT_FALSE(view->timePicker()->isEnabled());
    // A locked start time greys its label: no ink as dark as an unlocked one's.
    EXPECT_GT(widgetface::lightnessRange(view->startTimeLabel()).second, 100);
    EXPECT_FALSE(view->dayBox(0)->isEnabled() || view->startImmediately()->isEnabled());
    EXPECT_FALSE(view->desktopNotification()->isEnabled() || view->startMissed()->isEnabled());
    EXPECT_TRUE(view->sendEmail()->isEnabled());
    EXPECT_EQ(view->timePicker()->toolTip(),
              QStringLiteral("This option has been locked by Administrator. Contact your Administrator to unlock it."));

    // Without the lock file nothing is locked.
    ASSERT_TRUE(QFile::remove(locks));
    view->setRestoreTab(true);
    EXPECT_TRUE(shownLockIcons().isEmpty());
    EXPECT_TRUE(view->timePicker()->isEnabled() && view->dayBox(0)->isEnabled());
    EXPECT_LT(widgetface::lightnessRange(view->startTimeLabel()).second, 100) << "dark ink again";
}

TEST_F(SchedulerRestoreJobTest, TheMonitorsScheduleChangeRedrawsTheShownJobAfterSignIn)
{
    ArrivingCenter center;
    SchedulerController::Options options = annTabOptions(path);
    options.notifications = &center;
    view = std::make_unique<SchedulerController>(host, options);
    view->selectJob(ScheduleJobEditor::Job::Local);
    EXPECT_FALSE(center.isObserving("updateSchedularUI")) << "observed only from the sign-in on";

    view->onLoginSuccessForUser("ann@x.com");
    view->stopSchduleTimer();
    ASSERT_TRUE(QuarvelScheduleFile(path).write({item("ann@x.com: alice", 0, 1, QTime(7, 15), {5}),
                                                 item("ann@x.com: alice", 1, 0, QTime(12, 45), {3})}));
    center.arrive("updateSchedularUI");
    EXPECT_EQ(view->timePicker()->time(), QTime(7, 15));
    EXPECT_TRUE(view->dayBox(5)->isChecked());

    view->setRestoreTab(true);
    ASSERT_TRUE(QuarvelScheduleFile(path).write({item("ann@x.com: alice", 1, 0, QTime(13, 0), {0})}));
    center.arrive("updateSchedularUI");
    EXPECT_TRUE(view->isRestoreTab());
    EXPECT_EQ(view->timePicker()->time(), QTime(13, 0));
    EXPECT_TRUE(view->dayBox(0)->isChecked());
    EXPECT_FALSE(view->dayBox(3)->isChecked());
}

} // namespace

TEST_F(SchedulerRestoreJobTest, ResetUIClearsEveryLockUntilTheNextLockPass)
{
    QVariantMap all;
    for (const char *stem : {"nxttrftime", "freq", "cutoff", "email", "desknoti", "misssch"})
        all.insert(QLatin1String(stem) + QStringLiteral("DB"), true);
    ASSERT_TRUE(PropertyList::write(locks, all));
    view->selectJob(ScheduleJobEditor::Job::Online);
    ASSERT_EQ(shownLockIcons().size(), 6);

    EXPECT_GT(widgetface::lightnessRange(view->startTimeLabel()).second, 100) << "greyed while locked";
    view->resetUI();
    EXPECT_TRUE(shownLockIcons().isEmpty());
    EXPECT_LT(widgetface::lightnessRange(view->startTimeLabel()).second, 100) << "dark ink again";
    QList<QWidget *> controls{view->timePicker(),   view->startImmediately(),    view->cutOff(),
                              view->cutOffTime(),   view->sendEmail(),           view->notifyMe(0),
                              view->notifyMe(1),    view->notifyHelp(),          view->desktopNotification(),
                              view->startMissed()};
    for (int day = 0; day < 7; ++day)
        controls << view->dayBox(day);
    for (QWidget *control : controls) {
        EXPECT_TRUE(control->isEnabled()) << control->metaObject()->className() << " " << control->objectName().toStdString();
        EXPECT_TRUE(control->toolTip().isEmpty() || control == view->notifyMe(1));
    }

    view->lockSchedulerDetails();
    EXPECT_EQ(shownLockIcons().size(), 6) << "the file locks again on the next pass";
}

TEST_F(SchedulerRestoreJobTest, TheCutShortGermanFailureChoiceGetsItsWholeTitleAsTooltip)
{
    EXPECT_TRUE(view->notifyMe(1)->toolTip().isEmpty()) << "the English title is whole";
    setZPLocalizedStringKeySwap([](const QString &key) {
        return key == QStringLiteral("Failed backups only") ? QStringLiteral("Benachrichtigung bei Feh...") : key;
    });
    view = std::make_unique<SchedulerController>(host, annTabOptions(path));
    setZPLocalizedStringKeySwap({});
    EXPECT_EQ(view->notifyMe(1)->text(), "Benachrichtigung bei Feh...");
    EXPECT_EQ(view->notifyMe(1)->toolTip(), "Benachrichtigung bei Fehlschlagen");
}

TEST_F(SchedulerRestoreJobTest, LoadingTheTabGivesTheMonitorACopyOfThePreferencesOnlyWhenItHasNone)
{
    const QString preferences = bundle.pathForKey(QStringLiteral("ApplicationPreferenceFile"));
    const QString monitor = bundle.pathForKey(QStringLiteral("MonitorPreferenceFile"));
    const QString elsewhere = bundle.root() + QStringLiteral("/elsewhere.plist");
    QDir().mkpath(QFileInfo(preferences).path());
    QDir().mkpath(QFileInfo(monitor).path());
    const auto put = [](const QString &file, const QByteArray &bytes) {
        QFile out(file);
        return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
    };
    const auto read = [](const QString &file) {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<none>");
    };
    struct Case {
        const char *what;
        std::function<void()> arrange;
        QByteArray monitorAfter;
        QByteArray elsewhereAfter;
    };
    const QList<Case> cases = {
        {"missing: copied", [&] { put(preferences, "app"); }, "app", "<none>"},
        {"present: unchanged", [&] { put(preferences, "app"); put(monitor, "mine"); }, "mine", "<none>"},
        {"no preferences: nothing", [] {}, "<none>", "<none>"},
        {"the preferences a link: not read",
         [&] { put(elsewhere, "other"); QFile::link(elsewhere, preferences); }, "<none>", "other"},
        {"the monitor's file a dangling link: not followed",
         [&] { put(preferences, "app"); QFile::link(elsewhere, monitor); }, "<none>", "<none>"},
    };
    for (const Case &c : cases) {
        for (const QString &file : {preferences, monitor, elsewhere})
            QFile::remove(file);
        c.arrange();
        view = std::make_unique<SchedulerController>(host, annTabOptions(path));
        EXPECT_EQ(read(monitor), c.monitorAfter) << c.what;
        EXPECT_EQ(read(elsewhere), c.elsewhereAfter) << c.what;
    }
}
