#include "../settings/RecordingHost.h"

#include "scheduler/SchedulerViewController.h"
#include "views/QVTabViewController.h"

#include "TestBundle.h"
#include "foundation/QuarvelScheduleFile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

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
        SchedulerViewController::Options options;
        options.schedulePath = [this] { return path; };
        options.account = [vorn] {
            return ScheduleJobEditor::Account{"ann@x.com", "ann@x.com", "alice", "scrambled", "127.0.0.1", "", vorn};
        };
        view = std::make_unique<SchedulerViewController>(host, options);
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
    std::unique_ptr<SchedulerViewController> view;
};

TEST_F(SchedulerJobPopupTest, UnsavedChangesAreSavedForTheJobShownBeforeTheChoiceOrDropped)
{
    view->selectJob(ScheduleJobEditor::Job::Local);
    view->dayBox(2)->click();
    host.answers = {1};
    choose(ScheduleJobEditor::Job::Online);
    EXPECT_EQ(host.alerts, QStringList{"Do you want to save the changes?"});
    ASSERT_EQ(items().size(), 1);
    EXPECT_EQ(items().first().backupType(), 1) << "the local job was saved, not the online one";
    EXPECT_EQ(items().first().selectedDaysForSchedule(), QList<qint32>{2});
    EXPECT_EQ(view->jobPopup()->currentData().toInt(), int(ScheduleJobEditor::Job::Online));
    EXPECT_FALSE(view->dayBox(2)->isChecked()) << "the online job has no item";
    EXPECT_FALSE(view->isDirtyWindow());

    host.alerts.clear();
    view->dayBox(4)->click();
    host.answers = {0};
    choose(ScheduleJobEditor::Job::Local);
    EXPECT_EQ(host.alerts, QStringList{"Do you want to save the changes?"});
    EXPECT_EQ(items().size(), 1) << "\"No\" writes nothing";
    EXPECT_TRUE(view->dayBox(2)->isChecked());
    EXPECT_FALSE(view->isDirtyWindow());

    host.alerts.clear();
    choose(ScheduleJobEditor::Job::NetworkDrive);
    EXPECT_TRUE(host.alerts.isEmpty()) << "a clean tab asks nothing";
}

TEST_F(SchedulerJobPopupTest, AMobileOnlyPlanOffersTheUpgradeForTheOnlineJobAndShowsTheLocalJob)
{
    host.plan = "MobileOnly";
    for (int answer : {1, 0}) {
        host.answers = {answer};
        host.alerts.clear();
        choose(ScheduleJobEditor::Job::Online);
        EXPECT_EQ(host.alerts, QStringList{"Your current plan allows data backup only from mobiles. Upgrade your "
                                           "account to backup unlimited computers and devices."});
        EXPECT_EQ(view->jobPopup()->currentData().toInt(), int(ScheduleJobEditor::Job::Local));
    }
    EXPECT_EQ(host.upgrades, 1) << "only \"Upgrade\" opens the upgrade page";
    host.alerts.clear();
    choose(ScheduleJobEditor::Job::NetworkDrive);
    EXPECT_TRUE(host.alerts.isEmpty());
}

TEST_F(SchedulerJobPopupTest, OnlyAStorageServiceAccountGetsTheJobPopup)
{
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
