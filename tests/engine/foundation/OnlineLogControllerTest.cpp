#include "tests/standins/StandinHarness.h"
#include "tests/support/EngineRelaunchRuleTestAccess.h"
#include "tests/support/NetworkTestSupport.h"
#include "tests/support/OnlineLogControllerCoreTestAccess.h"
#include "tests/support/TestBundle.h"
#include "tests/support/UploadTestSupport.h"

#include "common/categories/ZephaneExtension.h"
#include "engine/foundation/Backup.h"
#include "engine/foundation/ClientOnlineLogController.h"
#include "engine/foundation/OnlineLogController.h"
#include "common/platform/PropertyList.h"
#include "common/utility/LogNode.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include "common/runner/EngineRelaunchRule.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace uploadtest;

namespace {

const QString kServerPath = "/backup_restore_logs_do_not_delete/MacBook";
const QString kXmlHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?><records>";

class SessionLogs : public ::testing::Test {
protected:
    void TearDown() override
    {
        resetShared();
        EngineRelaunchRuleTestAccess::setRetryPort(EngineRelaunchRule::kRetryPort);
    }
    void SetUp() override
    {
        resetShared();
        ASSERT_TRUE(h.startService());
        h.createAccount("alice", "correct horse");
        const QString homes = h.path("homes");
        bundle = std::make_unique<TestBundle>(
            MainBundle::Application::Engine,
            QVariantMap{{"ProfileHomeFolderPath", homes + "/%@"},
                        {"AccountServerURL", QString("https://127.0.0.1:%1").arg(h.port())},
                        {"TrustedCACertificatesPath", h.store() + "/tls/ca.pem"},
                        {"PinnedRootCertificatePath", h.store() + "/tls/ca.pem"}});
        bundle->pathForKey("DaemonTraceFilePath");
        const QString signIn = homes + "/tester/.local/share/Quarvel/LastUserLoginDetails.plist";
        QDir().mkpath(QFileInfo(signIn).path());
        ASSERT_TRUE(PropertyList::write(signIn, QVariantMap{{"vornsrvrport", QString::number(h.port())}}));
        // The account's stored key: with it the uploads pass "--encode" and the password file.
        writeBytes(Backup::keyFolderForUser("alice") + "/P2G8F6V6O4J0X6N3TRUX",
                   encryptedString("unused").toUtf8());
        sessions = bundle->root() + "/sessions";
        records = bundle->root() + "/SessionUpload/MacBook/";
        recordFolder = bundle->root() + "/SessionUpload/MacBook";
    }

    // The engine's shared controller lives as long as the process: each case starts from, and
    // leaves, one with no uploads under way, no account, no run's files, no continuous-protection
    // or local-backup setting and the real clock (the case's reads its fixture).
    static void resetShared()
    {
        OnlineLogController *c = OnlineLogController::SharedOnlineLogController();
        c->waitForUploads();
        OnlineLogControllerCoreTestAccess::setClock(*c, {});
        c->SetUserName({});
        c->SetPassword({});
        c->SetServerIP({});
        c->setNewServerIP({});
        c->SetPort({});
        c->SetExecuterPath({});
        c->SetPrivateKeyPath({});
        c->SetVornUser(false);
        c->SetDefaultKeyFlag(false);
        c->setProfileName({});
        c->SetSessionPath({});
        c->SetOperationSessionFile({});
        c->SetTempSessionFilelocation({});
        c->SetBackupFileLocation({});
        c->SetServerPath({});
        c->SetBackupFile({});
        c->setOperationStartTime({});
        c->setOperationStatus({});
        c->setSingleSessionFilePerDay(false);
        c->setMSessionStartTime({});
        c->setMIsLocalBackup(false);
        c->setIsCDP(false);
        c->setCdpcompllog({});
    }

    void configure(OnlineLogController &c)
    {
        c.SetUserName("alice");
        c.SetPassword(encodedSecret("correct horse"));
        c.SetServerIP("127.0.0.1");
        c.SetExecuterPath(StandinHarness::binary("qvornutil"));
        c.SetVornUser(true);
        c.SetDefaultKeyFlag(true);
        c.setProfileName("tester");
        c.SetSessionPath(sessions);
        OnlineLogControllerCoreTestAccess::setClock(c, [this] { return clock; });
    }

    QString record(const QString &status) const
    {
        LogNode node;
        node.setDatetime("12-31-2024 23:59:58");
        node.setUname("alice");
        node.setStatus(status);
        node.setOptype("1");
        return node.flattenSelfToXML();
    }

    // The account's copies of the given files below the log folders, fetched by the engine.
    QString fetch(const QString &remote)
    {
        const QString into = h.path("fetched");
        QDir(into).removeRecursively();
        const StandinHarness::EngineRun run = h.runEngine(
            {"--files-from=" + h.writeList("fetch-list", {remote}), "--xml-output", "--encode",
             "--password-file=" + h.secretFile("pw", "correct horse"), QString("--port=%1").arg(h.port()),
             "alice@127.0.0.1::home/backup_restore_logs_do_not_delete", into});
        EXPECT_EQ(run.exitCode, 0) << run.errText().toStdString();
        return readText(into + remote);
    }

    QStringList uploadTrees() const { return QDir(recordFolder).entryList({"TEMP*"}, QDir::Dirs); }

    StandinHarness h;
    std::unique_ptr<TestBundle> bundle;
    QString sessions;
    QString records;
    QString recordFolder;
    QDateTime clock{QDate(2024, 12, 31), QTime(23, 59, 58)};
};

QList<QVariantMap> webCalls(const QString &store)
{
    QFile file(store + "/webapi-requests.jsonl");
    QList<QVariantMap> calls;
    if (!file.open(QIODevice::ReadOnly))
        return calls;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        QVariantMap call = QJsonDocument::fromJson(line).object().toVariantMap();
        call.insert("body", QByteArray::fromBase64(call.value("body").toByteArray()));
        calls.append(call);
    }
    return calls;
}

} // namespace

TEST_F(SessionLogs, DayRecordAndSessionLogLandUnderTheComputerFolder)
{
    OnlineLogController *c = OnlineLogController::SharedOnlineLogController();
    configure(*c);
    c->AppendOperationMessage("Backup started");
    c->AppendOperationMessage("File: /home/a.txt");
    EXPECT_EQ(c->OperationSessionFile(), sessions + "/12-31-2024_12312024235958.txt");
    EXPECT_EQ(modeOf(sessions), 0700u);
    EXPECT_EQ(modeOf(c->OperationSessionFile()), 0600u);

    const QString xml = record("Backup completed <ok> & done");
    EXPECT_EQ(c->AppendMessageSessionUpload(xml, records, kServerPath), 0);
    EXPECT_EQ(readText(recordFolder + "/BAckup_01.txt"), "/MacBook/12-31-2024_12312024235958.xml\n"
                                                         "/MacBook/log/12-31-2024_12312024235958.txt");
    EXPECT_TRUE(c->OperationSessionFile().isNull());
    EXPECT_EQ(c->ServerPath(), "/backup_restore_logs_do_not_delete/");
    c->waitForUploads();
    EXPECT_EQ(OnlineLogControllerCoreTestAccess::state(*c), 1);
    EXPECT_EQ(c->counter(), 1);
    EXPECT_TRUE(uploadTrees().isEmpty()) << "the run removes its upload tree";
    EXPECT_EQ(readText(recordFolder + "/12-31-2024_12312024235958.xml"), xml)
        << "the day's records stay here";
    EXPECT_EQ(modeOf(recordFolder), 0700u);

    EXPECT_EQ(fetch("/MacBook/12-31-2024_12312024235958.xml"), kXmlHead + xml + "</records>");
    EXPECT_EQ(fetch("/MacBook/log/12-31-2024_12312024235958.txt"), "Backup started\r\nFile: /home/a.txt\r\n");
}

TEST_F(SessionLogs, NetworkFailureKeepsTheSessionLogForTheNextUpload)
{
    // The uploader relaunches the engine three times on the retry port (here the service's own);
    // the failure lasts through all four runs.
    EngineRelaunchRuleTestAccess::setRetryPort(quint16(h.port()));
    h.addFault({{"op", "session"},
                {"action", "engine-error"},
                {"text", "qvorn: failed to connect to 127.0.0.1: Network is unreachable (101)"},
                {"exit", 10},
                {"count", 4}});
    ClientOnlineLogController c;
    configure(c);
    c.setMpcName("MacBook");
    c.AppendOperationMessage("first run");
    const QString first = QFileInfo(c.OperationSessionFile()).fileName();
    c.AppendMessageSessionUpload(record("Backup failed"), records, kServerPath);
    c.waitForUploads();
    EXPECT_EQ(OnlineLogControllerCoreTestAccess::state(c), 0) << "a failed upload is not reported as done";
    EXPECT_TRUE(c.errorString().contains("Network is unreachable")) << c.errorString().toStdString();
    EXPECT_TRUE(c.shouldConsiderFailedUpload());
    EXPECT_EQ(readText(recordFolder + "/FailedUploads/" + first), "first run\r\n");
    EXPECT_TRUE(uploadTrees().isEmpty());

    clock = clock.addSecs(1);
    c.AppendOperationMessage("second run");
    const QString second = QFileInfo(c.OperationSessionFile()).fileName();
    ASSERT_NE(first, second);
    c.AppendMessageSessionUpload(QString(), records, kServerPath);
    EXPECT_EQ(readText(recordFolder + "/BAckup_01.txt"),
              "/MacBook/12-31-2024_12312024235958.xml\n/MacBook/log/" + second + "\n/MacBook/log/" + first +
                  "\n");
    c.waitForUploads();
    EXPECT_EQ(OnlineLogControllerCoreTestAccess::state(c), 1);
    EXPECT_FALSE(QFileInfo::exists(recordFolder + "/FailedUploads"));
    EXPECT_EQ(fetch("/MacBook/log/" + first), "first run\r\n");
    EXPECT_EQ(fetch("/MacBook/log/" + second), "second run\r\n");
}

TEST_F(SessionLogs, RetryStoreIsListedWithoutASessionLogAndDroppedAfterOtherFailures)
{
    writeBytes(recordFolder + "/FailedUploads/a.txt", "A");
    writeBytes(recordFolder + "/FailedUploads/sub/b.txt", "B");
    ClientOnlineLogController c;
    configure(c);
    c.SetExecuterPath("/nonexistent/qvornutil");
    c.setMpcName("MacBook");
    c.AppendMessageSessionUpload(record("x"), records, kServerPath);
    EXPECT_EQ(readText(recordFolder + "/BAckup_01.txt"),
              "/MacBook/12-31-2024_12312024235958.xml\n/MacBook/log/a.txt\n/MacBook/log/sub/b.txt\n");
    c.waitForUploads();
    EXPECT_EQ(OnlineLogControllerCoreTestAccess::state(c), 0);
    EXPECT_FALSE(c.shouldConsiderFailedUpload());
    EXPECT_FALSE(QFileInfo::exists(recordFolder + "/FailedUploads"));
}

TEST_F(SessionLogs, RecordFolderKeepsTodaysFilesOnly)
{
    writeBytes(records + "12-30-2024_12302024101010.xml", "yesterday");
    writeBytes(records + "BackupTime.txt", "t");
    writeBytes(records + "FileCountInfo.plist", "p");
    writeBytes(records + "12312024_cdplogs.txt", "today");
    writeBytes(records + "12302024_cdplogs.txt", "yesterday");
    writeBytes(records + "TEMP12302024101010/MacBook/x.xml", "tree");
    writeBytes(bundle->root() + "/outside.txt", "outside");
    ASSERT_TRUE(QFile::link(bundle->root() + "/outside.txt", records + "link.txt"));
    ClientOnlineLogController c;
    OnlineLogControllerCoreTestAccess::setClock(c, [this] { return clock; });
    EXPECT_EQ(c.SessionFile(recordFolder), "12-31-2024_12312024235958.xml");
    EXPECT_EQ(
        QDir(recordFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
        (QStringList{"12312024_cdplogs.txt", "BackupTime.txt", "FileCountInfo.plist", "TEMP12302024101010"}));
    EXPECT_EQ(readText(bundle->root() + "/outside.txt"), "outside") << "a link goes, not what it points to";
    writeBytes(records + "12-31-2024_12312024000001.xml", "today");
    EXPECT_EQ(c.SessionFile(recordFolder), "12-31-2024_12312024000001.xml");
}

TEST_F(SessionLogs, ContinuousProtectionLogsTheWholeDayNewestFirst)
{
    OnlineLogController *c = OnlineLogController::SharedOnlineLogController();
    configure(*c);
    // A local backup prepares the upload and makes no run, so its tree stays to be looked at.
    c->setMIsLocalBackup(true);
    c->setIsCDP(true);
    c->setCdpcompllog("-- done --\n");
    writeBytes(records + "12302024_cdplogs.txt", "yesterday");
    c->AppendOperationMessage("run one");
    EXPECT_EQ(c->OperationSessionFile(), sessions + "/12-31-2024_00-00-00.txt");
    c->AppendMessageSessionUpload(record("one"), records, kServerPath);
    c->waitForUploads();
    const QString dayLog = records + "12312024_cdplogs.txt";
    const QString firstTree = c->TempSessionFilelocation();
    EXPECT_EQ(readText(dayLog), "run one\r\n-- done --\n");
    EXPECT_EQ(readText(firstTree + "MacBook/log/12-31-2024_00-00-00.txt"), readText(dayLog));
    EXPECT_FALSE(QFileInfo::exists(records + "12302024_cdplogs.txt"));

    clock = clock.addSecs(1);
    c->AppendOperationMessage("run two");
    c->AppendMessageSessionUpload(QString(), records, kServerPath);
    c->waitForUploads();
    const QString expected = "run two\r\n-- done --\n\nrun one\r\n-- done --\n";
    EXPECT_EQ(readText(dayLog), expected);
    EXPECT_EQ(readText(c->TempSessionFilelocation() + "MacBook/log/12-31-2024_00-00-00.txt"), expected);
    EXPECT_TRUE(QFileInfo::exists(firstTree));
}

TEST_F(SessionLogs, AnUnreadableDayLogIsKept)
{
    OnlineLogController *c = OnlineLogController::SharedOnlineLogController();
    configure(*c);
    c->setMIsLocalBackup(true);
    c->setIsCDP(true);
    const QByteArray earlier = "earlier runs \xff\xfe";
    writeBytes(records + "12312024_cdplogs.txt", earlier);
    c->AppendOperationMessage("run three");
    c->AppendMessageSessionUpload(record("three"), records, kServerPath);
    EXPECT_EQ(readBytes(records + "12312024_cdplogs.txt"), earlier);
    EXPECT_EQ(readText(c->TempSessionFilelocation() + "MacBook/log/12-31-2024_00-00-00.txt"),
              "run three\r\n");
}

TEST_F(SessionLogs, SummaryGoesOverVerifiedHttpsAndItsResultIsReportedAsItIs)
{
    OnlineLogController *shared = OnlineLogController::SharedOnlineLogController();
    EXPECT_TRUE(shared->sendDashboardInfoforUser({"alice", "p&ss=w", 3, "Completed & ok", "Backup", "1.00 GB",
                                                  "12-31-2024 23:59:58", "Mac&Book", 10, 8, 1, 1}));
    QList<QVariantMap> calls = webCalls(h.store());
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.last().value("path").toString(), "/cgi-bin/quarvel_backup_summary.cgi");
    EXPECT_EQ(calls.last().value("contentType").toString(), "application/x-www-form-urlencoded");
    // Every value is escaped, so none can add a field of its own.
    EXPECT_EQ(
        calls.last().value("body").toByteArray(),
        "username=alice&password=p%26ss%3Dw&device_type=3&backup_status=Completed%20%26%20ok&backup_type=2&"
        "backup_quota=1.00%20GB&backup_date=12-31-2024%2023%3A59%3A58&device_name=Mac%26Book&"
        "backup_file_count=10&backup_success_file_count=8&backup_failure_file_count=1&existing_file_count=1");
    EXPECT_TRUE(nettest::daemonTrace(*bundle).contains("Send dashboard response: "));

    ClientOnlineLogController twin;
    EXPECT_TRUE(twin.sendDashboardInfoforUser(
        {"alice", "pw", 1, "ok", "Schedule Restore", "q", "d", "n", 1, 1, 0, 0}));
    EXPECT_TRUE(webCalls(h.store()).last().value("body").toByteArray().contains("&backup_type=11&"));

    h.addFault({{"op", "webapi"},
                {"path", "quarvel_backup_summary"},
                {"action", "reply"},
                {"status", 500},
                {"text", "busy"},
                {"count", 0}});
    EXPECT_FALSE(
        shared->sendDashboardInfoforUser({"alice", "pw", 1, "ok", "Backup", "q", "d", "n", 1, 1, 0, 0}));
    EXPECT_FALSE(
        twin.sendDashboardInfoforUser({"alice", "pw", 1, "ok", "Backup", "q", "d", "n", 1, 1, 0, 0}));

    // A proxy that fails the pinned check is not used: nothing is sent.
    const qsizetype before = webCalls(h.store()).size();
    nettest::writeProxySettings(*bundle, nettest::proxySettings(1, 1));
    EXPECT_FALSE(
        shared->sendDashboardInfoforUser({"alice", "pw", 1, "ok", "Backup", "q", "d", "n", 1, 1, 0, 0}));
    EXPECT_FALSE(
        twin.sendDashboardInfoforUser({"alice", "pw", 1, "ok", "Backup", "q", "d", "n", 1, 1, 0, 0}));
    EXPECT_EQ(webCalls(h.store()).size(), before);
    const QString trace = nettest::daemonTrace(*bundle);
    EXPECT_TRUE(trace.contains("Proxy Failure:Send dashboard response failed"));
    EXPECT_TRUE(trace.contains("Proxy Failure:Send dashboard info for user failed"));
}

TEST_F(SessionLogs, TheSummaryIsNeverSentToAPlainHttpAddress)
{
    // The same summary reaches the https service...
    const OnlineLogControllerCore::Options summary{"alice", "pw", 1, "ok", "Backup", "q", "d", "n", 1, 1, 0, 0};
    const qsizetype before = webCalls(h.store()).size();
    EXPECT_TRUE(OnlineLogController::SharedOnlineLogController()->sendDashboardInfoforUser(summary));
    EXPECT_EQ(webCalls(h.store()).size(), before + 1);

    // ...but not a listener behind a plain http address. The send is over when it returns: a
    // connection it had made would be waiting on the listener by then.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    bundle = std::make_unique<TestBundle>(
        MainBundle::Application::Engine,
        QVariantMap{{"AccountServerURL", QString("http://127.0.0.1:%1").arg(listener.serverPort())},
                    {"TrustedCACertificatesPath", h.store() + "/tls/ca.pem"},
                    {"PinnedRootCertificatePath", h.store() + "/tls/ca.pem"}});
    EXPECT_FALSE(OnlineLogController::SharedOnlineLogController()->sendDashboardInfoforUser(summary));
    EXPECT_FALSE(listener.waitForNewConnection(0)) << "a plain http connection was made";
    EXPECT_FALSE(listener.hasPendingConnections());
}

TEST(SessionLogTwin, LinesOperationNamesAndNetworkReasons)
{
    TestBundle bundle(MainBundle::Application::Engine);
    ClientOnlineLogController c;
    c.SetSessionPath(bundle.root() + "/sessions");
    c.AppendOperationMessage("Backup started");
    c.AppendOperationMessage("File: /a/b.txt uploaded\n");
    c.AppendOperationMessage("File: /a/c[1].txt failed");
    c.AppendOperationMessage("File: /a/d.txt failed");
    const QString log = c.OperationSessionFile();
    EXPECT_EQ(readText(log), "Backup started\r\nFile: /a/b.txt uploaded\n\rFile: /a/c[1].txt failed\r\n"
                             "File: /a/d.txt failed\r\n");
    // The lines of files that made it after all go, in one atomic rewrite.
    c.removeSuccessFileEntries({"/a/b.txt", "/a/c[1].txt"});
    EXPECT_EQ(readText(log), "Backup started\r\nFile: /a/d.txt failed\r\n");
    EXPECT_EQ(modeOf(log), 0600u);
    EXPECT_EQ(QDir(bundle.root() + "/sessions").entryList(QDir::Files | QDir::Hidden).size(), 1);

    EXPECT_EQ(ClientOnlineLogController::getOperationType("Schedule Restore"), 11);
    EXPECT_EQ(ClientOnlineLogController::getOperationType("Periodic Cleanup"), 10);
    EXPECT_EQ(ClientOnlineLogController::getOperationType("Sync"), 0);

    const QList<QPair<QString, bool>> reasons{{"@ERROR: password mismatch", true},
                                              {"@ERROR: Password Mismatch", false},
                                              {"connect: NETWORK IS UNREACHABLE", true},
                                              {"qvorn error: io timeout after 90 seconds", true},
                                              {"Operation timed out", true},
                                              {"network is down", true},
                                              {"Your account is under maintenance", true},
                                              {"some files could not be transferred", false},
                                              {"", false}};
    for (const auto &[text, retry] : reasons) {
        c.errorOccuredDuringOperation(text);
        EXPECT_EQ(c.shouldConsiderFailedUpload(), retry) << text.toStdString();
    }
}

// An account that keeps no encryption key signs its upload in with its password all the same.
TEST_F(SessionLogs, AnAccountWithoutAStoredKeyUploadsItsSessionLogToo)
{
    QFile::remove(Backup::keyFolderForUser("alice") + "/P2G8F6V6O4J0X6N3TRUX");
    OnlineLogController *c = OnlineLogController::SharedOnlineLogController();
    configure(*c);
    c->AppendOperationMessage("Backup without a key");
    const QString xml = record("Backup completed");
    EXPECT_EQ(c->AppendMessageSessionUpload(xml, records, kServerPath), 0);
    c->waitForUploads();
    EXPECT_EQ(OnlineLogControllerCoreTestAccess::state(*c), 1)
        << readText(bundle->pathForKey("DaemonTraceFilePath")).toStdString();
    EXPECT_EQ(fetch("/MacBook/log/12-31-2024_12312024235958.txt"), "Backup without a key\r\n");
}
