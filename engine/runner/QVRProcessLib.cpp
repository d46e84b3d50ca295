#include "engine/runner/QVRProcessLib.h"

#include "common/platform/ChildProcessSpawner.h"
#include "engine/runner/QVRProcessLibController.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr int kCompletionPauseMs = 20;
constexpr int kFinishReportDelayMs = 1000;
constexpr int kExitPollMs = 50;
constexpr qsizetype kReadTurnBytes = 1024 * 1024;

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

// How many bytes at the end of `bytes` start a UTF-8 character that a later read completes.
qsizetype incompleteUtf8Tail(const QByteArray &bytes)
{
    const qsizetype n = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= n; ++back) {
        const auto byte = static_cast<unsigned char>(bytes.at(n - back));
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for its lead
        qsizetype expected = 1;
        if ((byte & 0xE0) == 0xC0)
            expected = 2;
        else if ((byte & 0xF0) == 0xE0)
            expected = 3;
        else if ((byte & 0xF8) == 0xF0)
            expected = 4;
        return expected > back ? back : 0;
    }
    return 0;
}

void closeIfOpen(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}
} // namespace

struct QVRProcessLib::Stream {
    int fd = -1;
    bool ended = true;
    bool isError = false;
    std::unique_ptr<QSocketNotifier> notifier;
    qint64 taken = 0; // bytes read in this run
    // Error text: bytes of a character that the next read completes.
    QByteArray waiting;
};

QVRProcessLib::QVRProcessLib(QVRProcessLibController *controller)
    : mController(controller), mStdout(std::make_unique<Stream>()), mStderr(std::make_unique<Stream>()),
      mAlive(std::make_shared<QVRProcessLib *>(this))
{
    mStderr->isError = true;
}

QVRProcessLib::~QVRProcessLib()
{
    mAlive.reset();
    {
        std::lock_guard lock(mChildLock);
        if (mChildLive) {
            // No child outlives its runner.
            ::kill(mProcessId, SIGKILL);
            int status = 0;
            ::waitpid(mProcessId, &status, 0);
            mChildLive = false;
        }
    }
    mExitNotifier.reset();
    mExitPoll.reset();
    closeDescriptors();
}

void QVRProcessLib::setEnvironment(const QMap<QString, QString> &environment)
{
    mEnvironment = environment;
    mHasEnvironment = true;
}

void QVRProcessLib::startProcess()
{
    // The pipes are read by this thread's event loop; a thread not started by Qt (a cleanup's
    // worker) gets its dispatcher here, before the first notifier.
    if (!QAbstractEventDispatcher::instance())
        QEventLoop ensureDispatcher;
    mIsProcessingStage = true;
    mShouldCallFinish = true;
    {
        std::lock_guard lock(mChildLock);
        mTaskDidTerminate = false;
        mHoldsStatus = false;
        mExitStatus = 0;
    }
    int stdinPipe[2] = {-1, -1};
    int stdoutPipe[2] = {-1, -1};
    int stderrPipe[2] = {-1, -1};
    if (!openPipes(stdinPipe, stdoutPipe, stderrPipe))
        return;
    mCumulativeSizeForSession = 0;
    mStreamSting.clear();
    mStreamSting.setLineLimit(kLineBytes);
    if (const Result<bool> launched = launch(stdinPipe, stdoutPipe, stderrPipe); !launched) {
        for (int *fd :
             {&stdinPipe[0], &stdinPipe[1], &stdoutPipe[0], &stdoutPipe[1], &stderrPipe[0], &stderrPipe[1]})
            closeIfOpen(*fd);
        failLaunch(launched.error());
        return;
    }
    closeIfOpen(stdinPipe[0]);
    closeIfOpen(stdoutPipe[1]);
    closeIfOpen(stderrPipe[1]);
    mStdinHandle = stdinPipe[1];

    for (Stream *stream : {mStdout.get(), mStderr.get()}) {
        stream->fd = stream->isError ? stderrPipe[0] : stdoutPipe[0];
        ::fcntl(stream->fd, F_SETFL, ::fcntl(stream->fd, F_GETFL) | O_NONBLOCK);
        stream->ended = false;
        stream->taken = 0;
        stream->waiting.clear();
        stream->notifier = std::make_unique<QSocketNotifier>(stream->fd, QSocketNotifier::Read);
        QObject::connect(stream->notifier.get(), &QSocketNotifier::activated,
                         [this, stream] { readStream(*stream); });
    }

    mPidFd = openPidFd(mProcessId);
    if (mPidFd >= 0) {
        mExitNotifier = std::make_unique<QSocketNotifier>(mPidFd, QSocketNotifier::Read);
        QObject::connect(mExitNotifier.get(), &QSocketNotifier::activated, [this] { childEnded(); });
    } else {
        mExitPoll = std::make_unique<QTimer>();
        mExitPoll->setInterval(kExitPollMs);
        QObject::connect(mExitPoll.get(), &QTimer::timeout, [this] { childEnded(); });
        mExitPoll->start();
    }
}

bool QVRProcessLib::openPipes(int stdinPipe[2], int stdoutPipe[2], int stderrPipe[2])
{
    if (::pipe2(stdinPipe, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "AMShellWrapper - failed to create pipe for stdIn\n");
        return false;
    }
    if (::pipe2(stdoutPipe, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "ShellWrapper - failed to create pipe for stdOut\n");
        closeIfOpen(stdinPipe[0]);
        closeIfOpen(stdinPipe[1]);
        return false;
    }
    if (::pipe2(stderrPipe, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "ShellWrapper - failed to create pipe for stdErr\n");
        for (int *fd : {&stdinPipe[0], &stdinPipe[1], &stdoutPipe[0], &stdoutPipe[1]})
            closeIfOpen(*fd);
        return false;
    }
    return true;
}

Result<bool> QVRProcessLib::launch(int stdinPipe[2], int stdoutPipe[2], int stderrPipe[2])
{
    if (mArguments.isEmpty())
        return Result<bool>::failure(QStringLiteral("no executable given"));
    ChildSpawnOptions options;
    options.arguments = mArguments;
    if (mHasEnvironment)
        options.environment = mEnvironment;
    options.workingDirectory = mWorkingDirectory;
    options.standardInput = stdinPipe[0];
    options.standardOutput = stdoutPipe[1];
    options.standardError = stderrPipe[1];
    // Never as root: the child is the profile user's work.
    if (!mProfile)
        return Result<bool>::failure(QStringLiteral("no profile to run it as"));
    Result<ChildUser> user = ChildUser::forName(*mProfile);
    if (!user)
        return Result<bool>::failure(
            QStringLiteral("no user to run it as for the profile %1: %2").arg(*mProfile, user.error()));
    options.user = std::move(user.value());
    options.endsWithParent = true;
    std::lock_guard lock(mChildLock);
    const Result<pid_t> spawned = ChildProcessSpawner::spawn(options);
    if (!spawned)
        return Result<bool>::failure(spawned.error());
    mProcessId = spawned.value();
    mChildLive = true;
    return Result<bool>::success(true);
}

void QVRProcessLib::failLaunch(const QString &reason)
{
    // The controller waits for the end of every run it started, so a child that could not be
    // started still ends its run: with the reason as error text.
    if (mController)
        mController->getError(
            QStringLiteral("%1 could not be started: %2\n").arg(mArguments.value(0), reason), this);
    mIsProcessingStage = false;
    if (mShouldCallFinish)
        reportFinishLater();
}

void QVRProcessLib::readStream(Stream &stream)
{
    if (stream.ended || stream.fd < 0)
        return;
    QByteArray bytes;
    char buffer[65536];
    bool atEnd = false;
    for (;;) {
        const ssize_t n = ::read(stream.fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, n);
            // A fast writer is read in turns: the notifier calls again for the rest.
            if (bytes.size() >= kReadTurnBytes)
                break;
            continue;
        }
        if (n == 0)
            atEnd = true;
        else if (errno == EINTR)
            continue;
        else if (errno != EAGAIN && errno != EWOULDBLOCK)
            atEnd = true;
        break;
    }
    bool overLimit = false;
    if (bytes.size() > kBytesPerStream - stream.taken) {
        bytes.truncate(kBytesPerStream - stream.taken);
        overLimit = atEnd = true;
    }
    stream.taken += bytes.size();

    if (stream.isError) {
        QByteArray text = stream.waiting + bytes;
        stream.waiting.clear();
        if (!atEnd) {
            const qsizetype tail = incompleteUtf8Tail(text);
            stream.waiting = text.right(tail);
            text.chop(tail);
        }
        if (!text.isEmpty() && mController)
            mController->getError(EngineLineDecoder::decode(text), this);
    } else if (!bytes.isEmpty()) {
        const QString lines = mStreamSting.feed(bytes);
        if (!lines.isEmpty() && mController)
            mController->updateProgress(lines, this);
    }

    if (overLimit) {
        stopProcess();
        if (mController)
            mController->getError(
                QStringLiteral("%1 wrote more than %2 bytes to its %3; the rest was not read\n")
                    .arg(mArguments.value(0))
                    .arg(kBytesPerStream)
                    .arg(stream.isError ? QStringLiteral("errors") : QStringLiteral("output")),
                this);
    }
    if (atEnd) {
        stream.ended = true;
        stream.notifier.reset();
        closeIfOpen(stream.fd);
        completeIfDone();
    }
}

void QVRProcessLib::childEnded()
{
    {
        std::lock_guard lock(mChildLock);
        if (!mChildLive)
            return;
        int status = 0;
        const pid_t reaped = ::waitpid(mProcessId, &status, WNOHANG);
        if (reaped == 0 || (reaped < 0 && errno == EINTR))
            return;
        mChildLive = false;
        mTaskDidTerminate = true;
        mHoldsStatus = true;
        mExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    mExitNotifier.reset();
    mExitPoll.reset();
    closeIfOpen(mPidFd);
    completeIfDone();
}

void QVRProcessLib::completeIfDone()
{
    bool terminated = false;
    {
        std::lock_guard lock(mChildLock);
        terminated = mTaskDidTerminate;
    }
    if (!terminated || !mStdout->ended || !mStderr->ended)
        return;
    const std::weak_ptr<QVRProcessLib *> alive = mAlive;
    QTimer::singleShot(kCompletionPauseMs, [alive] {
        if (const auto self = alive.lock())
            (*self)->complete();
    });
}

void QVRProcessLib::complete()
{
    {
        std::lock_guard lock(mChildLock);
        if (!mTaskDidTerminate)
            return; // already completed
    }
    // What an earlier read left undelivered is an incomplete last line: it is not passed on.
    mStreamSting.clear();
    if (mShouldCallFinish)
        reportFinishLater();
    mIsProcessingStage = false;
    mArguments.clear();
    closeDescriptors();
    mWorkingDirectory.clear();
    std::lock_guard lock(mChildLock);
    mHoldsStatus = false;
    mTaskDidTerminate = false;
}

void QVRProcessLib::reportFinishLater()
{
    const std::weak_ptr<QVRProcessLib *> alive = mAlive;
    const auto report = [alive] {
        const auto self = alive.lock();
        if (self && (*self)->mController)
            (*self)->mController->processFinishedOfEngine(*self);
    };
    if (QCoreApplication *app = QCoreApplication::instance())
        QTimer::singleShot(kFinishReportDelayMs, app, report);
    else
        QTimer::singleShot(kFinishReportDelayMs, report);
}

void QVRProcessLib::closeDescriptors()
{
    for (Stream *stream : {mStdout.get(), mStderr.get()}) {
        stream->notifier.reset();
        closeIfOpen(stream->fd);
        stream->ended = true;
    }
    closeIfOpen(mStdinHandle);
    closeIfOpen(mPidFd);
}

bool QVRProcessLib::isRunning() const
{
    std::lock_guard lock(mChildLock);
    return mChildLive;
}

int QVRProcessLib::terminationStatus() const
{
    std::lock_guard lock(mChildLock);
    return mHoldsStatus ? mExitStatus : 0;
}

void QVRProcessLib::waitUntilDone()
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
        if (!isRunning() && mStdout->ended && mStderr->ended)
            loop.quit();
    });
    poll.start(10);
    if (isRunning() || !mStdout->ended || !mStderr->ended)
        loop.exec();
}

void QVRProcessLib::stopProcess()
{
    std::lock_guard lock(mChildLock);
    if (mChildLive && mProcessId > 0)
        ::kill(mProcessId, SIGKILL);
}
