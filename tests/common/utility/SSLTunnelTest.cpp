#include "tests/support/LoopbackPort.h"
#include "tests/support/SSLTunnelTestAccess.h"
#include "tests/support/TestBundle.h"

#include "common/account/SSLTunnel.h"
#include "common/categories/ZephaneExtension.h"
#include "common/platform/ProcessTable.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

const QString kHead = "pid=/run/t.pid\n"
                      "foreground=yes\n"
                      "client=yes\n"
                      "socket = r:TCP_NODELAY=1\n"
                      "[Quarvel]\n"
                      "accept  = 127.0.0.1:43720\n";
const QString kVerify = "verifyChain = yes\n"
                        "CAfile = /etc/ca.pem\n";

QString text(const QString &server, const QVariantMap &proxy, QString *error = nullptr)
{
    return SSLTunnel::configurationText(server, proxy, "/run/t.pid", "/etc/ca.pem", error);
}

QList<qint64> tunnelsOf(const SSLTunnel::Paths &paths)
{
    QList<qint64> out;
    for (qint64 pid : ProcessTable::processIds()) {
        const auto e = ProcessTable::entry(pid);
        if (e && !ProcessTable::hasEnded(pid) &&
            e->arguments == QStringList{paths.program, paths.configuration})
            out.append(pid);
    }
    return out;
}

// A certificate authority of the test's own for the tunnel to trust; stunnel refuses to start
// without one.
QString makeAuthority(const QString &folder)
{
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                              "-nodes", "-keyout", folder + "/ca.key", "-out", folder + "/ca.pem", "-days",
                              "1", "-subj", "/CN=Tunnel Test CA"});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        return {};
    return folder + "/ca.pem";
}

// Stops a process we started, whichever way the test ends.
struct Reaper {
    QProcess &process;
    ~Reaper()
    {
        process.kill();
        process.waitForFinished();
    }
};

bool waitFor(const std::function<bool()> &condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 5000)
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace

TEST(SSLTunnel, ConfigurationWithoutProxy)
{
    EXPECT_EQ(text("storage.example.com", {}), kHead + "connect = storage.example.com:10900\n" + kVerify +
                                                   "checkHost = storage.example.com\n");
    // A proxy that is switched off changes nothing.
    EXPECT_EQ(text("127.0.0.1", {{"ProxyEnable", 0}, {"ProxyAddress", "10.0.0.1"}, {"ProxyPort", "3128"}}),
              kHead + "connect = 127.0.0.1:10900\n" + kVerify + "checkIP = 127.0.0.1\n");
}

TEST(SSLTunnel, ConfigurationThroughAProxy)
{
    const QVariantMap proxy = {{"ProxyEnable", "1"},     {"ProxyAddress", "proxy.lan"},
                               {"ProxyPort", "3128"},    {"ProxyAuthEnable", 0},
                               {"ProxyUserName", "bob"}, {"ProxyPassword", encryptedString("hunter2")}};
    EXPECT_EQ(text("storage.example.com", proxy), kHead +
                                                      "connect = proxy.lan:3128\n"
                                                      "protocol=connect\n"
                                                      "protocolHost = storage.example.com:10900\n" +
                                                      kVerify + "checkHost = storage.example.com\n");
}

TEST(SSLTunnel, ConfigurationThroughAProxyWithCredentials)
{
    QVariantMap proxy = {{"ProxyEnable", 1},       {"ProxyAddress", "proxy.lan"},
                         {"ProxyPort", 3128},      {"ProxyAuthEnable", "1"},
                         {"ProxyUserName", "bob"}, {"ProxyPassword", encryptedString("hunter2")}};
    EXPECT_EQ(text("storage.example.com", proxy), kHead +
                                                      "connect = proxy.lan:3128\n"
                                                      "protocol=connect\n"
                                                      "protocolPassword = hunter2\n"
                                                      "protocolUsername = bob\n"
                                                      "protocolHost = storage.example.com:10900\n" +
                                                      kVerify + "checkHost = storage.example.com\n");
    // Authentication on but no stored password: no credential lines.
    proxy.remove("ProxyPassword");
    EXPECT_FALSE(text("storage.example.com", proxy).contains("protocolUsername"));
}

TEST(SSLTunnel, ValuesThatWouldAddLinesAreRefused)
{
    const QVariantMap proxy = {{"ProxyEnable", 1},
                               {"ProxyAddress", "proxy.lan"},
                               {"ProxyPort", 3128},
                               {"ProxyAuthEnable", 1},
                               {"ProxyUserName", "bob\nexec = /bin/sh"},
                               {"ProxyPassword", encryptedString("pw")}};
    QString error;
    EXPECT_TRUE(text("storage.example.com", proxy, &error).isNull());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(text("host\r\nexec = /bin/sh", {}).isNull());
}

TEST(SSLTunnel, LaunchReplacesOnlyItsOwnTunnel)
{
    if (!QFileInfo("/usr/bin/stunnel4").isExecutable())
        GTEST_SKIP() << "stunnel4 is not installed";
    TestBundle bundle(MainBundle::Application::Engine, {});
    const QString ca = makeAuthority(bundle.home());
    ASSERT_EQ(ca, bundle.home() + "/ca.pem");
    // The fixed port may be taken by a test running beside this one; the tunnel would then end
    // at once and the checks below would see none.
    // Put back afterwards: the configuration cases expect the usual port, also when repeated.
    struct PortBack {
        quint16 port = SSLTunnel::acceptPort();
        ~PortBack() { SSLTunnelTestAccess::setAcceptPort(port); }
    } portBack;
    SSLTunnelTestAccess::setAcceptPort(LoopbackPort::unused());
    // The driver's places, as its tunnel control hands them over.
    const SSLTunnel::Paths paths{"/usr/bin/stunnel4", bundle.home() + "/tunnel.conf",
                                 bundle.home() + "/tunnel.pid", ca};

    // Another stunnel of this user with a configuration of its own must survive.
    const QString otherConfiguration = bundle.root() + "/other.conf";
    QFile other(otherConfiguration);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("foreground=yes\n[other]\nclient=yes\naccept = 127.0.0.1:0\nconnect = 127.0.0.1:9\n");
    other.close();
    QProcess foreign;
    foreign.start("/usr/bin/stunnel4", {otherConfiguration});
    ASSERT_TRUE(foreign.waitForStarted());
    const Reaper reaper{foreign};

    ASSERT_TRUE(SSLTunnel::launch("127.0.0.1", {}, paths));
    QList<qint64> running;
    ASSERT_TRUE(waitFor([&] { return (running = tunnelsOf(paths)).size() == 1; }));
    const qint64 first = running.first();
    // Listening on its port, it has read its configuration and kept running.
    ASSERT_TRUE(LoopbackPort::accepts(SSLTunnel::acceptPort()));
    ASSERT_EQ(tunnelsOf(paths), QList<qint64>{first});
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(paths.configuration).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QFile written(paths.configuration);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray configuration = written.readAll();
    EXPECT_TRUE(configuration.contains("connect = 127.0.0.1:10900\n"));
    EXPECT_TRUE(configuration.contains(
        QStringLiteral("accept  = 127.0.0.1:%1\n").arg(SSLTunnel::acceptPort()).toUtf8()));

    ASSERT_TRUE(SSLTunnel::launch("127.0.0.1", {}, paths));
    ASSERT_TRUE(waitFor([&] {
        const QList<qint64> now = tunnelsOf(paths);
        return now.size() == 1 && now.first() != first;
    }));
    EXPECT_TRUE(ProcessTable::hasEnded(first));
    EXPECT_EQ(foreign.state(), QProcess::Running);

    SSLTunnel::stopRunningTunnels(paths);
    EXPECT_TRUE(tunnelsOf(paths).isEmpty());
    EXPECT_EQ(foreign.state(), QProcess::Running);
}
