#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>

class DaemonOperationServices;
class QuarvelCoreOperationMainController;

// The single coordinator of backups and restores, as the operation controllers and their logs
// reach it: the hand-back of a finished operation, the schedule follow-up and the look-up of the
// running controllers. The engine installs it at start-up; without one a finished operation is
// only traced.
class QuarvelCoreOperationsCoordinator {
public:
    virtual ~QuarvelCoreOperationsCoordinator() = default;

    static std::shared_ptr<QuarvelCoreOperationsCoordinator> sharedCoordinator();
    static void setSharedCoordinator(std::shared_ptr<QuarvelCoreOperationsCoordinator> coordinator);

    // Removes the job and the controller and starts a waiting operation of the account.
    virtual void operationCompletedWithOperationType(qint32 operationType, const QString &user) = 0;
    // {"shouldRestartSchedule": 1} or empty, for the scheduler.
    virtual void processPreScheduleOperationCompletionWithData(const QVariantMap &data) = 0;
    // {"shouldShutDown": bool}, for the scheduler.
    virtual void scheduleOperationCompletedWithData(const QVariantMap &data) = 0;
    virtual std::shared_ptr<QuarvelCoreOperationMainController>
    getOperationControllerForUser(const QString &user, qint32 operationType) = 0;
    // The engine controller's services; null when it has none.
    virtual std::shared_ptr<DaemonOperationServices> daemonController() = 0;
};
