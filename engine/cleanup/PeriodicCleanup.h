#pragma once

#include "common/logging/ClientZPBackupProgressLogger.h"

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>

class DataBaseController;

// The daily cleanup ("Automatic Sync"): for every profile signed in with automatic sync on, the
// backed-up files of its account that have been missing here for "mNumberOfDays" whole days are
// deleted from the account through the transfer engine's delete run, unless they would be more
// than "mPercentageOfFiles" percent of the backup set's files. The first run that finds a file
// missing stamps its cleanup row with the date; a file that comes back gets "NA" again. Each
// account's run ends with an "Automatic Sync" record (operation 10) in the profile's day file and
// its session log uploaded to the account.
class PeriodicCleanup {
public:
    struct Services {
        // The machine's profiles (user names).
        std::function<QStringList()> profiles;
        // Now; tests move it on.
        std::function<QDateTime()> clock;
        // Trims the engine's logs at the start of each account's run; may be empty.
        std::function<void()> cleanupLogFiles;
    };
    // What the last account's run did, for the engine's trace and for tests.
    struct Outcome {
        QString user;
        qint64 candidates = 0;
        qint64 total = 0;
        bool skippedByGuard = false;
        QStringList deleted;     // local paths the transfer engine confirmed
        QStringList unconfirmed; // paths handed over that no reply confirmed
        QString status;          // "Success" or "Failure"
        QString reason;          // why a run failed before it chose anything
        QString sessionLog;
    };

    explicit PeriodicCleanup(Services services);

    // One run over every profile; a call while a run is going returns at once.
    void performPeriodicCleanupOperation();
    // The cleanup of one account and profile (the Time Machine variant with `timeMachine`).
    void startPeriodicCleanup(const QString &user, const QString &profile, bool timeMachine);
    bool isPeriodicCleanupEnabledForUser(const QString &user, const QString &profile) const;
    bool isRunning() const { return mRunning.load(); }

    // The delete state (delete set, deleted-files buffer, session log) is held under this lock for
    // a whole account's run; the automatic sync of listing-database accounts takes it as well.
    static std::mutex &deleteStateLock();

private:
    friend class PeriodicCleanupTestAccess;
    struct Account {
        QString user;
        QString profile;
        QString mpcName;
        bool production = false; // type 0: one tree for every computer of the account
        bool dedup = false;
    };

    QDateTime now() const;
    // The production account's older listing: its stamps, and its candidates added to the delete set.
    void oldListingCandidates(const Account &account, const QStringList &backupSet, qint64 days, bool timeMachine,
                              const QDateTime &when, QSet<QString> *allFiles);
    void sessionStartAndGuard(const Account &account, const QStringList &backupSet, double share,
                              qint64 limit, bool timeMachine);
    void deleteFiles(const Account &account, const QStringList &paths);
    // Reads the delete run's output into the interactive session log; the confirmed paths as the
    // account names them.
    QStringList parsePeriodicDeleteOperation(const Account &account, const QString &outputFile);
    // Removes the rows of what the engine reported deleted and logs each path.
    void bookkeeping(const Account &account, const QStringList &reported);
    void sessionRecordAndUpload(const Account &account);
    void sessionLine(const QString &text, bool flush);
    // A cleanup database its file made unreadable is reported and rebuilt; true when it was.
    bool rebuildDamagedDatabase(DataBaseController &database, const Account &account);

    Services mServices;
    std::atomic<bool> mRunning{false};
    mutable std::mutex mOutcomeLock;
    Outcome mOutcome;
    // Delete state of the account being cleaned (under deleteStateLock()).
    QSet<QString> mDeleteSet;
    QString mSessionLogPath;
    QString mSessionStart;
    // The cleanup's own session logger, emptied at the start of each account's session.
    ClientZPBackupProgressLogger mSessionLogger;
};
