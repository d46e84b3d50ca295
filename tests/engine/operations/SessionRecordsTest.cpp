// The XML day file of session records.
#include "tests/engine/operations/OperationsTestSupport.h"

#include "engine/operations/QuarvelLogsDataModel.h"
#include "engine/operations/QuarvelOperationLogsController.h"
#include "engine/operations/QuarvelOperationMetaTypes.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {
struct SessionRecords : testing::Test {
    OperationWorld w;

    std::unique_ptr<QuarvelOperationLogsController> finish(const QString &user, const QString &computer,
                                                           const QString &error, int startType = 0)
    {
        auto data = std::make_shared<QuarvelOperationDataModel>();
        data->setOperationStartType(startType);
        data->setOperationNameForTrace(QStringLiteral("OnlineBackup"));
        data->setOperationCurrentState(4);
        auto account = std::make_shared<QuarvelUserData>();
        account->setUserName(user);
        account->setMpcName(computer);
        auto logs = std::make_unique<QuarvelOperationLogsController>();
        logs->initializeLogsInfoWithUserData(account, w.profile, {data, {}, {}});
        logs->updateTaskStartStatusInLogFiles();
        QuarvelCoreOperationStatsModel stats;
        stats.setFileCountConsideredForEngine(3);
        stats.setFileCountSuccessForEngine(2);
        stats.setFileCountSyncForEngine(1);
        stats.setTotalBackedUpFileSizeForEngine(4096);
        QVariantMap operationData{{QStringLiteral("statsData"), QVariant::fromValue(stats)}};
        if (!error.isNull()) {
            QuarvelOperationErrorDataModel record;
            record.setErrorDescription(error);
            record.setFailureType(QuarvelOperationErrorDataModel::Failure);
            operationData.insert(QStringLiteral("errorData"), QVariant::fromValue(record));
        }
        logs->updateCompleteStatusInInLogFiles(0, {{QStringLiteral("operationData"), operationData}});
        return logs;
    }

    static QByteArray contentOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The records of a day file, each as element name -> text; fails the test on malformed XML.
    static QList<QMap<QString, QString>> records(const QByteArray &xml)
    {
        QList<QMap<QString, QString>> out;
        QXmlStreamReader reader(xml);
        QString current;
        while (!reader.atEnd()) {
            reader.readNext();
            if (reader.isStartElement() && reader.name() == QLatin1String("record")) {
                out.append(QMap<QString, QString>());
            } else if (reader.isStartElement() && !out.isEmpty()) {
                current = reader.name().toString();
                out.last().insert(current, reader.readElementText());
            }
        }
        EXPECT_FALSE(reader.hasError()) << qPrintable(reader.errorString());
        return out;
    }
};
} // namespace

TEST_F(SessionRecords, TwoCompletionsOfADayShareOneWellFormedFile)
{
    const auto first = finish(w.user, w.computer, QString());
    const QString path = first->logXmlFilePath();
    EXPECT_EQ(QFileInfo(path).fileName(),
              QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy")) + QStringLiteral(".xml"));
    EXPECT_EQ(QFileInfo(path).dir().dirName(), QStringLiteral("LOGXML"));
    EXPECT_TRUE(contentOf(path).startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
    EXPECT_TRUE(contentOf(path).endsWith("</records>\n"));

    // The second run's file name and error text would break a naive record.
    const QString hostile = QStringLiteral("a&b@c ]]> <record> \x01 \"quoted\"");
    finish(QStringLiteral("dave&co@example.com"), QString(), hostile);
    const QByteArray xml = contentOf(path);
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>")) << xml.left(60).constData();
    EXPECT_EQ(xml.count("<?xml"), 1);
    const auto all = records(xml);
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all.at(0).value(QStringLiteral("uname")), w.user);
    EXPECT_EQ(all.at(0).value(QStringLiteral("mpc")), w.computer);
    EXPECT_EQ(all.at(0).value(QStringLiteral("files")), QStringLiteral("3"));
    EXPECT_EQ(all.at(0).value(QStringLiteral("filesinsync")), QStringLiteral("1"));
    EXPECT_EQ(all.at(0).value(QStringLiteral("backedupfiles")), QStringLiteral("3"));
    EXPECT_EQ(all.at(0).value(QStringLiteral("size")), QStringLiteral("4096"));
    EXPECT_EQ(all.at(0).value(QStringLiteral("optype")), QStringLiteral("1"));
    // The session log of the run, by its file name.
    EXPECT_TRUE(all.at(0).value(QStringLiteral("lpath")).endsWith(QStringLiteral(".txt")));
    EXPECT_EQ(all.at(0).value(QStringLiteral("logname")), QFileInfo(path).completeBaseName());

    const auto &second = all.at(1);
    EXPECT_EQ(second.value(QStringLiteral("uname")), QStringLiteral("dave&co@example.com"));
    EXPECT_FALSE(second.contains(QStringLiteral("mpc")));
    EXPECT_TRUE(second.value(QStringLiteral("alert")).contains(QStringLiteral("a&b@c ]]> <record>")));
    // The summary escapes the name and carries the error text whole, "]]>" included.
    const QString content = second.value(QStringLiteral("content"));
    EXPECT_TRUE(content.startsWith(QStringLiteral("Ref : Username - dave%26co%40example.com!!!")));
    EXPECT_TRUE(content.contains(QStringLiteral("a&b@c ]]> <record> \uFFFD \"quoted\"")));
    EXPECT_TRUE(content.contains(QStringLiteral("!!!Files considered for backup: 3")));

    QFileInfo info(path);
    EXPECT_EQ(info.permissions() & (QFile::WriteOther | QFile::WriteGroup | QFile::ReadOther), 0);
}

TEST_F(SessionRecords, CompletionsAtTheSameMomentLoseNoRecord)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([this, i] { finish(QStringLiteral("user%1").arg(i), w.computer, QString()); });
    for (auto &thread : threads)
        thread.join();
    const auto any = finish(w.user, w.computer, QString());
    EXPECT_EQ(records(contentOf(any->logXmlFilePath())).size(), 9);
}

// What cannot be extended is kept under another name, a second one beside the first: the day
// starts again without losing what the user had.
TEST_F(SessionRecords, AnUnreadableDayFileIsKeptAsideAndTheDayStartedAgain)
{
    const auto first = finish(w.user, w.computer, QString());
    const QString path = first->logXmlFilePath();
    const QByteArray brokenBytes[] = {"<records><record><uname>x</un", "<records><record><uname>y</un"};
    for (const QByteArray &bytes : brokenBytes) {
        QFile broken(path);
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write(bytes);
        broken.close();
        finish(w.user, w.computer, QString());
        EXPECT_EQ(records(contentOf(path)).size(), 1);
    }
    EXPECT_EQ(contentOf(path + QStringLiteral(".unreadable")), brokenBytes[0]);
    EXPECT_EQ(contentOf(path + QStringLiteral(".unreadable-2")), brokenBytes[1]);
}

// A byte-order mark before the declaration once put the record three bytes early, inside the end
// tag: the file broke and the next completion started the day afresh, losing both records.
TEST_F(SessionRecords, ADayFileBeginningWithAByteOrderMarkTakesTheRecordBeforeItsEndTag)
{
    const auto first = finish(w.user, w.computer, QString());
    const QString path = first->logXmlFilePath();
    {
        const QByteArray written = contentOf(path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("\xEF\xBB\xBF" + written);
    }
    finish(QStringLiteral("second@example.com"), w.computer, QString());
    const QByteArray after = contentOf(path);
    EXPECT_TRUE(after.startsWith("\xEF\xBB\xBF<?xml")) << after.left(40).constData();
    EXPECT_TRUE(after.endsWith("</records>\n")) << after.right(40).constData();
    const auto all = records(after);
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all.at(0).value(QStringLiteral("uname")), w.user);
    EXPECT_EQ(all.at(1).value(QStringLiteral("uname")), QStringLiteral("second@example.com"));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".unreadable")));
}

// The day file is in the user's folder: nesting past what the engine reads is refused before the
// tree is built (Qt builds and frees it recursively; a million unclosed levels kept it busy for
// hours), and the day starts again as with any unreadable file, which is kept under another name.
TEST_F(SessionRecords, ADayFileNestedPastTheBoundIsStartedAgain)
{
    const auto first = finish(w.user, w.computer, QString());
    const QString path = first->logXmlFilePath();
    const auto nested = [](int depth, bool closed) {
        QByteArray text = "<records><record><uname>x</uname></record>";
        text += QByteArray("<a>").repeated(depth);
        if (closed)
            text += QByteArray("</a>").repeated(depth);
        return text + "</records>";
    };
    for (const QByteArray &planted : {nested(600, true), nested(1000000, false)}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(planted);
        file.close();
        finish(w.user, w.computer, QString());
        const auto all = records(contentOf(path));
        ASSERT_EQ(all.size(), 1);
        EXPECT_EQ(all.at(0).value(QStringLiteral("uname")), w.user);
        EXPECT_EQ(contentOf(path + QStringLiteral(".unreadable")), planted);
        QFile::remove(path + QStringLiteral(".unreadable"));
    }
}

TEST_F(SessionRecords, AContinuousProtectionRunKeepsOneRecordInItsOwnDayFile)
{
    finish(w.user, w.computer, QString(), 2);
    const auto second = finish(w.user, w.computer, QString(), 2);
    const QString path = second->logXmlFilePath();
    EXPECT_TRUE(path.endsWith(QStringLiteral("_cdp.xml")));
    const auto all = records(contentOf(path));
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all.first().value(QStringLiteral("optype")), QStringLiteral("7"));
}
