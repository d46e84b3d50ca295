// The file-based runner outside the pool: it tails the engine's output and error files, keeps
// failures to reach the server from its controller, and relaunches the engine at most three times.
#include "tests/engine/runner/RunnerTestSupport.h"
#include "tests/support/EventWait.h"

#include "engine/runner/QuarvelProcessLib.h"
#include "tests/engine/runner/QuarvelProcessLibTestAccess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A stand-in engine: takes its arguments from the "--utf8-cmd=" file when given one, records
// them (one run a line) and whether its output file held anything when it started, writes an
// output line and, for the first FAILS runs, the text FAIL to its error file (and, given FAIL2,
// more than a read's worth of other error lines and then FAIL2, so the two come in separate reads).
const char *kFakeEngine = R"(#!/bin/sh
case "$1" in --utf8-cmd=*)
  f="${1#--utf8-cmd=}"; set --
  while IFS= read -r l || [ -n "$l" ]; do set -- "$@" "$l"; done < "$f" ;;
esac
out=; err=
for a in "$@"; do case "$a" in --o=*) out="${a#--o=}" ;; --e=*) err="${a#--e=}" ;; esac; done
echo "$*" >> "$LOG"
if [ -s "$out" ]; then echo stale >> "$LOG.stale"; fi
n=$(wc -l < "$LOG")
printf 'output of run %s\n' "$n" >> "$out"
if [ "$n" -le "${FAILS:-0}" ]; then printf '%s\n' "$FAIL" >> "$err"; fi
if [ "$n" -le "${FAILS:-0}" ] && [ -n "$FAIL2" ]; then
  yes padding | head -n 150000 >> "$err"; printf '%s\n' "$FAIL2" >> "$err"
fi
if [ -n "$WAIT" ]; then exec sleep 30; fi
)";

struct Recorder : QuarvelProcessLibController {
    QStringList output;
    QStringList errors;
    int finished = 0;
    int cleanUps = 0;
    void updateProgress(const QString &text, QuarvelProcessLib &) override { output << text; }
    void getError(const QString &text, QuarvelProcessLib &) override { errors << text; }
    void processFinishedOfEngine(QuarvelProcessLib &) override { ++finished; }
    void cleanUpSection() override { ++cleanUps; }
};

struct FileRunner : testing::Test {
    QTemporaryDir dir;
    QString engine = dir.filePath("engine");
    QString log = dir.filePath("log");
    QString out = dir.filePath("OutData.txt");
    QString err = dir.filePath("ErrorData.txt");
    Recorder recorder;
    std::unique_ptr<QuarvelProcessLib> runner = std::make_unique<QuarvelProcessLib>(&recorder);

    FileRunner()
    {
        static int argc = 1;
        static char name[] = "tests";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        QFile file(engine);
        file.open(QIODevice::WriteOnly);
        file.write(kFakeEngine);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                            QFile::ExeOther);
        runner->setOutDataText(out);
        runner->setErrorDataText(err);
        runner->setServerName("storage.example");
        runner->setServerIP("10.1.2.3");
        runner->setAccountPort("443");
        runner->setTimings(fastTimings());
        runner->setFinishDelay(std::chrono::milliseconds(0));
        runner->setArguments(
            {engine, "--o=" + out, "--e=" + err, "--port=443", "pat@storage.example::home/"});
    }
    void environment(int fails, const QString &failText, bool wait = false)
    {
        runner->setEnvironment({{"PATH", "/usr/bin:/bin"},
                                {"LOG", log},
                                {"FAILS", QString::number(fails)},
                                {"FAIL", failText},
                                {"WAIT", wait ? "1" : ""}});
    }
    QStringList runs() const
    {
        QFile file(log);
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    bool spinUntil(const std::function<bool()> &done, int ms = 30000)
    {
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired())
            zptest::serveEvents();
        return done();
    }
    // A runner of the fixture's files and port, without a server name or address.
    void prepare(QuarvelProcessLib &runner)
    {
        runner.setOutDataText(out);
        runner.setErrorDataText(err);
        runner.setAccountPort("443");
        runner.setTimings(fastTimings());
        runner.setFinishDelay(std::chrono::milliseconds(0));
    }
    // Lets the events already queued run, so a report that should not come would have come.
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            zptest::serveEvents();
    }
};

} // namespace

TEST_F(FileRunner, ANameResolutionFailureRelaunchesOnTheAddressWithFreshFilesAndIsNotPassedOn)
{
    environment(1, "qvorn: getaddrinfo: storage.example 443: nodename nor servname provided");
    runner->startProcess();
    ASSERT_TRUE(spinUntil([&] { return recorder.finished == 1; }));
    settle();
    EXPECT_EQ(recorder.finished, 1);
    EXPECT_TRUE(recorder.errors.isEmpty());
    const QStringList seen = runs();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_TRUE(seen.at(1).endsWith("--port=4437 pat@10.1.2.3::home/")) << seen.at(1).toStdString();
    EXPECT_FALSE(QFile::exists(log + ".stale")) << "the first run's files were removed before the relaunch";
    EXPECT_EQ(recorder.output.join(QString()), "output of run 1\noutput of run 2\n");
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_FALSE(QFile::exists(err));
}

TEST_F(FileRunner, AFailureThatPersistsEndsAfterThreeRelaunchesWithOneReport)
{
    environment(10, "rsync: connection failed: Network is unreachable (101)");
    runner->startProcess();
    ASSERT_TRUE(spinUntil([&] { return recorder.finished == 1; }));
    settle();
    EXPECT_EQ(runs().size(), 4);
    EXPECT_EQ(recorder.finished, 1);
    EXPECT_TRUE(recorder.errors.isEmpty());
    EXPECT_EQ(runner->retryCount(), 3);
}

TEST_F(FileRunner, ANameResolutionFailureWithoutAServerNameEndsAtOnce)
{
    QuarvelProcessLib bare(&recorder);
    prepare(bare);
    bare.setArguments({engine, "--o=" + out, "--e=" + err, "--port=443", "pat@storage.example::home/"});
    bare.setEnvironment(
        {{"PATH", "/usr/bin:/bin"}, {"LOG", log}, {"FAILS", "10"}, {"FAIL", "qvorn: getaddrinfo: x"}});
    bare.startProcess();
    ASSERT_TRUE(spinUntil([&] { return recorder.finished == 1; }));
    settle();
    EXPECT_EQ(runs().size(), 1);
    EXPECT_TRUE(recorder.errors.isEmpty());
}

TEST_F(FileRunner, ARunThatAlsoLostTheNetworkIsRelaunchedOnTheRetryPortWhenTheNameCannotBeReplaced)
{
    QuarvelProcessLib bare(&recorder);
    prepare(bare);
    bare.setArguments({engine, "--o=" + out, "--e=" + err, "--port=443", "pat@storage.example::home/"});
    bare.setEnvironment({{"PATH", "/usr/bin:/bin"},
                         {"LOG", log},
                         {"FAILS", "1"},
                         {"FAIL", "qvorn: getaddrinfo: x"},
                         {"FAIL2", "rsync: connection failed: Network is unreachable (101)"}});
    bare.startProcess();
    ASSERT_TRUE(spinUntil([&] { return recorder.finished == 1; }));
    settle();
    const QStringList seen = runs();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_TRUE(seen.at(1).endsWith("--port=4437 pat@storage.example::home/")) << seen.at(1).toStdString();
    EXPECT_FALSE(recorder.errors.join(QString()).contains("getaddrinfo"));
    EXPECT_FALSE(recorder.errors.join(QString()).contains("Network is unreachable"));
}

TEST_F(FileRunner, OtherErrorsReachTheControllerAndAreNotRetried)
{
    environment(1, "qvorn error: some files could not be transferred (code 23)");
    runner->startProcess();
    ASSERT_TRUE(spinUntil([&] { return recorder.finished == 1; }));
    EXPECT_EQ(runs().size(), 1);
    EXPECT_TRUE(recorder.errors.join(QString()).contains("code 23"));
}

TEST_F(FileRunner, AUtf8CommandRelaunchRewritesTheArgumentFileWithoutTheExecutable)
{
    environment(1, "Operation timed out");
    const QString argumentFile = dir.filePath("ArgData.txt");
    const QStringList engineArguments{"--o=" + out, "--e=" + err, "--port=443", "pat@storage.example::home/"};
    QFile file(argumentFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(engineArguments.join('\n').toUtf8());
    file.close();
    QString rewritten;
    struct Watch : Recorder {
        QString path;
        QString *seen;
        void updateProgress(const QString &text, QuarvelProcessLib &r) override
        {
            QFile f(path);
            if (text.contains("run 2") && f.open(QIODevice::ReadOnly))
                *seen = QString::fromUtf8(f.readAll());
            Recorder::updateProgress(text, r);
        }
    } watch;
    watch.path = argumentFile;
    watch.seen = &rewritten;
    QuarvelProcessLib utf8(&watch);
    prepare(utf8);
    utf8.setIsUtf8Commnd(true);
    utf8.setArgDataText(argumentFile);
    utf8.setArguments(QStringList{engine} + engineArguments + QStringList{argumentFile});
    utf8.setEnvironment(
        {{"PATH", "/usr/bin:/bin"}, {"LOG", log}, {"FAILS", "1"}, {"FAIL", "Operation timed out"}});
    utf8.startProcess();
    ASSERT_TRUE(spinUntil([&] { return watch.finished == 1; }));
    ASSERT_EQ(runs().size(), 2);
    EXPECT_EQ(runs().at(1),
              QStringList(engineArguments).replaceInStrings("--port=443", "--port=4437").join(' '));
    EXPECT_EQ(rewritten, "--o=" + out + "\n--e=" + err + "\n--port=4437\npat@storage.example::home/");
    EXPECT_FALSE(QFile::exists(argumentFile)) << "removed after the run";
}

TEST_F(FileRunner, ACancelledRunReportsAtOnceWithoutRelaunching)
{
    environment(10, "Network is down", true);
    runner->startProcess();
    ASSERT_TRUE(
        spinUntil([&] { return runs().size() == 1 && QuarvelProcessLibTestAccess::processId(*runner) > 0; }));
    runner->pause(true);
    EXPECT_TRUE(runner->isRunning()) << "pausing leaves the engine running";
    runner->setIsCancelled(true);
    runner->stopProcess();
    ASSERT_TRUE(spinUntil([&] { return recorder.finished == 1; }));
    settle();
    EXPECT_EQ(runs().size(), 1);
    EXPECT_EQ(recorder.cleanUps, 0);
    runner->stopProcess();
    EXPECT_EQ(recorder.cleanUps, 1) << "a stop with nothing running tells the controller";
}
