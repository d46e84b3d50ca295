// A storage-service backup through the driver's own entry with both engines: the stand-in transfer
// engine as each child, the stand-in service on loopback as the store.
#include "tests/engine/driver/DriverTestSupport.h"
#include "tests/support/EventWait.h"
#include "tests/engine/driver/DriverTestWorld.h"
#include "tests/standins/StandinHarness.h"

#include "standins/service/ServiceFileStore.h"
#include "engine/driver/DriverErrorClassifier.h"
#include "engine/driver/DriverOutputParser.h"
#include "engine/driver/DriverQuotaFit.h"
#include "engine/driver/DriverRuns.h"
#include "engine/driver/DriverSizeCalculation.h"
#include "engine/driver/DriverVornEngines.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

using namespace drivertest;

namespace {

struct Job {
    DriverTestWorld world;
    TablePaths paths;
    RecordingDriverLink link;
    QObject context;
    DriverState state;
    std::unique_ptr<DriverVornEngines> engines;
    std::unique_ptr<DriverJobServices> services;
    std::unique_ptr<DriverJobEnds> ends;
    std::unique_ptr<DriverListFiles> files;
    std::unique_ptr<DriverOutputParser> parser;
    std::unique_ptr<DriverErrorClassifier> classifier;
    std::unique_ptr<DriverRuns> runs;
    DriverSizeCalculation sizes{state};

    Job(const QString &engine, quint16 port, const QString &password)
    {
        const QString root = world.root();
        paths.place("SchedulerSourceAFilePath", root + "/Scheduler", "SourceA");
        paths.place("SchedulerSourceBFilePath", root + "/Scheduler", "SourceB");
        paths.place("SchedulerEngine1ErrorPath", root + "/Scheduler", "Engine1Error");
        paths.place("SchedulerEngine2ErrorPath", root + "/Scheduler", "Engine2Error");
        paths.paths["ScheduleBackupFolderPath"] = root + "/ScheduleBackup";
        paths.paths["RootUserFolder"] = root + "/RootUser";
        QDir().mkpath(root + "/RootUser");
        state.currentDaemonOperationProfile = world.profile();
        state.mIsVornUser = true;
        state.mIsUseSSL = false;
        state.mZephaneExecutorPath = engine;
        state.gServerName = "127.0.0.1";
        state.portNumber = QString("--port=%1").arg(port);
        state.guserName = "Carol";
        state.gPasswordString = password;
        state.mSessionFilePath = root + "/session.log";
        state.ScheduleOpType = "SchOnlineBackup";

        DriverVornEngines::Parts parts{state, paths};
        parts.context = &context;
        parts.inputs = [] {
            DriverVornLauncher::Inputs in;
            in.accountUser = "Carol";
            in.defaultKey = true;
            return in;
        };
        parts.output = [this](const QString &text, int engine) {
            parser->parseOutput(text, engine, QDateTime::currentDateTime(), AccountType::Plain);
        };
        parts.parseErrorFile = [this](int engine, const QString &file, int status) {
            classifier->parseErrorFileforEngine(file, engine, status, AccountType::Plain);
        };
        parts.timings.readInterval = std::chrono::milliseconds(50);
        parts.timings.settlePause = std::chrono::milliseconds(10);
        parts.timings.completionPause = std::chrono::milliseconds(10);
        engines = std::make_unique<DriverVornEngines>(parts);
        services = std::make_unique<DriverJobServices>(state, paths, &link, &context, engines->services());
        ends = std::make_unique<DriverJobEnds>(state, *services);
        files = std::make_unique<DriverListFiles>(
            DriverListFiles::Paths{root + "/lists", root + "/lists/List_%ld", root + "/lists/Small_%ld",
                                   state.currentDaemonOperationProfile},
            true);
        classifier = std::make_unique<DriverErrorClassifier>(state, DriverErrorClassifier::Hooks{});
        parser = std::make_unique<DriverOutputParser>(state, DriverOutputParser::Hooks{});
        DriverRuns::Parts run{state, paths, *services, *ends, *files};
        run.startEngine = [this](int engine, const QString &list) { engines->launch(engine, list); };
        run.userExcluded = [this](const QString &path) { return sizes.shouldExcludeUserFile(path); };
        run.otherExcluded = [this](const QString &path) {
            return sizes.shouldExcludeHiddenFile(path) || sizes.shouldExcludeDefaultFile(path);
        };
        run.quotaDetails = [] { return QVariantMap{{"USEDQUOTASIZE", "0"}, {"TOTALQUOTASIZE", "10"}}; };
        runs = std::make_unique<DriverRuns>(run);
        engines->setFinished([this](int engine) { runs->processFinishedOfEngine(engine); });
    }

    bool waitForTheEnd()
    {
        QDeadlineTimer deadline(120000);
        while ((state.isRunning() || engines->running(1) || engines->running(2)) && !deadline.hasExpired())
            zptest::serveEvents();
        return !state.isRunning();
    }
};

} // namespace

TEST(DriverVornEngines, ABackupWithBothEnginesRunsToTheEnd)
{
    StandinHarness::ensureApplication();
    StandinHarness h;
    ASSERT_TRUE(h.startService());
    h.createAccount("carol", "pw from the environment");
    Job job(StandinHarness::binary("qvornutil"), h.port(), "pw from the environment");
    const QString set = job.world.root() + "/set";
    const QStringList made = makeFiles(set, 3);
    writeFile(set + "/private/secret", "s");
    writeFile(set + "/.hidden", "h");
    job.state.mSelectedFilePaths = {set};
    // The account's own rules keep a folder out; hidden files go while their switch is unset.
    QuarvelOperationFileExcludeController rules;
    rules.setUserName("Carol");
    rules.setProfileName(job.world.profile());
    QDir().mkpath(QFileInfo(rules.settingsFilePath()).absolutePath());
    ASSERT_TRUE(PropertyList::write(
        rules.settingsFilePath(),
        QVariantMap{{"Carol", QVariantMap{{"User specified Exclusion", QVariantMap{{set + "/private", true}}}}}}));
    job.sizes.loadRules("Carol", job.world.profile());

    ASSERT_EQ(job.runs->executeBackup(), DriverRuns::Start::Started);
    ASSERT_TRUE(job.waitForTheEnd());
    job.runs->waitForLists();

    EXPECT_FALSE(job.state.isFailureMessage);
    EXPECT_FALSE(job.state.mIsBackupRunning);
    ServiceFileStore store(h.store());
    EXPECT_EQ(store.fileCount("carol"), 4)
        << "both engines' lists reached the store, the excluded folder did not";
    EXPECT_FALSE(QFile::exists(job.files->listPath(0))) << "a started list is moved to the engine's file";
}

// An rsync-kind backup's start is fitted to the quota by a dry run of the engine that lasts as
// long as the engine takes: it runs beside the controller's thread, which goes on with its events,
// and the child starts on that thread once the fit is done.
TEST(DriverVornEngines, AnRsyncBackupsQuotaDryRunLeavesTheControllersThreadFree)
{
    StandinHarness::ensureApplication();
    DriverTestWorld world;
    TablePaths paths;
    paths.placeEngineFiles(world.root() + "/sb");
    QObject context;
    DriverState state;
    state.currentDaemonOperationProfile = world.profile();
    state.mIsVornUser = false;
    state.mQuotaKnown = true;
    state.mTotalAvailableQuota = 100;
    state.mZephaneExecutorPath = "/bin/true";
    state.guserName = "carol";
    state.gServerName = "127.0.0.1";

    std::atomic<bool> entered{false}, released{false};
    std::thread::id dryRunThread;
    DriverQuotaFit fit(state, paths, [&](const QString &, const QStringList &) {
        dryRunThread = std::this_thread::get_id();
        entered = true;
        // Held until the test has seen the controller's thread answer (or given up on it).
        QDeadlineTimer deadline(30000);
        while (!released && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    DriverVornEngines::Parts parts{state, paths};
    parts.context = &context;
    parts.quotaFit = &fit;
    parts.rsyncInputs = [] {
        DriverRsyncLauncher::Inputs in;
        in.plainPort = in.tunnelPort = "65368";
        in.accountUser = "carol";
        in.accountServer = "127.0.0.1";
        return in;
    };
    QStringList traces;
    std::mutex tracesLock;
    parts.trace = [&](const QString &line) {
        std::lock_guard guard(tracesLock);
        traces << line;
    };
    DriverVornEngines engines(parts);
    const QString list = world.root() + "/lists/List_0";
    writeFile(list, "/home/a/x");

    engines.launch(1, list);
    QDeadlineTimer deadline(30000);
    while (!entered && !deadline.hasExpired())
        zptest::serveEvents();
    ASSERT_TRUE(entered.load()) << "the dry run ran";
    bool answered = false;
    QMetaObject::invokeMethod(&context, [&answered] { answered = true; }, Qt::QueuedConnection);
    while (!answered && !deadline.hasExpired())
        zptest::serveEvents();
    EXPECT_TRUE(answered) << "the controller's thread went on while the dry run lasted";
    EXPECT_FALSE(released.load());
    released = true;
    EXPECT_NE(dryRunThread, std::this_thread::get_id());
    EXPECT_TRUE(engines.running(1)) << "the engine counts as running from its request on";
    while (engines.running(1) && !deadline.hasExpired())
        zptest::serveEvents();
    EXPECT_FALSE(engines.running(1)) << "the child started after the fit and ended";
    std::lock_guard guard(tracesLock);
    EXPECT_TRUE(traces.join('\n').contains("Start of fireBackupProcessForEnginge1WithFile")) << traces.join('\n').toStdString();
}
