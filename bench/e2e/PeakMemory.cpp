#include "bench/e2e/PeakMemory.h"

#include <QDir>
#include <QFile>

#include <chrono>

namespace {

QByteArray readProc(pid_t pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Resident {
    qint64 highWaterMark = 0;
    qint64 privateNow = 0; // anonymous pages: what the process itself holds, mapped files aside
};

Resident resident(pid_t pid)
{
    Resident figures;
    const auto kib = [](const QByteArray &line, qsizetype from) {
        return line.mid(from).trimmed().split(' ').value(0).toLongLong();
    };
    for (const QByteArray &line : readProc(pid, "status").split('\n')) {
        if (line.startsWith("VmHWM:"))
            figures.highWaterMark = kib(line, 6);
        else if (line.startsWith("RssAnon:"))
            figures.privateNow = kib(line, 8);
    }
    return figures;
}

// The parent and the command name from /proc/<pid>/stat ("pid (comm) state ppid ...").
bool parentAndCommand(pid_t pid, pid_t *parent, QByteArray *command)
{
    const QByteArray stat = readProc(pid, "stat");
    const qsizetype open = stat.indexOf('(');
    const qsizetype close = stat.lastIndexOf(')');
    if (open < 0 || close < open)
        return false;
    *command = stat.mid(open + 1, close - open - 1);
    const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
    if (rest.size() < 2)
        return false;
    *parent = pid_t(rest.at(1).toInt());
    return true;
}

} // namespace

PeakMemory::PeakMemory() : mThread([this] { loop(); }) {}

PeakMemory::~PeakMemory()
{
    mStop = true;
    mThread.join();
}

void PeakMemory::watch(pid_t pid, const QString &role)
{
    std::lock_guard lock(mLock);
    mProcesses.insert(pid, role);
}

void PeakMemory::watchChildren(pid_t parent, const QString &command, const QString &role,
                               const QString &argument)
{
    std::lock_guard lock(mLock);
    mChildren.append({parent, command, role, argument});
}

void PeakMemory::restart()
{
    std::lock_guard lock(mLock);
    mPeaks.clear();
    // "5" resets the process's peak resident size to its present one.
    for (auto it = mProcesses.cbegin(); it != mProcesses.cend(); ++it) {
        QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(it.key()));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
    }
}

QMap<QString, qint64> PeakMemory::peaks() const
{
    std::lock_guard lock(mLock);
    return mPeaks;
}

void PeakMemory::record(const QString &role, pid_t pid)
{
    const Resident figures = resident(pid);
    std::lock_guard lock(mLock);
    qint64 &peak = mPeaks[role];
    peak = qMax(peak, figures.highWaterMark);
    qint64 &privatePeak = mPeaks[role + kPrivateSuffix];
    privatePeak = qMax(privatePeak, figures.privateNow);
}

void PeakMemory::sample()
{
    QMap<pid_t, QString> processes;
    QList<ChildRule> children;
    {
        std::lock_guard lock(mLock);
        processes = mProcesses;
        children = mChildren;
    }
    for (auto it = processes.cbegin(); it != processes.cend(); ++it)
        record(it.value(), it.key());
    if (children.isEmpty())
        return;
    struct Seen {
        pid_t parent = 0;
        QByteArray command;
    };
    QMap<pid_t, Seen> all;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        Seen seen;
        if (number && parentAndCommand(pid, &seen.parent, &seen.command))
            all.insert(pid, seen);
    }
    // A child may be started through a helper process, so any descendant counts.
    const auto descendsFrom = [&all](pid_t pid, pid_t ancestor) {
        for (int depth = 0; depth < 8 && pid > 1; ++depth) {
            pid = all.value(pid).parent;
            if (pid == ancestor)
                return true;
        }
        return false;
    };
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        for (const ChildRule &rule : std::as_const(children)) {
            if (!it->command.startsWith(rule.command.toUtf8()) || !descendsFrom(it.key(), rule.parent))
                continue;
            if (!rule.argument.isEmpty() && !readProc(it.key(), "cmdline").contains(rule.argument.toUtf8()))
                continue;
            record(rule.role, it.key());
        }
    }
}

void PeakMemory::loop()
{
    while (!mStop) {
        sample();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
