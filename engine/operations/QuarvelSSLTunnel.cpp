#include "engine/operations/QuarvelSSLTunnel.h"

#include "common/categories/ZephaneExtension.h"
#include "engine/foundation/EngineSupportFileManager.h"
#include "common/platform/FileModes.h"
#include "common/platform/ProcessTable.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/TcpPeerCredentials.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include <mutex>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

// The inodes of the sockets that listen where a connection to 127.0.0.1:port arrives: on that
// address or on every address, in the IPv4 and the IPv6 table.
QSet<QByteArray> listenersOf(quint16 port)
{
    QSet<QByteArray> inodes;
    for (const bool ipv6Table : {false, true}) {
        QFile table(ipv6Table ? QStringLiteral("/proc/net/tcp6") : QStringLiteral("/proc/net/tcp"));
        if (!table.open(QIODevice::ReadOnly))
            continue;
        const QStringList endpoints{
            TcpPeerCredentials::procNetEndpoint(QHostAddress::LocalHost, port, ipv6Table),
            TcpPeerCredentials::procNetEndpoint(ipv6Table ? QHostAddress(QHostAddress::AnyIPv6)
                                                          : QHostAddress(QHostAddress::AnyIPv4),
                                                port, ipv6Table)};
        table.readLine(); // column titles
        while (!table.atEnd()) {
            // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ..."
            const QList<QByteArray> fields = table.readLine().simplified().split(' ');
            constexpr char kListening[] = "0A";
            if (fields.size() < 10 || fields[3] != kListening)
                continue;
            if (endpoints.contains(QString::fromLatin1(fields[1]), Qt::CaseInsensitive))
                inodes.insert(fields[9]);
        }
    }
    return inodes;
}

// Whether the process holds one of these sockets among its open descriptors.
bool holdsSocket(qint64 pid, const QSet<QByteArray> &inodes)
{
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    const QStringList descriptors =
        QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &descriptor : descriptors) {
        char target[64];
        const ssize_t length = ::readlink(
            QFile::encodeName(folder + QLatin1Char('/') + descriptor).constData(), target, sizeof target);
        if (length <= 0 || size_t(length) >= sizeof target)
            continue;
        const QByteArray link(target, int(length));
        if (link.startsWith("socket:[") && link.endsWith(']') &&
            inodes.contains(link.mid(8, link.size() - 9)))
            return true;
    }
    return false;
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
    engine::EngineSupportFileManager catalogue;
    Paths paths{
        executableOrFound(catalogue.pathForApplicationFile(EngineCatalogueFile::SchedulerSTunnelPath)),
        catalogue.pathForApplicationFile(EngineCatalogueFile::SchedulerSTunnelConfName),
        catalogue.pathForApplicationFile(EngineCatalogueFile::SchedulerSTunnelPIDName),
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

QuarvelSSLTunnel::TunnelState &QuarvelSSLTunnel::state()
{
    static TunnelState *shared = new TunnelState; // lives for the whole process
    return *shared;
}

QuarvelSSLTunnel::Ports QuarvelSSLTunnel::ports(Kind kind)
{
    std::lock_guard lock(state().lock);
    return state().of(kind).ports;
}

Result<QString> QuarvelSSLTunnel::configurationText(const QString &serverAddress,
                                                    const QVariantMap &proxySettings, const QString &pidFile,
                                                    const QString &caFile, const Ports &ports)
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
        if (hasControlCharacter(value))
            return Result<QString>::failure(
                QStringLiteral("a server, proxy or file value holds a line break or control character"));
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
    return Result<QString>::success(text);
}

Result<bool> QuarvelSSLTunnel::launch(const QString &serverAddress, const QVariantMap &proxySettings,
                                      const Paths &paths, Kind kind)
{
    QString reason;
    const auto fail = [](const QString &why) { return Result<bool>::failure(why); };
    stop(kind);
    const Ports current = ports(kind);
    const Result<QString> text =
        configurationText(serverAddress, proxySettings, paths.pidFile, paths.caFile, current);
    if (!text)
        return fail(text.error());
    if (!makePrivateFolder(QFileInfo(paths.configuration).absolutePath(), &reason) ||
        !makePrivateFolder(QFileInfo(paths.pidFile).absolutePath(), &reason))
        return fail(reason);
    if (!SafeFile::replace(paths.configuration, text.value().toUtf8(), 0600, &reason))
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
    // Only a listener of the tunnel's own process is the tunnel: another program on the port would
    // be handed the account's storage connection, unverified.
    const auto heldByAnother = [&] {
        return QStringLiteral("its local port %1 is held by another program").arg(current.accept);
    };
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const bool ended = ProcessTable::hasEnded(pid);
        const QSet<QByteArray> listeners = listenersOf(current.accept);
        if (!ended && !listeners.isEmpty() && holdsSocket(pid, listeners))
            return Result<bool>::success(true);
        if (ended) {
            {
                std::lock_guard lock(state().lock);
                state().of(kind).pid = 0;
            }
            return fail(
                QStringLiteral("the tunnel program ended at once: ") +
                (listeners.isEmpty() ? QStringLiteral("its configuration was refused") : heldByAnother()));
        }
        if (waited.elapsed() >= wait.count()) {
            stop(kind);
            return fail(QStringLiteral("the tunnel program did not listen within %1 ms: ").arg(wait.count()) +
                        (listeners.isEmpty()
                             ? QStringLiteral("nothing listens on its local port %1").arg(current.accept)
                             : heldByAnother()));
        }
        QThread::msleep(20);
    }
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
