#include "engine/foundation/BackupFailureRecord.h"

namespace BackupFailureRecord {

qint64 daysSince(const QVariant &value, const QDateTime &now)
{
    QDateTime at = value.toDateTime();
    if (value.typeId() == QMetaType::QString)
        at = QDateTime::fromString(value.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return at.isValid() ? at.secsTo(now) / 86400 : 0;
}

std::optional<QVariantMap> updated(QVariantMap record, const QDateTime &scheduleTime, const QString &account,
                                   const QString &text, const QDateTime &now)
{
    const bool success = text == kSuccessText;
    if (record.contains(QStringLiteral("ScheduleTime"))) {
        const qint64 days = daysSince(record.value(QStringLiteral("ScheduleTime")), now);
        if (days < 1 || record.value(QStringLiteral("BackupFailUser")).toString() != account)
            return std::nullopt;
        if (success) {
            record.insert(QStringLiteral("BackupSuccessTime"), now);
            return record;
        }
        record.insert(QStringLiteral("BackuoFailCount"), record.value(QStringLiteral("BackuoFailCount")).toLongLong() + 1);
        record.insert(QStringLiteral("BackupFailUser"), account);
        record.insert(QStringLiteral("BackupFailureMsg"), text);
        record.insert(QStringLiteral("IsPopShown"), false);
        for (const QString &key : {QStringLiteral("PoupNotifyTime"), QStringLiteral("BackupFailTime")})
            if (!record.contains(key))
                record.insert(key, now);
        return record;
    }
    // A first failure without a schedule time counts its days from now, but starts no failure
    // time and no alert time: the next run that knows its time starts them.
    record.insert(QStringLiteral("ScheduleTime"), scheduleTime.isValid() ? scheduleTime : now);
    record.insert(QStringLiteral("BackupFailUser"), account);
    record.insert(QStringLiteral("IsPopShown"), false);
    if (success) {
        record.remove(QStringLiteral("BackupFailTime"));
        record.remove(QStringLiteral("PoupNotifyTime"));
        record.insert(QStringLiteral("BackupSuccessTime"), now);
        record.insert(QStringLiteral("BackuoFailCount"), 0);
    } else {
        record.insert(QStringLiteral("BackuoFailCount"), 1);
        record.insert(QStringLiteral("BackupFailureMsg"), text);
        if (scheduleTime.isValid()) {
            record.insert(QStringLiteral("BackupFailTime"), now);
            record.insert(QStringLiteral("PoupNotifyTime"), now);
        }
    }
    return record;
}

std::optional<qint64> dueAlert(QVariantMap &record, const QString &account, qint64 threshold,
                               bool consoleUserPresent, bool adminNotifications, const QDateTime &now,
                               const std::function<void(qint64 failed, qint64 succeeded)> &daysSeen)
{
    if (threshold <= 0)
        threshold = 2;
    const qint64 sinceAlert = daysSince(record.value(QStringLiteral("PoupNotifyTime")), now);
    if (record.value(QStringLiteral("BackupFailUser")).toString() != account || sinceAlert <= 0 ||
        sinceAlert % threshold != 0 || record.value(QStringLiteral("IsPopShown")).toBool() || !consoleUserPresent)
        return std::nullopt;
    const qint64 failed = daysSince(record.value(QStringLiteral("BackupFailTime")), now);
    const qint64 succeeded = daysSince(record.value(QStringLiteral("BackupSuccessTime")), now);
    if (daysSeen)
        daysSeen(failed, succeeded);
    const qint64 days = qMin(failed, succeeded);
    if (days < 1 || adminNotifications)
        return std::nullopt;
    record.insert(QStringLiteral("IsPopShown"), true);
    record.insert(QStringLiteral("PoupNotifyTime"), now);
    return days;
}

QString alertMessage(qint64 days, const QString &account, const QString &failureText, bool cancelled)
{
    const QString base =
        QStringLiteral("The scheduled backup has been unsuccessful for the past %1 day(s) for the account '%2'.")
            .arg(days)
            .arg(account);
    if (failureText == QLatin1String("Login Failure"))
        return QStringLiteral("\n\n\n") + base;
    if (failureText.isEmpty())
        return base;
    if (cancelled)
        return QStringLiteral("Your account has been cancelled");
    return base + QStringLiteral("\n\n") + failureText;
}

} // namespace BackupFailureRecord
