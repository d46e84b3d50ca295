#include "tests/common/utility/LogTestSupport.h"
#include "tests/support/TestBundle.h"

#include "common/platform/PropertyList.h"
#include "common/logging/ZPLogger.h"
#include "common/logging/ZPLoggerSupport.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace logtest;

namespace {
QString unbufferedTrace(const QString &message)
{
    return kUnbufferedDate + " : " + QRegularExpression::escape(message) + " ";
}
} // namespace

TEST(ZPLogger, DatesUseEnglishNamesWhateverTheLocale)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QDateTime morning(QDate(2026, 12, 14), QTime(8, 5, 9));
    const QDateTime evening(QDate(2026, 3, 1), QTime(20, 45, 30));
    using P = ZPLoggerSupport::DatePattern;
    EXPECT_EQ(ZPLoggerSupport::formatDate(morning, P::Buffered), "Mon Dec 14 2026 08:05:09 AM");
    EXPECT_EQ(ZPLoggerSupport::formatDate(morning, P::Unbuffered), "Mon Dec 14 2026 8:5:9 AM");
    EXPECT_EQ(ZPLoggerSupport::formatDate(evening, P::Buffered), "Sun Mar 1 2026 08:45:30 PM");
    EXPECT_EQ(ZPLoggerSupport::formatDate(QDateTime(QDate(2026, 3, 1), QTime(0, 0, 0)), P::Unbuffered),
              "Sun Mar 1 2026 12:0:0 AM");
}

TEST(ZPLogger, TypedWritersWriteTheBareRewrittenMessage)
{
    TestBundle bundle;
    const QString log = bundle.root() + "/typed.log";
    ZPLogger::logErrorToFile(log, "Failed %@ (%d) %.1f%% of %@", "a.txt", 5, 2.5, QString());
    ZPLogger::logInfoToFile(log, "Started ::ZEPHANE for %@ at %05u", QLatin1String("bob"), 42u);
    ZPLogger::logMsg(QString(), 3, log);
    ZPLogger::logWarningToFile(log, "");
    EXPECT_EQ(readBytes(log),
              QByteArray("Failed a.txt (5) 2.5% of (null)\nStarted ::quarvel for bob at 00042\n\n"));
}

TEST(ZPLogger, TraceLinesStayOpenExceptTheMonitorTrace)
{
    TestBundle bundle;
    bundle.pathForKey("DaemonTraceFilePath"); // makes the log folder
    ZPLogger::logDaemonTrace("one");
    ZPLogger::logDaemonTrace(QString());
    ZPLogger::logDaemonTrace("two ::Zephane");
    ZPLogger::logMonitorTrace("monitor");
    ZPLogger::logAppInterfaceTrace("request");
    EXPECT_TRUE(matchesWhole(readText(bundle.pathForKey("DaemonTraceFilePath")),
                             unbufferedTrace("one") + unbufferedTrace("two ::quarvel")));
    EXPECT_TRUE(
        matchesWhole(readText(bundle.pathForKey("MonitorTraceFilePath")), unbufferedTrace("monitor") + "\n"));
    EXPECT_TRUE(
        matchesWhole(readText(bundle.pathForKey("AppInterfaceTraceFilePath")), unbufferedTrace("request")));
}

TEST(ZPLogger, SessionWriters)
{
    TestBundle bundle;
    bundle.pathForKey("ScheduledBackupLog"); // makes the log folder
    ZPLogger::logDaemonSession("scheduled");
    ZPLogger::logDaemonSession(QString());
    ZPLogger::logZephaneSession("interactive");
    ZPLogger::writeSessionLog("own file", bundle.root() + "/own.log");
    EXPECT_EQ(readBytes(bundle.pathForKey("ScheduledBackupLog")), QByteArray("scheduled\n"));
    EXPECT_EQ(readBytes(bundle.pathForKey("InteractiveSessionLog")), QByteArray("interactive\n"));
    EXPECT_EQ(readBytes(bundle.root() + "/own.log"), QByteArray("own file\n"));
}

TEST(ZPLogger, SizeCheckEmptiesPast512000BytesWhateverTheRetainSetting)
{
    TestBundle bundle;
    ASSERT_TRUE(
        PropertyList::write(bundle.pathForKey("RetainDetailsFile"), QVariantMap{{"ShouldRetainLogs", "1"}}));
    const QString monitorLog = bundle.pathForKey("MonitorTraceFilePath");
    const QString sessionLog = bundle.pathForKey("InteractiveSessionLog");
    const QString otherLog = bundle.root() + "/other.log";
    for (const qint64 size : {qint64(512000), qint64(512001)}) {
        const qint64 expected = size == 512001 ? 0 : size;
        ASSERT_TRUE(fillFile(otherLog, size));
        ZPLogger::clearLogs(otherLog);
        EXPECT_EQ(sizeOf(otherLog), expected);
        // The monitor trace and the interactive session log run the check even without a message.
        ASSERT_TRUE(fillFile(monitorLog, size));
        ZPLogger::logMonitorTrace(QString());
        EXPECT_EQ(sizeOf(monitorLog), expected);
        ASSERT_TRUE(fillFile(sessionLog, size));
        ZPLogger::logZephaneSession(QString());
        EXPECT_EQ(sizeOf(sessionLog), expected);
    }
    // The other writers never check.
    const QString daemonLog = bundle.pathForKey("DaemonTraceFilePath");
    ASSERT_TRUE(fillFile(daemonLog, 600000));
    ZPLogger::logDaemonTrace("line");
    EXPECT_GT(sizeOf(daemonLog), 600000);
}

TEST(ZPLogger, InsertCDPSessionLogFilePutsTheSessionFirst)
{
    TestBundle bundle;
    const QString sessionFile = bundle.root() + "/session.log";
    const QString dayFile = bundle.root() + "/day.log";
    ASSERT_TRUE(writeBytes(sessionFile, "s1\ns2\n"));
    ASSERT_TRUE(writeBytes(dayFile, "d1 ::zephane\n"));
    ZPLogger::insertCDPSessionLogFile(sessionFile, dayFile);
    EXPECT_EQ(readBytes(dayFile), QByteArray("s1\ns2\nd1 ::quarvel\n\n"));
    EXPECT_FALSE(QFile::exists(sessionFile));

    // Without a day file the session file simply takes its place.
    ASSERT_TRUE(writeBytes(sessionFile, "s3\n"));
    const QString newDay = bundle.root() + "/new-day.log";
    ZPLogger::insertCDPSessionLogFile(sessionFile, newDay);
    EXPECT_EQ(readBytes(newDay), QByteArray("s3\n"));
    EXPECT_FALSE(QFile::exists(sessionFile));
}

TEST(ZPLogger, InsertCDPSessionLogFileKeepsADayFileItCannotRead)
{
    TestBundle bundle;
    WarningCatcher warnings;
    const QString sessionFile = bundle.root() + "/session.log";
    const QString badDay = bundle.root() + "/bad-day.log";
    const QString linkedDay = bundle.root() + "/linked-day.log";
    const QString target = bundle.root() + "/target.log";
    ASSERT_TRUE(writeBytes(sessionFile, "s1\n"));
    ASSERT_TRUE(writeBytes(badDay, "d1 \xff\xfe\n"));
    ASSERT_TRUE(writeBytes(target, "d2\n"));
    ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(linkedDay).constData()), 0);

    ZPLogger::insertCDPSessionLogFile(sessionFile, badDay);
    ZPLogger::insertCDPSessionLogFile(sessionFile, linkedDay);
    EXPECT_EQ(readBytes(badDay), QByteArray("d1 \xff\xfe\n"));
    EXPECT_TRUE(QFileInfo(linkedDay).isSymLink());
    EXPECT_EQ(readBytes(target), QByteArray("d2\n"));
    EXPECT_EQ(readBytes(sessionFile), QByteArray("s1\n"));
    EXPECT_EQ(warnings.count(badDay), 1);

    // Nor is the day file given up when the session file cannot take its text: its folder's place
    // holds a file, which no user, root or not, can write below.
    const QString day = bundle.root() + "/day.log";
    ASSERT_TRUE(writeBytes(day, "d3\n"));
    ZPLogger::insertCDPSessionLogFile(target + "/session.log", day);
    EXPECT_EQ(readBytes(day), QByteArray("d3\n"));
}

TEST(ZPLogger, SessionFileNamesByOperationCode)
{
    const QStringList words = {"Backup",         "Restore",        "Schedule",         "Delete",
                               "Automatic_Sync", "Sync",           "Put_Back",         "Empty_Trash",
                               "Rename",         "Delete_Forever", "Continuous_Backup"};
    const QString date =
        "(0[1-9]|1[0-2])-([1-9]|[12][0-9]|3[01])-[0-9]{4}-([0-9]|1[0-9]|2[0-3])-([0-9]|[1-5][0-9])-"
        "([0-9]|[1-5][0-9])";
    for (int code = 1; code <= 11; ++code) {
        const QDateTime before = QDateTime::currentDateTime().addMSecs(-999);
        const QString name = ZPLogger::constructSessionFileNameforOperarion(code);
        const QDateTime after = QDateTime::currentDateTime();
        EXPECT_TRUE(matchesWhole(name, words.at(code - 1) + date)) << code << " " << name.toStdString();
        // The date is the local time of the call, hours counted to 23.
        const QDateTime named =
            QLocale::c().toDateTime(name.mid(words.at(code - 1).size()), QStringLiteral("MM-d-yyyy-H-m-s"));
        EXPECT_TRUE(named >= before && named <= after) << name.toStdString();
    }
    for (const int code : {0, 12, -1}) {
        EXPECT_EQ(ZPLogger::constructSessionFileNameforOperarion(code), "") << code;
        EXPECT_FALSE(ZPLogger::constructSessionFileNameforOperarion(code).isNull());
    }
}

TEST(ZPLogger, TailOfAFileForErrorReports)
{
    TestBundle bundle;
    const QString log = bundle.root() + "/tail.log";
    const QString e = QString::fromUtf8("\xc3\xa9"); // two bytes, one UTF-16 unit
    ASSERT_TRUE(writeBytes(log, e.repeated(13312).toUtf8()));
    EXPECT_EQ(ZPLogger::getUTT8StringFromFile(log), e.repeated(13312));
    ASSERT_TRUE(writeBytes(log, ("x" + e.repeated(13312)).toUtf8()));
    EXPECT_EQ(ZPLogger::getUTT8StringFromFile(log), e.repeated(13312));
    ASSERT_TRUE(writeBytes(log, "bad \xff"));
    EXPECT_EQ(ZPLogger::getUTT8StringFromFile(log), "");
    EXPECT_EQ(ZPLogger::getUTT8StringFromFile(bundle.root() + "/missing.log"), "");
}

TEST(ZPLogger, ScheduledBackupErrorLog)
{
    TestBundle bundle;
    const QString log = bundle.pathForKey("ErrorLogOfSchedulerFilePath");
    ZPLogger::writeErrorMessageForScheduledBackup("first");
    ZPLogger::writeErrorMessageForScheduledBackup("second");
    EXPECT_EQ(ZPLogger::getErrorLogContentForScheduledBackup(), "first\nsecond\n");
    ZPLogger::clearErrorLogForScheduledBackup();
    EXPECT_FALSE(QFile::exists(log));
    EXPECT_EQ(ZPLogger::getErrorLogContentForScheduledBackup(), "");
    ZPLogger::clearErrorLogForScheduledBackup(); // a missing file is no error
}

TEST(ZPLogger, WindowedApplicationVariant)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    const QString log = bundle.root() + "/typed.log";
    ZPLogger::logErrorToFile(log, "msg ::zephane %d", 7);
    ZPLogger::logMsg("odd", 9, log);
    EXPECT_TRUE(matchesWhole(readText(log), "Error : " + kUnbufferedDate +
                                                " : msg ::zephane 7 \n9 : " + kUnbufferedDate + " : odd \n"));

    const QString monitorLog = bundle.pathForKey("MonitorTraceFilePath");
    ASSERT_TRUE(fillFile(monitorLog, 512001));
    ZPLogger::logMonitorTrace("via ::ZEPHANE");
    EXPECT_GT(sizeOf(monitorLog), 512001); // no size check
    EXPECT_TRUE(matchesWhole(readText(monitorLog).mid(512001), unbufferedTrace("via ::quarvel")));

    const QString tail = bundle.root() + "/tail.log";
    ASSERT_TRUE(writeBytes(tail, "x" + QByteArray(20480, 'y')));
    EXPECT_EQ(ZPLogger::getUTT8StringFromFile(tail), QString(20480, 'y'));

    ZPLogger::clearLogs(monitorLog); // the windowed application has no size check of its own
    EXPECT_GT(sizeOf(monitorLog), 512001);
}
