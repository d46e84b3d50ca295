#include "common/account/SSLTunnel.h"

#include "common/categories/ZephaneExtension.h"
#include "common/platform/ProcessTable.h"
#include "common/platform/SafeFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

// The tunnel serves this machine only: listening on every interface would hand the account's
// storage connection to anyone on the network.
const QLatin1String kServerPort("10900");

bool isOn(const QVariant &value)
{
    return value.toString().trimmed() == QLatin1String("1") ||
           (value.metaType().id() == QMetaType::Bool && value.toBool());
}

bool hasControlCharacter(const QString &value)
{
    for (QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    }
    return false;
}

bool isTunnelOf(const ProcessTable::Entry &process, const SSLTunnel::Paths &paths)
{
    if (process.uid != ::geteuid() || process.arguments.size() != 2 ||
        process.arguments.at(1) != paths.configuration)
        return false;
    const QString program = QFileInfo(paths.program).canonicalFilePath();
    return process.arguments.at(0) == paths.program ||
           (!program.isEmpty() && QFileInfo(process.executable).canonicalFilePath() == program);
}

} // namespace

quint16 SSLTunnel::acceptPort()
{
    return sAcceptPort;
}

std::atomic<quint16> SSLTunnel::sAcceptPort{43720};

QString SSLTunnel::configurationText(const QString &serverAddress, const QVariantMap &proxySettings,
                                     const QString &pidFile, const QString &caFile, QString *error)
{
    const bool proxy = !proxySettings.isEmpty() && isOn(proxySettings.value(QStringLiteral("ProxyEnable")));
    const QString password = decryptedString(proxySettings.value(QStringLiteral("ProxyPassword")).toString());
    const bool authenticate =
        proxy && !password.isEmpty() && isOn(proxySettings.value(QStringLiteral("ProxyAuthEnable")));
    const QString proxyAddress = proxySettings.value(QStringLiteral("ProxyAddress")).toString();
    const QString proxyPort = proxySettings.value(QStringLiteral("ProxyPort")).toString();
    const QString proxyUser = proxySettings.value(QStringLiteral("ProxyUserName")).toString();

    QStringList values{serverAddress, pidFile, caFile};
    if (proxy)
        values << proxyAddress << proxyPort;
    if (authenticate)
        values << password << proxyUser;
    for (const QString &value : values) {
        if (hasControlCharacter(value)) {
            if (error)
                *error =
                    QStringLiteral("a server, proxy or file value holds a line break or control character");
            return {};
        }
    }

    QString text = QStringLiteral("pid=%1\n").arg(pidFile);
    text += QStringLiteral("foreground=yes\n");
    text += QStringLiteral("client=yes\n");
    text += QStringLiteral("socket = r:TCP_NODELAY=1\n");
    text += QStringLiteral("[Quarvel]\n");
    text += QStringLiteral("accept  = 127.0.0.1:%1\n").arg(sAcceptPort.load());
    if (proxy) {
        text += QStringLiteral("connect = %1:%2\n").arg(proxyAddress, proxyPort);
        text += QStringLiteral("protocol=connect\n");
    }
    if (authenticate) {
        text += QStringLiteral("protocolPassword = %1\n").arg(password);
        text += QStringLiteral("protocolUsername = %1\n").arg(proxyUser);
    }
    text += QStringLiteral("%1 = %2:%3\n")
                .arg(proxy ? QStringLiteral("protocolHost") : QStringLiteral("connect"), serverAddress,
                     kServerPort);
    // The server's certificate must chain to a trusted authority and name the server.
    text += QStringLiteral("verifyChain = yes\n");
    text += QStringLiteral("CAfile = %1\n").arg(caFile);
    if (!serverAddress.isEmpty()) {
        const bool literal = !QHostAddress(serverAddress).isNull();
        text += QStringLiteral("%1 = %2\n")
                    .arg(literal ? QStringLiteral("checkIP") : QStringLiteral("checkHost"), serverAddress);
    }
    return text;
}

void SSLTunnel::stopRunningTunnels(const Paths &paths)
{
    if (paths.configuration.isEmpty())
        return;
    QList<qint64> stopped;
    for (qint64 pid : ProcessTable::processIds()) {
        const auto process = ProcessTable::entry(pid);
        if (!process || process->pid == ::getpid() || !isTunnelOf(*process, paths))
            continue;
        if (::kill(pid_t(pid), SIGKILL) == 0)
            stopped.append(pid);
    }
    // The next tunnel needs the listening port the old one held.
    QElapsedTimer waited;
    waited.start();
    while (!stopped.isEmpty() && waited.elapsed() < 2000) {
        stopped.removeIf([](qint64 pid) { return ProcessTable::hasEnded(pid); });
        if (!stopped.isEmpty())
            QThread::msleep(20);
    }
}

bool SSLTunnel::launch(const QString &serverAddress, const QVariantMap &proxySettings, const Paths &paths)
{
    stopRunningTunnels(paths);
    QString error;
    const QString text = configurationText(serverAddress, proxySettings, paths.pidFile, paths.caFile, &error);
    if (text.isNull()) {
        qWarning("SSL tunnel not started: %s", qPrintable(error));
        return false;
    }
    const QString folder = QFileInfo(paths.configuration).absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        qWarning("SSL tunnel not started: cannot create %s", qPrintable(folder));
        return false;
    }
    // The file may hold the proxy password: owner-only, never written through a link.
    if (!SafeFile::replace(paths.configuration, text.toUtf8(), 0600, &error)) {
        qWarning("SSL tunnel not started: %s", qPrintable(error));
        return false;
    }
    QProcess process;
    process.setProgram(paths.program);
    process.setArguments({paths.configuration});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        qWarning("SSL tunnel %s could not be started", qPrintable(paths.program));
        return false;
    }
    ProcessTable::noteStarted(pid);
    return true;
}
