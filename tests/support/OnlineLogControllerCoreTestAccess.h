#pragma once

#include "common/foundation/OnlineLogControllerCore.h"

#include <mutex>

// Fixes the clock the dates of the session-log file names come from (empty: local time).
class OnlineLogControllerCoreTestAccess {
public:
    static void setClock(OnlineLogControllerCore &controller, std::function<QDateTime()> clock)
    {
        std::lock_guard lock(controller.mMutex);
        controller.mClock = std::move(clock);
    }
};
