#include "common/platform/ProcessTable.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex gNotedMutex;
QHash<qint64, quint64> gNoted; // process id -> start time

QByteArray readProcFile(qint64 pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

QList<qint64> ProcessTable::processIds()
{
    QList<qint64> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : entries) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (ok && pid > 0)
            pids.append(pid);
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::optional<ProcessTable::Entry> ProcessTable::entry(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    const QByteArray stat = readProcFile(pid, "stat");
    // "pid (name) state ppid ...": the name may hold blanks and parentheses, so cut at the last ")".
    const qsizetype open = stat.indexOf('(');
    const qsizetype close = stat.lastIndexOf(')');
    if (open < 0 || close < open)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 20)
        return std::nullopt;
    Entry e;
    e.pid = pid;
    e.name = QString::fromUtf8(stat.mid(open + 1, close - open - 1));
    e.state = fields.at(0).isEmpty() ? '?' : fields.at(0).at(0);
    e.parent = fields.at(1).toLongLong();
    e.startTime = fields.at(19).toULongLong();
    struct stat st {};
    if (::stat(QStringLiteral("/proc/%1").arg(pid).toLocal8Bit().constData(), &st) == 0)
        e.uid = st.st_uid;
    e.executable = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    const QByteArray cmdline = readProcFile(pid, "cmdline");
    for (const QByteArray &argument : cmdline.split('\0'))
        e.arguments.append(QString::fromUtf8(argument));
    if (!e.arguments.isEmpty() && e.arguments.last().isEmpty())
        e.arguments.removeLast();
    return e;
}

void ProcessTable::noteStarted(qint64 pid)
{
    const auto e = entry(pid);
    if (!e)
        return;
    std::lock_guard lock(gNotedMutex);
    gNoted.insert(pid, e->startTime);
}

bool ProcessTable::isStartedByThisProgram(qint64 pid)
{
    const auto e = entry(pid);
    if (!e)
        return false;
    {
        std::lock_guard lock(gNotedMutex);
        const auto it = gNoted.constFind(pid);
        if (it != gNoted.cend() && it.value() == e->startTime)
            return true;
    }
    const qint64 self = ::getpid();
    qint64 parent = e->parent;
    // Walk up to init; the depth bound guards against a table that changes under us.
    for (int depth = 0; parent > 1 && depth < 4096; ++depth) {
        if (parent == self)
            return true;
        const auto up = entry(parent);
        if (!up)
            return false;
        parent = up->parent;
    }
    return false;
}

bool ProcessTable::hasEnded(qint64 pid)
{
    const auto e = entry(pid);
    return !e || e->state == 'Z' || e->state == 'X';
}
