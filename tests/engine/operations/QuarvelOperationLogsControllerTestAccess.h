#pragma once

#include "engine/operations/QuarvelOperationLogsController.h"

#include <QDateTime>
#include <QStringList>

#include <mutex>

class QuarvelOperationLogsControllerTestAccess {
public:
    // Posts the console's dashboard status through `poster`; null puts back the HTTPS wrapper.
    static void setDashboardPoster(QuarvelOperationLogsController::DashboardPoster poster)
    {
        std::lock_guard lock(QuarvelOperationLogsController::sPosterLock);
        QuarvelOperationLogsController::sPoster = std::move(poster);
    }
    static QDateTime remoteProgressLastUpdateDate(const QuarvelOperationLogsController &logs)
    {
        std::lock_guard lock(logs.mRemoteLock);
        return logs.mRemoteProgressLastUpdateDate;
    }
    static QStringList updateRetainEntries(const QuarvelOperationLogsController &logs)
    {
        std::lock_guard lock(logs.mRetainLock);
        return logs.mUpdateRetainEntries;
    }
};
