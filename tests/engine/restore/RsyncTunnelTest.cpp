// The rsync-type account's restore: the SSL choice, the tunnel's configuration and file, and a
// real restore with Debian's rsync through stunnel4 to an rsync daemon behind an stunnel server.
#include "tests/engine/restore/QuarvelSSLTunnelTestAccess.h"
#include "tests/engine/restore/RestoreTestSupport.h"

#include "tests/support/TestCertificates.h"
#include "common/categories/ZephaneExtension.h"
#include "engine/operations/QuarvelRestoreEngineArguments.h"
#include "engine/operations/QuarvelSSLTunnel.h"
#include "common/platform/ProcessTable.h"
#include "common/platform/PropertyList.h"
#include "engine/runner/QuarvelEngineArgumentKeys.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

namespace {

QString key(const char *option)
{
    return QuarvelEngineArgumentKeys::keyForArgument(QString::fromLatin1(option));
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

struct ConfigurationCase {
    const char *name;
    QVariantMap proxy;
    QString expectedMiddle; // the lines between the accept line and the certificate checks
};

void PrintTo(const ConfigurationCase &c, std::ostream *out)
{
    *out << c.name;
}

class TunnelConfiguration : public testing::TestWithParam<ConfigurationCase> {};

} // namespace

TEST_P(TunnelConfiguration, IsTheTunnelTextWithTheServerChecks)
{
    const ConfigurationCase &c = GetParam();
    const QString text =
        QuarvelSSLTunnel::configurationText(QStringLiteral("storage.example"), c.proxy,
                                            QStringLiteral("/var/lib/Quarvel/stunnel/stunnel.pid"),
                                            QStringLiteral("/etc/ca.pem"), {})
            .value();
    EXPECT_EQ(text,
              QStringLiteral("pid=/var/lib/Quarvel/stunnel/stunnel.pid\nforeground=yes\nclient=yes\n"
                             "socket = r:TCP_NODELAY=1\n[Quarvel]\naccept  = 127.0.0.1:43720\n") +
                  c.expectedMiddle +
                  QStringLiteral("verifyChain = yes\nCAfile = /etc/ca.pem\ncheckHost = storage.example\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Proxies, TunnelConfiguration,
    testing::Values(
        ConfigurationCase{"NoProxy", {}, QStringLiteral("connect = storage.example:10900\n")},
        ConfigurationCase{"ProxyOff",
                          {{QStringLiteral("ProxyEnable"), 0}, {QStringLiteral("ProxyAddress"), "10.0.0.1"}},
                          QStringLiteral("connect = storage.example:10900\n")},
        ConfigurationCase{"ProxyWithoutAuthentication",
                          {{QStringLiteral("ProxyEnable"), 1},
                           {QStringLiteral("ProxyAddress"), "proxy.example"},
                           {QStringLiteral("ProxyPort"), "3128"},
                           {QStringLiteral("ProxyAuthEnable"), 0},
                           {QStringLiteral("ProxyUserName"), "pat"},
                           {QStringLiteral("ProxyPassword"), encryptedString(QStringLiteral("hidden"))}},
                          QStringLiteral("connect = proxy.example:3128\nprotocol=connect\n"
                                         "protocolHost = storage.example:10900\n")},
        ConfigurationCase{"ProxyWithAuthentication",
                          {{QStringLiteral("ProxyEnable"), "1"},
                           {QStringLiteral("ProxyAddress"), "proxy.example"},
                           {QStringLiteral("ProxyPort"), "3128"},
                           {QStringLiteral("ProxyAuthEnable"), "1"},
                           {QStringLiteral("ProxyUserName"), "pat"},
                           {QStringLiteral("ProxyPassword"), encryptedString(QStringLiteral("hidden"))}},
                          QStringLiteral("connect = proxy.example:3128\nprotocol=connect\n"
                                         "protocolPassword = hidden\nprotocolUsername = pat\n"
                                         "protocolHost = storage.example:10900\n")}),
    [](const testing::TestParamInfo<ConfigurationCase> &info) { return std::string(info.param.name); });

TEST(TunnelConfigurationText, RefusesValuesThatWouldAddLines)
{
    const Result<QString> refused =
        QuarvelSSLTunnel::configurationText(QStringLiteral("storage.example\nexec = /bin/sh"), {},
                                            QStringLiteral("/p"), QStringLiteral("/ca"), {});
    EXPECT_FALSE(refused.ok());
    EXPECT_FALSE(refused.error().isEmpty());
    // A literal address is checked as an address.
    EXPECT_TRUE(QuarvelSSLTunnel::configurationText(QStringLiteral("127.0.0.1"), {}, QStringLiteral("/p"),
                                                    QStringLiteral("/ca"), {})
                    .value()
                    .endsWith(QStringLiteral("checkIP = 127.0.0.1\n")));
}

TEST(RsyncSSLChoice, AStoredPlainChoiceUsesThePlainPortAndStartsNoTunnel)
{
    OperationWorld w;
    w.writeEnginePreferences({{QStringLiteral("SKeyL"), false}});
    ManagerRun run(w, 3);
    run.manager->setOperationDataWithDetails(CoreOperationRequest::fromDetails(run.details()));
    ASSERT_TRUE(run.manager->initializeRestoreOperation());
    EXPECT_FALSE(run.user->isSSL());
    EXPECT_EQ(run.manager->opEngineArguments().value(key("--port=")), QStringLiteral("--port=65368"));
    EXPECT_EQ(QuarvelSSLTunnelTestAccess::runningProcessId(), 0);
    EXPECT_FALSE(run.manager->opEngineArguments().contains(key("--password-file=%@")));
}

// Another program already listening on the tunnel's local port is not taken for the tunnel: the
// launch fails, names the port, and leaves no tunnel of its own running.
TEST(TunnelLaunch, AnotherListenerOnTheLocalPortIsNotTheTunnel)
{
    QString stunnel = QStandardPaths::findExecutable(QStringLiteral("stunnel4"));
    if (stunnel.isEmpty())
        stunnel = QStandardPaths::findExecutable(QStringLiteral("stunnel"));
    if (stunnel.isEmpty())
        GTEST_SKIP() << "stunnel4 is not installed (scripts/setup installs it)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TestCertificates::Authority authority = TestCertificates::makeAuthority("Tunnel launch authority");
    ASSERT_TRUE(TestCertificates::writePem(dir.filePath(QStringLiteral("ca.pem")), {authority.ca}));
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    const QuarvelSSLTunnel::Ports before = QuarvelSSLTunnel::ports();
    QuarvelSSLTunnelTestAccess::setPorts({other.serverPort(), before.server});
    const std::shared_ptr<void> restorePorts(
        nullptr, [before](void *) { QuarvelSSLTunnelTestAccess::setPorts(before); });

    const QuarvelSSLTunnel::Paths paths{stunnel, dir.filePath(QStringLiteral("conf/stunnel.conf")),
                                        dir.filePath(QStringLiteral("run/stunnel.pid")),
                                        dir.filePath(QStringLiteral("ca.pem"))};
    const Result<bool> launched = QuarvelSSLTunnel::launch(QStringLiteral("127.0.0.1"), {}, paths);
    EXPECT_FALSE(launched.ok());
    const QString &error = launched.error();
    EXPECT_TRUE(error.contains(QStringLiteral("port %1 is held by another program").arg(other.serverPort())))
        << error.toStdString();
    EXPECT_EQ(QuarvelSSLTunnelTestAccess::runningProcessId(), 0);
}

// ---------------------------------------------------------------------------------------------

struct RsyncThroughTunnel : testing::Test {
    OperationWorld w;
    RsyncTunnelServer rsyncServer{w};
    QString rsync = rsyncServer.rsync;
    QStringList names{QStringLiteral("plain.txt"), QStringLiteral("docs/with space.txt"),
                      QStringLiteral("docs/\"quoted\" 'name'.txt"),
                      QStringLiteral("docs/\u00e9t\u00e9 \u00fcber.txt")};

    QString path(const QString &relative) const { return w.root() + QLatin1Char('/') + relative; }

    void SetUp() override
    {
        if (!rsyncServer.installed())
            GTEST_SKIP() << "rsync or stunnel4 is not installed (scripts/setup installs both)";
        QList<QPair<QString, QByteArray>> files;
        for (int i = 0; i < names.size(); ++i)
            files.append({names.at(i), QByteArray("bytes of ") + names.at(i).toUtf8() +
                                           QByteArray(1000 * (i + 1), char('a' + i))});
        ASSERT_NO_FATAL_FAILURE(rsyncServer.start("Restore test authority", files));
    }

    void TearDown() override { rsyncServer.stop(); }

    // Debian's rsync as the restore runs it, with the account's password in its environment only.
    int runRsync(const QMap<QString, QString> &table, const QString &list, QString *errors)
    {
        QProcess child;
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("RSYNC_PASSWORD"), QStringLiteral("pw"));
        child.setProcessEnvironment(environment);
        child.start(rsync, rsyncClientArguments(table, list, QStringLiteral("carol@localhost::zephane/")));
        child.waitForFinished(60000);
        *errors = QString::fromUtf8(child.readAllStandardError());
        return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    }
};

TEST_F(RsyncThroughTunnel, RestoresThroughTheVerifiedTunnelAndStopsItByItsProcessId)
{
    ManagerRun run(w, 3);
    run.manager->setOperationDataWithDetails(CoreOperationRequest::fromDetails(run.details()));
    ASSERT_TRUE(run.manager->initializeRestoreOperation());
    ASSERT_TRUE(run.user->isSSL());
    const qint64 tunnel = QuarvelSSLTunnelTestAccess::runningProcessId();
    ASSERT_GT(tunnel, 0);
    const QMap<QString, QString> table = run.manager->opEngineArguments();
    EXPECT_EQ(table.value(key("--port=")), QStringLiteral("--port=%1").arg(QuarvelSSLTunnel::ports().accept));
    EXPECT_EQ(run.manager->disableSSLArguments().value(key("--port=")), QStringLiteral("--port=65368"));

    // The configuration is root's alone and checks the server.
    const QuarvelSSLTunnel::Paths paths = QuarvelSSLTunnel::enginePaths();
    EXPECT_EQ(modeOf(paths.configuration), mode_t(0600));
    EXPECT_EQ(modeOf(QFileInfo(paths.configuration).absolutePath()), mode_t(0700));
    EXPECT_EQ(contentOf(paths.configuration),
              QuarvelSSLTunnel::configurationText(QStringLiteral("127.0.0.1"), {}, paths.pidFile,
                                                  path("tls/ca.pem"), QuarvelSSLTunnel::ports())
                  .value()
                  .toUtf8());

    const QString list = path("restore-list");
    writeTextFile(list, names.join(QLatin1Char('\n')).toUtf8());
    QString errors;
    ASSERT_EQ(runRsync(table, list, &errors), 0) << errors.toStdString();
    for (const QString &name : std::as_const(names))
        EXPECT_EQ(contentOf(run.into + QStringLiteral("/Mac/") + name), contentOf(path("rsyncstore/") + name))
            << qPrintable(name);

    // The fallback stops the tunnel for this restore and stores nothing for later ones.
    run.manager->disableSSLAndKillSSLExe();
    EXPECT_TRUE(ProcessTable::hasEnded(tunnel));
    EXPECT_EQ(QuarvelSSLTunnelTestAccess::runningProcessId(), 0);
    EXPECT_FALSE(
        PropertyList::readDictionary(w.world.bundle.pathForKey(QStringLiteral("DeamonPreferencePath")))
            .contains(QStringLiteral("SKeyL")));
}

TEST_F(RsyncThroughTunnel, AServerOfAnotherAuthorityIsRefused)
{
    const TestCertificates::Authority other = TestCertificates::makeAuthority("Another authority");
    ASSERT_TRUE(TestCertificates::writePem(path("tls/other.pem"), {other.ca}));
    QuarvelSSLTunnel::Paths paths = QuarvelSSLTunnel::enginePaths();
    paths.caFile = path("tls/other.pem");
    const Result<bool> launched = QuarvelSSLTunnel::launch(QStringLiteral("127.0.0.1"), {}, paths);
    ASSERT_TRUE(launched.ok()) << launched.error().toStdString();

    ManagerRun run(w, 3);
    run.user->setIsSSL(true);
    run.user->setPort(QStringLiteral("--port=%1").arg(QuarvelSSLTunnel::ports().accept));
    run.manager->setOperationDataWithDetails(CoreOperationRequest::fromDetails(run.details()));
    run.manager->setRestoreArguments();
    const QString list = path("restore-list");
    writeTextFile(list, names.first().toUtf8());
    QString errors;
    EXPECT_NE(runRsync(run.manager->opEngineArguments(), list, &errors), 0);
    EXPECT_FALSE(QFileInfo::exists(run.into + QStringLiteral("/Mac/") + names.first()));
}
