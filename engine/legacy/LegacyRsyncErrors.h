#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// Error texts of an rsync-kind account's engine runs on the older path: the user-facing reason of
// a text, whether a run's text calls for a retry, the end-of-job scan of the gathered texts
// (failed files with their reasons, files that failed verification), the retry plan after a run
// with its one-way fall-back from the tunnel, and the one outcome of the job.
namespace LegacyRsyncErrors {

inline const QString kConnectionFailed =
    QStringLiteral("Unable to continue the operation. Reason: Connection Failed. Unable to connect to the server. Try later");
inline const QString kMaintenance = QStringLiteral("Account is under maintenance");
inline const QString kSyncDownFailed = QStringLiteral("Sync down completed**");

// The user-facing reason of an engine text: the first phrase it holds, in any letter case.
QString getErrorDescription(const QString &text);

struct RunText {
    bool maintenance = false; // "account is under maintenance"
    bool retry = false;       // the engine's run is to be retried
};
// A run's error text and exit status (0 while it runs).
RunText classifyRunText(const QString &text, int exitStatus);

struct Scan {
    bool maintenance = false;
    int failureCount = 0;
    int verificationFailed = 0;
    // Failed files with their reasons (the last reason of a file met twice).
    QMap<QString, QString> failedFiles;
};
// The end-of-job scan of the gathered error texts, one line at a time.
Scan parseError(const QString &gathered);

// What follows a run that ended with its retry flag set.
struct RetryStep {
    enum class Kind { RetryAfter60s, RetryAfter10s, GiveUp } kind = Kind::GiveUp;
    // The tunnel goes for the rest of this job: the other engine is stopped and retried too.
    bool dropTunnel = false;
    int retryCount = 0; // the engine's counter after this run
};
// `retryCount` and `otherRetryCount` as before this run; retries stop after 11.
RetryStep afterFailedRun(int retryCount, int otherRetryCount, bool tunnelInUse);

struct Ending {
    enum class Kind { Success, Fail, Cancel } kind = Kind::Success;
    QString message;
};
struct Facts {
    bool restore = false;
    bool cancelled = false;
    bool maintenance = false;
    int retryCount1 = 0;
    int retryCount2 = 0;
    int failureCount = 0;
};
// The job's one outcome (a failure with failed files carries an empty text).
Ending decide(const Facts &facts);
// A restore whose engines all ended without a retry due: "Sync down completed**" with failed files.
Ending restoreRunsEnded(int failureCount);

} // namespace LegacyRsyncErrors
