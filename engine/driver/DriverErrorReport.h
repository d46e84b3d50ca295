#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class DriverEndServices;
class DriverState;

// The end-of-run report of a driver job's engine errors: both engines' error texts become session,
// error-log and trace lines, failed files are marked, the run's counters are corrected, and the
// folders the list walk could not read are reported. It may run more than once in a run (the
// completion, the clean-up and the shell can each reach it); what it drops it reports only once.
class DriverErrorReport {
public:
    struct Hooks {
        // The engines' error files (engine 1 and 2), read when their texts were not kept.
        QString engineOneErrorFile;
        QString engineTwoErrorFile;
        // A line of the run's error log (missing files and paths).
        std::function<void(const QString &line)> errorLogLine;
        // A line of the operation's own session log of an online backup.
        std::function<void(const QString &line)> operationMessage;
        // Account type 1: the file is no longer considered in the checksum table.
        std::function<void(const QString &path)> markNotConsidered;
        // The size of a file on disk; nothing when unknown.
        std::function<std::optional<quint64>(const QString &path)> fileSize;
        // The time as session lines show it; the engine's clock when unset.
        std::function<QString()> sessionLogTime;
    };

    DriverErrorReport(DriverState &state, DriverEndServices &services, Hooks hooks);

    // Local backups and restores are reported here; an online backup goes to
    // parseErrorForOnlineBackup.
    void parseError();
    void parseErrorForOnlineBackup();

    // The file named by an engine's failed-verification warning; nothing for any other line.
    static std::optional<QString> updateVerificationFailed(const QString &line);
    // Reports and forgets the folders the list walk could not read.
    void writePermissionDeniedFoldersToLog();
    // The path was handed to one of the two engines.
    static bool containsFileInBackupList(DriverState &state, const QString &path);
    // The path was found already in sync.
    static bool containsFileInSyncList(DriverState &state, const QString &path);

private:
    void report(bool online);
    QString collect(bool online);
    void handleLine(const QString &line, bool online, bool vorn, int accountType);
    void handleRsyncLine(const QString &line, bool online);
    void handleVornLine(const QString &line, bool online, int accountType);
    void countSkipped(const QString &path, bool online, int accountType);
    void markFailed(const QString &path, int accountType);
    QString time() const;

    DriverState &mState;
    DriverEndServices &mServices;
    Hooks mHooks;
};
