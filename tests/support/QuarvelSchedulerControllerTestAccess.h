#pragma once

#include "engine/scheduler/QuarvelSchedulerController.h"

#include <mutex>

class QuarvelSchedulerControllerTestAccess {
public:
    // What the engine's scheduler is made with from now on.
    static void setDefaultSettings(const SchedulerSettings &settings)
    {
        std::lock_guard lock(QuarvelSchedulerController::sDefaultsLock);
        QuarvelSchedulerController::sDefaults = settings;
    }
    // The profiles whose schedule files the scheduler looks at, in place of every account of the
    // machine with a home folder.
    static void setProfiles(QuarvelSchedulerController &scheduler, const QStringList &profiles)
    {
        std::lock_guard lock(scheduler.mLock);
        scheduler.mProfiles = profiles;
        scheduler.mProfilesSet = true;
    }
};
