#include "tests/app/shell/SignedInApplication.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "app/localbackup/LocalBackupTab.h"
#include "app/localbackup/LocalBackupViewController.h"
#include "app/onlinebackup/BackupSetFiles.h"
#include "app/onlinebackup/BackupViewController.h"
#include "app/onlinebackup/QVMainControllerBackupHost.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/restore/QVMainControllerRestoreHost.h"
#include "app/restore/RemoteViewController.h"
#include "app/scheduler/SchedulerTab.h"
#include "app/scheduler/SchedulerController.h"
#include "app/settings/SettingsTab.h"
#include "app/settings/SettingsViewController.h"
#include "app/shell/QVMainController.h"
#include "app/trash/AccountListPages.h"
#include "common/utility/ZPUtilityBase.h"
#include "app/views/ProgressViewController.h"
#include "app/views/QVTabViewController.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <pwd.h>
#include <unistd.h>

namespace {

using shelltest::myName;
using shelltest::ScriptedPresenter;
using shelltest::SignedInApplication;

const QString kAccount = SignedInApplication::kAccount;
const QString kUnreachable = QStringLiteral("the backup service is not running or cannot be reached");

// The application with its real tabs, signed in while no engine listens: every request the user
// makes finds the link down. With `withEngine`, a recording engine listens and answers as the test
// says.
class UnsentRequestsTest : public ::testing::Test {
protected:
    virtual bool withEngine() const { return false; }

    void SetUp() override
    {
        app.start(withEngine(), [](QVMainControllerOptions &options) {
            options.backupTab = &QVMainControllerBackupHost::makeTab;
            options.restoreTab = &QVMainControllerRestoreHost::makeTab;
            options.localTab = &LocalBackupTab::makeTab;
            options.settingsTab = &SettingsTab::makeTab;
            options.schedulerTab = &SchedulerTab::makeTab;
        });
    }

    void running(int operationType, int detailedType) { app.running(operationType, detailedType); }

    SignedInApplication app;
    RecordingEnginePeer &peer = app.peer;
    ScriptedPresenter &presenter = app.presenter;
    std::unique_ptr<QVMainController> &controller = app.controller;
};

// Each request a user makes in a view while the engine cannot receive it: one alert names what
// failed and how to send it again, and the view is idle (or as it was) at once, ready to send again.
TEST_F(UnsentRequestsTest, EveryRequestTheEngineCannotReceiveFailsInItsViewAtOnce)
{
    auto *backup = dynamic_cast<BackupViewController *>(controller->views().backup);
    auto *restore = dynamic_cast<RemoteViewController *>(controller->views().restore);
    auto *local = dynamic_cast<LocalBackupViewController *>(controller->views().local);
    auto *settings = dynamic_cast<SettingsViewController *>(controller->views().settings);
    ASSERT_TRUE(backup && restore && local && settings);
    QVTabViewController *tabs = controller->mTabViewController();
    ASSERT_TRUE(BackupSetFiles::writeArray(
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::BackupsetPath),
        {QDir::homePath()}));

    struct Case {
        const char *name;
        std::function<void()> act;
        QString failed; // the alert's first words
        std::function<void()> idle;
    };
    const Case cases[] = {
        {"Backup Now",
         [&] {
             tabs->displayBackupView();
             QTest::mouseClick(backup->startBackupImmdtly(), Qt::LeftButton);
         },
         QStringLiteral("The backup could not be started"),
         [&] {
             EXPECT_TRUE(backup->progressArea()->isHidden());
             EXPECT_TRUE(backup->startBackupImmdtly()->isEnabled());
             EXPECT_FALSE(backup->mBackupRunning());
         }},
        {"Pause of a running backup",
         [&] {
             running(0, 0);
             ASSERT_TRUE(backup->mBackupRunning());
             QTest::mouseClick(backup->mProgressViewController()->pauseButton(), Qt::LeftButton);
         },
         QStringLiteral("The backup could not be paused"),
         [&] {
             EXPECT_EQ(backup->mProgressViewController()->pauseButton()->text(), QStringLiteral("Pause"));
             EXPECT_FALSE(backup->isPaused());
         }},
        {"Resume of a paused backup",
         [&] {
             backup->mProgressViewController()->ongoingpause(true);
             QTest::mouseClick(backup->mProgressViewController()->pauseButton(), Qt::LeftButton);
         },
         QStringLiteral("The backup could not be resumed"),
         [&] {
             EXPECT_EQ(backup->mProgressViewController()->pauseButton()->text(), QStringLiteral("Resume"));
         }},
        {"The bandwidth slider of a running backup",
         [&] {
             backup->mProgressViewController()->ongoingpause(false);
             running(0, 0);
             QSlider *slider = backup->mProgressViewController()->throttleSlider();
             ASSERT_TRUE(slider->isVisible()) << "the run's panel offers its throttle";
             ASSERT_EQ(slider->value(), 100);
             QTest::keyClick(slider, Qt::Key_Home);
         },
         QStringLiteral("The bandwidth could not be changed"),
         [&] {
             // Back where the run's throttle is.
             EXPECT_EQ(backup->mProgressViewController()->throttleSlider()->value(), 100);
         }},
        {"Stop of a running backup",
         [&] {
             running(0, 0);
             ASSERT_FALSE(backup->progressArea()->isHidden());
             QTest::mouseClick(backup->mProgressViewController()->stopButton(), Qt::LeftButton);
         },
         QStringLiteral("The backup could not be stopped"),
         [&] {
             // The run goes on as shown, and Stop can be pressed again.
             EXPECT_FALSE(backup->progressArea()->isHidden());
             EXPECT_TRUE(backup->mProgressViewController()->stopButton()->isEnabled());
             EXPECT_FALSE(backup->mProgressViewController()->isStopped());
             EXPECT_FALSE(backup->startBackupImmdtly()->isEnabled());
             EXPECT_TRUE(backup->mBackupRunning());
         }},
        {"Cleanup Now",
         [&] {
             backup->setMBackupRunning(false);
             backup->onSync();
             ASSERT_TRUE(backup->otlSyncMsgWindow()->isVisible());
             QTest::mouseClick(backup->mCleanupNowButton(), Qt::LeftButton);
         },
         QStringLiteral("The archive cleanup could not be started"),
         [&] {
             // The window stays with its button ready; nothing says a list is being prepared.
             EXPECT_TRUE(backup->otlSyncMsgWindow()->isVisible());
             EXPECT_TRUE(backup->mCleanupNowButton()->isEnabled());
             EXPECT_TRUE(backup->otlPrepareSyncList()->isHidden());
             EXPECT_FALSE(backup->isArchiveCleanupRunning());
             backup->orderOutFirstWindow();
         }},
        {"Verify Now",
         [&] {
             tabs->selectItem(QVTabViewController::kSettings);
             QTest::mouseClick(settings->verifyNowButton(), Qt::LeftButton);
         },
         QStringLiteral("The backup set could not be scanned"),
         // The notice that the set will be scanned is not shown (one alert only).
         [] {}},
        {"Pause of a running restore",
         [&] {
             running(2, 2);
             QTest::mouseClick(restore->progressViewController()->pauseButton(), Qt::LeftButton);
         },
         QStringLiteral("The restore could not be paused"),
         [&] {
             EXPECT_EQ(restore->progressViewController()->pauseButton()->text(), QStringLiteral("Pause"));
         }},
        {"Stop of a running restore",
         [&] { QTest::mouseClick(restore->progressViewController()->stopButton(), Qt::LeftButton); },
         QStringLiteral("The restore could not be stopped"),
         [&] {
             EXPECT_TRUE(restore->isRestoreRunning());
             EXPECT_TRUE(restore->progressViewController()->stopButton()->isEnabled());
             EXPECT_NE(restore->progressViewController()->statusLabel()->text(),
                       QStringLiteral("Stopping restore operation..."));
         }},
        {"Pause of a running local backup",
         [&] {
             tabs->selectItem(QVTabViewController::kLocalBackup);
             running(1, 8);
             ASSERT_TRUE(local->mBackupRunning());
             ASSERT_TRUE(local->mPauseButton()->isVisible() && local->mPauseButton()->isEnabled());
             QTest::mouseClick(local->mPauseButton(), Qt::LeftButton);
         },
         QStringLiteral("The backup could not be paused"),
         [&] {
             EXPECT_EQ(local->mPauseButton()->text(), QStringLiteral("Pause"));
             EXPECT_FALSE(local->isPaused());
         }},
        {"Stop of a running local backup",
         [&] {
             ASSERT_TRUE(local->mStopButton()->isVisible());
             QTest::mouseClick(local->mStopButton(), Qt::LeftButton);
         },
         QStringLiteral("The backup could not be stopped"),
         [&] {
             EXPECT_TRUE(local->mBackupRunning());
             EXPECT_TRUE(local->mStopButton()->isVisible() && local->mStopButton()->isEnabled());
             EXPECT_NE(local->mProcessStatusLabel()->text(), QStringLiteral("Stopping local backup operation..."));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        presenter.shown.clear();
        c.act();
        if (::testing::Test::HasFatalFailure())
            return;
        // Answered before the click returned: nothing waits for the engine.
        ASSERT_EQ(presenter.shown.size(), 1) << presenter.shown.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(presenter.shown.first().startsWith(c.failed + QStringLiteral(": ") + kUnreachable))
            << presenter.shown.first().toStdString();
        EXPECT_TRUE(presenter.shown.first().contains(QStringLiteral("try again")));
        c.idle();
    }
}

// The scheduler's stop of the account's running scheduled backup, which the user agreed to: the
// alert follows the question at once.
TEST_F(UnsentRequestsTest, TheSchedulersStopOfARunningJobFailsAtOnce)
{
    auto *scheduler = dynamic_cast<SchedulerController *>(controller->views().scheduler);
    ASSERT_NE(scheduler, nullptr);
    QuarvelScheduleItem job;
    job.setUsername(kAccount + QStringLiteral(": ") + myName());
    job.setQuarvelUserName(kAccount);
    job.setStatus(QuarvelScheduleItem::InProgress);
    job.setFrequency(QuarvelScheduleItem::Daily);
    job.setBackupType(0);
    job.setSelectedDaysForSchedule({0, 1, 2, 3, 4, 5, 6});
    job.setScheduleTime(QDateTime::currentDateTime().addSecs(-60));
    ASSERT_TRUE(QuarvelScheduleFile(QuarvelScheduleFile::pathForCurrentUser()).write({job}));
    controller->mTabViewController()->selectItem(QVTabViewController::kScheduler);
    scheduler->selectJob(ScheduleJobEditor::Job::Online);
    presenter.shown.clear();

    // On the box itself: the row is wider than its text.
    QTest::mouseClick(scheduler->startImmediately(), Qt::LeftButton, {},
                      QPoint(6, scheduler->startImmediately()->height() / 2));
    ASSERT_EQ(presenter.shown.size(), 2) << presenter.shown.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(presenter.shown.first().startsWith(QStringLiteral("Scheduled job is in progress.")));
    EXPECT_TRUE(presenter.shown.last().startsWith(QStringLiteral("The scheduled job could not be stopped: ") +
                                                  kUnreachable))
        << presenter.shown.last().toStdString();
}

// The controls that had no action: each click does what its label says.
TEST_F(UnsentRequestsTest, ControlsMadeWithoutAnActionNowAct)
{
    auto *backup = dynamic_cast<BackupViewController *>(controller->views().backup);
    ASSERT_NE(backup, nullptr);
    std::unique_ptr<QWidget> trash;
    struct Case {
        const char *name;
        std::function<void()> act;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"the application menu's About names the program",
         [&] {
             QAction *about = nullptr;
             for (QAction *menu : controller->mainWindow()->menuBar()->actions())
                 for (QAction *item : menu->menu()->actions())
                     if (item->text().startsWith(QStringLiteral("About ")))
                         about = item;
             ASSERT_NE(about, nullptr);
             about->trigger();
         },
         [&] {
             ASSERT_EQ(presenter.shown.size(), 1);
             EXPECT_TRUE(presenter.shown.first().startsWith(
                 ZPLocalizedString(QStringLiteral("ApplicationFullName"))));
             EXPECT_TRUE(QRegularExpression(QStringLiteral("\\nVersion \\d+\\.\\d+")).match(presenter.shown.first()).hasMatch())
                 << presenter.shown.first().toStdString();
         }},
        {"the ring's button brings the folded progress area back",
         [&] {
             running(0, 0);
             backup->toggleProgressView(nullptr, true);
             ASSERT_TRUE(backup->progressArea()->isHidden());
             backup->backupIsinProgressBtn()->show();
             QTest::mouseClick(backup->backupIsinProgressBtn(), Qt::LeftButton);
         },
         [&] {
             EXPECT_FALSE(backup->progressArea()->isHidden());
             EXPECT_TRUE(backup->isCustomBtnTap());
         }},
        {"the dedup trash's back button shows the restore view",
         [&] {
             trash.reset(AccountListPages::dedupTrashPage(*controller).page);
             controller->mTabViewController()->selectItem(QVTabViewController::kSettings);
             auto *back = trash->findChild<QPushButton *>(QStringLiteral("trashBackButton"));
             ASSERT_NE(back, nullptr);
             QTest::mouseClick(back, Qt::LeftButton);
         },
         [&] {
             EXPECT_EQ(controller->mTabViewController()->selectedTitle(), QVTabViewController::kRestore);
         }},
        {"the unreadable-items button says why it does nothing on Linux",
         [&] { backup->showFDAControls(true); },
         [&] {
             QPushButton *button = backup->findChild<QPushButton *>(QStringLiteral("fullDiskAccessButton"));
             ASSERT_NE(button, nullptr);
             EXPECT_FALSE(button->isEnabled());
             EXPECT_TRUE(button->toolTip().startsWith(QStringLiteral("Linux has no Full Disk Access")));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        presenter.shown.clear();
        c.act();
        if (::testing::Test::HasFatalFailure())
            return;
        c.check();
    }
}

// The local tab's Schedule button opens the scheduler on the local job.
TEST_F(UnsentRequestsTest, TheLocalTabsScheduleButtonOpensTheLocalJob)
{
    auto *local = dynamic_cast<LocalBackupViewController *>(controller->views().local);
    auto *scheduler = dynamic_cast<SchedulerController *>(controller->views().scheduler);
    ASSERT_TRUE(local && scheduler);
    controller->mainWindow()->show();
    controller->mTabViewController()->selectItem(QVTabViewController::kLocalBackup);
    auto *schedule = local->findChild<QPushButton *>(QStringLiteral("scheduleBtn"));
    ASSERT_NE(schedule, nullptr);
    schedule->show();
    schedule->setEnabled(true);
    QTest::mouseClick(schedule, Qt::LeftButton);
    EXPECT_EQ(controller->mTabViewController()->selectedTitle(), QVTabViewController::kScheduler);
    EXPECT_EQ(scheduler->jobPopup()->currentData().toInt(), int(ScheduleJobEditor::Job::Local))
        << scheduler->jobPopup()->currentText().toStdString();
}

// The About box of the application menu, shown by the application's own alert panel, is wide
// enough for its title: the title bar does not cut the program's name.
TEST_F(UnsentRequestsTest, TheAboutBoxIsWideEnoughForItsTitle)
{
    controller->setAlertPresenter(nullptr);
    QAction *about = nullptr;
    for (QAction *menu : controller->mainWindow()->menuBar()->actions())
        for (QAction *item : menu->menu()->actions())
            if (item->text().startsWith(QStringLiteral("About ")))
                about = item;
    ASSERT_NE(about, nullptr);
    QString title;
    int width = 0;
    int titleWidth = 0;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        title = box->windowTitle();
        width = box->width();
        titleWidth = box->fontMetrics().horizontalAdvance(title);
        QTest::keyClick(box, Qt::Key_Escape);
    });
    poll.start();
    about->trigger();
    poll.stop();
    EXPECT_EQ(title, ZPLocalizedString(QStringLiteral("ApplicationFullName")));
    // The title and a title bar's icon and buttons, which take about a hundred pixels.
    EXPECT_GE(width, titleWidth + 100) << "box " << width << " px, title " << titleWidth << " px";
}

class StopRequestsTest : public UnsentRequestsTest {
protected:
    bool withEngine() const override { return true; }

    // The stops the engine received so far.
    int stopsSent() const
    {
        int count = 0;
        for (const QVariantMap &frame : peer.framesOfType(QStringLiteral("clientCoreOperation")))
            count += frame.value(QStringLiteral("data")).toMap().value(QStringLiteral("actionType")).toInt() == 3;
        return count;
    }

    // Backup Now of the online view with the home as its set, sent to the engine.
    void pressBackupNow(BackupViewController **view)
    {
        auto *backup = dynamic_cast<BackupViewController *>(controller->views().backup);
        ASSERT_NE(backup, nullptr);
        ASSERT_TRUE(BackupSetFiles::writeArray(
            QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::BackupsetPath),
            {QDir::homePath()}));
        controller->mTabViewController()->displayBackupView();
        QTest::mouseClick(backup->startBackupImmdtly(), Qt::LeftButton);
        ASSERT_TRUE(peer.waitForFrames(1));
        *view = backup;
    }

    // The engine's answer to a request of the account it would not take.
    void refuse(int operationType, int action, const QString &reason, bool operationRuns = true)
    {
        QVariantMap data{{QStringLiteral("requestType"), QStringLiteral("clientCoreOperation")},
                         {QStringLiteral("reason"), reason},
                         {QStringLiteral("profileName"), myName()},
                         {QStringLiteral("userName"), kAccount},
                         {QStringLiteral("operationType"), operationType},
                         {QStringLiteral("actionType"), action}};
        if (!operationRuns)
            data.insert(QStringLiteral("operationRunning"), false);
        peer.send(QStringLiteral("operationError"), data);
    }
};

// Each view's Stop as the engine answers it: a stop that went through shows the run stopping and
// is not sent twice; a refused one says why and leaves Stop usable; a stop of a run that already
// ended shows the view idle without an alert.
TEST_F(StopRequestsTest, EachViewsStopShowsWhatTheEngineDidWithIt)
{
    auto *backup = dynamic_cast<BackupViewController *>(controller->views().backup);
    auto *restore = dynamic_cast<RemoteViewController *>(controller->views().restore);
    auto *local = dynamic_cast<LocalBackupViewController *>(controller->views().local);
    ASSERT_TRUE(backup && restore && local);
    QVTabViewController *tabs = controller->mTabViewController();
    const QString refusal = QStringLiteral("Profile x is not signed in with account y");

    struct Case {
        const char *name;
        int operationType;
        const char *failed;
        std::function<void()> start;
        std::function<QPushButton *()> stop;
        std::function<bool()> runningShown; // the run's panel with a usable Stop
        std::function<bool()> stoppingShown;
        std::function<bool()> idle;
    };
    const Case cases[] = {
        {"online backup", 0, "The backup could not be stopped",
         [&] {
             tabs->displayBackupView();
             running(0, 0);
         },
         [&] { return backup->mProgressViewController()->stopButton(); },
         [&] {
             return !backup->progressArea()->isHidden() && backup->mProgressViewController()->stopButton()->isEnabled() &&
                    !backup->startBackupImmdtly()->isEnabled();
         },
         // The run's panel goes away and Backup Now is back while the engine ends the run.
         [&] { return backup->progressArea()->isHidden() && backup->startBackupImmdtly()->isEnabled(); },
         [&] { return backup->progressArea()->isHidden() && !backup->mBackupRunning(); }},
        {"restore", 2, "The restore could not be stopped",
         [&] { running(2, 2); },
         [&] { return restore->progressViewController()->stopButton(); },
         [&] { return restore->isRestoreRunning() && restore->progressViewController()->stopButton()->isEnabled(); },
         [&] {
             return !restore->progressViewController()->stopButton()->isEnabled() &&
                    restore->progressViewController()->statusLabel()->text() ==
                        QStringLiteral("Stopping restore operation...");
         },
         [&] { return !restore->isRestoreRunning() && restore->progressViewController()->isHidden(); }},
        {"local backup", 1, "The backup could not be stopped",
         [&] {
             tabs->selectItem(QVTabViewController::kLocalBackup);
             running(1, 8);
         },
         [&] { return local->mStopButton(); },
         [&] { return local->mBackupRunning() && local->mStopButton()->isVisible() && local->mStopButton()->isEnabled(); },
         [&] {
             return !local->mStopButton()->isEnabled() &&
                    local->mProcessStatusLabel()->text() == QStringLiteral("Stopping local backup operation...");
         },
         [&] { return !local->mBackupRunning() && !local->mStopButton()->isVisible(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        presenter.shown.clear();
        peer.clearFrames();
        c.start();
        ASSERT_TRUE(c.runningShown());

        QTest::mouseClick(c.stop(), Qt::LeftButton);
        ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return stopsSent() == 1; }));
        EXPECT_TRUE(c.stoppingShown());
        EXPECT_TRUE(presenter.shown.isEmpty()) << presenter.shown.join(QStringLiteral(" | ")).toStdString();
        // A second press while the stop is under way sends nothing more.
        QTest::mouseClick(c.stop(), Qt::LeftButton);

        refuse(c.operationType, 3, refusal);
        ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return !presenter.shown.isEmpty(); }));
        ASSERT_EQ(presenter.shown.size(), 1);
        EXPECT_TRUE(presenter.shown.first().startsWith(QString::fromLatin1(c.failed)));
        EXPECT_TRUE(presenter.shown.first().contains(refusal)) << presenter.shown.first().toStdString();
        EXPECT_TRUE(c.runningShown());
        EXPECT_EQ(stopsSent(), 1);

        // Stop is usable again; this time the run has ended before the stop arrived.
        presenter.shown.clear();
        QTest::mouseClick(c.stop(), Qt::LeftButton);
        ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return stopsSent() == 2; }));
        refuse(c.operationType, 3, QStringLiteral("No operation of that type runs for the account"), false);
        ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return c.idle(); }));
        EXPECT_TRUE(presenter.shown.isEmpty()) << presenter.shown.join(QStringLiteral(" | ")).toStdString();
    }
}

// A start the engine refuses (another profile's account, a malformed request) ends the view's
// "Preparing file list..." at once with the engine's reason.
TEST_F(StopRequestsTest, ARefusedBackupStartShowsTheReasonAndTheViewIsIdle)
{
    BackupViewController *backup = nullptr;
    ASSERT_NO_FATAL_FAILURE(pressBackupNow(&backup));
    ASSERT_FALSE(backup->progressArea()->isHidden());
    refuse(0, 0, QStringLiteral("Profile x is not signed in with account y"));
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return !presenter.shown.isEmpty(); }));
    EXPECT_TRUE(presenter.shown.first().startsWith(QStringLiteral("The backup could not be started")));
    EXPECT_TRUE(backup->progressArea()->isHidden());
    EXPECT_TRUE(backup->startBackupImmdtly()->isEnabled());
    EXPECT_FALSE(backup->mBackupRunning());
}

// A Backup Now the engine keeps until the account's running backup ends: the view's panel says it
// waits for that backup, and the kept run's first frame takes the panel over.
TEST_F(StopRequestsTest, AKeptBackupStartSaysItWaitsUntilItsRunBegins)
{
    BackupViewController *backup = nullptr;
    ASSERT_NO_FATAL_FAILURE(pressBackupNow(&backup));
    const QString token = peer.framesOfType(QStringLiteral("clientCoreOperation"))
                              .value(0)
                              .value(QStringLiteral("data"))
                              .toMap()
                              .value(QStringLiteral("requestId"))
                              .toString();
    ASSERT_FALSE(token.isEmpty());
    ProgressViewController *panel = backup->mProgressViewController();
    const QString before = panel->messageLabel()->text();
    peer.send(QStringLiteral("operationQueued"), RecordingEnginePeer::queuedAnswer({0, 0, kAccount, myName()}, token));
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return panel->messageLabel()->text() != before; }))
        << qPrintable(before);
    EXPECT_EQ(
        panel->messageLabel()->text(),
        QStringLiteral("Waiting for the backup in progress to end. This backup starts right after it."));
    EXPECT_FALSE(panel->messageLabel()->isHidden());
    EXPECT_FALSE(backup->progressArea()->isHidden());
    EXPECT_TRUE(presenter.shown.isEmpty()) << "a kept start is no refusal";

    // The kept run begins: its frames carry the token, and the panel is the run's.
    QVariantMap start = RecordingEnginePeer::progressMessage({0, 0, kAccount, myName()}, 0);
    start.insert(QStringLiteral("requestId"), token);
    start.insert(QStringLiteral("operationId"), QStringLiteral("the kept one"));
    peer.sendMessage(start);
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return backup->mBackupRunning(); }));
    EXPECT_EQ(panel->messageLabel()->text(), QStringLiteral("Preparing file list..."));
}

// Stop while the engine keeps the start names that start alone: the engine withdraws it, the view
// is idle, and the backup it waited behind, which another application may have started, is neither
// stopped nor taken up by this view.
TEST_F(StopRequestsTest, AStopWhileTheStartIsKeptWithdrawsItAndLeavesTheRunningBackupAlone)
{
    BackupViewController *backup = nullptr;
    ASSERT_NO_FATAL_FAILURE(pressBackupNow(&backup));
    const auto tokenOf = [](const QVariantMap &frame) {
        return frame.value(QStringLiteral("data")).toMap().value(QStringLiteral("requestId")).toString();
    };
    const QString token = tokenOf(peer.framesOfType(QStringLiteral("clientCoreOperation")).value(0));
    ASSERT_FALSE(token.isEmpty());
    ProgressViewController *panel = backup->mProgressViewController();
    peer.send(QStringLiteral("operationQueued"),
              RecordingEnginePeer::queuedAnswer({0, 0, kAccount, myName()}, token));
    ASSERT_TRUE(
        RecordingEnginePeer::waitFor([&] { return panel->messageLabel()->text().startsWith("Waiting"); }));

    QTest::mouseClick(panel->stopButton(), Qt::LeftButton);
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return stopsSent() == 1; }));
    EXPECT_EQ(tokenOf(peer.framesOfType(QStringLiteral("clientCoreOperation")).last()), token)
        << "the stop names the kept start, not whatever runs";
    peer.send(QStringLiteral("operationWithdrawn"),
              QVariantMap{{QStringLiteral("requestType"), QStringLiteral("clientCoreOperation")},
                          {QStringLiteral("reason"), QStringLiteral("The kept backup will not start")},
                          {QStringLiteral("profileName"), myName()},
                          {QStringLiteral("userName"), kAccount},
                          {QStringLiteral("operationType"), 0},
                          {QStringLiteral("actionType"), 3},
                          {QStringLiteral("requestId"), token}});
    ASSERT_TRUE(RecordingEnginePeer::waitFor(
        [&] { return backup->progressArea()->isHidden() && backup->startBackupImmdtly()->isEnabled(); }));
    EXPECT_FALSE(backup->mBackupRunning());
    EXPECT_TRUE(presenter.shown.isEmpty()) << presenter.shown.join(QStringLiteral(" | ")).toStdString();

    // The running backup goes on: its frames are not this view's. A restore's frames come after
    // them, and the restore view takes them up.
    const auto runFrames = [&](int operationType, int detailedType, const QString &id) {
        const RecordingEnginePeer::Operation operation{operationType, detailedType, kAccount, myName()};
        for (int type : {0, 2, 1}) {
            QVariantMap frame = RecordingEnginePeer::progressMessage(
                operation, type,
                type == 1 ? QVariantMap{{QStringLiteral("enumCompleted"), true}} : QVariantMap());
            frame.insert(QStringLiteral("operationId"), id);
            peer.sendMessage(frame);
        }
    };
    runFrames(0, 0, QStringLiteral("the running one"));
    runFrames(2, 2, QStringLiteral("a restore"));
    auto *restore = dynamic_cast<RemoteViewController *>(controller->views().restore);
    ASSERT_NE(restore, nullptr);
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return restore->isRestoreRunning(); }));
    EXPECT_FALSE(backup->mBackupRunning()) << "the view took up the backup it waited behind";
    EXPECT_EQ(stopsSent(), 1);
}

} // namespace
