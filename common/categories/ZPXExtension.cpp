#include "common/categories/ZPXExtension.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {
QString commandLine(const QString &pid)
{
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = f.readAll();
    bytes.replace('\0', ' ');
    return QString::fromUtf8(bytes).trimmed();
}
} // namespace

QList<qint64> getAllProcessIDsWithName(const QString &name)
{
    QList<qint64> pids;
    if (name.isEmpty())
        return pids;
    const qint64 self = getpid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QList<qint64> numbers;
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (ok && pid != 0 && pid != self && commandLine(entry).contains(name))
            numbers.append(pid);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

void killAllProcessesWithName(const QString &name)
{
    for (qint64 pid : getAllProcessIDsWithName(name))
        ::kill(pid_t(pid), SIGTERM);
}

QVariantMap executeAppleScriptFromFile(const QString &path)
{
    qWarning("Script %s not run: AppleScript is not available on this system", qPrintable(path));
    return {{QStringLiteral("NSAppleScriptErrorMessage"),
             QStringLiteral("AppleScript is not available on this system")},
            {QStringLiteral("NSAppleScriptErrorNumber"), -1}};
}
