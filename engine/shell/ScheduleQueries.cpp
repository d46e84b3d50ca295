#include "engine/shell/ScheduleQueries.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/scheduler/QuarvelSchedulerController.h"

namespace {

const QString kSeparator = QStringLiteral(": ");

QString beforeSeparator(const QString &text)
{
    const qsizetype at = text.indexOf(kSeparator);
    return at < 0 ? text : text.left(at);
}

} // namespace

ScheduleQueries::ScheduleQueries(std::function<QStringList()> profiles) : mProfiles(std::move(profiles)) {}

ScheduleQueries::Items ScheduleQueries::quarvelSchedulerDetailsForAllUsers() const
{
    Items all;
    for (const QString &profile : mProfiles ? mProfiles() : QStringList())
        all += QuarvelSchedulerController::readItems(profile).value_or(Items());
    return all;
}

ScheduleQueries::Items ScheduleQueries::itemsOfAccount(const Items &items, const QString &account,
                                                       const QString &profile)
{
    const QString name = beforeSeparator(account);
    Items kept;
    for (const QuarvelScheduleItem &item : items) {
        const QString username = item.username();
        const qsizetype at = username.indexOf(kSeparator);
        if (beforeSeparator(username) != name)
            continue;
        if (at < 0 || beforeSeparator(username.mid(at + kSeparator.size())) == profile)
            kept.append(item);
    }
    return kept;
}

ScheduleQueries::Items ScheduleQueries::quarvelSchedulerDetailsForUser(const QString &account,
                                                                       const QString &profile) const
{
    return itemsOfAccount(QuarvelSchedulerController::readItems(profile).value_or(Items()), account, profile);
}

bool ScheduleQueries::deleteScheduleJobsForUser(const QString &user, const QString &profile) const
{
    const QString joined = user + kSeparator + profile;
    QString error;
    const bool written =
        QuarvelSchedulerController::updateItems(
                profile,
                [&](Items &items) {
                    const Items ofAccount = itemsOfAccount(items, joined, profile);
                    const qsizetype before = items.size();
                    items.removeIf([&](const QuarvelScheduleItem &item) {
                        return (item.username() == joined || item.username() == user) &&
                               ofAccount.contains(item);
                    });
                    return items.size() != before;
                },
                &error);
    if (!written)
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("The schedule list of %1 is not updated: %2").arg(profile, error), false);
    return written;
}
