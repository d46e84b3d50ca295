#pragma once

#include "engine/operations/CoordinatedOperationController.h"

#include <QString>
#include <QVariantMap>

#include <memory>

class DaemonOperationServices;

// What running operations (their controllers, managers and logs) ask of the operation
// coordinator. The coordinator is the one implementation; the operations reach it here, so they
// need none of the controllers the coordinator makes.
class QuarvelCoordinatorServices {
public:
    virtual ~QuarvelCoordinatorServices() = default;

    // The coordinator's shared instance (QuarvelCoreOperationsCoordinator::sharedCoordinator()).
    static QuarvelCoordinatorServices *shared();

    virtual std::shared_ptr<DaemonOperationServices> daemonController() const = 0;
    virtual void operationCompletedWithOperationType(qint32 operationType, const QString &user,
                                                     const QString &profile) = 0;
    virtual void processPreScheduleOperationCompletionWithData(const QVariantMap &data) = 0;
    virtual void scheduleOperationCompletedWithData(const QVariantMap &data) = 0;
    virtual std::shared_ptr<CoordinatedOperationController>
    getOperationControllerForUser(const QString &user, qint32 operationType,
                                  const QString &profile) const = 0;
    virtual bool isOperationRunning(const QString &user, qint32 operationType) const = 0;
};
