#pragma once

#include "common/platform/Result.h"
#include "common/utility/EngineLineDecoder.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include <sys/types.h>

class QSocketNotifier;
class QTimer;
class QVRProcessLibController;

// Runs one child process with its standard input, output and error on pipes (the transfer engine
// of the cleanups: their deletions and the cleanup database's rebuild), reads both output pipes as
// data arrives and hands complete output lines, error text and the end of the run to its
// controller. It also keeps the byte counters its controller reads and writes during a transfer.
// The child runs as a profile's user and is killed when the thread that started it ends (the
// engine's death included). What it writes is bounded: a line longer than kLineBytes is dropped,
// and past kBytesPerStream of one stream the rest goes unread and the child is ended.
//
// Reads and the end of the child are handled on the event loop of the thread that called
// startProcess(), which must run one; the end of the run is reported a second after the child has
// ended and both pipes are closed, on the main thread when the application runs one.
class QVRProcessLib {
public:
    static constexpr qsizetype kLineBytes = 256 * 1024;
    static constexpr qint64 kBytesPerStream = qint64(1) << 30;

    explicit QVRProcessLib(QVRProcessLibController *controller);
    ~QVRProcessLib();
    QVRProcessLib(const QVRProcessLib &) = delete;
    QVRProcessLib &operator=(const QVRProcessLib &) = delete;

    // Element 0 is the executable, the rest its arguments.
    void setArguments(const QStringList &arguments) { mArguments = arguments; }
    QStringList arguments() const { return mArguments; }
    // The child's complete environment; without one it inherits the process's.
    void setEnvironment(const QMap<QString, QString> &environment);
    void setWorkingDirectory(const QString &folder) { mWorkingDirectory = folder; }
    // The profile whose user the child runs as (groups, group and user id; nothing of root's
    // rights). A run without a profile, or for one the machine does not know, fails to start.
    void setProfile(const QString &profile) { mProfile = profile; }
    // False during a run: that run's end is not reported. Every start sets it again.
    void setFinishCall(bool shouldCall) { mShouldCallFinish = shouldCall; }

    double cumulativeSizeForSession() const { return mCumulativeSizeForSession; }
    void setCumulativeSizeForSession(double value) { mCumulativeSizeForSession = value; }
    double cumulativeSizeTillPrevSession() const { return mCumulativeSizeTillPrevSession; }
    void setCumulativeSizeTillPrevSession(double value) { mCumulativeSizeTillPrevSession = value; }
    double cumalativeIncrimaentalSkipSize() const { return mCumalativeIncrimaentalSkipSize; }
    void setCumalativeIncrimaentalSkipSize(double value) { mCumalativeIncrimaentalSkipSize = value; }
    double cumulativeIncrimaentalSkipSizeTillPrevSession() const
    {
        return mCumulativeIncrimaentalSkipSizeTillPrevSession;
    }
    void SetCumulativeIncrimaentalSkipSizeTillPrevSession(double value)
    {
        mCumulativeIncrimaentalSkipSizeTillPrevSession = value;
    }
    bool IsOperationIsRunning() const { return mIsProcessingStage; }
    void SetIsOperationIsRunning(bool running) { mIsProcessingStage = running; }

    // Starts a run and returns at once.
    void startProcess();
    bool isRunning() const;
    // 0 while the child runs or once the run's handle is gone; else its exit status (128 plus the
    // signal for a child ended by a signal).
    int terminationStatus() const;
    // On the starting thread: turns its event loop until the child has ended and both streams
    // are read to their end (every output line has reached the controller).
    void waitUntilDone();
    // From any thread: kills the child; the run ends through its normal completion.
    void stopProcess();
    void stopProcessForRestore() { stopProcess(); }
    pid_t processId() const { return mProcessId; }

private:
    struct Stream;

    bool openPipes(int stdinPipe[2], int stdoutPipe[2], int stderrPipe[2]);
    // The child started on the pipes, or why it was not.
    Result<bool> launch(int stdinPipe[2], int stdoutPipe[2], int stderrPipe[2]);
    void readStream(Stream &stream);
    void childEnded();
    void completeIfDone();
    void complete();
    void reportFinishLater();
    void failLaunch(const QString &reason);
    void closeDescriptors();

    QVRProcessLibController *mController = nullptr;
    QStringList mArguments;
    QMap<QString, QString> mEnvironment;
    bool mHasEnvironment = false;
    QString mWorkingDirectory;
    std::optional<QString> mProfile;

    std::unique_ptr<Stream> mStdout;
    std::unique_ptr<Stream> mStderr;
    int mStdinHandle = -1;
    int mPidFd = -1;
    std::unique_ptr<QSocketNotifier> mExitNotifier;
    std::unique_ptr<QTimer> mExitPoll;
    EngineLineDecoder mStreamSting;

    mutable std::mutex mChildLock;
    pid_t mProcessId = 0;
    bool mChildLive = false;
    bool mTaskDidTerminate = false;
    int mExitStatus = 0;
    bool mHoldsStatus = false;

    std::atomic<bool> mIsProcessingStage{false};
    std::atomic<bool> mShouldCallFinish{true};
    double mCumulativeSizeForSession = 0;
    double mCumulativeSizeTillPrevSession = 0;
    double mCumalativeIncrimaentalSkipSize = 0;
    double mCumulativeIncrimaentalSkipSizeTillPrevSession = 0;
    // Dropped with the runner, so a report still on its way finds it gone.
    std::shared_ptr<QVRProcessLib *> mAlive;
};
