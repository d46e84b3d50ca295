#include "engine/legacy/LegacyRsyncErrors.h"

namespace LegacyRsyncErrors {

namespace {

const QStringList kNoRetryPhrases{QStringLiteral("failed: No such file or directory"),
                                  QStringLiteral("File name too long"),
                                  QStringLiteral("SFERROR"),
                                  QStringLiteral("IOERROR"),
                                  QStringLiteral("some files could not be transferred"),
                                  QStringLiteral("mkstemp")};

const QStringList kFailurePhrases{QStringLiteral("error"),   QStringLiteral("[skipped-over limit]"),
                                  QStringLiteral("SFERROR"), QStringLiteral("IOERROR"),
                                  QStringLiteral("mkstemp"), QStringLiteral("failed:"),
                                  QStringLiteral("File name too long")};

bool containsAny(const QString &text, const QStringList &phrases)
{
    for (const QString &phrase : phrases)
        if (text.contains(phrase))
            return true;
    return false;
}

QString trimmed(const QString &text)
{
    QString t = text;
    while (t.startsWith(QLatin1Char('\n')))
        t.remove(0, 1);
    while (t.endsWith(QLatin1Char('\n')))
        t.chop(1);
    while (t.startsWith(QLatin1Char('\r')))
        t.remove(0, 1);
    while (t.endsWith(QLatin1Char('\r')))
        t.chop(1);
    return t;
}

} // namespace

QString getErrorDescription(const QString &text)
{
    static const std::vector<std::pair<QStringList, QString>> table{
        {{"device is not connected"}, "Reason: Device is not connected"},
        {{"failed verification -- update retained"}, "Reason: update retained"},
        {{": syntax or usage error"}, "Unable to proceed. Reason : Command compatibility issue with syntax error."},
        {{"no such file or directory"}, "Reason : No such file or directory"},
        {{"path not Found"}, "Reason: Path not found"},
        {{"permission denied"}, "Reason: permission denied"},
        {{"file name too long"}, "Reason: File path too long"},
        {{"skipped-over limit"}, "Reason: Quota exceeded. For further backups, upgrade your account"},
        {{"device or resource busy", "mount device busy"}, "Reason: Read error, file possibly open for access"},
        {{"not enough free space on device", "no space left on device"}, "Reason: Not enough free space on device"},
        {{"account has been cancelled"}, "Error: Account has been cancelled"},
        {{"account has been expired"}, "Error: Account has been expired"},
        {{"password mismatch"}, "Error: Password Mismatch"},
        {{"error in file write"}, "Reason: error in file write"},
        {{"some files could not be transferred"}, "Error: some files could not be transferred"},
    };
    for (const auto &[phrases, description] : table)
        for (const QString &phrase : phrases)
            if (text.contains(phrase, Qt::CaseInsensitive))
                return description;
    return text;
}

RunText classifyRunText(const QString &text, int exitStatus)
{
    RunText r;
    const QString t = trimmed(text);
    if (t.isEmpty())
        return r;
    r.maintenance = t.contains(QStringLiteral("account is under maintenance"));
    if ((exitStatus != 0 || t.contains(QStringLiteral("rsync error:"))) && !containsAny(t, kNoRetryPhrases) &&
        !r.maintenance)
        r.retry = true;
    return r;
}

Scan parseError(const QString &gathered)
{
    Scan s;
    static const QString verification = QStringLiteral("failed verification -- update retained (will try again).");
    for (const QString &line : gathered.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.contains(QStringLiteral("account is under maintenance")))
            s.maintenance = true;
        if (line.contains(QStringLiteral("failed verification -- update")) && line.contains(verification))
            ++s.verificationFailed;
        if (!containsAny(line, kFailurePhrases) ||
            (line.contains(QStringLiteral("some files could not be transferred")) &&
             line.contains(QStringLiteral("error in socket IO"))))
            continue;
        ++s.failureCount;
        if (line.contains(QStringLiteral("link_stat"))) {
            const qsizetype first = line.indexOf(QLatin1Char('"'));
            const qsizetype last = line.lastIndexOf(QLatin1Char('"'));
            if (first >= 0 && last > first)
                s.failedFiles.insert(line.mid(first + 1, last - first - 1),
                                     QStringLiteral("Reason: No such file or directory"));
        } else if (line.size() >= 10) {
            const QStringList pieces = line.mid(9).split(QStringLiteral("\","));
            if (pieces.size() >= 2 && !pieces[0].isEmpty() && !pieces[1].isEmpty())
                s.failedFiles.insert(pieces[0], pieces[1]);
        }
    }
    return s;
}

RetryStep afterFailedRun(int retryCount, int otherRetryCount, bool tunnelInUse)
{
    RetryStep step;
    if (retryCount > 10)
        return step; // past its retries: the job ends
    step.retryCount = retryCount + 1;
    step.dropTunnel = retryCount >= 3 && tunnelInUse;
    if (step.retryCount >= 1 && step.retryCount <= 9)
        step.kind = RetryStep::Kind::RetryAfter60s;
    else if (otherRetryCount >= 1 && otherRetryCount <= 9)
        step.kind = RetryStep::Kind::RetryAfter10s;
    return step;
}

Ending decide(const Facts &f)
{
    const auto fail = [](const QString &message) { return Ending{Ending::Kind::Fail, message}; };
    if (!f.restore) {
        if (f.retryCount1 >= 10 || f.retryCount2 >= 10)
            return fail(kConnectionFailed);
        if (f.cancelled)
            return {Ending::Kind::Cancel, {}};
        if (f.maintenance)
            return fail(kMaintenance);
        if (f.failureCount > 0)
            return fail(QString());
        return {};
    }
    if (f.maintenance)
        return fail(kMaintenance);
    if (f.retryCount1 >= 10 && f.retryCount2 >= 10)
        return fail(kConnectionFailed);
    if (f.cancelled)
        return {Ending::Kind::Cancel, {}};
    if (f.failureCount > 0)
        return fail(QString());
    return {};
}

Ending restoreRunsEnded(int failureCount)
{
    if (failureCount > 0)
        return {Ending::Kind::Fail, kSyncDownFailed};
    return {};
}

} // namespace LegacyRsyncErrors
