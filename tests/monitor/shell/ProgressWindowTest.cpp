#include "tests/monitor/shell/MonitorTestSupport.h"

#include "monitor/shell/MonitorProgressWindow.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>

using namespace monitortest;

namespace {

class ProgressWindowTest : public MonitorFixture {
protected:
    QVariantMap coreOperation(int action) const
    {
        return {{QStringLiteral("type"), QStringLiteral("clientCoreOperation")},
                {QStringLiteral("data"), QVariantMap{{QStringLiteral("profileName"), kProfile},
                                                     {QStringLiteral("userName"), kAccount},
                                                     {QStringLiteral("operationStartType"), 1},
                                                     {QStringLiteral("actionType"), action},
                                                     {QStringLiteral("operationType"), 0},
                                                     {QStringLiteral("serverType"), 0}}}};
    }
    MonitorProgressWindow *window() const { return controller->progressWindow(); }
};

TEST_F(ProgressWindowTest, ButtonsSendExactFramesAndSwitchLooks)
{
    scheduler.running = true;
    scheduler.user = kAccount;
    startBound();
    QPushButton *button = window()->scPauseButton;
    EXPECT_EQ(button->text(), QStringLiteral("Pause"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Pause backup operation"));
    EXPECT_EQ(window()->pauseButtonTag(), 1);

    button->click();
    ASSERT_TRUE(peer.waitForFrames(1));
    EXPECT_EQ(peer.frames().at(0), coreOperation(1));
    EXPECT_EQ(button->text(), QStringLiteral("Resume"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Resume backup operation"));
    EXPECT_EQ(window()->pauseButtonTag(), 0);
    EXPECT_TRUE(controller->isSchedulePaused());
    EXPECT_EQ(controller->itemWithTag(VurivevAzoveriController::TagPauseResume)->text(),
              QStringLiteral("Resume the scheduled job"));
    EXPECT_EQ(readText(path("SchedulerStatusInfoPath")), QStringLiteral("2"));

    // The engine asking for a pause while already paused sends nothing more.
    controller->didReceiveIPCMessage({QStringLiteral("SetPauseState"), QVariantMap()},
                                     VurivevAzoveriController::Source::Engine);
    button->click();
    ASSERT_TRUE(peer.waitForFrames(2));
    EXPECT_EQ(peer.frames().at(1), coreOperation(2));
    EXPECT_EQ(button->text(), QStringLiteral("Pause"));
    EXPECT_FALSE(controller->isSchedulePaused());
    EXPECT_EQ(readText(path("SchedulerStatusInfoPath")), QStringLiteral("1"));

    // The engine's pause goes the same way as the button's.
    controller->didReceiveIPCMessage({QStringLiteral("SetPauseState"), QVariantMap()},
                                     VurivevAzoveriController::Source::Engine);
    ASSERT_TRUE(peer.waitForFrames(3));
    EXPECT_EQ(peer.frames().at(2), coreOperation(1));
    EXPECT_EQ(button->text(), QStringLiteral("Resume"));

    // Stop is the scheduler's confirmed stop; the monitor itself sends no frame for it. A declined
    // stop leaves the window as it is; a confirmed one clears it and puts back the pause look.
    window()->show();
    scheduler.confirmsStop = false;
    window()->scStopButton->click();
    EXPECT_EQ(scheduler.stops, 1);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(button->text(), QStringLiteral("Resume"));
    scheduler.confirmsStop = true;
    controller->setScheduleBackupRunning(false);
    window()->scStopButton->click();
    EXPECT_EQ(scheduler.stops, 2);
    EXPECT_FALSE(window()->isVisible());
    EXPECT_EQ(button->text(), QStringLiteral("Pause"));
    EXPECT_FALSE(controller->isSchedulePaused());
    EXPECT_TRUE(window()->scPauseButton->isHidden());
    EXPECT_FALSE(peer.waitForFrames(4, 300));
}

// What the buttons look like on screen follows the desktop's look, also after the pause button
// changed to resume.
TEST_F(ProgressWindowTest, ButtonsFollowTheDesktopAppearance)
{
    makeController();
    const auto face = [](QPushButton *button) { return faceLightness(button); };
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    QApplication::setPalette(dark);
    settle();
    EXPECT_TRUE(controller->isDarkModeEnabled());
    EXPECT_LT(face(window()->scStopButton), 110);
    controller->pauseToResume();
    EXPECT_LT(face(window()->scPauseButton), 110) << "the resume look keeps the dark face";
    QApplication::setPalette(light);
    settle();
    EXPECT_FALSE(controller->isDarkModeEnabled());
    EXPECT_GT(face(window()->scPauseButton), 200);
    EXPECT_GT(face(window()->scStopButton), 200);
}

TEST_F(ProgressWindowTest, ResetKeepsTheFieldsOfARunningJob)
{
    makeController();
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running);
        window()->scSpeedText->setText(QStringLiteral("1 MB/s"));
        window()->scFilePath->setText(QStringLiteral("a.txt"));
        window()->scPercentageText->setText(QStringLiteral("40 %"));
        window()->scPauseButton->show();
        window()->scRemaingFiles_Dedup->setText(QStringLiteral("Remaining Files: 3"));
        window()->show();
        controller->setScheduleBackupRunning(running);
        controller->reSetSchedulerProgressWindow();
        EXPECT_FALSE(window()->isVisible());
        EXPECT_EQ(window()->scProceesStatus->text(), QStringLiteral("Preparing file list..."));
        EXPECT_EQ(window()->scSpeedText->text().isEmpty(), !running);
        EXPECT_EQ(window()->scFilePath->text().isEmpty(), !running);
        EXPECT_EQ(window()->scPercentageText->text().isEmpty(), !running);
        EXPECT_EQ(window()->scPauseButton->isHidden(), !running);
        EXPECT_TRUE(window()->scRemaingFiles_Dedup->text().isEmpty());
        EXPECT_EQ(window()->scElapsedTime_Dedup->text(), QStringLiteral("Elapsed Time: 00:00:00"));
        EXPECT_TRUE(window()->scBandwidthLabel->isHidden());
        EXPECT_FALSE(window()->scStopButton->isHidden());
    }
    // Once progress has begun the status line is the progress handler's.
    window()->scProceesStatus->setText(QStringLiteral("Backing up"));
    controller->setProgressStarted(true);
    controller->reSetSchedulerProgressWindow();
    EXPECT_EQ(window()->scProceesStatus->text(), QStringLiteral("Backing up"));
}

TEST_F(ProgressWindowTest, ShowOngoingProgressPicksWindowOrApplication)
{
    struct Case {
        const char *name;
        QString account;
        int startType;
        bool window, launched;
    };
    const Case cases[] = {
        {"scheduled job of another account", QStringLiteral("bob"), 1, true, false},
        {"interactive job of the signed-in account", kAccount, 0, false, true},
        {"interactive job of another account", QStringLiteral("bob"), 0, false, false},
        {"no jobs file", QString(), 0, false, false},
    };
    signIn();
    makeController();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path("CurrentJobs"));
        if (!c.account.isEmpty())
            PropertyList::write(
                path("CurrentJobs"),
                QVariantMap{{c.account, QVariantList{QVariantMap{
                                            {QStringLiteral("operationStartType"), c.startType}}}}});
        window()->close();
        started.clear();
        controller->showOngoingProgress();
        EXPECT_EQ(window()->isVisible(), c.window);
        EXPECT_EQ(!started.isEmpty(), c.launched);
    }
}

// The look at the engine's running jobs finds an online or local backup of the signed-in account
// only, and leaves the window as it is.
TEST_F(ProgressWindowTest, TheRunningJobsAreLookedAtForABackupOfTheSignedInAccount)
{
    signIn();
    makeController();
    controller->enablePreferences();
    ASSERT_EQ(controller->quarvelUsername(), kAccount);
    struct Case {
        const char *name;
        QString account;
        QList<int> types;
        bool found;
    };
    const Case cases[] = {
        {"an online backup", kAccount, {0}, true},
        {"a restore, then a local backup", kAccount, {2, 1}, true},
        {"restores only", kAccount, {2, 3}, false},
        {"another account's backup", QStringLiteral("bob"), {0}, false},
        {"no jobs file", QString(), {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path("CurrentJobs"));
        QVariantList jobs;
        for (int type : c.types)
            jobs << QVariantMap{{QStringLiteral("operationType"), type}};
        if (!c.account.isEmpty()) {
            ASSERT_TRUE(PropertyList::write(path("CurrentJobs"), QVariantMap{{c.account, jobs}}));
        }
        EXPECT_EQ(controller->checkToDisableMpc(), c.found);
    }
}

// Signing in again closes the open window; it stays up for another account's running job, or while
// the windowed application is not there to show the progress.
TEST_F(ProgressWindowTest, SigningInClosesTheWindowUnlessAnotherAccountsJobRuns)
{
    signIn();
    makeController();
    controller->enablePreferences();
    struct Case {
        const char *name;
        bool running;
        QString user;
        bool applicationUp, shown;
    };
    const Case cases[] = {
        {"no job", false, QString(), true, false},
        {"this account's job, application up", true, kAccount, true, false},
        {"another account's job", true, QStringLiteral("bob"), true, true},
        {"this account's job, no application", true, kAccount, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scheduler.running = c.running;
        scheduler.user = c.user;
        processes =
            c.applicationUp ? QStringList{VurivevAzoveriController::applicationName()} : QStringList{};
        window()->bringToFront();
        controller->enablePreferences();
        EXPECT_EQ(window()->isVisible(), c.shown);
    }
    // A closed window stays closed.
    window()->close();
    scheduler.running = true;
    scheduler.user = QStringLiteral("bob");
    controller->enablePreferences();
    EXPECT_FALSE(window()->isVisible());
}

TEST_F(ProgressWindowTest, ShowProgressItemBringsUpTheWindowOnce)
{
    signIn();
    makeController();
    controller->enablePreferences();
    PropertyList::write(path("CurrentJobs"),
                        QVariantMap{{QStringLiteral("bob"),
                                     QVariantList{QVariantMap{{QStringLiteral("operationStartType"), 1}}}}});
    controller->setScheduleBackupRunning(true);
    QAction *item = controller->itemWithTag(VurivevAzoveriController::TagShowProgress);
    controller->menuWillOpen();
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_TRUE(window()->isVisible());
    // Already shown: the item is off until the window goes.
    controller->menuWillOpen();
    EXPECT_FALSE(item->isEnabled());
    window()->close();
    controller->menuWillOpen();
    EXPECT_TRUE(item->isEnabled());
}

TEST_F(ProgressWindowTest, SchedulerProgressNotificationShowsOnlyARunningJob)
{
    makeController();
    controller->awakeFromNib();
    notifications.hear(QStringLiteral("ShowSchedulerProgress"));
    EXPECT_FALSE(window()->isVisible());
    controller->setScheduleBackupRunning(true);
    notifications.hear(QStringLiteral("ShowSchedulerProgress"));
    EXPECT_TRUE(window()->isVisible());
}

} // namespace

namespace {

QVariantMap progress(int type, const QString &account, const QVariantMap &operationData = {},
                     int operationType = 0, int detailed = 0)
{
    return {{QStringLiteral("type"), QStringLiteral("operationProgress")},
            {QStringLiteral("userName"), account},
            {QStringLiteral("progressType"), type},
            {QStringLiteral("operationType"), operationType},
            {QStringLiteral("operationDetailedType"), detailed},
            {QStringLiteral("operationData"), operationData}};
}

QVariantMap fileProgress(const QVariantMap &data)
{
    return {{QStringLiteral("progressData"), data}};
}

} // namespace

TEST_F(ProgressWindowTest, EngineProgressFollowsTheScheduledAccountOnly)
{
    startBound();
    // No job in progress and nobody known: looked up, then dropped.
    controller->didReceiveIPCMessageOperationForProgress(progress(0, kAccount, {}, 1));
    EXPECT_FALSE(controller->isProgressAnimating());

    scheduler.running = true;
    scheduler.user = kAccount;
    controller->didReceiveIPCMessageOperationForProgress(progress(1, QStringLiteral("someone-else"), fileProgress({{"percentage", 50}})));
    EXPECT_NE(window()->scLevelIndicator->value(), 50);

    // A local job's start: no bandwidth controls, the busy bar runs, "local" in the title.
    controller->didReceiveIPCMessageOperationForProgress(progress(0, kAccount, {}, 1));
    EXPECT_TRUE(controller->isProgressAnimating());
    EXPECT_FALSE(window()->scBandwidthLabel->isVisibleTo(window()));
    EXPECT_FALSE(window()->scAlertToolTipForAutoPause->isVisibleTo(window()));
    EXPECT_TRUE(window()->windowTitle().contains(QStringLiteral("local"))) << window()->windowTitle().toStdString();
    EXPECT_FALSE(controller->isRestoreShown());

    // Before the lists are complete no percentage reaches the bar.
    controller->didReceiveIPCMessageOperationForProgress(
        progress(1, kAccount, fileProgress({{"percentage", 40}, {"elapsedtime", "00:00:05"}}), 1, 8));
    EXPECT_FALSE(controller->isProgressAnimating());
    EXPECT_TRUE(window()->scLevelIndicator->isVisibleTo(window()));
    EXPECT_NE(window()->scLevelIndicator->value(), 40);
    EXPECT_EQ(window()->scElapsedTime_NetworkDrive->text(), QStringLiteral("Elapsed Time: 00:00:05"));
    EXPECT_FALSE(window()->scRemaingFiles_Dedup->isVisibleTo(window())) << "the local layout has no counts";

    controller->didReceiveIPCMessageOperationForProgress(progress(2, kAccount, {}, 1));
    controller->didReceiveIPCMessageOperationForProgress(progress(
        1, kAccount,
        fileProgress({{"percentage", 40}, {"filename", "/a/b.txt"}, {"filesize", "2 KB"}, {"tansferMode", "Sync"},
                      {"transferSpeed", "1 MB out of 4 MB"}}),
        1, 8));
    EXPECT_EQ(window()->scLevelIndicator->value(), 40);
    EXPECT_EQ(window()->scPercentageText->text(), QStringLiteral("40 %"));
    EXPECT_EQ(window()->scFilePath->text(), QStringLiteral(" /a/b.txt  (2 KB)")) << "a sync mode leaves a blank";
    EXPECT_EQ(window()->scSpeedText->text(), QStringLiteral("1 MB out of 4 MB"));
    // A percentage of 0 moves the bar but keeps the text.
    controller->didReceiveIPCMessageOperationForProgress(progress(1, kAccount, fileProgress({{"percentage", 0}}), 1));
    EXPECT_EQ(window()->scLevelIndicator->value(), 0);
    EXPECT_EQ(window()->scPercentageText->text(), QStringLiteral("40 %"));

    // The engine's pause and resume, then the end of the job.
    controller->didReceiveIPCMessageOperationForProgress(progress(4, kAccount));
    EXPECT_TRUE(controller->isSchedulePaused());
    EXPECT_EQ(readText(path("SchedulerStatusInfoPath")), QStringLiteral("2"));
    controller->didReceiveIPCMessageOperationForProgress(progress(5, kAccount));
    EXPECT_FALSE(controller->isSchedulePaused());
    EXPECT_EQ(readText(path("SchedulerStatusInfoPath")), QStringLiteral("1"));
    controller->didReceiveIPCMessageOperationForProgress(progress(3, kAccount));
    EXPECT_EQ(window()->scProceesStatus->text(), QStringLiteral("Retrying..."));
    // A retry frame with its count and the figures of its moment: the time goes on while it waits.
    controller->didReceiveIPCMessageOperationForProgress(
        progress(3, kAccount, {{"retryCount", 2}, {"progressData", QVariantMap{{"elapsedtime", "00:01:10"}}}}, 1, 8));
    EXPECT_EQ(window()->scProceesStatus->text(), QStringLiteral("Retrying... (retry 2)"));
    EXPECT_EQ(window()->scElapsedTime_NetworkDrive->text(), QStringLiteral("Elapsed Time: 00:01:10"));
    EXPECT_EQ(window()->scFilePath->text(), QStringLiteral(" /a/b.txt  (2 KB)")) << "the file shown stays";
    controller->didReceiveIPCMessageOperationForProgress(progress(6, kAccount));
    EXPECT_EQ(readText(path("SchedulerStatusInfoPath")), QStringLiteral("1"));
    EXPECT_FALSE(window()->isVisible());
    EXPECT_TRUE(window()->scPercentageText->text().isEmpty()) << "the finished job's figures go";
}

// However the engine says a scheduled job has ended, the tray stops saying that one runs.
TEST_F(ProgressWindowTest, EndOfAScheduledJobTakesItsToolTipAway)
{
    const QString inProgress = QStringLiteral("Scheduled Backup is in progress.");
    const QVariantList terminate{QStringLiteral("ScheduledBackupStatus"),
                                 QVariantMap{{QStringLiteral("message"), QStringLiteral("Terminate")}}};
    struct Case {
        const char *name;
        bool followed;          // this monitor followed the job's progress
        bool listStillRunning;  // the schedule list still marks the job when the end arrives
        bool byTerminate;       // the end is the engine's "Terminate", not the progress completion
    };
    const Case cases[] = {
        {"completion while the list marks the job", true, true, false},
        {"completion after the list let the job go", true, false, false},
        {"terminate of a followed job", true, false, true},
        {"terminate of a job another account ran", false, false, true},
    };
    startBound();
    for (const Case &c : cases) {
        scheduler.running = c.followed;
        scheduler.user = kAccount;
        // The engine's start: the pair every monitor gets, then the job's own progress.
        controller->didReceiveIPCMessage({QStringLiteral("ScheduledBackupStatus"),
                                          QVariantMap{{QStringLiteral("message"), QStringLiteral("Start")}}},
                                         VurivevAzoveriController::Source::Engine);
        controller->didReceiveIPCMessage({QStringLiteral("SetToolTip"), QVariantMap{{QStringLiteral("message"), inProgress}}},
                                         VurivevAzoveriController::Source::Engine);
        if (c.followed)
            controller->didReceiveIPCMessageOperationForProgress(progress(0, kAccount));
        settle();
        ASSERT_EQ(item.tip, inProgress) << c.name;
        scheduler.running = c.listStillRunning;
        if (c.byTerminate)
            controller->didReceiveIPCMessage(terminate, VurivevAzoveriController::Source::Engine);
        else
            controller->didReceiveIPCMessageOperationForProgress(progress(6, kAccount));
        settle();
        EXPECT_FALSE(item.tip.contains(QStringLiteral("in progress"))) << c.name << ": " << item.tip.toStdString();
        EXPECT_FALSE(controller->isScheduleBackupRunning()) << c.name;
    }
}

namespace {

// The user opens the progress window of a scheduled backup: the percentage is said once, and a
// paused job says it is paused, with a bar that stands still, whether or not its list was done.
TEST_F(ProgressWindowTest, APausedJobSaysSoAndThePercentageIsSaidOnce)
{
    startBound();
    scheduler.running = true;
    scheduler.user = kAccount;
    MonitorProgressWindow *shown = window();
    const QString paused = QStringLiteral("Your scheduled job is paused.");
    const auto busy = [&] { return shown->scLevelIndicator->maximum() == 0; };

    controller->didReceiveIPCMessageOperationForProgress(progress(0, kAccount));
    shown->bringToFront();
    EXPECT_TRUE(busy()) << "the file list is being made";
    controller->didReceiveIPCMessageOperationForProgress(progress(4, kAccount));
    EXPECT_EQ(shown->scProceesStatus->text(), paused);
    EXPECT_FALSE(busy());
    controller->didReceiveIPCMessageOperationForProgress(progress(5, kAccount));
    EXPECT_EQ(shown->scProceesStatus->text(), QStringLiteral("Preparing file list..."));
    EXPECT_TRUE(busy());

    controller->didReceiveIPCMessageOperationForProgress(progress(2, kAccount));
    controller->didReceiveIPCMessageOperationForProgress(progress(1, kAccount, fileProgress({{"percentage", 100}})));
    QStringList saying100;
    for (const QLabel *label : shown->findChildren<QLabel *>())
        if (label->isVisible() && label->text().contains(QStringLiteral("100")))
            saying100 << label->text();
    for (const QProgressBar *bar : shown->findChildren<QProgressBar *>())
        if (bar->isVisible() && bar->isTextVisible() && bar->text().contains(QStringLiteral("100")))
            saying100 << bar->text();
    EXPECT_EQ(saying100, QStringList{QStringLiteral("100 %")});

    // Paused from the tray's menu once the files are going: the bar keeps its place.
    QAction *pauseResume = controller->itemWithTag(VurivevAzoveriController::TagPauseResume);
    controller->pauseResume(pauseResume);
    EXPECT_EQ(shown->scProceesStatus->text(), paused);
    EXPECT_FALSE(busy());
    EXPECT_EQ(shown->scLevelIndicator->value(), 100);
    controller->pauseResume(pauseResume);
    EXPECT_EQ(shown->scProceesStatus->text(), QStringLiteral("Schedule Backup progress"));
    EXPECT_FALSE(busy());
}

} // namespace

namespace {

// The tray's Pause and Stop follow the job as the engine tells it, not the schedule list's later
// word nor the periodic look at it: usable from the start message to the end message.
TEST_F(ProgressWindowTest, PauseAndStopFollowTheEnginesWordOnTheJob)
{
    startBound();
    QAction *pause = controller->itemWithTag(VurivevAzoveriController::TagPauseResume);
    QAction *stop = controller->itemWithTag(VurivevAzoveriController::TagStopSchedule);
    QAction *disableAll = controller->itemWithTag(VurivevAzoveriController::TagDisableAll);
    ASSERT_FALSE(pause->isEnabled());
    ASSERT_FALSE(stop->isEnabled());
    struct Case {
        const char *name;
        int operationType;
        bool pausable;
        bool byTerminate; // the end is the engine's "Terminate", not the progress completion
    };
    const Case cases[] = {
        {"online backup", 0, true, false},
        {"local backup", 1, true, true},
        {"restore", 2, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scheduler.running = true;
        scheduler.user = kAccount;
        scheduler.restore = c.operationType == 2;
        controller->didReceiveIPCMessageOperationForProgress(progress(0, kAccount, {}, c.operationType));
        EXPECT_EQ(pause->isEnabled(), c.pausable);
        EXPECT_TRUE(stop->isEnabled());
        EXPECT_FALSE(disableAll->isEnabled());
        // The list still marks the job when its end arrives, and at the next periodic look.
        if (c.byTerminate)
            controller->didReceiveIPCMessage(
                {QStringLiteral("ScheduledBackupStatus"),
                 QVariantMap{{QStringLiteral("message"), QStringLiteral("Terminate")}}},
                VurivevAzoveriController::Source::Engine);
        else
            controller->didReceiveIPCMessageOperationForProgress(progress(6, kAccount, {}, c.operationType));
        EXPECT_FALSE(pause->isEnabled());
        EXPECT_FALSE(stop->isEnabled());
        EXPECT_TRUE(disableAll->isEnabled());
        controller->checkForTotalQuota();
        EXPECT_FALSE(stop->isEnabled()) << "the list's late word brought the job back";
        scheduler.running = false;
    }
}

} // namespace
