#include "operations/QuarvelSSLTunnel.h"

#include "categories/ZephaneExtension.h"
#include "foundation/QVSupportFileManager.h"
#include "platform/FileModes.h"
#include "platform/ProcessTable.h"
#include "platform/SafeFile.h"
#include "platform/StandardPath.h"
#include "platform/ZPLocalizedString.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>

#include <mutex>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Tunnel {
    QuarvelSSLTunnel::Ports ports;
    qint64 pid = 0;
};

struct TunnelState {
    std::mutex lock;
    Tunnel restore;
    Tunnel backup{{43721, 10900}, 0};
    std::chrono::milliseconds startWait{2000};

    Tunnel &of(QuarvelSSLTunnel::Kind kind)
    {
        return kind == QuarvelSSLTunnel::Kind::Backup ? backup : restore;
    }
};

TunnelState &state()
{
    static TunnelState *shared = new TunnelState; // lives for the whole process
    return *shared;
}

bool isOn(const QVariant &value)
{
    return value.toString().trimmed() == QLatin1String("1") ||
           (value.metaType().id() == QMetaType::Bool && value.toBool());
}

bool hasControlCharacter(const QString &value)
{
    for (QChar c : value)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}

QString executableOrFound(const QString &configured)
{
    const QFileInfo info(configured);
    if (info.isFile() && info.isExecutable())
        return configured;
    for (const char *name : {"stunnel4", "stunnel"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    return configured;
}

// The configuration may hold a proxy password: its folder is the engine's own and nobody else's.
bool makePrivateFolder(const QString &folder, QString *error)
{
    if (!FileModes::makeFolder(folder, 0700) || !FileModes::setMode(folder, 0700)) {
        *error = QStringLiteral("cannot make the folder %1").arg(folder);
        return false;
    }
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid()) {
        *error = QStringLiteral("the folder %1 is not the engine's own").arg(folder);
        return false;
    }
    return true;
}

bool acceptsConnections(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    const bool connected = socket.waitForConnected(200);
    socket.abort();
    return connected;
}

void stopProcess(qint64 pid)
{
    // A number the system has given to another process since is left alone.
    if (pid <= 0 || !ProcessTable::isStartedByThisProgram(pid))
        return;
    ::kill(pid_t(pid), SIGTERM);
    QElapsedTimer waited;
    waited.start();
    while (!ProcessTable::hasEnded(pid) && waited.elapsed() < 2000)
        QThread::msleep(20);
    if (!ProcessTable::hasEnded(pid) && ProcessTable::isStartedByThisProgram(pid))
        ::kill(pid_t(pid), SIGKILL);
    // The next tunnel needs the listening port this one held.
    while (!ProcessTable::hasEnded(pid) && waited.elapsed() < 4000)
        QThread::msleep(20);
}

} // namespace

QuarvelSSLTunnel::Paths QuarvelSSLTunnel::enginePaths(Kind kind)
{
    engine::QVSupportFileManager catalogue;
    Paths paths{executableOrFound(catalogue.pathForApplicationFile(64)), catalogue.pathForApplicationFile(70),
                catalogue.pathForApplicationFile(71),
                StandardPath::standardize(ZPLocalizedString(QStringLiteral("STunnelCAFile")))};
    if (kind == Kind::Backup) {
        const auto beside = [](const QString &enginePath, const char *nameKey) {
            return QFileInfo(enginePath).absolutePath() + QStringLiteral("/backup-") +
                   QFileInfo(ZPLocalizedString(QString::fromLatin1(nameKey))).fileName();
        };
        paths.configuration = beside(paths.configuration, "STunnelConfName");
        paths.pidFile = beside(paths.pidFile, "STunnelPIDName");
    }
    return paths;
}

QuarvelSSLTunnel::Ports QuarvelSSLTunnel::ports(Kind kind)
{
    std::lock_guard lock(state().lock);
    return state().of(kind).ports;
}

void QuarvelSSLTunnel::setPorts(const Ports &ports, Kind kind)
{
    std::lock_guard lock(state().lock);
    state().of(kind).ports = ports;
}

QString QuarvelSSLTunnel::configurationText(const QString &serverAddress, const QVariantMap &proxySettings,
                                            const QString &pidFile, const QString &caFile, const Ports &ports,
                                            QString *error)
{
    const bool proxy = !proxySettings.isEmpty() && isOn(proxySettings.value(QStringLiteral("ProxyEnable")));
    const bool authenticate = proxy && proxySettings.contains(QStringLiteral("ProxyPassword")) &&
                              isOn(proxySettings.value(QStringLiteral("ProxyAuthEnable")));
    const QString proxyAddress = proxySettings.value(QStringLiteral("ProxyAddress")).toString();
    const QString proxyPort = proxySettings.value(QStringLiteral("ProxyPort")).toString();
    const QString proxyUser = proxySettings.value(QStringLiteral("ProxyUserName")).toString();
    const QString password =
        authenticate ? decryptedString(proxySettings.value(QStringLiteral("ProxyPassword")).toString())
                     : QString();

    QStringList values{serverAddress, pidFile, caFile};
    if (proxy)
        values << proxyAddress << proxyPort;
    if (authenticate)
        values << password << proxyUser;
    for (const QString &value : std::as_const(values)) {
        if (hasControlCharacter(value)) {
            if (error)
                *error =
                    QStringLiteral("a server, proxy or file value holds a line break or control character");
            return {};
        }
    }

    // Listening on every interface would hand the account's storage connection to the network.
    QString text = QStringLiteral("pid=%1\nforeground=yes\nclient=yes\nsocket = r:TCP_NODELAY=1\n[Quarvel]\n"
                                  "accept  = 127.0.0.1:%2\n")
                       .arg(pidFile)
                       .arg(ports.accept);
    QString serverLine = QStringLiteral("connect");
    if (proxy) {
        text += QStringLiteral("connect = %1:%2\n").arg(proxyAddress, proxyPort);
        text += QStringLiteral("protocol=connect\n");
        serverLine = QStringLiteral("protocolHost");
        if (authenticate) {
            text += QStringLiteral("protocolPassword = %1\n").arg(password);
            text += QStringLiteral("protocolUsername = %1\n").arg(proxyUser);
        }
    }
    text += QStringLiteral("%1 = %2:%3\n").arg(serverLine, serverAddress).arg(ports.server);
    // The server must prove who it is: a chain to the configured authority and its own name.
    text += QStringLiteral("verifyChain = yes\nCAfile = %1\n").arg(caFile);
    if (!serverAddress.isEmpty())
        text += QStringLiteral("%1 = %2\n")
                    .arg(QHostAddress(serverAddress).isNull() ? QStringLiteral("checkHost")
                                                              : QStringLiteral("checkIP"),
                         serverAddress);
    return text;
}

bool QuarvelSSLTunnel::launch(const QString &serverAddress, const QVariantMap &proxySettings,
                              const Paths &paths, QString *error, Kind kind)
{
    QString reason;
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    stop(kind);
    const Ports current = ports(kind);
    const QString text =
        configurationText(serverAddress, proxySettings, paths.pidFile, paths.caFile, current, &reason);
    if (text.isNull())
        return fail(reason);
    if (!makePrivateFolder(QFileInfo(paths.configuration).absolutePath(), &reason) ||
        !makePrivateFolder(QFileInfo(paths.pidFile).absolutePath(), &reason))
        return fail(reason);
    if (!SafeFile::replace(paths.configuration, text.toUtf8(), 0600, &reason))
        return fail(reason);

    QProcess process;
    process.setProgram(paths.program);
    process.setArguments({paths.configuration});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid) || pid <= 0)
        return fail(QStringLiteral("the tunnel program %1 could not be started").arg(paths.program));
    ProcessTable::noteStarted(pid);
    std::chrono::milliseconds wait{};
    {
        std::lock_guard lock(state().lock);
        state().of(kind).pid = pid;
        wait = state().startWait;
    }
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < wait.count()) {
        if (ProcessTable::hasEnded(pid)) {
            std::lock_guard lock(state().lock);
            state().of(kind).pid = 0;
            return fail(QStringLiteral("the tunnel program ended at once; its configuration was refused"));
        }
        if (acceptsConnections(current.accept))
            return true;
        QThread::msleep(20);
    }
    return true;
}

void QuarvelSSLTunnel::stop(Kind kind)
{
    qint64 pid = 0;
    {
        std::lock_guard lock(state().lock);
        pid = std::exchange(state().of(kind).pid, 0);
    }
    stopProcess(pid);
}

qint64 QuarvelSSLTunnel::runningProcessId(Kind kind)
{
    std::lock_guard lock(state().lock);
    Tunnel &tunnel = state().of(kind);
    if (tunnel.pid > 0 && ProcessTable::hasEnded(tunnel.pid))
        tunnel.pid = 0;
    return tunnel.pid;
}
