#include "../settings/RecordingHost.h"

#include "scheduler/SchedulerViewController.h"

#include "TestBundle.h"
#include "account/QVSupportFileManager.h"
#include "account/User.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

class SchedulerViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecordingHost::ensureApplication();
        SchedulerViewController::Options options;
        options.schedulePath = [this] { return path; };
        options.account = [] {
            return ScheduleJobEditor::Account{"ann@x.com", "ann@x.com", "alice", "scrambled", "127.0.0.1", "", true};
        };
        view = std::make_unique<SchedulerViewController>(host, options);
    }
    QList<QuarvelScheduleItem> items() const
    {
        return QuarvelScheduleFile(path).read().value_or(QuarvelScheduleFile::Items());
    }

    TestBundle bundle{MainBundle::Application::Windowed};
    QString path = bundle.root() + QStringLiteral("/Schedules.plist");
    RecordingHost host;
    std::unique_ptr<SchedulerViewController> view;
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
    EXPECT_EQ(items().first().emailids(), QStringLiteral("ann@x.com; bob@y.org"));
}

} // namespace

namespace {

TEST_F(SchedulerViewTest, LocksFollowTheShownJobsKeys)
{
    const QString locks = QVSupportFileManager::idFileManager()->pathForApplicationFile(119);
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
