#pragma once

#include "engine/operations/QuarvelCoreOperationsCoordinator.h"

#include <QString>
#include <QVariantMap>

#include <chrono>
#include <mutex>

class QuarvelCoreOperationsCoordinatorTestAccess {
public:
    using ControllerFactory = QuarvelCoreOperationsCoordinator::ControllerFactory;

    // The controllers the coordinator makes; a null factory puts back the backup and restore ones.
    static void setOperationControllerFactory(QuarvelCoreOperationsCoordinator &coordinator,
                                              ControllerFactory factory)
    {
        std::lock_guard lock(coordinator.mLock);
        coordinator.mControllerFactory =
            factory ? std::move(factory)
                    : ControllerFactory(QuarvelCoreOperationsCoordinator::makeController);
    }
    // The pause between two looks at a busy backup slot (1 s).
    static void setWaitStep(QuarvelCoreOperationsCoordinator &coordinator, std::chrono::milliseconds step)
    {
        std::lock_guard lock(coordinator.mLock);
        coordinator.mWaitStep = step;
    }
    // The parked starts ({slot -> details}) of the profile's account.
    static QVariantMap pendingOperationForUser(const QuarvelCoreOperationsCoordinator &coordinator,
                                               const QString &user, const QString &profile)
    {
        std::lock_guard lock(coordinator.mLock);
        QVariantMap parked;
        const auto pending = coordinator.pendingOperations.value({profile, user});
        for (auto it = pending.cbegin(); it != pending.cend(); ++it)
            parked.insert(it.key(), it->request.toMap());
        return parked;
    }
};
