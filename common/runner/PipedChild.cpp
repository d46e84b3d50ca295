#include "common/runner/PipedChild.h"

#include "common/platform/SystemErrorText.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

PipedChild::~PipedChild()
{
    closeAll();
}

void PipedChild::closeAll()
{
    std::lock_guard lock(mLock);
    for (int *fd : {&mPidFd, &mOut, &mErr}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

bool PipedChild::start(const ChildSpawnOptions &given, QString *error)
{
    closeAll();
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        if (error)
            *error = QStringLiteral("pipes could not be made: %1").arg(SystemErrorText::of(errno));
        for (int fd : {out[0], out[1], err[0], err[1]})
            if (fd >= 0)
                ::close(fd);
        return false;
    }
    ChildSpawnOptions options = given;
    options.standardOutput = out[1];
    options.standardError = err[1];
    const Result<pid_t> spawned = ChildProcessSpawner::spawn(options);
    ::close(out[1]);
    ::close(err[1]);
    if (!spawned) {
        ::close(out[0]);
        ::close(err[0]);
        if (error)
            *error = spawned.error();
        return false;
    }
    std::lock_guard lock(mLock);
    mPid = spawned.value();
    mReaped = false;
    mOut = out[0];
    mErr = err[0];
#ifdef SYS_pidfd_open
    mPidFd = int(::syscall(SYS_pidfd_open, mPid, 0));
#endif
    return true;
}

bool PipedChild::running() const
{
    std::lock_guard lock(mLock);
    return !mReaped;
}

void PipedChild::signal(int signalNumber)
{
    std::lock_guard lock(mLock);
    if (mReaped)
        return;
#ifdef SYS_pidfd_send_signal
    if (mPidFd >= 0) {
        ::syscall(SYS_pidfd_send_signal, mPidFd, signalNumber, nullptr, 0);
        return;
    }
#endif
    // Without a pidfd the lock still keeps the reaping from passing between check and signal.
    ::kill(mPid, signalNumber);
}

int PipedChild::readToEndAndWait(const std::function<void(const QByteArray &, bool)> &chunk)
{
    int out;
    int err;
    {
        std::lock_guard lock(mLock);
        out = mOut;
        err = mErr;
    }
    // Reads of at most 16 KiB: a background listing is cut into files close to their threshold.
    QByteArray buffer(16 * 1024, Qt::Uninitialized);
    while (out >= 0 || err >= 0) {
        pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            int &fd = i == 0 ? out : err;
            if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t got = ::read(fd, buffer.data(), size_t(buffer.size()));
            if (got > 0) {
                if (chunk)
                    chunk(QByteArray(buffer.constData(), got), i == 1);
            } else if (got == 0 || errno != EINTR) {
                fd = -1; // its end; closed below
            }
        }
    }
    int status = 0;
    pid_t pid;
    {
        std::lock_guard lock(mLock);
        pid = mPid;
    }
    // Waited for without reaping first, then reaped under the lock a signal takes: no signal
    // can pass between the two and reach a process that took over the number.
    siginfo_t info{};
    while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard lock(mLock);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        mReaped = true;
    }
    closeAll();
    return status;
}
