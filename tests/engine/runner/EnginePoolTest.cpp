#include "tests/engine/runner/RunnerTestSupport.h"
#include "tests/standins/StandinHarness.h"
#include "tests/support/EngineRelaunchRuleTestAccess.h"

#include "common/runner/EngineRelaunchRule.h"
#include "engine/runner/PacingLedger.h"
#include "engine/runner/QuarvelCoreOperationEngineOperation.h"
#include "engine/runner/QuarvelEngineArgumentKeys.h"
#include "common/account/QuarvelEngineSecretFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>

#include <algorithm>
#include <atomic>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// A child that was killed stays a zombie until it is reaped: signal 0 still reaches it.
bool processIsZombie(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end > 0 && line.mid(end + 2, 1) == "Z";
}
QString key(const char *option)
{
    return QuarvelEngineArgumentKeys::keyForArgument(QString::fromLatin1(option));
}

quint16 deadPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

struct EnginePool : testing::Test {
    RunnerBundle world;
    StandinHarness h;
    std::unique_ptr<QuarvelEngineSecretFiles> secrets;
    FakeManager manager;
    std::unique_ptr<QuarvelCoreOperationEnginesController> pool;
    QString folder;

    void SetUp() override
    {
        folder = world.bundle.root() + QStringLiteral("/carol/Operation/Backup/");
        secrets = std::make_unique<QuarvelEngineSecretFiles>(world.bundle.root() +
                                                             QStringLiteral("/carol/Operation"));
        manager.user->setUserName(QStringLiteral("carol"));
        manager.user->setVornServerIP(QStringLiteral("127.0.0.1"));
        manager.user->setServerIP(QStringLiteral("127.0.0.1"));
        manager.user->setEncodedPwd(engineEncoded(QStringLiteral("pw")));
    }

    // A service; when asked, with a second port of its own that a retried engine goes to.
    bool startService(bool withRetryPort)
    {
        EXPECT_TRUE(h.startService(withRetryPort ? QStringList{QStringLiteral("--extra-port"), QStringLiteral("0")}
                                                 : QStringList{}));
        if (withRetryPort) {
            QFile info(h.store() + QStringLiteral("/service.json"));
            const QJsonArray ports = info.open(QIODevice::ReadOnly)
                                         ? QJsonDocument::fromJson(info.readAll())[QStringLiteral("ports")].toArray()
                                         : QJsonArray();
            const quint16 retryPort = quint16(ports.at(1).toInt());
            EXPECT_NE(retryPort, 0) << "the service names no second port";
            if (retryPort == 0)
                return false;
            EngineRelaunchRuleTestAccess::setRetryPort(retryPort);
        }
        h.createAccount(QStringLiteral("carol"), QStringLiteral("pw"));
        return true;
    }

    void TearDown() override { EngineRelaunchRuleTestAccess::setRetryPort(EngineRelaunchRule::kRetryPort); }

    QMap<QString, QString> backupTable(quint16 port,
                                       const QString &target = QStringLiteral("carol@127.0.0.1::home/Mac"))
    {
        return {{key("cluPath"), buildBinary(QStringLiteral("qvornutil"))},
                {key("--relative"), QStringLiteral("--relative")},
                {key("--xml-output"), QStringLiteral("--xml-output")},
                {key("--encode"), QStringLiteral("--encode")},
                {key("--timeout=%d"), QStringLiteral("--timeout=20")},
                {key("--password-file=%@"), secrets->passwordFileArgument(manager.user->encodedPwd())},
                {key("/"), QStringLiteral("/")},
                {key("--port="), QStringLiteral("--port=%1").arg(port)},
                {key("userAtServer"), target}};
    }

    // Lists of `perList` new files each; answers the files of every list.
    QList<QStringList> writeLists(int lists, int perList)
    {
        QList<QStringList> all;
        for (int l = 0; l < lists; ++l) {
            QStringList files;
            for (int f = 0; f < perList; ++f) {
                const QString file =
                    world.bundle.root() + QStringLiteral("/src/list%1/file%2.txt").arg(l).arg(f);
                writeTextFile(file, QStringLiteral("content %1 %2").arg(l).arg(f).toUtf8());
                files.append(file);
            }
            writeTextFile(folder + QStringLiteral("File_%1").arg(l), files.join(QLatin1Char('\n')).toUtf8());
            all.append(files);
        }
        return all;
    }

    void startLists(int lists)
    {
        for (int l = 0; l < lists; ++l) {
            pool->setTotalEnginefileIndex(pool->totalEnginefileIndex() + 1);
            pool->startEngineForInputFileIndex(l);
        }
    }

    // One engine whose first upload hangs, with the given stall time, over one list of `files`
    // whose creation is complete; the list's names.
    QStringList prepareHangingEngine(std::chrono::milliseconds stall, int files,
                                     std::chrono::milliseconds quietNotice = std::chrono::minutes(2))
    {
        h.addFault({{"op", "upload"}, {"action", "engine-hang"}, {"count", 1}});
        pool = makePool(manager, folder, 1, backupTable(h.port()));
        QuarvelEngineTimings timings = pool->timings();
        timings.stallTimeout = stall;
        timings.quietNotice = quietNotice;
        pool->setTimings(timings);
        const QList<QStringList> lists = writeLists(1, files);
        manager.data->setEngineFileCreationState(QuarvelOperationDataModel::ListsComplete);
        return lists.first();
    }

    // Waits a little longer to see that no second completion comes.
    void expectOneCompletion()
    {
        ASSERT_TRUE(manager.waitForCompletion());
        // Every engine has ended and the decisions their ends queued have been taken (the query
        // waits its turn behind them): a second completion would have come by now.
        ASSERT_TRUE(manager.waitFor([&] { return pool->runningEngineCount() == 0; }));
        (void)pool->didAllLinkBackupEnginesCompletedProcessingAndWaiting();
        EXPECT_EQ(manager.completions(), 1);
    }
};
} // namespace

TEST_F(EnginePool, TwoEnginesRunFiveListsInTurnAndCompleteOnce)
{
    ASSERT_TRUE(startService(false));
    pool = makePool(manager, folder, 2, backupTable(h.port()));
    const QList<QStringList> lists = writeLists(5, 2);
    manager.data->setEngineFileCreationState(QuarvelOperationDataModel::ListsComplete);

    std::atomic<bool> watching{true};
    std::atomic<int> mostRunning{0};
    std::thread watcher([&] {
        while (watching) {
            mostRunning = std::max(mostRunning.load(), pool->runningEngineCount());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    startLists(5);
    expectOneCompletion();
    watching = false;
    watcher.join();
    EXPECT_LE(mostRunning, 2);

    // Every file accounted once, by the engine that ran its list.
    const auto events = manager.events();
    QHash<QString, qint64> engineOfFile;
    for (const auto &e : events)
        if (e.kind == FakeManager::Event::FileReported)
            engineOfFile.insert(e.path, e.engineNumber);
    for (int l = 0; l < lists.size(); ++l) {
        QSet<qint64> engines;
        for (const QString &file : lists.at(l)) {
            ASSERT_TRUE(engineOfFile.contains(file)) << file.toStdString();
            engines.insert(engineOfFile.value(file));
        }
        EXPECT_EQ(engines.size(), 1) << "list " << l << " ran on one engine";
        EXPECT_TRUE(*engines.begin() == 1 || *engines.begin() == 2);
    }
    EXPECT_EQ(engineOfFile.value(lists.at(0).first()), 1);
    EXPECT_EQ(engineOfFile.value(lists.at(1).first()), 2);
    // List k (from the third on) starts only after k - 1 engines have ended.
    for (int l = 2; l < lists.size(); ++l) {
        const QString first = lists.at(l).first();
        int endedBefore = 0;
        for (const auto &e : events) {
            if (e.kind == FakeManager::Event::FileReported && e.path == first)
                break;
            endedBefore += e.kind == FakeManager::Event::EngineCompleted ? 1 : 0;
        }
        EXPECT_GE(endedBefore, l - 1) << "list " << l;
    }
    EXPECT_EQ(pool->numberOfEnginesLaunched(), 5);
    EXPECT_EQ(pool->numberOfEnginesCompletedProcessing(), 5);
    EXPECT_EQ(pool->totalFilesOutputFromEngine(), 10u);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("File_4"))) << "a finished list is removed";
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("OutData_4.txt")));
    EXPECT_TRUE(pool->didAllLinkBackupEnginesCompletedProcessingAndWaiting());
}

// Every pause of the installation's pacing file at zero: the runs report the same, only sooner.
TEST_F(EnginePool, ARunWithAllPacingAtZeroReportsEveryFile)
{
    QByteArray entries;
    for (const char *name : {"EnumerationStartPause", "PagePause", "EmptyPagePause", "ListPause",
                             "SyncLinePause", "EngineExitSettle", "CompletionPause"})
        entries += QByteArray("<key>") + name + "</key><integer>0</integer>";
    writeTextFile(world.bundle.pathForKey(QStringLiteral("EnginePacingFilePath")),
                  "<plist version=\"1.0\"><dict>" + entries + "</dict></plist>");
    ASSERT_TRUE(startService(false));
    pool = makePool(manager, folder, 2, backupTable(h.port()));
    EXPECT_EQ(pool->timings().settlePause, std::chrono::milliseconds(0));
    EXPECT_EQ(pool->timings().completionPause, std::chrono::milliseconds(0));
    const QList<QStringList> lists = writeLists(3, 2);
    manager.data->setEngineFileCreationState(QuarvelOperationDataModel::ListsComplete);
    startLists(3);
    expectOneCompletion();
    QStringList reported;
    for (const auto &e : manager.events())
        if (e.kind == FakeManager::Event::FileReported)
            reported.append(e.path);
    reported.sort();
    QStringList expected;
    for (const QStringList &files : lists)
        expected += files;
    expected.sort();
    EXPECT_EQ(reported, expected);
    EXPECT_EQ(pool->numberOfEnginesCompletedProcessing(), 3);
}

// The sum the daemon-trace line of the pauses gives for one kind (0 when the line leaves it out).
static long long pacingSum(const QString &kind)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("(?:\\(|, )%1 (\\d+)[,)]").arg(kind))
            .match(PacingLedger::summary());
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

// The pauses each run takes are summed where the benchmark sets them beside the run's time.
TEST_F(EnginePool, EachRunsPacingPausesAreSummed)
{
    writeTextFile(world.bundle.pathForKey(QStringLiteral("EnginePacingFilePath")),
                  "<plist version=\"1.0\"><dict><key>EngineExitSettle</key><integer>7</integer>"
                  "<key>CompletionPause</key><integer>11</integer></dict></plist>");
    const long long settleBefore = pacingSum(QStringLiteral("EngineExitSettle"));
    const long long completionBefore = pacingSum(QStringLiteral("CompletionPause"));
    const auto totalBefore = PacingLedger::total();
    ASSERT_TRUE(startService(false));
    pool = makePool(manager, folder, 2, backupTable(h.port()));
    writeLists(3, 2);
    manager.data->setEngineFileCreationState(QuarvelOperationDataModel::ListsComplete);
    startLists(3);
    expectOneCompletion();
    ASSERT_EQ(pool->numberOfEnginesCompletedProcessing(), 3);
    EXPECT_EQ(pacingSum(QStringLiteral("EngineExitSettle")) - settleBefore, 3 * 7);
    EXPECT_EQ(pacingSum(QStringLiteral("CompletionPause")) - completionBefore, 3 * 11);
    EXPECT_GE(PacingLedger::total() - totalBefore, std::chrono::milliseconds(3 * (7 + 11)));
    EXPECT_TRUE(PacingLedger::summary().startsWith(
        QStringLiteral("Pacing pauses taken: %1 ms (").arg(PacingLedger::total().count())));
}

TEST_F(EnginePool, ACancelBeforeAnyLaunchCompletesAtOnceAndOnce)
{
    pool = makePool(manager, folder, 2, {});
    manager.data->setOperationCurrentState(QuarvelOperationDataModel::Cancelled);
    pool->cancelEngineOperations();
    expectOneCompletion();
    pool->cancelEngineOperations();
    pool->killEngineOperations();
    // The query waits its turn behind whatever the cancel and the kill queued.
    (void)pool->didAllLinkBackupEnginesCompletedProcessingAndWaiting();
    EXPECT_EQ(manager.completions(), 1);
}

TEST_F(EnginePool, AKillEndsAHungEngineAndTheOperationOnce)
{
    ASSERT_TRUE(startService(false));
    h.addFault({{"op", "upload"}, {"action", "engine-hang"}, {"count", 0}});
    pool = makePool(manager, folder, 2, backupTable(h.port()));
    writeLists(1, 1);
    startLists(1);
    pid_t child = 0;
    ASSERT_TRUE(manager.waitFor([&] {
        const auto operations = pool->enginesManagerOperationQueue().operations();
        child = operations.isEmpty() ? 0 : operations.first()->taskEngineOperation().processId();
        return child > 0;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // let it reach the hang
    ASSERT_EQ(::kill(child, 0), 0) << "the engine hangs";

    manager.data->setOperationCurrentState(QuarvelOperationDataModel::Failed);
    pool->killEngineOperations();
    expectOneCompletion();
    EXPECT_EQ(::kill(child, 0), -1) << "killed and reaped";
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("File_0"))) << "a stopped run removes nothing";
    EXPECT_EQ(pool->numberOfEnginesCompletedProcessing(), 1);
}

TEST_F(EnginePool, ARetryWaitsAndRunsTheListAgainOnTheRetryPort)
{
    ASSERT_TRUE(startService(true));
    // Nothing listens on the first port: only the retry's port reaches the service.
    pool = makePool(manager, folder, 1, backupTable(deadPort()));
    const QList<QStringList> lists = writeLists(1, 2);
    manager.data->setEngineFileCreationState(QuarvelOperationDataModel::ListsComplete);
    startLists(1);
    expectOneCompletion();
    EXPECT_EQ(pool->totalRetryCountofEngines(), 1);
    QStringList finished = manager.finishedFiles();
    finished.sort();
    EXPECT_EQ(finished, lists.first());
    ASSERT_FALSE(manager.errors().isEmpty());
    EXPECT_EQ(manager.errors().first().record.FailureType(), 2);
    EXPECT_EQ(manager.stops(), 0);
}

TEST_F(EnginePool, ANameThatDoesNotResolveIsRetriedWithTheServerAddress)
{
    ASSERT_TRUE(startService(true));
    manager.user->setVornServerIP(QStringLiteral("storage.example.com"));
    manager.user->setServerIP(QStringLiteral("127.0.0.1"));
    pool = makePool(manager, folder, 1,
                    backupTable(h.port(), QStringLiteral("carol@storage.example.com::home/Mac")));
    const QList<QStringList> lists = writeLists(1, 1);
    manager.data->setEngineFileCreationState(QuarvelOperationDataModel::ListsComplete);
    startLists(1);
    expectOneCompletion();
    EXPECT_EQ(manager.finishedFiles(), lists.first());
    ASSERT_FALSE(manager.errors().isEmpty());
    EXPECT_EQ(manager.errors().first().record.errorDescription(),
              "Reason: nodename nor servname provided, or not known");
}

TEST_F(EnginePool, TooManyRetriesInARowStopTheOperationWithItsText)
{
    ASSERT_TRUE(startService(false));
    h.addFault({{"op", "session"}, {"action", "retry"}, {"text", "service busy"}, {"count", 0}});
    pool = makePool(manager, folder, 1, backupTable(h.port()));
    pool->setTotalPerEngineRetryCount(3);
    writeLists(1, 1);
    manager.data->setEngineFileCreationState(QuarvelOperationDataModel::ListsComplete);
    startLists(1);
    expectOneCompletion();
    EXPECT_EQ(manager.stops(), 1);
    EXPECT_EQ(manager.stopText(), "Connection Failed. Unable to connect to the server. Try later");
    EXPECT_EQ(manager.data->operationCurrentState(), QuarvelOperationDataModel::Failed);
    // The first run and three retries; the fourth retry error exceeds the limit.
    EXPECT_EQ(pool->totalRetryCountofEngines(), 4);
}

TEST_F(EnginePool, RetryLimitsOfTheOperation)
{
    pool = makePool(manager, folder, 2, {});
    EXPECT_TRUE(pool->shouldEngineRetry());
    EXPECT_EQ(pool->perEngineRetryCount(), 100);
    for (const qint32 type : {1, 3}) {
        manager.data->setOperationType(type);
        EXPECT_FALSE(pool->shouldEngineRetry()) << type;
    }
    manager.data->setOperationType(QuarvelOperationDataModel::OnlineRestore);
    EXPECT_TRUE(pool->shouldEngineRetry());
    EXPECT_EQ(pool->perEngineRetryCount(), 15);

    // All engines together: the 301st retry stops the operation, once.
    for (int i = 0; i < 300; ++i)
        pool->engineDidReceiveRetryWithEngineNumber({1 + i % 2, true});
    EXPECT_EQ(manager.stops(), 0);
    pool->engineDidReceiveRetryWithEngineNumber({1, true});
    EXPECT_EQ(manager.stops(), 1);
    pool->linkEngineDidReceiveRetryWithEngineNumber({1, true});
    EXPECT_EQ(manager.stops(), 1) << "the operation has failed and wants nothing more";
    EXPECT_EQ(pool->totalRetryCountofEngines(), 302);
}

TEST_F(EnginePool, AnSSLEngineThatKeepsFailingSwitchesTheOperationToADirectConnection)
{
    ASSERT_TRUE(startService(true));
    h.addFault({{"op", "session"}, {"action", "retry"}, {"text", "tunnel closed"}, {"count", 4}});
    manager.user->setIsSSL(true);
    pool = makePool(manager, folder, 1, backupTable(h.port(), QStringLiteral("carol@localhost::home/Mac")));
    pool->setEngineArgumentsForRsyncAccountWithDisabledSSl(
        backupTable(h.port(), QStringLiteral("carol@127.0.0.1::home/elsewhere")));
    const QList<QStringList> lists = writeLists(1, 2);
    manager.data->setEngineFileCreationState(QuarvelOperationDataModel::ListsComplete);
    startLists(1);
    expectOneCompletion();
    EXPECT_FALSE(manager.user->isSSL());
    EXPECT_EQ(manager.sslSwitches(), 1);
    EXPECT_EQ(pool->totalRetryCountofEngines(), 4);
    EXPECT_EQ(pool->numberOfEnginesLaunched(), 2);
    EXPECT_EQ(pool->numberOfEnginesCompletedProcessing(), 2);
    QStringList finished = manager.finishedFiles();
    finished.sort();
    EXPECT_EQ(finished, lists.first());
    for (const auto &p : manager.progress())
        EXPECT_EQ(p.engineNumber, 1) << "the relaunch keeps the engine's number";
    // The replacement kept the list's place on the server and went there directly.
    EXPECT_EQ(pool->engineArguments(),
              backupTable(h.port(), QStringLiteral("carol@127.0.0.1::home/elsewhere")));
}

namespace {
// A restore pool of one engine over the stand-in service, its operation folder and its target.
struct RestoreRun {
    FakeManager restorer;
    QString folder;
    QString into;
    std::unique_ptr<QuarvelCoreOperationEnginesController> pool;

    RestoreRun(const QString &root, quint16 port, const QString &passwordFile)
        : folder(root + QStringLiteral("/carol/Operation/Restore/")), into(root + QStringLiteral("/restored"))
    {
        restorer.user->setUserName(QStringLiteral("carol"));
        restorer.data->setOperationType(QuarvelOperationDataModel::OnlineRestore);
        restorer.data->setOperationDetailedType(2);
        restorer.data->setOperationNameForTrace(QStringLiteral("OnlineRestore"));
        restorer.userAtServer = QStringLiteral("carol@127.0.0.1::home");
        const QMap<QString, QString> table{{key("cluPath"), buildBinary(QStringLiteral("qvornutil"))},
                                           {key("--relative"), QStringLiteral("--relative")},
                                           {key("--xml-output"), QStringLiteral("--xml-output")},
                                           {key("--encode"), QStringLiteral("--encode")},
                                           {key("--password-file=%@"), passwordFile},
                                           {key("--port="), QStringLiteral("--port=%1").arg(port)},
                                           {key("restoreLocation"), into}};
        pool = makePool(restorer, folder, 1, table);
    }

    // Starts the one list of the files.
    void start(const QStringList &files)
    {
        writeTextFile(folder + QStringLiteral("File_0"),
                      (QStringLiteral("/Mac\n") + files.join(QLatin1Char('\n'))).toUtf8());
        restorer.data->setEngineFileCreationState(QuarvelOperationDataModel::ListsComplete);
        pool->setTotalEnginefileIndex(0);
        pool->startEngineForInputFileIndex(0);
    }
};
} // namespace

TEST_F(EnginePool, RestoresRunThroughAnArgumentFile)
{
    ASSERT_TRUE(startService(false));
    pool = makePool(manager, folder, 1, backupTable(h.port()));
    const QList<QStringList> lists = writeLists(1, 2);
    manager.data->setEngineFileCreationState(QuarvelOperationDataModel::ListsComplete);
    startLists(1);
    expectOneCompletion();

    RestoreRun run(world.bundle.root(), h.port(), backupTable(h.port()).value(key("--password-file=%@")));
    run.start(lists.first());
    auto &restorePool = run.pool;
    FakeManager &restorer = run.restorer;
    ASSERT_TRUE(restorer.waitFor([&] {
        return !restorePool->enginesManagerOperationQueue().operations().isEmpty() ||
               restorer.completions() > 0;
    }));
    const auto operations = restorePool->enginesManagerOperationQueue().operations();
    if (!operations.isEmpty()) {
        const QStringList commandLine = operations.first()->engineArguments();
        ASSERT_EQ(commandLine.size(), 2);
        EXPECT_EQ(commandLine.at(1),
                  QStringLiteral("--utf8-cmd=") + run.folder + QStringLiteral("ArgData_0.txt"));
    }
    ASSERT_TRUE(restorer.waitForCompletion());
    for (const QString &file : lists.first())
        EXPECT_EQ(readTextFile(run.into + file), readTextFile(file)) << file.toStdString();
    EXPECT_EQ(restorer.finishedFiles().size(), 2);
    EXPECT_FALSE(QFileInfo::exists(run.folder + QStringLiteral("ArgData_0.txt")))
        << "removed with the run";
}

// The argument file cannot take its place (a folder holds the name): no engine starts without
// its arguments, the manager is told once why, with the file and its folder, and a stop then
// ends the run at once.
TEST_F(EnginePool, ARestoreWhoseArgumentFileCannotBeWrittenStartsNoEngineAndSaysWhy)
{
    ASSERT_TRUE(startService(false));
    const QList<QStringList> lists = writeLists(1, 2);
    RestoreRun run(world.bundle.root(), h.port(), backupTable(h.port()).value(key("--password-file=%@")));
    ASSERT_TRUE(QDir().mkpath(run.folder + QStringLiteral("ArgData_0.txt/held")));
    run.start(lists.first());
    ASSERT_TRUE(run.restorer.waitFor([&] { return run.restorer.stops() > 0; })) << "the manager was not told";
    const QString reason = run.restorer.stopText();
    EXPECT_TRUE(reason.startsWith(QStringLiteral("The argument file ArgData_0.txt of the transfer could not be written in ") +
                                  run.folder.chopped(1) + QStringLiteral(": ")))
        << qPrintable(reason);
    EXPECT_FALSE(reason.endsWith(QStringLiteral(": "))) << "the system's reason is given";

    run.pool->cancelEngineOperations();
    ASSERT_TRUE(run.restorer.waitForCompletion());
    EXPECT_EQ(run.restorer.stops(), 1);
    EXPECT_TRUE(run.restorer.engineEnds().isEmpty()) << "an engine ran without its arguments";
    EXPECT_FALSE(QFileInfo::exists(run.into)) << "something was restored";
}

namespace {
QStringList errorTexts(const QList<FakeManager::Error> &errors, qint32 type)
{
    QStringList texts;
    for (const auto &e : errors)
        if (e.record.FailureType() == type)
            texts.append(e.record.errorDescription());
    return texts;
}
} // namespace

TEST_F(EnginePool, AnEngineThatDiesWithoutAWordRunsItsListAgain)
{
    ASSERT_TRUE(startService(true));
    struct Case {
        QVariantMap fault;
        const char *reason;
    };
    const QList<Case> cases{
        {{{"action", "engine-crash"}}, "Reason: the transfer engine ended by signal 6"},
        {{{"action", "engine-error"}, {"text", ""}, {"exit", 12}},
         "Reason: the transfer engine exited with status 12 without an error"},
    };
    for (int c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(cases.at(c).reason);
        FakeManager m;
        m.user = manager.user;
        QVariantMap fault = cases.at(c).fault;
        fault.insert(QStringLiteral("op"), QStringLiteral("upload"));
        fault.insert(QStringLiteral("path"), QStringLiteral("case%1").arg(c));
        fault.insert(QStringLiteral("count"), 1);
        h.addFault(fault);
        auto casePool = makePool(m, folder, 1, backupTable(h.port()));
        QStringList files;
        for (int f = 0; f < 2; ++f) {
            files.append(world.bundle.root() + QStringLiteral("/src/case%1/file%2.txt").arg(c).arg(f));
            writeTextFile(files.last(), "content");
        }
        writeTextFile(folder + QStringLiteral("File_0"), files.join(QLatin1Char('\n')).toUtf8());
        m.data->setEngineFileCreationState(QuarvelOperationDataModel::ListsComplete);
        casePool->setTotalEnginefileIndex(1);
        casePool->startEngineForInputFileIndex(0);
        ASSERT_TRUE(m.waitForCompletion());
        EXPECT_EQ(casePool->totalRetryCountofEngines(), 1);
        QStringList finished = m.finishedFiles();
        finished.sort();
        EXPECT_EQ(finished, files);
        EXPECT_EQ(errorTexts(m.errors(), QuarvelOperationErrorDataModel::Retry),
                  QStringList{QString::fromLatin1(cases.at(c).reason)});
        EXPECT_TRUE(errorTexts(m.errors(), QuarvelOperationErrorDataModel::Failure).isEmpty());
        EXPECT_EQ(m.stops(), 0);
    }
}

TEST_F(EnginePool, WhatAnEngineThatKeepsDyingLeavesUnsentFailsAndFailsTheOperation)
{
    ASSERT_TRUE(startService(true));
    const QList<QStringList> lists = writeLists(1, 3);
    h.addFault({{"op", "upload"}, {"action", "engine-crash"}, {"count", 0}});
    pool = makePool(manager, folder, 1, backupTable(h.port()));
    pool->setTotalPerEngineRetryCount(1);
    manager.data->setEngineFileCreationState(QuarvelOperationDataModel::ListsComplete);
    startLists(1);
    expectOneCompletion();
    EXPECT_TRUE(manager.finishedFiles().isEmpty());
    QStringList failed;
    for (const auto &e : manager.errors())
        if (e.record.FailureType() == QuarvelOperationErrorDataModel::Failure) {
            failed.append(e.record.errorFileName());
            EXPECT_TRUE(e.record.errorDescription().endsWith(
                "Reason: not sent, the transfer engine ended unexpectedly"));
        }
    failed.sort();
    EXPECT_EQ(failed, lists.first());
    EXPECT_EQ(pool->totalRetryCountofEngines(), 2);
    EXPECT_EQ(manager.stops(), 1) << "the retry limit ends the operation as failed";
    EXPECT_EQ(manager.data->operationCurrentState(), QuarvelOperationDataModel::Failed);
}

TEST_F(EnginePool, AnEngineThatWritesNothingForTheStallTimeIsEndedAndRetried)
{
    ASSERT_TRUE(startService(true));
    const QStringList list = prepareHangingEngine(std::chrono::seconds(3), 2, std::chrono::seconds(1));
    startLists(1);
    expectOneCompletion();
    QStringList finished = manager.finishedFiles();
    finished.sort();
    EXPECT_EQ(finished, list);
    EXPECT_EQ(errorTexts(manager.errors(), QuarvelOperationErrorDataModel::Retry),
              QStringList{"Reason: the transfer engine wrote nothing for 3 seconds and was ended"});
    EXPECT_EQ(pool->totalRetryCountofEngines(), 1);
    // The silence was reported once, while the hung engine was still being waited for.
    QStringList waits;
    for (const auto &e : manager.events())
        if (e.kind == FakeManager::Event::EngineWaiting)
            waits << e.path;
    ASSERT_EQ(waits.size(), 1);
    EXPECT_GE(waits.first().toInt(), 1);
    EXPECT_LT(waits.first().toInt(), 3);
}

TEST_F(EnginePool, APausedOperationsQuietEngineIsNotTakenAsStalled)
{
    ASSERT_TRUE(startService(true));
    // The stall time is long enough that the retried engine, started on a busy machine, always
    // writes its first line in time; the pause then lasts well beyond it.
    const QStringList list = prepareHangingEngine(std::chrono::seconds(2), 1);
    manager.data->setOperationCurrentState(QuarvelOperationDataModel::Paused);
    startLists(1);
    pid_t child = 0;
    QStringList written;
    ASSERT_TRUE(manager.waitFor([&] {
        const auto operations = pool->enginesManagerOperationQueue().operations();
        if (operations.isEmpty())
            return false;
        const auto &engine = operations.first()->taskEngineOperation();
        child = engine.processId();
        written = QStringList{engine.outDataFilePath(), engine.errorDataFilePath()};
        return child > 0;
    }));
    // The stall check reads what the engine wrote, then asks whether the operation is paused.
    // Once it has looked twice after the engine's last write (so that write has been read) and
    // again a stall time later, it would have ended an engine it did not spare; one look more and
    // that look is over.
    using Clock = std::chrono::system_clock;
    const auto lastWrite = [&] {
        Clock::time_point last{};
        for (const QString &path : std::as_const(written)) {
            struct stat st {};
            if (::stat(QFile::encodeName(path).constData(), &st) == 0)
                last = std::max(last, Clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                        std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        }
        // The file times run a tick behind the clock.
        return last + std::chrono::milliseconds(50);
    };
    const auto stallPassed = [&] {
        const auto reads = manager.dataReads();
        const auto after = lastWrite();
        qsizetype i = 0;
        while (i < reads.size() && reads[i] <= after)
            ++i;
        if (i + 1 >= reads.size())
            return false;
        const auto read = reads[i + 1];
        while (i < reads.size() && reads[i] < read + std::chrono::seconds(2))
            ++i;
        return i + 1 < reads.size();
    };
    ASSERT_TRUE(manager.waitFor(stallPassed));
    EXPECT_EQ(::kill(child, 0), 0) << "still running while paused";
    EXPECT_FALSE(processIsZombie(child)) << "ended while paused";
    EXPECT_EQ(manager.completions(), 0);

    manager.data->setOperationCurrentState(QuarvelOperationDataModel::Running);
    expectOneCompletion();
    EXPECT_EQ(manager.finishedFiles(), list);
    EXPECT_EQ(pool->totalRetryCountofEngines(), 1);
}

namespace {
// A manager taken apart the way the real ones are: it lets go of its pool first, then its own parts
// go. An engine's completion decision that waits for lists stops inside it until the taking apart
// has begun, and notes whether the manager's parts went while it was still acting on them.
class DepartingManager : public FakeManager {
public:
    explicit DepartingManager(QString tracePath) : mTracePath(std::move(tracePath)) {}

    void resetParserOutputReceived() override
    {
        {
            std::lock_guard lock(mMutex);
            mInside = true;
        }
        mChanged.notify_all();
        std::unique_lock lock(mMutex);
        mChanged.wait_for(lock, std::chrono::seconds(60), [this] { return mDeparting; });
        // Either the parts go now, or the pool says that it waits for this decision first.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!mPartsGone && !poolWaits() && std::chrono::steady_clock::now() < deadline)
            mChanged.wait_for(lock, std::chrono::milliseconds(10));
        mPartsGoneWhileInside = mPartsGone;
        mDecisionEnded = true;
        lock.unlock();
        mChanged.notify_all();
    }

    void waitUntilInside()
    {
        std::unique_lock lock(mMutex);
        mChanged.wait_for(lock, std::chrono::seconds(60), [this] { return mInside; });
    }

    void depart()
    {
        {
            std::lock_guard lock(mMutex);
            mDeparting = true;
        }
        mChanged.notify_all();
        pool->clearDelegateReferenceOnComplteOperation();
        {
            std::lock_guard lock(mMutex);
            mPartsGone = true;
        }
        mChanged.notify_all();
    }

    bool partsGoneWhileInside() const
    {
        std::lock_guard lock(mMutex);
        return mPartsGoneWhileInside;
    }
    bool decisionEnded() const
    {
        std::lock_guard lock(mMutex);
        return mDecisionEnded;
    }
    void waitUntilDecisionEnded()
    {
        std::unique_lock lock(mMutex);
        mChanged.wait_for(lock, std::chrono::seconds(60), [this] { return mDecisionEnded; });
    }

private:
    bool poolWaits() const
    {
        QFile trace(mTracePath);
        return trace.open(QIODevice::ReadOnly) &&
               trace.readAll().contains("lets go of its engines once the engine decision under way has ended");
    }

    const QString mTracePath;
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    bool mInside = false;
    bool mDeparting = false;
    bool mPartsGone = false;
    bool mPartsGoneWhileInside = false;
    bool mDecisionEnded = false;
};
} // namespace

TEST(EnginePoolManager, AManagerTakenApartDuringADecisionOutlivesThatDecision)
{
    RunnerBundle world;
    DepartingManager manager(world.bundle.pathForKey(QStringLiteral("InteractiveTraceFilePath")));
    auto pool = makePool(manager, world.bundle.root() + QStringLiteral("/carol/Operation/Backup/"), 1, {});
    // The lists are still being written: a completed engine leaves the pool waiting for more.
    manager.data->setEngineFileCreationState(QuarvelOperationDataModel::ListCreationRunning);
    QuarvelEngineCompletionReport report;
    report.engineNumber = 1;
    pool->didCompleteEngineTaskWithEngineNumber(report);
    manager.waitUntilInside();

    std::thread departing([&] { manager.depart(); });
    departing.join();
    EXPECT_TRUE(manager.decisionEnded()) << "the manager was let go of before the decision ended";
    manager.waitUntilDecisionEnded();
    EXPECT_FALSE(manager.partsGoneWhileInside()) << "the decision acted on a manager whose parts were gone";
    EXPECT_EQ(pool->delegate(), nullptr);

    // A decision queued once the manager is gone finds none.
    pool->didCompleteEngineTaskWithEngineNumber(report);
    pool.reset();
}
