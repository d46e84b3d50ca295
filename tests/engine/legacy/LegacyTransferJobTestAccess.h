#pragma once

#include "engine/legacy/LegacyTransferJob.h"
#include "engine/foundation/ClientOnlineLogController.h"

#include <QString>

// The keeper of the job's operation messages: its file, and its status ("InProgress", then
// "Success", "--", "Success*", "Failure" or "Cancelled"); empty without a keeper.
class LegacyTransferJobTestAccess {
public:
    static QString keeperFile(const LegacyTransferJob &job)
    {
        return job.mKeeper ? job.mKeeper->OperationSessionFile() : QString();
    }
    static QString keeperStatus(const LegacyTransferJob &job)
    {
        return job.mKeeper ? job.mKeeper->operationStatus() : QString();
    }
};
