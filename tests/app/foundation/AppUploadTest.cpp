#include "tests/standins/StandinHarness.h"
#include "tests/support/OnlineLogControllerCoreTestAccess.h"
#include "tests/support/TestBundle.h"
#include "tests/support/UploadTestSupport.h"

#include "common/account/QVSupportFileManager.h"
#include "common/categories/ZephaneExtension.h"
#include "app/foundation/AppBackup.h"
#include "app/foundation/AppOnlineLogController.h"
#include "common/foundation/StateUpdater.h"
#include "common/platform/PropertyList.h"
#include "common/utility/LogNode.h"
#include "common/platform/ZPLocalizedString.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace uploadtest;

namespace {

class RecordingDelegate : public StateUpdater {
public:
    void OperationState(int state) override { states.append(state); }
    void errorOccuredDuringOperation(const QString &text) override { errors.append(text); }
    QList<int> states;
    QStringList errors;
};

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "app_foundation_tests";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// The arguments with the run's own file names in place of their values.
QStringList shape(const QStringList &arguments)
{
    QStringList shaped;
    for (const QString &argument : arguments) {
        QString s = argument;
        for (const char *prefix :
             {"--password-file=", "--pvt-key=", "--o=", "--e=", "--temp=", "--files-from="}) {
            if (argument.startsWith(QLatin1String(prefix)))
                s = QLatin1String(prefix) + QStringLiteral("*");
        }
        shaped.append(s);
    }
    return shaped;
}

class AppUploader : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        base = bundle.root() + "/tree/";
        list = bundle.root() + "/lists/BAckup_01.txt";
        errorFile = base + "error.rtf";
        writeBytes(list, "/Mac/a.xml");
        QDir().mkpath(base);
    }

    std::unique_ptr<app::AppBackup> make(bool vorn, bool defaultKey, int kind) const
    {
        auto backup = std::make_unique<app::AppBackup>(
            app::AppBackup::Options{.executable = "/nonexistent/qvornutil",
                                 .userName = "Alice",
                                 .password = "QVE1cHc=",
                                 .port = "--port=443",
                                 .serverIP = "127.0.0.1",
                                 .errorFiles = errorFile,
                                 .backupSetPath = base,
                                 .serverPath = "/media/d/Alice/Mac",
                                 .isVornUser = vorn,
                                 .isDefaultKey = defaultKey,
                                 .privateKeyPath = defaultKey ? QString() : "QVE1a2V5",
                                 .backupType = kind});
        backup->setClock([] { return QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58, 7)); });
        return backup;
    }

    TestBundle bundle{MainBundle::Application::Windowed};
    QString base;
    QString list;
    QString errorFile;
};

} // namespace

TEST_F(AppUploader, ArgumentListsOfEachKindAndSwitch)
{
    const QString dest = "alice@127.0.0.1::home/media/d/Alice/Mac";
    struct Case {
        const char *name;
        bool vorn, defaultKey;
        int kind;
        bool imd, timeMachine, log, thumbnail;
        QStringList expected;
    };
    const Case cases[] = {
        {"online, private key, image metadata",
         true,
         false,
         0,
         true,
         false,
         true,
         true,
         {"--attrib-ornt2", "--backup-log", "--timeout=120", "--encode", "--port=443", "--pvt-key=*",
          "--password-file=*", "--o=*", "--e=*", "--thumbnail", "--proxy=", "--temp=*", "--files-from=*",
          dest}},
        {"online, default key, plain upload",
         true,
         true,
         0,
         false,
         false,
         true,
         false,
         {"--backup-log", "--relative", "--add-progress", "--timeout=120", "--encode", "--port=443",
          "--password-file=*", "--o=*", "--e=*", "--proxy=", "--temp=*", "--files-from=*", base, dest}},
        {"online, Time Machine",
         true,
         true,
         0,
         true,
         true,
         true,
         true,
         {"--timeout=120", "--encode", "--port=443", "--password-file=*", "--o=*", "--e=*",
          "--proxy=", "--temp=*", "--files-from=*", dest}},
        {"portable, private key, log flag off",
         true,
         false,
         1,
         false,
         false,
         false,
         true,
         {"--encode", "--no-versions", "--portable-dest=/media/d/Alice/Mac", "--portable", "--enc-opt",
          "--relative", "--add-progress", "--timeout=120", "--port=443", "--pvt-key=*", "--password-file=*",
          "--o=*", "--e=*", "--thumbnail", "--proxy=", "--temp=*", "--files-from=*", base, dest}},
        {"rsync",
         false,
         true,
         0,
         false,
         false,
         true,
         true,
         {"--relative", "-z", "--compress", "-v", "-t", "--inplace", "--bwlimit=32765", "--timeout=900",
          "--port=" + QString(ZPLocalizedString("NonSSLPort")).remove("--port="),
          "--errlog-from=" + errorFile, "--progress", "--block-size=30720", "--files-from=*", base,
          "alice@127.0.0.1::zephane/media/d/Alice/Mac"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto backup = make(c.vorn, c.defaultKey, c.kind);
        backup->setshouldUpdateIMD(c.imd);
        backup->setTimeMachineBackup(c.timeMachine);
        backup->setUploadLogFlag(c.log);
        backup->setThumbnailUploadFlag(c.thumbnail);
        const QStringList arguments = backup->argumentsForBackupData(list, "ignored");
        EXPECT_EQ(shape(arguments), c.expected);
        if (!c.vorn)
            continue;
        // The engine's output and error files lie beside the error log, named by the date.
        EXPECT_TRUE(arguments.contains("--o=" + base + "outFile_12312024235958007"));
        EXPECT_TRUE(arguments.contains("--e=" + base + "errorFile_12312024235958007"));
        // Secrets are in owner-only files only.
        for (const QString &argument : arguments) {
            EXPECT_FALSE(argument.contains("QVE1cHc=")) << argument.toStdString();
            if (argument.startsWith("--password-file=")) {
                EXPECT_EQ(readText(argument.mid(16)), "QVE1cHc=");
                EXPECT_EQ(modeOf(argument.mid(16)), 0600u);
                // In the user's own secret folder: the application cannot write the machine's
                // state folder where the engine keeps the account's keys.
                EXPECT_TRUE(argument.mid(16).startsWith(QVSupportFileManager::secretFolderPath() + "/"))
                    << argument.toStdString();
            }
        }
        backup->removeRunSecrets();
    }
}

TEST_F(AppUploader, ErrorFileOfTheRunIsTheFailureSignalAndStopEndsARun)
{
    StandinHarness h;
    ASSERT_TRUE(h.startService());
    h.createAccount("alice", "correct horse");
    writeBytes(base + "Mac/a.xml", "<records/>");

    RecordingDelegate failed;
    app::AppBackup wrong({StandinHarness::binary("qvornutil"), "alice", encodedSecret("wrong"),
                       QString("--port=%1").arg(h.port()), "127.0.0.1", errorFile, base,
                       "/backup_restore_logs_do_not_delete", false, true, true, QString(), 0});
    wrong.SetDelegate(&failed);
    EXPECT_EQ(wrong.BackupData(list, "ignored"), -1);
    ASSERT_EQ(failed.errors.size(), 1);
    EXPECT_FALSE(failed.errors.first().contains("ended with status"))
        << "the engine's own words are reported";
    EXPECT_FALSE(failed.errors.first().trimmed().isEmpty());
    EXPECT_TRUE(QDir(base).entryList({"errorFile_*", "outFile_*"}).isEmpty()) << "the run's files go";

    RecordingDelegate done;
    app::AppBackup right({.executable = StandinHarness::binary("qvornutil"),
                       .userName = "alice",
                       .password = encodedSecret("correct horse"),
                       .port = QString("--port=%1").arg(h.port()),
                       .serverIP = "127.0.0.1",
                       .errorFiles = errorFile,
                       .backupSetPath = base,
                       .serverPath = "/backup_restore_logs_do_not_delete",
                       .isVornUser = true,
                       .isDefaultKey = true});
    right.SetDelegate(&done);
    EXPECT_EQ(right.BackupData(list, "ignored"), 0) << done.errors.join("|").toStdString();
    EXPECT_EQ(done.states, QList<int>{1});

    const QString sleeper = bundle.root() + "/sleeper";
    writeBytes(sleeper, "#!/bin/sh\nexec /bin/sleep 30\n");
    QFile::setPermissions(sleeper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto slow = make(true, true, 0);
    slow->SetZephaneExecutorPath(sleeper);
    QElapsedTimer timer;
    timer.start();
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        slow->stopProcess();
    });
    EXPECT_EQ(slow->BackupData(list, "ignored"), -1);
    stopper.join();
    EXPECT_LT(timer.elapsed(), 10000);
    slow->stopProcess(); // nothing runs any more: no effect
}

namespace {

const QString kServerPath = "/backup_restore_logs_do_not_delete/MacBook";

class AppSessionLogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(h.startService());
        h.createAccount("alice", "correct horse");
        bundle = std::make_unique<TestBundle>(
            MainBundle::Application::Windowed,
            QVariantMap{{"AccountServerURL", QString("https://127.0.0.1:%1").arg(h.port())},
                        {"TrustedCACertificatesPath", h.store() + "/tls/ca.pem"},
                        {"PinnedRootCertificatePath", h.store() + "/tls/ca.pem"}});
        // The signed-in account's storage port, where the windowed application keeps it.
        const QString details = QVSupportFileManager::idFileManager()->pathForApplicationFile(
            ApplicationFile::LoginDetailsFilePath);
        QDir().mkpath(QFileInfo(details).path());
        ASSERT_TRUE(PropertyList::write(details, QVariantMap{{"vornsrvrport", QString::number(h.port())}}));
        sessions = bundle->root() + "/sessions";
        recordFolder = bundle->root() + "/SessionUpload/MacBook";
        c = app::AppOnlineLogController::SharedOnlineLogController();
        c->SetUserName("alice");
        c->SetPassword(encodedSecret("correct horse"));
        c->SetServerIP("127.0.0.1");
        c->SetExecuterPath(StandinHarness::binary("qvornutil"));
        c->SetVornUser(true);
        c->SetDefaultKeyFlag(true);
        c->SetSessionPath(sessions);
        OnlineLogControllerCoreTestAccess::setClock(*c, [this] { return clock; });
    }

    QString record() const
    {
        LogNode node;
        node.setDatetime("12-31-2024 23:59:58");
        node.setUname("alice");
        node.setOptype("1");
        return node.flattenSelfToXML();
    }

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

    StandinHarness h;
    std::unique_ptr<TestBundle> bundle;
    app::AppOnlineLogController *c = nullptr;
    QString sessions;
    QString recordFolder;
    QDateTime clock{QDate(2024, 12, 31), QTime(23, 59, 58)};
};

} // namespace

TEST_F(AppSessionLogs, OneFilePerRunUploadedWithoutDayLog)
{
    c->AppendOperationMessage("first run");
    EXPECT_EQ(c->OperationSessionFile(), sessions + "/12-31-2024_12312024235958.txt");
    EXPECT_EQ(c->AppendMessageSessionUpload(record(), recordFolder + "/", kServerPath), 0);
    EXPECT_EQ(readText(recordFolder + "/BAckup_01.txt"), "/MacBook/12-31-2024_12312024235958.xml\n"
                                                         "/MacBook/log/12-31-2024_12312024235958.txt");
    c->waitForUploads();
    EXPECT_EQ(OnlineLogControllerCoreTestAccess::state(*c), 1);

    // The same day's next run has a file of its own, and nothing collects the day.
    clock = clock.addSecs(-3600);
    c->AppendOperationMessage("second run");
    EXPECT_EQ(c->OperationSessionFile(), sessions + "/12-31-2024_12312024225958.txt");
    c->AppendMessageSessionUpload(QString(), recordFolder + "/", kServerPath);
    c->waitForUploads();
    EXPECT_EQ(OnlineLogControllerCoreTestAccess::state(*c), 1);
    EXPECT_TRUE(QDir(recordFolder).entryList({"*cdplogs*", "TEMP*"}, QDir::AllEntries).isEmpty());
    EXPECT_EQ(fetch("/MacBook/log/12-31-2024_12312024235958.txt"), "first run\r\n");
    EXPECT_EQ(fetch("/MacBook/log/12-31-2024_12312024225958.txt"), "second run\r\n");
}

TEST_F(AppSessionLogs, NetworkFailureKeepsNoRetryStore)
{
    h.addFault({{"op", "session"},
                {"action", "engine-error"},
                {"text", "qvorn: failed to connect to 127.0.0.1: Network is unreachable (101)"},
                {"exit", 10},
                {"count", 1}});
    c->AppendOperationMessage("lost run");
    c->AppendMessageSessionUpload(record(), recordFolder + "/", kServerPath);
    c->waitForUploads();
    EXPECT_EQ(OnlineLogControllerCoreTestAccess::state(*c), 0);
    EXPECT_FALSE(QFileInfo::exists(recordFolder + "/FailedUploads"));
    EXPECT_TRUE(QDir(recordFolder).entryList({"TEMP*"}, QDir::Dirs).isEmpty());

    c->AppendMessageSessionUpload(QString(), recordFolder + "/", kServerPath);
    EXPECT_EQ(readText(recordFolder + "/BAckup_01.txt"), "/MacBook/12-31-2024_12312024235958.xml")
        << "the failed run's log is not listed again";
    c->waitForUploads();
    EXPECT_EQ(OnlineLogControllerCoreTestAccess::state(*c), 1);
}

TEST_F(AppSessionLogs, SummaryNamesTheOperation)
{
    EXPECT_TRUE(
        c->sendDashboardInfoforUser({"alice", "pw", 1, "ok", "Schedule Restore", "q", "d", "n", 1, 1, 0, 0}));
    QFile file(h.store() + "/webapi-requests.jsonl");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> calls = file.readAll().trimmed().split('\n');
    const QJsonObject call = QJsonDocument::fromJson(calls.last()).object();
    EXPECT_EQ(call.value("path").toString(), "/cgi-bin/quarvel_backup_summary.cgi");
    EXPECT_TRUE(
        QByteArray::fromBase64(call.value("body").toString().toLatin1()).contains("&backup_type=11&"));
    EXPECT_EQ(app::AppOnlineLogController::getOperationType("Sync"), 0);
}
