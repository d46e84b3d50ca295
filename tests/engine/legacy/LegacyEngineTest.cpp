// One engine of the older job path against the stand-in engine and service: its output reaches
// the job's progress, its errors the job's classifier, and the job hears once when a run ends.
#include "tests/standins/StandinHarness.h"
#include "tests/support/EventWait.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"

#include "engine/legacy/LegacyEngine.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

QString currentUserName()
{
    const passwd *entry = ::getpwuid(::getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

struct LegacyEngineTest : ::testing::Test {
    void SetUp() override
    {
        StandinHarness::ensureApplication();
        ASSERT_TRUE(h.startService());
        h.createAccount(QStringLiteral("alice"), QStringLiteral("correct horse"));
        operation = h.path(QStringLiteral("op"));
        QDir().mkpath(operation + QStringLiteral("/Temp"));
        TestFiles::write(operation + QStringLiteral("/intCancel"), "1");
        TestFiles::write(operation + QStringLiteral("/ZPThrottle"), "100");
        password = h.secretFile(QStringLiteral("pw"), QStringLiteral("correct horse"));
    }

    LegacyEngineRun run(bool restore, const QString &list, const QString &local) const
    {
        LegacyEngineRun r;
        r.restore = restore;
        r.executable = StandinHarness::binary(QStringLiteral("qvornutil"));
        r.listPath = list;
        r.slotFile = list;
        r.throttleFile = operation + QStringLiteral("/ZPThrottle");
        r.cancelFile = operation + QStringLiteral("/intCancel");
        r.tempPath = operation + QStringLiteral("/Temp/");
        r.defaultKey = true;
        r.portArgument = QStringLiteral("--port=%1").arg(h.port());
        r.passwordFile = password;
        r.user = QStringLiteral("Alice");
        r.server = QStringLiteral("127.0.0.1");
        r.destinationPath = QStringLiteral("/MyMac");
        r.sourceFolder = local;
        r.relativeOperation = false;
        return r;
    }

    LegacyEngine::Parts parts(int number)
    {
        LegacyEngine::Parts p;
        p.number = number;
        p.profile = currentUserName();
        p.progress = &progress;
        p.classifier = &classifier;
        p.delivered = [this](const LegacyTransferProgress::Batch &batch) { deliveries += batch.deliveries; };
        p.reported = [this](const LegacyErrorClassifier::Report &report) { reports << report; };
        p.finished = [this](int engine) { finished << engine; };
        p.trace = [this](const QString &line) { traces << line; };
        p.timings.readInterval = std::chrono::milliseconds(50);
        p.timings.settlePause = std::chrono::milliseconds(10);
        p.timings.completionPause = std::chrono::milliseconds(10);
        p.finishDelay = std::chrono::milliseconds(0);
        return p;
    }

    bool spinUntil(const std::function<bool()> &done, int ms = 30000)
    {
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired())
            zptest::serveEvents();
        return done();
    }

    static LegacyTransferProgress::Settings progressSettings(bool restore)
    {
        LegacyTransferProgress::Settings s;
        s.restore = restore;
        s.user = QStringLiteral("alice");
        return s;
    }

    TestBundle bundle;
    StandinHarness h;
    QString operation;
    QString password;
    LegacyTransferProgress progress{progressSettings(false)};
    LegacyErrorClassifier classifier{{}};
    QList<QVariantMap> deliveries;
    QList<LegacyErrorClassifier::Report> reports;
    QList<int> finished;
    QStringList traces;
};

} // namespace

// A backup run moves the listed files and counts each once; a restore run of the same paths
// brings them back byte for byte. The trace line names no password file.
TEST_F(LegacyEngineTest, BacksUpAndRestoresTheListedFilesThroughTheStandIns)
{
    const QString source = h.path(QStringLiteral("src"));
    const QMap<QString, QByteArray> files{{QStringLiteral("a.txt"), "alpha"},
                                          {QStringLiteral("sub/b.bin"), QByteArray(70000, '\x7f')}};
    QStringList paths;
    for (auto it = files.begin(); it != files.end(); ++it) {
        TestFiles::write(source + QLatin1Char('/') + it.key(), it.value());
        paths << source + QLatin1Char('/') + it.key();
    }
    progress.updateCounters([&](auto &c) { c.totalBytes = 5 + 70000; });
    const QString list = h.writeList(QStringLiteral("File_0"), paths);

    LegacyEngine engine(parts(1));
    const LegacyEngineCommand backup = LegacyEngineCommandLine::build(run(false, list, QStringLiteral("/")));
    ASSERT_TRUE(engine.start(backup));
    EXPECT_TRUE(engine.isRunning());
    EXPECT_FALSE(engine.start(backup)) << "a second run while one is going";
    ASSERT_TRUE(spinUntil([&] { return !finished.isEmpty(); }));
    EXPECT_EQ(finished, QList<int>{1});
    EXPECT_FALSE(engine.isRunning());
    EXPECT_EQ(engine.exitStatus(), 0) << engine.runErrorText().toStdString();
    EXPECT_EQ(progress.counters().successCount, 2);
    const auto counted = progress.counters().engineFileList[0];
    EXPECT_TRUE(counted.contains(paths.at(0)) || counted.contains(paths.at(1)))
        << "engine one's files are counted";
    ASSERT_FALSE(deliveries.isEmpty());
    EXPECT_EQ(deliveries.last().value(QStringLiteral("fileTransferedStatus")), QStringLiteral("Done"));
    ASSERT_FALSE(traces.isEmpty());
    EXPECT_FALSE(traces.first().contains(password));

    // The restore: the same paths below the computer folder, into a folder of their own.
    const QString target = h.path(QStringLiteral("restored"));
    QDir().mkpath(target);
    QStringList remote;
    for (const QString &path : paths)
        remote << QStringLiteral("/MyMac") + path;
    LegacyTransferProgress restoreProgress(progressSettings(true));
    LegacyEngine::Parts p = parts(2);
    p.progress = &restoreProgress;
    LegacyEngine restorer(p);
    finished.clear();
    ASSERT_TRUE(restorer.start(
        LegacyEngineCommandLine::build(run(true, h.writeList(QStringLiteral("File_1"), remote), target))));
    ASSERT_TRUE(spinUntil([&] { return !finished.isEmpty(); }));
    EXPECT_EQ(finished, QList<int>{2});
    EXPECT_EQ(restorer.exitStatus(), 0) << restorer.runErrorText().toStdString();
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QString restored = target + QStringLiteral("/MyMac") + source + QLatin1Char('/') + it.key();
        EXPECT_EQ(TestFiles::read(restored), it.value()) << restored.toStdString();
    }
}

// A wrong password reaches the classifier as the engine's error text and the run still ends once.
TEST_F(LegacyEngineTest, AnEngineErrorReachesTheClassifierAndTheRunEndsOnce)
{
    const QString source = h.path(QStringLiteral("src"));
    TestFiles::write(source + QStringLiteral("/a.txt"), "alpha");
    LegacyEngineRun r = run(false, h.writeList(QStringLiteral("File_0"), {source + QStringLiteral("/a.txt")}),
                            QStringLiteral("/"));
    r.passwordFile = h.secretFile(QStringLiteral("bad"), QStringLiteral("wrong"));
    LegacyEngine engine(parts(1));
    ASSERT_TRUE(engine.start(LegacyEngineCommandLine::build(r)));
    ASSERT_TRUE(spinUntil([&] { return !finished.isEmpty(); }));
    EXPECT_EQ(finished, QList<int>{1});
    EXPECT_FALSE(engine.runErrorText().isEmpty());
    EXPECT_FALSE(reports.isEmpty());
    EXPECT_EQ(progress.counters().successCount, 0);
}

// Without a profile the engine never runs (it would run as root).
TEST_F(LegacyEngineTest, ARunWithoutAProfileIsRefused)
{
    LegacyEngine::Parts p = parts(1);
    p.profile.clear();
    LegacyEngine engine(p);
    EXPECT_FALSE(engine.start(LegacyEngineCommandLine::build(run(false, h.writeList("File_0", {"/x"}), "/"))));
    EXPECT_FALSE(engine.isRunning());
    ASSERT_FALSE(traces.isEmpty());
    EXPECT_TRUE(traces.last().contains(QStringLiteral("no profile")));
}
