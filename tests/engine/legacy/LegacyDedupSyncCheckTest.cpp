// The older path's dedup sync check with a stand-in for the engine's index search: its answer
// marks the database, a new server re-creation time resets every file, failures are tried again a
// minute apart twice, and a critical account error fails the job once with its code.
#include "tests/support/QtPrinters.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"

#include "common/account/DedupStatusFile.h"
#include "engine/legacy/LegacyDedupSyncCheck.h"
#include "common/platform/PropertyList.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString record(const QString &type, const QString &name, const QString &index, const QString &created = {})
{
    QString line = QStringLiteral("<item restype=\"%1\" fname=\"%2\" index=\"%3\"").arg(type, name, index);
    if (!created.isEmpty())
        line += QStringLiteral(" last_recreate_time=\"%1\"").arg(created);
    return line + QStringLiteral(" />");
}

struct LegacyDedupSyncCheckTest : ::testing::Test {
    LegacyDedupSyncCheck make(const QString &deviceId = QStringLiteral("D1"))
    {
        LegacyDedupSyncCheck::Settings s;
        s.workFolder = dir.path() + "/";
        s.lastCreateTimeFile = dir.path() + "/LastCreateTime.txt";
        s.fileIndex = "5";
        s.deviceId = deviceId;
        s.passwordFileArgument = "--password-file=/op/pw";
        s.portArgument = "--port=443";
        s.destination = "alice@127.0.0.1::home/";
        s.proxyArgument = "--proxy=";
        LegacyDedupSyncCheck::Hooks h;
        h.runEngine = [this](const QStringList &arguments, const QString &, const QString &) {
            calls << arguments;
            return runs.isEmpty() ? LegacyDedupSyncCheck::Run{} : runs.takeFirst();
        };
        h.resetAllFiles = [this] {
            events << "reset";
            return true;
        };
        h.storeIndex = [this](const QString &index) { events << "index:" + index; };
        h.markFiles = [this](const QStringList &files) { events << "files:" + files.join(','); };
        h.markFolders = [this](const QStringList &folders) { events << "folders:" + folders.join(','); };
        h.failJob = [this](int code, const QString &description) {
            events << QStringLiteral("fail:%1:%2").arg(code).arg(description);
        };
        h.wait = [this](std::chrono::seconds pause) { events << QStringLiteral("wait:%1").arg(pause.count()); };
        return LegacyDedupSyncCheck(s, h);
    }

    QTemporaryDir dir;
    QList<LegacyDedupSyncCheck::Run> runs;
    QList<QStringList> calls;
    QStringList events;
};

} // namespace

TEST_F(LegacyDedupSyncCheckTest, AnswersMarkTheDatabaseAndANewServerDatabaseResetsIt)
{
    const QString answer = QStringList{record("F", "/Users/a/x.txt", "6", "1700000000123456789"),
                                       record("D", "/Users/a/docs", "7"), ""}
                               .join('\n');
    runs << LegacyDedupSyncCheck::Run{{}, QString(""), answer};
    auto first = make();
    EXPECT_TRUE(first.perform());
    // No stored re-creation time yet: every file counts again, and the time is kept.
    EXPECT_EQ(events, QStringList{"reset"});
    EXPECT_EQ(TestFiles::read(dir.path() + "/LastCreateTime.txt"), "1700000000123456789");
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0], (QStringList{"--encode", "--xml-output", "--search", "--file-index64=5", "--app-index64",
                                     "--device-id=D1", "--o=" + dir.path() + "/indexCheck_OutData-0.txt",
                                     "--e=" + dir.path() + "/indexCheck_ErrorData-0.txt", "--proxy=",
                                     "--password-file=/op/pw", "--port=443", "alice@127.0.0.1::home/"}));

    events.clear();
    runs << LegacyDedupSyncCheck::Run{{}, QString(""), answer};
    EXPECT_TRUE(make().perform());
    EXPECT_EQ(events, (QStringList{"index:7", "files:/Users/a/x.txt", "folders:/Users/a/docs"}));

    events.clear();
    runs << LegacyDedupSyncCheck::Run{{}, QString(""), record("F", "/Users/a/y.txt", "-1")};
    EXPECT_TRUE(make().perform());
    EXPECT_EQ(events, QStringList{"reset"});

    // Without a device there is nothing to ask.
    calls.clear();
    EXPECT_TRUE(make(QString()).perform());
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(LegacyDedupSyncCheckTest, FailedSearchesAreTriedTwiceMoreThenEveryFileCountsAgain)
{
    runs << LegacyDedupSyncCheck::Run{"killed", std::nullopt, {}}
         << LegacyDedupSyncCheck::Run{{}, std::nullopt, {}} // no error file at all
         << LegacyDedupSyncCheck::Run{{}, QString("socket closed"), {}};
    auto check = make();
    EXPECT_TRUE(check.perform());
    EXPECT_EQ(check.attempts(), 3);
    EXPECT_EQ(events, (QStringList{"wait:60", "wait:60", "reset"}));
}

TEST_F(LegacyDedupSyncCheckTest, CriticalAccountErrorsFailTheJobOnceWithTheirCode)
{
    const std::vector<std::pair<QString, int>> codes{
        {"@ERROR: account has been cancelled", 1001}, {"Invalid device id", 1007},
        {"failed to get the device information", 1007}, {"account has been expired", 1001},
        {"password mismatch", 1005}, {"device is deleted/removed.", 1009},
        {"encryption verification failed", 1008}, {"ACCOUNT IS UNDER MAINTENANCE", 1004},
        {"Account has been BLOCKED", 1006}, {"protocol version mismatch", 1003}};
    for (const auto &[text, code] : codes)
        EXPECT_EQ(LegacyDedupSyncCheck::criticalErrorCode(text), code) << text.toStdString();
    EXPECT_FALSE(LegacyDedupSyncCheck::criticalErrorCode("Password Mismatch")); // with case
    EXPECT_FALSE(LegacyDedupSyncCheck::criticalErrorCode("timeout"));

    runs << LegacyDedupSyncCheck::Run{{}, QString("  password mismatch\n"), {}};
    auto check = make();
    EXPECT_FALSE(check.perform());
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(events[0].startsWith("fail:1005:")) << events[0].toStdString();
    // A later check of the job does not report it again.
    runs << LegacyDedupSyncCheck::Run{{}, QString("account has been blocked"), {}};
    EXPECT_FALSE(check.perform());
    EXPECT_EQ(events.size(), 1);
}

// The gate the older job path reads before a database-fed flow: "EnumerationStatus" "0" closes it.
TEST_F(LegacyDedupSyncCheckTest, TheStatusFileGatesTheDatabaseFedFlows)
{
    const QString status = dir.path() + "/status.plist";
    const auto flowsOn = [&status] { return DedupStatusFile::flowsOn(PropertyList::read(status)); };
    EXPECT_TRUE(flowsOn());
    ASSERT_TRUE(PropertyList::write(status, QVariantMap{{"EnumerationStatus", "0"}}));
    EXPECT_FALSE(flowsOn());
    ASSERT_TRUE(PropertyList::write(status, QVariantMap{{"EnumerationStatus", "1"}}));
    EXPECT_TRUE(flowsOn());
    ASSERT_TRUE(PropertyList::write(status, QVariantMap{{"Other", "0"}}));
    EXPECT_TRUE(flowsOn());
}
