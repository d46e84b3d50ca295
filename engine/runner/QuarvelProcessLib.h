#pragma once

#include "common/runner/EngineRelaunchRule.h"
#include "engine/runner/QuarvelCoreOperationProcessLibProtocol.h"
#include "engine/runner/QuarvelEngineTimings.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QObject;
class QuarvelCoreOperationProcessLib;
class QuarvelProcessLib;

// What a file-based run tells its controller, on the thread that started the run.
class QuarvelProcessLibController {
public:
    virtual ~QuarvelProcessLibController() = default;
    // Complete output lines, joined with "\n" and followed by one "\n".
    virtual void updateProgress(const QString &text, QuarvelProcessLib &runner) = 0;
    // Error text that does not report a failure to reach the server.
    virtual void getError(const QString &text, QuarvelProcessLib &runner) = 0;
    // The run, relaunches included, has ended.
    virtual void processFinishedOfEngine(QuarvelProcessLib &runner) = 0;
    virtual void processStartedOfEngine(QuarvelProcessLib &runner) { (void)runner; }
    // Told when a stop finds no child to end.
    virtual void cleanUpSection() {}
};

// Runs one child process of the transfer engine for a controller outside the engine pool (the
// version restore of one file, searches, downloads): the child runs on a thread of its own, its
// output and error files ("--o=", "--e=") are read as they grow, and the caller is not blocked.
// When the error text reports a name-resolution or network failure the runner starts the engine
// again by itself, at most three times in its life, on the alternative port and (after a
// name-resolution failure) the server's address (EngineRelaunchRule); such text never reaches
// the controller. The output, error and argument files are removed after every run.
//
// Every call-back, the end and a relaunch run on the event loop of the thread that called
// startProcess(), which must run one.
class QuarvelProcessLib : private QuarvelCoreOperationProcessLibProtocol {
public:
    explicit QuarvelProcessLib(QuarvelProcessLibController *controller);
    ~QuarvelProcessLib() override;
    QuarvelProcessLib(const QuarvelProcessLib &) = delete;
    QuarvelProcessLib &operator=(const QuarvelProcessLib &) = delete;

    // Element 0 is the executable, the rest the engine's arguments (in UTF-8 command mode the
    // last is the argument file's path).
    void setArguments(const QStringList &arguments);
    QStringList arguments() const;
    // The child's complete environment (empty unless set).
    void setEnvironment(const QMap<QString, QString> &environment) { mEnvironment = environment; }
    void setWorkingDirectory(const QString &folder) { mWorkingDirectory = folder; }
    // The profile whose user the child runs as.
    void setProfile(const QString &profile) { mProfile = profile; }
    void setOutDataText(const QString &path) { mOutDataFilePath = path; }
    void setErrorDataText(const QString &path) { mErrorDataFilePath = path; }
    void setArgDataText(const QString &path) { mArgDataFilePath = path; }
    // The engine writes its lines to standard output: they are gathered into the output file.
    void setOutputOnStandardOutput(bool on) { mOutputOnStandardOutput = on; }
    // A null value is ignored.
    void setServerName(const QString &name);
    void setServerIP(const QString &address);
    // The signed-in account's port number.
    void setAccountPort(const QString &port) { mAccountPort = port; }
    void setIsUtf8Commnd(bool utf8) { mIsUtf8CommandArg = utf8; }
    void setIsCancelled(bool cancelled) { mIsCancelled = cancelled; }
    // False during a run: its end is not reported. Every start sets it again.
    void setFinishCall(bool shouldCall) { mShouldCallFinish = shouldCall; }
    void setTimings(const QuarvelEngineTimings &timings) { mTimings = timings; }
    // The pause after the end before the report (1 s; tests shorten it). A cancelled run reports at once.
    void setFinishDelay(std::chrono::milliseconds delay) { mFinishDelay = delay; }

    double cumulativeSizeForSession() const { return mCumulativeSizeForSession; }
    void setCumulativeSizeForSession(double value) { mCumulativeSizeForSession = value; }
    double cumulativeSizeTillPrevSession() const { return mCumulativeSizeTillPrevSession; }
    void setCumulativeSizeTillPrevSession(double value) { mCumulativeSizeTillPrevSession = value; }
    double cumalativeIncrimaentalSkipSize() const { return mCumalativeIncrimaentalSkipSize; }
    void setCumalativeIncrimaentalSkipSize(double value) { mCumalativeIncrimaentalSkipSize = value; }
    double cumulativeIncrimaentalSkipSizeTillPrevSession() const { return mSkipSizeTillPrevSession; }
    void SetCumulativeIncrimaentalSkipSizeTillPrevSession(double value) { mSkipSizeTillPrevSession = value; }
    bool IsOperationIsRunning() const { return mIsProcessingStage; }
    void SetIsOperationIsRunning(bool running) { mIsProcessingStage = running; }

    // Starts a run and returns at once.
    void startProcess();
    bool isRunning() const;
    // 0 while the child runs or when none ran; else the last exit status.
    int terminationStatus() const;
    // Blocks until the current child has ended (not its report).
    void waitUntilExit();
    // Ends the child; the end follows as usual (at once and without relaunch when cancelled).
    void stopProcess();
    void stopProcessForRestore() { stopProcess(); }
    // The same without telling the controller when nothing runs.
    void stopProcessForDedup();
    // Pausing is not offered: the engine keeps running.
    void pause(bool paused) { (void)paused; }
    qint32 retryCount() const { return mRetryCount; }

private:
    friend class QuarvelProcessLibTestAccess;
    // The pool runner's reports, on the launching thread.
    void taskDidReceiveData(const QString &text, QuarvelCoreOperationProcessLib *runner) override;
    void taskDidReceiveError(const QString &text, QuarvelCoreOperationProcessLib *runner) override;
    void taskDidFinishedForEngine(QuarvelCoreOperationProcessLib *runner) override;
    bool taskCancelledDuringExecution() override { return mIsCancelled; }

    void post(std::function<void()> work);
    void complete(quint64 generation);
    void removeRunFiles() const;
    void joinLauncher();

    QuarvelProcessLibController *mController;
    QStringList mArguments;
    QMap<QString, QString> mEnvironment;
    QString mWorkingDirectory;
    std::optional<QString> mProfile;
    QString mOutDataFilePath;
    QString mErrorDataFilePath;
    QString mArgDataFilePath;
    QString mServerName;
    QString mServerIP;
    QString mAccountPort;
    bool mIsUtf8CommandArg = false;
    bool mOutputOnStandardOutput = false;
    std::atomic<bool> mIsCancelled{false};
    std::atomic<bool> mShouldCallFinish{true};
    QuarvelEngineTimings mTimings;
    std::chrono::milliseconds mFinishDelay{1000};

    double mCumulativeSizeForSession = 0;
    double mCumulativeSizeTillPrevSession = 0;
    double mCumalativeIncrimaentalSkipSize = 0;
    double mSkipSizeTillPrevSession = 0;
    std::atomic<bool> mIsProcessingStage{false};
    std::atomic<qint32> mRetryCount{0};
    std::atomic<bool> mIsDNSError{false};
    std::atomic<bool> mIsNetworkRetryError{false};

    mutable std::mutex mLock; // guards the arguments and the runner
    std::unique_ptr<QuarvelCoreOperationProcessLib> mRunner;
    int mLastStatus = 0;
    std::atomic<bool> mChildRunning{false};
    std::atomic<quint64> mGeneration{0};
    std::thread mLauncher;
    std::unique_ptr<QObject> mContext;
};
