#pragma once

#include "engine/remote/ConsoleLocalChanges.h"

#include <chrono>

// The wait before a switch-off takes effect, shortened.
class ConsoleLocalChangesTestAccess {
public:
    static void setDisableWait(std::chrono::milliseconds wait)
    {
        ConsoleLocalChanges::sDisableWaitMs = wait.count();
    }
};
