#include "app/scheduler/ScheduleRunQueries.h"

#include "app/scheduler/ScheduleJobEditor.h"

namespace ScheduleRunQueries {

namespace {
bool runs(const QuarvelScheduleItem &item)
{
    return item.status() == QuarvelScheduleItem::InProgress;
}
} // namespace

std::optional<QuarvelScheduleItem> getRunningSchedule(const QList<QuarvelScheduleItem> &items)
{
    for (const QuarvelScheduleItem &item : items)
        if (runs(item))
            return item;
    return std::nullopt;
}

std::optional<QuarvelScheduleItem> getRunningScheduleOfUser(const QList<QuarvelScheduleItem> &items,
                                                            const QString &accountPart, const QString &console)
{
    return getRunningSchedule(ScheduleJobEditor::itemsOfUser(items, accountPart, console));
}

bool isScheduleBackupInProgress(const QList<QuarvelScheduleItem> &items)
{
    return getRunningSchedule(items).has_value();
}

bool isScheduleBackupInProgressForUser(const QList<QuarvelScheduleItem> &items, const QString &accountPart,
                                       const QString &console)
{
    return getRunningScheduleOfUser(items, accountPart, console).has_value();
}

bool isScheduleBackupInProgressForUserIrrespectiveOfProfile(const QList<QuarvelScheduleItem> &items,
                                                            const QString &accountPart)
{
    for (const QuarvelScheduleItem &item : items)
        if (runs(item) && item.backupType() != 3 && item.username().section(QStringLiteral(": "), 0, 0) == accountPart)
            return true;
    return false;
}

int runningScheduleBackupType(const QList<QuarvelScheduleItem> &items)
{
    const auto running = getRunningSchedule(items);
    if (!running)
        return 0;
    const int type = running->backupType();
    return type >= 0 && type <= 2 ? type : 3;
}

int scheduleOperationType(const QList<QuarvelScheduleItem> &items)
{
    const auto running = getRunningSchedule(items);
    return running && running->scheduleType() != 0 ? 1 : 0;
}

bool isOnlineScheduleBackupUnderway(const QList<QuarvelScheduleItem> &items, const QString &accountPart,
                                    const QString &console)
{
    if (!isScheduleBackupInProgress(items) || scheduleOperationType(items) != 0)
        return false;
    const auto own = getRunningScheduleOfUser(items, accountPart, console);
    return (own ? own->backupType() : 0) == 0;
}

} // namespace ScheduleRunQueries
