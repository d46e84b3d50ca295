#pragma once

#include "common/account/AccountType.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <functional>

class DriverState;

// What the driver makes of the error text its engines write while they run: the account is
// unusable, the run ends (maintenance, unauthorised user, wrong key), the engine is run again, or
// the error is final for the files it names. Restore errors go to the session log.
class DriverErrorClassifier {
public:
    enum class Outcome {
        Ignored,        // nothing to classify (empty, or the run is being cancelled)
        AccountRefused, // the account-cancel handling took over
        EncryptionKey,  // the private key does not match
        RunEnded,       // maintenance or an unauthorised user: the run was cleaned up
        Retry,
        Final,
    };
    struct Hooks {
        // The account-cancel handling; true when it took the text over.
        std::function<bool(const QString &text)> handleCancelAccount;
        // The wrong key: the progress window closes and the application is told.
        std::function<void()> encryptionKeyRefused;
        std::function<void()> cleanUpSection;
        // Account type 1: the file is no longer considered in the checksum table.
        std::function<void(const QString &path)> markNotConsidered;
        // A line of the run's session log.
        std::function<void(const QString &line)> sessionLog;
        std::function<void()> stopRestoreSearch;
        std::function<void()> stopBackupDueToCutoff;
        std::function<void(const QString &line)> trace;
        // A line of the daemon session log.
        std::function<void(const QString &line)> daemonSession;
    };

    DriverErrorClassifier(DriverState &state, Hooks hooks);

    // New error text of engine 1 or 2; `status` is its exit status (0 while it runs).
    Outcome getError(const QString &text, int engine, int status, AccountType accountType);

    // An engine's whole error file once it has ended (`status` its exit status): the same decision
    // with the whole-file phrase tables; the text is kept for the end-of-run report. Ignored for
    // an unreadable or empty file.
    Outcome parseErrorFileforEngine(const QString &errorFile, int engine, int status, AccountType accountType);

    // After each hand-off of output lines: stops a backup whose cut-off time (from the account's
    // notification details) falls in the current minute, at most 30 s ahead. True when it stopped.
    bool checkCutoff(const QVariantMap &notificationDetails, const QTime &now);

    // Keeps an engine's error text for the end-of-run report (engine 1, else engine 2).
    void ErrorLog(const QString &text, int engine);
    // Records the file a missing-file or permission error names as not transferred, with a
    // daemon session line; a lost connection gets its own line unless the run is being cancelled
    // for maintenance at its cut-off.
    void mZPErrorHandling(const QString &text);

private:
    Outcome classifyVorn(const QString &examined, const QString &trimmed, int status);
    Outcome classifyRsync(const QString &trimmed, int status);
    Outcome classifyVornFile(const QString &examined, int status, bool restore);
    static Outcome classifyRsyncFile(const QString &trimmed, int status);
    QString examinedText(const QString &trimmed) const;
    void destinationCheck(const QString &examined);
    void recordFinal(const QString &working, AccountType accountType);
    void logRestoreErrors(const QString &working, bool vorn);
    void trace(const QString &line) const;
    // "Engine one/two encountered an error  - (...)" of the engine.
    static QString engineErrorLine(int engine, const QString &text);

    DriverState &mState;
    Hooks mHooks;
};
