#pragma once

#include "common/platform/ChildProcessSpawner.h"
#include "common/runner/EngineRelaunchRule.h"
#include "common/utility/EngineLineDecoder.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class PipedChild;
class QObject;
class QVCommandExcecuter;

// Told of the background runs of a QVCommandExcecuter, on the thread that started them.
class QVCommandDelegate {
public:
    virtual ~QVCommandDelegate() = default;
    // A background run, relaunches included, has ended: outStr() and errorStr() hold what is left
    // of its output and its error text.
    virtual void vornTaskFinished(QVCommandExcecuter &runner) = 0;
    // A background run failed to reach the server and has just been launched again.
    virtual void vornTaskRelaunched(QVCommandExcecuter &runner) { (void)runner; }
    // A new output file has been written into the listing folder.
    virtual void readOutPut(QVCommandExcecuter &runner) { (void)runner; }
    // A chunk of output of a synchronous run (the monitor's form shows it as progress).
    virtual void updateProgress(const QString &text, QVCommandExcecuter &runner)
    {
        (void)text;
        (void)runner;
    }
    // Whether the delegate's operation was cancelled: a file-based run stops reading its pieces.
    virtual bool isCanceled() const { return false; }
    // The files a synchronous file-based run (executeThumbnailBackup) reads and removes.
    virtual QString errorFilePath() const { return QString(); }
    virtual QString outFilePath() const { return QString(); }
};

// Runs one command line, in practice the transfer engine for a short storage operation, and hands
// its output and error text to the caller: synchronously, or in the background with the output
// collected (for large listings written piece by piece into files of a listing folder) and the
// delegate told at the end. Both forms relaunch the command at most three times when the engine
// reports a name-resolution or network failure (EngineRelaunchRule).
//
// No shell is involved: the executable gets exactly the argument list, the environment it is
// given (none of the caller's) and, when a user is set, that user's ids.
class QVCommandExcecuter {
public:
    QVCommandExcecuter();
    ~QVCommandExcecuter();
    QVCommandExcecuter(const QVCommandExcecuter &) = delete;
    QVCommandExcecuter &operator=(const QVCommandExcecuter &) = delete;

    void setCommandString(const QString &path) { mCommandString = path; }
    QString commandString() const { return mCommandString; }
    // Without the executable; by convention the last is the user@server target and the one before
    // it the port argument (in UTF-8 command mode the last is the argument file).
    void setCommandArguments(const QStringList &arguments);
    QStringList commandArguments() const;
    // The index of the first argument that holds the signed-in account's port (`User::Port`);
    // -1 when none does or no port is known.
    int getIndexOfUserPort() const;
    // Kept for the caller; no run passes it on.
    void setPassword(const QString &password) { mPassword = password; }
    QString password() const { return mPassword; }
    void setVornServerIP(const QString &name) { mVornServerIP = name; }
    QString VornServerIP() const { return mVornServerIP; }
    void setServerIP(const QString &address) { mServerIP = address; }
    QString serverIP() const { return mServerIP; }
    // The signed-in account's port number; a port argument naming it is the one a relaunch moves.
    void setAccountPort(const QString &port) { mAccountPort = port; }
    void setIsUtf8Commnd(bool utf8) { mIsUtf8CommandArg = utf8; }
    void shouldShowprogress(bool show) { mShowProgress = show; }
    bool showProgress() const { return mShowProgress; }
    // Not owned.
    void setDelegate(QVCommandDelegate *delegate) { mDelegate = delegate; }
    // A null path keeps the folder set before.
    void setListingPath(const QString &folder);
    QString listingFolderPath() const { return mListingFolderPath; }
    // The child's complete environment (empty unless set).
    void setEnvironment(const QMap<QString, QString> &environment) { mEnvironment = environment; }
    // The user whose ids the child takes; none keeps ours.
    void setRunAs(const std::optional<ChildUser> &user) { mRunAs = user; }
    // How long after its end a background run reports (1 s; tests shorten it).
    void setFinishDelay(std::chrono::milliseconds delay) { mFinishDelay = delay; }

    bool isRunning() const;
    qint32 processId() const { return mProcessId; }
    qint32 retryCount() const { return mRetryCount; }
    // Why the latest run could not start, empty when it did.
    QString launchError() const;
    // The wait status of the latest run's child (see waitpid); -1 when none ran.
    int lastWaitStatus() const { return mLastWaitStatus; }

    // Synchronous run: answers the standard output (null when it is not UTF-8); `error` is written
    // only when standard error had text.
    QString excecute(QString *error, qint32 *processId, bool isRetry = false);

    // Background run: returns at once; the thread that calls it must run its event loop, which
    // receives the output files' notices and the end.
    void performAsynchronousExecutionFor(qint32 executerType, const QString &listingFolder,
                                         bool isRetry = false);
    // Background run of a child that writes its output and error into the files its "--o=" and
    // "--e=" arguments name (the 9th and 10th of the list): the files are read when it ends, the
    // output in pieces of 5 MiB (each spilled into the listing folder for types 1 and 2), and the
    // delegate is told of the end on the worker thread.
    void performSynchronousExecutionFor(qint32 executerType, const QString &listingFolder);
    void launchtask();
    // Synchronous run (relaunches included, never in UTF-8 command mode) of an engine that writes
    // its errors into the delegate's error file: answers the standard output; `error` gets that
    // file's text followed by what the engine wrote on its standard error, only when there is
    // some. The delegate's error and output files are removed.
    QString executeThumbnailBackup(QString *error, qint32 *processId);
    // Suspends (true) or resumes (false) the running child.
    void pause(bool suspend);

    // YES when the text names a failure to reach the server ("qvorn: getaddrinfo" or a network
    // failure), case ignored.
    static bool isNetworkError(const QString &text);
    // The index of the first argument naming the account's port argument (true) or the storage
    // server's name (false); -1 when none does or nothing is set to look for.
    int getIndexOfArgVal(bool port) const;
    QString defaultUserAtServerValue() const { return mVornServerIP; }

    // Writes the complete lines collected so far into a new file of the listing folder.
    void wrireOutStrIntoFile();
    QString outStr() const;
    QString errorStr() const;

    // Ends the child; a background run so stopped reports nothing.
    void stopProcess();
    // Ends the child; a background run then completes with its report.
    void stopProcessForRestore();

private:
    struct RunOutput {
        QByteArray out;
        QByteArray err;
    };
    QString synchronousRun(QString *error, qint32 *processId, bool isRetry, bool forDelete);
    QStringList childArguments(bool utf8) const;
    bool startChild(const QStringList &arguments);
    EngineRelaunchRule::Target relaunchTarget(int fromEnd) const;
    // The port and server arguments a relaunch changes, found by getIndexOfArgVal.
    std::function<qsizetype(bool)> argumentLookup() const;
    // Answers the chunk count of the run so far (both streams).
    qint32 appendOutput(const QByteArray &chunk);
    void completeBackgroundRun(quint64 generation);
    void rewriteArgumentFile(const QStringList &arguments) const;
    void joinReader();
    void readFileOutputs(const QStringList &arguments);
    // Writes a new file of the listing folder, named by the time with a number that keeps the
    // names in writing order; false when none could be written. Called with the lock held.
    bool writeOutputFile(const QString &text);

    QString mCommandString;
    QStringList mCommandArguments;
    QString mPassword;
    QString mVornServerIP;
    QString mServerIP;
    QString mAccountPort;
    QString mListingFolderPath;
    QMap<QString, QString> mEnvironment;
    std::optional<ChildUser> mRunAs;
    QVCommandDelegate *mDelegate = nullptr;
    bool mShowProgress = false;
    bool mIsUtf8CommandArg = false;
    std::chrono::milliseconds mFinishDelay{1000};

    mutable std::mutex mLock; // guards the texts, the child and the launch error
    std::shared_ptr<PipedChild> mChild;
    QString mLaunchError;
    QString mOutStr;
    QString mErrorStr;
    EngineLineDecoder mOutDecoder;
    EngineLineDecoder mErrorDecoder;
    qint32 mExecuterType = 0;
    qint32 mOutputCount = 0;
    // The name of the newest listing file: its time and its number within that time.
    QString mLastOutputStamp;
    int mLastOutputNumber = 0;
    std::atomic<qint32> mProcessId{0};
    std::atomic<qint32> mRetryCount{0};
    std::atomic<int> mLastWaitStatus{-1};
    // Each background run has its own number; a stopped run's is dropped, so its end reports nothing.
    std::atomic<quint64> mGeneration{0};
    std::atomic<quint64> mStoppedGeneration{0};
    std::thread mReader;
    std::thread mFileRun; // the thread of performSynchronousExecutionFor
    // Lives on the thread that started the background run and receives its events.
    std::unique_ptr<QObject> mContext;
};
