#pragma once

#include "app/scheduler/SchedulerController.h"

// The scheduler tab of the account "ann@x.com" for the console user "alice", over the schedule
// file at `path`; a storage-service account unless `vorn` is false.
inline SchedulerController::Options annTabOptions(const QString &path, bool vorn = true)
{
    SchedulerController::Options options;
    options.schedulePath = [path] { return path; };
    options.account = [vorn] {
        return ScheduleJobEditor::Account{"ann@x.com", "ann@x.com", "alice", "scrambled", "127.0.0.1", "", vorn};
    };
    return options;
}
