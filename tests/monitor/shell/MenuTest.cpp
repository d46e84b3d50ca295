#include "tests/monitor/shell/MonitorTestSupport.h"

#include "common/foundation/QuarvelScheduleFile.h"
#include "common/platform/CoreOperationRequest.h"

#include <QAction>
#include <QDateTime>
#include <QTimeZone>

using namespace monitortest;

namespace {

class MenuTest : public MonitorFixture {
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
    QAction *tag(int t) const { return controller->itemWithTag(t); }
};

TEST_F(MenuTest, MenuCarriesEveryTaggedItem)
{
    makeController();
    controller->awakeFromNib();
    for (int t :
         {100, 101, 102, 111, 212, 310, 320, 335, 400, 2013, 9165, 9112013, 9122013, 9132013, 9142013})
        EXPECT_NE(tag(t), nullptr) << t;
    EXPECT_EQ(tag(2013)->menu(), controller->schedulerSubMenu());
    EXPECT_EQ(tag(9165)->text(), QStringLiteral("Cloud Drive"));
    EXPECT_EQ(item.shownMenu, controller->mainMenu());
}

TEST_F(MenuTest, PauseAndResumeSendTheirExactFrames)
{
    scheduler.running = true;
    scheduler.user = kAccount;
    startBound();
    QAction *pause = tag(9122013);
    pause->trigger();
    ASSERT_TRUE(peer.waitForFrames(1));
    EXPECT_EQ(peer.frames().first(), coreOperation(1));
    // The engine reads it back as the scheduled job's pause of that account.
    const Result<CoreOperationRequest> read =
        CoreOperationRequest::parse(peer.frames().first().value(QStringLiteral("data")).toMap());
    ASSERT_TRUE(read) << qPrintable(read.error());
    EXPECT_EQ(read->actionType, CoreOperationRequest::Action::Pause);
    EXPECT_EQ(read->operationStartType, CoreOperationRequest::StartType::Scheduled);
    EXPECT_EQ(read->userName, kAccount);
    EXPECT_EQ(pause->text(), QStringLiteral("Resume the scheduled job"));
    // The pause file is the engine's, in the account's root-only folder: the monitor, an ordinary
    // user's program, leaves it to the engine and shows the pause it asked for.
    const QString rootOnly = path("RootUserFolder", kAccount);
    EXPECT_FALSE(QFileInfo::exists(rootOnly + QStringLiteral("/pause.txt")));
    EXPECT_EQ(readText(path("SchedulerStatusInfoPath")), QStringLiteral("2"));
    settle();
    EXPECT_EQ(item.imageName, QStringLiteral("PauseMenuIcon"));

    pause->trigger();
    ASSERT_TRUE(peer.waitForFrames(2));
    EXPECT_EQ(peer.frames().at(1), coreOperation(2));
    EXPECT_FALSE(QFileInfo::exists(rootOnly + QStringLiteral("/pause.txt")));
    EXPECT_EQ(readText(path("SchedulerStatusInfoPath")), QStringLiteral("1"));
    settle();
    EXPECT_NE(item.imageName, QStringLiteral("PauseMenuIcon"));

    // Only the pause item may ask.
    controller->pauseResume(tag(9132013));
    EXPECT_FALSE(peer.waitForFrames(3, 300));
}

TEST_F(MenuTest, BackupNowTwiceRefusesTheSecond)
{
    startBound();
    tag(400)->trigger();
    EXPECT_EQ(scheduler.backupNows, 1);
    EXPECT_EQ(readText(controller->pathForApplicationFile(MonitorFile::SchedulerState)), QStringLiteral("2"));
    EXPECT_TRUE(alerts.windows.isEmpty());
    tag(400)->trigger();
    EXPECT_EQ(scheduler.backupNows, 1);
    EXPECT_EQ(alerts.windows,
              QStringList{QStringLiteral(
                  "Immediate schedule has already been scheduled. Please try after it completes.")});
}

TEST_F(MenuTest, BackupNowWithoutABackupSetOrWhileTheAppBacksUp)
{
    startBound();
    scheduler.makesJob = false;
    controller->backupNow();
    EXPECT_EQ(alerts.windows.value(0), QStringLiteral("Please login to the %1 and configure a backup set")
                                           .arg(ZPLocalizedString(QStringLiteral("ApplicationFullName"))));
    EXPECT_FALSE(QFile::exists(controller->pathForApplicationFile(MonitorFile::SchedulerState)));

    PropertyList::write(controller->pathForApplicationFile(MonitorFile::ApplicationStatusPath),
                        QVariantMap{{QStringLiteral("Interactive"), kAccount}});
    scheduler.backupNows = 0;
    controller->backupNow();
    EXPECT_EQ(scheduler.backupNows, 0);
    EXPECT_EQ(alerts.windows.value(1),
              QStringLiteral(
                  "Backup is in progress. Wait till it is complete to begin the backup on this machine."));
}

TEST_F(MenuTest, DisableAllTogglesTheSchedulerStatus)
{
    makeController();
    controller->awakeFromNib();
    QAction *all = tag(9142013);
    all->trigger();
    EXPECT_EQ(readText(path("SchedulerStatusInfoPath")), QStringLiteral("0"));
    EXPECT_EQ(all->text(), QStringLiteral("Enable all scheduled jobs"));
    all->trigger();
    EXPECT_EQ(readText(path("SchedulerStatusInfoPath")), QStringLiteral("1"));
    EXPECT_EQ(all->text(), QStringLiteral("Disable all scheduled jobs"));
}

TEST_F(MenuTest, OpeningTheMenu)
{
    startBound();
    PropertyList::write(
        path("CurrentJobs"),
        QVariantMap{{kAccount, QVariantList{QVariantMap{{QStringLiteral("operationStartType"), 0}}}}});
    controller->menuWillOpen();
    EXPECT_TRUE(tag(335)->isEnabled());
    // The windowed application shows the progress itself.
    processes << QStringLiteral("Quarvel");
    controller->menuWillOpen();
    EXPECT_FALSE(tag(335)->isEnabled());

    QFile::remove(path("LastUserLoginDetailsFilePath"));
    controller->menuWillOpen();
    for (int t : {2013, 320, 310, 335})
        EXPECT_FALSE(tag(t)->isEnabled()) << t;
}

TEST_F(MenuTest, RunningOperationQueries)
{
    makeController();
    const QString jobs = path("CurrentJobs");
    const struct {
        QVariantList list;
        bool running;
    } cases[] = {
        {{}, false},
        {{QVariantMap{{QStringLiteral("operationStartType"), 2}}}, false}, // continuous protection alone
        {{QVariantMap{{QStringLiteral("operationStartType"), 1}}}, true},
        {{QVariantMap{{QStringLiteral("operationStartType"), 3}}}, true},
    };
    for (const auto &c : cases) {
        PropertyList::write(jobs, QVariantMap{{kAccount, c.list}});
        EXPECT_EQ(controller->isAnyOperationRunningForUser(kAccount), c.running);
    }
    EXPECT_FALSE(controller->isAnyOperationRunningForUser(QString()));
}

// The resume goes to the engine, which puts back the throttle it held: the throttle files lie in
// the account's root-only folder, where the monitor cannot write.
TEST_F(MenuTest, StatusIconClickResumesThroughTheEngine)
{
    scheduler.running = true;
    scheduler.user = kAccount;
    startBound();
    controller->statusIconClicked();
    ASSERT_TRUE(peer.waitForFrames(3));
    EXPECT_EQ(peer.frames().at(0), coreOperation(2));
    EXPECT_EQ(peer.frames().at(1).value(QStringLiteral("type")).toString(), QStringLiteral("SetResumeState"));
    EXPECT_EQ(peer.frames().at(2).value(QStringLiteral("type")).toString(),
              QStringLiteral("OpenDesktopNotification"));
    const QString throttle = path("BandwidthThrottleFilePathForVorn", kAccount);
    EXPECT_FALSE(QFileInfo::exists(throttle));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(throttle).absolutePath() + QStringLiteral("/QVThrottleB.txt")));
    EXPECT_EQ(readText(path("SchedulerStatusInfoPath")), QStringLiteral("1"));
}

TEST_F(MenuTest, CutOffTimeMatchesItsMinuteOnly)
{
    makeController();
    scheduler.running = true;
    scheduler.user = kAccount;
    const QDateTime cutOff(QDate(2026, 1, 5), QTime(18, 30), Qt::LocalTime);
    PropertyList::write(path("NotificationDetailsRootFilePath", kAccount),
                        QVariantMap{{QStringLiteral("EnableCutoffTimeKey"), true},
                                    {QStringLiteral("CutoffTimeKey"), cutOff}});
    const QString state = controller->pathForApplicationFile(MonitorFile::SchedulerState);
    const struct {
        QTime now;
        bool fires;
    } cases[] = {{QTime(18, 29, 59), false},
                 {QTime(18, 30, 0), true},
                 {QTime(18, 30, 59), true},
                 {QTime(18, 31), false}};
    for (const auto &c : cases) {
        QFile::remove(state);
        controller->triggerCutOffBackup(QDateTime(QDate(2026, 3, 1), c.now, Qt::LocalTime));
        EXPECT_EQ(readText(state) == QLatin1String("5"), c.fires) << c.now.toString().toStdString();
    }
}

TEST_F(MenuTest, ShowProgressAsksOnlyWhileWorkRuns)
{
    makeController();
    signIn();
    controller->enablePreferences();
    controller->showProgress();
    EXPECT_EQ(alerts.windows, QStringList{QStringLiteral("No backup operation is in progress")});
    PropertyList::write(controller->pathForApplicationFile(MonitorFile::ApplicationStatusPath),
                        QVariantMap{{QStringLiteral("Interactive"), kAccount}});
    controller->showProgress();
    EXPECT_EQ(readText(controller->pathForApplicationFile(MonitorFile::SchedulerProgress)),
              QStringLiteral("1"));

    // A scheduled job counts when an item of the schedule file is of its account, whichever
    // account is signed in here.
    const QString other = QStringLiteral("bob@example.com");
    QuarvelScheduleItem item;
    item.setQuarvelUserName(other);
    ASSERT_TRUE(QuarvelScheduleFile(controller->pathForApplicationFile(MonitorFile::SchedulerSettingsFile),
                                    QuarvelScheduleItem::Form::Monitor)
                    .write({item}));
    const struct {
        QString schedule;
        bool shown;
    } cases[] = {{other, true}, {kAccount, false}};
    for (const auto &c : cases) {
        QFile::remove(controller->pathForApplicationFile(MonitorFile::SchedulerProgress));
        alerts.windows.clear();
        PropertyList::write(controller->pathForApplicationFile(MonitorFile::ApplicationStatusPath),
                            QVariantMap{{QStringLiteral("Schedule"), c.schedule}});
        controller->showProgress();
        EXPECT_EQ(QFileInfo::exists(controller->pathForApplicationFile(MonitorFile::SchedulerProgress)),
                  c.shown)
            << c.schedule.toStdString();
        EXPECT_EQ(alerts.windows.isEmpty(), c.shown) << c.schedule.toStdString();
    }
}

// The upgrade offers follow the account-type file at every opening of the menu.
TEST_F(MenuTest, OpeningTheMenuHidesUpgradeOffersOfAnUnlimitedPlan)
{
    startBound();
    const QString type = path("AccountTypeFilePath", kAccount);
    const struct {
        const char *content;
        bool shown;
    } cases[] = {{"true", false}, {"false", true}, {"true\n", false}, {nullptr, true}};
    for (const auto &c : cases) {
        QFile::remove(type);
        if (c.content)
            writeText(type, QByteArray(c.content));
        emit controller->mainMenu()->aboutToShow();
        EXPECT_EQ(tag(100)->isVisible(), c.shown) << (c.content ? c.content : "missing");
        EXPECT_EQ(tag(102)->isVisible(), c.shown) << (c.content ? c.content : "missing");
    }
}

TEST_F(MenuTest, SignedOutMenuKeepsRemoteManageDisabled)
{
    startBound();
    emit controller->mainMenu()->aboutToShow();
    tag(310)->setText(QStringLiteral("Remote Manage"));
    tag(310)->setEnabled(false);
    emit controller->mainMenu()->aboutToShow();
    EXPECT_TRUE(tag(310)->isEnabled());
    QFile::remove(path("LastUserLoginDetailsFilePath"));
    emit controller->mainMenu()->aboutToShow();
    EXPECT_FALSE(tag(310)->isEnabled());
}

} // namespace

// The tray's Start opens the application only when this user runs none; a running one is asked to
// come forward, never started twice.
TEST_F(MenuTest, StartBringsTheRunningApplicationForwardInsteadOfASecondOne)
{
    makeController();
    controller->awakeFromNib();
    QAction *start = nullptr;
    for (QAction *action : controller->mainMenu()->actions())
        if (action->text().startsWith(QStringLiteral("Start ")))
            start = action;
    ASSERT_NE(start, nullptr);
    started.clear();
    notifications.posted.clear();
    processes = {VurivevAzoveriController::applicationName()};
    start->trigger();
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(notifications.posted, QStringList{QStringLiteral("ShowApplicationWindow")});

    processes.clear();
    notifications.posted.clear();
    start->trigger();
    EXPECT_EQ(started.size(), 1);
    EXPECT_TRUE(notifications.posted.isEmpty());
}

namespace {

// The application keeps the last sign-in's details after a sign-out and marks the sign-out: the
// tray then neither offers nor runs that account's backup, until the next sign-in takes the mark.
TEST_F(MenuTest, AfterASignOutBackupNowIsNotOffered)
{
    startBound();
    controller->menuWillOpen();
    ASSERT_TRUE(tag(400)->isEnabled());
    const QString marker = path("DisconnectFilePath", kAccount);
    writeText(marker, "1");
    controller->menuWillOpen();
    EXPECT_FALSE(tag(400)->isEnabled());
    EXPECT_FALSE(tag(2013)->isEnabled());
    controller->backupNow();
    EXPECT_EQ(scheduler.backupNows, 0);
    EXPECT_EQ(alerts.windows,
              QStringList{QStringLiteral("Please login to the %1 and configure a backup set")
                              .arg(ZPLocalizedString(QStringLiteral("ApplicationFullName")))});
    EXPECT_FALSE(QFile::exists(controller->pathForApplicationFile(MonitorFile::SchedulerState)));

    QFile::remove(marker);
    controller->menuWillOpen();
    EXPECT_TRUE(tag(400)->isEnabled());
    tag(400)->trigger();
    EXPECT_EQ(scheduler.backupNows, 1);
}

} // namespace
