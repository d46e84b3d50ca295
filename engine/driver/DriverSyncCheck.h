#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

class DriverState;

// The file-index sync check of the driver's dedup flow: the engine's "--search" answers what
// changed on the server since the account's stored file index, and the backup-state database is
// brought up to date from it. A check that fails is run again after a pause, twice at most; after
// the third failure every file is marked for upload. A critical account error fails the check.
class DriverSyncCheck {
public:
    // What one engine run left.
    struct RunResult {
        QString taskError;      // the child's standard error
        bool errorFileRead = false;
        QString errorFileText;  // the run's error file
    };
    struct Hooks {
        // "--file-index64" value, proxy argument (may be empty) and the port argument "--port=%@".
        std::function<QString()> fileIndex;
        std::function<QString()> proxyArgument;
        std::function<QString()> portArgument;
        // "--password-file=%@" and "--pvt-key=%@" arguments and "%@@%@::home/" of the signed-in account.
        std::function<QString()> passwordFileArgument;
        std::function<QString()> privateKeyArgument;
        std::function<QString()> destination;
        std::function<RunResult(const QStringList &arguments)> runEngine;
        // Applies the index answer written to `outputPath`.
        std::function<void(const QString &outputPath)> parseIndexResponse;
        // True when the text is a critical account error (which ends the run).
        std::function<bool(const QString &text)> criticalErrorHandling;
        // Marks every file of the profile for upload; answers whether the database took it.
        std::function<bool()> resetAllFiles;
        // Waits before the next try; false when the job was cancelled meanwhile.
        std::function<bool(std::chrono::seconds)> waitBeforeRetry;
        std::function<void(const QString &line)> dedupTrace;
        std::function<void(const QString &line)> scheduleTrace;
        std::function<void(const QString &line)> interactiveTrace;
    };
    static constexpr std::chrono::seconds kRetryWait{60};

    DriverSyncCheck(DriverState &state, Hooks hooks);

    // False when the check failed the run (a critical account error) or the job was cancelled
    // while waiting for a retry.
    bool perform();

    // The engine's arguments (without the executable); an empty proxy argument is left out.
    static QStringList arguments(const QString &fileIndex, const QString &deviceId, const QString &proxyArgument,
                                 const QString &output, const QString &error, const QString &passwordFileArgument,
                                 const QString &privateKeyArgument, const QString &portArgument,
                                 const QString &destination);

private:
    DriverState &mState;
    Hooks mHooks;
};
