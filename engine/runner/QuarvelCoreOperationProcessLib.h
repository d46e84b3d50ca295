#pragma once

#include "common/platform/ChildProcessSpawner.h"
#include "engine/runner/QuarvelEngineTimings.h"
#include "common/utility/EngineLineDecoder.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <sys/types.h>

class QuarvelCoreOperationProcessLibProtocol;

// How much of its output and error files one run reads. The child runs as the profile's user, who
// can write to both: each file is read up to `bytesPerFile` in a run and a line longer than
// `lineBytes` is dropped as it comes; what is left is counted and named in the daemon trace.
struct QuarvelRunnerReadLimits {
    qint64 bytesPerFile = qint64(1) << 30;
    qsizetype lineBytes = 256 * 1024;
};

// What one run may read of its two files together, in lines and in bytes, so that the time the
// engine spends on a run's text is bounded by what the run itself could write. Past either the
// rest goes unread and the child is ended. Negative: no budget beyond the per-file limits.
struct QuarvelRunnerReadBudget {
    qint64 lines = -1;
    qint64 bytes = -1;

    // What the transfer engine may write for a list of `files` files holding `bytes` bytes: a
    // few lines per file (its report, its errors, its retries), one progress line per 64 KiB of
    // its files (the engine reports progress per chunk of several times that), and a floor for
    // the run's own lines. A legitimate run stays far below; a user's file of lines does not.
    static QuarvelRunnerReadBudget forList(qint64 files, qint64 bytes);
    // The same, with the files' bytes looked up only when a run would go past what the files
    // alone allow: most runs (a backup with nothing to send) write a line or two a file and never
    // need them, and looking up every file of every list cost as much as the walk's own look.
    static QuarvelRunnerReadBudget forListWhenNeeded(qint64 files, std::function<qint64()> bytes);
    // Widened by the files' bytes, once; itself when they were counted already.
    QuarvelRunnerReadBudget widened() const;
    bool canWiden() const { return bool(fileBytes); }
    static constexpr qint64 kFloorLines = 10000;
    static constexpr qint64 kFloorBytes = qint64(16) << 20;
    static constexpr qint64 kLinesPerFile = 64;
    static constexpr qint64 kBytesPerFile = 64 * 1024;
    static constexpr qint64 kFileBytesPerProgressLine = 64 * 1024;
    static constexpr qint64 kBytesPerProgressLine = 4 * 1024;

    qint64 files = 0;
    std::function<qint64()> fileBytes;
};

// Runs one child process of the transfer engine for an engine operation. The engine writes to
// the files its command line names; while the child runs the runner reads what the output file
// gained as it grows, and both files once per read interval and as soon as the child ends; it
// hands complete output and error lines to its delegate, and ends
// every run with exactly one taskDidFinishedForEngine(). A run may be started again for a
// relaunch of the same list.
//
// The child gets exactly the arguments and the environment set here (nothing of the engine's own
// environment), /dev/null as its standard streams, and the working directory when one is set. With
// a child user it runs with that user's ids alone, and its output and error files are made for it
// before it starts.
// Everything except stopProcess() runs on the thread that calls startProcess().
class QuarvelCoreOperationProcessLib {
public:
    explicit QuarvelCoreOperationProcessLib(QuarvelCoreOperationProcessLibProtocol *controller);
    ~QuarvelCoreOperationProcessLib();
    QuarvelCoreOperationProcessLib(const QuarvelCoreOperationProcessLib &) = delete;
    QuarvelCoreOperationProcessLib &operator=(const QuarvelCoreOperationProcessLib &) = delete;

    QuarvelCoreOperationProcessLibProtocol *operationDelegate() const { return mDelegate; }
    void setOperationDelegate(QuarvelCoreOperationProcessLibProtocol *delegate) { mDelegate = delegate; }
    // Element 0 is the executable's path.
    QStringList arguments() const { return mArguments; }
    void setArguments(const QStringList &arguments) { mArguments = arguments; }
    // The child's complete environment.
    QMap<QString, QString> environment() const { return mEnvironment; }
    void setEnvironment(const QMap<QString, QString> &environment) { mEnvironment = environment; }
    QString workingDirectory() const { return mWorkingDirectory; }
    void setWorkingDirectory(const QString &folder) { mWorkingDirectory = folder; }
    QString outDataFilePath() const { return mOutDataFilePath; }
    void setOutDataFilePath(const QString &path) { mOutDataFilePath = path; }
    QString errorDataFilePath() const { return mErrorDataFilePath; }
    void setErrorDataFilePath(const QString &path) { mErrorDataFilePath = path; }
    // The engine writes its lines to standard output (it takes no output-file argument): they are
    // gathered into the output file and read from there like any engine's.
    void setOutputOnStandardOutput(bool on) { mOutputOnStandardOutput = on; }
    void setTimings(const QuarvelEngineTimings &timings) { mTimings = timings; }
    // The profile whose user the child runs as. A run for a profile the machine does not know (or
    // an empty one) fails; only a runner never given a profile keeps the engine's own ids.
    void setProfile(const QString &profile) { mProfile = profile; }
    // What each following run may read of both files together; none by default.
    void setReadBudget(const QuarvelRunnerReadBudget &budget) { mBudget = budget; }
    // The budget as the last run left it (widened by its files' bytes when it needed them).
    const QuarvelRunnerReadBudget &readBudget() const { return mBudget; }

    // Process id of the last child launched; 0 before the first launch.
    pid_t processId() const;
    bool isOperationRunning() const { return mIsOperationRunning; }
    bool taskDidTerminate() const { return mTaskDidTerminate; }

    // Runs the child and returns once the run has ended and taskDidFinishedForEngine() has
    // returned.
    void startProcess();
    // From any thread: kills the child this runner started while it is alive. A stop that comes
    // before the launch keeps the child from being started at all: the run then ends at once, on
    // its own thread, as every run does.
    void stopProcess();
    bool isRunning() const;
    // The child's exit status (the signal number after a signal) from its exit to the end of the
    // run; 0 while it runs or when the runner holds none.
    int terminationStatus() const;
    // The exit status of the last run, kept after its end; -1 when its child never started.
    int lastTerminationStatus() const { return mLastExitStatus; }
    // Whether the last run's child was ended by a signal (its status then is the signal number).
    bool lastRunWasSignalled() const { return mLastExitSignalled; }
    // Whether the last run's child was ended here for writing nothing for the stall timeout.
    bool lastRunStalled() const { return mLastRunStalled; }
    // Whether the last run's files held more than its read budget: the rest went unread and the
    // child was ended.
    bool lastRunOverBudget() const { return mLastRunOverBudget; }
    // Lines and bytes of both files the last run handed on (within its budget).
    qint64 lastRunLinesRead() const { return mLastRunLines; }
    qint64 lastRunBytesRead() const { return mLastRunBytes; }
    // One read of both files; true when either has more to read at once.
    bool readData();

    // The engine is stopping (a stop signal): every runner stops reading at once, leaving the
    // rest of its files unread, so no run holds the engine's end. Safe in a signal handler.
    static void endReadsForEngineStop() { sEngineStopping.store(true); }
    // Reads as usual again (a new engine in the same process: tests).
    static void resumeReadsAfterEngineStop() { sEngineStopping.store(false); }
    static bool engineStopping() { return sEngineStopping.load(); }

private:
    Result<bool> launch();
    void waitForExit();
    void endIfStalled();
    // Output or error text came (or silence is expected): the quiet spell starts again.
    void noteActivity();
    bool reapIfExited(bool block);
    void finalReads();
    // Each answers whether its file holds more than it read this time.
    bool readErrors();
    bool readOutput();
    void completeTask();
    void sleepUnlessCancelled(std::chrono::milliseconds pause);
    // Bytes read from an output file at once, and reads of one file in one wake while the child
    // runs (the loop comes back at once for the rest).
    static constexpr qint64 kReadChunk = 1 << 20;
    static constexpr int kChunksPerWake = 8;

    // One of the two files as this run reads it.
    struct TailedFile {
        int fd = -1;
        bool unusable = false; // not a regular file: never read
        qint64 taken = 0;      // bytes read this run
        qint64 sizeAtLimit = -1;
        QByteArray buffer; // one chunk, kept for the run
        void close();
    };
    // The next bytes of the file, opened on first use; empty when none are left to read. Growth
    // past the run's limit still counts as the child's activity.
    QByteArrayView readNew(TailedFile &file, const QString &path);
    using Delivery = void (QuarvelCoreOperationProcessLibProtocol::*)(const QString &, QuarvelCoreOperationProcessLib *);
    // Up to a wake's chunks of the file, their whole lines handed to the delegate.
    bool readLines(TailedFile &file, const QString &path, EngineLineDecoder &decoder, Delivery deliver);
    // The part of a read the run's budget still takes (up to a line end); past it the run is
    // over budget and its child is ended.
    QByteArrayView withinBudget(QByteArrayView bytes);
    // Whether `bytes` go past the budget left; what fits (up to a line end) and its lines.
    bool fitBudget(QByteArrayView bytes, qsizetype *taken, qint64 *lines) const;
    // The daemon-trace lines of what a file's reads left out this run.
    void reportDropped(const TailedFile &file, const QString &path, const EngineLineDecoder &decoder);

    QuarvelCoreOperationProcessLibProtocol *mDelegate = nullptr;
    QStringList mArguments;
    QMap<QString, QString> mEnvironment;
    QString mWorkingDirectory;
    QString mOutDataFilePath;
    QString mErrorDataFilePath;
    bool mOutputOnStandardOutput = false;
    QuarvelEngineTimings mTimings;
    std::optional<QString> mProfile;

    const QuarvelRunnerReadLimits mLimits;
    QuarvelRunnerReadBudget mBudget;
    qint64 mRunLines = 0;
    qint64 mRunBytes = 0;
    bool mOverBudget = false;
    std::atomic<bool> mLastRunOverBudget{false};
    std::atomic<qint64> mLastRunLines{0};
    std::atomic<qint64> mLastRunBytes{0};
    TailedFile mOutputFile;
    TailedFile mErrorFile;
    EngineLineDecoder mOutput;
    EngineLineDecoder mErrors;

    // The child: a live child is signalled and reaped only under the lock, so a stop can never
    // reach a process id the system has given to another process.
    mutable std::mutex mChildLock;
    pid_t mProcessId = 0;
    int mPidFd = -1;
    bool mChildLive = false;
    bool mHoldsChild = false;
    int mExitStatus = 0;
    std::atomic<int> mLastExitStatus{0};
    bool mStopRequested = false;
    bool mExitSignalled = false;
    bool mStalled = false;
    std::atomic<bool> mLastExitSignalled{false};
    std::atomic<bool> mLastRunStalled{false};
    std::chrono::steady_clock::time_point mLastActivity;
    bool mQuietReported = false; // the current quiet spell was reported

    std::atomic<bool> mIsOperationRunning{false};
    std::atomic<bool> mTaskDidTerminate{false};
    std::atomic<bool> mDidCompleteTask{false};
    static inline std::atomic<bool> sEngineStopping{false};
};
