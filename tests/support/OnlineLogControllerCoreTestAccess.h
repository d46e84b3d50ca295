#pragma once

#include "common/foundation/OnlineLogControllerCore.h"

#include <mutex>

class OnlineLogControllerCoreTestAccess {
public:
    // Fixes the clock the dates of the session-log file names come from (empty: local time).
    static void setClock(OnlineLogControllerCore &controller, std::function<QDateTime()> clock)
    {
        std::lock_guard lock(controller.mMutex);
        controller.mClock = std::move(clock);
    }

    // What the uploader last reported (1: the upload was done).
    static int state(const OnlineLogControllerCore &controller)
    {
        std::lock_guard lock(controller.mMutex);
        return controller.mState;
    }
};
