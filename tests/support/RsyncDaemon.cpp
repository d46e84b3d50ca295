#include "tests/support/RsyncDaemon.h"

#include "tests/support/LoopbackPort.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(content) == content.size();
}

// What runs a program in a user namespace of its own that maps only the running user, the
// program keeping its capabilities there (the right to chroot among them).
const QStringList kOwnNamespace{QStringLiteral("--user"), QStringLiteral("--map-current-user"),
                                QStringLiteral("--keep-caps")};

QString unshareProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("unshare"));
}

} // namespace

QString RsyncDaemon::chrootUnavailable()
{
    if (::getuid() == 0)
        return {};
    // Asked once: whether the machine gives an ordinary user a namespace does not change.
    static const QString why = [] {
        const QString unshare = unshareProgram();
        if (unshare.isEmpty())
            return QStringLiteral("needs root, or unshare (util-linux) for a user namespace: rsync's daemon "
                                  "serves a list below a module's subfolder only when chrooted");
        QProcess probe;
        probe.start(unshare, kOwnNamespace + QStringList{QStringLiteral("true")});
        if (probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return QString();
        return QStringLiteral("needs root, or a user namespace this machine refuses (%1): rsync's daemon "
                              "serves a list below a module's subfolder only when chrooted")
            .arg(QString::fromLocal8Bit(probe.readAllStandardError()).trimmed());
    }();
    return why;
}

RsyncDaemon::Options RsyncDaemon::Options::writable()
{
    Options options;
    options.readOnly = false;
    options.chroot = chrootUnavailable().isEmpty();
    return options;
}

RsyncDaemon::~RsyncDaemon()
{
    stop();
}

bool RsyncDaemon::start(const QString &program, const QString &folder, const QString &module, Options options)
{
    QDir().mkpath(folder);
    const QString secrets = folder + QStringLiteral("/rsyncd.secrets");
    const QString configuration = folder + QStringLiteral("/rsyncd.conf");
    if (!writeFile(secrets, "carol:pw\n") || ::chmod(QFile::encodeName(secrets).constData(), 0600) != 0) {
        mError = QStringLiteral("cannot write ") + secrets;
        return false;
    }
    // Root's daemon serves as root, not as nobody. An ordinary user's serves as that user anyway,
    // and naming the ids would have it set its groups, which only root may.
    const QString ids = ::getuid() == 0 ? QStringLiteral("uid = 0\ngid = 0\n") : QString();
    QString text = QStringLiteral("use chroot = %1\n%2[zephane]\npath = %3\n"
                                  "read only = %4\nauth users = carol\nsecrets file = %5\n")
                       .arg(options.chroot ? QStringLiteral("yes") : QStringLiteral("no"), ids, module,
                            options.readOnly ? QStringLiteral("yes") : QStringLiteral("no"), secrets);
    for (auto it = options.otherModules.cbegin(); it != options.otherModules.cend(); ++it)
        text += QStringLiteral("[%1]\npath = %2\nread only = yes\nauth users = carol\nsecrets file = %3\n")
                    .arg(it.key(), it.value(), secrets);
    if (!writeFile(configuration, text.toUtf8())) {
        mError = QStringLiteral("cannot write ") + configuration;
        return false;
    }
    mPort = options.port != 0 ? options.port : LoopbackPort::unused();
    const QStringList arguments{QStringLiteral("--daemon"), QStringLiteral("--no-detach"),
                                QStringLiteral("--config=") + configuration, QStringLiteral("--address=127.0.0.1"),
                                QStringLiteral("--port=%1").arg(mPort)};
    // An ordinary user's daemon chroots from a namespace of its own; unshare execs it in place, so
    // the process stopped later is the daemon itself.
    if (options.chroot && ::getuid() != 0) {
        if (const QString why = chrootUnavailable(); !why.isEmpty()) {
            mError = why;
            return false;
        }
        mProcess.start(unshareProgram(), kOwnNamespace + QStringList{program} + arguments);
    } else {
        mProcess.start(program, arguments);
    }
    if (!mProcess.waitForStarted()) {
        mError = mProcess.errorString();
        return false;
    }
    if (!LoopbackPort::accepts(mPort)) {
        mError = QString::fromUtf8(mProcess.readAllStandardError());
        return false;
    }
    return true;
}

void RsyncDaemon::stop()
{
    if (mProcess.state() == QProcess::NotRunning)
        return;
    mProcess.kill();
    mProcess.waitForFinished();
}
