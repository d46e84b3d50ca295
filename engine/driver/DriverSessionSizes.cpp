#include "engine/driver/DriverSessionSizes.h"

void DriverSessionSizes::setSession(double transferred, double skipped)
{
    std::lock_guard lock(mLock);
    mValues.session = transferred;
    mValues.skipped = skipped;
}

void DriverSessionSizes::rollOver()
{
    std::lock_guard lock(mLock);
    mValues.tillPreviousSession += mValues.session;
    mValues.skippedTillPreviousSession += mValues.skipped;
    mValues.session = 0;
    mValues.skipped = 0;
}

void DriverSessionSizes::moveInto(double &till)
{
    std::lock_guard lock(mLock);
    till += mValues.session;
    mValues.session = 0;
    mValues.skippedTillPreviousSession += mValues.skipped;
    mValues.skipped = 0;
}

void DriverSessionSizes::reset()
{
    std::lock_guard lock(mLock);
    mValues = {};
}
