#include "OperationsTestSupport.h"
#include "EventWait.h"

#include "runner/GetPID.h"
#include "runner/QVRProcessLib.h"
#include "runner/QVRProcessLibController.h"
#include "runner/ShellTask.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

struct PipeRunner : testing::Test {
    PipeRunner() { ensureApplication(); }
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

TEST_F(PipeRunner, AChildThatCannotStartEndsItsRunWithAReason)
{
    runner.setArguments({QStringLiteral("/nonexistent/engine")});
    runner.startProcess();
    ASSERT_TRUE(spinUntil([&] { return recorder.finished == 1; }));
    ASSERT_EQ(recorder.errors.size(), 1);
    EXPECT_TRUE(
        recorder.errors.first().startsWith(QStringLiteral("/nonexistent/engine could not be started")));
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

TEST(ShellTask, OutputAndErrorComeBackTogetherInOrder)
{
    EXPECT_EQ(ShellTask::executeShellCommandSynchronously(QStringLiteral("echo out; echo err >&2")),
              QStringLiteral("out\nerr\n"));
    EXPECT_EQ(ShellTask::executeShellCommandSynchronously(QStringLiteral("true")), QStringLiteral(""));
    EXPECT_TRUE(ShellTask::executeShellCommandSynchronously(QStringLiteral("printf '\\377'")).isNull());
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
