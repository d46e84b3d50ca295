#pragma once

#include "common/account/ZPUtility.h"

// Drops the remote check lists, as a process has none before its first listing.
class ZPUtilityTestAccess {
public:
    static void dropCheckLists()
    {
        std::lock_guard lock(ZPUtility::sChecklistMutex);
        ZPUtility::sDirectoryChecklist.reset();
        ZPUtility::sSizeChecklist.reset();
    }
};
