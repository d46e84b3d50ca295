#include "engine/operations/QuarvelCoreOperationsCoordinator.h"

#include "engine/foundation/UserDS.h"
#include "engine/operations/CurrentJobsFile.h"
#include "engine/operations/ProfileEnumeration.h"
#include "engine/operations/QuarvelInteractiveRestoreOperationController.h"
#include "engine/operations/QuarvelIntercativeBackupOperationController.h"
#include "engine/operations/QuarvelSignInDetails.h"
#include "common/platform/PropertyList.h"
#include "common/platform/RtcWakeAlarm.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"
#include "engine/operations/ScheduleOperationFollowUp.h"
#include "engine/operations/DaemonOperationServices.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/logging/ZPLoggerSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>

#include <exception>
#include <malloc.h>
#include <thread>

namespace {

constexpr int kLookups = 3;
constexpr qint64 kInteractiveWakeSeconds = 40;

void trace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(text, true);
}

QString format(const QString &text, const QVariantList &arguments)
{
    return ZPLoggerSupport::stringWithFormat(text, arguments);
}

bool isBackupType(qint32 type)
{
    return type != 2 && type != 3;
}

} // namespace

QuarvelCoreOperationsCoordinator *QuarvelCoreOperationsCoordinator::sharedCoordinator()
{
    // Made on first use and kept for the life of the process.
    static QuarvelCoreOperationsCoordinator *const coordinator = new QuarvelCoreOperationsCoordinator();
    return coordinator;
}

QuarvelCoordinatorServices *QuarvelCoordinatorServices::shared()
{
    return QuarvelCoreOperationsCoordinator::sharedCoordinator();
}

QuarvelCoreOperationsCoordinator::ControllerPtr
QuarvelCoreOperationsCoordinator::makeController(qint32 operationType)
{
    if (isBackupType(operationType))
        return std::make_shared<QuarvelIntercativeBackupOperationController>();
    return std::make_shared<QuarvelInteractiveRestoreOperationController>();
}

QuarvelCoreOperationsCoordinator::QuarvelCoreOperationsCoordinator() : mControllerFactory(makeController) {}

QuarvelCoreOperationsCoordinator::OperationKey
QuarvelCoreOperationsCoordinator::keyOf(const CoreOperationRequest &details)
{
    return {details.profileName, details.userName};
}

QStringList QuarvelCoreOperationsCoordinator::requestersOf(const CoreOperationRequest &details)
{
    if (!details.requestId || details.requestId->isEmpty())
        return {};
    return {*details.requestId};
}

// ---------------------------------------------------------------------------------------------
// Wiring

void QuarvelCoreOperationsCoordinator::setDaemonController(std::shared_ptr<DaemonOperationServices> services)
{
    std::lock_guard lock(mLock);
    mDaemonController = std::move(services);
}

std::shared_ptr<DaemonOperationServices> QuarvelCoreOperationsCoordinator::daemonController() const
{
    std::lock_guard lock(mLock);
    return mDaemonController;
}

void QuarvelCoreOperationsCoordinator::setScheduler(std::shared_ptr<ScheduleOperationFollowUp> scheduler)
{
    std::lock_guard lock(mLock);
    mScheduler = std::move(scheduler);
}

void QuarvelCoreOperationsCoordinator::setRepositoryRebuild(RepositoryRebuild rebuild)
{
    std::lock_guard lock(mLock);
    mRepositoryRebuild = std::move(rebuild);
}

std::shared_ptr<ScheduleOperationFollowUp> QuarvelCoreOperationsCoordinator::scheduler() const
{
    std::lock_guard lock(mLock);
    return mScheduler;
}

void QuarvelCoreOperationsCoordinator::queueOnMainThread(std::function<void()> work)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application) {
        work();
        return;
    }
    QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// Starting

QString QuarvelCoreOperationsCoordinator::nameOfDetailedType(qint32 detailedType)
{
    static const char *const kNames[] = {
        "OnlineBackupOp",        "OnlineBackupNetworkDriveOp", "OnlineRestoreOp",   "OnlineRestoreTrashOp",
        "OnlineRestoreSearchOp", "OnlineRestoreSnapShotOp",    "ERestoreVersionOp", "ERestoreVersionTrashOp",
        "LocalBackupOp",         "LocalBackupWifiOp",          "LocalRestoreOp",    "LocalRestoreSearchOp",
    };
    if (detailedType < 0 || detailedType >= qint32(std::size(kNames)))
        return QStringLiteral("UnknownOp(%1)").arg(detailedType);
    return QString::fromLatin1(kNames[detailedType]);
}

QString QuarvelCoreOperationsCoordinator::getOpStringForOpType(qint32 operationType)
{
    return isBackupType(operationType) ? kBackupSlot : kRestoreSlot;
}

void QuarvelCoreOperationsCoordinator::startCoreOperationWithDetails(const CoreOperationRequest &details,
                                                                     int startType, RefusalAnswer answer)
{
    static const char *const kStartLines[] = {"Start Core Operation with type: InteractiveStartType",
                                              "Start Core Operation with type: ScheduleStartType",
                                              "Start Core Operation with type: Vorn CDPStartType",
                                              "Start Core Operation with type: CDPDedupStartType"};
    if (startType < 0 || startType > 3)
        return;
    trace(QString::fromLatin1(kStartLines[startType]));
    if (startType == 3)
        startCDPInteractiveOperationWithOperationDetails(details);
    else
        startInteractiveOperationWithOperationDetails(details, std::move(answer));
}

void QuarvelCoreOperationsCoordinator::refuse(const CoreOperationRequest &details,
                                              const RefusalAnswer &answer)
{
    trace(format(QStringLiteral("Cannot start operation with details : %@ , as already an operation exist"),
                 {details.toMap()}));
    const qint32 type = int(details.operationType);
    const ControllerPtr running = getOperationControllerForUser(details.userName, type, details.profileName);
    if (!running || running->operationId().isEmpty()) {
        tellRefusal(details, QStringLiteral("An operation of that kind already runs for the account"), answer);
        return;
    }
    // The requester joins the restore that holds the slot (a backup is kept instead, see
    // keepUntilTheRunEnds): it is told which one, and that it is not its own, so its end is never
    // taken for the end of the request.
    const QString reason = QStringLiteral("A restore started elsewhere already runs for the account: this "
                                          "application follows it and starts no restore of its own");
    tellRefusal(details, reason, answer,
                {{QStringLiteral("operationId"), running->operationId()},
                 {QStringLiteral("operationRunning"), true}});
}

void QuarvelCoreOperationsCoordinator::tellRefusal(const CoreOperationRequest &details, const QString &reason,
                                                   const RefusalAnswer &answer, const QVariantMap &facts)
{
    // The requester alone hears it when known: the others' applications (one of them may show the
    // running operation) would take it as their own operation's failure.
    if (answer) {
        answer(reason, facts);
        return;
    }
    QVariantMap data{{QStringLiteral("requestType"), QStringLiteral("clientCoreOperation")},
                     {QStringLiteral("reason"), reason},
                     {QStringLiteral("profileName"), details.profileName},
                     {QStringLiteral("userName"), details.userName},
                     {QStringLiteral("operationType"), int(details.operationType)},
                     {QStringLiteral("actionType"), 0}};
    data.insert(facts);
    UserDS::userDsObject()->sendDataTagToProfileForUser(
        {{QStringLiteral("type"), QStringLiteral("operationError")}, {QStringLiteral("data"), data}}, 0,
        QString(), details.userName);
}

bool QuarvelCoreOperationsCoordinator::beginInSlot(const CoreOperationRequest &details,
                                                   const QString &startTrace, const RefusalAnswer &answer,
                                                   const QStringList &requesters)
{
    const OperationKey key = keyOf(details);
    const qint32 type = int(details.operationType);
    const QString slot = getOpStringForOpType(type);

    ControllerFactory factory;
    {
        std::lock_guard lock(mLock);
        if (userOperationControllers.value(key).contains(slot))
            return false;
        factory = mControllerFactory;
    }
    const ControllerPtr controller = factory ? factory(type) : nullptr;
    if (!controller) {
        trace(format(QStringLiteral("Cannot start operation with details : %@ , as no operation controller "
                                    "can be made for it"),
                     {details.toMap()}));
        tellRefusal(details, QStringLiteral("This engine cannot run an operation of that type"), answer);
        return true;
    }
    {
        // The slot is taken before the controller begins, so a manager that completes at once
        // finds its controller, and two starts can never both see the slot free.
        std::lock_guard lock(mLock);
        QMap<QString, Running> &accountSlots = userOperationControllers[key];
        if (accountSlots.contains(slot))
            return false;
        accountSlots.insert(slot, {controller, key.first, details.detailedType(), requesters});
    }
    updateCurrentJobsFileWithDetails(details, true);
    trace(startTrace);
    try {
        controller->beginOperationWithDetails(details);
    } catch (const std::exception &error) {
        trace(QStringLiteral("Operation could not begin: %1").arg(QString::fromLocal8Bit(error.what())));
        updateCurrentJobsFileWithDetails(details, false);
        removeOperationControllerForUser(key.second, slot, key.first);
    }
    return true;
}

void QuarvelCoreOperationsCoordinator::startInteractiveOperationWithOperationDetails(
    const CoreOperationRequest &details, RefusalAnswer answer)
{
    startInteractive(details, std::move(answer), requestersOf(details));
}

void QuarvelCoreOperationsCoordinator::startInteractive(const CoreOperationRequest &details,
                                                        RefusalAnswer answer, const QStringList &requesters)
{
    const QString user = details.userName;
    const qint32 type = int(details.operationType);
    const QString startTrace =
        format(QStringLiteral("------------------Starting Operation With type %@-----------------------"),
               {nameOfDetailedType(details.detailedType())});
    if (beginInSlot(details, startTrace, answer, requesters))
        return;
    if (!isBackupType(type)) {
        refuse(details, answer);
        return;
    }
    // A backup gets a few seconds for the slot's operation to end, on a thread of the wait. A run
    // that holds the slot by then has listed, or is listing, what it sends: a file made before this
    // request could be in no run. The request is kept and starts when that run ends.
    waitForOperationToCompleteForUser(
        user, type, details.profileName,
        [this, details, startTrace, answer, requesters](bool stillRunning) {
            if (!stillRunning && beginInSlot(details, startTrace, answer, requesters))
                return;
            keepUntilTheRunEnds(details, startTrace, answer, requesters);
        },
        kLookups);
}

void QuarvelCoreOperationsCoordinator::keepUntilTheRunEnds(const CoreOperationRequest &details,
                                                           const QString &startTrace,
                                                           const RefusalAnswer &answer,
                                                           const QStringList &requesters)
{
    const OperationKey key = keyOf(details);
    const QString slot = getOpStringForOpType(int(details.operationType));
    // The request the run to come starts with, and the one it takes the place of.
    CoreOperationRequest kept = details;
    std::optional<CoreOperationRequest> replaced;
    for (;;) {
        {
            // Checked and parked in one step: the completion removes the controller and then looks
            // for a parked start, so a start parked here is always found.
            std::lock_guard lock(mLock);
            if (userOperationControllers.value(key).contains(slot)) {
                QMap<QString, Parked> &parked = pendingOperations[key];
                const auto held = parked.find(slot);
                // A backup of the same kind parked already starts after this request: it carries it,
                // and this requester follows it (with its token, when it had none of its own).
                if (held != parked.end() && held->request.startType() != 3 &&
                    held->request.operationType == details.operationType &&
                    held->request.detailedType() == details.detailedType()) {
                    if (!held->request.requestId || held->request.requestId->isEmpty())
                        held->request.requestId = details.requestId;
                    for (const QString &requester : requesters)
                        if (!held->requesters.contains(requester))
                            held->requesters << requester;
                    kept = held->request;
                } else {
                    if (held != parked.end())
                        replaced = held->request;
                    parked.insert(slot, {details, requesters});
                }
                break;
            }
        }
        if (beginInSlot(details, startTrace, answer, requesters))
            return;
    }
    if (replaced)
        trace(format(QStringLiteral("The parked operation with details : %@ gives its place to : %@"),
                     {replaced->toMap(), details.toMap()}));
    trace(format(
        QStringLiteral("Keeping operation with details : %@ until the operation running for the account "
                       "ends"),
        {details.toMap()}));
    if (!answer)
        return;
    const ControllerPtr running =
        getOperationControllerForUser(details.userName, int(details.operationType), details.profileName);
    QVariantMap facts{{kQueuedFact, true}};
    if (kept.requestId && !kept.requestId->isEmpty())
        facts.insert(QStringLiteral("requestId"), *kept.requestId);
    if (running && !running->operationId().isEmpty())
        facts.insert(QStringLiteral("operationId"), running->operationId());
    answer(QStringLiteral("A backup already runs for the account: this backup starts when it ends"), facts);
}

void QuarvelCoreOperationsCoordinator::waitForOperationToCompleteForUser(const QString &user,
                                                                         qint32 operationType,
                                                                         const QString &profile,
                                                                         std::function<void(bool)> done,
                                                                         int lookups)
{
    std::chrono::milliseconds step;
    {
        std::lock_guard lock(mLock);
        step = mWaitStep;
    }
    std::thread([this, user, operationType, profile, step, lookups, done = std::move(done)] {
        bool stillRunning = true;
        for (int look = 0; look < lookups && stillRunning; ++look) {
            std::this_thread::sleep_for(step);
            stillRunning = doesOperationExistForUser(user, operationType, profile);
        }
        try {
            done(stillRunning);
        } catch (const std::exception &error) {
            trace(QStringLiteral("Waiting start failed: %1").arg(QString::fromLocal8Bit(error.what())));
        }
    }).detach();
}

void QuarvelCoreOperationsCoordinator::startCDPInteractiveOperationWithOperationDetails(
    const CoreOperationRequest &details)
{
    const OperationKey key = keyOf(details);
    const QString &user = key.second;
    const QString &profile = key.first;
    const QString slot = getOpStringForOpType(int(details.operationType));
    std::optional<CoreOperationRequest> alreadyParked;
    bool parked = false;
    {
        std::lock_guard lock(mLock);
        if (userOperationControllers.value(key).contains(slot)) {
            const QMap<QString, Parked> pending = pendingOperations.value(key);
            if (pending.contains(slot)) {
                alreadyParked = pending.value(slot).request;
            } else {
                pendingOperations.insert(key, {{slot, Parked{details, {}}}});
                parked = true;
            }
        }
    }
    if (parked || alreadyParked) {
        trace(QStringLiteral("Cannot start dedup cdp operation as already an operation for same user going"));
        if (parked)
            trace(QStringLiteral("Added dedup cdp operation in pending operation"));
        else
            trace(format(QStringLiteral("Not adding dedup cdp operation in pending operation as already an "
                                        "operation exist with same user operation details %@ "),
                         {alreadyParked->toMap()}));
        return;
    }
    if (!currentOperationDetailsForUser(user, 0, profile).isEmpty()) {
        trace(QStringLiteral("Skipping CDP Timer backup as backup is running already"));
        return;
    }
    const QString startTrace =
        format(QStringLiteral(
                   "--------------------Initate CDP Timer backup for user: %@---------------------------"),
               {user});
    if (!beginInSlot(details, startTrace, {}, {}))
        trace(QStringLiteral("Skipping CDP Timer backup as backup is running already"));
}

void QuarvelCoreOperationsCoordinator::startOperationOncePreviousCancelledOperationCompletesWithDetails(
    const CoreOperationRequest &details)
{
    const OperationKey key = keyOf(details);
    const QString slot = getOpStringForOpType(int(details.operationType));
    bool free = false;
    {
        // Checked and parked in one step: the completion removes the controller and then looks
        // for a parked start, so a start parked here is always found.
        std::lock_guard lock(mLock);
        free = !userOperationControllers.value(key).contains(slot);
        if (!free)
            pendingOperations.insert(key, {{slot, Parked{details, {}}}});
    }
    if (free) {
        trace(format(
            QStringLiteral("Restarting Intercative backup operation as previous one cancelled with data %@"),
            {details.toMap()}));
        startInteractiveOperationWithOperationDetails(details);
        return;
    }
    trace(format(QStringLiteral("Cannot restart Intercative backup operation as previous backup still not "
                                "complemeted So adding into pending operation with data %@"),
                 {details.toMap()}));
}

// ---------------------------------------------------------------------------------------------
// Controlling

void QuarvelCoreOperationsCoordinator::stopCoreOperationWithDetails(const CoreOperationRequest &request)
{
    if (const ControllerPtr controller =
            getOperationControllerForUser(request.userName, int(request.operationType), request.profileName))
        controller->cancelOperationWithDetails(request);
}

QuarvelCoreOperationsCoordinator::NamedStop
QuarvelCoreOperationsCoordinator::stopNamedStart(const CoreOperationRequest &request)
{
    const QStringList named = requestersOf(request);
    if (named.isEmpty())
        return NamedStop::Unknown;
    const QString &token = named.first();
    const OperationKey key = keyOf(request);
    const QString slot = getOpStringForOpType(int(request.operationType));
    std::optional<CoreOperationRequest> withdrawn;
    bool othersWait = false;
    ControllerPtr running;
    {
        std::lock_guard lock(mLock);
        const auto pair = pendingOperations.find(key);
        if (pair != pendingOperations.end()) {
            const auto held = pair->find(slot);
            if (held != pair->end() && held->requesters.contains(token)) {
                // The others it carries still wait for it, with the token their runs' frames echo.
                held->requesters.removeAll(token);
                withdrawn = held->request;
                othersWait = !held->requesters.isEmpty();
                if (!othersWait) {
                    pair->erase(held);
                    if (pair->isEmpty())
                        pendingOperations.erase(pair);
                }
            }
        }
        const auto accountSlots = userOperationControllers.constFind(key);
        if (!withdrawn && accountSlots != userOperationControllers.cend()) {
            const auto found = accountSlots->constFind(slot);
            if (found != accountSlots->cend() && found->requesters.contains(token))
                running = found->controller;
        }
    }
    if (withdrawn) {
        trace(format(othersWait
                         ? QStringLiteral("Withdrawing a requester of the kept operation with details : "
                                          "%@; it stays for the others and the running operation goes on")
                         : QStringLiteral("Withdrawing the kept operation with details : %@; the running "
                                          "operation goes on"),
                     {withdrawn->toMap()}));
        return NamedStop::Withdrawn;
    }
    if (!running)
        return NamedStop::Unknown;
    running->cancelOperationWithDetails(request);
    return NamedStop::Stopped;
}

void QuarvelCoreOperationsCoordinator::pauseResumeCoreOperationWithPauseState(
    bool pause, const CoreOperationRequest &request)
{
    if (const ControllerPtr controller =
            getOperationControllerForUser(request.userName, int(request.operationType), request.profileName))
        controller->pauseResumeOperationWithPauseState(pause, request);
}

void QuarvelCoreOperationsCoordinator::bandwidthChangedForCoreOperationWithDetails(const QVariantMap &, int)
{
}

// ---------------------------------------------------------------------------------------------
// Completion

void QuarvelCoreOperationsCoordinator::operationCompletedWithOperationType(qint32 operationType,
                                                                           const QString &user,
                                                                           const QString &profile)
{
    const QString slot = getOpStringForOpType(operationType);
    const std::optional<Running> running = runningInSlot({profile, user}, slot);
    const ControllerPtr controller = running ? running->controller : nullptr;
    const std::shared_ptr<QuarvelOperationDataModel> data = controller ? controller->opModelData() : nullptr;
    const bool scheduled = data && data->operationStartType() == 1;

    const QString softLinkFile =
        StandardPath::standardize(format(ZPLocalizedString(QStringLiteral("RootUserFolder")), {user})) +
        QStringLiteral("/tempSoftLink.plist");
    if (QFile::exists(softLinkFile) &&
        PropertyList::readDictionary(softLinkFile).value(QStringLiteral("isSoftLinkPresent")).toInt() != 0) {
        const QString networkRetry = ZPLocalizedString(
            QStringLiteral("Connection Failed. Unable to connect to the server. Try later"));
        if (controller && controller->operationErrorDescription() == networkRetry) {
            trace(format(QStringLiteral("---------Received Network retry for user: %@----------"), {user}));
        } else {
            RepositoryRebuild rebuild;
            {
                std::lock_guard lock(mLock);
                rebuild = mRepositoryRebuild;
            }
            if (rebuild)
                rebuild(running ? running->profile : QString());
        }
        QFile::remove(softLinkFile);
    }

    removeJobFromCurrentJobWithOperationType(operationType, user, profile);
    if (scheduled) {
        if (const auto follower = scheduler())
            follower->resetSchedulerFlagOnScheduleOperationCompletion();
    }
    removeOperationControllerForUser(user, slot, profile);
    // An operation's lists and records were freed on the threads that made them, whose allocator
    // arenas keep the pages; handed back here, the engine stays the same size run after run.
    ::malloc_trim(0);
    checkForAnyPendingOperationForUser(user, operationType, profile);
}

void QuarvelCoreOperationsCoordinator::processPreScheduleOperationCompletionWithData(const QVariantMap &data)
{
    if (const auto follower = scheduler())
        follower->resetSchedulerPlistAfterScheduleOperationWithDetails(data);
}

void QuarvelCoreOperationsCoordinator::scheduleOperationCompletedWithData(const QVariantMap &data)
{
    if (const auto follower = scheduler())
        follower->scheduleOperationCompletedWithDetails(data);
}

void QuarvelCoreOperationsCoordinator::removeOperationControllerForUser(const QString &user,
                                                                        const QString &slot,
                                                                        const QString &profile)
{
    trace(format(
        QStringLiteral("---------Operation: %@ Completed and removed from controller for user: %@----------"),
        {slot, user}));
    Running running;
    {
        std::lock_guard lock(mLock);
        auto found = userOperationControllers.find({profile, user});
        if (found != userOperationControllers.end()) {
            running = found->take(slot);
            if (found->isEmpty())
                userOperationControllers.erase(found);
        }
    }
    ControllerPtr controller = std::move(running.controller);
    if (!controller)
        return;

    if (slot == kBackupSlot && running.detailedType == 0) {
        UserDS *registry = UserDS::userDsObject();
        if (registry->typeOfUser(user) != AccountType::Plain) {
            // Change records collected while the backup ran are folded in now.
            const auto enumeration = ProfileEnumeration::find(profile, user, QStringLiteral("Online"));
            if (enumeration && enumeration->checksumCreationStatus() != 1)
                enumeration->performCDPOperationOnBackupOrEnumerationCompletion();
        }
    }
    // The controller is usually reporting its own completion from inside one of its calls: its
    // last reference goes through the main thread's queue, after that call has returned, and then
    // on a thread of its own: the destructor waits for the session log's upload, which a slow or
    // silent server holds for minutes, and the main thread must keep serving meanwhile.
    queueOnMainThread([controller]() mutable {
        std::thread([held = std::move(controller)]() mutable { held.reset(); }).detach();
    });
}

void QuarvelCoreOperationsCoordinator::checkForAnyPendingOperationForUser(const QString &user,
                                                                          qint32 operationType,
                                                                          const QString &profile)
{
    const QString slot = getOpStringForOpType(operationType);
    const OperationKey key{profile, user};
    {
        std::lock_guard lock(mLock);
        const auto found = pendingOperations.constFind(key);
        if (found == pendingOperations.cend() || !found->contains(slot))
            return;
    }
    // Taken out when its start runs, on the main thread: a stop that withdraws it before then
    // leaves nothing to start.
    queueOnMainThread([this, key, slot] {
        Parked parked;
        {
            std::lock_guard lock(mLock);
            auto found = pendingOperations.find(key);
            if (found == pendingOperations.end() || !found->contains(slot))
                return;
            parked = found->take(slot);
            if (found->isEmpty())
                pendingOperations.erase(found);
        }
        trace(
            format(QStringLiteral("check For Any Pending Operation Fo rUser : Starting Intercative Backup as "
                                  "previous Intercative backup stopped  for detail : %@"),
                   {parked.request.toMap()}));
        if (parked.request.startType() == 3)
            startCDPInteractiveOperationWithOperationDetails(parked.request);
        else
            startInteractive(parked.request, {}, parked.requesters);
    });
}

// ---------------------------------------------------------------------------------------------
// Queries

std::optional<QuarvelCoreOperationsCoordinator::Running>
QuarvelCoreOperationsCoordinator::runningInSlot(const OperationKey &key, const QString &slot) const
{
    std::lock_guard lock(mLock);
    const auto pair = userOperationControllers.constFind(key);
    if (pair == userOperationControllers.cend())
        return std::nullopt;
    const auto found = pair->constFind(slot);
    if (found == pair->cend())
        return std::nullopt;
    return *found;
}

QuarvelCoreOperationsCoordinator::ControllerPtr
QuarvelCoreOperationsCoordinator::getOperationControllerForUser(const QString &user, qint32 operationType,
                                                                const QString &profile) const
{
    const std::optional<Running> running =
        runningInSlot({profile, user}, getOpStringForOpType(operationType));
    return running ? running->controller : nullptr;
}

bool QuarvelCoreOperationsCoordinator::doesOperationExistForUser(const QString &user, qint32 operationType,
                                                                 const QString &profile) const
{
    return bool(getOperationControllerForUser(user, operationType, profile));
}

bool QuarvelCoreOperationsCoordinator::doesOperationExistForUser(const QString &user, qint32 operationType,
                                                                 qint32 startType,
                                                                 const QString &profile) const
{
    const ControllerPtr controller = getOperationControllerForUser(user, operationType, profile);
    const auto data = controller ? controller->opModelData() : nullptr;
    return data && data->operationStartType() == startType;
}

QStringList QuarvelCoreOperationsCoordinator::profilesRunningOperationForUser(const QString &user,
                                                                              qint32 operationType) const
{
    const QString slot = getOpStringForOpType(operationType);
    std::lock_guard lock(mLock);
    QStringList profiles;
    for (auto it = userOperationControllers.cbegin(); it != userOperationControllers.cend(); ++it) {
        if (it.key().second == user && it->contains(slot))
            profiles.append(it.key().first);
    }
    return profiles;
}

bool QuarvelCoreOperationsCoordinator::isOperationRunning(const QString &user, qint32 operationType) const
{
    for (const QString &profile : profilesRunningOperationForUser(user, operationType)) {
        const ControllerPtr controller = getOperationControllerForUser(user, operationType, profile);
        const auto data = controller ? controller->opModelData() : nullptr;
        if (data && data->operationType() == operationType)
            return true;
    }
    return false;
}

QVariantMap QuarvelCoreOperationsCoordinator::currentOperationDetailsForUser(const QString &user,
                                                                             qint32 operationType,
                                                                             const QString &profile) const
{
    const std::optional<Running> running =
        runningInSlot({profile, user}, getOpStringForOpType(operationType));
    if (!running)
        return {};
    return {{QStringLiteral("operationDetailedType"), running->detailedType}};
}

QuarvelCoreOperationsCoordinator::ControllerPtr
QuarvelCoreOperationsCoordinator::getBackupOpControllerForUser(const QString &user,
                                                               const QString &profile) const
{
    return getOperationControllerForUser(user, 0, profile);
}

QVariantMap QuarvelCoreOperationsCoordinator::getDetailsOfOngoingOperationForUser(
    const QString &user, qint32 operationType, const QString &profile) const
{
    const std::optional<Running> running =
        runningInSlot({profile, user}, getOpStringForOpType(operationType));
    if (!running)
        return {};
    const auto data = running->controller->opModelData();
    return {{QStringLiteral("profile"), running->profile},
            {QStringLiteral("startType"), data ? data->operationStartType() : 0},
            {QStringLiteral("detailedType"), running->detailedType}};
}

QList<QuarvelCoreOperationsCoordinator::ControllerPtr>
QuarvelCoreOperationsCoordinator::getAllBackupOperationController() const
{
    std::lock_guard lock(mLock);
    QList<ControllerPtr> controllers;
    for (const auto &accountSlots : userOperationControllers) {
        if (const auto found = accountSlots.constFind(kBackupSlot); found != accountSlots.cend())
            controllers.append(found->controller);
    }
    return controllers;
}

QList<QuarvelCoreOperationsCoordinator::ControllerPtr>
QuarvelCoreOperationsCoordinator::getAllOperationController() const
{
    std::lock_guard lock(mLock);
    QList<ControllerPtr> controllers;
    for (const QString &slot : {kBackupSlot, kRestoreSlot}) {
        for (const auto &accountSlots : userOperationControllers) {
            if (const auto found = accountSlots.constFind(slot); found != accountSlots.cend())
                controllers.append(found->controller);
        }
    }
    return controllers;
}

// ---------------------------------------------------------------------------------------------
// CurrentJobs

void QuarvelCoreOperationsCoordinator::updateCurrentJobsFileWithDetails(const CoreOperationRequest &request,
                                                                        bool shouldAdd)
{
    if (shouldAdd)
        CurrentJobsFile::addJob(request.userName, request.toMap());
    else
        CurrentJobsFile::removeJob(request.userName, request.detailedType(), request.profileName);
}

void QuarvelCoreOperationsCoordinator::removeJobFromCurrentJobWithOperationType(qint32 operationType,
                                                                                const QString &user,
                                                                                const QString &profile)
{
    const ControllerPtr controller = getOperationControllerForUser(user, operationType, profile);
    const auto data = controller ? controller->opModelData() : nullptr;
    if (!data)
        return;
    CoreOperationRequest running;
    running.userName = user;
    running.profileName = profile;
    running.operationDetailedType = CoreOperationRequest::DetailedType(data->operationDetailedType());
    updateCurrentJobsFileWithDetails(running, false);
}

// ---------------------------------------------------------------------------------------------
// Sleep

void QuarvelCoreOperationsCoordinator::manageSystemSleepForCoreOperationsForNotification(const QString &name)
{
    const auto follower = scheduler();
    if (name == kWillSleepNotification) {
        if (follower && follower->shouldPreventSystemSleepForOngoingScheduleOperation())
            return;
        if (shouldPreventSleepForOngoingInteractiveOperation())
            return;
        if (follower)
            follower->wakeSystemForUpcomingScheduleOperation();
    } else if (name == kDidWakeNotification) {
        if (follower)
            follower->resetScheduledSleep();
    }
}

bool QuarvelCoreOperationsCoordinator::shouldPreventSleepForOngoingInteractiveOperation()
{
    QList<QPair<QString, QString>> backups; // user, profile
    {
        std::lock_guard lock(mLock);
        for (auto it = userOperationControllers.cbegin(); it != userOperationControllers.cend(); ++it) {
            if (it->contains(kBackupSlot))
                backups.append({it.key().second, it.key().first});
        }
    }
    for (const auto &[user, profile] : backups) {
        const QVariantMap userSettings = QuarvelSignInDetails::userSettings(user, profile);
        if (!userSettings.value(QStringLiteral("SleepWakeupModeKey")).toBool())
            continue;
        const bool accepted =
            didWakeSystemOnDate(QDateTime::currentDateTime().addSecs(kInteractiveWakeSeconds));
        trace(format(QStringLiteral("Waking system due to ongoing interactive backup operation %d"),
                     {accepted ? 1 : 0}));
        return true;
    }
    return false;
}

bool QuarvelCoreOperationsCoordinator::didWakeSystemOnDate(const QDateTime &date)
{
    const Result<bool> alarm = RtcWakeAlarm::scheduleWakeAt(date);
    if (alarm)
        return true;
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
        QStringLiteral("The system wake at %1 is skipped: %2").arg(date.toString(Qt::ISODate), alarm.error()),
        true);
    return false;
}
