#pragma once

#include "engine/shell/ServerDatabaseOrchestration.h"

class ServerDatabaseOrchestrationTestAccess {
public:
    // Whether the account database's download timer runs.
    static bool isTimerActive(const ServerDatabaseOrchestration &orchestration)
    {
        return orchestration.mAccountDBDownloadTimer && orchestration.mAccountDBDownloadTimer->isActive();
    }
};
