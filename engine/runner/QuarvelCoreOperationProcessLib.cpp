#include "engine/runner/QuarvelCoreOperationProcessLib.h"

#include "common/account/ZPUtility.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/SafeFile.h"
#include "common/platform/SystemErrorText.h"
#include "common/platform/SystemLocations.h"
#include "engine/runner/PacingLedger.h"
#include "engine/runner/QuarvelCoreOperationProcessLibProtocol.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A descriptor closed when its scope ends.
struct ScopedDescriptor {
    int fd = -1;
    ScopedDescriptor() = default;
    ScopedDescriptor(const ScopedDescriptor &) = delete;
    ScopedDescriptor &operator=(const ScopedDescriptor &) = delete;
    ~ScopedDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};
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

// Wakes the read loop when a file grows. A file the engine has not made yet is
// waited for through its folder until it appears.
class FileGrowthWatch {
public:
    explicit FileGrowthWatch(const QStringList &paths) : mFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const QString &path : paths)
            if (!path.isEmpty())
                mFiles.append({QFile::encodeName(path), -1});
        arm();
    }
    ~FileGrowthWatch()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    FileGrowthWatch(const FileGrowthWatch &) = delete;
    FileGrowthWatch &operator=(const FileGrowthWatch &) = delete;

    // -1 when the system gave no watch: the loop then reads on its interval alone.
    int fd() const { return mFd; }

    // Takes what the kernel queued and watches files that appeared since.
    void drain()
    {
        char buffer[4096];
        while (::read(mFd, buffer, sizeof buffer) > 0) {
        }
        arm();
    }

private:
    struct File {
        QByteArray path;
        int watch;
    };

    void arm()
    {
        if (mFd < 0)
            return;
        QByteArray missingFolder;
        for (File &file : mFiles) {
            if (file.watch < 0)
                file.watch = ::inotify_add_watch(mFd, file.path.constData(), IN_MODIFY | IN_DONT_FOLLOW);
            if (file.watch < 0)
                missingFolder = QFile::encodeName(QFileInfo(QFile::decodeName(file.path)).absolutePath());
        }
        if (missingFolder.isEmpty() && mFolderWatch >= 0) {
            ::inotify_rm_watch(mFd, mFolderWatch);
            mFolderWatch = -1;
        } else if (!missingFolder.isEmpty() && mFolderWatch < 0) {
            mFolderWatch = ::inotify_add_watch(mFd, missingFolder.constData(), IN_CREATE | IN_MOVED_TO);
        }
    }

    int mFd;
    QList<File> mFiles;
    int mFolderWatch = -1;
};

} // namespace

QuarvelRunnerReadBudget QuarvelRunnerReadBudget::forList(qint64 files, qint64 bytes)
{
    const qint64 progressLines = std::max<qint64>(0, bytes) / kFileBytesPerProgressLine;
    files = std::max<qint64>(0, files);
    QuarvelRunnerReadBudget budget;
    budget.lines = kFloorLines + files * kLinesPerFile + progressLines;
    budget.bytes = kFloorBytes + files * kBytesPerFile + progressLines * kBytesPerProgressLine;
    return budget;
}

QuarvelRunnerReadBudget QuarvelRunnerReadBudget::forListWhenNeeded(qint64 files,
                                                                   std::function<qint64()> bytes)
{
    QuarvelRunnerReadBudget budget = forList(files, 0);
    budget.files = files;
    budget.fileBytes = std::move(bytes);
    return budget;
}

QuarvelRunnerReadBudget QuarvelRunnerReadBudget::widened() const
{
    return fileBytes ? forList(files, fileBytes()) : *this;
}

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
    mOutputFile.close();
    mErrorFile.close();
}

void QuarvelCoreOperationProcessLib::TailedFile::close()
{
    if (fd >= 0)
        ::close(fd);
    *this = TailedFile();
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
    mOutput.setLineLimit(mLimits.lineBytes);
    mErrors.setLineLimit(mLimits.lineBytes);
    mOutputFile.close();
    mErrorFile.close();
    mRunLines = 0;
    mRunBytes = 0;
    mOverBudget = false;
    // A stop before the start fails it without a reason: nothing is told then.
    if (const Result<bool> launched = launch(); launched)
        waitForExit();
    else if (!launched.error().isEmpty() && mDelegate)
        mDelegate->taskDidReceiveError(launched.error(), this);
    mTaskDidTerminate = true;
    finalReads();
    completeTask();
}

Result<bool> QuarvelCoreOperationProcessLib::launch()
{
    if (mArguments.isEmpty()) {
        return Result<bool>::failure(
            QStringLiteral("Failed to start the transfer engine: no executable given"));
    }
    std::optional<ChildUser> user;
    if (mProfile) {
        Result<ChildUser> found = ChildUser::forName(*mProfile);
        if (!found) {
            return Result<bool>::failure(
                QStringLiteral("Failed to start the transfer engine for the profile %1: %2")
                    .arg(*mProfile, found.error()));
        }
        user = std::move(found.value());
        // The child cannot make files in the root-owned run folder: its output and error files are
        // made for it.
        for (const QString &path : {mOutDataFilePath, mErrorDataFilePath}) {
            QString reason;
            if (!path.isEmpty() && !SafeFile::prepareFor(path, {user->uid, user->gid}, &reason)) {
                return Result<bool>::failure(QStringLiteral("Failed to start the transfer engine %1: %2")
                                                 .arg(mArguments.first(), reason));
            }
        }
    }
    // The output file as the child's standard output: opened without following a link, appended
    // to as the file-based reading expects; the descriptor goes with this call.
    ScopedDescriptor output;
    if (mOutputOnStandardOutput && !mOutDataFilePath.isEmpty()) {
        output.fd = ::open(QFile::encodeName(mOutDataFilePath).constData(),
                           O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (output.fd < 0) {
            return Result<bool>::failure(
                QStringLiteral(
                    "Failed to start the transfer engine %1: its output file %2 cannot be opened (%3)")
                    .arg(mArguments.first(), mOutDataFilePath, SystemErrorText::of(errno)));
        }
    }
    ChildSpawnOptions options;
    options.arguments = mArguments;
    options.environment = mEnvironment;
    // A run as the profile's user has that user's home, as a login gives it: the transfer engine
    // keeps what it learns of the user's files (their checksums) in the user's own cache folder.
    if (user && !options.environment->contains(QStringLiteral("HOME"))) {
        const QString home = SystemLocations::homeDirectoryForProfile(*mProfile);
        if (!home.isEmpty())
            options.environment->insert(QStringLiteral("HOME"), home);
    }
    options.workingDirectory = mWorkingDirectory;
    options.standardOutput = output.fd;
    options.user = std::move(user);
    // This thread waits for the child until it ends, so the child may go with it: a transfer never
    // outlives the engine.
    options.endsWithParent = true;

    std::lock_guard lock(mChildLock);
    // Checked under the lock that stopProcess() takes: a stop is either seen here or finds the
    // child alive and kills it.
    if (mStopRequested)
        return Result<bool>::failure(QString());
    const Result<pid_t> spawned = ChildProcessSpawner::spawn(options);
    if (!spawned) {
        return Result<bool>::failure(QStringLiteral("Failed to start the transfer engine %1: %2")
                                         .arg(mArguments.first(), spawned.error()));
    }
    if (mPidFd >= 0)
        ::close(mPidFd);
    mProcessId = spawned.value();
    mPidFd = openPidFd(mProcessId);
    mChildLive = true;
    mHoldsChild = true;
    mExitStatus = 0;
    mExitSignalled = false;
    mStalled = false;
    noteActivity();
    return Result<bool>::success(true);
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
    else if (WIFSIGNALED(status)) {
        mExitStatus = WTERMSIG(status);
        mExitSignalled = true;
    }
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
    // Only the output file wakes a read: error text is classified a read at a time, and a retry
    // is decided per read, so it keeps being read on the interval and at the end.
    std::optional<FileGrowthWatch> growth;
    // The output file holds more than one wake's reads: the loop reads on without waiting.
    bool backlog = false;
    if (mTimings.readOnGrowth) {
        growth.emplace(QStringList{mOutDataFilePath});
        // The child runs already: what it wrote before the watch was set wakes nothing.
        backlog = readOutput();
    }
    const int growthFd = growth ? growth->fd() : -1;
    // The engine writes its output a line at a time: growth is looked at again only a short gap
    // after the last read, so a burst of lines costs one wake, not one per line.
    auto growthQuietUntil = Clock::now();
    for (;;) {
        const auto now = Clock::now();
        if (now >= nextRead) {
            backlog = readData();
            endIfStalled();
            nextRead = std::max(nextRead + interval, Clock::now());
            continue;
        }
        const bool gap = now < growthQuietUntil;
        const auto wait = backlog ? std::chrono::milliseconds(-1)
                                  : std::chrono::duration_cast<std::chrono::milliseconds>(
                                        (gap ? std::min(nextRead, growthQuietUntil) : nextRead) - now);
        if (pidFd >= 0) {
            pollfd entries[2] = {{pidFd, POLLIN, 0}, {growthFd, POLLIN, 0}};
            const int ready = ::poll(entries, growthFd >= 0 && !gap ? 2 : 1, int(wait.count()) + 1);
            if (ready < 0 && errno != EINTR && reapIfExited(true))
                return;
            // The child's end comes first: its last text is read once, after the settle pause.
            if (ready > 0 && entries[0].revents != 0 && reapIfExited(true))
                return;
            if (ready > 0 && growthFd >= 0 && !gap && entries[1].revents != 0) {
                growth->drain();
                backlog = readOutput();
                growthQuietUntil = Clock::now() + mTimings.outputBatchGap;
            } else if (backlog) {
                backlog = readOutput();
            }
        } else {
            if (reapIfExited(false))
                return;
            if (backlog)
                backlog = readOutput();
            else
                std::this_thread::sleep_for(std::min(wait, std::chrono::milliseconds(20)));
        }
    }
}

void QuarvelCoreOperationProcessLib::noteActivity()
{
    mLastActivity = Clock::now();
    mQuietReported = false;
}

void QuarvelCoreOperationProcessLib::endIfStalled()
{
    if (mDelegate && mDelegate->taskMayBeQuiet())
        noteActivity();
    const auto quiet = Clock::now() - mLastActivity;
    if (quiet >= mTimings.quietNotice && !mQuietReported) {
        mQuietReported = true;
        if (mDelegate)
            mDelegate->taskHasBeenQuiet(std::chrono::duration_cast<std::chrono::seconds>(quiet));
    }
    if (quiet < mTimings.stallTimeout)
        return;
    std::lock_guard lock(mChildLock);
    if (!mChildLive || mStalled)
        return;
    // SIGKILL also ends a stopped child; the wait then reaps it as any other end.
    mStalled = true;
    signalChild(mPidFd, mProcessId);
}

void QuarvelCoreOperationProcessLib::sleepUnlessCancelled(std::chrono::milliseconds pause)
{
    if (mDelegate && mDelegate->taskCancelledDuringExecution())
        return;
    std::this_thread::sleep_for(pause);
}

void QuarvelCoreOperationProcessLib::finalReads()
{
    sleepUnlessCancelled(PacingLedger::note(PacingLedger::Kind::ExitSettle, mTimings.settlePause));
    // What both files still hold, up to the run's limits (an engine stop ends the reads).
    while (readData()) {
    }
    // The error file's last line may lack its line end; it still has to be classified. The output
    // file's unfinished last line is a progress line cut short and is dropped.
    if (mErrors.hasRest() && mDelegate) {
        const QString rest = mErrors.takeRest();
        if (!rest.isEmpty())
            mDelegate->taskDidReceiveError(rest, this);
    }
    reportDropped(mOutputFile, mOutDataFilePath, mOutput);
    reportDropped(mErrorFile, mErrorDataFilePath, mErrors);
}

QByteArrayView QuarvelCoreOperationProcessLib::readNew(TailedFile &file, const QString &path)
{
    if (file.unusable || path.isEmpty() || mOverBudget || engineStopping())
        return {};
    const auto trace = [](const QString &text) {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(text, true);
    };
    if (file.fd < 0) {
        // The child's user can write to the file: no link is followed, a fifo is not waited on and
        // only a regular file is read.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (errno != ENOENT) {
                file.unusable = true;
                trace(QStringLiteral("The transfer engine's file %1 is not read: %2")
                          .arg(path, SystemErrorText::of(errno)));
            }
            return {};
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            file.unusable = true;
            trace(QStringLiteral("The transfer engine's file %1 is not read: it is not a regular file").arg(path));
            return {};
        }
        file.fd = fd;
    }
    const qint64 room = mLimits.bytesPerFile - file.taken;
    if (room <= 0) {
        // Not read any more; a child that still writes is still active.
        struct stat info {};
        if (::fstat(file.fd, &info) == 0 && info.st_size != file.sizeAtLimit) {
            if (file.sizeAtLimit >= 0)
                noteActivity();
            file.sizeAtLimit = info.st_size;
        }
        return {};
    }
    if (file.buffer.size() != kReadChunk)
        file.buffer = QByteArray(kReadChunk, Qt::Uninitialized);
    ssize_t got = 0;
    do {
        got = ::read(file.fd, file.buffer.data(), size_t(std::min(room, kReadChunk)));
    } while (got < 0 && errno == EINTR);
    if (got <= 0)
        return {};
    file.taken += got;
    return QByteArrayView(file.buffer.constData(), qsizetype(got));
}

void QuarvelCoreOperationProcessLib::reportDropped(const TailedFile &file, const QString &path,
                                                   const EngineLineDecoder &decoder)
{
    const auto trace = [](const QString &text) {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(text, true);
    };
    struct stat info {};
    if (file.fd >= 0 && ::fstat(file.fd, &info) == 0 && info.st_size > file.taken)
        trace(QStringLiteral("The transfer engine's file %1 was read to %2 bytes; its other %3 bytes were not read%4")
                  .arg(path)
                  .arg(file.taken)
                  .arg(qint64(info.st_size) - file.taken)
                  .arg(engineStopping() ? QStringLiteral(" as the engine stops")
                       : mOverBudget    ? QStringLiteral(" (the run's read budget of %1 lines and %2 bytes was spent)")
                                           .arg(mBudget.lines)
                                           .arg(mBudget.bytes)
                                        : QStringLiteral(" (a run reads at most %1 bytes of it)").arg(mLimits.bytesPerFile)));
    if (decoder.droppedLines() > 0)
        trace(QStringLiteral("The transfer engine's file %1 had %2 line(s) longer than %3 bytes; they were dropped "
                             "(%4 bytes)")
                  .arg(path)
                  .arg(decoder.droppedLines())
                  .arg(mLimits.lineBytes)
                  .arg(decoder.droppedBytes()));
}

bool QuarvelCoreOperationProcessLib::readData()
{
    // Both files, the errors first; each is read whatever the other gave.
    const bool errorsLeft = readErrors();
    return readOutput() || errorsLeft;
}

bool QuarvelCoreOperationProcessLib::readErrors()
{
    return readLines(mErrorFile, mErrorDataFilePath, mErrors, &QuarvelCoreOperationProcessLibProtocol::taskDidReceiveError);
}

bool QuarvelCoreOperationProcessLib::readOutput()
{
    return readLines(mOutputFile, mOutDataFilePath, mOutput, &QuarvelCoreOperationProcessLibProtocol::taskDidReceiveData);
}

bool QuarvelCoreOperationProcessLib::readLines(TailedFile &file, const QString &path, EngineLineDecoder &decoder,
                                               Delivery deliver)
{
    // A long output (a search of many files) is handed on a chunk at a time, so its reader holds
    // one chunk's records at once rather than the whole output.
    for (int i = 0; i < kChunksPerWake; ++i) {
        const QByteArrayView read = readNew(file, path);
        if (read.isEmpty())
            return false;
        noteActivity();
        const QByteArrayView bytes = withinBudget(read);
        const QString lines = decoder.feed(bytes);
        if (!lines.isEmpty() && mDelegate)
            (mDelegate->*deliver)(lines, this);
        if (mOverBudget || read.size() < kReadChunk)
            return false;
    }
    return true;
}

QByteArrayView QuarvelCoreOperationProcessLib::withinBudget(QByteArrayView bytes)
{
    if (mBudget.lines < 0 && mBudget.bytes < 0)
        return bytes;
    qsizetype taken = 0;
    qint64 lines = 0;
    bool over = fitBudget(bytes, &taken, &lines);
    // Past what the files alone allow: their bytes are looked up now, once, and the read fitted
    // again to the wider budget.
    if (over && mBudget.canWiden()) {
        mBudget = mBudget.widened();
        over = fitBudget(bytes, &taken, &lines);
    }
    mRunLines += lines;
    mRunBytes += taken;
    if (!over)
        return bytes;
    mOverBudget = true;
    {
        std::lock_guard lock(mChildLock);
        if (mChildLive)
            signalChild(mPidFd, mProcessId);
    }
    return bytes.first(taken);
}

bool QuarvelCoreOperationProcessLib::fitBudget(QByteArrayView bytes, qsizetype *takenOut,
                                               qint64 *linesOut) const
{
    const qint64 linesLeft = mBudget.lines < 0 ? std::numeric_limits<qint64>::max() : mBudget.lines - mRunLines;
    const qint64 bytesLeft = mBudget.bytes < 0 ? std::numeric_limits<qint64>::max() : mBudget.bytes - mRunBytes;
    // Lines are counted as they end; what fits is taken up to the last line end within both.
    qsizetype taken = 0;
    qint64 lines = 0;
    const char *data = bytes.data();
    const qsizetype size = bytes.size();
    bool over = false;
    while (taken < size) {
        const void *end = std::memchr(data + taken, '\n', size_t(size - taken));
        if (!end) {
            if (size > bytesLeft)
                over = true;
            else
                taken = size;
            break;
        }
        const qsizetype next = qsizetype(static_cast<const char *>(end) - data) + 1;
        if (lines + 1 > linesLeft || next > bytesLeft) {
            over = true;
            break;
        }
        ++lines;
        taken = next;
    }
    *takenOut = taken;
    *linesOut = lines;
    return over;
}

void QuarvelCoreOperationProcessLib::completeTask()
{
    if (mDidCompleteTask.exchange(true))
        return;
    {
        std::lock_guard lock(mChildLock);
        mLastExitStatus = mHoldsChild ? mExitStatus : -1;
        mLastExitSignalled = mHoldsChild && mExitSignalled;
        mLastRunStalled = mHoldsChild && mStalled;
        mLastRunOverBudget = mOverBudget;
        mLastRunLines = mRunLines;
        mLastRunBytes = mRunBytes;
        mHoldsChild = false;
        mExitStatus = 0;
        if (mPidFd >= 0)
            ::close(mPidFd);
        mPidFd = -1;
    }
    mOutputFile.close();
    mErrorFile.close();
    sleepUnlessCancelled(PacingLedger::note(PacingLedger::Kind::Completion, mTimings.completionPause));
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
