#include "tests/app/settings/RecordingHost.h"

#include "tests/app/scheduler/SchedulerTabOptions.h"
#include "app/scheduler/SchedulerController.h"
#include "app/views/QVTabViewController.h"

#include "tests/support/TestBundle.h"
#include "common/foundation/QuarvelScheduleFile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFocusEvent>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class SchedulerJobPopupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecordingHost::ensureApplication();
        tab = std::make_unique<QVTabViewController>();
        host.tab = tab.get();
        make(true);
    }
    void make(bool vorn)
    {
        SchedulerController::Options options = annTabOptions(path, vorn);
        options.registersAlerts = [] { return false; };
        view = std::make_unique<SchedulerController>(host, options);
    }
    // The user picks `job` in the pop-up, as a click does: the index changes, then the action runs.
    void choose(ScheduleJobEditor::Job job)
    {
        view->jobPopup()->setCurrentIndex(view->jobPopup()->findData(int(job)));
        emit view->jobPopup()->activated(view->jobPopup()->currentIndex());
    }
    QList<QuarvelScheduleItem> items() const
    {
        return QuarvelScheduleFile(path).read().value_or(QuarvelScheduleFile::Items());
    }

    TestBundle bundle{MainBundle::Application::Windowed};
    QString path = bundle.root() + QStringLiteral("/Schedules.plist");
    RecordingHost host;
    std::unique_ptr<QVTabViewController> tab;
    std::unique_ptr<SchedulerController> view;
};

TEST_F(SchedulerJobPopupTest, AChoiceAsksAboutUnsavedChangesAndAMobileOnlyPlanNeverShowsTheOnlineJob)
{
    using Job = ScheduleJobEditor::Job;
    const QString save = "Do you want to save the changes?";
    const QString upgrade = "Your current plan allows data backup only from mobiles. Upgrade your account to "
                            "backup unlimited computers and devices.";
    const QString remote = "RemoteManage Scheduler";
    struct Case {
        const char *name;
        QString plan;
        bool dirty;        // Tuesday ticked on the local job before the choice
        QList<int> answers; // 1 the first button ("Yes", "Upgrade"), 0 the second
        Job chosen;
        QStringList alerts;
        QList<qint32> saved; // backup types in the schedule file afterwards
        Job shown;
        int upgrades;
        QStringList frames;
    };
    const QList<Case> cases{
        {"clean: no question", "", false, {}, Job::NetworkDrive, {}, {}, Job::NetworkDrive, 0, {}},
        {"unsaved, yes: the local job is saved, then the online job shows",
         "", true, {1}, Job::Online, {save}, {1}, Job::Online, 0, {remote}},
        {"unsaved, no: nothing written", "", true, {0}, Job::Online, {save}, {}, Job::Online, 0, {}},
        {"MobileOnly, upgrade", "MobileOnly", false, {1}, Job::Online, {upgrade}, {}, Job::Local, 1, {}},
        {"MobileOnly, close", "MobileOnly", false, {0}, Job::Online, {upgrade}, {}, Job::Local, 0, {}},
        {"MobileOnly, unsaved, yes and close",
         "MobileOnly", true, {1, 0}, Job::Online, {save, upgrade}, {1}, Job::Local, 0, {remote}},
        {"MobileOnly, the network-drive job", "MobileOnly", false, {}, Job::NetworkDrive, {}, {}, Job::NetworkDrive, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        make(true);
        host.plan = c.plan;
        view->selectJob(Job::Local);
        if (c.dirty)
            view->dayBox(2)->click();
        tab->mSearchField->setPlaceholderText(QString());
        host.alerts.clear();
        host.frames.clear();
        host.upgrades = 0;
        host.answers = c.answers;
        choose(c.chosen);

        EXPECT_EQ(host.alerts, c.alerts);
        QList<qint32> saved;
        for (const QuarvelScheduleItem &item : items())
            saved << item.backupType();
        EXPECT_EQ(saved, c.saved);
        if (!c.saved.isEmpty()) {
            EXPECT_EQ(items().first().selectedDaysForSchedule(), QList<qint32>{2});
        }
        EXPECT_EQ(view->jobPopup()->currentData().toInt(), int(c.shown));
        EXPECT_EQ(view->dayBox(2)->isChecked(), c.saved.contains(qint32(c.shown))) << "the shown job's own item";
        EXPECT_FALSE(view->isDirtyWindow());
        EXPECT_EQ(host.upgrades, c.upgrades);
        EXPECT_EQ(host.types(), c.frames);
        EXPECT_EQ(tab->mSearchField->placeholderText(),
                  c.shown == c.chosen ? QStringLiteral("Search your account") : QString());
    }
}

// An address typed into the e-mail field is an unsaved change: leaving the job asks about it.
TEST_F(SchedulerJobPopupTest, ATypedAddressIsAnUnsavedChange)
{
    using Job = ScheduleJobEditor::Job;
    view->selectJob(Job::Local);
    view->sendEmail()->click();
    view->setIsDirtyWindow(false);
    QFocusEvent focus(QEvent::FocusIn);
    QCoreApplication::sendEvent(view->emails(), &focus);
    QTest::keyClicks(view->emails(), QStringLiteral("ann@x.com"));
    EXPECT_TRUE(view->isDirtyWindow());
    host.answers = {0};
    choose(Job::Online);
    EXPECT_EQ(host.alerts, QStringList{"Do you want to save the changes?"});
}

TEST_F(SchedulerJobPopupTest, OnlyAStorageServiceAccountGetsTheJobPopupWithItsThreeJobs)
{
    QStringList titles;
    for (int i = 0; i < view->jobPopup()->count(); ++i)
        titles << view->jobPopup()->itemText(i);
    EXPECT_EQ(titles, (QStringList{"Online Backup", "Local Backup", "NetworkAndExternal Drive Backup"}));
    view->loadBackupType();
    EXPECT_FALSE(view->jobPopup()->isHidden());
    EXPECT_TRUE(view->secondJobPopup()->isHidden());
    make(false);
    view->loadBackupType();
    EXPECT_TRUE(view->jobPopup()->isHidden());
    EXPECT_FALSE(view->secondJobPopup()->isHidden());
}

TEST_F(SchedulerJobPopupTest, ASaveShowsTheSavedChangesBoxUntilTheButtonIsUsableAgain)
{
    view->selectJob(ScheduleJobEditor::Job::Online);
    view->dayBox(1)->click();
    ASSERT_TRUE(view->saveSchedule());
    EXPECT_FALSE(tab->saveChangesBox()->isHidden());
    EXPECT_FALSE(view->saveButton()->isEnabled());
    const QDeadlineTimer deadline(10000);
    while (!view->saveButton()->isEnabled() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    EXPECT_TRUE(view->saveButton()->isEnabled());
    EXPECT_TRUE(tab->saveChangesBox()->isHidden());
}

TEST_F(SchedulerJobPopupTest, TheOnlineViewsNetworkDriveScheduleOpensTheNetworkDriveJobWithABackButton)
{
    ASSERT_TRUE(QuarvelScheduleFile(path).write([] {
        QuarvelScheduleItem drive;
        drive.setUsername("ann@x.com: alice");
        drive.setBackupType(2);
        drive.setScheduleTime(QDateTime(QDate(2026, 12, 1), QTime(20, 5)));
        drive.setFrequency(5);
        drive.setSelectedDaysForSchedule({6});
        return QuarvelScheduleFile::Items{drive};
    }()));
    SchedulerControllerInterface &scheduler = *view;
    scheduler.setNetworkDriveTag();
    scheduler.showBackupButton();
    EXPECT_EQ(view->jobPopup()->currentData().toInt(), int(ScheduleJobEditor::Job::NetworkDrive));
    EXPECT_EQ(view->timePicker()->time(), QTime(20, 5));
    EXPECT_TRUE(view->dayBox(6)->isChecked());
    EXPECT_FALSE(view->backButton()->isHidden());

    view->backButton()->click();
    EXPECT_TRUE(view->backButton()->isHidden());
    EXPECT_EQ(view->jobPopup()->currentData().toInt(), int(ScheduleJobEditor::Job::Online));
}

} // namespace

// The backup view's layout offers the network-drive job only on a dedup server: the entry leaves
// the pop-up's list and comes back.
TEST_F(SchedulerJobPopupTest, TheNetworkDriveJobCanLeaveThePopUpsList)
{
    const int row = view->jobPopup()->findData(int(ScheduleJobEditor::Job::NetworkDrive));
    ASSERT_GE(row, 0);
    auto *list = qobject_cast<QListView *>(view->jobPopup()->view());
    ASSERT_NE(list, nullptr);
    view->setNetworkDriveJobHidden(true);
    EXPECT_TRUE(list->isRowHidden(row));
    view->setNetworkDriveJobHidden(false);
    EXPECT_FALSE(list->isRowHidden(row));
}
