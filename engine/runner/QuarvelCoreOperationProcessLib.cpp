#include "runner/QuarvelCoreOperationProcessLib.h"

#include "runner/QuarvelCoreOperationProcessLibProtocol.h"
#include "utility/ZPUtility.h"

#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;

int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    Q_UNUSED(pid);
    errno = ENOSYS;
    return -1;
#endif
}

int signalChild(int pidFd, pid_t pid)
{
#ifdef SYS_pidfd_send_signal
    if (pidFd >= 0)
        return int(::syscall(SYS_pidfd_send_signal, pidFd, SIGKILL, nullptr, 0));
#else
    Q_UNUSED(pidFd);
#endif
    return ::kill(pid, SIGKILL);
}

// Owned C strings for posix_spawn.
struct CStrings {
    std::vector<QByteArray> storage;
    std::vector<char *> pointers;
    char **data()
    {
        pointers.clear();
        for (QByteArray &s : storage)
            pointers.push_back(s.data());
        pointers.push_back(nullptr);
        return pointers.data();
    }
};
} // namespace

QuarvelCoreOperationProcessLib::QuarvelCoreOperationProcessLib(
    QuarvelCoreOperationProcessLibProtocol *controller)
    : mDelegate(controller)
{
}

QuarvelCoreOperationProcessLib::~QuarvelCoreOperationProcessLib()
{
    std::lock_guard lock(mChildLock);
    if (mChildLive) {
        // Only reached when a run was abandoned by an exception: no child outlives its runner.
        signalChild(mPidFd, mProcessId);
        int status = 0;
        ::waitpid(mProcessId, &status, 0);
    }
    if (mPidFd >= 0)
        ::close(mPidFd);
}

pid_t QuarvelCoreOperationProcessLib::processId() const
{
    std::lock_guard lock(mChildLock);
    return mProcessId;
}

bool QuarvelCoreOperationProcessLib::isRunning() const
{
    std::lock_guard lock(mChildLock);
    return mChildLive || mIsOperationRunning;
}

int QuarvelCoreOperationProcessLib::terminationStatus() const
{
    std::lock_guard lock(mChildLock);
    return mHoldsChild && !mChildLive ? mExitStatus : 0;
}

void QuarvelCoreOperationProcessLib::startProcess()
{
    mDidCompleteTask = false;
    mTaskDidTerminate = false;
    mIsOperationRunning = true;
    mOutput.clear();
    mErrors.clear();
    QString error;
    if (launch(&error))
        waitForExit();
    else if (!error.isEmpty() && mDelegate)
        mDelegate->taskDidReceiveError(error, this);
    mTaskDidTerminate = true;
    finalReads();
    completeTask();
}

bool QuarvelCoreOperationProcessLib::launch(QString *error)
{
    if (mArguments.isEmpty()) {
        *error = QStringLiteral("Failed to start the transfer engine: no executable given");
        return false;
    }
    CStrings argv;
    for (const QString &argument : mArguments)
        argv.storage.push_back(argument.toUtf8());
    CStrings envp;
    for (auto it = mEnvironment.cbegin(); it != mEnvironment.cend(); ++it)
        envp.storage.push_back((it.key() + QLatin1Char('=') + it.value()).toUtf8());
    const QByteArray executable = QFile::encodeName(mArguments.first());
    const QByteArray folder = QFile::encodeName(mWorkingDirectory);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    if (!folder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The engine's threads may block or ignore signals; the child starts with the defaults.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::lock_guard lock(mChildLock);
    // Checked under the lock that stopProcess() takes: a stop is either seen here or finds the
    // child alive and kills it.
    if (mStopRequested) {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        return false;
    }
    pid_t pid = 0;
    const int result =
        posix_spawn(&pid, executable.constData(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) {
        *error = QStringLiteral("Failed to start the transfer engine %1: %2")
                     .arg(mArguments.first(), QString::fromLocal8Bit(std::strerror(result)));
        return false;
    }
    if (mPidFd >= 0)
        ::close(mPidFd);
    mProcessId = pid;
    mPidFd = openPidFd(pid);
    mChildLive = true;
    mHoldsChild = true;
    mExitStatus = 0;
    return true;
}

bool QuarvelCoreOperationProcessLib::reapIfExited(bool block)
{
    std::lock_guard lock(mChildLock);
    if (!mChildLive)
        return true;
    int status = 0;
    pid_t done = 0;
    do {
        done = ::waitpid(mProcessId, &status, block ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == 0)
        return false;
    mChildLive = false;
    if (done < 0)
        mExitStatus = -1;
    else if (WIFEXITED(status))
        mExitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        mExitStatus = WTERMSIG(status);
    return true;
}

void QuarvelCoreOperationProcessLib::waitForExit()
{
    const auto interval = mTimings.readInterval;
    auto nextRead = Clock::now() + interval;
    int pidFd = -1;
    {
        std::lock_guard lock(mChildLock);
        pidFd = mPidFd;
    }
    for (;;) {
        const auto now = Clock::now();
        if (now >= nextRead) {
            readData();
            nextRead = std::max(nextRead + interval, Clock::now());
            continue;
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextRead - now);
        if (pidFd >= 0) {
            pollfd entry{pidFd, POLLIN, 0};
            const int ready = ::poll(&entry, 1, int(wait.count()) + 1);
            if (ready > 0 && reapIfExited(true))
                return;
            if (ready < 0 && errno != EINTR && reapIfExited(true))
                return;
        } else {
            if (reapIfExited(false))
                return;
            std::this_thread::sleep_for(std::min(wait, std::chrono::milliseconds(20)));
        }
    }
}

void QuarvelCoreOperationProcessLib::sleepUnlessCancelled()
{
    if (mDelegate && mDelegate->taskCancelledDuringExecution())
        return;
    std::this_thread::sleep_for(mTimings.settlePause);
}

void QuarvelCoreOperationProcessLib::finalReads()
{
    sleepUnlessCancelled();
    readData();
    // The error file's last line may lack its line end; it still has to be classified. The output
    // file's unfinished last line is a progress line cut short and is dropped.
    if (mErrors.hasRest() && mDelegate) {
        const QString rest = mErrors.takeRest();
        if (!rest.isEmpty())
            mDelegate->taskDidReceiveError(rest, this);
    }
}

void QuarvelCoreOperationProcessLib::readNew(std::unique_ptr<QFile> &file, const QString &path,
                                             QByteArray *bytes)
{
    if (!file) {
        if (path.isEmpty() || !QFileInfo::exists(path))
            return;
        auto opened = std::make_unique<QFile>(path);
        if (!opened->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return;
        file = std::move(opened);
    }
    *bytes = file->readAll();
}

void QuarvelCoreOperationProcessLib::readData()
{
    QByteArray errorBytes;
    readNew(mFileErrorHandle, mErrorDataFilePath, &errorBytes);
    const QString errorLines = mErrors.feed(errorBytes);
    if (!errorLines.isEmpty() && mDelegate)
        mDelegate->taskDidReceiveError(errorLines, this);

    QByteArray outputBytes;
    readNew(mFileHandle, mOutDataFilePath, &outputBytes);
    const QString outputLines = mOutput.feed(outputBytes);
    if (!outputLines.isEmpty() && mDelegate)
        mDelegate->taskDidReceiveData(outputLines, this);
}

void QuarvelCoreOperationProcessLib::completeTask()
{
    if (mDidCompleteTask.exchange(true))
        return;
    {
        std::lock_guard lock(mChildLock);
        mLastExitStatus = mHoldsChild ? mExitStatus : -1;
        mHoldsChild = false;
        mExitStatus = 0;
        if (mPidFd >= 0)
            ::close(mPidFd);
        mPidFd = -1;
    }
    mFileHandle.reset();
    mFileErrorHandle.reset();
    sleepUnlessCancelled();
    mArguments.clear();
    mTaskDidTerminate = false;
    mWorkingDirectory.clear();
    mOutput.clear();
    mErrors.clear();
    if (!ZPUtility::shouldRetainCoreOperationFiles()) {
        ZPUtility::removeFile(mOutDataFilePath);
        ZPUtility::removeFile(mErrorDataFilePath);
    }
    // Cleared only once the files are gone: a relaunch of the same list waits for this.
    mIsOperationRunning = false;
    if (mDelegate)
        mDelegate->taskDidFinishedForEngine(this);
}

void QuarvelCoreOperationProcessLib::stopProcess()
{
    std::lock_guard lock(mChildLock);
    mStopRequested = true;
    if (mChildLive)
        signalChild(mPidFd, mProcessId);
}
