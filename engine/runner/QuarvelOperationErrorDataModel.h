#pragma once

#include <QString>

// One error of a transfer-engine run or one-shot engine command: a code of the catalogue, the
// reason text for logs and reports, the file it concerns and how the receiver treats it. The
// record is a value: whoever keeps one keeps its own copy, so a parser that reuses its record for
// the next error never changes what a receiver already holds.
class QuarvelOperationErrorDataModel {
public:
    // Fixed width: the number is what files, the database and peers carry.
    enum FailureTypes : qint32 { NotClassified = 0, Critical = 1, Retry = 2, Skip = 3, Failure = 4 };

    qint64 errorCode() const { return mErrorCode; }
    void setErrorCode(qint64 code) { mErrorCode = code; }
    QString errorDescription() const { return mErrorDescription; }
    void setErrorDescription(const QString &text) { mErrorDescription = text; }
    QString errorFileName() const { return mErrorFileName; }
    void setErrorFileName(const QString &text) { mErrorFileName = text; }
    QString errorChecksum() const { return mErrorChecksum; }
    void setErrorChecksum(const QString &text) { mErrorChecksum = text; }
    QString errorCompleteSeekID() const { return mErrorCompleteSeekID; }
    void setErrorCompleteSeekID(const QString &text) { mErrorCompleteSeekID = text; }
    FailureTypes FailureType() const { return mFailureType; }
    // Takes the stored form too, as read back from files and the database.
    void setFailureType(qint32 type) { mFailureType = static_cast<FailureTypes>(type); }

    // Critical account and device errors: code and reason of the first rule that matches.
    void erroCodeAndDescriptionForCriticalError(const QString &text);
    // Per-file reasons; only "Path not Found", "No such file or directory" and the update-retained
    // rule set a code.
    void errorDescriptionForKnownErrors(const QString &text);
    // Network reasons; no code, no failure type.
    void errorDescriptionForNetworkErros(const QString &text);
    void errorDescriptionAndCodeForLoginErrors(const QString &text);
    void errorDescriptionForSyncCheckErrors(const QString &text);
    void errorDescriptionForSearchFailureErrors(const QString &text);
    // The text trimmed of the update-retained phrase's characters and "WARNING:", or a null string
    // unless it holds "failed verification -- update retained (will try again)".
    static QString updateVerificationFailed(const QString &text);

private:
    qint64 mErrorCode = 0;
    // Texts start empty, not null: receivers test them for emptiness.
    QString mErrorDescription = QLatin1String("");
    QString mErrorFileName = QLatin1String("");
    QString mErrorChecksum = QLatin1String("");
    QString mErrorCompleteSeekID = QLatin1String("");
    FailureTypes mFailureType = NotClassified;
};
