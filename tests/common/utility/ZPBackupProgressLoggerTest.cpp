#include "tests/common/utility/LogTestSupport.h"
#include "tests/support/TestBundle.h"
#include "common/logging/ZPBufferedLoggerCore.h"

#include "common/platform/PropertyList.h"
#include "common/logging/ClientZPBackupProgressLogger.h"
#include "common/logging/ZPBackupProgressLogger.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>
#include <vector>

using namespace logtest;

namespace {
ZPBackupProgressLogger *logger()
{
    return ZPBackupProgressLogger::progressLogger();
}

QString trace(const QString &message)
{
    return kBufferedDate + " : " + QRegularExpression::escape(message) + " \n";
}

QString session(const QString &message)
{
    return "Information : " + kBufferedDate + " : " + QRegularExpression::escape(message) + " \n";
}
} // namespace

TEST(ZPBackupProgressLogger, OneSharedInstanceWhicheverThreadAsksFirst)
{
    LoggerBundle bundle;
    std::vector<ZPBackupProgressLogger *> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] { seen[i] = ZPBackupProgressLogger::progressLogger(); });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(std::set<ZPBackupProgressLogger *>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(seen.front(), logger());
}

TEST(ZPBackupProgressLogger, LineForms)
{
    LoggerBundle bundle;
    const QString sessionLog = bundle.root() + "/Session.log";
    const QString daemonLog = bundle.pathForKey("DaemonTraceFilePath");
    logger()->logDaemonTrace("engine started", true);
    logger()->logDaemonSession("Backup started", true);
    logger()->writeSessionLog("Uploaded a.txt", sessionLog, true);
    EXPECT_TRUE(matchesWhole(readText(daemonLog), trace("engine started")));
    EXPECT_TRUE(matchesWhole(readText(bundle.pathForKey("ScheduledBackupLog")), session("Backup started")));
    EXPECT_EQ(readBytes(sessionLog), QByteArray("Uploaded a.txt\n"));
}

TEST(ZPBackupProgressLogger, BufferIsWrittenAtExactly51200Characters)
{
    LoggerBundle bundle;
    struct Kind {
        const char *key;
        std::function<void(const QString &, bool)> log;
        std::function<QString()> buffer;
        std::function<void(const QString &)> setBuffer;
    };
    const QList<Kind> kinds = {
        {"DaemonTraceFilePath", [](const QString &m, bool f) { logger()->logDaemonTrace(m, f); },
         [] { return logger()->mDaemonTraceMsgs(); },
         [](const QString &t) { logger()->setMDaemonTraceMsgs(t); }},
        {"DeduplicationTraceFilePath", [](const QString &m, bool f) { logger()->logDedupTrace(m, f); },
         [] { return logger()->mDedupTraceMsgs(); },
         [](const QString &t) { logger()->setMDedupTraceMsgs(t); }},
        {"ScheduleTraceFilePath", [](const QString &m, bool f) { logger()->logScheduleTrace(m, f); },
         [] { return logger()->mScheduleTraceMsgs(); },
         [](const QString &t) { logger()->setMScheduleTraceMsgs(t); }},
    };
    const QString message = "0123456789";
    for (const Kind &kind : kinds) {
        const QString file = bundle.pathForKey(kind.key);
        kind.setBuffer("");
        kind.log(message, false);
        const qsizetype lineLength = kind.buffer().size();
        for (const qsizetype total : {qsizetype(51199), qsizetype(51200)}) {
            QFile::remove(file);
            kind.setBuffer(QString(total - lineLength, 'a'));
            kind.log(message, false);
            if (total == 51200) {
                EXPECT_EQ(sizeOf(file), 51200) << kind.key;
                EXPECT_EQ(kind.buffer(), "") << kind.key;
            } else {
                EXPECT_FALSE(QFile::exists(file)) << kind.key;
                EXPECT_EQ(kind.buffer().size(), 51199) << kind.key;
            }
        }
    }
}

TEST(ZPBackupProgressLogger, SizeCheckEmptiesPast204800BytesUnlessLogsAreRetained)
{
    LoggerBundle bundle;
    const QString log = bundle.pathForKey("DaemonTraceFilePath");
    const QString retain = bundle.pathForKey("RetainDetailsFile");
    struct Case {
        qint64 size;
        QVariant retainValue; // invalid: no retain file
        bool emptied;
    };
    const QList<Case> cases = {
        {204800, QVariant(), false}, {204801, QVariant(), true}, {204801, "1", false},
        {204801, "0", true},         {204801, "yes", true},      {204801, 1, true},
    };
    for (const Case &c : cases) {
        QFile::remove(retain);
        if (c.retainValue.isValid()) {
            ASSERT_TRUE(PropertyList::write(retain, QVariantMap{{"ShouldRetainLogs", c.retainValue}}));
        }
        ASSERT_TRUE(fillFile(log, c.size));
        logger()->logDaemonTrace("short", false); // buffered only: the check sees the file as it was
        EXPECT_EQ(sizeOf(log), c.emptied ? 0 : c.size)
            << c.size << " " << c.retainValue.toString().toStdString();
    }
}

// While an operation runs its trace stays: a file past the usual limit is kept until the hold
// ends, and only the far larger limit empties it meanwhile.
TEST(ZPBackupProgressLogger, ATraceHeldByARunningOperationIsKeptUntilItEnds)
{
    LoggerBundle bundle;
    const QString log = bundle.pathForKey("DaemonTraceFilePath");
    ASSERT_TRUE(fillFile(log, 204801));
    {
        const auto hold = logger()->holdTraceFiles();
        const auto second = logger()->holdTraceFiles(); // two runs at once
        logger()->logDaemonTrace("during the run", true);
        EXPECT_GT(sizeOf(log), 204801);
        ASSERT_TRUE(QFile::resize(log, ZPBufferedLoggerCore::kHeldClearThreshold)); // sparse: no 64 MB written
        logger()->logDaemonTrace("far past the limit", false);
        EXPECT_EQ(sizeOf(log), 0);
        ASSERT_TRUE(fillFile(log, 204801));
    }
    logger()->logDaemonTrace("after the runs", false);
    EXPECT_EQ(sizeOf(log), 0);
}

TEST(ZPBackupProgressLogger, AWriteThatCarriesAFilePastTheLimitEmptiesItWhole)
{
    LoggerBundle bundle;
    const QString log = bundle.pathForKey("InteractiveTraceFilePath");
    ASSERT_TRUE(fillFile(log, 204790));
    logger()->logInteractiveTrace("this line crosses the limit", true);
    EXPECT_EQ(sizeOf(log), 0);
}

// A line echoing a name of any length is cut to a bounded length, so it never empties its log on
// its own and the trace of what was refused stays.
TEST(ZPBackupProgressLogger, OneLongLineIsCutAndNeverEmptiesItsLog)
{
    LoggerBundle bundle;
    const QString refused = "Refused AutoLogin for account \"" + QString(1000000, 'x');
    for (const char *key : {"InteractiveTraceFilePath", "DaemonTraceFilePath"}) {
        SCOPED_TRACE(key);
        const QString log = bundle.pathForKey(key);
        if (QString(key) == "InteractiveTraceFilePath")
            logger()->logInteractiveTrace(refused, true);
        else
            logger()->logDaemonTrace(refused, true);
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(text.contains("Refused AutoLogin for account \"xxxx"));
        EXPECT_TRUE(text.contains("... (991839 characters cut)")) << text.right(80).toStdString();
        EXPECT_LT(text.size(), 16 * 1024);
    }
}

TEST(ZPBackupProgressLogger, KindsWithoutSizeCheckKeepGrowing)
{
    LoggerBundle bundle;
    const QString sessionLog = bundle.root() + "/Session.log";
    const QList<std::pair<QString, std::function<void()>>> kinds = {
        {bundle.pathForKey("RemoteTraceFile"), [] { logger()->logRemoteTrace("remote", true); }},
        {bundle.pathForKey("PostRequestTraceFilePath"), [] { logger()->postRequestTrace("request", true); }},
        {sessionLog, [&] { logger()->writeSessionLog("plain", sessionLog, true); }},
    };
    for (const auto &[file, log] : kinds) {
        ASSERT_TRUE(fillFile(file, 204801));
        log();
        EXPECT_GT(sizeOf(file), 204801) << file.toStdString();
    }
}

TEST(ZPBackupProgressLogger, MissingMessageRunsTheTraceSizeCheckButNotTheSessionOne)
{
    LoggerBundle bundle;
    const QString traceLog = bundle.pathForKey("InteractiveTraceFilePath");
    const QString sessionLog = bundle.pathForKey("ScheduledBackupLog");
    ASSERT_TRUE(fillFile(traceLog, 204801));
    ASSERT_TRUE(fillFile(sessionLog, 204801));
    logger()->logInteractiveTrace(QString(), true);
    logger()->logDaemonSession(QString(), true);
    EXPECT_EQ(sizeOf(traceLog), 0);
    EXPECT_EQ(sizeOf(sessionLog), 204801);
}

TEST(ZPBackupProgressLogger, MissingAndEmptyMessagesPerKind)
{
    LoggerBundle bundle;
    const QString sessionLog = bundle.root() + "/Session.log";
    using Log = std::function<void(const QString &, bool)>;
    struct Case {
        const char *name;
        QString file;
        Log log;
        QString message;
        QString
            expected; // pattern of the whole file after "pending" (flush NO), then the message (flush YES)
    };
    const Log interactive = [](const QString &m, bool f) { logger()->logInteractiveTrace(m, f); };
    const Log operation = [](const QString &m, bool f) { logger()->logOperationTrace(m, f); };
    const Log remote = [](const QString &m, bool f) { logger()->logRemoteTrace(m, f); };
    const Log scheduled = [](const QString &m, bool f) { logger()->logDaemonSession(m, f); };
    const Log zephane = [](const QString &m, bool f) { logger()->logZephaneSession(m, f); };
    const Log sync = [](const QString &m, bool f) { logger()->logSyncInteractiveSession(m, f); };
    const Log cleanup = [](const QString &m, bool f) { logger()->logDaemonSessionforZPCleanup(m, f, "bob"); };
    const Log plain = [&](const QString &m, bool f) { logger()->writeSessionLog(m, sessionLog, f); };
    const Log plainCleanup = [&](const QString &m, bool f) {
        logger()->writeSessionLogforZPCleanup(m, sessionLog, f, "bob");
    };
    const QString none = "<no file>";
    const QList<Case> cases = {
        {"interactive trace, missing", bundle.pathForKey("InteractiveTraceFilePath"), interactive, QString(),
         none},
        {"interactive trace, empty", bundle.pathForKey("InteractiveTraceFilePath"), interactive, "",
         trace("pending")},
        {"operation trace, missing", bundle.pathForKey("OperationTraceFilePath"), operation, QString(), none},
        {"operation trace, empty", bundle.pathForKey("OperationTraceFilePath"), operation, "",
         trace("pending")},
        {"remote trace, missing", bundle.pathForKey("RemoteTraceFile"), remote, QString(), trace("pending")},
        {"remote trace, empty", bundle.pathForKey("RemoteTraceFile"), remote, "", trace("pending")},
        {"scheduled session, missing", bundle.pathForKey("ScheduledBackupLog"), scheduled, QString(), none},
        {"scheduled session, empty", bundle.pathForKey("ScheduledBackupLog"), scheduled, "",
         session("pending") + session("")},
        {"interactive session, missing", bundle.pathForKey("InteractiveSessionLog"), zephane, QString(),
         none},
        {"interactive session, empty", bundle.pathForKey("InteractiveSessionLog"), zephane, "",
         session("pending") + session("")},
        {"sync session, missing", bundle.pathForKey("SyncInteractiveSessionLogFilePath"), sync, QString(),
         session("pending") + session("(null)")},
        {"cleanup session, missing", bundle.pathForKey("ScheduledBackupLog"), cleanup, QString(),
         session("pending") + session("(null)")},
        {"session log, missing", sessionLog, plain, QString(), "pending\n"},
        {"session log, empty", sessionLog, plain, "", "pending\n\n"},
        {"cleanup session log, missing", sessionLog, plainCleanup, QString(), "pending\n"},
    };
    for (const Case &c : cases) {
        QFile::remove(c.file);
        c.log("pending", false);
        c.log(c.message, true);
        if (c.expected == none)
            EXPECT_FALSE(QFile::exists(c.file)) << c.name;
        else
            EXPECT_TRUE(matchesWhole(readText(c.file), c.expected))
                << c.name << ": " << readText(c.file).toStdString();
        c.log("drain", true); // nothing of this case reaches the next one
        QFile::remove(c.file);
    }
}

TEST(ZPBackupProgressLogger, SessionKindsShareOneBufferAndCleanupKindsAnother)
{
    LoggerBundle bundle;
    const QString scheduledLog = bundle.pathForKey("ScheduledBackupLog");
    const QString interactiveLog = bundle.pathForKey("InteractiveSessionLog");
    logger()->logDaemonSession("scheduled", false);
    logger()->logSyncInteractiveSession("sync", false);
    logger()->logDaemonSessionforZPCleanup("cleanup", false, "bob");
    logger()->logZephaneSession("interactive", true);
    EXPECT_TRUE(matchesWhole(readText(interactiveLog),
                             session("scheduled") + session("sync") + session("interactive")));
    EXPECT_FALSE(QFile::exists(scheduledLog));

    QFile::remove(interactiveLog);
    logger()->logZephaneSessionforZPCleanup("cleanup again", true, "bob");
    EXPECT_TRUE(matchesWhole(readText(interactiveLog), session("cleanup") + session("cleanup again")));
}

TEST(ZPBackupProgressLogger, RewritingSteps)
{
    LoggerBundle bundle; // "ApplicationName" is "Quarvel"
    const QString sessionLog = bundle.root() + "/Session.log";
    bundle.pathForKey("DaemonTraceFilePath"); // makes the log folder
    logger()->logDaemonTrace("Started ::ZEPHANE helper", true);
    logger()->logRemoteTrace("Started ::ZEPHANE helper", true);
    logger()->logSyncInteractiveSession("Files IN ZEPHANE via ::Zephane by Quarvel", true);
    logger()->logDaemonSessionforZPCleanup("Removed for ALICE@Example.COM ::zephane", true,
                                           "alice@example.com");
    logger()->writeSessionLogforZPCleanup("Alice and ALICE", sessionLog, true, "alice");

    EXPECT_TRUE(
        matchesWhole(readText(bundle.pathForKey("DaemonTraceFilePath")), trace("Started ::quarvel helper")));
    EXPECT_TRUE(
        matchesWhole(readText(bundle.pathForKey("RemoteTraceFile")), trace("Started ::ZEPHANE helper")));
    EXPECT_TRUE(matchesWhole(readText(bundle.pathForKey("SyncInteractiveSessionLogFilePath")),
                             session("Files in quarvel via ::quarvel by Quarvel")));
    EXPECT_TRUE(matchesWhole(readText(bundle.pathForKey("ScheduledBackupLog")),
                             session("Removed for alice@example.com ::quarvel")));
    EXPECT_EQ(readBytes(sessionLog), QByteArray("alice and alice\n"));
}

TEST(ZPBackupProgressLogger, SyncRewritingWhenTheApplicationIsZephane)
{
    LoggerBundle bundle(MainBundle::Application::Engine, {{"ApplicationName", "Zephane"}});
    bundle.pathForKey("DaemonTraceFilePath"); // makes the log folder
    logger()->logSyncInteractiveSession("Open in Quarvel ::QUARVEL In Zephane", true);
    logger()->logDaemonTrace("Quarvel ::ZEPHANE", true);
    EXPECT_TRUE(matchesWhole(readText(bundle.pathForKey("SyncInteractiveSessionLogFilePath")),
                             session("Open in zephane ::zephane in zephane")));
    EXPECT_TRUE(matchesWhole(readText(bundle.pathForKey("DaemonTraceFilePath")), trace("Quarvel ::zephane")));
}

TEST(ZPBackupProgressLogger, PostRequestTraceWritesTheEngineTraceBuffer)
{
    LoggerBundle bundle;
    bundle.pathForKey("DaemonTraceFilePath"); // makes the log folder
    logger()->logDaemonTrace("engine pending", false);
    logger()->postRequestTrace("request", true);
    EXPECT_TRUE(matchesWhole(readText(bundle.pathForKey("PostRequestTraceFilePath")),
                             trace("engine pending") + trace("request")));
    EXPECT_FALSE(QFile::exists(bundle.pathForKey("DaemonTraceFilePath")));
    EXPECT_EQ(logger()->mDaemonTraceMsgs(), "");
}

TEST(ZPBackupProgressLogger, WriteUsingMainThreadKeepsTheBufferAndRefreshDiscardsSessionLogText)
{
    LoggerBundle bundle;
    const QString daemonLog = bundle.pathForKey("DaemonTraceFilePath");
    logger()->writeUsingMainThread(); // nothing pending: no file
    EXPECT_FALSE(QFile::exists(daemonLog));
    logger()->logDaemonTrace("kept", false);
    logger()->writeUsingMainThread();
    logger()->writeUsingMainThread();
    EXPECT_TRUE(matchesWhole(readText(daemonLog), trace("kept") + trace("kept")));

    const QString sessionLog = bundle.root() + "/Session.log";
    logger()->writeSessionLog("old run", sessionLog, false);
    logger()->refreshSessionLogBuffer();
    logger()->writeSessionLog("new run", sessionLog, true);
    EXPECT_EQ(readBytes(sessionLog), QByteArray("new run\n"));
}

TEST(ZPBackupProgressLogger, ConcurrentWritersProduceWholeLines)
{
    LoggerBundle bundle;
    const QString log = bundle.pathForKey("InteractiveSessionLog");
    ClientZPBackupProgressLogger twin;
    const QList<std::function<void(const QString &)>> writers = {
        [](const QString &m) { logger()->logZephaneSession(m, true); },
        [](const QString &m) { logger()->logZephaneSessionforZPCleanup(m, true, "bob"); },
        [&](const QString &m) { logger()->writeSessionLog(m, log, m.endsWith('0')); },
        [&](const QString &m) { twin.logZephaneSession(m, true); },
    };
    constexpr int kLines = 50;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers.size(); ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < kLines; ++i)
                writers[w](QString("w%1-line%2").arg(w).arg(i, 2, 10, QChar('0')));
        });
    }
    for (auto &t : threads)
        t.join();
    logger()->writeSessionLog(QString(), log, true); // what the plain writer left pending

    const QRegularExpression line("\\A(?:Information : " + kBufferedDate +
                                  " : )?(w[0-9]-line[0-9]{2})(?: )?\\z");
    QStringList tags;
    for (const QString &text : readText(log).split('\n', Qt::SkipEmptyParts)) {
        const auto match = line.match(text);
        ASSERT_TRUE(match.hasMatch()) << text.toStdString();
        tags << match.captured(match.lastCapturedIndex());
    }
    EXPECT_EQ(tags.size(), writers.size() * kLines);
    tags.removeDuplicates();
    EXPECT_EQ(tags.size(), writers.size() * kLines);
}

TEST(ZPBackupProgressLogger, WindowedApplicationVariant)
{
    LoggerBundle bundle(MainBundle::Application::Windowed);
    const QString sessionLog = bundle.root() + "/Session.log";
    bundle.pathForKey("DaemonTraceFilePath"); // makes the log folder
    logger()->logSyncInteractiveSession("Sync ::ZEPHANE", true);
    logger()->writeSessionLog("plain", sessionLog, true);
    logger()->logDaemonTrace("pending", false);
    logger()->logDaemonTrace(QString(), true);
    EXPECT_TRUE(
        matchesWhole(readText(bundle.pathForKey("SyncInteractiveSessionLog")), session("Sync ::ZEPHANE")));
    EXPECT_EQ(readBytes(sessionLog), QByteArray("plain \n"));
    EXPECT_FALSE(QFile::exists(bundle.pathForKey("DaemonTraceFilePath")));

    // Only the application-interface trace is checked, and past 512,000 bytes.
    const QString appLog = bundle.pathForKey("AppInterfaceTraceFilePath");
    const QString daemonLog = bundle.pathForKey("DaemonTraceFilePath");
    ASSERT_TRUE(fillFile(daemonLog, 204801));
    logger()->logDaemonTrace("a", false);
    EXPECT_EQ(sizeOf(daemonLog), 204801);
    for (const qint64 size : {qint64(512000), qint64(512001)}) {
        ASSERT_TRUE(fillFile(appLog, size));
        logger()->logAppInterfaceTrace("a", false);
        EXPECT_EQ(sizeOf(appLog), size == 512001 ? 0 : size);
    }
}
