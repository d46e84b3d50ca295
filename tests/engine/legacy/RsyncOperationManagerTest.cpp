// The rsync-kind account's manager against a scripted engine that fails the way a server does:
// failed runs are retried on the same list, the tunnel is given up for good after the third retry
// and later runs go to the plain port, the job ends once with the outcome of the error texts, and
// the password reaches each run in its environment only; backup lists are fitted to the quota left
// by the engine's size run.
#include "tests/standins/StandinHarness.h"
#include "tests/support/EventWait.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"

#include "engine/legacy/LegacyRsyncErrors.h"
#include "engine/legacy/RsyncOperationManager.h"
#include "engine/foundation/ConnectedChannels.h"
#include "engine/operations/ProgressChannel.h"
#include "common/platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

QString currentUserName()
{
    const passwd *entry = ::getpwuid(::getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

struct Recorder : VornBackupRestoreHandlerProtocol {
    QStringList events;
    void operationDidStart() override { events << QStringLiteral("start"); }
    void operationDidReceiveData(const QVariantMap &record) override { records << record; }
    QList<QVariantMap> records;
    void operationDidFinishSuccessfully() override { events << QStringLiteral("success"); }
    void operationDidFailWithError(const QString &message) override { events << QStringLiteral("fail:") + message; }
    void operationDidCancel() override { events << QStringLiteral("cancel"); }
    void operationDidFailWithOverQuota() override { events << QStringLiteral("quota"); }
    void operationStartedRetrying(int engine) override { events << QStringLiteral("retry%1").arg(engine); }
    void sessionLogLine(const QString &line) override { sessionLines << line; }
    QStringList sessionLines;
    void bandwidthThrottleValueDidChange(const QString &value, const QString &) override { throttles << value; }
    QStringList throttles;
    bool ended() const { return events.size() > 1 && !events.last().startsWith(QLatin1String("retry")); }
};

struct RsyncOperationManagerTest : ::testing::Test {
    void SetUp() override
    {
        StandinHarness::ensureApplication();
        ASSERT_TRUE(dir.isValid());
        // Each run appends its port, target and password to the log, writes the error text of the
        // fixture into its "--e=" file and exits with the fixture's status.
        engine = dir.filePath(QStringLiteral("engine.sh"));
        TestFiles::write(
            engine,
            QStringLiteral(
                "#!/bin/sh\n"
                "d=%1\n"
                "err=; port=; last=\n"
                "for a in \"$@\"; do case \"$a\" in --e=*) err=${a#--e=};; "
                "--port=*) port=$a;; esac; last=$a; done\n"
                "list=; size=\n"
                "for a in \"$@\"; do case \"$a\" in --files-from=*) list=${a#--files-from=};; "
                "-j) size=A;; -J) size=B;; esac; done\n"
                // A size run writes, in place, the fixture's entries its list
                // holds and their byte count.
                "if [ -n \"$size\" ]; then f=$(dirname \"$list\")/ApplicationFilePathInteractiveBackup; "
                "for k in List IncList; do src=\"$d/sizelist.txt\"; [ $k = IncList ] && "
                "src=\"$d/sizeinc.txt\"; "
                "{ tr '\\r' '\\n' < \"$src\"; echo; } | while IFS= read -r e; do "
                "grep -qxF \"/$e\" \"$list\" && printf '%s\\r' \"$e\"; done > \"$f$k$size.txt\"; done; "
                "cat \"${f}List$size.txt\" \"${f}IncList$size.txt\" | tr '\\r' '\\n' | while IFS= read -r e; "
                "do "
                "[ -n \"$e\" ] && stat -c %s \"/$e\"; done | awk '{s += $1} END {print s + 0}' > "
                "\"${f}Size$size.txt\"; "
                "echo \"$size\" >> \"$d/sizes.log\"; exit 0; fi\n"
                "[ -n \"$list\" ] && { cat \"$list\"; echo; } >> \"$d/lists.log\"\n"
                "echo \"$port $last pw=$RSYNC_PASSWORD args=$*\" >> \"$d/runs.log\"\n"
                "[ -f \"$d/sleep.txt\" ] && sleep $(cat \"$d/sleep.txt\")\n"
                // A list that names the fixture's held file runs until it is stopped.
                "[ -f \"$d/hold.txt\" ] && grep -qF \"$(cat \"$d/hold.txt\")\" \"$list\" && exec sleep 600\n"
                // The fixture's lines of the files in its list, on
                // standard output.
                "[ -f \"$d/lines.txt\" ] && while IFS= read -r l; do n=${l##*[}; "
                "grep -qxF \"/${n%]}\" \"$list\" && printf '%s\\n' \"$l\"; done < \"$d/lines.txt\"\n"
                "cat \"$d/error.txt\" > \"$err\"\n"
                "exit $(cat \"$d/status.txt\")\n")
                .arg(QString::fromUtf8(TestFiles::shellWord(dir.path())))
                .toUtf8());
        QFile::setPermissions(engine, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    }

    void fixture(const QByteArray &errorText, int status)
    {
        TestFiles::write(dir.filePath(QStringLiteral("error.txt")), errorText);
        TestFiles::write(dir.filePath(QStringLiteral("status.txt")), QByteArray::number(status));
    }

    VornOperationManager::Settings settings()
    {
        VornOperationManager::Settings s;
        s.profile = currentUserName();
        s.account = QStringLiteral("carol");
        s.supportFolder = dir.filePath(QStringLiteral("support"));
        s.executable = engine;
        s.destinationPath = QStringLiteral("/MyMac");
        s.timings.readInterval = std::chrono::milliseconds(50);
        s.timings.settlePause = std::chrono::milliseconds(10);
        s.timings.completionPause = std::chrono::milliseconds(10);
        s.finishDelay = std::chrono::milliseconds(0);
        // Retries come at once instead of after their minute.
        s.later = [this](std::chrono::milliseconds pause, std::function<void()> then) {
            pauses << int(std::chrono::duration_cast<std::chrono::seconds>(pause).count());
            QTimer::singleShot(0, std::move(then));
        };
        s.trace = [this](const QString &line) { traces << line; };
        return s;
    }

    RsyncOperationManager::Account account()
    {
        RsyncOperationManager::Account a;
        a.user = QStringLiteral("carol");
        a.password = QStringLiteral("s3cret pw");
        a.serverIP = QStringLiteral("127.0.0.1");
        a.directPort = 1;
        a.tunnelPort = 2;
        return a;
    }

    QStringList runs() const
    {
        QFile file(dir.filePath(QStringLiteral("runs.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    bool spinUntil(const std::function<bool()> &done, int ms = 60000)
    {
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired())
            zptest::serveEvents();
        return done();
    }

    TestBundle bundle;
    QTemporaryDir dir;
    QString engine;
    QStringList traces;
    QList<int> pauses;
};

} // namespace

TEST_F(RsyncOperationManagerTest, FailedRunsAreRetriedThenTheTunnelGoesAndTheJobFailsOnce)
{
    fixture("rsync: failed to connect to 127.0.0.1: Connection refused (111)\n"
            "rsync error: error in socket IO (code 10) at clientserver.c(139)\n",
            10);
    const QString file = dir.filePath(QStringLiteral("set/a.txt"));
    TestFiles::write(file, "a");
    int started = 0, dropped = 0, stopped = 0;
    RsyncOperationManager::Account a = account();
    a.ssl = true;
    a.startTunnel = [&] { return ++started > 0; };
    a.dropTunnel = [&] { ++dropped; };
    a.stopTunnel = [&] { ++stopped; };
    Recorder recorder;
    RsyncOperationManager manager(settings(), a, &recorder);
    ASSERT_TRUE(manager.start({file}));
    ASSERT_TRUE(spinUntil([&] { return recorder.ended(); })) << traces.join('\n').toStdString();

    // One list, one engine: nine retries, the last run gives up.
    const QStringList r = runs();
    ASSERT_EQ(r.size(), 10) << r.join('\n').toStdString();
    for (int i = 0; i < r.size(); ++i) {
        const bool tunnel = i < 4;
        EXPECT_TRUE(r.at(i).startsWith(tunnel ? "--port=2 carol@localhost::zephane" : "--port=1 carol@127.0.0.1::zephane"))
            << i << ": " << r.at(i).toStdString();
        EXPECT_TRUE(r.at(i).contains("pw=s3cret pw args=")) << "the password in the environment";
        EXPECT_FALSE(r.at(i).section("args=", 1).contains("s3cret")) << "never in the arguments";
    }
    EXPECT_EQ(started, 1);
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(stopped, 0) << "the tunnel went with the fall-back";
    EXPECT_FALSE(manager.tunnelInUse());
    EXPECT_EQ(pauses, QList<int>(9, 60));
    EXPECT_EQ(recorder.events.count("retry1"), 9);
    EXPECT_EQ(recorder.events.first(), "start");
    EXPECT_EQ(recorder.events.last(), "fail:" + LegacyRsyncErrors::kConnectionFailed);
    EXPECT_EQ(recorder.events.filter("fail:").size(), 1);
    EXPECT_TRUE(traces.contains("Entered error part. Retry count of both the engines have exceeded 10"));
    EXPECT_FALSE(manager.isRunning());
}

// One engine runs out of retries while the other still runs: the other is stopped for the job's
// end, and its stopped run is not retried: the job fails once.
TEST_F(RsyncOperationManagerTest, AnEngineOutOfRetriesEndsTheJobWhileTheOtherRuns)
{
    fixture("rsync error: error in socket IO (code 10) at clientserver.c(139)\n", 10);
    TestFiles::write(dir.filePath(QStringLiteral("hold.txt")), "held.txt");
    // Engine two's list holds the first path, engine one's the second.
    const QStringList files{dir.filePath(QStringLiteral("set/held.txt")),
                            dir.filePath(QStringLiteral("set/b.txt"))};
    for (const QString &file : files)
        TestFiles::write(file, "x");
    Recorder recorder;
    RsyncOperationManager manager(settings(), account(), &recorder);
    ASSERT_TRUE(manager.start(files));
    ASSERT_TRUE(spinUntil([&] { return recorder.ended(); })) << traces.join('\n').toStdString();
    EXPECT_EQ(recorder.events.count("retry1"), 9);
    EXPECT_EQ(recorder.events.count("retry2"), 0) << recorder.events.join(' ').toStdString();
    EXPECT_EQ(recorder.events.last(), "fail:" + LegacyRsyncErrors::kConnectionFailed);
    EXPECT_EQ(recorder.events.filter("fail:").size(), 1);
    // Ten runs of engine one and the one held run of engine two.
    EXPECT_EQ(runs().size(), 11) << runs().join('\n').toStdString();
    EXPECT_FALSE(manager.isRunning());
}

// Texts that end the job at the first run: no retry, one outcome each.
TEST_F(RsyncOperationManagerTest, TheRunsTextGivesTheOutcome)
{
    struct Case {
        const char *name;
        QByteArray text;
        int status;
        bool restore;
        QString outcome;
        // The job's session log: a run's reason as it comes, each failed file at the end.
        QStringList sessionLines;
        // The trace line of the end, if the end has one.
        QString endTrace;
    };
    const QList<Case> cases{
        {"maintenance", "@ERROR: account is under maintenance\n", 5, false, "fail:" + LegacyRsyncErrors::kMaintenance,
         {"@ERROR: account is under maintenance"}, "Account is under maintenance"},
        {"a file that vanished",
         "rsync: link_stat \"/set/gone.txt\" failed: No such file or directory (2)\n"
         "rsync error: some files/attrs were not transferred (see previous errors) (code 23)\n",
         23, false, "fail:", {"Error: /set/gone.txt Reason: No such file or directory"}, {}},
        {"a restore's file that vanished",
         "rsync: link_stat \"/MyMac/set/gone.txt\" failed: No such file or directory (2)\n", 23, true,
         "fail:" + LegacyRsyncErrors::kSyncDownFailed, {"Error: /MyMac/set/gone.txt Reason: No such file or directory"},
         "Sync down could not be completed"},
        {"a file held open", "rsync: read errors mapping \"/set/a\": Device or resource busy (16)\n", 0, false,
         "fail:", {"Reason: Read error, file possibly open for access"}, {}},
        {"a clean run", "", 0, false, "success", {}, "Successfully completed backup"},
        {"a clean restore", "", 0, true, "success", {}, "Sync down completed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(dir.filePath(QStringLiteral("runs.log")));
        fixture(c.text, c.status);
        VornOperationManager::Settings s = settings();
        s.restore = c.restore;
        s.restoreDestination = dir.filePath(QStringLiteral("restored"));
        Recorder recorder;
        RsyncOperationManager manager(s, account(), &recorder);
        ASSERT_TRUE(manager.start({c.restore ? QStringLiteral("/MyMac/set/gone.txt") : dir.filePath("set/gone.txt")}));
        ASSERT_TRUE(spinUntil([&] { return recorder.ended(); })) << traces.join('\n').toStdString();
        EXPECT_EQ(recorder.events, (QStringList{"start", c.outcome}));
        EXPECT_EQ(recorder.sessionLines, c.sessionLines);
        EXPECT_EQ(runs().size(), 1);
        for (const QString &end : {QStringLiteral("Account is under maintenance"),
                                   QStringLiteral("Sync down could not be completed"), QStringLiteral("Sync down completed"),
                                   QStringLiteral("Successfully completed backup")})
            EXPECT_EQ(traces.contains(end), end == c.endTrace) << end.toStdString();
        traces.clear();
    }
}

// The engine's per-file lines on its standard output reach the job as progress records: a file
// sent whole or in part and a file already in sync are each done once they reach 100 per cent.
TEST_F(RsyncOperationManagerTest, TheEnginesFileLinesReachTheJobAsRecords)
{
    fixture("", 0);
    const auto line = [](const QString &per, const QString &type, const QString &name) {
        // Five byte counts, then percentage, rate, remaining time, type and name.
        return QString("[%1]").arg("10", 14).repeated(5) +
               QStringLiteral("[%1][1.00kB/s][0:00:00][%2][%3]\n").arg(per, type, name);
    };
    TestFiles::write(dir.filePath(QStringLiteral("lines.txt")),
                     (line("40", "FULL", "set/a.txt") + line("100", "FULL", "set/a.txt") +
                      line("100", "INCREMENTAL", "set/b.txt") + line("100", "FILE IN SYNC", "set/c.txt"))
                         .toUtf8());
    Recorder recorder;
    RsyncOperationManager manager(settings(), account(), &recorder);
    ASSERT_TRUE(manager.start({"/set/a.txt", "/set/b.txt", "/set/c.txt"}));
    ASSERT_TRUE(spinUntil([&] { return recorder.ended(); })) << traces.join('\n').toStdString();
    EXPECT_EQ(recorder.events, (QStringList{"start", "success"}));
    QStringList done;
    for (const QVariantMap &record : std::as_const(recorder.records))
        if (record.value("currentFilePercent") == "100")
            done << record.value("filename").toString() + ' ' + record.value("tansferMode").toString();
    // The two engines share the files; their lines come in either order.
    done.sort();
    EXPECT_EQ(done, (QStringList{"/set/a.txt [Full Backup]", "/set/b.txt [Incremental Backup]", "/set/c.txt [Sync File]"}));
    const LegacyTransferProgress::Counters c = manager.progress().counters();
    EXPECT_EQ(c.successCount, 2);
    EXPECT_EQ(c.syncFilesCountTheFly, 1);
    const qsizetype in = traces.indexOf(QStringLiteral("In ExecuteBackup"));
    EXPECT_GE(in, 0);
    EXPECT_GT(traces.indexOf(QStringLiteral("Exit of ExecuteBackup")), in) << "the start is traced at both ends";
}

// A backup with nothing to send says so in the trace and still ends, once, as a failure.
TEST_F(RsyncOperationManagerTest, AnEmptyBackupSetEndsAtOnceWithItsTrace)
{
    fixture("", 0);
    Recorder recorder;
    RsyncOperationManager manager(settings(), account(), &recorder);
    EXPECT_FALSE(manager.start({}));
    EXPECT_EQ(recorder.events.size(), 1);
    EXPECT_TRUE(recorder.events.value(0).startsWith("fail:")) << recorder.events.join(' ').toStdString();
    EXPECT_TRUE(traces.contains(QStringLiteral("Exit of ExecuteBackup: due to no files/folders in backupset")));
    EXPECT_FALSE(traces.contains(QStringLiteral("Exit of ExecuteBackup")));
}

// A cancel stops the running engine and ends the job with the cancel, not with its error text.
TEST_F(RsyncOperationManagerTest, ACancelStopsTheRunningEngineAndEndsWithTheCancel)
{
    fixture("rsync error: received SIGINT, SIGTERM, or SIGHUP (code 20)\n", 20);
    TestFiles::write(dir.filePath(QStringLiteral("sleep.txt")), "30");
    Recorder recorder;
    RsyncOperationManager manager(settings(), account(), &recorder);
    ASSERT_TRUE(manager.start({dir.filePath("set/a.txt")}));
    ASSERT_TRUE(spinUntil([&] { return runs().size() == 1; }));
    manager.cancel();
    ASSERT_TRUE(spinUntil([&] { return recorder.ended(); }, 20000)) << traces.join('\n').toStdString();
    EXPECT_EQ(recorder.events, (QStringList{"start", "cancel"}));
    EXPECT_TRUE(pauses.isEmpty()) << "no retry after a cancel";
    EXPECT_FALSE(manager.isRunning());
}

// Each backup list is sized by the engine first and fitted to the quota left: the entries sent in
// part stay, whole entries go while their whole MiB fit, and files left out end the job over quota.
TEST_F(RsyncOperationManagerTest, BackupListsAreFittedToTheQuotaLeft)
{
    fixture("", 0);
    const auto sized = [&](const QString &name, qint64 bytes) {
        const QString path = dir.filePath(QStringLiteral("set/") + name);
        TestFiles::write(path, "");
        QFile file(path);
        EXPECT_TRUE(file.resize(bytes));
        return path;
    };
    constexpr qint64 kMiB = 1048576;
    const QString small = sized("small.txt", 10);
    const QString one = sized("one.bin", kMiB + kMiB / 2);
    const QString two = sized("two.bin", 2 * kMiB + kMiB / 2);
    const QString half = sized("half.bin", kMiB / 2);
    const QString grown = sized("grown.bin", 3 * kMiB);
    // As the engine names them: below "/", without the leading "/".
    TestFiles::write(dir.filePath(QStringLiteral("sizelist.txt")),
                     QStringList{small.mid(1), one.mid(1), two.mid(1), half.mid(1)}.join('\r').toUtf8());
    TestFiles::write(dir.filePath(QStringLiteral("sizeinc.txt")), (grown.mid(1) + "\r \r").toUtf8());

    struct Case {
        const char *name;
        std::optional<double> quota;
        bool business;
        bool sized;
        QStringList sent;
        QString outcome;
        double left;
    };
    const QStringList all{small, one, two, half, grown};
    // Two lists, sized in turn by the one engine: {one, half} (2 MiB), then {small, two, grown}
    // (5.5 MiB, grown sent in part).
    const QList<Case> cases{
        {"room for both lists", 10.0, false, true, all, "success", 10.0 - 7.5 - 10.0 / kMiB},
        {"the second list fitted, nothing left out", 4.6, false, true, {one, half, small, two, grown.mid(1)}, "success", 0.6},
        {"nothing left", 0.0, false, true, {half, small, grown.mid(1)}, "quota", 0.0},
        {"a business plan", 2.0, true, false, all, "success", 2.0},
        {"no quota known", std::nullopt, false, false, all, "success", 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *log : {"sizes.log", "lists.log"})
            QFile::remove(dir.filePath(QLatin1String(log)));
        VornOperationManager::Settings s = settings();
        s.useEngineTwo = false;
        RsyncOperationManager::Account a = account();
        a.remainingQuotaMiB = c.quota;
        a.businessUser = c.business;
        Recorder recorder;
        RsyncOperationManager manager(s, a, &recorder);
        ASSERT_TRUE(manager.start(all));
        ASSERT_TRUE(spinUntil([&] { return recorder.ended(); })) << traces.join('\n').toStdString();
        EXPECT_EQ(recorder.events, (QStringList{"start", c.outcome}));
        EXPECT_EQ(TestFiles::readOrMissing(dir.filePath(QStringLiteral("sizes.log"))), c.sized ? "A\nA\n" : "<missing>");
        QStringList sent = QString::fromUtf8(TestFiles::read(dir.filePath(QStringLiteral("lists.log"))))
                               .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QStringList expected = c.sent;
        sent.sort();
        expected.sort();
        EXPECT_EQ(sent, expected);
        EXPECT_NEAR(manager.remainingQuotaMiB(), c.left, 1e-9);
    }
}

namespace {
// The profile's web console with one browser's progress channel.
struct OneBrowser : ConnectedChannels {
    void setStopOperation(bool) override {}
    QList<std::shared_ptr<ProgressChannel>> progressChannels() const override { return {channel}; }
    std::shared_ptr<ProgressChannel> channel = std::make_shared<ProgressChannel>();
};
} // namespace

// Like the storage accounts' manager, a running backup takes a change of the throttle settings
// by itself, and the web console gets the job's stop item at its end or at once on a cancel.
TEST_F(RsyncOperationManagerTest, ARunningBackupFollowsTheThrottleAndEndsOnTheConsole)
{
    const QString preferences = bundle.pathForKey(QStringLiteral("DeamonPreferencePath"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(preferences).path()));
    fixture("", 0);
    TestFiles::write(dir.filePath(QStringLiteral("sleep.txt")), "2");
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "to its end");
        ASSERT_TRUE(PropertyList::write(preferences, QVariantMap{{"BandwidthThrottleKey", 40}}));
        const auto browser = std::make_shared<OneBrowser>();
        VornOperationManager::Settings s = settings();
        s.throttleRefresh = std::chrono::milliseconds(20);
        s.consoleSession = [browser](const QString &) { return browser; };
        Recorder recorder;
        RsyncOperationManager manager(s, account(), &recorder);
        ASSERT_TRUE(manager.start({dir.filePath("set/a.txt")}));
        ASSERT_TRUE(PropertyList::write(preferences, QVariantMap{{"BandwidthThrottleKey", 70}}));
        ASSERT_TRUE(spinUntil([&] { return recorder.throttles.contains("70"); }, 20000))
            << recorder.throttles.join(' ').toStdString();
        if (cancel)
            manager.cancel();
        ASSERT_TRUE(spinUntil([&] { return recorder.ended(); }, 20000)) << traces.join('\n').toStdString();
        EXPECT_EQ(recorder.events.last(), cancel ? "cancel" : "success");
        const QStringList queued = browser->channel->requestQueue().items();
        ASSERT_EQ(queued.size(), 1) << queued.join('\n').toStdString();
        EXPECT_TRUE(queued.last().startsWith("<item desc=\"?stop\"")) << queued.last().toStdString();
        // The throttle is left alone once the job has ended.
        const qsizetype seen = recorder.throttles.size();
        ASSERT_TRUE(PropertyList::write(preferences, QVariantMap{{"BandwidthThrottleKey", 90}}));
        spinUntil([] { return false; }, 200);
        EXPECT_EQ(recorder.throttles.size(), seen);
    }
}
