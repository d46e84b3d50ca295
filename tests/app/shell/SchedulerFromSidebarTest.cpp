// The scheduler as the user reaches it: another view may open it on its own job (the local tab's
// Schedule, the restore view's); the sidebar's way to it shows the job that runs next, named as
// it is, and its Save changes that job's item.
#include "tests/app/shell/SignedInApplication.h"

#include "app/scheduler/SchedulerController.h"
#include "app/views/QVTabViewController.h"
#include "common/foundation/QuarvelScheduleFile.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using shelltest::allTabs;
using shelltest::myName;
using shelltest::SignedInApplication;

QuarvelScheduleItem item(int backupType, const QDateTime &next, const QList<qint32> &days)
{
    QuarvelScheduleItem job;
    job.setUsername(SignedInApplication::kAccount + QStringLiteral(": ") + myName());
    job.setQuarvelUserName(SignedInApplication::kAccount);
    job.setProfileName(myName());
    job.setBackupType(backupType);
    job.setScheduleTime(next);
    job.setFrequency(QuarvelScheduleItem::SelectedDays);
    job.setSelectedDaysForSchedule(days);
    return job;
}

QList<QuarvelScheduleItem> stored()
{
    return QuarvelScheduleFile(QuarvelScheduleFile::pathForCurrentUser())
        .read()
        .value_or(QuarvelScheduleFile::Items());
}

std::optional<QuarvelScheduleItem> storedJob(int backupType)
{
    for (const QuarvelScheduleItem &job : stored())
        if (job.scheduleType() == 0 && job.backupType() == backupType)
            return job;
    return std::nullopt;
}

QList<int> checkedDays(SchedulerController *scheduler)
{
    QList<int> days;
    for (int day = 0; day < 7; ++day)
        if (scheduler->dayBox(day)->isChecked())
            days << day;
    return days;
}

// The job name the user reads: the pop-up the account has.
QString shownJobName(SchedulerController *scheduler)
{
    QComboBox *shown =
        scheduler->jobPopup()->isVisible() ? scheduler->jobPopup() : scheduler->secondJobPopup();
    return shown->isVisible() ? shown->currentText() : QString();
}

class SchedulerFromSidebarTest : public ::testing::Test {
protected:
    void start(bool privateCloud)
    {
        app = std::make_unique<SignedInApplication>();
        app->start(false, allTabs);
        ASSERT_FALSE(HasFatalFailure());
        const QString details = QVSupportFileManager::idFileManager()->pathForApplicationFile(
            ApplicationFile::LoginDetailsFilePath);
        QVariantMap login{{QStringLiteral("Username"), SignedInApplication::kAccount}};
        if (privateCloud)
            login.insert(QStringLiteral("vornsrvrport"), QStringLiteral("443"));
        ASSERT_TRUE(PropertyList::write(details, login));
        app->controller->refreshViewForPrivateCloud();
        // The online job runs first (Mon, Wed, Fri 19:15); the local one on Tuesdays at 07:30.
        const QDate monday(2030, 1, 7);
        ASSERT_TRUE(QuarvelScheduleFile(QuarvelScheduleFile::pathForCurrentUser())
                        .write({item(0, QDateTime(monday, QTime(19, 15)), {1, 3, 5}),
                                item(1, QDateTime(monday.addDays(1), QTime(7, 30)), {2})}));
        tabs = app->controller->mTabViewController();
        scheduler = dynamic_cast<SchedulerController *>(app->controller->views().scheduler);
        ASSERT_TRUE(scheduler);
        app->controller->mainWindow()->resize(1100, 760);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app->controller->mainWindow()));
    }

    void localSchedule()
    {
        ASSERT_TRUE(tabs->selectItem(QVTabViewController::kLocalBackup));
        auto *schedule =
            tabs->mTabView->currentWidget()->findChild<QPushButton *>(QStringLiteral("scheduleBtn"));
        ASSERT_TRUE(schedule);
        schedule->click();
        ASSERT_EQ(tabs->selectedTitle(), QVTabViewController::kScheduler);
    }

    void clickSidebarRow(const QString &title)
    {
        const int row = int(tabs->itemTitles().indexOf(title));
        ASSERT_GE(row, 0);
        QVMainTableView *list = tabs->mTableView;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    }

    std::unique_ptr<SignedInApplication> app;
    QVTabViewController *tabs = nullptr;
    SchedulerController *scheduler = nullptr;
};

TEST_F(SchedulerFromSidebarTest, TheSidebarsWayShowsTheJobThatRunsNextAndSavesIt)
{
    struct Case {
        const char *name;
        bool privateCloud;
        // The sidebar row (already the selected one after the local tab's Schedule), or the
        // Scheduler button under the next-event lines.
        bool byRow;
    };
    for (const Case &c : {Case{"private cloud, the sidebar row", true, true},
                          Case{"private cloud, the Scheduler button", true, false},
                          Case{"storage-service account, the sidebar row", false, true}}) {
        SCOPED_TRACE(c.name);
        start(c.privateCloud);
        ASSERT_FALSE(HasFatalFailure());
        localSchedule();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(shownJobName(scheduler), QStringLiteral("Local Backup")) << "the job the local tab opened";
        EXPECT_EQ(scheduler->timePicker()->time(), QTime(7, 30));
        EXPECT_EQ(checkedDays(scheduler), QList<int>{2});

        if (c.byRow) {
            clickSidebarRow(QVTabViewController::kScheduler);
        } else {
            tabs->displayTabHeaderButtons(true);
            tabs->mSchedulerHeaderButton->click();
        }
        EXPECT_EQ(tabs->selectedTitle(), QVTabViewController::kScheduler);
        EXPECT_EQ(shownJobName(scheduler), QStringLiteral("Online Backup"));
        EXPECT_EQ(scheduler->timePicker()->time(), QTime(19, 15));
        EXPECT_EQ(checkedDays(scheduler), (QList<int>{1, 3, 5}));
        EXPECT_TRUE(scheduler->backButton()->isHidden()) << "nothing leads back to the local tab now";

        scheduler->dayBox(6)->click();
        scheduler->saveButton()->click();
        const std::optional<QuarvelScheduleItem> online = storedJob(0), local = storedJob(1);
        ASSERT_TRUE(online && local);
        EXPECT_EQ(online->selectedDaysForSchedule(), (QList<qint32>{1, 3, 5, 6}));
        EXPECT_EQ(local->selectedDaysForSchedule(), QList<qint32>{2});
        EXPECT_EQ(local->scheduleTime().time(), QTime(7, 30));
        app.reset();
    }
}

// The restore view's scheduling hides the job pop-up; the sidebar's way brings the backup job back.
TEST_F(SchedulerFromSidebarTest, TheSidebarLeavesTheRestoreJob)
{
    start(true);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(tabs->selectItem(QVTabViewController::kBackup));
    scheduler->setRestoreTab(true);
    ASSERT_TRUE(tabs->selectItem(QVTabViewController::kScheduler));
    scheduler->hideBackupTypePopUp();
    ASSERT_TRUE(scheduler->isRestoreTab());
    ASSERT_EQ(shownJobName(scheduler), QString());

    clickSidebarRow(QVTabViewController::kScheduler);
    EXPECT_FALSE(scheduler->isRestoreTab());
    EXPECT_EQ(shownJobName(scheduler), QStringLiteral("Online Backup"));
    EXPECT_TRUE(scheduler->jobLabel()->isVisible());
    EXPECT_EQ(checkedDays(scheduler), (QList<int>{1, 3, 5}));
}

} // namespace
