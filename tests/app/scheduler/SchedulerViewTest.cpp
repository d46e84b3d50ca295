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

namespace {

TEST_F(SchedulerViewTest, SavesRegisterScheduleAlertsOnlyForSubAndParentAccounts)
{
    bool registers = false;
    const QString status = bundle.root() + QStringLiteral("/lastOperationStatus.plist");
    SchedulerViewController::Options options;
    options.schedulePath = [this] { return path; };
    options.account = [] {
        return ScheduleJobEditor::Account{"ann@x.com", "ann@x.com", "alice", "scrambled", "127.0.0.1", "", true};
    };
    options.registersAlerts = [&] { return registers; };
    options.lastOperationStatusPath = [&] { return status; };
    view = std::make_unique<SchedulerViewController>(host, options);
    const auto registered = [&] {
        QList<QVariantList> sent;
        for (const QVariantMap &frame : std::as_const(host.frames))
            if (frame.value("type") == "RegisterAlerts") {
                const QVariantMap data = frame.value("data").toMap();
                EXPECT_EQ(data.value("ProfileName"), "alice");
                EXPECT_EQ(data.value("UserName"), "ann@x.com");
                sent << data.value("Data").toList();
            }
        host.frames.clear();
        return sent;
    };
    const auto alert = [](const char *text, bool raise) {
        return QVariant(QVariantMap{{"AlertString", QString::fromLatin1(text)}, {"AlertOperation", raise}});
    };

    view->selectJob(ScheduleJobEditor::Job::Online);
    ASSERT_TRUE(view->saveSchedule());
    EXPECT_TRUE(registered().isEmpty()) << "an ordinary account registers nothing";

    registers = true;
    // No status file and no job: the missing schedule is raised, with the desktop box turned off.
    QCheckBox *desktop = nullptr;
    for (QCheckBox *box : view->findChildren<QCheckBox *>())
        if (box->text().contains("desktop"))
            desktop = box;
    ASSERT_NE(desktop, nullptr);
    desktop->click();
    ASSERT_TRUE(view->saveSchedule());
    EXPECT_EQ(registered(), (QList<QVariantList>{{alert("Show desktop notification option is not selected", !desktop->isChecked()),
                                                  alert("There are no scheduled jobs", true)}}));

    // The console shows 203 and a job now exists: it is cleared; the desktop change was sent once.
    ASSERT_TRUE(PropertyList::write(status, QVariantMap{{"AlertsArray", QVariantList{201, 203}}}));
    for (int day = 0; day < 7; ++day)
        view->dayBox(day)->setChecked(true);
    ASSERT_TRUE(view->saveSchedule());
    EXPECT_EQ(registered(), (QList<QVariantList>{{alert("There are no scheduled jobs", false)}}));

    // Nothing to say: nothing is sent.
    ASSERT_TRUE(PropertyList::write(status, QVariantMap{{"other", 1}}));
    ASSERT_TRUE(view->saveSchedule());
    EXPECT_TRUE(registered().isEmpty());
}

} // namespace

namespace {

TEST_F(SchedulerViewTest, TheManageJobsLinkAsksARunningMonitorOrLeavesItARequestAndStartsIt)
{
    bool running = true;
    int launches = 0;
    SchedulerViewController::Options options;
    options.schedulePath = [this] { return path; };
    options.account = [] {
        return ScheduleJobEditor::Account{"ann@x.com", "ann@x.com", "alice", "scrambled", "127.0.0.1", "", true};
    };
    options.monitorRunning = [&] { return running; };
    options.launchMonitor = [&] { ++launches; };
    view = std::make_unique<SchedulerViewController>(host, options);
    const QString request =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(10) + QStringLiteral("/viewManageScheduleJobs");
    QFile::remove(request);

    view->viewManageScheduleJobs();
    EXPECT_EQ(host.posted, QStringList{QStringLiteral("ManageScheduledJobsNotification")});
    EXPECT_FALSE(QFileInfo::exists(request));
    EXPECT_EQ(launches, 0);

    running = false;
    view->viewManageScheduleJobs();
    EXPECT_EQ(host.posted.size(), 1);
    QFile file(request);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArrayLiteral("viewManageScheduleJobs"));
    EXPECT_EQ(launches, 1);
    file.remove();
}

} // namespace
