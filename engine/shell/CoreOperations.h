#pragma once

#include "engine/operations/QuarvelCoreOperationsCoordinator.h"
#include "engine/shell/CoreOperationRouting.h"

#include <QString>
#include <QVariantMap>

class ZazivurAvevezController;

// The one door through which every request about a backup or restore reaches the operation
// coordinator: starts, pauses, resumes and stops from the clients, the web console, the scheduler
// and continuous protection; stops the engine itself asks for (with their reason, the cancel
// type); restarts after settings changes; bandwidth changes; progress for a new client.

// "clientCoreOperation" (checked where it arrives) and the console's commands and the engine's own
// stops (their details read as the engine reads its own). A start that will not run is answered
// through `answer` when the requester is known (see QuarvelCoreOperationsCoordinator::RefusalAnswer).
void receivedCoreOperationMessageWithDetails(
    ZazivurAvevezController &controller, const CoreOperationRequest &request,
    const QuarvelCoreOperationsCoordinator::RefusalAnswer &answer = {});
void receivedCoreOperationMessageWithDetails(ZazivurAvevezController &controller, const QVariantMap &details);
void startScheduleOperationWithDetails(ZazivurAvevezController &controller, const QVariantMap &details);
void startCDPBackupOperationWithDetails(ZazivurAvevezController &controller, const QVariantMap &details);
// Action 0 start, 1 pause, 2 resume, 3 stop; others do nothing.
void performActionForOperation(ZazivurAvevezController &controller, const CoreOperationRequest &request,
                               const QuarvelCoreOperationsCoordinator::RefusalAnswer &answer = {});
void startCoreOperationWithDetails(ZazivurAvevezController &controller, const CoreOperationRequest &request,
                                   const QuarvelCoreOperationsCoordinator::RefusalAnswer &answer = {});
// True when the operation may start at once, false when a stopped operation must end first.
bool processExtraSettingsForOperationWithDetails(ZazivurAvevezController &controller,
                                                 const CoreOperationRequest &request);
void stopOperationForOpDetails(ZazivurAvevezController &controller, const QVariantMap &details,
                               int cancelType);
void stopLocalBackupAndStartOnlineBackupForUserWithDetails(ZazivurAvevezController &controller,
                                                           const QVariantMap &details);
// Details: "userName", "profileName", "cancelType".
void stopBackupAndRestartEnumerationAndBackupWithDetails(ZazivurAvevezController &controller,
                                                         const QVariantMap &details);
bool isVornCDPBackupRunning(ZazivurAvevezController &controller, const QVariantMap &details);
void stopVornCDPBackupOperationWithDetails(ZazivurAvevezController &controller, const QVariantMap &details);
void stopAllCoreOperationsForUser(ZazivurAvevezController &controller, const QString &user,
                                  const QString &profile);
void receivedBandwidthThrottleChangedMessageWithDetails(ZazivurAvevezController &controller,
                                                        const QVariantMap &details);
void updateBandwidthThrottleAfterSystemIdleForAllCurrentBackupOperation(ZazivurAvevezController &controller);
void sendProgressForOngoingCoreOperationToUser(ZazivurAvevezController &controller, const QString &user,
                                               const QString &profile);
bool doesOperationExistForUser(ZazivurAvevezController &controller, const QString &user,
                               const QString &profile);
bool doesBackupRestoreOperationExistForUser(ZazivurAvevezController &controller, const QString &user,
                                            const QString &profile);

// Wires the coordinator to the controller: the controller becomes its daemon controller, the
// routing handles "clientCoreOperation" and "bandwidthThrottleChanged", the engine runs ask the
// coordinator whether their operation still exists, and the system's sleep and wake reach it.
void installCoreOperations(ZazivurAvevezController &controller);

// The message handler of the local link. A request is taken only for the account signed in on the
// profile it names (the message server has already checked that the profile is the sender's).
class CoreOperationRouter : public CoreOperationRouting {
public:
    explicit CoreOperationRouter(ZazivurAvevezController &controller) : mController(controller) {}
    void receivedCoreOperationMessageWithDetails(const QVariantMap &details) override;
    // A request it cannot take (malformed, not the profile's account, nothing to pause, resume or
    // stop) is answered on `sender` with {"type": "operationError", "data": {"requestType",
    // "reason", and what the request named of "profileName", "userName", "operationType",
    // "actionType"}} and traced. A stop that names its requester's start by its token acts on that
    // start alone: a kept one is withdrawn and answered with "operationWithdrawn" (the running
    // operation goes on); one that neither waits nor runs stops nothing.
    void receivedCoreOperationMessage(const QVariantMap &details,
                                      const std::shared_ptr<LocalMessageSocket> &sender) override;
    void receivedBandwidthThrottleChangedMessageWithDetails(const QVariantMap &details) override;

private:
    bool isSignedInAccount(const QString &user, const QString &profile, const char *message) const;

    ZazivurAvevezController &mController;
};
