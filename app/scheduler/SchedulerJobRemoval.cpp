// The account's schedules removed from the schedule file: this user's when the account's
// schedules are deleted, every user's when another installation adopted this computer.
#include "app/scheduler/SchedulerController.h"

#include "common/foundation/QuarvelScheduleFile.h"
#include "common/logging/ZPBackupProgressLogger.h"

void SchedulerController::removeAllScheduleJobsOfUser(const QString &accountName)
{
    const QString console = mOptions.account().console;
    const QString userKey = accountName + QStringLiteral(": ") + console;
    QList<QuarvelScheduleItem> running;
    QuarvelScheduleFile(mOptions.schedulePath()).update([&](QuarvelScheduleFile::Items &items) {
        const qsizetype before = items.size();
        const QList<QuarvelScheduleItem> mine = ScheduleJobEditor::itemsOfUser(items, accountName, console);
        items.removeIf([&](const QuarvelScheduleItem &item) {
            const bool ofAccount = item.username() == userKey || item.username() == accountName ||
                                   item.quarvelUserName() == accountName;
            if (!ofAccount)
                return false;
            if (item.status() == QuarvelScheduleItem::InProgress && mine.contains(item))
                running << item;
            return true;
        });
        return items.size() != before;
    });
    for (const QuarvelScheduleItem &item : std::as_const(running))
        stopScheduleOperation(item);
    loadJob();
}

void SchedulerController::removeAllSchJobFromAllProfileForAUserFromPlist(const QString &accountName)
{
    QuarvelScheduleFile(mOptions.schedulePath()).update([&](QuarvelScheduleFile::Items &items) {
        return items.removeIf([&](const QuarvelScheduleItem &item) { return item.quarvelUserName() == accountName; }) > 0;
    });
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
        QStringLiteral("Removed all scheduled jobs from drive for user:%1, beacuse this machine is adopted by other "
                       "machine.")
            .arg(accountName),
        true);
    loadJob();
}
