#pragma once

#include "engine/legacy/VornLocalOperationController.h"
#include "engine/foundation/ClientOnlineLogController.h"

#include <QString>

// The keeper of the job's operation messages: its file, and its status ("InProgress", then
// "Success", "--", "Failure" or "Cancelled").
class VornLocalOperationControllerTestAccess {
public:
    static QString keeperFile(const VornLocalOperationController &job)
    {
        return job.mKeeper ? job.mKeeper->OperationSessionFile() : QString();
    }
    static QString keeperStatus(const VornLocalOperationController &job)
    {
        return job.mKeeper ? job.mKeeper->operationStatus() : QString();
    }
};
