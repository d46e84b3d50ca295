#pragma once

#include "engine/operations/QuarvelCoreOperationManager.h"

#include <QVariantMap>

#include <mutex>

class QuarvelCoreOperationManagerTestAccess {
public:
    static QVariantMap throttleDictionary(const QuarvelCoreOperationManager &manager)
    {
        std::lock_guard lock(manager.mTableLock);
        return manager.mThrottleDictionary;
    }
    static qint64 verificationFailedCount(const QuarvelCoreOperationManager &manager)
    {
        std::lock_guard lock(manager.mLock);
        return manager.mVerificationFailedCount;
    }
};
