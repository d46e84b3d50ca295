#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

// The text of the e-mail report after a scheduled job of the older path: greeting, computer and
// backup set, the reason, the job's times and counts, notes, regards and, for failed files, the
// tail of the scheduled-job error log. Every fixed text goes through the caller's language lookup.
namespace LegacyEmailBody {

struct Facts {
    QString status;          // how the job ended, as the report was given it
    QString account;         // the schedule's account
    QString currentAccount;  // the engine's current account, for the cancelled-account text
    QString applicationName; // "ApplicationFullName"
    QString machineName;
    bool restore = false;
    bool localBackup = false;
    QDateTime scheduleTime;
    QDateTime startTime;  // null when the job never started
    QDateTime finishTime;
    bool quotaExceeded = false;
    bool limitedAccount = false;
    bool validUser = true;
    bool countsPending = false; // counts not yet reported for this job
    qint64 totalCount = 0;
    qint64 successCount = 0;
    qint64 failureCount = 0;
    qint64 inSyncCount = 0;
    qint64 filesInSync = 0; // the local backup's own count of files already there
    quint64 backedUpBytes = 0;
    int accountType = 0;
    bool cleanupCalledOnce = false;
    bool volumesEjected = false;
    bool shuttingDown = false; // the machine powers off after the job, as the account chose
    QString version;
    QString releaseDate;
    QString errorLogTail;
};

struct Body {
    QString text;
    bool countsWritten = false;   // the counts were reported: not again for this job
    bool shutdownWritten = false; // the power-off line was written
    qint64 localSyncDifference = -1; // the local backup's unreported files, when it reads its own count
};

using Language = std::function<QString(const QString &)>;
Body compose(const Facts &facts, const Language &L);

} // namespace LegacyEmailBody
