#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Turns the error text of the older job path's engines into the job's flags, codes and counters:
// whether an engine is retried, a file failed, or the whole job must stop (account, device, key,
// quota, server, destination). Phrases are matched with case unless a rule says otherwise.
class LegacyErrorClassifier {
public:
    enum Code {
        kNone = 0,
        kAccountClosed = 1001,
        kVerificationFailed = 1002,
        kProtocolMismatch = 1003,
        kMaintenance = 1004,
        kPasswordMismatch = 1005,
        kBlocked = 1006,
        kNoDeviceInfo = 1007,
        kEncryptionVerification = 1008,
        kDeviceDeleted = 1009,
    };
    enum class Job { OnlineBackup, LocalBackup, Restore };
    enum class Outcome { Ended, Retry, Files, Count };

    struct State {
        int errorCode = kNone;
        bool criticalErrorCalledOnce = false;
        bool backupRunning = true;
        bool incorrectEncryptionKey = false;
        bool incorrectPassword = false;
        bool quotaExceeded = false;
        bool underMaintenance = false;
        bool blocked = false;
        bool spaceError = false;
        bool unauthorizedUser = false;
        bool retryFlag[2] = {false, false};
        bool retryInProgress[2] = {false, false};
        qint32 failureCount = 0;
        qint32 verificationFailedCount = 0;
        qint32 tempFileCount = 0;
        bool shouldDecreaseCount = false;
        quint64 filesConsideredforOp = 0;
        quint64 filesConsideredforBackup = 0;
        QStringList failedBackupFiles;
        QStringList filesToBeSkipped[2];
        QString engineErrorText[2]; // online backups, per engine
        QString engineErrorStr;     // local backups and restores
        qint64 networkErrorCount = 0;
        bool cancelling = false;
    };

    // What the job controller is told.
    struct FileError {
        QString path;
        QString reason;
        // The line for the job's logs: "Error Info: [<session-log time>] <path> <reason>".
        QString message;
    };
    struct Report {
        Outcome outcome = Outcome::Ended;
        // A critical error: the job fails with this description (once per job).
        QString criticalFailure;
        QList<FileError> fileErrors;
        // A description for the session log when no file was named.
        QString sessionLogText;
        // Engines to stop (quota exceeded).
        bool stopEngines = false;
    };

    struct Settings {
        Job job = Job::OnlineBackup;
        int accountType = 0; // 0 storage, 1 and 2 dedup, 3 rsync
        // Dedup accounts of type 1: marks a failed file as not considered in the backup-state database.
        std::function<void(const QString &path)> markNotConsidered;
    };

    explicit LegacyErrorClassifier(Settings settings) : mSettings(std::move(settings)) {}

    State &state() { return mState; }
    const State &state() const { return mState; }

    static QString getErrorDescription(const QString &text, qint64 *networkErrorCount = nullptr);
    // The text between the first "[" and the last "]"; null when there is none.
    static QString PathInBack(const QString &text);
    // The engine-output file name of a line: "[...]" with brackets, else "\"...\"" with quotes.
    static QString vornOutFileName(const QString &line);

    bool handleCritialErrors(const QString &text, Report &report);
    bool ParseERROR(const QString &text);
    // New error text of engine 1 or 2 while it runs; status is the run's exit status (0 while it runs).
    Report getError(const QString &text, int engine, int status);
    // The same reading of the whole text of a run that has ended, before `parseErrorFileText` takes
    // it: the account checks, the critical errors and the per-file report, but no retry and no
    // count, which the end-of-run reading decides once for the same text.
    Report getErrorOfEndedRun(const QString &text, int engine, int status);
    // The whole error text of a finished run of engine 1 or 2.
    Report parseErrorFileText(const QString &text, int engine, int status, const QString &executable);
    // The end of the job: the collected text once more, line by line.
    void parseError();

private:
    bool isOnline() const { return mSettings.job == Job::OnlineBackup; }
    Report live(const QString &text, int engine, int status, bool decide);
    void retry(int engine);
    void files(const QString &full, Report &report);
    void perFileReport(const QString &full, int engine, Report &report);

    Settings mSettings;
    State mState;
};
