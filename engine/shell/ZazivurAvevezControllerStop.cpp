// The engine's end on a stop signal.
#include "engine/enumeration/QuarvelVornCDPBackupController.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/operations/QuarvelCoreOperationsCoordinator.h"
#include "engine/runner/QuarvelCoreOperationProcessLib.h"
#include "engine/shell/CoreOperationRouting.h"
#include "engine/shell/ZazivurAvevezController.h"
#include "engine/shell/ZazivurAvevezControllerPrivate.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

void ZazivurAvevezController::endOnStopSignal(int signal)
{
    if (d->stopping)
        return;
    d->stopping = true;
    // Whatever a runner reads now is left: nothing holds the engine's end.
    QuarvelCoreOperationProcessLib::endReadsForEngineStop();
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
        QStringLiteral("Stop signal %1: running operations end as interrupted before the engine exits").arg(signal),
        true);
    if (const auto cdp = vornCDPBackupController())
        cdp->keepPendingChangesForNextStart();
    QuarvelCoreOperationsCoordinator *coordinator = QuarvelCoreOperationsCoordinator::sharedCoordinator();
    for (const auto &operation : coordinator->getAllOperationController())
        if (operation)
            operation->interruptForEngineStop();
    // Their managers end on threads of their own and hand the slots back on this thread; the engine
    // looks every 100 ms and leaves once none holds a slot, or after the wait.
    const auto waited = std::make_shared<QElapsedTimer>();
    waited->start();
    const auto look = std::make_shared<std::function<void()>>();
    *look = [this, coordinator, waited, again = std::weak_ptr(look)] {
        const qsizetype left = coordinator->getAllOperationController().size();
        if (left > 0 && waited->elapsed() < kStopSignalWaitMs) {
            QTimer::singleShot(100, this, [next = again.lock()] { (*next)(); });
            return;
        }
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            left > 0 ? QStringLiteral("Stop signal: %1 operations still run; the engine exits anyway").arg(left)
                     : QStringLiteral("Stop signal: no operation runs; the engine exits"),
            true);
        // Queued behind the writes the ended operations made from their threads (their completions),
        // which the sockets then hand to the system before the process ends.
        QMetaObject::invokeMethod(
            this,
            [this] {
                flushConnections();
                if (const auto exit = d->processExit.get())
                    exit(0);
                else
                    QCoreApplication::exit(0);
            },
            Qt::QueuedConnection);
    };
    QTimer::singleShot(0, this, [look] { (*look)(); });
}

void ZazivurAvevezController::flushConnections()
{
    QDeadlineTimer deadline(kFlushOnExitMs);
    for (QTcpSocket *socket : findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly))
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() > 0 &&
               !deadline.hasExpired() && socket->waitForBytesWritten(int(deadline.remainingTime())))
            ;
}

void ZazivurAvevezController::stopCDPControllerForUser(const QString &user)
{
    const auto cdp = vornCDPBackupController();
    if (cdp && !user.isEmpty() && cdp->watchedUserName() == user)
        cdp->stopCDPController();
}

void ZazivurAvevezController::stopOnGoingProcessForUserWithDetails(int operationType, const QString &profile,
                                                                   const QString &user)
{
    ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(QStringLiteral("Stop current opertion"),
                                                                  true);
    const auto routing = mHandlers.coreOperations;
    if (!routing)
        return;
    // A stop request of the routing, as the engine's own stops make it.
    constexpr int kStopAction = 3;
    constexpr int kEngineStop = 6;
    routing->receivedCoreOperationMessageWithDetails(
        {{QStringLiteral("operationType"), operationType},
         {QStringLiteral("profileName"), profile},
         {QStringLiteral("userName"), user},
         {QStringLiteral("actionType"), kStopAction},
         {QStringLiteral("operationData"), QVariantMap{{QStringLiteral("cancelType"), kEngineStop}}}});
}
