#pragma once

#include "engine/enumeration/VornCDPBackupController.h"

#include <mutex>

class VornCDPBackupControllerTestAccess {
public:
    // How long the controller's second lasts, for every controller a test starts.
    static void setTimings(VornCDPBackupController::Timings timings)
    {
        std::lock_guard lock(VornCDPBackupController::sTimingsLock);
        VornCDPBackupController::sTimings = timings;
    }
};
