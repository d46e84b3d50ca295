#include "tests/engine/shell/ShellFixture.h"
#include "tests/support/TestFiles.h"

#include "common/platform/PropertyList.h"
#include "engine/driver/DriverState.h"
#include "engine/foundation/OnlineLogController.h"
#include "engine/scheduler/SchedulePower.h"
#include "engine/shell/FilePathAPIs.h"
#include "engine/shell/LegacyJobSummary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

using namespace shelltest;

namespace {

// Stands in for logind: only counts the power-offs asked for.
class RecordingPower : public SchedulePower {
public:
    bool scheduleWake(const QDateTime &, QString *) override { return true; }
    std::optional<SleepSettings> sleepSettings(QString *) override { return std::nullopt; }
    SleepResult sleepAfter(int delay, const ChildUser &asUser, QString *) override
    {
        sleeps << delay;
        askedAs << asUser.name;
        return SleepResult::Success;
    }
    QList<int> sleeps;
    bool powerOff(const ChildUser &asUser, QString *error) override
    {
        ++powerOffs;
        askedAs << asUser.name;
        if (!allowed)
            *error = QStringLiteral("the system's policy does not let her");
        return allowed;
    }
    int powerOffs = 0;
    bool allowed = true;
    // The user each request was asked for.
    QStringList askedAs;
};

} // namespace

TEST(LegacyJobSummaryCounts, CountsAsTheSummaryStatesThem)
{
    using Counts = LegacyJobSummary::Counts;
    // 12 transferred of 10 considered, 3 failing verification: 7 backed up now.
    EXPECT_EQ(LegacyJobSummary::tidiedCounts({10, 12, 3, 0}).success, 7);
    // Fewer transferred than failed verification: nothing is taken off.
    EXPECT_EQ(LegacyJobSummary::tidiedCounts({10, 2, 3, 0}).success, 2);
    const Counts negative = LegacyJobSummary::tidiedCounts({-1, -2, 0, -3});
    EXPECT_EQ(negative.total, 0);
    EXPECT_EQ(negative.success, 0);
    EXPECT_EQ(negative.failure, 0);

    // 10 considered, 4 transferred, 3 already there and 9 recorded failures: 3 failed.
    EXPECT_EQ(LegacyJobSummary::statedFailures({10, 4, 0, 9}, 3, false), 3);
    EXPECT_EQ(LegacyJobSummary::statedFailures({10, 4, 0, 9}, 3, true), 9) << "under maintenance";
    EXPECT_EQ(LegacyJobSummary::statedFailures({10, 4, 0, 11}, 3, false), 11) << "more failures than files";
    EXPECT_EQ(LegacyJobSummary::statedFailures({10, 8, 0, 1}, 5, false), 0);
}

class LegacyJobEnd : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        loadAppFilePath(controller);
        controller.setGQuarvelUserName("acct");
    }
    void writeDefaults(const QVariantMap &account)
    {
        const QString path = pathForApplicationFile(controller, EngineFile::ApplicationUserDefault);
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(PropertyList::write(path, QVariantMap{{"acct", account}}));
    }
};

TEST_F(LegacyJobEnd, PowerOffOnlyWhenTheAccountAskedForIt)
{
    auto power = std::make_shared<RecordingPower>();
    LegacyJobSummary summary(controller, power);
    struct Case {
        const char *name;
        QVariantMap defaults;
        bool continuous;
        int powerOffs;
        bool allowed = true;
    };
    const QList<Case> cases{
        {"no setting", {}, false, 0},
        {"the key without its trailing blank", QVariantMap{{"PowerAfterScheduledJob", true}}, false, 0},
        {"switched off", QVariantMap{{"PowerAfterScheduledJob ", false}}, false, 0},
        {"a continuous backup runs", QVariantMap{{"PowerAfterScheduledJob ", true}}, true, 0},
        {"asked for", QVariantMap{{"PowerAfterScheduledJob ", true}}, false, 1},
        {"asked for, not allowed her", QVariantMap{{"PowerAfterScheduledJob ", true}}, false, 1, false},
    };
    const QString sessionFile = bundle->root() + "/job.log";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeDefaults(c.defaults);
        QFile::remove(sessionFile);
        // Noted at the start of the job's end, before its reports.
        summary.notePowerOffAfterJob("acct", c.continuous);
        EXPECT_EQ(controller.mIsShuttingDown(), c.powerOffs == 1);
        // The check itself clears a flag no power-off follows.
        controller.setMIsShuttingDown(true);
        power->powerOffs = 0;
        power->allowed = c.allowed;
        summary.checkForSystemShutdown("acct", selfName(), c.continuous, sessionFile);
        EXPECT_EQ(power->powerOffs, c.powerOffs);
        EXPECT_EQ(power->askedAs, c.powerOffs == 1 ? QStringList{selfName()} : QStringList());
        power->askedAs.clear();
        EXPECT_EQ(controller.mIsShuttingDown(), c.powerOffs == 1 && c.allowed)
            << "no power-off follows a refusal";
        // The job's own session log says so before the machine goes down, and why it did not.
        QFile session(sessionFile);
        const QByteArray told = session.open(QIODevice::ReadOnly) ? session.readAll() : QByteArray();
        EXPECT_EQ(told.contains("You have selected full power shutdown option"), c.powerOffs == 1);
        EXPECT_EQ(
            told.contains("The computer was not powered off after the scheduled job: the system's policy "
                          "does not let her"),
            !c.allowed);
    }
    EXPECT_TRUE(daemonTrace(*bundle).contains(
        "You have selected full power shutdown option, now Mac is shutting down."));
}

TEST_F(LegacyJobEnd, LogoutLineOncePerJobAndJobsInProgress)
{
    LegacyJobSummary summary(controller, std::make_shared<RecordingPower>());
    summary.logoutStr();
    summary.logoutStr();
    EXPECT_TRUE(controller.isUpdatedUserLogoutMsg());
    ZPBackupProgressLogger::progressLogger()->logDaemonSession(QStringLiteral("--"), true);
    QFile session(bundle->pathForKey("ScheduledBackupLog"));
    ASSERT_TRUE(session.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(session.readAll()).count("acct has logged out"), 1);
}

// A continuous backup's session log becomes today's day file, whose name begins with a blank;
// the next job's log is merged into it.
TEST_F(LegacyJobEnd, ContinuousSessionLogsJoinTodaysDayFile)
{
    LegacyJobSummary summary(controller, std::make_shared<RecordingPower>());
    const QString day = summary.continuousDayFile(QDate::currentDate());
    ASSERT_FALSE(day.isEmpty());
    EXPECT_EQ(QFileInfo(day).fileName(),
              QLocale::c().toString(QDate::currentDate(), " MM-dd-yyyy") + "-00-00-00");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(day).path()));
    controller.setMISCDPBackupRunning(true);

    const QStringList logs{bundle->root() + "/cdp-1.log", bundle->root() + "/cdp-2.log"};
    for (const QString &log : logs) {
        TestFiles::write(log, QFileInfo(log).baseName().toUtf8() + " lines\n");
        controller.setMSessionFilePath(log);
        summary.startJob();
        summary.logFileTransferCounts();
        EXPECT_FALSE(QFile::exists(log));
    }
    const QString text = QString::fromUtf8(TestFiles::read(day));
    EXPECT_TRUE(text.contains("cdp-1 lines")) << qPrintable(text);
    EXPECT_TRUE(text.contains("cdp-2 lines")) << qPrintable(text);
    EXPECT_TRUE(controller.mISCDPBackupRunning()) << "no clean-up ran yet";

    // Once the clean-up ran, the job and the session log stop being continuous.
    OnlineLogController::SharedOnlineLogController()->setIsCDP(true);
    {
        std::lock_guard lock(controller.driverState().lock());
        controller.driverState().mCleanupCalledOnce = true;
    }
    const QString last = bundle->root() + "/cdp-3.log";
    TestFiles::write(last, "cdp-3 lines\n");
    controller.setMSessionFilePath(last);
    summary.startJob();
    summary.logFileTransferCounts();
    EXPECT_TRUE(QString::fromUtf8(TestFiles::read(day)).contains("cdp-3 lines"));
    EXPECT_FALSE(controller.mISCDPBackupRunning());
    EXPECT_FALSE(OnlineLogController::SharedOnlineLogController()->isCDP());
}

TEST_F(LegacyJobEnd, AMachineWokenForTheJobSleepsAgainOnce)
{
    auto power = std::make_shared<RecordingPower>();
    LegacyJobSummary summary(controller, power);
    summary.sleepAfterWakeForJob(selfName());
    EXPECT_TRUE(power->sleeps.isEmpty()) << "not woken for the job";
    controller.setMDidMachineWakeUp(true);
    summary.sleepAfterWakeForJob(selfName());
    summary.sleepAfterWakeForJob(selfName());
    EXPECT_EQ(power->sleeps, QList<int>{40});
    EXPECT_EQ(power->askedAs, QStringList{selfName()});
    EXPECT_FALSE(controller.mDidMachineWakeUp());
}
