#include "tests/common/utility/LogTestSupport.h"
#include "tests/support/TestBundle.h"

#include "common/logging/ClientZPBackupProgressLogger.h"
#include "common/logging/ClientZPLogger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace logtest;

namespace {
QString trace(const QString &message)
{
    return kBufferedDate + " : " + QRegularExpression::escape(message) + " \n";
}

QString session(const QString &message)
{
    return "Information : " + kBufferedDate + " : " + QRegularExpression::escape(message) + " \n";
}

// Runs a test body with the working directory in the test's folder.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const QString &path) : mOld(QDir::currentPath()) { QDir::setCurrent(path); }
    ~WorkingDirectory() { QDir::setCurrent(mOld); }

private:
    QString mOld;
};
} // namespace

TEST(ClientZPBackupProgressLogger, OwnersKeepSeparateBuffers)
{
    TestBundle bundle;
    const QString log = bundle.pathForKey("InteractiveSessionLog");
    ClientZPBackupProgressLogger first;
    {
        ClientZPBackupProgressLogger second;
        first.logZephaneSession("first owner", false);
        second.logZephaneSession("second owner", true);
        EXPECT_TRUE(matchesWhole(readText(log), session("second owner")));
        second.logZephaneSession("dropped with its owner", false);
    }
    first.logZephaneSession(QString(), true);
    EXPECT_TRUE(
        matchesWhole(readText(log), session("second owner") + session("first owner") + session("(null)")));
}

TEST(ClientZPBackupProgressLogger, NoSizeCheck)
{
    TestBundle bundle;
    const QString sessionLog = bundle.pathForKey("ScheduledBackupLog");
    const QString traceLog = bundle.pathForKey("InteractiveTraceFilePath");
    ASSERT_TRUE(fillFile(sessionLog, 204801));
    ASSERT_TRUE(fillFile(traceLog, 204801));
    ClientZPBackupProgressLogger twin;
    twin.logDaemonSession("line", true);
    twin.logInteractiveTrace("line", true);
    EXPECT_GT(sizeOf(sessionLog), 204801);
    EXPECT_GT(sizeOf(traceLog), 204801);
}

TEST(ClientZPBackupProgressLogger, MissingAndEmptyMessages)
{
    TestBundle bundle;
    ClientZPBackupProgressLogger twin;
    const QString traceLog = bundle.pathForKey("InteractiveTraceFilePath");
    twin.logInteractiveTrace("pending", false);
    twin.logInteractiveTrace(QString(), true); // does nothing, even with flush
    EXPECT_FALSE(QFile::exists(traceLog));
    twin.logInteractiveTrace("", true); // an empty message is a line
    EXPECT_TRUE(matchesWhole(readText(traceLog), trace("pending") + trace("")));

    const QString daemonLog = bundle.pathForKey("DaemonTraceFilePath");
    twin.logDaemonTrace("pending", false);
    twin.logDaemonTrace(QString(), true);
    EXPECT_FALSE(QFile::exists(daemonLog));
    twin.logDaemonTrace("", true);
    EXPECT_TRUE(matchesWhole(readText(daemonLog), trace("pending")));

    twin.logDaemonSession(QString(), true);
    EXPECT_TRUE(matchesWhole(readText(bundle.pathForKey("ScheduledBackupLog")), session("(null)")));
}

TEST(ClientZPBackupProgressLogger, EngineTraceFromManyThreadsWithoutAnEventLoop)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    TestBundle bundle;
    const QString log = bundle.pathForKey("DaemonTraceFilePath");
    ClientZPBackupProgressLogger twin;
    constexpr int kThreads = 4;
    constexpr int kLines = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&twin, t] {
            for (int i = 0; i < kLines; ++i)
                twin.logDaemonTrace(QString("t%1 line %2").arg(t).arg(i), i % 5 == 4);
        });
    }
    for (auto &t : threads)
        t.join();
    const QStringList lines = readText(log).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), kThreads * kLines);
    for (const QString &line : lines)
        EXPECT_TRUE(matchesWhole(line + "\n", kBufferedDate + " : t[0-9] line [0-9]+ \n"))
            << line.toStdString();
}

TEST(ClientZPLogger, TypedWriterWritesOnlyTheConfiguredArchiveHelperLog)
{
    TestBundle bundle;
    WorkingDirectory cwd(bundle.root());
    const QString configured = bundle.pathForKey("ArchiveHelperLogFilePath");
    ASSERT_TRUE(configured.startsWith(bundle.root() + "/")) << configured.toStdString();
    ClientZPLogger::logErrorToFile(configured, "Zip of %@ failed ::ZEPHANE", "a.txt");
    ClientZPLogger::logSuccessToFile(configured, "%@", QString());
    // The bare key, another file and the session writer leave nothing behind.
    ClientZPLogger::logSuccessToFile("ArchiveHelperLogFilePath", "Zip done");
    ClientZPLogger::logSuccessToFile(bundle.root() + "/other.log", "Zip done");
    ClientZPLogger::writeSessionLog("session", bundle.root() + "/session.log");
    EXPECT_EQ(readBytes(configured), QByteArray("Zip of a.txt failed ::quarvel\n(null)\n"));
    EXPECT_FALSE(QFile::exists(bundle.root() + "/ArchiveHelperLogFilePath"));
    EXPECT_FALSE(QFile::exists(bundle.root() + "/other.log"));
    EXPECT_FALSE(QFile::exists(bundle.root() + "/session.log"));
}

TEST(ClientZPLogger, TraceLinesStayOpenAndAreNeverEmptied)
{
    TestBundle bundle;
    const QString monitorLog = bundle.pathForKey("MonitorTraceFilePath");
    ASSERT_TRUE(fillFile(monitorLog, 512001));
    ClientZPLogger::logMonitorTrace("monitor");
    ClientZPLogger::logDaemonTrace("engine");
    EXPECT_EQ(readText(monitorLog).left(512001), QString(512001, 'x'));
    EXPECT_TRUE(matchesWhole(readText(monitorLog).mid(512001), kUnbufferedDate + " : monitor "));
    EXPECT_TRUE(
        matchesWhole(readText(bundle.pathForKey("DaemonTraceFilePath")), kUnbufferedDate + " : engine "));
}

TEST(ClientZPLogger, InsertCDPSessionLogFileNeverLosesTheDayFile)
{
    TestBundle bundle;
    const QString sessionFile = bundle.root() + "/session.log";
    const QString dayFile = bundle.root() + "/day.log";
    ASSERT_TRUE(writeBytes(sessionFile, "s1\n"));
    ASSERT_TRUE(writeBytes(dayFile, "d1\n"));
    ClientZPLogger::insertCDPSessionLogFile(sessionFile, dayFile); // the typed writer cannot append here
    EXPECT_EQ(readBytes(dayFile), QByteArray("d1\n"));
    EXPECT_EQ(readBytes(sessionFile), QByteArray("s1\n"));
}
