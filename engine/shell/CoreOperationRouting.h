#pragma once

#include "engine/foundation/LocalMessageSocket.h"

#include <QString>
#include <QVariantMap>

#include <memory>

// Start, pause, resume and stop requests of backups and restores, and throttle changes.
class CoreOperationRouting {
public:
    virtual ~CoreOperationRouting() = default;
    // "clientCoreOperation".
    virtual void receivedCoreOperationMessageWithDetails(const QVariantMap &details) = 0;
    // "clientCoreOperation" with the connection it came on, which a request it cannot take is
    // answered on.
    virtual void receivedCoreOperationMessage(const QVariantMap &details,
                                              const std::shared_ptr<LocalMessageSocket> &sender)
    {
        Q_UNUSED(sender);
        receivedCoreOperationMessageWithDetails(details);
    }
    // "bandwidthThrottleChanged".
    virtual void receivedBandwidthThrottleChangedMessageWithDetails(const QVariantMap &details) = 0;

    // The "operationError" answer on `sender` (none without one), and its trace line: {"type":
    // "operationError", "data": {"requestType", "reason", and what the request named of
    // "profileName", "userName", "operationType", "actionType"}}, and the `facts` given (a pause,
    // resume or stop of an operation that does not run says "operationRunning": false, so the
    // application shows the operation ended rather than a refusal).
    static void answerError(const std::shared_ptr<LocalMessageSocket> &sender, const QVariantMap &details,
                            const QString &reason, const QVariantMap &facts = {});
    // The same answer as an "operationQueued" frame: the start was kept, to run when the account's
    // running operation of its slot ends (the facts name the token of the run to come).
    static void answerQueued(const std::shared_ptr<LocalMessageSocket> &sender, const QVariantMap &details,
                             const QString &reason, const QVariantMap &facts);

    // The same answer as an "operationWithdrawn" frame: the stop took the requester off its kept
    // start, and the running operation goes on (the facts name the start's token).
    static void answerWithdrawn(const std::shared_ptr<LocalMessageSocket> &sender, const QVariantMap &details,
                                const QString &reason, const QVariantMap &facts);

private:
    static void answer(const std::shared_ptr<LocalMessageSocket> &sender, const QVariantMap &details,
                       const QString &type, const QString &reason, const QVariantMap &facts);
};
