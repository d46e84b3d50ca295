#pragma once

#include "engine/remote/ConsoleSessionResets.h"

#include <functional>
#include <mutex>
#include <utility>

class ConsoleSessionResetsTestAccess {
public:
    // Where the background tasks run (null: a new pool task).
    static void setBackground(std::function<void(std::function<void()>)> run)
    {
        std::lock_guard lock(ConsoleSessionResets::sLock);
        ConsoleSessionResets::sBackground = std::move(run);
    }
};
