#include "tests/engine/operations/OperationsTestSupport.h"
#include "tests/support/EventWait.h"

#include "engine/runner/GetPID.h"
#include "engine/runner/QVRProcessLib.h"
#include "engine/runner/QVRProcessLibController.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include <pwd.h>
#include <unistd.h>

namespace {

struct Recorder : QVRProcessLibController {
    QStringList output;
    QStringList errors;
    int finished = 0;
    int terminationAtLastError = -1;
    void updateProgress(const QString &text, QVRProcessLib *) override { output << text; }
    void getError(const QString &text, QVRProcessLib *runner) override
    {
        errors << text;
        terminationAtLastError = runner->terminationStatus();
    }
    void processStartedOfEngine(QVRProcessLib *) override {}
    void processFinishedOfEngine(QVRProcessLib *) override { ++finished; }
};

QString currentUser()
{
    const passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

struct PipeRunner : testing::Test {
    PipeRunner()
    {
        ensureApplication();
        runner.setProfile(currentUser());
    }
    Recorder recorder;
    QVRProcessLib runner{&recorder};

    void run(const QString &script)
    {
        runner.setArguments({QStringLiteral("/bin/sh"), QStringLiteral("-c"), script});
        runner.startProcess();
    }
    bool spinUntil(const std::function<bool()> &done, int ms = 10000)
    {
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired())
            zptest::serveEvents();
        return done();
    }
};
} // namespace

TEST_F(PipeRunner, ErrorOnlyChildCompletesOnceBothStreamsAndTheChildHaveEnded)
{
    run(QStringLiteral("echo first >&2; sleep 0.2; echo second >&2; exit 3"));
    ASSERT_TRUE(spinUntil([&] { return recorder.finished > 0; }));
    EXPECT_EQ(recorder.errors.join(QString()), QStringLiteral("first\nsecond\n"));
    EXPECT_TRUE(recorder.output.isEmpty());
    EXPECT_FALSE(runner.IsOperationIsRunning());
    // Once the handle is dropped the status reads 0.
    EXPECT_EQ(runner.terminationStatus(), 0);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1500);
    EXPECT_EQ(recorder.finished, 1);
}

TEST_F(PipeRunner, OutputComesInWholeLinesAndAnUnfinishedLastLineIsDropped)
{
    run(QStringLiteral("printf 'one\\ntw'; sleep 0.2; printf 'o\\nthree'"));
    ASSERT_TRUE(spinUntil([&] { return recorder.finished > 0; }));
    EXPECT_EQ(recorder.output, QStringList({QStringLiteral("one\n"), QStringLiteral("two\n")}));
}

TEST_F(PipeRunner, BytesThatAreNotUtf8DoNotStopLaterLines)
{
    run(QStringLiteral("printf 'caf\\351\\nnext \\303\\251\\n'"));
    ASSERT_TRUE(spinUntil([&] { return recorder.finished > 0; }));
    // 0xE9 alone is no UTF-8: that line is read as Mac OS Roman.
    EXPECT_EQ(recorder.output.join(QString()), QStringLiteral("caf\u00c8\nnext \u00e9\n"));
}

TEST_F(PipeRunner, FinishCallTurnedOffSuppressesTheReportOfThatRunOnly)
{
    run(QStringLiteral("sleep 0.3"));
    runner.setFinishCall(false);
    ASSERT_TRUE(spinUntil([&] { return !runner.IsOperationIsRunning(); }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1500);
    EXPECT_EQ(recorder.finished, 0);

    run(QStringLiteral("true"));
    EXPECT_TRUE(spinUntil([&] { return recorder.finished == 1; }));
}

TEST_F(PipeRunner, StopKillsTheChildAndTheRunStillEnds)
{
    run(QStringLiteral("echo started; exec sleep 30"));
    ASSERT_TRUE(spinUntil([&] { return !recorder.output.isEmpty(); }));
    EXPECT_TRUE(runner.isRunning());
    runner.stopProcess();
    EXPECT_TRUE(spinUntil([&] { return recorder.finished == 1; }, 5000));
}

TEST(PipeRunnerStart, AChildThatCannotStartEndsItsRunWithAReason)
{
    ensureApplication();
    struct Case {
        QString executable;
        std::optional<QString> profile;
        QString reason;
    };
    const QList<Case> cases{
        {QStringLiteral("/nonexistent/engine"), currentUser(), QString()},
        // Nothing runs with the engine's own rights.
        {QStringLiteral("/bin/true"), std::nullopt, QStringLiteral("no profile to run it as")},
        {QStringLiteral("/bin/true"), QStringLiteral("zp-no-such-user"),
         QStringLiteral("no user to run it as")},
    };
    for (const Case &c : cases) {
        Recorder recorder;
        QVRProcessLib runner(&recorder);
        if (c.profile)
            runner.setProfile(*c.profile);
        runner.setArguments({c.executable});
        runner.startProcess();
        EXPECT_EQ(runner.processId(), 0) << c.executable.toStdString();
        QDeadlineTimer deadline(10000);
        while (recorder.finished == 0 && !deadline.hasExpired())
            zptest::serveEvents();
        EXPECT_EQ(recorder.finished, 1);
        ASSERT_EQ(recorder.errors.size(), 1);
        EXPECT_TRUE(recorder.errors.first().startsWith(c.executable +
                                                       QStringLiteral(" could not be started: ") + c.reason))
            << recorder.errors.first().toStdString();
    }
}

TEST_F(PipeRunner, ALineLongerThanTheLimitIsDroppedAndTheNextComes)
{
    run(QStringLiteral("head -c %1 /dev/zero | tr '\\0' x; printf '\\nnext\\n'")
            .arg(QVRProcessLib::kLineBytes + 1));
    ASSERT_TRUE(spinUntil([&] { return recorder.finished > 0; }));
    EXPECT_EQ(recorder.output.join(QString()), QStringLiteral("next\n"));
}

TEST_F(PipeRunner, WaitUntilDoneReturnsOnlyOnceEveryLineHasArrived)
{
    run(QStringLiteral("seq 1 20000"));
    runner.setFinishCall(false);
    runner.waitUntilDone();
    const QStringList lines = recorder.output.join(QString()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 20000);
    EXPECT_EQ(lines.last(), QStringLiteral("20000"));
}

TEST(PipeRunnerLife, TheChildEndsWithTheThreadThatStartedIt)
{
    ensureApplication();
    Recorder recorder;
    std::unique_ptr<QVRProcessLib> runner;
    pid_t child = 0;
    std::thread([&] {
        runner = std::make_unique<QVRProcessLib>(&recorder);
        runner->setProfile(currentUser());
        runner->setArguments({QStringLiteral("/bin/sleep"), QStringLiteral("30")});
        runner->startProcess();
        child = runner->processId();
    }).join();
    ASSERT_GT(child, 0);
    // Killed but not yet reaped: the process stays as a zombie until the runner goes.
    const auto state = [child] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        if (!stat.open(QIODevice::ReadOnly))
            return QByteArray();
        const QByteArray line = stat.readAll();
        return line.mid(line.lastIndexOf(')') + 2, 1);
    };
    QDeadlineTimer deadline(10000);
    while (state() != "Z" && !deadline.hasExpired())
        QThread::msleep(10);
    EXPECT_EQ(state(), QByteArray("Z"));
    runner.reset();
}

TEST_F(PipeRunner, TheChildGetsExactlyTheEnvironmentAndFolderGiven)
{
    QTemporaryDir folder;
    runner.setEnvironment({{QStringLiteral("ONLY"), QStringLiteral("this")}});
    runner.setWorkingDirectory(folder.path());
    run(QStringLiteral("echo \"$ONLY:$HOME:$(pwd)\""));
    ASSERT_TRUE(spinUntil([&] { return recorder.finished == 1; }));
    EXPECT_EQ(recorder.output.join(QString()), QStringLiteral("this::%1\n").arg(folder.path()));
}

TEST(ProcessLookup, FindsProcessesByTheirShortNameAndOwner)
{
    QTemporaryDir dir;
    // Twenty characters: the kernel keeps the first fifteen.
    const QString name = QStringLiteral("zpLookupProbe%1").arg(getpid() % 10000000, 7, 10, QLatin1Char('0'));
    ASSERT_EQ(name.size(), 20);
    const QString copy = dir.filePath(name);
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), copy));
    QProcess first;
    QProcess second;
    first.start(copy, {QStringLiteral("30")});
    second.start(copy, {QStringLiteral("30")});
    ASSERT_TRUE(first.waitForStarted() && second.waitForStarted());

    const QByteArray raw = name.toLocal8Bit();
    pid_t pids[2] = {0, 0};
    size_t count = 0;
    EXPECT_EQ(GetAllPIDsForProcessName(raw.constData(), pids, 2, &count, nullptr), kGetPIDFound);
    EXPECT_EQ(count, 2u);
    QList<qint64> found{pids[0], pids[1]};
    std::sort(found.begin(), found.end());
    QList<qint64> started{first.processId(), second.processId()};
    std::sort(started.begin(), started.end());
    EXPECT_EQ(found, started);

    EXPECT_EQ(GetPIDForProcessName(raw.constData()), -1); // two of them
    EXPECT_EQ(GetAllPIDsForProcessName(raw.constData(), pids, 1, &count, nullptr), kGetPIDArrayTooSmall);
    EXPECT_EQ(GetAllPIDsForProcessName(raw.constData(), nullptr, 1, &count, nullptr), kGetPIDMissingArgument);
    EXPECT_EQ(GetAllPIDsForProcessName("zpNoSuchProcessAtAll", pids, 2, &count, nullptr), kGetPIDNoMatch);

    const QString me = QString::fromLocal8Bit(getpwuid(getuid())->pw_name);
    EXPECT_EQ(processIDsForUserName(name, me), 2);
    EXPECT_EQ(processIDsForUserName(name, QStringLiteral("nobody")), 0);
    second.kill();
    second.waitForFinished();
    EXPECT_EQ(GetPIDForProcessName(raw.constData()), first.processId());
    first.kill();
    first.waitForFinished();
}
