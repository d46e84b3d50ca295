#include "engine/legacy/LegacyJobStatus.h"

#include "engine/operations/QuarvelSignInDetails.h"

#include <QVariant>

QString LegacyJobStatus::failedBackupWord(qint32 failed, qint32 backedUp, const QString &errorText,
                                          int allowedPercent)
{
    static const QString kConnection =
        QStringLiteral("Connection Failed. Unable to connect to the server. Try later");
    if (failed <= 0 || errorText.contains(kConnection, Qt::CaseInsensitive))
        return kFailure;
    const double share = double(qint64(failed) * 100) / double(qint64(failed) + qMax<qint32>(backedUp, 0));
    return share > 0 && share <= allowedPercent ? kSuccessWithFailures : kFailure;
}

int LegacyJobStatus::allowedFailurePercent(const QString &account, const QString &profile)
{
    const QVariant allowed =
        QuarvelSignInDetails::userSettings(account, profile).value(QStringLiteral("NotifyFaiulreValue"));
    bool ok = false;
    const int value = allowed.toInt(&ok);
    return allowed.isValid() && ok ? value : 5;
}

int LegacyJobStatus::remoteStatus(const QString &word)
{
    if (word.startsWith(kSuccess))
        return 0;
    return word == kCancelled ? 2 : 1;
}

int LegacyJobStatus::operationStatus(qint32 failures, qint32 successes, bool connectionError, int allowedPercent)
{
    if (connectionError && failures <= 0)
        return 2;
    const double percent = failures <= 0 ? 0.0 : double(qint64(failures) * 100) / double(failures + successes);
    if (failures > 0 && percent > 0)
        return allowedPercent >= percent ? 1 : 2;
    return percent > allowedPercent ? 2 : 0;
}
