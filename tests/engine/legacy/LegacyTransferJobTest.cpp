// The older path's online backup and restore jobs against the stand-in engine and service: the
// "Progress" messages the applications get, the session closing steps and one end per job.
#include "tests/engine/legacy/LegacyTransferJobTestAccess.h"
#include "tests/standins/StandinHarness.h"
#include "tests/support/EventWait.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"

#include "engine/foundation/ClientOnlineLogController.h"
#include "engine/foundation/ThumbnailOperationManager.h"
#include "engine/foundation/UserDS.h"
#include "engine/legacy/LegacyJobSessionServices.h"
#include "engine/legacy/LegacyRestoreSearch.h"
#include "engine/legacy/LegacyTransferJob.h"
#include "engine/legacy/LegacyTransferJobFactory.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SystemLocations.h"
#include "engine/shell/VolumeEventHandler.h"
#include "tests/support/ImageMDUploadControllerTestAccess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>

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
    void setJobTotals(const JobTotals &totals) override
    {
        if (totals.job)
            steps << QStringLiteral("word:") + totals.job->statusWord;
    }
    void logFileTransferCounts() override { steps << QStringLiteral("counts"); }
    void logoutStr() override { steps << QStringLiteral("logout"); }
    void closeBackupProgressWindow() override { steps << QStringLiteral("close"); }
    QString uploadSessionLog(const QString &status) override { return status; }
    void sendNotificationReports(const QString &status) override { steps << QStringLiteral("report:") + status; }
    void recordScheduledJobFailure(const QuarvelScheduleItem &, const QString &) override {}
    void notifyListing(const QString &code, const QStringList &set, const QString &account,
                       const QString &profile) override
    {
        steps << QStringLiteral("listing:%1:%2:%3:%4").arg(code, account, profile).arg(set.size());
    }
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
            plan.setContent = paths;
            return plan;
        };
    }

    std::shared_ptr<LegacyJobController> make(const QString &type, LegacyTransferJob::Planner plan)
    {
        LegacyJobStart start;
        start.jobType = type;
        start.user = QStringLiteral("alice");
        start.profile = QStringLiteral("pat");
        return LegacyTransferJobFactory::make(std::move(plan))(start, shell);
    }

    bool spinUntil(const std::function<bool()> &done, int ms = 60000)
    {
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired())
            zptest::serveEvents();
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
    // The session log's head names the throttle the job starts with.
    const QString preferences = bundle.pathForKey(QStringLiteral("DeamonPreferencePath"));
    QDir().mkpath(QFileInfo(preferences).path());
    ASSERT_TRUE(PropertyList::write(preferences, QVariantMap{{"EnableBandwidthThrottleKey", true},
                                                             {"BandwidthThrottleAutoPauseKey", 40},
                                                             {"BandwidthThrottleForIdleKey", 90}}));
    const QString logs = h.path(QStringLiteral("logs-backup"));
    const LegacyTransferJob::Planner plain = planner(paths);
    auto backup = make(QStringLiteral("IntBackup"), [&](const LegacyJobStart &start) {
        LegacyTransferJob::Plan plan = plain(start);
        plan.sessionLogFolder = logs;
        plan.keeperFolder = h.path(QStringLiteral("keeper"));
        return plan;
    });
    backup->start();
    ASSERT_TRUE(spinUntil([&] { return !shell->finished.isEmpty(); }));
    // A backup tells the throttle value in force when it starts.
    EXPECT_EQ(shell->states(), (QStringList{"Start", "SizeCalculated", "BandwidthChanged", "Success"}));
    EXPECT_EQ(shell->finished, QStringList{"alice/IntBackup/pat"});
    // A backup's start carries no data.
    EXPECT_EQ(shell->messages.first().value("data"), QVariant(QString()));
    const QVariantMap data = shell->messages.last().value("data").toMap();
    EXPECT_EQ(data.value("succesFileCount"), "12");
    EXPECT_EQ(data.value("filesConsideredForBackup"), "12");
    EXPECT_EQ(session->steps,
              (QStringList{"startJob", "started:alice:12", "word:Success", "counts",
                           "report:Completed Successfully", "logout", "close", "listing:bckp:alice:pat:12"}));
    QString log;
    for (const QString &name : QDir(logs + "/Backup").entryList(QDir::Files))
        if (!name.contains('.') && !name.endsWith("_info"))
            log += QString::fromUtf8(TestFiles::read(logs + "/Backup/" + name));
    EXPECT_TRUE(log.contains("Throttle Value: [Mac in use: 40] [Mac not in use: 90]")) << log.toStdString();
    EXPECT_TRUE(log.contains("Current bandwidth throttle value: 40")) << log.toStdString();
    // The session-log keeper has the set, each file and the counts, and the job's word.
    const auto transfer = std::dynamic_pointer_cast<LegacyTransferJob>(backup);
    ASSERT_TRUE(transfer);
    EXPECT_EQ(LegacyTransferJobTestAccess::keeperStatus(*transfer), "Success");
    const QString keeper =
        QString::fromUtf8(TestFiles::read(LegacyTransferJobTestAccess::keeperFile(*transfer)));
    EXPECT_TRUE(keeper.startsWith("Backup set content:\n" + paths.first())) << keeper.toStdString();
    EXPECT_TRUE(keeper.contains("File: " + paths.last())) << keeper.toStdString();
    EXPECT_TRUE(
        keeper.contains("Backed up  successfully,\n--------------------------------------------------\n"
                        "Files considered for backup :12\nFiles already present in your account: 0\n"
                        "Files backed up now :12"))
        << keeper.toStdString();
    // Progress goes to the console user's application of the profile only.
    for (qsizetype i = 0; i < shell->messages.size(); ++i) {
        if (shell->messages[i].value("State") == "InProgress") {
            EXPECT_EQ(shell->targets[i], "pat");
        }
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
    ASSERT_TRUE(spinUntil([&] { return shell->states().contains("Start") || !shell->finished.isEmpty(); }));
    // A restore has no pause: it runs on to its end.
    restore->pauseProcess();
    EXPECT_FALSE(restore->mBackupPaused());
    ASSERT_TRUE(spinUntil([&] { return !shell->finished.isEmpty(); }));
    EXPECT_EQ(shell->states(), (QStringList{"Start", "SizeCalculated", "Success"}));
    EXPECT_EQ(shell->finished, QStringList{"alice/IntRestore/pat"});
    // Its messages say whether it restores from a dedup trash and name files from "/".
    for (const QVariantMap &message : std::as_const(shell->messages)) {
        const QString state = message.value("State").toString();
        const QVariant data = message.value("data");
        if (state == "Start" || state == "SizeCalculated" || state == "InProgress") {
            EXPECT_TRUE(data.toMap().contains("isDedupTrashRestore")) << state.toStdString();
        }
        if (state == "InProgress" && data.toMap().contains("filename")) {
            EXPECT_TRUE(data.toMap().value("filename").toString().startsWith('/'));
        }
    }
    // Nothing of a backup's end follows: the listing was refreshed for the backup alone.
    EXPECT_EQ(session->steps.filter("listing:").size(), 1);
    for (const QString &path : paths)
        EXPECT_EQ(TestFiles::read(target + "/" + path.mid(parent.size() + 1)), TestFiles::read(path));

    // The same restore again finds every file in place: each is counted once as already present.
    shell->messages.clear();
    shell->finished.clear();
    const QString restoreLogs = h.path(QStringLiteral("logs-restore"));
    const LegacyTransferJob::Planner again = planner(relative, target, "/MyMac" + parent + "/");
    auto second = make(QStringLiteral("IntRestore"), [&](const LegacyJobStart &start) {
        LegacyTransferJob::Plan plan = again(start);
        plan.sessionLogFolder = restoreLogs;
        return plan;
    });
    second->start();
    ASSERT_TRUE(spinUntil([&] { return !shell->finished.isEmpty(); }));
    ASSERT_EQ(shell->states().last(), "Success");
    EXPECT_EQ(shell->messages.last().value("data").toMap().value("incSuccessFileCount"), "12");
    QString summary;
    for (const QString &name : QDir(restoreLogs + "/Restore").entryList({"*.summary"}, QDir::Files))
        summary += QString::fromUtf8(TestFiles::read(restoreLogs + "/Restore/" + name));
    EXPECT_TRUE(summary.contains("Files already present in the restore location: 12\nFiles restored now: 0"))
        << summary.toStdString();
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
    EXPECT_EQ(session->steps.filter("word:"), QStringList{"word:Cancelled"});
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
// The images a backup sent get thumbnails and, once it ends, their metadata goes to the account
// through one uploader made with the account's details.
TEST_F(LegacyTransferJobTest, AStartIsToldToTheMonitorsAndImagesGetThumbnails)
{
    ImageMDUploadControllerTestAccess::setWaits(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    const QString daemonTrace = bundle.pathForKey(QStringLiteral("DaemonTraceFilePath"));
    QDir().mkpath(QFileInfo(daemonTrace).path());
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
        ThumbnailUserDetails account;
        account.userName = start.user;
        // No engine to run: the upload gives up at once.
        account.executable = h.path(QStringLiteral("no-engine"));
        plan.photoMetaData = account;
        return plan;
    });
    job->start();
    ASSERT_TRUE(spinUntil([&] { return !shell->finished.isEmpty(); }));
    EXPECT_EQ(shell->states().last(), "Success");
    EXPECT_EQ(session->steps.filter("started:"), QStringList{"started:alice:2"});
    EXPECT_EQ(thumbnails->added, QStringList{paths.first()});
    EXPECT_EQ(thumbnails->residual, 1);
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(QStringLiteral("--"), true);
    EXPECT_TRUE(TestFiles::read(daemonTrace).contains("Image metadata of 1 image(s) of alice goes to the account"));
    // The images went at the job's end: nothing is left to send.
    EXPECT_EQ(static_cast<LegacyTransferJob &>(*job).updatePhotoMetaData(), nullptr);
    // The upload's own run writes the account's secrets: it ends while this test's folders are the
    // configured ones.
    ImageMDUploadControllerTestAccess::waitForRunningBatches();
}

namespace {
// A restore-set search that never ends by itself.
struct EndlessSearch : LegacyRestoreSearch {
    void start(const QString &, Callbacks) override {}
    void cancel() override {}
};
} // namespace

// A local restore stopped because its drive was ejected ends "Cancel" with the ejected-disk text
// in its summary and a failure in its report; an ordinary stop keeps the user's cancel.
TEST_F(LegacyTransferJobTest, AnEjectedDrivesStopIsReportedAsAFailedLocalRestore)
{
    for (const bool ejected : {true, false}) {
        const QString logs = h.path(ejected ? QStringLiteral("logs-ejected") : QStringLiteral("logs-stopped"));
        const LegacyTransferJob::Planner plain = planner({}, h.path(QStringLiteral("into")));
        auto job = make(QStringLiteral("LocalIntRestore"), [&](const LegacyJobStart &start) {
            LegacyTransferJob::Plan plan = plain(start);
            plan.manager.local = true;
            plan.manager.destinationPath = h.path(QStringLiteral("drive/QuarvelLocal/alice"));
            plan.restoreFolders = {QStringLiteral("/MyMac/docs")};
            plan.makeSearch = [] { return std::make_unique<EndlessSearch>(); };
            plan.sessionLogFolder = logs;
            return plan;
        });
        shell->messages.clear();
        shell->finished.clear();
        session->steps.clear();
        job->start();
        ASSERT_TRUE(spinUntil([&] { return QDir(logs + "/Restore").exists(); }));
        job->setDiskEjected(ejected);
        job->stopProcess();
        ASSERT_TRUE(spinUntil([&] { return !shell->finished.isEmpty(); }));
        EXPECT_EQ(shell->states().last(), "Cancel");
        EXPECT_EQ(shell->finished, QStringList{"alice/LocalIntRestore/pat"});
        EXPECT_EQ(session->steps.filter("report:"), QStringList{ejected ? "report:Failure" : "report:Cancelled"});
        EXPECT_EQ(session->steps.filter("word:"), QStringList{ejected ? "word:Failure" : "word:Cancelled"});
        QString summary;
        for (const QString &name : QDir(logs + "/Restore").entryList({"*.summary"}, QDir::Files))
            summary += QString::fromUtf8(TestFiles::read(logs + "/Restore/" + name));
        EXPECT_EQ(summary.contains("Restore failed since the selected disk for local restore was ejected. Kindly load "
                                   "the disk again to continue restore."),
                  ejected)
            << summary.toStdString();
        EXPECT_EQ(summary.contains("Restore operation cancelled by the user"), !ejected) << summary.toStdString();
        EXPECT_TRUE(summary.contains("Files already present in your device: 0")) << summary.toStdString();
    }
}

// A backup whose set lies partly on a drive that was missing when walked, or that the engine saw
// unmounted while the job ran (a plain prefix: "Disk" also matches "Disk2"), ends with the drive
// note in its session log, summary and keeper messages; an unmount of another volume adds none.
TEST_F(LegacyTransferJobTest, ADriveOfTheSetGoneDuringTheBackupIsNotedAtItsEnd)
{
    const QString volumes = SystemLocations::volumesRoot();
    const QString note =
        "NOTE:  Files / folders may not be considered for backup if the selected drives are disconnected.";
    struct Case {
        const char *name;
        QString missing;
        QString unmounted;
        bool noted;
    };
    const QList<Case> cases{
        {"missing", volumes + "/Gone/docs", {}, true},
        {"unmounted", {}, volumes + "/Disk", true},
        {"other", {}, volumes + "/Elsewhere", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList paths;
        for (int i = 0; i < 6; ++i) {
            paths << h.path(QStringLiteral("%1/f%2.bin").arg(c.name).arg(i));
            TestFiles::write(paths.last(), QByteArray(200000, char('a' + i)));
        }
        const QString logs = h.path(QStringLiteral("logs-%1").arg(c.name));
        const LegacyTransferJob::Planner plain = planner(paths);
        auto job = make(QStringLiteral("IntBackup"), [&](const LegacyJobStart &start) {
            LegacyTransferJob::Plan plan = plain(start);
            plan.setContent = paths + QStringList{volumes + "/Disk2/photos"};
            if (!c.missing.isEmpty())
                plan.missingPaths = {c.missing};
            plan.sessionLogFolder = logs;
            plan.keeperFolder = h.path(QStringLiteral("keeper-%1").arg(c.name));
            return plan;
        });
        shell->messages.clear();
        shell->finished.clear();
        UserDS::userDsObject()->addOperation(QStringLiteral("IntBackup"), job, QStringLiteral("alice"),
                                             QStringLiteral("pat"));
        job->start();
        ASSERT_TRUE(
            spinUntil([&] { return shell->states().contains("Start") || !shell->finished.isEmpty(); }));
        ASSERT_TRUE(shell->finished.isEmpty());
        // The engine's volume watch reaches the job through the registry.
        if (!c.unmounted.isEmpty())
            VolumeEventHandler().volumeUnmounted(c.unmounted);
        ASSERT_TRUE(spinUntil([&] { return !shell->finished.isEmpty(); }));
        UserDS::userDsObject()->removeOperation(QStringLiteral("IntBackup"), QStringLiteral("alice"),
                                                QStringLiteral("pat"));
        EXPECT_EQ(shell->states().last(), "Success");
        QString log;
        QString summary;
        for (const QString &name : QDir(logs + "/Backup").entryList(QDir::Files)) {
            const QString text = QString::fromUtf8(TestFiles::read(logs + "/Backup/" + name));
            if (name.endsWith(".summary"))
                summary += text;
            else if (!name.contains('.') && !name.endsWith("_info"))
                log += text;
        }
        EXPECT_EQ(log.contains(note), c.noted) << log.toStdString();
        EXPECT_EQ(summary.contains(note), c.noted) << summary.toStdString();
        const auto transfer = std::dynamic_pointer_cast<LegacyTransferJob>(job);
        ASSERT_TRUE(transfer);
        EXPECT_EQ(QString::fromUtf8(TestFiles::read(LegacyTransferJobTestAccess::keeperFile(*transfer)))
                      .contains(note),
                  c.noted);
    }
}
