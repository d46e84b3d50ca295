#include "engine/legacy/LegacyTransferJobFactory.h"

#include "engine/legacy/RestoreOperationController.h"
#include "engine/legacy/UnavailableLegacyJob.h"

LegacyJobFactory LegacyTransferJobFactory::make(LegacyTransferJob::Planner planner,
                                                LegacyVersionRestoreJob::Planner versionPlanner)
{
    return [planner = std::move(planner), versionPlanner = std::move(versionPlanner)](
               const LegacyJobStart &start,
               const std::shared_ptr<LegacyJobDelegate> &delegate) -> std::shared_ptr<LegacyJobController> {
        // One version, from the account or from a local drive or Wi-Fi device.
        if (start.versionRestore && versionPlanner) {
            // A version the account's restore job brings back is a restore of that one file.
            LegacyJobFactory restoreJob =
                [planner](
                    const LegacyJobStart &s,
                    const std::shared_ptr<LegacyJobDelegate> &d) -> std::shared_ptr<LegacyJobController> {
                return std::make_shared<RestoreOperationController>(s, d, planner);
            };
            return std::make_shared<LegacyVersionRestoreJob>(start, delegate, versionPlanner,
                                                             std::move(restoreJob));
        }
        // Restore sets come from the account, a local drive or a Wi-Fi device's mounted folder.
        const bool restoreSet = (start.jobType == QLatin1String("IntRestore") ||
                                 start.jobType == QLatin1String("LocalIntRestore")) &&
                                !start.versionRestore;
        const bool online = start.jobType == QLatin1String("IntBackup") || restoreSet;
        if (!online)
            return std::make_shared<UnavailableLegacyJob>(start, delegate);
        if (restoreSet)
            return std::make_shared<RestoreOperationController>(start, delegate, planner);
        return std::make_shared<LegacyTransferJob>(start, delegate, planner);
    };
}
