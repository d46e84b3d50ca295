#include "engine/shell/ReportSupport.h"

#include "common/foundation/QuarvelScheduleFile.h"
#include "common/script/ScriptController.h"
#include "common/utility/ZPUtilityBase.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace ReportSupport {

namespace {

const QString kNoJob = QStringLiteral("No scheduled backup job(s)");

qint64 wholeMinutes(const QDateTime &from, const QDateTime &to)
{
    return from.secsTo(to) / 60;
}

} // namespace

std::optional<ScheduledJob> nextScheduledItem(const QList<ScheduledJob> &jobs, const QDateTime &now)
{
    qint64 nearest = std::numeric_limits<qint64>::max();
    bool any = false;
    for (const ScheduledJob &job : jobs) {
        if (job.frequency == 0)
            continue;
        nearest = qMin(nearest, wholeMinutes(now, job.scheduleTime));
        any = true;
    }
    if (!any)
        return std::nullopt;
    for (const ScheduledJob &job : jobs)
        if (wholeMinutes(now, job.scheduleTime) == nearest)
            return job;
    return std::nullopt;
}

QList<ScheduledJob> scheduledJobs(const QString &scheduleFile, const QString &profile)
{
    QList<ScheduledJob> jobs;
    if (const auto items = QuarvelScheduleFile(scheduleFile, profile).read())
        for (const QuarvelScheduleItem &item : *items)
            jobs.append({item.frequency(), item.scheduleTime(), item.quarvelUserName()});
    return jobs;
}

QString replcaeSpecialCharacters(const QString &text)
{
    return ScriptController::formValue(text);
}

NextBackup nextBackup(const std::optional<ScheduledJob> &job, const QDateTime &now)
{
    NextBackup next{kNoJob, QString(), QString()};
    if (!job || job->frequency == 0)
        return next;
    const qint64 minutes = wholeMinutes(now, job->scheduleTime);
    const qint64 D = minutes / (24 * 60);
    const qint64 M = minutes % (24 * 60);
    const int yearLength = now.toLocalTime().date().year() % 4 == 0 ? 366 : 365;
    if (D >= yearLength)
        next.title = QStringLiteral("Backup job will start in next %1 year(s) ")
                         .arg(double(D) / yearLength, 0, 'f', 1);
    else if (D >= 30)
        next.title = QStringLiteral("Backup job will start in next %1 month(s) ").arg(D / 30);
    else if (D == 1)
        next.title = QStringLiteral("Backup job will start in next 1 day");
    else if (D >= 2)
        next.title = QStringLiteral("Backup job will start in next %1 day(s)").arg(D);
    else if (M == 60)
        next.title = QStringLiteral("Backup job will start in next 1 hour");
    else if (M >= 61)
        next.title = QStringLiteral("Backup job will start in next %1 hour(s)").arg(M / 60);
    else if (M >= 1)
        next.title = QStringLiteral("Backup job will start in next %1 minute(s)").arg(M);
    else
        next.title = QStringLiteral("Backup job will start immediately");
    next.timeLine = QStringLiteral("Scheduled Time     : %1")
                        .arg(QLocale::c().toString(job->scheduleTime.toLocalTime(),
                                                   QStringLiteral("MMM dd, yyyy hh:mm:ss AP")));
    next.account = job->quarvelUserName;
    return next;
}

int usedPercentage(double usedMB, double totalMB)
{
    if (totalMB <= 0)
        return 0;
    return int(qMin(100.0, std::round(usedMB / totalMB * 100)));
}

QVariantMap notificationInfo(const QString &message, double usedMB, double totalMB,
                             const QList<ScheduledJob> &jobs, const QString &currentAccount,
                             const QDateTime &now)
{
    const auto bytes = [](double megabytes) { return quint64(qMax(0.0, megabytes) * 1048576.0); };
    const NextBackup next = nextBackup(nextScheduledItem(jobs, now), now);
    QString title = next.title;
    if (title != kNoJob)
        title = next.account != currentAccount
                    ? QStringLiteral("%1 for the account '%2'.").arg(title, next.account)
                    : QStringLiteral("Your %1.").arg(title);
    return {{QStringLiteral("Message"), message},
            {QStringLiteral("Title"), title},
            {QStringLiteral("Subtitle1"), QStringLiteral("Account Name       : %1").arg(currentAccount)},
            {QStringLiteral("Subtitle2"),
             QStringLiteral("Quota Information : %1 Out Of %2")
                 .arg(ZPUtilityBase::quotaUsedFormatedSizeAsString(bytes(usedMB)),
                      ZPUtilityBase::formatedFileSizeAsStringWithDecimalTruncated(bytes(totalMB)))},
            {QStringLiteral("Subtitle3"), next.timeLine},
            {QStringLiteral("UsedQuota"), QStringLiteral(" %1").arg(usedPercentage(usedMB, totalMB))}};
}

} // namespace ReportSupport
