// A restore of an rsync-type account driven by the restore manager: its engine pool starts the
// stand-in engine, whose rsync front runs Debian's rsync through the stunnel4 tunnel to an rsync
// daemon behind an stunnel server, all on loopback.
#include "RestoreTestSupport.h"

#include "TestCertificates.h"
#include "operations/QuarvelSSLTunnel.h"
#include "platform/PropertyList.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Step = ScriptedListCreator::Step;

quint16 freePort()
{
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    return server.serverPort();
}

bool accepts(quint16 port)
{
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    return false;
}

struct RsyncRestoreThroughPool : testing::Test {
    OperationWorld w;
    QString rsync = QStandardPaths::findExecutable(QStringLiteral("rsync"));
    QString stunnel = QStandardPaths::findExecutable(QStringLiteral("stunnel4"));
    TestCertificates::Authority authority;
    QProcess daemon;
    QProcess server;
    QStringList names{QStringLiteral("plain.txt"), QStringLiteral("docs/with space.txt"),
                      QStringLiteral("docs/\"quoted\" 'name' 100%.txt"),
                      QStringLiteral("docs/\u00e9t\u00e9 \u00fcber.txt")};

    QString path(const QString &relative) const { return w.root() + QLatin1Char('/') + relative; }

    void SetUp() override
    {
        if (stunnel.isEmpty())
            stunnel = QStandardPaths::findExecutable(QStringLiteral("stunnel"));
        if (rsync.isEmpty() || stunnel.isEmpty())
            GTEST_SKIP() << "rsync or stunnel4 is not installed (scripts/setup installs both)";
        authority = TestCertificates::makeAuthority("Rsync restore authority");
        QDir().mkpath(path("tls"));
        ASSERT_TRUE(TestCertificates::writePem(path("tls/ca.pem"), {authority.ca}));
        ASSERT_TRUE(TestCertificates::writePem(path("tls/server.pem"), {authority.server}));
        writeTextFile(path("tls/server.key"), authority.serverKey.toPem());
        ::chmod(QFile::encodeName(path("tls/server.key")).constData(), 0600);
        const QString plist = w.world.bundle.bundlePath() + QStringLiteral("/Localizable.plist");
        QVariantMap table = PropertyList::readDictionary(plist);
        table.insert(QStringLiteral("STunnelCAFile"), path("tls/ca.pem"));
        table.insert(QStringLiteral("SchedulerSTunnelPath"), stunnel);
        ASSERT_TRUE(PropertyList::write(plist, table));

        for (int i = 0; i < names.size(); ++i)
            writeTextFile(path("rsyncstore/") + names.at(i),
                          names.at(i).toUtf8() + QByteArray::number(i).repeated(1000 * (i + 1)));
        writeTextFile(path("rsyncd.secrets"), "carol:pw\n");
        ::chmod(QFile::encodeName(path("rsyncd.secrets")).constData(), 0600);
        writeTextFile(path("rsyncd.conf"), QStringLiteral("use chroot = no\nuid = %1\ngid = %2\n[zephane]\n"
                                                          "path = %3\nread only = yes\nauth users = carol\n"
                                                          "secrets file = %4\n")
                                               .arg(::getuid())
                                               .arg(::getgid())
                                               .arg(path("rsyncstore"), path("rsyncd.secrets"))
                                               .toUtf8());
        const quint16 daemonPort = freePort();
        daemon.start(rsync,
                     {QStringLiteral("--daemon"), QStringLiteral("--no-detach"),
                      QStringLiteral("--config=") + path("rsyncd.conf"),
                      QStringLiteral("--address=127.0.0.1"), QStringLiteral("--port=%1").arg(daemonPort)});
        ASSERT_TRUE(daemon.waitForStarted());
        ASSERT_TRUE(accepts(daemonPort)) << daemon.readAllStandardError().toStdString();

        const quint16 serverPort = freePort();
        writeTextFile(path("server.conf"),
                      QStringLiteral("foreground = yes\npid =\n[rsyncd]\naccept = 127.0.0.1:%1\n"
                                     "connect = 127.0.0.1:%2\ncert = %3\nkey = %4\n")
                          .arg(serverPort)
                          .arg(daemonPort)
                          .arg(path("tls/server.pem"), path("tls/server.key"))
                          .toUtf8());
        server.start(stunnel, {path("server.conf")});
        ASSERT_TRUE(server.waitForStarted());
        ASSERT_TRUE(accepts(serverPort)) << server.readAllStandardError().toStdString();
        QuarvelSSLTunnel::setPorts({freePort(), serverPort});
    }

    void TearDown() override
    {
        QuarvelSSLTunnel::stop();
        for (QProcess *process : {&server, &daemon}) {
            process->kill();
            process->waitForFinished();
        }
    }

    // The list an rsync-type account's restore of the whole account gets: the base folder, the
    // paths, and "*" last.
    static void restoreWholeAccount(const QStringList &paths)
    {
        const QList<Step> steps{
            [](ScriptedListCreator &c) { c.request().delegate->didStartEngineFileCreation(); },
            [paths](ScriptedListCreator &c) {
                c.writeList(0, QStringLiteral("/"), QStringList(paths) << QStringLiteral("*"));
            },
            [](ScriptedListCreator &c) { c.request().delegate->didCompleteFileListCreationWithDetails({}); }};
        QuarvelRestoreManager::setFilesCreatorFactory(
            [steps](const QuarvelRestoreManager::ListRequest &request) {
                return std::make_shared<ScriptedListCreator>(request, steps);
            });
    }
};

} // namespace

TEST_F(RsyncRestoreThroughPool, BringsTheFilesBackThroughTheTunnel)
{
    restoreWholeAccount(names);
    ManagerRun run(w, 3);
    run.start();
    ASSERT_TRUE(run.controller.waitForCompletion());
    EXPECT_EQ(run.controller.status(), 0) << run.controller.errorText().toStdString();
    EXPECT_TRUE(run.user->isSSL());
    for (const QString &name : std::as_const(names))
        EXPECT_EQ(contentOf(run.into + QStringLiteral("/Mac/") + name), contentOf(path("rsyncstore/") + name))
            << qPrintable(name);
}

TEST_F(RsyncRestoreThroughPool, AFileTheServerLacksIsReportedAndTheRestGetsThrough)
{
    restoreWholeAccount(QStringList(names) << QStringLiteral("docs/gone.txt"));
    ManagerRun run(w, 3);
    run.start();
    ASSERT_TRUE(run.controller.waitForCompletion());
    for (const QString &name : std::as_const(names))
        EXPECT_EQ(contentOf(run.into + QStringLiteral("/Mac/") + name), contentOf(path("rsyncstore/") + name))
            << qPrintable(name);
    EXPECT_FALSE(QFileInfo::exists(run.into + QStringLiteral("/Mac/docs/gone.txt")));
    // The operation goes on; the missing file is one failed file of it.
    EXPECT_EQ(run.controller.status(), 0) << run.controller.errorText().toStdString();
    const QList<QuarvelOperationErrorDataModel> errors = run.controller.listErrors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().errorDescription().contains(QStringLiteral("docs/gone.txt")));
    EXPECT_TRUE(errors.first().errorDescription().contains(QStringLiteral("File / Folder does not exist")));
}
