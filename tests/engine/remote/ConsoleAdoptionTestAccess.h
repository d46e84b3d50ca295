#pragma once

#include "engine/remote/ConsoleAdoption.h"

#include <chrono>

// The pause between push tries, shortened.
class ConsoleAdoptionTestAccess {
public:
    static void setPushPause(std::chrono::milliseconds pause)
    {
        ConsoleAdoption::sPushPauseMs = pause.count();
    }
};
