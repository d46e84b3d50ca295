#include "tests/engine/runner/FakeParserDelegate.h"
#include "tests/support/NetworkTestSupport.h"
#include "tests/engine/runner/RunnerTestSupport.h"

#include "common/platform/PropertyList.h"
#include "engine/runner/QuarvelCoreOperationErrorParserController.h"
#include "engine/runner/QuarvelCoreOperationProcessLib.h"
#include "engine/runner/QuarvelCoreOperationProcessLibProtocol.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <thread>

#include <signal.h>

#include <gtest/gtest.h>

namespace {
class Recorder : public QuarvelCoreOperationProcessLibProtocol {
public:
    QStringList data;
    QStringList errors;
    QList<int> statusAtError;
    std::atomic<int> finished{0};
    std::atomic<bool> stopped{false};
    std::function<void(const QString &, QuarvelCoreOperationProcessLib *)> onError;
    std::function<void(const QString &)> onData;
    std::function<void()> onQuiet;

    void taskDidReceiveData(const QString &text, QuarvelCoreOperationProcessLib *) override
    {
        data.append(text);
        if (onData)
            onData(text);
    }
    void taskDidReceiveError(const QString &text, QuarvelCoreOperationProcessLib *runner) override
    {
        errors.append(text);
        statusAtError.append(runner->terminationStatus());
        if (onError)
            onError(text, runner);
    }
    void taskDidFinishedForEngine(QuarvelCoreOperationProcessLib *) override { ++finished; }
    bool taskCancelledDuringExecution() override { return stopped; }
    void taskHasBeenQuiet(std::chrono::seconds) override
    {
        if (onQuiet)
            onQuiet();
    }
};

struct ProcessRunner : testing::Test {
    RunnerBundle world;
    Recorder recorder;
    QuarvelCoreOperationProcessLib runner{&recorder};
    QString out;
    QString err;

    void SetUp() override
    {
        out = world.bundle.root() + QStringLiteral("/OutData_0.txt");
        err = world.bundle.root() + QStringLiteral("/ErrorData_0.txt");
        runner.setTimings(fastTimings());
        runner.setOutDataFilePath(out);
        runner.setErrorDataFilePath(err);
    }

    // Runs a shell script; "$1" is the output file and "$2" the error file.
    void run(const QString &script)
    {
        runner.setArguments(
            {QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, QStringLiteral("sh"), out, err});
        runner.startProcess();
    }
};
} // namespace

TEST_F(ProcessRunner, DeliversWholeLinesOnceAndDropsAnUnfinishedLastLine)
{
    run(QStringLiteral(
        "printf 'first half' >> \"$1\"; /bin/sleep 0.3; printf ' second half\\nthird\\nno end' >> "
        "\"$1\"; /bin/sleep 0.3"));
    EXPECT_EQ(recorder.data, QStringList{QStringLiteral("first half second half\nthird\n")});
    EXPECT_EQ(recorder.finished, 1);
    EXPECT_FALSE(runner.isOperationRunning());
    EXPECT_FALSE(QFileInfo::exists(out)) << "output and error files go with the run";
}

// Text is read when the file grows, not a read interval later: the child waits for a sign that its
// line arrived, which comes only from a read while it runs (the interval here is far longer).
TEST_F(ProcessRunner, AGrowingFileIsReadWhileTheChildRuns)
{
    QuarvelEngineTimings timings = fastTimings();
    timings.readInterval = std::chrono::minutes(10);
    runner.setTimings(timings);
    const QString seen = world.bundle.root() + QStringLiteral("/seen");
    recorder.onData = [&seen](const QString &) { QFile(seen).open(QIODevice::WriteOnly); };
    run(QStringLiteral("printf 'one line\\n' >> \"$1\"; i=0; while [ ! -e '%1' ]; do "
                       "i=$((i+1)); [ $i -gt 600 ] && exit 7; /bin/sleep 0.05; done; exit 0")
            .arg(seen));
    EXPECT_EQ(recorder.data, QStringList{QStringLiteral("one line\n")});
    EXPECT_EQ(runner.lastTerminationStatus(), 0) << "the line was read before the child gave up";
}

// A long output written before the runner reads (a search of many files) reaches the delegate in
// pieces of about a read's size, every line whole and once, so the reader never holds it all.
TEST_F(ProcessRunner, ALongOutputArrivesInBoundedPiecesOfWholeLines)
{
    // 40,000 lines of 100 bytes: about 4 MB, put in place at once.
    run(QStringLiteral("i=0; while [ $i -lt 40000 ]; do printf '%099d\\n' $i; i=$((i+1)); done > \"$1.part\"; "
                       "/bin/mv \"$1.part\" \"$1\""));
    ASSERT_EQ(recorder.finished, 1);
    EXPECT_GE(recorder.data.size(), 4);
    qsizetype lines = 0;
    for (const QString &piece : std::as_const(recorder.data)) {
        EXPECT_LE(piece.size(), 1100 * 1024);
        EXPECT_TRUE(piece.endsWith(QLatin1Char('\n')));
        for (const QStringView line : QStringView(piece).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            EXPECT_EQ(line.size(), 99);
            EXPECT_EQ(line.toLongLong(), lines) << "in order, none lost or repeated";
            ++lines;
        }
    }
    EXPECT_EQ(lines, 40000);
}

// The child runs as the profile's user, who can grow both files at will: a sparse output file of
// 16 GiB is read no further than a run's limit and an endless error line is dropped as it comes,
// each named with its count in the daemon trace; the lines around them still arrive.
TEST_F(ProcessRunner, FilesTheUserGrowsAreReadToTheRunsLimitsAndTheRestIsCountedAndDropped)
{
    run(QStringLiteral("printf 'before\\n' >> \"$1\"; /usr/bin/truncate -s 16G \"$1\"; printf 'after\\n' >> \"$1\"; "
                       "printf 'kept\\n' >> \"$2\"; /usr/bin/head -c 2097152 /dev/zero | /usr/bin/tr '\\0' x >> \"$2\"; "
                       "printf '\\nnext\\n' >> \"$2\""));
    ASSERT_EQ(recorder.finished, 1);
    QString output = recorder.data.join(QString());
    output.remove(QChar(0));
    EXPECT_EQ(output.trimmed(), QStringLiteral("before")) << "nothing past the limit was read";
    EXPECT_EQ(recorder.errors.join(QString()), QStringLiteral("kept\nnext\n"));

    const QString trace = nettest::daemonTrace(world.bundle);
    const QuarvelRunnerReadLimits limits;
    const qint64 size = (qint64(16) << 30) + 6;
    EXPECT_TRUE(trace.contains(QStringLiteral("%1 was read to %2 bytes; its other %3 bytes were not read")
                                   .arg(out)
                                   .arg(limits.bytesPerFile)
                                   .arg(size - limits.bytesPerFile)))
        << qPrintable(trace.right(2000));
    EXPECT_TRUE(trace.contains(QStringLiteral("%1 had 1 line(s) longer than %2 bytes; they were dropped (2097153 bytes)")
                                   .arg(err)
                                   .arg(limits.lineBytes)))
        << qPrintable(trace.right(2000));
}

// The user can also fill the files with real lines, which cost the engine a parse each: a run
// reads both files together only to its budget, to the last whole line within it, then ends the
// child (which would otherwise sleep on) and names the budget where it leaves the rest. A run
// within its budget reads everything.
TEST_F(ProcessRunner, LinesTheUserWritesAreReadOnlyToTheRunsBudget)
{
    const QByteArray line = QByteArray(
        "<item fname=\"home/u/a.txt\" size=\"2000\" per=\"100\" trf_type=\"FULL\" offset=\"2000\"   />\n");
    struct Case {
        const char *name;
        qint64 outputLines;
        qint64 errorLines;
        QuarvelRunnerReadBudget budget;
        qint64 expectedLines; // handed on, both files together
        bool over;
    };
    const qint64 width = line.size();
    const auto budget = [](qint64 lines, qint64 bytes) {
        QuarvelRunnerReadBudget b;
        b.lines = lines;
        b.bytes = bytes;
        return b;
    };
    const QList<Case> cases{
        {"lines", 200000, 0, budget(1000, -1), 1000, true},
        {"bytes over both files", 150000, 150000, budget(-1, 2500 * width + width / 2), 2500, true},
        {"lines over both files", 150000, 150000, budget(3000, qint64(1) << 30), 3000, true},
        {"within", 900, 90, budget(1000, 990 * width), 990, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder caseRecorder;
        QuarvelCoreOperationProcessLib caseRunner{&caseRecorder};
        caseRunner.setTimings(fastTimings());
        caseRunner.setOutDataFilePath(out);
        caseRunner.setErrorDataFilePath(err);
        caseRunner.setReadBudget(c.budget);
        writeTextFile(out, line.repeated(c.outputLines));
        writeTextFile(err, line.repeated(c.errorLines));
        caseRunner.setArguments({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                 c.over ? QStringLiteral("exec /bin/sleep 60") : QStringLiteral("exit 0")});
        caseRunner.startProcess();
        ASSERT_EQ(caseRecorder.finished, 1);
        const QString handed = caseRecorder.data.join(QString()) + caseRecorder.errors.join(QString());
        EXPECT_EQ(handed.count(QLatin1Char('\n')), c.expectedLines);
        EXPECT_EQ(qint64(handed.toUtf8().size()), c.expectedLines * width) << "whole lines only";
        EXPECT_EQ(caseRunner.lastRunLinesRead(), c.expectedLines);
        EXPECT_EQ(caseRunner.lastRunBytesRead(), c.expectedLines * width);
        EXPECT_EQ(caseRunner.lastRunOverBudget(), c.over);
        EXPECT_EQ(caseRunner.lastRunWasSignalled(), c.over) << "the child is ended at the budget";
        if (c.over) {
            EXPECT_TRUE(nettest::daemonTrace(world.bundle)
                            .contains(QStringLiteral("(the run's read budget of %1 lines and %2 bytes was spent)")
                                          .arg(c.budget.lines)
                                          .arg(c.budget.bytes)));
        }
    }
}

// A list's files are looked up for their bytes only when a run writes more than the files alone
// allow (a backup with nothing to send writes a line or two a file): then once, and the run is
// read to the wider budget their bytes give.
TEST_F(ProcessRunner, TheListsFileBytesAreLookedUpOnlyWhenARunGoesPastWhatItsFilesAllow)
{
    const QByteArray line = QByteArray("<item fname=\"home/u/a.txt\" size=\"2000\" per=\"100\" />\n");
    const qint64 files = 2;
    const qint64 fileBytes = QuarvelRunnerReadBudget::kFileBytesPerProgressLine * 5000;
    const qint64 narrow = QuarvelRunnerReadBudget::forList(files, 0).lines;
    const qint64 wide = QuarvelRunnerReadBudget::forList(files, fileBytes).lines;
    ASSERT_EQ(wide, narrow + 5000);
    struct Case {
        const char *name;
        qint64 outputLines;
        qint64 expectedLines;
        int lookups;
        bool over;
    };
    for (const Case &c : {Case{"within the files' own allowance", narrow - 10, narrow - 10, 0, false},
                          Case{"past it, within the bytes'", narrow + 100, narrow + 100, 1, false},
                          Case{"past both", wide + 50000, wide, 1, true}}) {
        SCOPED_TRACE(c.name);
        int lookups = 0;
        Recorder caseRecorder;
        QuarvelCoreOperationProcessLib caseRunner{&caseRecorder};
        caseRunner.setTimings(fastTimings());
        caseRunner.setOutDataFilePath(out);
        caseRunner.setErrorDataFilePath(err);
        caseRunner.setReadBudget(QuarvelRunnerReadBudget::forListWhenNeeded(files, [&] {
            ++lookups;
            return fileBytes;
        }));
        writeTextFile(out, line.repeated(c.outputLines));
        writeTextFile(err, QByteArray());
        caseRunner.setArguments({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                 c.over ? QStringLiteral("exec /bin/sleep 60") : QStringLiteral("exit 0")});
        caseRunner.startProcess();
        ASSERT_EQ(caseRecorder.finished, 1);
        EXPECT_EQ(caseRunner.lastRunLinesRead(), c.expectedLines);
        EXPECT_EQ(lookups, c.lookups);
        EXPECT_EQ(caseRunner.lastRunOverBudget(), c.over);
        if (c.over) {
            EXPECT_TRUE(nettest::daemonTrace(world.bundle)
                            .contains(QStringLiteral("(the run's read budget of %1 lines and").arg(wide)));
        }
    }
}

// A child stopped by a signal (SIGSTOP) writes nothing and never ends on its own: it is reported
// as quiet after the notice's time while it is still stopped, long before the stall timeout.
TEST_F(ProcessRunner, AStoppedChildIsReportedQuietWhileItIsStopped)
{
    QuarvelEngineTimings timings = fastTimings();
    timings.quietNotice = std::chrono::milliseconds(300);
    timings.stallTimeout = std::chrono::minutes(30);
    runner.setTimings(timings);
    std::atomic<char> stateAtNotice{0};
    recorder.onQuiet = [&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(runner.processId()));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray fields = stat.readAll();
            const qsizetype close = fields.lastIndexOf(')');
            stateAtNotice = close > 0 && close + 2 < fields.size() ? fields.at(close + 2) : '?';
        }
        recorder.stopped = true;
        runner.stopProcess();
    };
    QElapsedTimer timer;
    timer.start();
    run(QStringLiteral("printf 'one line\\n' >> \"$1\"; kill -STOP $$; exit 0"));
    EXPECT_EQ(stateAtNotice.load(), 'T') << "the notice came while the child was stopped";
    EXPECT_EQ(recorder.finished, 1);
    EXPECT_LT(timer.elapsed(), 60000);
}

TEST_F(ProcessRunner, SplitCharactersWaitForTheirRestAndForeignBytesAreMacOSRoman)
{
    run(QStringLiteral(
        "printf 'cost \\342\\202' >> \"$1\"; /bin/sleep 0.3; printf '\\254\\n\\245 item\\n' >> \"$1\""));
    EXPECT_EQ(recorder.data.join(QString()), QString::fromUtf8("cost \u20ac\n\u2022 item\n"));
}

TEST_F(ProcessRunner, ErrorPhrasesSplitBetweenReadsArriveWhole)
{
    FakeParserDelegate delegate;
    QuarvelCoreOperationErrorParserController parser;
    parser.setOpDelegate(&delegate);
    recorder.onError = [&parser](const QString &text, QuarvelCoreOperationProcessLib *r) {
        parser.parseErrorString(text, r);
    };
    run(QStringLiteral(
        "printf 'qvorn: connect: Network is ' >> \"$2\"; /bin/sleep 0.3; printf 'unreachable\\n' >> "
        "\"$2\"; /bin/sleep 0.2; printf 'last words without an end' >> \"$2\""));
    ASSERT_EQ(recorder.errors.size(), 2);
    EXPECT_EQ(recorder.errors.first(), "qvorn: connect: Network is unreachable\n");
    EXPECT_EQ(recorder.errors.last(), "last words without an end") << "the end of the run delivers the rest";
    ASSERT_FALSE(delegate.classified().isEmpty());
    EXPECT_EQ(delegate.classified().first().FailureType(), 2);
    EXPECT_EQ(delegate.classified().first().errorDescription(), "Reason: Network is unreachable");
}

TEST_F(ProcessRunner, TheExitStatusDecidesBetweenRetryAndFailure)
{
    QuarvelEngineTimings slowReads = fastTimings();
    slowReads.readInterval = std::chrono::seconds(30); // only the final read sees the text
    slowReads.readOnGrowth = false;
    runner.setTimings(slowReads);
    FakeParserDelegate delegate;
    QuarvelCoreOperationErrorParserController parser;
    parser.setOpDelegate(&delegate);
    recorder.onError = [&parser](const QString &text, QuarvelCoreOperationProcessLib *r) {
        parser.parseErrorString(text, r);
    };
    run(QStringLiteral("printf 'an unknown complaint\\n' >> \"$2\"; exit 3"));
    EXPECT_EQ(recorder.statusAtError, QList<int>{3});
    EXPECT_EQ(runner.terminationStatus(), 0) << "the child is released with the run";
    ASSERT_EQ(delegate.classified().size(), 1);
    EXPECT_EQ(delegate.classified().first().FailureType(), 2);

    delegate.errors.clear();
    run(QStringLiteral("printf 'an unknown complaint\\n' >> \"$2\"; exit 0"));
    ASSERT_EQ(delegate.classified().size(), 1);
    EXPECT_EQ(delegate.classified().first().FailureType(), 4);
    EXPECT_EQ(delegate.classified().first().errorDescription(), "an unknown complaint");
}

TEST_F(ProcessRunner, AStopKillsOnlyTheLiveChildAndEndsTheRunOnce)
{
    std::thread stopper([this] {
        while (runner.processId() == 0 || !readTextFile(out).contains(QLatin1Char('\n')))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        recorder.stopped = true;
        runner.stopProcess();
    });
    QElapsedTimer timer;
    timer.start();
    run(QStringLiteral("printf 'before the stop\\n' >> \"$1\"; exec /bin/sleep 30"));
    stopper.join();
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(recorder.finished, 1);
    EXPECT_EQ(recorder.data, QStringList{QStringLiteral("before the stop\n")})
        << "the final reads still deliver";
    const pid_t child = runner.processId();
    ASSERT_GT(child, 0);
    EXPECT_EQ(::kill(child, 0), -1) << "reaped";
    // Stopping again after the run signals nothing: the id may belong to another process by now.
    runner.stopProcess();
}

TEST_F(ProcessRunner, AStopBeforeTheLaunchEndsTheRunWithoutAChild)
{
    runner.stopProcess();
    QElapsedTimer timer;
    timer.start();
    run(QStringLiteral("printf 'must not run\\n' >> \"$1\""));
    EXPECT_EQ(recorder.finished, 1);
    EXPECT_EQ(runner.processId(), 0);
    EXPECT_TRUE(recorder.data.isEmpty());
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST_F(ProcessRunner, TheChildGetsOnlyTheEnvironmentGivenToIt)
{
    const QString envFile = world.bundle.root() + QStringLiteral("/env.txt");
    runner.setArguments(
        {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("/usr/bin/env > \"$0\""), envFile});
    runner.startProcess();
    QStringList seen = readTextFile(envFile).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    seen.removeIf(
        [](const QString &line) { return line.startsWith(QLatin1String("PWD=")); }); // the shell's own
    // Beside it only the engine's own time zone, which a transfer engine's listings need.
    for (const char *name : {"TZ", "TZDIR"}) {
        if (!qEnvironmentVariableIsSet(name))
            continue;
        const QString ours = QLatin1String(name) + QLatin1Char('=') + qEnvironmentVariable(name);
        EXPECT_EQ(seen.removeAll(ours), 1) << name;
    }
    EXPECT_TRUE(seen.isEmpty()) << seen.join(QLatin1Char(' ')).toStdString();

    runner.setEnvironment({{QStringLiteral("SHELL"), QStringLiteral("/bin/sh")},
                           {QStringLiteral("RSYNC_PASSWORD"), QStringLiteral("s3cret")}});
    runner.setWorkingDirectory(world.bundle.root());
    runner.setArguments({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                         QStringLiteral("/usr/bin/env > \"$0\"; /bin/pwd >> \"$0\""), envFile});
    runner.startProcess();
    seen = readTextFile(envFile).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_TRUE(seen.contains(QStringLiteral("RSYNC_PASSWORD=s3cret")));
    EXPECT_TRUE(seen.contains(QStringLiteral("SHELL=/bin/sh")));
    EXPECT_TRUE(seen.contains(world.bundle.root()));
    EXPECT_TRUE(qgetenv("RSYNC_PASSWORD").isEmpty()) << "never in the engine's own environment";

    // A run as the profile's user has the profile's home (the transfer engine keeps its cache
    // there) unless the environment names one of its own.
    runner.setProfile(currentUserName());
    const QString script = QStringLiteral("/usr/bin/env > \"$0\"");
    for (const QString &given : {QString(), QStringLiteral("/elsewhere")}) {
        runner.setEnvironment(given.isEmpty() ? QMap<QString, QString>()
                                              : QMap<QString, QString>{{QStringLiteral("HOME"), given}});
        runner.setArguments({QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, envFile});
        runner.startProcess();
        seen = readTextFile(envFile).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QString home = given.isEmpty() ? world.homeOfProfile(currentUserName()) : given;
        EXPECT_EQ(seen.filter(QRegularExpression(QStringLiteral("^HOME="))),
                  QStringList{QStringLiteral("HOME=") + home});
    }
}

TEST_F(ProcessRunner, AMissingEngineEndsTheRunWithAnErrorText)
{
    runner.setArguments({world.bundle.root() + QStringLiteral("/no-such-engine")});
    runner.startProcess();
    EXPECT_EQ(recorder.finished, 1);
    ASSERT_EQ(recorder.errors.size(), 1);
    EXPECT_TRUE(recorder.errors.first().startsWith(QLatin1String("Failed to start the transfer engine")));
}

TEST_F(ProcessRunner, TheRetainSwitchKeepsTheRunFiles)
{
    ASSERT_TRUE(PropertyList::write(
        world.bundle.pathForKey(QStringLiteral("RetainDetailsFile")),
        QVariantMap{{QStringLiteral("ShouldRetainCoreOperationFiles"), QStringLiteral("1")}}));
    run(QStringLiteral("printf 'a\\n' >> \"$1\"; printf 'b\\n' >> \"$2\""));
    EXPECT_TRUE(QFileInfo::exists(out));
    EXPECT_TRUE(QFileInfo::exists(err));
}
