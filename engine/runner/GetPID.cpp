#include "engine/runner/GetPID.h"

#include "common/platform/ProcessTable.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>

#include <pwd.h>

namespace {
// TASK_COMM_LEN less its terminating zero.
constexpr size_t kKernelNameLength = 15;

QString accountName(uid_t uid)
{
    struct passwd entry {};
    struct passwd *found = nullptr;
    char buffer[4096];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || !found)
        return {};
    return QString::fromLocal8Bit(found->pw_name);
}
} // namespace

int GetAllPIDsForProcessName(const char *name, pid_t *pids, size_t capacity, size_t *count, int *systemError)
{
    if (!name || !*name || !pids || !count || capacity == 0)
        return kGetPIDMissingArgument;
    std::fill(pids, pids + capacity, pid_t(0));
    *count = 0;
    if (systemError)
        *systemError = 0;
    if (!QFileInfo(QStringLiteral("/proc/self")).exists()) {
        if (systemError)
            *systemError = ENOENT;
        return kGetPIDReadFailed;
    }
    const QByteArray wanted = QByteArray(name).left(kKernelNameLength);
    for (qint64 pid : ProcessTable::processIds()) {
        const auto entry = ProcessTable::entry(pid);
        if (!entry || entry->pid <= 0 || entry->name.toLocal8Bit().left(kKernelNameLength) != wanted)
            continue;
        if (*count >= capacity)
            return kGetPIDArrayTooSmall;
        pids[(*count)++] = pid_t(entry->pid);
    }
    return *count > 0 ? kGetPIDFound : kGetPIDNoMatch;
}

pid_t GetPIDForProcessName(const char *name)
{
    pid_t pid = 0;
    size_t count = 0;
    const int status = GetAllPIDsForProcessName(name, &pid, 1, &count, nullptr);
    return status == kGetPIDFound && count == 1 ? pid : -1;
}

int processIDsForUserName(const QString &executableName, const QString &userName)
{
    int matches = 0;
    for (qint64 pid : ProcessTable::processIds()) {
        const auto entry = ProcessTable::entry(pid);
        if (!entry || entry->executable.isEmpty())
            continue;
        if (QFileInfo(entry->executable).fileName() != executableName)
            continue;
        if (accountName(entry->uid) == userName)
            ++matches;
    }
    return matches;
}
