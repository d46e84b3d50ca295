#include "engine/legacy/LegacyErrorClassifier.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "common/utility/ZPUtilityBase.h"

#include <QRegularExpression>

namespace {

bool has(const QString &text, const char *phrase)
{
    return text.contains(QLatin1String(phrase));
}

bool hasAnyCase(const QString &text, const char *phrase)
{
    return text.contains(QLatin1String(phrase), Qt::CaseInsensitive);
}

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(line, true);
}

QString trimBreaks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto isBreak = [](QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\r'); };
    while (begin < end && isBreak(text[begin]))
        ++begin;
    while (end > begin && isBreak(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

const char *kSomeFilesMarker = "qvorn error: some files could not be transferred";

} // namespace

QString LegacyErrorClassifier::getErrorDescription(const QString &text, qint64 *networkErrorCount)
{
    struct Row {
        QStringList phrases;
        const char *description;
    };
    static const QList<Row> rows{
        {{"device is not connected"}, "Reason: Device is not connected"},
        {{"failed verification -- update retained"}, "Reason: update retained"},
        {{": syntax or usage error"}, "Unable to proceed. Reason : Command compatibility issue with syntax error."},
        {{"no such file or directory"}, "Reason : No such file or directory"},
        {{"path not Found"}, "Reason: Path not Found"},
        {{"permission denied"}, "Reason: permission denied"},
        {{"file name too long"}, "Reason: File path too long"},
        {{"skipped-over limit"}, "Reason: Quota exceeded. For further backups, upgrade your account"},
        {{"device or resource busy", "mount device busy"}, "Reason: Read error, file possibly open for access"},
        {{"not enough free space on device", "no space left on device"}, "Reason: Not enough free space on device"},
        {{"account has been cancelled"}, "Error: Account has been cancelled"},
        {{"Invalid device id", "failed to get the device information"},
         "\nUnable to perform backup operation.\nReason: Failed to get the device information"},
        {{"Unable to perform the backup operation.\nReason: Device is deleted/removed."},
         "\nUnable to perform backup operation.\nReason: Device is deleted/removed"},
        {{"Unable to perform the restore operation.\nReason: Device is deleted/removed."},
         "\nUnable to perform restore operation.\nReason: Device is deleted/removed"},
        {{"account has been expired"}, "Error: Account has been expired"},
        {{"password mismatch"}, "Error: Password Mismatch"},
        {{"error in file write"}, "Reason: error in file write"},
        {{"some files could not be transferred"}, "Error: some files could not be transferred"},
        {{"Network is unreachable"}, "Error: Network is unreachable"},
        {{"Network is down"}, "Error: Network is down"},
        {{"connection refused"}, "Error: Connection refused"},
        {{"Operation timed out"}, "Error: Operation timed out"},
        {{"encryption verification failed"},
         "\nUnable to perform backup operation. \nReason : encryption verification failed"},
        {{"unauthorized user"}, "\nUnable to continue the backup operation. \nReason : Unexpected error."},
        {{"protocol version mismatch"}, "Error: Protocol version mismatch."},
        {{"account has been blocked"}, "Error: Account has been blocked."},
        {{"account is under maintenance"}, "Account is under maintenance."},
    };
    for (const Row &row : rows)
        for (const QString &phrase : row.phrases)
            if (text.contains(phrase, Qt::CaseInsensitive)) {
                if (networkErrorCount && phrase == QLatin1String("Network is unreachable"))
                    ++*networkErrorCount;
                return QString::fromUtf8(row.description);
            }
    return text;
}

QString LegacyErrorClassifier::PathInBack(const QString &text)
{
    const qsizetype open = text.indexOf(QLatin1Char('['));
    const qsizetype close = text.lastIndexOf(QLatin1Char(']'));
    if (open < 0 || close < 0 || close < open)
        return {};
    return text.mid(open + 1, close - open - 1);
}

QString LegacyErrorClassifier::vornOutFileName(const QString &line)
{
    const qsizetype open = line.indexOf(QLatin1Char('['));
    const qsizetype close = line.lastIndexOf(QLatin1Char(']'));
    if (open >= 0 && close > open)
        return line.mid(open, close - open + 1);
    const qsizetype first = line.indexOf(QLatin1Char('"'));
    const qsizetype last = line.lastIndexOf(QLatin1Char('"'));
    if (first >= 0 && last > first)
        return line.mid(first, last - first + 1);
    return QStringLiteral("");
}

bool LegacyErrorClassifier::handleCritialErrors(const QString &text, Report &report)
{
    if (mState.criticalErrorCalledOnce)
        return true;
    static const QList<std::pair<const char *, int>> critical{
        {"@ERROR: account has been cancelled", kAccountClosed},
        {"Invalid device id", kNoDeviceInfo},
        {"@ERROR: failed to get the device information", kNoDeviceInfo},
        {"@ERROR: account has been expired", kAccountClosed},
        {"password mismatch", kPasswordMismatch},
        {"device is deleted/removed.", kDeviceDeleted},
        {"encryption verification failed", kEncryptionVerification}};
    for (const auto &[phrase, code] : critical)
        if (has(text, phrase)) {
            mState.errorCode = code;
            mState.criticalErrorCalledOnce = true;
            mState.backupRunning = false;
            report.criticalFailure = getErrorDescription(text, &mState.networkErrorCount);
            return true;
        }
    return false;
}

bool LegacyErrorClassifier::ParseERROR(const QString &text)
{
    bool answer = false;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const int code = mState.errorCode;
        if (code == kAccountClosed || code == kProtocolMismatch || code == kMaintenance || code == kBlocked)
            return true;
        if (has(line, "failed: No such file or directory") || hasAnyCase(line, "file name too long") ||
            has(line, "SFERROR") || has(line, "IOERROR") || has(line, "mkstemp") ||
            hasAnyCase(line, "failed: Directory not empty")) {
            answer = true;
            const bool vanished = hasAnyCase(line, "file name too long") || has(line, "No such file or directory") ||
                                  has(line, "Path not Found");
            if (!(isOnline() && vanished))
                ++mState.failureCount;
        }
        static const QList<std::pair<const char *, int>> fatal{
            {"account is under maintenance", kMaintenance},
            {"@ERROR: account has been cancelled", kAccountClosed},
            {"Invalid device id", kNoDeviceInfo},
            {"@ERROR: failed to get the device information", kNoDeviceInfo},
            {"device is deleted/removed.", kDeviceDeleted},
            {"encryption verification failed", kEncryptionVerification},
            {"@ERROR: account has been blocked", kBlocked},
            {"@ERROR: protocol version mismatch", kProtocolMismatch}};
        for (const auto &[phrase, fatalCode] : fatal)
            if (has(line, phrase)) {
                if (fatalCode == kMaintenance)
                    mState.underMaintenance = true;
                mState.errorCode = fatalCode;
                return true;
            }
        if (has(line, "No space left on device") || has(line, "not enough free space on device") ||
            has(line, "not a file") || has(line, "No such file or directory") || has(line, "Path not Found") ||
            has(line, "Permission denied") || (has(line, "write failed on") && has(line, "qvorn")) ||
            (has(line, "qvorn error") && has(line, "error in file IO")))
            answer = true;
        if (has(line, "ERROR:") && has(line, "out of memory")) {
            trace(QStringLiteral("ERROR: out of memory from server"));
            answer = true;
        }
    }
    return answer;
}

void LegacyErrorClassifier::retry(int engine)
{
    const int slot = engine == 1 ? 0 : 1;
    mState.retryFlag[slot] = true;
    mState.retryInProgress[slot] = true;
}

void LegacyErrorClassifier::files(const QString &full, Report &)
{
    if (mSettings.accountType != 1)
        return;
    for (const QString &line : full.split(QLatin1Char('\n'))) {
        const QString path = PathInBack(line);
        if (path.isEmpty() || !path.contains(QLatin1Char('/')) || mState.failedBackupFiles.contains(path))
            continue;
        if (mSettings.markNotConsidered)
            mSettings.markNotConsidered(path);
        mState.failedBackupFiles << path;
        ++mState.failureCount;
    }
}

LegacyErrorClassifier::Report LegacyErrorClassifier::getError(const QString &text, int engine, int status)
{
    return live(text, engine, status, true);
}

LegacyErrorClassifier::Report LegacyErrorClassifier::getErrorOfEndedRun(const QString &text, int engine,
                                                                        int status)
{
    return live(text, engine, status, false);
}

LegacyErrorClassifier::Report LegacyErrorClassifier::live(const QString &text, int engine, int status,
                                                          bool decide)
{
    Report report;
    const QString full = text;
    QString work = trimBreaks(text);
    if (work.isEmpty())
        return report;
    trace(full);
    if (has(work, "encryption verification failed")) {
        mState.incorrectEncryptionKey = true;
        ++mState.failureCount;
        return report;
    }
    if (has(work, "password mismatch"))
        mState.incorrectPassword = true;
    if (has(work, "some files could not be transferred due to quota over limit") || has(work, "[skipped-over limit]")) {
        mState.quotaExceeded = true;
        report.stopEngines = true;
        return report;
    }
    if (mState.cancelling || handleCritialErrors(work, report))
        return report;
    if (has(work, "account is under maintenance")) {
        mState.underMaintenance = true;
        return report;
    }
    if (has(work, "account has been blocked")) {
        mState.blocked = true;
        return report;
    }
    if (has(work, "No space left on device") || has(work, "not enough free space on device")) {
        mState.spaceError = true;
        return report;
    }
    if (!isOnline() && has(work, "unauthorized user")) {
        mState.unauthorizedUser = true;
        return report;
    }
    bool marker = false;
    if (has(work, "some files could not be transferred")) {
        const qsizetype at = work.indexOf(QLatin1String(kSomeFilesMarker));
        if (at >= 0) {
            work = work.left(at);
            marker = true;
        }
    }
    Outcome outcome;
    if (!decide)
        outcome = Outcome::Ended;
    else if (isOnline() &&
             (hasAnyCase(work, "Operation timed out") || hasAnyCase(work, "Network is unreachable") ||
              hasAnyCase(work, "io timeout after") || hasAnyCase(work, "Network is down")))
        outcome = Outcome::Retry;
    else if (ParseERROR(work))
        outcome = Outcome::Files;
    else if (status == 0 && !has(work, "qvorn error:") && !has(work, "Operation timed out") &&
             !has(work, "nodename nor servname provided, or not known") && !has(work, "failed to connect") &&
             !has(work, "Connection refused"))
        outcome = Outcome::Count;
    else if (has(work, "failed: No such file or directory") || hasAnyCase(work, "file name too long") ||
             has(work, "SFERROR") || has(work, "IOERROR") || has(work, "mkstemp") ||
             has(trimBreaks(full).trimmed(), "failed: Directory not empty"))
        outcome = Outcome::Count;
    else if (isOnline() && has(work, "unauthorized user")) {
        mState.unauthorizedUser = true;
        outcome = Outcome::Files;
    } else if (work.isEmpty() || mState.underMaintenance || has(work, "failed verification -- update") ||
               (marker && work.contains(QLatin1String(kSomeFilesMarker))))
        outcome = Outcome::Files;
    else
        outcome = Outcome::Retry;
    report.outcome = outcome;

    if (outcome == Outcome::Retry) {
        retry(engine);
        trace((engine == 1 ? QStringLiteral("Engine one encountered an error  - (%1) ")
                           : QStringLiteral("Engine two encountered an error  - (%1) "))
                  .arg(full));
    } else if (decide) {
        if (outcome == Outcome::Count && mSettings.accountType >= 0 && mSettings.accountType <= 2)
            ++mState.failureCount;
        files(full, report);
    }
    // Report the files unless the text was collected at the end of an earlier run.
    const QString &collected = isOnline() ? mState.engineErrorText[engine == 1 ? 0 : 1] : mState.engineErrorStr;
    if (collected.contains(full))
        return report;
    if (mSettings.job == Job::Restore) {
        report.sessionLogText = getErrorDescription(full, &mState.networkErrorCount);
        return report;
    }
    perFileReport(full, engine, report);
    return report;
}

void LegacyErrorClassifier::perFileReport(const QString &full, int engine, Report &report)
{
    const auto split = [](const QString &line) -> std::optional<FileError> {
        QStringList parts = line.split(QStringLiteral(", :"));
        if (parts.size() == 1) {
            const QString zephane = QStringLiteral(" (in zephane), Reason:");
            parts = line.contains(zephane) ? line.split(zephane) : line.split(QStringLiteral(", "));
        }
        if (parts.size() < 2)
            return std::nullopt;
        const QString path = PathInBack(parts[0]);
        QString reason = parts[1];
        if (!reason.startsWith(QLatin1String("Reason:")))
            reason.prepend(QStringLiteral("Reason:"));
        if (path.isEmpty() || reason.isEmpty())
            return std::nullopt;
        return FileError{path, reason, {}};
    };
    for (const QString &line : full.split(QLatin1Char('\n'))) {
        std::optional<FileError> entry;
        if (line.startsWith(QLatin1String("error in file write")))
            entry = split(line);
        else if (hasAnyCase(line, "file name too long"))
            entry = FileError{vornOutFileName(line), QStringLiteral("Reason: file name too long"), {}};
        else if (has(line, "Directory not empty") && has(line, "delete_file: rmdir"))
            entry = FileError{vornOutFileName(line), QStringLiteral("Reason: Directory not empty"), {}};
        else if (line.startsWith(QLatin1String("IOERROR")) || line.startsWith(QLatin1String("SFERROR")))
            entry = split(line);
        if (!entry || entry->path.isEmpty())
            continue;
        entry->message = QStringLiteral("Error Info: [%1] %2 %3")
                             .arg(ZPUtilityBase::getSessionLogTime().toUpper(), entry->path, entry->reason);
        report.fileErrors << *entry;
        const bool vanished = entry->reason == QLatin1String("Reason: No such file or directory") ||
                              entry->reason == QLatin1String("Reason: Path not Found") ||
                              entry->reason.compare(QLatin1String("Reason: file name too long"), Qt::CaseInsensitive) == 0;
        if (!vanished || mSettings.accountType < 0 || mSettings.accountType > 2)
            continue;
        if (isOnline()) {
            QStringList &skipped = mState.filesToBeSkipped[engine == 1 ? 0 : 1];
            if (!skipped.contains(entry->path)) {
                skipped << entry->path;
                ++mState.tempFileCount;
            }
        } else {
            ++mState.tempFileCount;
        }
    }
    if (report.fileErrors.isEmpty()) {
        const QString description = getErrorDescription(full, &mState.networkErrorCount);
        if (mState.networkErrorCount <= 1 && description != QLatin1String("Error: some files could not be transferred"))
            report.sessionLogText = description;
        return;
    }
    const auto counts = [this](const char *form) {
        trace(QString::fromLatin1(form).arg(mState.failureCount).arg(mState.tempFileCount));
    };
    if (isOnline())
        counts("Two Before mFailureCount %1 mTempFileCount %2");
    if (mState.shouldDecreaseCount && mState.tempFileCount != 0) {
        if (!isOnline())
            counts("Two Before Decrement mFailureCount %1 mTempFileCount %2 ");
        const quint64 gone = quint64(mState.tempFileCount);
        mState.filesConsideredforOp -= std::min(gone, mState.filesConsideredforOp);
        mState.filesConsideredforBackup -= std::min(gone, mState.filesConsideredforBackup);
        if (!isOnline() && mState.failureCount - mState.tempFileCount >= 0)
            mState.failureCount -= mState.tempFileCount;
        mState.tempFileCount = 0;
    }
    if (isOnline())
        counts("Two After mFailureCount %1 mTempFileCount %2");
}

LegacyErrorClassifier::Report LegacyErrorClassifier::parseErrorFileText(const QString &text, int engine, int status,
                                                                        const QString &executable)
{
    Report report;
    if (text.isEmpty())
        return report;
    QString full = text;
    full.replace(QRegularExpression(QStringLiteral("qvorn"), QRegularExpression::CaseInsensitiveOption), executable);
    QString work = trimBreaks(text);
    trace(work);
    if (mState.cancelling) {
        trace(QStringLiteral("End of parseErrorFileforEngine  "));
        return report;
    }
    const auto clearRetries = [this] {
        mState.retryFlag[0] = mState.retryFlag[1] = mState.retryInProgress[0] = mState.retryInProgress[1] = false;
    };
    if (has(work, "account is under maintenance")) {
        mState.underMaintenance = true;
        clearRetries();
    }
    if (has(work, "account is blocked")) {
        mState.blocked = true;
        clearRetries();
    }
    if (has(work, "No space left on device")) {
        mState.spaceError = true;
        clearRetries();
    }
    const qsizetype at = work.indexOf(QLatin1String(kSomeFilesMarker));
    if (has(work, "some files could not be transferred") && at >= 0)
        work = work.left(at);
    Outcome outcome;
    if (has(work, "unauthorized user")) {
        mState.unauthorizedUser = true;
        outcome = Outcome::Files;
    } else if (isOnline() && (hasAnyCase(work, "Operation timed out") || hasAnyCase(work, "Network is unreachable") ||
                              hasAnyCase(work, "io timeout after") || hasAnyCase(work, "Network is down"))) {
        outcome = Outcome::Retry;
    } else if (ParseERROR(work)) {
        outcome = Outcome::Files;
    } else if (status != 0 || has(work, "qvorn error:") || has(work, "Operation timed out") ||
               has(work, "nodename nor servname provided, or not known") || has(work, "failed to connect") ||
               has(work, "Connection refused")) {
        outcome = Outcome::Retry;
    } else {
        outcome = Outcome::Count;
    }
    report.outcome = outcome;
    if (outcome == Outcome::Retry) {
        retry(engine);
        trace((engine == 1 ? QStringLiteral(
                                 "Engine one encountered an error in parseErrorFileForOnlineBackup  - (%1) ")
                           : QStringLiteral(
                                 "Engine two encountered an error in parseErrorFileForOnlineBackup  - (%1) "))
                  .arg(full));
    } else {
        if (outcome == Outcome::Count && mSettings.accountType >= 0 && mSettings.accountType <= 2)
            ++mState.failureCount;
        files(full, report);
    }
    if (isOnline()) {
        QString &collected = mState.engineErrorText[engine == 1 ? 0 : 1];
        const qsizetype found = collected.indexOf(full);
        if (found >= 0)
            collected.remove(found, full.size());
        collected += full + QLatin1Char('\n');
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            (engine == 1 ? QStringLiteral("Engine one encountered an error  - (%1)")
                         : QStringLiteral("Engine two encountered an error  - (%1)"))
                .arg(full),
            true);
    } else {
        const qsizetype found = mState.engineErrorStr.indexOf(full);
        if (found >= 0)
            mState.engineErrorStr.remove(found, full.size());
        mState.engineErrorStr += full;
    }
    trace(QStringLiteral("End of parseErrorFileforEngine  "));
    return report;
}

void LegacyErrorClassifier::parseError()
{
    QString text;
    if (isOnline()) {
        if (!mState.engineErrorText[0].isEmpty())
            text = mState.engineErrorText[0];
        if (!mState.engineErrorText[1].isEmpty())
            text += QLatin1Char('\n') + mState.engineErrorText[1];
        mState.engineErrorText[0].clear();
        mState.engineErrorText[1].clear();
    } else {
        text = std::exchange(mState.engineErrorStr, QString());
    }
    if (text.isEmpty())
        return;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (has(line, "unauthorized user")) {
            mState.unauthorizedUser = true;
        } else if (has(line, "account is under maintenance")) {
            mState.underMaintenance = true;
            mState.errorCode = kMaintenance;
        } else if (has(line, "@ERROR: account has been cancelled")) {
            mState.errorCode = kAccountClosed;
        } else if (has(line, "Invalid device id") || has(line, "@ERROR: failed to get the device information")) {
            mState.errorCode = kNoDeviceInfo;
        } else if (has(line, "device is deleted/removed.")) {
            mState.errorCode = kDeviceDeleted;
        } else if (has(line, "encryption verification failed")) {
            mState.errorCode = kEncryptionVerification;
        } else if (has(line, "@ERROR: account has been blocked")) {
            mState.errorCode = kBlocked;
        } else if (has(line, "@ERROR: protocol version mismatch")) {
            mState.errorCode = kProtocolMismatch;
        } else if (has(line, "failed verification -- update")) {
            ++mState.failureCount;
            if (has(line, "failed verification -- update retained (will try again)."))
                ++mState.verificationFailedCount;
            mState.errorCode = kVerificationFailed;
        }
    }
}
