#pragma once

#include <QString>
#include <QtGlobal>

// The status word of a finished job of the older per-job path ("Success", "Success*", "Failure",
// "Cancelled"), decided from that job's own counts: the shell's session close records it as it
// stands, whatever the in-controller driver counted for its own jobs.
class LegacyJobStatus {
public:
    enum class End { Success, Cancel, Failure };

    static inline const QString kSuccess = QStringLiteral("Success");
    static inline const QString kSuccessWithFailures = QStringLiteral("Success*");
    static inline const QString kFailure = QStringLiteral("Failure");
    static inline const QString kCancelled = QStringLiteral("Cancelled");

    // A backup that failed with few failed files still counts as done: failed files whose share
    // of failed + backed up is at most `allowedPercent` give "Success*", unless the server could
    // not be reached at all; no failed file, or the connection text, gives "Failure".
    static QString failedBackupWord(qint32 failed, qint32 backedUp, const QString &errorText,
                                    int allowedPercent);

    // The account's allowed share of failed files ("NotifyFaiulreValue" of its settings in the
    // profile), 5 when none is set.
    static int allowedFailurePercent(const QString &account, const QString &profile);

    // 0 nothing failed, 1 failed files within the allowed share of failed + done, 2 above it or a
    // connection failure without failed files.
    static int operationStatus(qint32 failures, qint32 successes, bool connectionError, int allowedPercent);

    // The remote status of a word: 0 a successful outcome (also "Success*"), 2 cancelled, 1 failed.
    static int remoteStatus(const QString &word);
};
