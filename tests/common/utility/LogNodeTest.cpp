#include "tests/support/TestBundle.h"

#include "common/utility/LogNode.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

LogNode filledNode()
{
    LogNode node;
    node.setDatetime("12-31-2024 23:59:58");
    node.setUname("alice");
    node.setFiles("10");
    node.setFilesinsync("4");
    node.setStatus("Backup completed <partially> & late");
    node.setDuration("00:01:02");
    node.setOptype("1");
    node.setContent("summary");
    node.setLpath("/home/alice");
    node.setLogfile("/logs/S12-31-2024_12312024235958.txt");
    node.setLogname("12-31-2024");
    node.setAlert("none");
    node.setSize("1.00 MB");
    node.setBackedupfiles("6");
    node.setMpc("MacBook");
    return node;
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

TEST(LogNode, EngineRecordHasEveryElementContentBeforeOptypeAndValuesUnescaped)
{
    MainBundle::setApplication(MainBundle::Application::Engine);
    EXPECT_EQ(filledNode().flattenSelfToXML(), "<record>\n"
                                               "\t<datetime>12-31-2024 23:59:58</datetime>\n"
                                               "\t<uname>alice</uname>\n"
                                               "\t<files>10</files>\n"
                                               "\t<filesinsync>4</filesinsync>\n"
                                               "\t<status>Backup completed <partially> & late</status>\n"
                                               "\t<duration>00:01:02</duration>\n"
                                               "\t<content>summary</content>\n"
                                               "\t<optype>1</optype>\n"
                                               "\t<lpath>/home/alice</lpath>\n"
                                               "\t<logfile>/logs/S12-31-2024_12312024235958.txt</logfile>\n"
                                               "\t<logname>12-31-2024</logname>\n"
                                               "\t<alert>none</alert>\n"
                                               "\t<size>1.00 MB</size>\n"
                                               "\t<backedupfiles>6</backedupfiles>\n"
                                               "\t<mpc>MacBook</mpc>\n"
                                               "</record>\n");
    // A new record holds empty texts; its operation code reads as 0.
    EXPECT_EQ(LogNode().flattenSelfToXML().count("></"), 14);
}

TEST(LogNode, WindowedAndMonitorRecordsEndAfterLogname)
{
    for (const auto app : {MainBundle::Application::Windowed, MainBundle::Application::Monitor}) {
        MainBundle::setApplication(app);
        const QString xml = filledNode().flattenSelfToXML();
        EXPECT_TRUE(xml.endsWith("\t<logname>12-31-2024</logname>\n</record>\n")) << xml.toStdString();
        EXPECT_FALSE(xml.contains("<mpc>"));
    }
}

TEST(LogNode, OptypeIsWrittenAsTheIntegerItStartsWith)
{
    MainBundle::setApplication(MainBundle::Application::Engine);
    const QList<QPair<QString, QString>> cases{{"7", "7"},   {" 12", "12"}, {"13abc", "13"},
                                               {"abc", "0"}, {"", "0"},     {"-3", "-3"}};
    for (const auto &[optype, written] : cases) {
        LogNode node;
        node.setOptype(optype);
        EXPECT_TRUE(node.flattenSelfToXML().contains("\t<optype>" + written + "</optype>\n"))
            << optype.toStdString();
    }
}

TEST(LogNode, IndexNameTakesTenCharactersAfterTheFirstWithCdpAndSyncSuffixes)
{
    struct Case {
        const char *optype;
        const char *logfile;
        const char *name;
    };
    const Case cases[] = {
        {"7", "/any/folder/S12-31-2024_00-00-00.txt", "12-31-2024_cdp"},
        {"12", "S01-02-2025_01022025101010.txt", "01-02-2025_sync"},
        {"1", "/l/S01-02-2025_01022025101010.txt", "01-02-2025"},
        {"x", "/l/S01-02-2025_01022025101010.txt", "01-02-2025"},
        {"7", "/l/S01-02-202", ""},
    };
    for (const Case &c : cases) {
        LogNode node;
        node.setOptype(c.optype);
        node.setLogfile(c.logfile);
        EXPECT_EQ(node.getLogName(), c.name) << c.logfile;
    }
}

TEST(LogNode, OperationNamesCoverOneToSixteen)
{
    EXPECT_EQ(LogNode::getOpName(1), "Backup");
    EXPECT_EQ(LogNode::getOpName(7), "Continuous Backup");
    EXPECT_EQ(LogNode::getOpName(11), "Schedule Restore");
    EXPECT_EQ(LogNode::getOpName(12), "Sync");
    EXPECT_EQ(LogNode::getOpName(16), "Local Delete");
    EXPECT_TRUE(LogNode::getOpName(0).isNull());
    EXPECT_TRUE(LogNode::getOpName(17).isNull());
}

TEST(LogNode, SummaryIsTheUtf8TextBesideTheSessionLog)
{
    QTemporaryDir dir;
    LogNode node;
    node.setLogfile(dir.path() + "/S12-31-2024_00-00-00.txt");
    EXPECT_TRUE(node.fetchSummary().isNull());
    writeBytes(node.logfile() + ".summary", "Files: 3 \xc3\xa9");
    EXPECT_EQ(node.fetchSummary(), QString::fromUtf8("Files: 3 \xc3\xa9"));
    writeBytes(node.logfile() + ".summary", "bad \xff bytes");
    EXPECT_TRUE(node.fetchSummary().isNull());

    node.setLogfile("/logs/x_sync");
    EXPECT_TRUE(node.isSyncNode());
    node.setLogfile("/logs/x_sync.txt");
    EXPECT_FALSE(node.isSyncNode());
}
