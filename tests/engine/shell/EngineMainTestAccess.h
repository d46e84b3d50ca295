#pragma once

#include "engine/shell/EngineMain.h"

#include <mutex>
#include <utility>

// Another console-user source or wait step for the start's wait (empty: the default).
class EngineMainTestAccess {
public:
    static void setConsoleUserSource(EngineMain::ConsoleUserSource source)
    {
        std::lock_guard lock(EngineMain::sHooksMutex);
        EngineMain::sConsoleUserSource = std::move(source);
    }
    static void setWaitStep(EngineMain::WaitStep step)
    {
        std::lock_guard lock(EngineMain::sHooksMutex);
        EngineMain::sWaitStep = std::move(step);
    }
};
