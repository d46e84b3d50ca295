#include "shell/CoreOperations.h"

#include "foundation/UserDS.h"
#include "operations/QuarvelCoreOperationsCoordinator.h"
#include "platform/SystemSleepWatcher.h"
#include "shell/SystemIdleInstall.h"
#include "runner/QuarvelEngineRunnerServices.h"
#include "runner/QuarvelOperationDataModel.h"
#include "shell/DeduplicationChecks.h"
#include "shell/EnumerationMessages.h"
#include "shell/ZazivurAvevezController.h"
#include "logging/ZPBackupProgressLogger.h"
#include "logging/ZPLoggerSupport.h"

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
        coordinator()->startOperationOncePreviousCancelledOperationCompletesWithDetails(restart);
}

} // namespace

void receivedCoreOperationMessageWithDetails(ZazivurAvevezController &controller, const QVariantMap &details,
                                             const QuarvelCoreOperationsCoordinator::RefusalAnswer &answer)
{
    trace(format(QStringLiteral("Received Message related top core operation from client With details %@"),
                 {details}));
    performActionForOperation(controller, intOf(details, "actionType"), intOf(details, "operationStartType"),
                              details, answer);
}

void startScheduleOperationWithDetails(ZazivurAvevezController &controller, const QVariantMap &details)
{
    performActionForOperation(controller, intOf(details, "actionType"), intOf(details, "operationStartType"),
                              details);
}

void startCDPBackupOperationWithDetails(ZazivurAvevezController &controller, const QVariantMap &details)
{
    performActionForOperation(controller, intOf(details, "actionType"), intOf(details, "operationStartType"),
                              details);
}

void performActionForOperation(ZazivurAvevezController &controller, int action, int startType,
                               const QVariantMap &details,
                               const QuarvelCoreOperationsCoordinator::RefusalAnswer &answer)
{
    scheduleTrace(QStringLiteral("========== Inside performActionForOperation ========"));
    switch (action) {
    case 0:
        scheduleTrace(QStringLiteral("========== Inside EStartAction ========"));
        trace(QStringLiteral("Perform action: Start for operation"));
        startCoreOperationWithDetails(controller, details, startType, answer);
        break;
    case 1:
        trace(QStringLiteral("Perform action: Pause for operation"));
        coordinator()->pauseResumeCoreOperationWithPauseState(true, details, startType);
        break;
    case 2:
        trace(QStringLiteral("Perform action: Resume for operation"));
        coordinator()->pauseResumeCoreOperationWithPauseState(false, details, startType);
        break;
    case 3:
        trace(QStringLiteral("Perform action: Stop for operation"));
        coordinator()->stopCoreOperationWithDetails(details);
        break;
    default:
        break;
    }
}

void startCoreOperationWithDetails(ZazivurAvevezController &controller, const QVariantMap &details,
                                   int startType, const QuarvelCoreOperationsCoordinator::RefusalAnswer &answer)
{
    if (processExtraSettingsForOperationWithDetails(controller, details))
        coordinator()->startCoreOperationWithDetails(details, startType, answer);
    else
        coordinator()->startOperationOncePreviousCancelledOperationCompletesWithDetails(details);
}

bool processExtraSettingsForOperationWithDetails(ZazivurAvevezController &controller,
                                                 const QVariantMap &details)
{
    bool startNow = true;
    const QVariantList settings = details.value(QStringLiteral("operationData"))
                                      .toMap()
                                      .value(QStringLiteral("extraOperationSetting"))
                                      .toList();
    for (const QVariant &setting : settings) {
        bool isNumber = false;
        if (setting.toInt(&isNumber) == 0 && isNumber) {
            stopLocalBackupAndStartOnlineBackupForUserWithDetails(controller, details);
            startNow = false;
        }
    }
    if (!details.contains(QStringLiteral("operationType")))
        return startNow;
    if (!startNow || intOf(details, "operationType") > 1)
        return startNow;
    if (isVornCDPBackupRunning(controller, details)) {
        stopVornCDPBackupOperationWithDetails(controller, details);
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
    coordinator()->stopCoreOperationWithDetails(request);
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

bool CoreOperationRouter::isSignedInAccount(const QVariantMap &details, const char *message) const
{
    const QString user = textOf(details, "userName");
    const QString profile = textOf(details, "profileName");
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

namespace {

// A whole number of JSON (a double) or of a property list, within [low, high].
bool isWholeNumberIn(const QVariant &value, int low, int high)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        break;
    default:
        return false;
    }
    const double number = value.toDouble();
    return number == double(qint64(number)) && number >= low && number <= high;
}

bool isText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString && !value.toString().isEmpty();
}

} // namespace

QString CoreOperationRouter::malformationOf(const QVariantMap &details)
{
    struct Number {
        const char *key;
        int high;
        bool required;
    };
    for (const char *key : {"userName", "profileName"}) {
        if (!isText(details.value(QString::fromLatin1(key))))
            return QStringLiteral("\"%1\" is missing or not a text").arg(QString::fromLatin1(key));
    }
    for (const Number &number :
         {Number{"actionType", 3, true}, Number{"operationType", 3, true},
          Number{"operationStartType", 3, false}, Number{"operationDetailedType", 11, false},
          Number{"serverType", 3, false}}) {
        const QString key = QString::fromLatin1(number.key);
        if (!details.contains(key)) {
            if (number.required)
                return QStringLiteral("\"%1\" is missing").arg(key);
            continue;
        }
        if (!isWholeNumberIn(details.value(key), 0, number.high))
            return QStringLiteral("\"%1\" is not a number from 0 to %2").arg(key).arg(number.high);
    }
    const QVariant data = details.value(QStringLiteral("operationData"));
    if (data.isValid() && data.typeId() != QMetaType::QVariantMap)
        return QStringLiteral("\"operationData\" is not a dictionary");
    return {};
}

void CoreOperationRouter::receivedCoreOperationMessage(const QVariantMap &details,
                                                       const std::shared_ptr<LocalMessageSocket> &sender)
{
    if (const QString malformed = malformationOf(details); !malformed.isEmpty()) {
        answerError(sender, details, QStringLiteral("The request is malformed: %1").arg(malformed));
        return;
    }
    if (!isSignedInAccount(details, "clientCoreOperation")) {
        answerError(sender, details,
                    QStringLiteral("Profile %1 is not signed in with account %2")
                        .arg(textOf(details, "profileName"), textOf(details, "userName")));
        return;
    }
    const int action = intOf(details, "actionType");
    if (action != 0 && !coordinator()->doesOperationExistForUser(textOf(details, "userName"),
                                                                 intOf(details, "operationType"),
                                                                 textOf(details, "profileName"))) {
        answerError(sender, details, QStringLiteral("No operation of that type runs for the account"),
                    {{QStringLiteral("operationRunning"), false}});
        return;
    }
    // A start that will not run is answered on this connection alone; a closed one hears nothing.
    QuarvelCoreOperationsCoordinator::RefusalAnswer answer;
    if (sender)
        answer = [requester = std::weak_ptr(sender), details](const QString &reason, const QVariantMap &facts) {
            answerError(requester.lock(), details, reason, facts);
        };
    ::receivedCoreOperationMessageWithDetails(mController, details, answer);
}

void CoreOperationRouter::receivedBandwidthThrottleChangedMessageWithDetails(const QVariantMap &details)
{
    if (isSignedInAccount(details, "bandwidthThrottleChanged"))
        ::receivedBandwidthThrottleChangedMessageWithDetails(mController, details);
}
