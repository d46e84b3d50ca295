#pragma once

#include "common/account/AccountDetails.h"
#include "engine/operations/QVVersion.h"
#include "engine/runner/QuarvelEngineTimings.h"
#include "engine/runner/QuarvelProcessLib.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <memory>

class OnlineLogController;
class QTimer;
class QuarvelEngineSecretFiles;
class VersionRestoreController;

// The restore job of the older job path, as a version restore needs it.
class VersionRestoreProtocol {
public:
    virtual ~VersionRestoreProtocol() = default;
    virtual AccountDetails UserObject() const = 0;
    virtual QString OnlineNickName() const = 0;
    virtual QString OnlineDeviceId() const = 0;
    virtual bool isDedupTrashRestore() const = 0;
    // The job's session-log controller: start time, operation messages and status of the restore.
    virtual OnlineLogController *OnlinelogCotroller() { return nullptr; }
    // Sends a message to every client of the account (the engine controller's tag 100).
    virtual void sendVersionRestoreMessage(const QVariantMap &message) = 0;
    virtual void operationDidStart(VersionRestoreController &controller) = 0;
    virtual void operationDidReceiveData(const QVariantMap &progress,
                                         VersionRestoreController &controller) = 0;
    virtual void sendSessionLogInformationWithOperation(const QString &operation, qint64 totalFileCount,
                                                        qint64 syncFileCount,
                                                        const QString &sessionLogFilePath,
                                                        const QString &duration) = 0;
    virtual void postLogNotification(const QString &operation, const QString &event, const QString &status,
                                     const QString &time, const QString &remaining) = 0;
    virtual void deleteControllerObj(VersionRestoreController &controller) = 0;
};

// Restores one chosen version of one file with one run of the transfer engine: a one-line list
// naming the stored version ("<path>_ZPVER<nnn>"), its own run folder, cancel file, session log,
// progress and result messages ("versionWillStart", "versionDidFinish", "VersiondidCancel").
//
// The run's files live in a run folder of the engine (root's, unreachable for others) rather than
// in a folder open to everyone, and the engine runs as the profile's user. Error text of the
// engine makes the end a failure, not a success. Call-backs run on the thread that started the
// restore, whose event loop must run.
class VersionRestoreController : private QuarvelProcessLibController {
public:
    VersionRestoreController();
    ~VersionRestoreController() override;
    VersionRestoreController(const VersionRestoreController &) = delete;
    VersionRestoreController &operator=(const VersionRestoreController &) = delete;

    // Not owned.
    void setDelegate(VersionRestoreProtocol *delegate);
    void setVersionFilepath(const QString &path) { mVersionFilepath = path; }
    QString versionFilepath() const { return mVersionFilepath; }
    void setSelectedVersionObj(const QVVersion &version) { mVersion = version; }
    void setMDisplayFilePath(const QString &path) { mDisplayFilePath = path; }
    void setRestoreDestination(const QString &folder) { mRestoreDestination = folder; }
    void setProfileName(const QString &profile) { mProfileName = profile; }
    void setIsDedupServer(bool dedup) { mIsDedupServer = dedup; }
    void setExecutorPath(const QString &path) { mExecutorPath = path; }
    // The computer's folder on a local backup drive the version is read from (local-disk form).
    void setDestination(const QString &folder) { mDestination = folder; }
    void setIsLocalDiskVersionRestore(bool local) { mLocalDisk = local; }
    // The proxy argument comes from this settings file.
    void setProxyObjectWithSettingsFile(const QString &path) { mProxySettingsFile = path; }
    // Where session logs of restores go (the folder "Restore" is made inside it).
    void setSessionLogFolder(const QString &folder) { mSessionLogFolder = folder; }
    // Pauses of the run (tests shorten them).
    void setTimings(const QuarvelEngineTimings &timings, std::chrono::milliseconds finishDelay);

    QString versionFileSize() const { return mVersionFileSize; }
    QString versionFileVersion() const { return mVersionFileVersion; }
    bool mIsLocalDiskVersionRestore() const { return mLocalDisk; }
    bool isRestoring() const { return mIsRestoring; }
    bool failed() const { return mFailed; }
    QString restoreSessionFile() const { return mRestoreSessionFile; }
    QString runFolder() const { return mRunFolder; }
    QString cancelFilePath() const
    {
        return mRunFolder.isEmpty() ? QString() : mRunFolder + QStringLiteral("intCancel");
    }

    // Starts the restore; nothing while one runs.
    void versionRestore();
    void cancelRestore();

    // The engine's arguments for the list file (element 0 is the engine); `proxy` is the proxy
    // option as the engine gets it ("--proxy=" or empty for none).
    QStringList engineArguments(const QString &listFile, const QString &outFile, const QString &errorFile,
                                const QString &passwordFile, const QString &keyFile,
                                const QString &proxy = QString()) const;
    // Estimated seconds left: 5 when nothing is done yet; above 12 hours a value between 8 and 12.
    static qint64 calculateEstimatedTime(qint64 elapsedSeconds, quint64 remaining, quint64 done);
    // The progress dictionary of one output line.
    QVariantMap progressForLine(const QString &line);

private:
    void updateProgress(const QString &text, QuarvelProcessLib &runner) override;
    void getError(const QString &text, QuarvelProcessLib &runner) override;
    void processFinishedOfEngine(QuarvelProcessLib &runner) override;

    void VornfireBackupProcessForEngine(const QString &listFile);
    void sendMessage(const QString &event);
    void writeSessionLine(const QString &text);
    void writeSummary(bool restored);
    void finishRun(bool success);
    // Hands a line to the job's session-log controller, when it has one.
    void appendOperationMessage(const QString &text) const;
    void tick();

    VersionRestoreProtocol *mDelegate = nullptr;
    OnlineLogController *mSessionLog = nullptr;
    AccountDetails mAccount;
    std::unique_ptr<QuarvelProcessLib> mRunner;
    std::unique_ptr<QuarvelEngineSecretFiles> mSecrets;
    QString mVersionFilepath;
    QVVersion mVersion;
    QString mDisplayFilePath;
    QString mRestoreDestination;
    QString mProfileName;
    bool mIsDedupServer = false;
    QString mExecutorPath;
    QString mDestination;
    bool mLocalDisk = false;
    QString mProxySettingsFile;
    QString mSessionLogFolder;
    QuarvelEngineTimings mTimings;
    std::chrono::milliseconds mFinishDelay{1000};

    QString mVersionFileSize;
    QString mVersionFileVersion;
    bool mIsRestoring = false;
    bool mIsCancelled = false;
    bool mFailed = false;
    QString mRestoreSessionFile;
    QString mRunFolder;
    // Why a file the engine needs could not be written (the first such file); empty when all were.
    QString mRunFileFailure;
    void writeRunFileOrNote(const QString &path, const QByteArray &bytes, const QString &what);
    QString mStartTime;
    QDateTime mStarted;
    double mTotalSize = 0;
    qint64 mElapsedSeconds = 0;
    QString mElapsedTime = QStringLiteral("00:00:00");
    std::unique_ptr<QTimer> mElapsedTimer;
};
