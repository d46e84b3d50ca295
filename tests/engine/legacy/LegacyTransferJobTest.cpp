// The older path's online backup and restore jobs against the stand-in engine and service: the
// "Progress" messages the applications get, the session closing steps and one end per job.
#include "StandinHarness.h"
#include "TestBundle.h"
#include "TestFiles.h"

#include "legacy/LegacyJobSessionServices.h"
#include "foundation/ThumbnailOperationManager.h"
#include "legacy/LegacyTransferJob.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <pwd.h>
#include <unistd.h>

namespace {

QString currentUserName()
{
    const passwd *entry = ::getpwuid(::getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

struct Shell : LegacyJobDelegate {
    QList<QVariantMap> messages;
    QStringList targets;
    QStringList finished;
    void sendProgress(const QVariantMap &message, const QString &profile, const QString &) override
    {
        messages << message;
        targets << profile;
    }
    void OperationFinishedForUser(const QString &user, const QString &jobType, const QString &profile) override
    {
        finished << user + QLatin1Char('/') + jobType + QLatin1Char('/') + profile;
    }
    QStringList states() const
    {
        QStringList out;
        for (const auto &m : messages) {
            const QString state = m.value(QStringLiteral("State")).toString();
            if (state != QLatin1String("InProgress"))
                out << state;
        }
        return out;
    }
};

struct Session : LegacyJobSessionServices {
    QStringList steps;
    void startJob() override { steps << QStringLiteral("startJob"); }
    void jobStarted(const JobTotals::JobCounts &job) override
    {
        steps << QStringLiteral("started:%1:%2").arg(job.account).arg(job.total);
    }
    void setJobTotals(const JobTotals &) override {}
    void logFileTransferCounts() override { steps << QStringLiteral("counts"); }
    void logoutStr() override { steps << QStringLiteral("logout"); }
    void closeBackupProgressWindow() override { steps << QStringLiteral("close"); }
    QString uploadSessionLog(const QString &status) override { return status; }
    void sendNotificationReports(const QString &status) override { steps << QStringLiteral("report:") + status; }
    void recordScheduledJobFailure(const QuarvelScheduleItem &, const QString &) override {}
};

struct LegacyTransferJobTest : ::testing::Test {
    void SetUp() override
    {
        StandinHarness::ensureApplication();
        ASSERT_TRUE(h.startService());
        h.createAccount(QStringLiteral("alice"), QStringLiteral("correct horse"));
        password = h.secretFile(QStringLiteral("pw"), QStringLiteral("correct horse"));
        LegacyJobSessionServices::install(session);
    }
    void TearDown() override { LegacyJobSessionServices::install(nullptr); }

    LegacyTransferJob::Planner planner(const QStringList &paths, const QString &restoreTo = {},
                                       const QString &restoreFolder = {})
    {
        return [=, this](const LegacyJobStart &start) {
            LegacyTransferJob::Plan plan;
            auto &s = plan.manager;
            s.account = start.user;
            s.profile = currentUserName();
            s.supportFolder = h.path(QStringLiteral("support-") + start.jobType);
            QDir().mkpath(s.supportFolder);
            s.executable = StandinHarness::binary(QStringLiteral("qvornutil"));
            s.server = QStringLiteral("127.0.0.1");
            s.portArgument = QStringLiteral("--port=%1").arg(h.port());
            s.passwordFile = password;
            s.destinationPath = QStringLiteral("/MyMac");
            s.restoreDestination = restoreTo;
            s.restoreFolder = restoreFolder;
            s.timings.readInterval = std::chrono::milliseconds(50);
            s.timings.settlePause = std::chrono::milliseconds(10);
            s.timings.completionPause = std::chrono::milliseconds(10);
            s.finishDelay = std::chrono::milliseconds(0);
            plan.paths = paths;
            return plan;
        };
    }

    std::shared_ptr<LegacyJobController> make(const QString &type, LegacyTransferJob::Planner plan)
    {
        LegacyJobStart start;
        start.jobType = type;
        start.user = QStringLiteral("alice");
        start.profile = QStringLiteral("pat");
        return LegacyTransferJob::factory(std::move(plan))(start, shell);
    }

    bool spinUntil(const std::function<bool()> &done, int ms = 60000)
    {
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

    TestBundle bundle;
    StandinHarness h;
    QString password;
    std::shared_ptr<Shell> shell = std::make_shared<Shell>();
    std::shared_ptr<Session> session = std::make_shared<Session>();
};

} // namespace

TEST_F(LegacyTransferJobTest, ABackupAndItsRestoreEndOnceWithTheirMessagesAndSessionSteps)
{
    const QString parent = h.path(QStringLiteral("home"));
    QStringList paths;
    for (int i = 0; i < 12; ++i) {
        paths << QStringLiteral("%1/src/f%2.txt").arg(parent).arg(i);
        TestFiles::write(paths.last(), QByteArray(1000 + i, char('a' + i)));
    }
    auto backup = make(QStringLiteral("IntBackup"), planner(paths));
    backup->start();
    ASSERT_TRUE(spinUntil([&] { return !shell->finished.isEmpty(); }));
    // A backup tells the throttle value in force when it starts.
    EXPECT_EQ(shell->states(), (QStringList{"Start", "SizeCalculated", "BandwidthChanged", "Success"}));
    EXPECT_EQ(shell->finished, QStringList{"alice/IntBackup/pat"});
    const QVariantMap data = shell->messages.last().value("data").toMap();
    EXPECT_EQ(data.value("succesFileCount"), "12");
    EXPECT_EQ(data.value("filesConsideredForBackup"), "12");
    EXPECT_EQ(session->steps,
              (QStringList{"startJob", "started:alice:12", "counts", "report:Completed Successfully", "logout", "close"}));
    // Progress goes to the console user's application of the profile only.
    for (qsizetype i = 0; i < shell->messages.size(); ++i) {
        if (shell->messages[i].value("State") == "InProgress")
            EXPECT_EQ(shell->targets[i], "pat");
    }

    shell->messages.clear();
    shell->finished.clear();
    QStringList relative;
    for (const QString &path : paths)
        relative << path.mid(parent.size() + 1);
    const QString target = h.path(QStringLiteral("restored"));
    QDir().mkpath(target);
    auto restore = make(QStringLiteral("IntRestore"), planner(relative, target, "/MyMac" + parent + "/"));
    restore->start();
    ASSERT_TRUE(spinUntil([&] { return !shell->finished.isEmpty(); }));
    EXPECT_EQ(shell->states(), (QStringList{"Start", "SizeCalculated", "Success"}));
    EXPECT_EQ(shell->finished, QStringList{"alice/IntRestore/pat"});
    for (const QString &path : paths)
        EXPECT_EQ(TestFiles::read(target + "/" + path.mid(parent.size() + 1)), TestFiles::read(path));
}

// A job that cannot run still ends once, with the reason: no session services, a planner that
// gives a reason, a planner that throws.
TEST_F(LegacyTransferJobTest, AJobThatCannotRunFailsWithItsReasonAndEndsOnce)
{
    struct Case {
        const char *name;
        bool services;
        LegacyTransferJob::Planner planner;
        QString reason;
    };
    const std::vector<Case> cases{
        {"no services", false, planner({"/x"}), QString::fromLatin1(LegacyJobSessionServices::kNotInstalled)},
        {"planner reason", true,
         [](const LegacyJobStart &) { return LegacyTransferJob::Plan{"Unable to read the backup set", {}, {}}; },
         "Unable to read the backup set"},
        {"planner throws", true,
         [](const LegacyJobStart &) -> LegacyTransferJob::Plan { throw std::runtime_error("bad sign-in file"); },
         "Unable to start the job: bad sign-in file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        shell->messages.clear();
        shell->finished.clear();
        LegacyJobSessionServices::install(c.services ? session : nullptr);
        auto job = make(QStringLiteral("IntBackup"), c.planner);
        job->start();
        ASSERT_TRUE(spinUntil([&] { return !shell->finished.isEmpty(); }));
        EXPECT_EQ(shell->states(), QStringList{"FailWithError"});
        EXPECT_EQ(shell->messages.last().value("data").toMap().value("ErrorString"), c.reason);
        EXPECT_EQ(shell->finished.size(), 1);
    }
}

// A stop while files move ends the job with "Cancel", and a second stop does nothing.
TEST_F(LegacyTransferJobTest, AStopMidRunEndsWithCancel)
{
    QStringList paths;
    for (int i = 0; i < 40; ++i) {
        paths << h.path(QStringLiteral("src/f%1.bin").arg(i));
        TestFiles::write(paths.last(), QByteArray(300000, char('a' + i % 26)));
    }
    auto job = make(QStringLiteral("IntBackup"), planner(paths));
    job->start();
    ASSERT_TRUE(spinUntil([&] { return shell->states().contains("Start"); }));
    job->stopProcess();
    job->stopProcess();
    ASSERT_TRUE(spinUntil([&] { return !shell->finished.isEmpty(); }));
    EXPECT_EQ(shell->states(), (QStringList{"Start", "SizeCalculated", "BandwidthChanged", "Cancel"}));
    EXPECT_EQ(session->steps.filter("report:"), QStringList{"report:Cancelled"});
}

// A stop while the job is still planned (its set being walked) ends it with "Cancel": no engine
// runs and the monitors never hear of a start.
TEST_F(LegacyTransferJobTest, AStopWhileTheJobIsPlannedEndsItBeforeItStarts)
{
    const QString path = h.path(QStringLiteral("src/a.txt"));
    TestFiles::write(path, "alpha");
    const LegacyTransferJob::Planner plain = planner({path});
    std::atomic_bool planning{false};
    auto job = make(QStringLiteral("IntBackup"), [&](const LegacyJobStart &start) {
        planning = true;
        // The walk goes on until the job is stopped.
        QDeadlineTimer deadline(20000);
        while (start.stopped && !start.stopped->load() && !deadline.hasExpired())
            std::this_thread::yield();
        return plain(start);
    });
    job->start();
    ASSERT_TRUE(spinUntil([&] { return planning.load(); }));
    job->stopProcess();
    ASSERT_TRUE(spinUntil([&] { return !shell->finished.isEmpty(); }));
    EXPECT_EQ(shell->states(), QStringList{"Cancel"});
    EXPECT_TRUE(session->steps.filter("started:").isEmpty());
    EXPECT_EQ(shell->finished.size(), 1);
}

// The start is told to the monitors with the job's own counts, and backed-up images (only they)
// go to the thumbnail queue, whose last batch is sent when the backup succeeds.
TEST_F(LegacyTransferJobTest, AStartIsToldToTheMonitorsAndImagesGetThumbnails)
{
    struct Thumbnails : ThumbnailOperationManager {
        QStringList added;
        int residual = 0;
        void addToCraeteThumbnail(const QString &path) override { added << path; }
        void creatAndUploadResidualThumbnail() override { ++residual; }
    };
    const auto thumbnails = std::make_shared<Thumbnails>();
    const QStringList paths{h.path(QStringLiteral("pics/a.JPG")), h.path(QStringLiteral("pics/notes.txt"))};
    for (const QString &path : paths)
        TestFiles::write(path, "not really an image");
    const LegacyTransferJob::Planner plain = planner(paths);
    auto job = make(QStringLiteral("IntBackup"), [&](const LegacyJobStart &start) {
        LegacyTransferJob::Plan plan = plain(start);
        plan.thumbnails = thumbnails;
        return plan;
    });
    job->start();
    ASSERT_TRUE(spinUntil([&] { return !shell->finished.isEmpty(); }));
    EXPECT_EQ(shell->states().last(), "Success");
    EXPECT_EQ(session->steps.filter("started:"), QStringList{"started:alice:2"});
    EXPECT_EQ(thumbnails->added, QStringList{paths.first()});
    EXPECT_EQ(thumbnails->residual, 1);
}
