#pragma once

#include "engine/legacy/LegacyJobController.h"
#include "engine/legacy/LegacyTransferJob.h"
#include "engine/legacy/LegacyVersionRestoreJob.h"

// The online jobs of the older path by type: backup jobs (`LegacyTransferJob`) and restore jobs
// (`RestoreOperationController`) with the planner, one-version restores with the version planner
// when one is given; other job types get the unavailable job.
class LegacyTransferJobFactory {
public:
    static LegacyJobFactory make(LegacyTransferJob::Planner planner,
                                 LegacyVersionRestoreJob::Planner versionPlanner = {});
};
