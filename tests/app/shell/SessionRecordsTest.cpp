#include "TestBundle.h"

#include "shell/QVSessionRecords.h"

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

} // namespace
