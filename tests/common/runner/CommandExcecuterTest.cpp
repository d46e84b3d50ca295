// The one-shot runner: when it relaunches the engine after a failure to reach the server, what
// the relaunch changes, and how its background form collects output into listing files.
#include "common/runner/EngineRelaunchRule.h"
#include "tests/support/EventWait.h"
#include "common/runner/QVCommandExcecuter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using Failure = EngineRelaunchRule::Failure;

struct RuleCase {
    const char *name;
    QString errorText;
    QStringList arguments;
    EngineRelaunchRule::Target target;
    std::optional<QStringList> expected;
};

void PrintTo(const RuleCase &c, std::ostream *out)
{
    *out << c.name;
}

class RelaunchRule : public testing::TestWithParam<RuleCase> {};

const QStringList kArguments{"--search", "--port=443", "pat@storage.example::home/"};
const EngineRelaunchRule::Target kTarget{"storage.example", "10.1.2.3", "443", 0};

} // namespace

TEST_P(RelaunchRule, RewritesOnlyWhatTheFailureAllows)
{
    const RuleCase &c = GetParam();
    EXPECT_EQ(EngineRelaunchRule::relaunchArguments(c.arguments, EngineRelaunchRule::classify(c.errorText),
                                                    c.target),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RelaunchRule,
    testing::Values(
        RuleCase{"NetworkDownInCapitals", "qvorn: NETWORK IS DOWN", kArguments, kTarget,
                 QStringList{"--search", "--port=4437", "pat@storage.example::home/"}},
        RuleCase{"IoTimeout", "io timeout after 900 seconds -- exiting", kArguments, kTarget,
                 QStringList{"--search", "--port=4437", "pat@storage.example::home/"}},
        RuleCase{"NameResolutionMovesServerAndPort", "qvorn: getaddrinfo: storage.example 443: unknown",
                 kArguments, kTarget, QStringList{"--search", "--port=4437", "pat@10.1.2.3::home/"}},
        RuleCase{"NameResolutionWithoutServerName",
                 "qvorn: getaddrinfo: x",
                 kArguments,
                 {"", "10.1.2.3", "443", 0},
                 std::nullopt},
        RuleCase{"NameResolutionWithoutAddress",
                 "qvorn: getaddrinfo: x",
                 kArguments,
                 {"storage.example", "", "443", 0},
                 std::nullopt},
        RuleCase{"NetworkWithoutPortArgument",
                 "Network is unreachable",
                 {"--search", "pat@storage.example::"},
                 kTarget,
                 std::nullopt},
        // The port argument elsewhere is found by the account's port; the target is found where it is.
        RuleCase{"PortAndTargetOutOfPlace",
                 "Operation timed out",
                 {"--port=443", "pat@storage.example::home/", "--xml-output"},
                 kTarget,
                 QStringList{"--port=4437", "pat@storage.example::home/", "--xml-output"}},
        // In UTF-8 command mode the last element is the argument file.
        RuleCase{"ArgumentFileLast",
                 "qvorn: getaddrinfo: x",
                 {"--port=443", "pat@storage.example::home/", "/run/args"},
                 {"storage.example", "10.1.2.3", "", 1},
                 QStringList{"--port=4437", "pat@10.1.2.3::home/", "/run/args"}},
        RuleCase{"OtherErrorsNever", "qvorn error: some files could not be transferred (code 23)", kArguments,
                 kTarget, std::nullopt}),
    [](const testing::TestParamInfo<RuleCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

namespace {

// A stand-in engine: records the arguments of every run, one run a line, and fails the first
// FAILS runs with the text FAIL on standard error.
const char *kFakeEngine = R"(#!/bin/sh
echo "$*" >> "$LOG"
n=$(wc -l < "$LOG")
if [ "$n" -le "${FAILS:-0}" ]; then printf '%s\n' "$FAIL" >&2; exit 10; fi
case "$MODE" in
  lines) i=0; while [ $i -lt 12000 ]; do printf 'line%05d\n' $i; i=$((i+1)); done ;;
  big) head -c 6000000 /dev/zero | tr '\0' 'a' ;;
  wait) exec sleep 30 ;;
  roman) printf 'caf\216 failed\n' >&2 ;;
  gated) i=0; for burst in 1 2 3; do
      while [ "$burst" -gt 1 ] && [ ! -e "$GATE$burst" ]; do sleep 0.01; done
      j=0; while [ $j -lt 6000 ]; do printf 'line%05d\n' $i; i=$((i+1)); j=$((j+1)); done
    done ;;
  *) printf 'done %s\n' "$n" ;;
esac
)";

struct Recorder : QVCommandDelegate {
    int finished = 0;
    int filesRead = 0;
    QString outAtFinish;
    void vornTaskFinished(QVCommandExcecuter &runner) override
    {
        ++finished;
        outAtFinish = runner.outStr();
    }
    void readOutPut(QVCommandExcecuter &) override { ++filesRead; }
};

struct CommandRuns : testing::Test {
    QTemporaryDir dir;
    QString engine = dir.filePath("engine");
    QString log = dir.filePath("log");
    Recorder recorder;
    QVCommandExcecuter runner;

    CommandRuns()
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
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        runner.setCommandString(engine);
        runner.setCommandArguments(kArguments);
        runner.setVornServerIP("storage.example");
        runner.setServerIP("10.1.2.3");
        runner.setAccountPort("443");
        runner.setDelegate(&recorder);
        runner.setFinishDelay(std::chrono::milliseconds(0));
    }
    void environment(const QString &mode, int fails = 0, const QString &failText = {})
    {
        runner.setEnvironment({{"PATH", "/usr/bin:/bin"},
                               {"LOG", log},
                               {"MODE", mode},
                               {"FAILS", QString::number(fails)},
                               {"FAIL", failText},
                               {"GATE", dir.filePath("gate")}});
    }
    QStringList runs() const
    {
        QFile file(log);
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    bool spinUntil(const std::function<bool()> &done, int ms = 20000)
    {
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired())
            zptest::serveEvents();
        return done();
    }
};

} // namespace

TEST_F(CommandRuns, ASynchronousRunIsRelaunchedThreeTimesOnTheRetryPortThenReturnsTheError)
{
    environment("", 10, "qvorn: NETWORK IS DOWN");
    QString error = "untouched";
    qint32 pid = 0;
    EXPECT_EQ(runner.excecute(&error, &pid), QString());
    EXPECT_EQ(error.trimmed(), "qvorn: NETWORK IS DOWN");
    EXPECT_GT(pid, 0);
    const QStringList seen = runs();
    ASSERT_EQ(seen.size(), 4);
    EXPECT_EQ(seen.first(), "--search --port=443 pat@storage.example::home/");
    EXPECT_EQ(seen.last(), "--search --port=4437 pat@storage.example::home/");
    EXPECT_EQ(runner.retryCount(), 3);
}

TEST_F(CommandRuns, ANameResolutionFailureIsRelaunchedOnTheAddressAndTheRelaunchAnswers)
{
    environment("", 1, "qvorn: getaddrinfo: storage.example 443: nodename nor servname provided");
    QString error = "kept when the relaunch has no error";
    qint32 pid = 0;
    EXPECT_EQ(runner.excecute(&error, &pid), "done 2\n");
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(runs().value(1), "--search --port=4437 pat@10.1.2.3::home/");
}

TEST_F(CommandRuns, SynchronousRunsCollectSeveralMegabytesAndReportAMissingProgram)
{
    environment("big");
    QString error;
    qint32 pid = 0;
    EXPECT_EQ(runner.excecute(&error, &pid).size(), 6000000);

    runner.setCommandString(dir.filePath("missing"));
    EXPECT_TRUE(runner.excecute(&error, &pid).isEmpty());
    EXPECT_FALSE(error.isEmpty()) << "a command that cannot run is never an empty success";
}

TEST_F(CommandRuns, ABackgroundListingGoesIntoFilesOfWholeLinesAndTheRestStaysForTheEnd)
{
    environment("lines");
    const QString folder = dir.filePath("listing");
    runner.performAsynchronousExecutionFor(2, folder);
    ASSERT_TRUE(spinUntil([&] { return recorder.finished == 1; }));
    // How many files depends on how the pipe's reads fall (two, or one when reads come large); each
    // holds whole lines past the threshold and is announced once.
    const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    EXPECT_EQ(recorder.filesRead, files.size());
    QString whole;
    for (const QString &name : files) {
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        EXPECT_GE(text.size(), 51200 - 10);
        EXPECT_TRUE(QRegularExpression("line\\d{5}$").match(text).hasMatch()) << "ends at a line end";
        whole += text + '\n';
    }
    whole += recorder.outAtFinish;
    QString expected;
    for (int i = 0; i < 12000; ++i)
        expected += QStringLiteral("line%1\n").arg(i, 5, 10, QLatin1Char('0'));
    EXPECT_EQ(whole, expected) << "no line lost or repeated";
}

// A reader takes the listing files in name order while the engine goes on writing: the first file
// is taken (and removed) while the second is already there and before the third is written, within
// the same second and often the same millisecond. The files still come in the order written.
TEST_F(CommandRuns, ListingFilesTakenWhileTheEngineWritesComeInTheOrderWritten)
{
    struct Reader : Recorder {
        QString folder;
        QString gate;
        QString text;
        bool first = true;
        QStringList files() const { return QDir(folder).entryList(QDir::Files, QDir::Name); }
        bool waitForFiles(int count) const
        {
            QDeadlineTimer deadline(20000);
            while (files().size() < count && !deadline.hasExpired())
                QThread::msleep(5);
            return files().size() >= count;
        }
        void readOutPut(QVCommandExcecuter &runner) override
        {
            Recorder::readOutPut(runner);
            if (first) {
                first = false;
                const QString name = files().value(0);
                QFile file(QDir(folder).filePath(name));
                if (!file.open(QIODevice::ReadOnly))
                    return;
                text += QString::fromUtf8(file.readAll()) + '\n';
                // The next file is written while this one is still there, the third after it went.
                QFile(gate + "2").open(QIODevice::WriteOnly);
                if (!waitForFiles(2))
                    return;
                file.remove();
                QFile(gate + "3").open(QIODevice::WriteOnly);
                waitForFiles(2);
                return;
            }
            for (const QString &name : files()) {
                QFile file(QDir(folder).filePath(name));
                if (file.open(QIODevice::ReadOnly))
                    text += QString::fromUtf8(file.readAll()) + '\n';
                file.remove();
            }
        }
    } reader;
    reader.folder = dir.filePath("listing");
    reader.gate = dir.filePath("gate");
    runner.setDelegate(&reader);
    environment("gated");
    runner.performAsynchronousExecutionFor(2, reader.folder);
    ASSERT_TRUE(spinUntil([&] { return reader.finished == 1; }));
    EXPECT_EQ(reader.filesRead, 3);
    QString expected;
    for (int i = 0; i < 18000; ++i)
        expected += QStringLiteral("line%1\n").arg(i, 5, 10, QLatin1Char('0'));
    EXPECT_EQ(reader.text + reader.outAtFinish, expected) << "every line once, in the engine's order";
}

TEST_F(CommandRuns, ErrorTextThatIsNoUtf8IsReadAsMacOSRoman)
{
    environment("roman");
    runner.performAsynchronousExecutionFor(0, {});
    ASSERT_TRUE(spinUntil([&] { return recorder.finished == 1; }));
    // The older Mac encoding of file names: no byte is lost.
    EXPECT_EQ(runner.errorStr(), QStringLiteral("caf\u00e9 failed\n"));
}

TEST_F(CommandRuns, ABackgroundRunOfTypeZeroKeepsEverythingInMemory)
{
    environment("lines");
    const QString folder = dir.filePath("listing");
    runner.performAsynchronousExecutionFor(0, folder);
    ASSERT_TRUE(spinUntil([&] { return recorder.finished == 1; }));
    EXPECT_FALSE(QDir(folder).exists() && !QDir(folder).isEmpty());
    EXPECT_EQ(recorder.outAtFinish.size(), 12000 * 10);
}

TEST_F(CommandRuns, BackgroundRelaunchesRewriteTheArgumentFileAndEndWithOneReport)
{
    environment("", 10, "Network is unreachable");
    const QString argumentFile = dir.filePath("args");
    QFile(argumentFile).open(QIODevice::WriteOnly);
    runner.setIsUtf8Commnd(true);
    runner.setCommandArguments({"--search", "--port=443", "pat@storage.example::home/", argumentFile});
    runner.performAsynchronousExecutionFor(0, {});
    ASSERT_TRUE(spinUntil([&] { return recorder.finished == 1; }));
    EXPECT_EQ(runs().size(), 4);
    EXPECT_EQ(runs().first(), "--utf8-cmd=" + argumentFile);
    QFile file(argumentFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "--search\n--port=4437\npat@storage.example::home/");
    EXPECT_TRUE(runner.errorStr().contains("Network is unreachable"));
}

TEST_F(CommandRuns, AStoppedBackgroundRunReportsNothingAndAStopForRestoreReports)
{
    environment("wait");
    runner.performAsynchronousExecutionFor(0, {});
    ASSERT_TRUE(spinUntil([&] { return runner.isRunning(); }));
    runner.stopProcess();
    ASSERT_TRUE(spinUntil([&] { return !runner.isRunning(); }));

    runner.performAsynchronousExecutionFor(0, {});
    ASSERT_TRUE(spinUntil([&] { return runner.isRunning(); }));
    runner.stopProcessForRestore();
    ASSERT_TRUE(spinUntil([&] { return recorder.finished > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.finished, 1) << "only the run stopped for a restore reports";
}
