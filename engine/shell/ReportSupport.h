#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// Small pieces of the engine's reports: the next scheduled job, form-value escaping of the two
// characters that split a form, and the desktop notification about quota and the next backup.
namespace ReportSupport {

struct ScheduledJob {
    int frequency = 0; // 0: no repetition
    QDateTime scheduleTime;
    QString quarvelUserName;
};

// The job nearest in whole minutes among the repeating ones (a passed time counts as negative);
// the first job of the list at that distance, whatever its frequency. None without repeating jobs.
std::optional<ScheduledJob> nextScheduledItem(const QList<ScheduledJob> &jobs, const QDateTime &now);
// The jobs of a schedule file; an unreadable file has none.
// The profile's jobs; with the profile, its file is read with that user's rights.
QList<ScheduledJob> scheduledJobs(const QString &scheduleFile, const QString &profile = {});

// The e-mail report's text as a form value: escaped whole, "+" and "%" too, not only the "&" and
// "=" that would end a field, so the report arrives as written.
QString replcaeSpecialCharacters(const QString &text);

// The notification's title before it names the account, and the time line ("" without a job).
struct NextBackup {
    QString title;
    QString timeLine;
    QString account;
};
NextBackup nextBackup(const std::optional<ScheduledJob> &job, const QDateTime &now);

// The used share of the quota, rounded half away from zero, at most 100; 0 without a total.
int usedPercentage(double usedMB, double totalMB);

// The dictionary the monitor's notification window reads.
QVariantMap notificationInfo(const QString &message, double usedMB, double totalMB,
                             const QList<ScheduledJob> &jobs, const QString &currentAccount,
                             const QDateTime &now);

} // namespace ReportSupport
