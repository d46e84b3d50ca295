#include "tests/support/TestBundle.h"

#include "app/shell/QVSessionRecords.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

TEST(SessionRecords, TwoRecordsOfADayFormOneDocumentWithTheirValuesAsText)
{
    TestBundle bundle{MainBundle::Application::Windowed};
    const QDateTime now(QDate(2026, 12, 15), QTime(6, 30, 5));
    const QString path = QVSessionRecords::logXmlFilePath(now.date());
    ASSERT_TRUE(path.endsWith("/LOGXML/12-15-2026.xml"));
    QDir(QFileInfo(path).absolutePath()).removeRecursively();
    QDir().mkpath(QFileInfo(QFileInfo(path).absolutePath()).absolutePath());

    QVSessionRecords::Context context;
    context.account = "alice<&>";
    context.status = "Success";
    context.mpcName = "desk";
    context.operationTypeCode = "4";
    ASSERT_TRUE(QVSessionRecords::sessionLogInformation(
        QVSessionRecords::summary("Backup", 10, 3, "/logs/a.log", "00:01:00", false), context, now));
    ASSERT_TRUE(QVSessionRecords::sessionLogInformation(
        QVSessionRecords::summary("Delete", 0, 0, {}, {}, true), context, now));

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QDomDocument document;
    ASSERT_TRUE(bool(document.setContent(file.readAll())));
    const QDomNodeList records = document.documentElement().elementsByTagName("record");
    ASSERT_EQ(records.size(), 2);
    const QDomElement first = records.at(0).toElement();
    EXPECT_EQ(first.firstChildElement("uname").text(), "alice<&>");
    EXPECT_EQ(first.firstChildElement("files").text(), "10");
    EXPECT_EQ(first.firstChildElement("filesinsync").text(), "3");
    EXPECT_EQ(first.firstChildElement("logfile").text(), "/logs/a.log");
    EXPECT_EQ(first.firstChildElement("lpath").text(), "No File");
    EXPECT_EQ(first.firstChildElement("logname").text(), "12-15-2026");
    EXPECT_TRUE(first.firstChildElement("content").text().contains("Files already present in your account: 3!!!"));
    const QDomElement second = records.at(1).toElement();
    EXPECT_EQ(second.firstChildElement("files").text(), "-");
    EXPECT_EQ(second.firstChildElement("filesinsync").text(), "-");
    EXPECT_EQ(second.firstChildElement("logfile").text(), "No File");
    EXPECT_TRUE(second.firstChildElement("duration").isNull());
}

TEST(SessionRecords, TheRecordsEndTimeIsOnATwelveHourClockWithoutAmOrPm)
{
    TestBundle bundle{MainBundle::Application::Windowed};
    const QVSessionRecords::Context context;
    const QVariantMap summary{{"opType", "Restore"}};
    const struct {
        QTime time;
        const char *end;
    } cases[] = {{QTime(18, 2, 3), "12-15-2026 06:02:03"},
                 {QTime(0, 15, 0), "12-15-2026 12:15:00"},
                 {QTime(12, 0, 9), "12-15-2026 12:00:09"},
                 {QTime(9, 41, 59), "12-15-2026 09:41:59"}};
    for (const auto &c : cases) {
        const QString content =
            QVSessionRecords::contentText(summary, context, QDateTime(QDate(2026, 12, 15), c.time));
        EXPECT_TRUE(content.contains(QStringLiteral("Restore End Time : %1!!!").arg(QLatin1String(c.end))))
            << content.toStdString();
    }
}

TEST(SessionRecords, TheUploadEntryNamesBackupsInteractiveAndEscapesItsValues)
{
    TestBundle bundle{MainBundle::Application::Windowed};
    QVSessionRecords::Context context;
    context.account = "bob<&>";
    context.status = "Success";
    const QDateTime now(QDate(2026, 12, 15), QTime(18, 2, 3));
    const QString backup = QVSessionRecords::uploadEntry(
        {{"opType", "Backup"}, {"FileCount", 5}, {"SuccessCount", 4}, {"SuccessSize", "3 MB"}, {"FailureCount", 1}},
        context, now);
    QDomDocument document;
    ASSERT_TRUE(bool(document.setContent("<records>" + backup + "</records>")));
    const QDomElement record = document.documentElement().firstChildElement("record");
    EXPECT_EQ(record.firstChildElement("uname").text(), QStringLiteral("bob<&>"));
    EXPECT_EQ(record.firstChildElement("DateTime").text(), QStringLiteral("12-15-2026 18:02:03"));
    EXPECT_EQ(record.firstChildElement("optype").text(), QStringLiteral("Interactive Backup"));
    EXPECT_EQ(record.firstChildElement("lpath").text(), QStringLiteral("No File"));
    const QString content = record.firstChildElement("content").text();
    EXPECT_TRUE(content.contains("End Time : 12-15-2026 18:02:03!!!"));
    EXPECT_TRUE(content.endsWith("Files considered for backup: 5!!!\nFiles backed up now: 4!!! Size: 3 MB\n"
                                 "Files failed to backup: 1!!!\n"));

    // Other operations carry no counts and keep their own name.
    context.lastUploadFile = "s.log";
    const QString restore = QVSessionRecords::uploadEntry({{"opType", "Restore"}, {"FileCount", 5}}, context, now);
    ASSERT_TRUE(bool(document.setContent("<records>" + restore + "</records>")));
    const QDomElement second = document.documentElement().firstChildElement("record");
    EXPECT_EQ(second.firstChildElement("optype").text(), QStringLiteral("Restore"));
    EXPECT_EQ(second.firstChildElement("lpath").text(), QStringLiteral("s.log"));
    EXPECT_FALSE(second.firstChildElement("content").text().contains("Files considered"));
}

} // namespace
