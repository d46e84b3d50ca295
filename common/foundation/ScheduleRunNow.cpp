#include "common/foundation/ScheduleRunNow.h"

#include <algorithm>

QuarvelScheduleItem ScheduleRunNow::oneOffFor(const Item &job, const QDateTime &now)
{
    Item oneOff = job;
    oneOff.setFrequency(Item::Immediate);
    oneOff.setScheduleTime(now);
    oneOff.setSelectedDaysForSchedule({});
    oneOff.setStatus(Item::NotStarted);
    oneOff.setModified(0);
    oneOff.setScheduleBackupWillRestart(false);
    return oneOff;
}

bool ScheduleRunNow::isOneOffOf(const Item &item, const Item &job)
{
    // One-offs of another kind of the same account are runs of their own: merging them would drop one.
    return item.frequency() == Item::Immediate && item.quarvelUserName() == job.quarvelUserName() &&
           item.username() == job.username() && item.scheduleType() == job.scheduleType() &&
           item.backupType() == job.backupType();
}

void ScheduleRunNow::add(Items &items, const Item &job, const QDateTime &now)
{
    const Item oneOff = oneOffFor(job, now);
    items.append(oneOff);
    mergeOneOffs(items, oneOff);
}

bool ScheduleRunNow::mergeOneOffs(Items &items, const Item &oneOff)
{
    QList<qsizetype> same;
    for (qsizetype i = 0; i < items.size(); ++i)
        if (isOneOffOf(items.at(i), oneOff))
            same.append(i);
    if (same.isEmpty())
        return false;
    for (const qsizetype i : same)
        if (items.at(i).status() == Item::InProgress)
            return false;
    Item merged = items.at(same.first());
    for (const qsizetype i : same)
        merged.setScheduleTime(std::max(merged.scheduleTime(), items.at(i).scheduleTime()));
    for (auto it = same.crbegin(); it != same.crend(); ++it)
        items.removeAt(*it);
    items.append(merged);
    return true;
}
