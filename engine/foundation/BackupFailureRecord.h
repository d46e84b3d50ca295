#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// The failure-count record of an account's scheduled online backups, and the rules that decide
// when its owner is told that backups have been failing for days.
namespace BackupFailureRecord {

inline const QString kSuccessText = QStringLiteral("Schedule Backup Successfull");

// Whole days from the stored date to `now`; 0 for a missing or unreadable one. Dates may be
// stored as dates or as "yyyy-MM-dd HH:mm:ss" texts.
qint64 daysSince(const QVariant &value, const QDateTime &now);

// The record after a run of `account` scheduled at `scheduleTime` ended with `text` (a failure
// unless it is the success text); nothing when the record is to stay as it is (within the first
// day of a record, or another account's). `record` is what was read: empty for no record. An
// invalid `scheduleTime` is a run that does not know its scheduled time.
std::optional<QVariantMap> updated(QVariantMap record, const QDateTime &scheduleTime, const QString &account,
                                   const QString &text, const QDateTime &now);

// The days an alert is to name, when one is due; the record is then marked as shown. `daysSeen`,
// when given, hears the days since the failure and since the success once the record passed its
// gate, before they decide.
std::optional<qint64> dueAlert(QVariantMap &record, const QString &account, qint64 threshold,
                               bool consoleUserPresent, bool adminNotifications, const QDateTime &now,
                               const std::function<void(qint64 failed, qint64 succeeded)> &daysSeen = {});

// The alert's text.
QString alertMessage(qint64 days, const QString &account, const QString &failureText, bool cancelled);

} // namespace BackupFailureRecord
