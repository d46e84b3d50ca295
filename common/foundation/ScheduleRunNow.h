#pragma once

#include "common/foundation/QuarvelScheduleItem.h"

#include <QDateTime>
#include <QList>

// Running a scheduled job now, whoever asks (the monitor's job list and menu, the application's
// start-immediately box): the run is a one-off item of the same job, due now, beside the job's
// own item, which keeps its days and time. The engine runs the one-off and removes it once it has
// run, so asking for a run never costs the user a recurring schedule.
class ScheduleRunNow {
public:
    using Item = QuarvelScheduleItem;
    using Items = QList<QuarvelScheduleItem>;

    // The one-off run of `job` due at `now`: its account, kind and notices, no days, not started.
    static Item oneOffFor(const Item &job, const QDateTime &now);
    // Adds the one-off run of `job` (which need not be in the list: a job with no recurring
    // item is only its one-off) and merges it with the job's waiting one-offs: asking twice
    // runs the job once.
    static void add(Items &items, const Item &job, const QDateTime &now);
    // The waiting one-offs of `oneOff`'s job become one, at the end of the list, with the latest
    // of their times; nothing while one of them runs. True when the list changed.
    static bool mergeOneOffs(Items &items, const Item &oneOff);
    // Whether `item` is a one-off of the same job as `job` (account, profile, kind).
    static bool isOneOffOf(const Item &item, const Item &job);
};
