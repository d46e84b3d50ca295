#include "engine/legacy/LegacyJobProgressMessages.h"

#include "common/utility/ZPUtilityBase.h"

#include <QFileInfo>

namespace {
QString count(qint32 value)
{
    return QString::number(value);
}
QString flagText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}
} // namespace

QVariantMap LegacyJobProgressMessages::message(const QString &operation, const QString &state, const QString &user,
                                               const QVariant &data)
{
    return {{QStringLiteral("type"), QStringLiteral("Progress")},
            {QStringLiteral("operation"), operation},
            {QStringLiteral("State"), state},
            {QStringLiteral("UserName"), user},
            {QStringLiteral("data"), data}};
}

QVariantMap LegacyJobProgressMessages::backupEndData(const BackupCounts &c, const QString &errorText)
{
    QVariantMap data{{QStringLiteral("TotalBackedupSize"), QString::number(qulonglong(c.totalBackedUpSize))},
                     {QStringLiteral("filesConsideredForBackup"), count(c.considered)},
                     {QStringLiteral("incSuccessFileCount"), count(c.alreadyPresent)},
                     {QStringLiteral("succesFileCount"), count(c.backedUp)},
                     {QStringLiteral("failureFileCount"), count(c.failed)},
                     {QStringLiteral("StartTime"), c.startTime},
                     {QStringLiteral("Profile"), c.profile},
                     {QStringLiteral("isRemoteStart"), flagText(c.remoteStart)}};
    if (!errorText.isNull())
        data.insert(QStringLiteral("ErrorString"), errorText);
    if (c.backupSetChanged)
        data.insert(QStringLiteral("IsBackupSetChange"), QStringLiteral("Progress"));
    return data;
}

QVariantMap LegacyJobProgressMessages::backupOverQuotaData(const QString &errorText, const QString &profile,
                                                           bool remoteStart, bool backupSetChanged, bool timerBackup)
{
    QVariantMap data{{QStringLiteral("ErrorString"), errorText},
                     {QStringLiteral("Profile"), profile},
                     {QStringLiteral("isRemoteStart"), flagText(remoteStart)}};
    if (backupSetChanged)
        data.insert(QStringLiteral("IsBackupSetChange"), QStringLiteral("Progress"));
    if (timerBackup)
        data.insert(QStringLiteral("isTimerBackup"), 1);
    return data;
}

QVariantMap LegacyJobProgressMessages::restoreEndData(const RestoreCounts &c, const QString &errorText)
{
    QVariantMap data{{QStringLiteral("restoreSize"), QString::number(qulonglong(c.restoreSize))},
                     {QStringLiteral("incSuccessFileCount"), count(c.alreadyPresent)},
                     {QStringLiteral("succesFileCount"), count(c.restored)},
                     {QStringLiteral("failureFileCount"), count(c.failed)},
                     {QStringLiteral("StartTime"), c.startTime},
                     {QStringLiteral("Profile"), c.profile},
                     {QStringLiteral("isRemoteStart"), flagText(c.remoteStart)},
                     {QStringLiteral("isDedupTrashRestore"), c.dedupTrashRestore ? 1 : 0}};
    if (!errorText.isNull()) {
        data.insert(QStringLiteral("ErrorString"), errorText);
        data.insert(QStringLiteral("filesConsideredForBackup"), count(c.considered));
    }
    return data;
}

QString LegacyJobProgressMessages::logfileDate(const QString &sessionLogPath)
{
    const QStringList parts = QFileInfo(sessionLogPath).fileName().split(QLatin1Char('-'));
    if (parts.size() < 3)
        return QFileInfo(sessionLogPath).fileName().trimmed();
    return QStringLiteral("%1-%2-%3").arg(parts[0].trimmed(), parts[1].trimmed(), parts[2].trimmed());
}

QVariantMap LegacyJobProgressMessages::inProgressLogData(const LogNotice &n)
{
    QVariantMap data{{QStringLiteral("opType"), n.opType},
                     {QStringLiteral("Status"), n.status},
                     {QStringLiteral("TotalFileCount"), count(n.totalFileCount)},
                     {QStringLiteral("SyncFileCount"), QStringLiteral("0")},
                     {QStringLiteral("StartTime"), n.startTime}};
    if (!n.sessionLogPath.isEmpty()) {
        data.insert(QStringLiteral("logFilePath"), n.sessionLogPath);
        data.insert(QStringLiteral("logfile"), logfileDate(n.sessionLogPath));
    } else if (n.restore) {
        data.insert(QStringLiteral("logFilePath"), QString(""));
        data.insert(QStringLiteral("logfile"), QString(""));
    } else {
        data.insert(QStringLiteral("logfile"), QString(""));
    }
    if (!n.startTime.isEmpty())
        data.insert(QStringLiteral("duration"), ZPUtilityBase::getSessionDurationWithStartDate(n.startTime, n.endTime));
    if (!n.user.isEmpty())
        data.insert(QStringLiteral("username"), n.user);
    return data;
}

bool LegacyJobProgressMessages::InProgressPacing::shouldSend()
{
    const QDateTime now = mNow ? mNow() : QDateTime::currentDateTimeUtc();
    if (mLastSent.isValid() && mLastSent.msecsTo(now) <= 250)
        return false;
    mLastSent = now;
    return true;
}
