#include "bench/e2e/ProcessCpu.h"

#include <QFile>
#include <QList>

#include <unistd.h>

ProcessCpu ProcessCpu::of(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = file.readAll();
    // "pid (comm) state ppid ...": the command may hold spaces and parentheses, so count from the
    // last ")". utime, stime, cutime and cstime are fields 14 to 17, in clock ticks.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 15)
        return {};
    const double tick = double(::sysconf(_SC_CLK_TCK));
    const auto at = [&](int field) { return double(fields.at(field - 3).toLongLong()) / tick; };
    return {at(14) + at(15), at(16) + at(17), true};
}
