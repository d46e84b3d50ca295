#pragma once

#include "engine/remote/ConsoleComputerDeletion.h"

#include <chrono>

// The pause between two looks at the running operations and their number, shortened.
class ConsoleComputerDeletionTestAccess {
public:
    static void setOperationWait(std::chrono::milliseconds pause, int waits)
    {
        ConsoleComputerDeletion::sPauseMs = pause.count();
        ConsoleComputerDeletion::sWaits = waits;
    }
};
