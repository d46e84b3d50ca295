#include "tests/standins/ControlFileReads.h"
#include "tests/support/QtPrinters.h"
#include "standins/qvornutil/QvornClient.h"
#include "tests/standins/StandinHarness.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

namespace {

struct Faults : ::testing::Test {
    StandinHarness h;
    QString password;
    QStringList files;

    void SetUp() override
    {
        ASSERT_TRUE(h.startService());
        h.createAccount(QStringLiteral("carol"), QStringLiteral("pw"));
        password = h.secretFile(QStringLiteral("pw"), QStringLiteral("pw"));
        for (const char *name : {"one.txt", "two.txt", "three.txt"}) {
            const QString file = h.path(QStringLiteral("src/") + QLatin1String(name));
            TestFiles::write(file, QByteArray("content of ") + name);
            files.append(file);
        }
    }

    QStringList backup(const QStringList &list,
                       const QString &target = QStringLiteral("carol@127.0.0.1::home/Mac"), int port = 0,
                       const QStringList &extra = {})
    {
        return QStringList{QStringLiteral("--files-from=") + h.writeList(QStringLiteral("File_0"), list),
                           QStringLiteral("--relative"),
                           QStringLiteral("--xml-output"),
                           QStringLiteral("--encode"),
                           QStringLiteral("--password-file=") + password,
                           QStringLiteral("/"),
                           QStringLiteral("--port=%1").arg(port ? port : h.port())} +
               extra + QStringList{target};
    }
};

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

TEST_F(Faults, AccountProblemsAreCriticalTexts)
{
    QString wrong = h.secretFile(QStringLiteral("wrong"), QStringLiteral("nope"));
    QStringList arguments = backup(files);
    arguments.replaceInStrings(password, wrong);
    StandinHarness::EngineRun run = h.runEngine(arguments);
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_TRUE(run.errText().contains(QStringLiteral("password mismatch"))) << run.errText().toStdString();
    EXPECT_TRUE(run.outLines.isEmpty());

    run = h.runEngine(backup(files, QStringLiteral("nobody@127.0.0.1::home/Mac")));
    EXPECT_TRUE(run.errText().contains(QStringLiteral("user information not found")));

    h.createAccount(QStringLiteral("carol"), QStringLiteral("pw"), 0,
                    {QStringLiteral("--status"), QStringLiteral("blocked")});
    run = h.runEngine(backup(files));
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_TRUE(run.errText().contains(QStringLiteral("account has been blocked")))
        << run.errText().toStdString();

    // The password never shows, neither as typed nor encoded.
    EXPECT_FALSE(run.errText().contains(QStringLiteral("QVE1")));
}

TEST_F(Faults, AccountsWithAPrivateKeyNeedThatKey)
{
    const QString keyFile = h.path(QStringLiteral("key-plain"));
    TestFiles::write(keyFile, "my private key");
    h.createAccount(QStringLiteral("carol"), QStringLiteral("pw"), 0,
                    {QStringLiteral("--key-file"), keyFile});
    StandinHarness::EngineRun run = h.runEngine(backup(
        files, QStringLiteral("carol@127.0.0.1::home/Mac"), 0,
        {QStringLiteral("--pvt-key=") + h.secretFile(QStringLiteral("k1"), QStringLiteral("another key"))}));
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_TRUE(run.errText().contains(QStringLiteral("encryption verification failed")));
    run = h.runEngine(backup(files, QStringLiteral("carol@127.0.0.1::home/Mac"), 0,
                             {QStringLiteral("--pvt-key=") +
                              h.secretFile(QStringLiteral("k2"), QStringLiteral("my private key"))}));
    EXPECT_EQ(run.exitCode, 0) << run.errText().toStdString();
}

TEST_F(Faults, NetworkTextsForUnknownHostsAndClosedPorts)
{
    // Names other than the loopback ones never resolve, so no traffic leaves the machine.
    StandinHarness::EngineRun run =
        h.runEngine(backup(files, QStringLiteral("carol@storage.example.com::home/Mac")));
    EXPECT_EQ(run.exitCode, 10);
    EXPECT_TRUE(run.errText().startsWith(QStringLiteral("qvorn: getaddrinfo: storage.example.com")));
    EXPECT_TRUE(run.errText().contains(QStringLiteral("nodename nor servname provided, or not known")));

    run = h.runEngine(backup(files, QStringLiteral("carol@127.0.0.1::home/Mac"), freePort()));
    EXPECT_EQ(run.exitCode, 10);
    EXPECT_TRUE(run.errText().contains(QStringLiteral("failed to connect to 127.0.0.1")));
    EXPECT_TRUE(run.errText().contains(QStringLiteral("Connection refused")));
}

TEST_F(Faults, AServiceNoTrustedAuthorityVouchesForIsRefusedAtTheHandshake)
{
    // The same service, trusted through a folder that holds only another authority.
    const QString elsewhere = h.path(QStringLiteral("other-trust"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(TestCertificates::writePem(elsewhere + QStringLiteral("/other.pem"),
                                           {TestCertificates::makeAuthority("Another authority").ca}));
    const QJsonObject body{{QStringLiteral("user"), QStringLiteral("carol")},
                           {QStringLiteral("password"), QStringLiteral("pw")},
                           {QStringLiteral("purpose"), QStringLiteral("backup")}};
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    QvornClient stranger(h.port(), QvornClient::loadAuthorities(elsewhere), 30, [] { return false; });
    const auto refused = stranger.post(QStringLiteral("/qvorn/session"), {}, json, "application/json");
    EXPECT_EQ(refused.networkError, QvornClient::NetworkError::SslHandshakeFailed);
    EXPECT_EQ(refused.status, 0);
    EXPECT_TRUE(refused.networkErrorText.startsWith(QStringLiteral("SSL handshake failed: ")))
        << refused.networkErrorText.toStdString();
    // Nothing trusted at all is no exception.
    QvornClient trustsNone(h.port(), {}, 30, [] { return false; });
    EXPECT_EQ(trustsNone.post(QStringLiteral("/qvorn/session"), {}, json, "application/json").networkError,
              QvornClient::NetworkError::SslHandshakeFailed);

    // The service's own authority is trusted, at the handshake and on the connection kept after it.
    QvornClient trusting(h.port(), QvornClient::loadAuthorities(h.store() + QStringLiteral("/tls")), 30,
                         [] { return false; });
    const auto session = trusting.post(QStringLiteral("/qvorn/session"), {}, json, "application/json");
    ASSERT_TRUE(session.ok()) << session.networkErrorText.toStdString();
    const auto again = trusting.post(QStringLiteral("/qvorn/session"), {}, json, "application/json");
    EXPECT_TRUE(again.ok()) << again.networkErrorText.toStdString();
}

TEST(QvornHosts, OnlyLoopbackNamesAreTheServicesHost)
{
    for (const char *host : {"localhost", "LocalHost", "127.0.0.1", "127.8.9.10", "::1", "::ffff:127.0.0.1"})
        EXPECT_TRUE(QvornClient::isLoopbackHost(QLatin1String(host))) << host;
    for (const char *host : {"", "10.0.0.1", "128.0.0.1", "::2", "::ffff:10.0.0.1", "storage.example.com",
                             "127.0.0.1.example.com", "localhost.example.com"})
        EXPECT_FALSE(QvornClient::isLoopbackHost(QLatin1String(host))) << host;
}

TEST_F(Faults, LocalDeviceRunsAreRefusedNotSentToTheService)
{
    const StandinHarness::EngineRun run = h.runEngine(backup(
        files, QStringLiteral("carol@127.0.0.1::home/media/Drive"), 0, {QStringLiteral("--portable")}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errText().contains(QStringLiteral("syntax or usage error")));
    EXPECT_TRUE(run.outLines.isEmpty());
}

TEST_F(Faults, TheServiceAlsoServesAFurtherPortForRetries)
{
    StandinHarness other;
    const quint16 extra = freePort();
    ASSERT_TRUE(other.startService({QStringLiteral("--extra-port"), QString::number(extra)}));
    other.createAccount(QStringLiteral("carol"), QStringLiteral("pw"));
    const StandinHarness::EngineRun run =
        h.runEngine(backup(files, QStringLiteral("carol@localhost::home/Mac"), extra));
    EXPECT_EQ(run.exitCode, 0) << run.errText().toStdString();
    EXPECT_EQ(run.outLines.size(), files.size());
}

TEST_F(Faults, FaultsOfTheServiceReachTheErrorFile)
{
    struct Case {
        QVariantMap fault;
        int exitCode;
        QStringList texts;
    };
    const QList<Case> cases{
        {{{"op", "upload"}, {"path", "two.txt"}, {"action", "file"}, {"text", "Permission denied (13)"}},
         23,
         {QStringLiteral("IOERROR [%1], : Permission denied (13)").arg(files.at(1)),
          QStringLiteral("qvorn error: some files could not be transferred (code 23)")}},
        {{{"op", "upload"}, {"action", "retry"}, {"text", "software caused connection abort"}},
         12,
         {QStringLiteral("qvorn: software caused connection abort"),
          QStringLiteral("qvorn error: error in qvorn protocol")}},
        {{{"op", "session"}, {"action", "critical"}, {"text", "account is under maintenance"}},
         5,
         {QStringLiteral("@ERROR: account is under maintenance")}},
        {{{"op", "upload"},
          {"action", "engine-error"},
          {"text", "qvorn: getaddrinfo: storage 443: nodename nor servname provided, or not known"},
          {"exit", 35}},
         35,
         {QStringLiteral("qvorn: getaddrinfo: storage 443: nodename nor servname provided, or not known")}},
        // The network layer sends a request again once when a kept-alive connection drops, so the
        // drop stays in the plan.
        {{{"op", "upload-chunk"}, {"action", "drop"}, {"count", 0}},
         12,
         {QStringLiteral("software caused connection abort")}},
    };
    TestFiles::write(files.at(1), "changed, so that it is sent again");
    for (const Case &c : cases) {
        h.addFault(c.fault);
        const StandinHarness::EngineRun run = h.runEngine(backup(files));
        EXPECT_EQ(run.exitCode, c.exitCode) << c.fault.value("action").toString().toStdString();
        for (const QString &text : c.texts)
            EXPECT_TRUE(run.errText().contains(text)) << run.errText().toStdString();
    }
}

TEST_F(Faults, AFaultStillMeetsAFileTheServiceHoldsAsItIs)
{
    // Files the service holds unchanged are settled many at once; a fault on one of them must still
    // reach that file alone, in a backup and in a restore.
    ASSERT_EQ(h.runEngine(backup(files)).exitCode, 0);
    h.addFault({{"op", "upload-check"}, {"path", "two.txt"}, {"action", "file"}, {"text", "Permission denied (13)"}});
    const StandinHarness::EngineRun again = h.runEngine(backup(files));
    EXPECT_EQ(again.exitCode, 23);
    EXPECT_TRUE(again.errText().contains(QStringLiteral("IOERROR [%1], : Permission denied (13)").arg(files.at(1))))
        << again.errText().toStdString();
    QStringList inSync;
    for (const QString &line : again.outLines) {
        const auto report = StandinHarness::reportAttributes(line);
        if (report.value(QStringLiteral("trf_type")) == QLatin1String("FILE IN SYNC"))
            inSync << QLatin1Char('/') + report.value(QStringLiteral("fname"));
    }
    EXPECT_EQ(inSync, (QStringList{files.at(0), files.at(2)}));

    h.addFault({{"op", "download-chunk"}, {"path", "three.txt"}, {"action", "file"}, {"text", "Path not Found"}});
    const QString into = h.path(QStringLiteral("restored"));
    const QStringList arguments{QStringLiteral("--files-from=") + h.writeList(QStringLiteral("restore-list"), files),
                                QStringLiteral("--xml-output"),
                                QStringLiteral("--relative"),
                                QStringLiteral("--encode"),
                                QStringLiteral("--password-file=") + password,
                                QStringLiteral("--port=%1").arg(h.port()),
                                QStringLiteral("carol@localhost::home//Mac/"),
                                into};
    const StandinHarness::EngineRun restored = h.runEngine(arguments);
    EXPECT_EQ(restored.exitCode, 23);
    EXPECT_TRUE(restored.errText().contains(QStringLiteral("IOERROR [%1], : Path not Found").arg(files.at(2))))
        << restored.errText().toStdString();
    EXPECT_EQ(TestFiles::readOrMissing(into + files.at(0)), TestFiles::read(files.at(0)));
    EXPECT_FALSE(QFileInfo::exists(into + files.at(2)));
}

TEST_F(Faults, QuotaOverLimitSkipsFilesAndSaysWhy)
{
    h.createAccount(QStringLiteral("carol"), QStringLiteral("pw"), 0,
                    {QStringLiteral("--quota"), QStringLiteral("20")});
    const StandinHarness::EngineRun run = h.runEngine(backup(files));
    EXPECT_EQ(run.exitCode, 23);
    EXPECT_TRUE(run.errText().contains(QStringLiteral("skipped-over limit")));
    EXPECT_TRUE(run.errText().endsWith(
        QStringLiteral("some files could not be transferred due to quota over limit (code 23)")));
    EXPECT_EQ(run.outLines.size(), 1);
}

TEST_F(Faults, AHangingServiceEndsInAnIoTimeout)
{
    h.addFault({{"op", "upload"}, {"action", "hang"}});
    QElapsedTimer timer;
    timer.start();
    const StandinHarness::EngineRun run = h.runEngine(
        backup(files, QStringLiteral("carol@127.0.0.1::home/Mac"), 0, {QStringLiteral("--timeout=1")}));
    EXPECT_EQ(run.exitCode, 30);
    EXPECT_TRUE(run.errText().contains(QStringLiteral("qvorn error: io timeout after 1 seconds -- exiting")));
    EXPECT_LT(timer.elapsed(), 10000);
}

TEST_F(Faults, TheEngineCanBeMadeToCrashOrHang)
{
    h.addFault({{"op", "upload"}, {"action", "engine-crash"}});
    StandinHarness::EngineRun run = h.runEngine(backup(files));
    EXPECT_EQ(run.exitStatus, QProcess::CrashExit);

    h.addFault({{"op", "upload"}, {"action", "engine-hang"}, {"count", 0}});
    QString out;
    QString err;
    const QString cancel = h.path(QStringLiteral("intCancel"));
    TestFiles::write(cancel, "3");
    auto engine = h.startEngine(backup(files), &out, &err);
    // A hung engine does not even look at its cancel file; only a kill ends it.
    EXPECT_FALSE(engine->waitForFinished(1500));
    engine->kill();
    EXPECT_TRUE(engine->waitForFinished(5000));
}

TEST_F(Faults, PauseHoldsTheRunAndCancelStopsItPromptly)
{
    const QString big = h.path(QStringLiteral("src/big.bin"));
    TestFiles::write(big, QByteArray(3 * 1024 * 1024, 'x'));
    const QString cancel = h.path(QStringLiteral("intCancel"));
    const QString throttle = h.path(QStringLiteral("ZPThrottle"));
    TestFiles::write(cancel, "1");
    TestFiles::write(throttle, "-1");
    const QStringList control{QStringLiteral("--chk-cancel=") + cancel,
                              QStringLiteral("--bw-file=") + throttle};

    QString out;
    QString err;
    auto engine = h.startEngine(
        backup({files.first(), big}, QStringLiteral("carol@127.0.0.1::home/Mac"), 0, control), &out, &err);
    // Seen twice in the loop that watches the throttle file: an engine that did not wait would
    // have sent by now.
    {
        ControlFileReads watched(throttle);
        ASSERT_TRUE(watched.touchAndWaitForRead()) << err.toStdString();
        ASSERT_TRUE(watched.touchAndWaitForRead()) << err.toStdString();
    }
    EXPECT_FALSE(engine->waitForFinished(0)) << "a paused engine keeps waiting";
    EXPECT_TRUE(StandinHarness::readLines(out).isEmpty());
    TestFiles::write(throttle, "100");
    ASSERT_TRUE(engine->waitForFinished(15000));
    EXPECT_EQ(engine->exitCode(), 0);
    EXPECT_EQ(StandinHarness::readLines(out).filter(QStringLiteral("per=\"100\"")).size(), 2);

    // At the lowest throttle the big file takes ten seconds; a cancel ends the run at once.
    TestFiles::write(throttle, "1");
    TestFiles::write(big, QByteArray(3 * 1024 * 1024, 'y'));
    engine =
        h.startEngine(backup({big}, QStringLiteral("carol@127.0.0.1::home/Mac"), 0, control), &out, &err);
    // The run reads the cancel file again while it sends: it is under way.
    {
        ControlFileReads watched(cancel);
        ASSERT_TRUE(watched.touchAndWaitForRead()) << err.toStdString();
    }
    EXPECT_FALSE(engine->waitForFinished(0));
    QElapsedTimer timer;
    timer.start();
    TestFiles::write(cancel, "3");
    ASSERT_TRUE(engine->waitForFinished(5000));
    EXPECT_LT(timer.elapsed(), 1500);
    EXPECT_EQ(engine->exitCode(), 20);
    EXPECT_TRUE(StandinHarness::readLines(out).filter(QStringLiteral("per=\"100\"")).isEmpty());
}

TEST_F(Faults, AFileRewrittenWhileItIsSentIsCountedFailedNotStoredTorn)
{
    // Sent slowly chunk by chunk; its tail is rewritten in place once the first chunk is out.
    const QString big = h.path(QStringLiteral("src/big.bin"));
    TestFiles::write(big, QByteArray(3 * 1024 * 1024, 'x'));
    const QString throttle = h.path(QStringLiteral("ZPThrottle"));
    TestFiles::write(throttle, "1");
    QString out;
    QString err;
    auto engine = h.startEngine(backup({big}, QStringLiteral("carol@127.0.0.1::home/Mac"), 0,
                                       {QStringLiteral("--bw-file=") + throttle}),
                                &out, &err);
    for (int waited = 0; waited < 2000 && StandinHarness::readLines(out).isEmpty(); ++waited)
        QThread::msleep(10);
    ASSERT_FALSE(StandinHarness::readLines(out).isEmpty()) << "no chunk was sent";
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(2 * 1024 * 1024));
    ASSERT_EQ(file.write(QByteArray(1024 * 1024, 'y')), 1024 * 1024);
    file.close();
    TestFiles::write(throttle, "100");
    ASSERT_TRUE(engine->waitForFinished(30000));
    EXPECT_EQ(engine->exitCode(), 23);
    EXPECT_TRUE(StandinHarness::readLines(err).join('\n').contains("file has vanished or changed during the transfer"));
    EXPECT_TRUE(StandinHarness::readLines(out).filter(QStringLiteral("per=\"100\"")).isEmpty());

    // The service itself takes no bytes that differ from the checksum they were declared with.
    QvornClient client(h.port(), QvornClient::loadAuthorities(h.store() + QStringLiteral("/tls")), 30,
                       [] { return false; });
    const QJsonObject body{{QStringLiteral("user"), QStringLiteral("carol")},
                           {QStringLiteral("password"), QStringLiteral("pw")},
                           {QStringLiteral("purpose"), QStringLiteral("backup")}};
    const auto session = client.post(QStringLiteral("/qvorn/session"), {},
                                     QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json");
    ASSERT_TRUE(session.ok()) << session.body.toStdString();
    client.setToken(session.json().value(QStringLiteral("token")).toString());
    const QByteArray bytes("new head, new tail");
    const auto refused = client.post(QStringLiteral("/qvorn/upload/check"),
                                     {{QStringLiteral("path"), QStringLiteral("/Mac/torn.txt")},
                                      {QStringLiteral("size"), QString::number(bytes.size())},
                                      {QStringLiteral("mtime"), QStringLiteral("0")},
                                      {QStringLiteral("md5"), QString::fromLatin1(QCryptographicHash::hash(
                                           "old head, new tail", QCryptographicHash::Md5).toHex())},
                                      {QStringLiteral("inline"), QStringLiteral("1")}},
                                     bytes);
    EXPECT_EQ(refused.status, 409) << refused.body.toStdString();
    EXPECT_EQ(refused.json().value(QStringLiteral("kind")).toString(), QStringLiteral("file"));
}
