#pragma once

#include <QByteArray>
#include <QString>

// How a job of the older per-job path ended, in the words its session record, status messages and
// e-mail report use. The rules work on the job's status text (for example "Completed
// Successfully", "network Error") and its counters; "contains" is case-sensitive throughout.
namespace LegacyJobOutcome {

// 0 success, 1 success with failures at or under the allowed percentage, 2 failure.
int findOperationStatus(qint32 failures, qint32 successes, bool connectionError, int allowedPercent);

// The status text as the record and the reports give it ("network Error" spelled out).
QString reportedText(const QString &statusText);
// A daily or weekday backup cancelled because the machine ran on battery says so.
QString batteryCancelledText(const QString &statusText, qint32 frequency, qint32 backupType, bool batteryStopped);

// "Success", "Success*", "Failure" or "Cancelled".
QString statusWord(const QString &statusText, int operationStatus, bool diskEjected, bool unauthorized);
// The record's status element: the word, "--" when nothing about the job backs it, or
// "Cancelled" for a job skipped on battery.
QString statusElement(const QString &statusText, const QString &word, bool localBackup, qint32 totalFiles,
                      bool diskEjected);
// The word kept for the reports: empty when no file was considered and no known error explains it.
QString keptStatusWord(const QString &statusText, const QString &word, qint32 totalFiles, bool diskEjected);
// The remote status code of a word: "0" success, "2" cancelled, "1" otherwise; "_1" for a local
// backup, "_0" otherwise.
QString statusCode(const QString &word, bool localBackup);

// Whether the e-mail report goes out: the switch on, and notify code 0 (every job) or 1 (failed
// jobs, a drive ejected during the job, or jobs that considered no file).
bool shouldSendEmail(int emailSwitch, int notifyCode, int operationStatus, bool diskEjected, qint32 totalFiles);
// Addresses separated by ";" or blanks, separated by "," instead.
QString emailAddresses(const QString &addresses);
QString subjectTag(const QString &word, int operationStatus, bool diskEjected);
enum class JobKind { Backup, LocalBackup, Restore };
QString subject(JobKind kind, const QString &account, qint32 successes, qint32 totalFiles, qint32 filesInSync,
                const QString &tag);
// The e-mail request's body: EMAIL, SUBJECT and CONTENT, every value percent-encoded.
QByteArray emailForm(const QString &addresses, const QString &subject, const QString &content);

} // namespace LegacyJobOutcome

namespace LegacyJobOutcome {

// What the desktop notification of a finished scheduled job says.
struct NotificationFacts {
    QString statusText;
    QString account;    // the current account, for the cancelled-account texts
    QString cutoffText; // the cut-off time as "hh:mm:ss a"
    bool restore = false;
    bool localBackup = false; // the schedule's backup type is local
    bool quotaExceeded = false;
    bool limitedAccount = false;
    bool cancelled = false;
    bool lowBattery = false;
    bool diskEjected = false;
    bool destinationNotFound = false;
    bool underMaintenance = false;
    bool cutoff = false;
    bool backupSetNil = false;
    bool unauthorized = false;
};
struct Notification {
    enum class Kind { None, Error, Counts, CutoffCounts };
    Kind kind = Kind::None;
    QString errorMessage;
    QString statusMessage;
    bool shouldDisplayUpgradeOff = false; // "shouldDisplayUpgrade" 0
    bool toEveryMonitor = false;
    bool cancelGroup = false; // held back once while the schedule's backup set changed
};
// The first rule that matches: the quota text, the rows of limited accounts (which know no normal
// end), or the rows of every other account ending in the counts of a normal end.
Notification desktopNotification(const NotificationFacts &facts);

} // namespace LegacyJobOutcome
