#include "engine/shell/CoreOperations.h"

#include "engine/foundation/UserDS.h"
#include "engine/operations/QuarvelCoreOperationsCoordinator.h"
#include "common/platform/SystemSleepWatcher.h"
#include "engine/shell/SystemIdleInstall.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/shell/DeduplicationChecks.h"
#include "engine/shell/EnumerationMessages.h"
#include "engine/shell/ZazivurAvevezController.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace {

constexpr int kDedupStateChangePauseMs = 4000;

QuarvelCoreOperationsCoordinator *coordinator()
{
    return QuarvelCoreOperationsCoordinator::sharedCoordinator();
}

void trace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(text, true);
}

void scheduleTrace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logScheduleTrace(text, true);
}

QString format(const QString &text, const QVariantList &arguments)
{
    return ZPLoggerSupport::stringWithFormat(text, arguments);
}

QString textOf(const QVariantMap &details, const char *key)
{
    return details.value(QString::fromLatin1(key)).toString();
}

int intOf(const QVariantMap &details, const char *key)
{
    return details.value(QString::fromLatin1(key)).toInt();
}

// After the stop of a backup: account-type bookkeeping, the enumeration restart and the restart
// of the stopped backup.
void finishRestart(ZazivurAvevezController &controller, const QVariantMap &details,
                   const QVariantMap &restart, bool restartBackup)
{
    const QString user = textOf(details, "userName");
    const int cancelType = intOf(details, "cancelType");
    controller.setIsDedupStateChanged(false);
    if (controller.shouldUpdateUserType()) {
        UserDS *registry = UserDS::userDsObject();
        registry->setShouldUpdateDedupType(true);
        registry->setUserType(AccountType::Dedup, user);
        registry->setShouldUpdateDedupType(false);
        controller.setShouldUpdateUserType(false);
    }
    ZazivurAvevezController::MessageHandlers &handlers = controller.messageHandlers();
    if (cancelType != 9) {
        if (handlers.enumeration)
            handlers.enumeration->startEnumeration(
                {{QStringLiteral("Username"), user},
                 {QStringLiteral("Profile"), textOf(details, "profileName")},
                 {QStringLiteral("BackupsetType"), QStringLiteral("Online")}});
    } else if (handlers.deduplication) {
        handlers.deduplication->reStartEnumerationForUser(user);
    }
    if (restartBackup)
        coordinator()->startOperationOncePreviousCancelledOperationCompletesWithDetails(
            CoreOperationRequest::fromDetails(restart));
}

} // namespace

void receivedCoreOperationMessageWithDetails(ZazivurAvevezController &controller,
                                             const CoreOperationRequest &request,
                                             const QuarvelCoreOperationsCoordinator::RefusalAnswer &answer)
{
    trace(format(QStringLiteral("Received Message related top core operation from client With details %@"),
                 {request.toMap()}));
    performActionForOperation(controller, request, answer);
}

void receivedCoreOperationMessageWithDetails(ZazivurAvevezController &controller, const QVariantMap &details)
{
    receivedCoreOperationMessageWithDetails(controller, CoreOperationRequest::fromDetails(details));
}

void startScheduleOperationWithDetails(ZazivurAvevezController &controller, const QVariantMap &details)
{
    performActionForOperation(controller, CoreOperationRequest::fromDetails(details));
}

void startCDPBackupOperationWithDetails(ZazivurAvevezController &controller, const QVariantMap &details)
{
    performActionForOperation(controller, CoreOperationRequest::fromDetails(details));
}

void performActionForOperation(ZazivurAvevezController &controller, const CoreOperationRequest &request,
                               const QuarvelCoreOperationsCoordinator::RefusalAnswer &answer)
{
    using Action = CoreOperationRequest::Action;
    scheduleTrace(QStringLiteral("========== Inside performActionForOperation ========"));
    switch (request.actionType) {
    case Action::Start:
        scheduleTrace(QStringLiteral("========== Inside EStartAction ========"));
        trace(QStringLiteral("Perform action: Start for operation"));
        startCoreOperationWithDetails(controller, request, answer);
        break;
    case Action::Pause:
        trace(QStringLiteral("Perform action: Pause for operation"));
        coordinator()->pauseResumeCoreOperationWithPauseState(true, request);
        break;
    case Action::Resume:
        trace(QStringLiteral("Perform action: Resume for operation"));
        coordinator()->pauseResumeCoreOperationWithPauseState(false, request);
        break;
    case Action::Stop:
        trace(QStringLiteral("Perform action: Stop for operation"));
        coordinator()->stopCoreOperationWithDetails(request);
        break;
    default:
        break;
    }
}

void startCoreOperationWithDetails(ZazivurAvevezController &controller, const CoreOperationRequest &request,
                                   const QuarvelCoreOperationsCoordinator::RefusalAnswer &answer)
{
    if (processExtraSettingsForOperationWithDetails(controller, request))
        coordinator()->startCoreOperationWithDetails(request, request.startType(), answer);
    else
        coordinator()->startOperationOncePreviousCancelledOperationCompletesWithDetails(request);
}

bool processExtraSettingsForOperationWithDetails(ZazivurAvevezController &controller,
                                                 const CoreOperationRequest &request)
{
    const QVariantMap account{{QStringLiteral("profileName"), request.profileName},
                              {QStringLiteral("userName"), request.userName}};
    bool startNow = true;
    for (const int setting : request.data().extraOperationSetting.value_or(QList<int>())) {
        if (setting == 0) {
            stopLocalBackupAndStartOnlineBackupForUserWithDetails(controller, account);
            startNow = false;
        }
    }
    if (!startNow || int(request.operationType) > 1)
        return startNow;
    if (isVornCDPBackupRunning(controller, account)) {
        stopVornCDPBackupOperationWithDetails(controller, account);
        return false;
    }
    return true;
}

void stopOperationForOpDetails(ZazivurAvevezController &, const QVariantMap &details, int cancelType)
{
    trace(format(QStringLiteral("stop backup operation for OpDetails %@"), {details}));
    QVariantMap request{
        {QStringLiteral("profileName"), details.value(QStringLiteral("profileName"))},
        {QStringLiteral("userName"), details.value(QStringLiteral("userName"))},
        {QStringLiteral("operationType"), details.value(QStringLiteral("operationType"))},
        {QStringLiteral("actionType"), 3},
        {QStringLiteral("operationData"), QVariantMap{{QStringLiteral("cancelType"), cancelType}}}};
    for (const char *key : {"operationStartType", "serverType", "operationDetailedType"}) {
        const QString name = QString::fromLatin1(key);
        if (details.contains(name))
            request.insert(name, details.value(name));
    }
    coordinator()->stopCoreOperationWithDetails(CoreOperationRequest::fromDetails(request));
}

void stopLocalBackupAndStartOnlineBackupForUserWithDetails(ZazivurAvevezController &controller,
                                                           const QVariantMap &details)
{
    trace(QStringLiteral("Stop Local Backup And Start Online Backup"));
    // Local and online backups share the slot: whatever backup runs for the account stops.
    stopOperationForOpDetails(controller,
                              {{QStringLiteral("operationType"), 1},
                               {QStringLiteral("profileName"), details.value(QStringLiteral("profileName"))},
                               {QStringLiteral("userName"), details.value(QStringLiteral("userName"))}},
                              6);
}

void stopBackupAndRestartEnumerationAndBackupWithDetails(ZazivurAvevezController &controller,
                                                         const QVariantMap &details)
{
    const QString user = textOf(details, "userName");
    const QString profile = textOf(details, "profileName");
    const int cancelType = intOf(details, "cancelType");
    // A changed dedup state (cancel type 9) is the account's: its backup restarts on whichever
    // profile runs it.
    QString runningProfile = profile;
    if (cancelType == 9 && !coordinator()->doesOperationExistForUser(user, 0, profile))
        runningProfile = coordinator()->profilesRunningOperationForUser(user, 0).value(0, profile);
    const auto running = coordinator()->getOperationControllerForUser(user, 0, runningProfile);
    const auto data = running ? running->opModelData() : nullptr;

    QVariantMap restart;
    bool stopped = false;
    bool restartBackup = false;
    if (data) {
        const int startType = data->operationStartType();
        const bool stoppable =
            (startType != 2 || UserDS::userDsObject()->typeOfUser(user) == AccountType::DedupDBFetch) &&
            data->operationDetailedType() != 1 && data->operationType() != 1;
        if (stoppable) {
            restart = {{QStringLiteral("operationType"), 0},
                       {QStringLiteral("profileName"), runningProfile},
                       {QStringLiteral("userName"), user},
                       {QStringLiteral("operationStartType"), startType},
                       {QStringLiteral("operationDetailedType"), data->operationDetailedType()},
                       {QStringLiteral("serverType"), data->serverType()}};
            trace(QStringLiteral("Stop Backup And Restart Enumeration And Backup"));
            stopOperationForOpDetails(controller, restart, cancelType);
            stopped = true;
            restartBackup = startType != 1 && startType != 2;
        }
    }
    if (stopped && controller.isDedupStateChanged() && QCoreApplication::instance()) {
        // The engine lets a changed dedup state settle before enumerating again; the main thread
        // is not held for it.
        QTimer::singleShot(kDedupStateChangePauseMs, QCoreApplication::instance(),
                           [&controller, details, restart, restartBackup] {
                               finishRestart(controller, details, restart, restartBackup);
                           });
        return;
    }
    finishRestart(controller, details, restart, restartBackup);
}

bool isVornCDPBackupRunning(ZazivurAvevezController &, const QVariantMap &details)
{
    const auto running = coordinator()->getBackupOpControllerForUser(textOf(details, "userName"),
                                                                     textOf(details, "profileName"));
    const auto data = running ? running->opModelData() : nullptr;
    return data && data->operationStartType() == 2;
}

void stopVornCDPBackupOperationWithDetails(ZazivurAvevezController &controller, const QVariantMap &details)
{
    if (!isVornCDPBackupRunning(controller, details))
        return;
    trace(QStringLiteral("Stopping Vorn CDP backup operation"));
    stopOperationForOpDetails(controller,
                              {{QStringLiteral("operationType"), 0},
                               {QStringLiteral("profileName"), details.value(QStringLiteral("profileName"))},
                               {QStringLiteral("userName"), details.value(QStringLiteral("userName"))},
                               {QStringLiteral("operationStartType"), 2},
                               {QStringLiteral("operationDetailedType"), 0},
                               {QStringLiteral("serverType"), 0}},
                              6);
    trace(QStringLiteral("Stopped Vorn CDP backup operation"));
}

void stopAllCoreOperationsForUser(ZazivurAvevezController &controller, const QString &user,
                                  const QString &profile)
{
    // Types 0 and 1 (2 and 3) share a slot, so an operation may be told twice; it ignores the
    // second request.
    for (int type = 0; type <= 3; ++type) {
        if (!coordinator()->doesOperationExistForUser(user, type, profile))
            continue;
        trace(format(QStringLiteral("Stopping Operation %d on device delete"), {type}));
        stopOperationForOpDetails(controller,
                                  {{QStringLiteral("operationType"), type},
                                   {QStringLiteral("profileName"), profile},
                                   {QStringLiteral("userName"), user}},
                                  8);
    }
}

void receivedBandwidthThrottleChangedMessageWithDetails(ZazivurAvevezController &, const QVariantMap &details)
{
    if (const auto running = coordinator()->getBackupOpControllerForUser(textOf(details, "userName"),
                                                                         textOf(details, "profileName")))
        running->bandwidthThrottleChanged();
}

void updateBandwidthThrottleAfterSystemIdleForAllCurrentBackupOperation(ZazivurAvevezController &)
{
    for (const auto &running : coordinator()->getAllBackupOperationController())
        running->bandwidthThrottleChanged();
}

void sendProgressForOngoingCoreOperationToUser(ZazivurAvevezController &, const QString &user,
                                               const QString &profile)
{
    for (const int type : {0, 2}) {
        if (const auto running = coordinator()->getOperationControllerForUser(user, type, profile))
            running->resendLastProgress();
    }
}

bool doesOperationExistForUser(ZazivurAvevezController &, const QString &user, const QString &profile)
{
    for (int type = 0; type <= 3; ++type) {
        if (coordinator()->doesOperationExistForUser(user, type, profile))
            return true;
    }
    return false;
}

bool doesBackupRestoreOperationExistForUser(ZazivurAvevezController &, const QString &user,
                                            const QString &profile)
{
    if (coordinator()->doesOperationExistForUser(user, 2, profile))
        return true;
    if (!coordinator()->doesOperationExistForUser(user, 0, profile))
        return false;
    // A continuous-protection backup does not count.
    const auto running = coordinator()->getBackupOpControllerForUser(user, profile);
    const auto data = running ? running->opModelData() : nullptr;
    return data && (data->operationStartType() == 0 || data->operationStartType() == 1);
}

void installCoreOperations(ZazivurAvevezController &controller)
{
    QuarvelCoreOperationsCoordinator *shared = coordinator();
    controller.messageHandlers().coreOperations = std::make_shared<CoreOperationRouter>(controller);
    QuarvelEngineRunnerServices::setOperationExistenceCheck(
        [shared](const QString &user, qint32 type, const QString &profile) {
            return shared->doesOperationExistForUser(user, type, profile);
        });

    // The controller owns the watcher; its call-backs run on the main thread.
    auto *watcher = new SystemSleepWatcher(&controller);
    QPointer<ZazivurAvevezController> handler(&controller);
    watcher->setWillSleep([handler] {
        if (handler)
            handler->sleepEventHandler();
    });
    watcher->setDidWake([handler] {
        if (handler)
            handler->wakeEventHandler();
    });
    watcher->setHoldsDelayInhibitor(true);
    if (!watcher->start())
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("The system bus cannot be reached: sleep and wake of the machine go unnoticed"),
            true);
    QPointer<ZazivurAvevezController> owner(&controller);
    installSystemIdleNotifier(controller, [owner] {
        if (owner)
            updateBandwidthThrottleAfterSystemIdleForAllCurrentBackupOperation(*owner);
    });
}

// ---------------------------------------------------------------------------------------------

bool CoreOperationRouter::isSignedInAccount(const QString &user, const QString &profile,
                                            const char *message) const
{
    if (!user.isEmpty() && UserDS::userDsObject()->userLoggedInProfile(profile) == user)
        return true;
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
        QStringLiteral("Refusing %1 for account %2 on profile %3: the profile is not signed in with it")
            .arg(QString::fromLatin1(message), user, profile),
        true);
    return false;
}

void CoreOperationRouter::receivedCoreOperationMessageWithDetails(const QVariantMap &details)
{
    receivedCoreOperationMessage(details, nullptr);
}

void CoreOperationRouter::receivedCoreOperationMessage(const QVariantMap &details,
                                                       const std::shared_ptr<LocalMessageSocket> &sender)
{
    const Result<CoreOperationRequest> parsed = CoreOperationRequest::parse(details);
    if (!parsed) {
        answerError(sender, details, QStringLiteral("The request is malformed: %1").arg(parsed.error()));
        return;
    }
    const CoreOperationRequest &request = parsed.value();
    if (!isSignedInAccount(request.userName, request.profileName, "clientCoreOperation")) {
        answerError(sender, details,
                    QStringLiteral("Profile %1 is not signed in with account %2")
                        .arg(request.profileName, request.userName));
        return;
    }
    if (request.actionType == CoreOperationRequest::Action::Stop && request.requestId &&
        !request.requestId->isEmpty()) {
        trace(format(QStringLiteral("Received a stop of the start named by its token with details %@"),
                     {request.toMap()}));
        switch (coordinator()->stopNamedStart(request)) {
        case QuarvelCoreOperationsCoordinator::NamedStop::Withdrawn:
            answerWithdrawn(sender, details,
                            QStringLiteral("The kept backup will not start; the running one goes on"),
                            {{QStringLiteral("requestId"), *request.requestId}});
            break;
        case QuarvelCoreOperationsCoordinator::NamedStop::Stopped:
            break;
        case QuarvelCoreOperationsCoordinator::NamedStop::Unknown:
            answerError(sender, details,
                        QStringLiteral("The operation this stop names neither waits nor runs"),
                        {{QStringLiteral("operationRunning"), false}});
            break;
        }
        return;
    }
    if (request.actionType != CoreOperationRequest::Action::Start &&
        !coordinator()->doesOperationExistForUser(request.userName, int(request.operationType),
                                                  request.profileName)) {
        answerError(sender, details, QStringLiteral("No operation of that type runs for the account"),
                    {{QStringLiteral("operationRunning"), false}});
        return;
    }
    // A start that will not run is answered on this connection alone; a closed one hears nothing.
    QuarvelCoreOperationsCoordinator::RefusalAnswer answer;
    if (sender)
        answer = [requester = std::weak_ptr(sender), details](const QString &reason,
                                                              const QVariantMap &facts) {
            if (facts.value(QuarvelCoreOperationsCoordinator::kQueuedFact).toBool())
                answerQueued(requester.lock(), details, reason, facts);
            else
                answerError(requester.lock(), details, reason, facts);
        };
    ::receivedCoreOperationMessageWithDetails(mController, request, answer);
}

void CoreOperationRouter::receivedBandwidthThrottleChangedMessageWithDetails(const QVariantMap &details)
{
    if (isSignedInAccount(textOf(details, "userName"), textOf(details, "profileName"),
                          "bandwidthThrottleChanged"))
        ::receivedBandwidthThrottleChangedMessageWithDetails(mController, details);
}
