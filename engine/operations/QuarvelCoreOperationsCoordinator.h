#pragma once

#include "engine/operations/CoordinatedOperationController.h"
#include "engine/operations/QuarvelCoordinatorServices.h"
#include "common/platform/CoreOperationRequest.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

class DaemonOperationServices;
class ScheduleOperationFollowUp;

// The single authority over the backups and restores the engine runs. Each (profile, account)
// pair has two slots, "Backup" (operation types 0 and 1) and "Restore" (2 and 3), each holding at
// most one running operation controller: a request is matched by the profile and the account it
// names together, so naming another profile's account reaches nothing of it. A start request is
// begun at once, waits a moment for the slot, is parked until the slot's operation ends, or is
// refused (traced, and the profile's applications are answered with an "operationError").
//
// Reached from the main thread, the scheduler's thread, continuous-protection threads and the
// threads on which managers complete: every table is guarded by one mutex, which is never held
// while a controller, the scheduler or the file system is called. Waiting for a busy backup slot
// happens on a thread of the wait itself, so no caller (the main thread least of all) blocks in it;
// parked starts run on the main thread.
class QuarvelCoreOperationsCoordinator : public QuarvelCoordinatorServices {
public:
    using ControllerPtr = std::shared_ptr<CoordinatedOperationController>;
    // The controller of an operation type: backup controller for 0 and 1, restore controller for
    // 2 and 3; null when none can be made.
    using ControllerFactory = std::function<ControllerPtr(qint32 operationType)>;
    // The repository database's rebuild after a backup that met soft links (per profile).
    using RepositoryRebuild = std::function<void(const QString &profile)>;

    // Names of the system notifications handed to manageSystemSleepForCoreOperationsForNotification.
    static inline const QString kWillSleepNotification = QStringLiteral("NSWorkspaceWillSleepNotification");
    static inline const QString kDidWakeNotification = QStringLiteral("NSWorkspaceDidWakeNotification");
    static inline const QString kBackupSlot = QStringLiteral("Backup");
    static inline const QString kRestoreSlot = QStringLiteral("Restore");

    static QuarvelCoreOperationsCoordinator *sharedCoordinator();

    QuarvelCoreOperationsCoordinator(const QuarvelCoreOperationsCoordinator &) = delete;
    QuarvelCoreOperationsCoordinator &operator=(const QuarvelCoreOperationsCoordinator &) = delete;

    // ---- Wiring (start-up) ----
    // What finishing operations ask of the engine controller; null until it is set.
    void setDaemonController(std::shared_ptr<DaemonOperationServices> services);
    std::shared_ptr<DaemonOperationServices> daemonController() const override;
    void setScheduler(std::shared_ptr<ScheduleOperationFollowUp> scheduler);
    void setRepositoryRebuild(RepositoryRebuild rebuild);

    // ---- Starting ----
    // Start types 0-2 take the interactive path, 3 the dedup continuous-protection path; larger
    // ones are ignored. A start that will not run is answered through `answer` alone when there is
    // one (the connection the request came on), else to the account's applications.
    // `facts` are extra keys of the answer (the id of the run that holds the slot). An answer whose
    // facts hold kQueuedFact true is no refusal: the backup was kept, to start when the run that
    // holds the slot ends; "requestId" is then the token the run to come echoes.
    using RefusalAnswer = std::function<void(const QString &reason, const QVariantMap &facts)>;
    static inline const QString kQueuedFact = QStringLiteral("operationQueued");
    void startCoreOperationWithDetails(const CoreOperationRequest &details, int startType,
                                       RefusalAnswer answer = {});
    void startInteractiveOperationWithOperationDetails(const CoreOperationRequest &details,
                                                       RefusalAnswer answer = {});
    void startCDPInteractiveOperationWithOperationDetails(const CoreOperationRequest &details);
    // After the routing told the slot's operation to stop: starts now when the slot is free,
    // otherwise parks the request (replacing whatever the pair had parked).
    void
    startOperationOncePreviousCancelledOperationCompletesWithDetails(const CoreOperationRequest &details);
    // Looks at the slot up to `lookups` times, one wait step apart, and then calls `done` with true
    // when an operation still holds it. Returns at once; `done` runs on a thread of the wait.
    void waitForOperationToCompleteForUser(const QString &user, qint32 operationType, const QString &profile,
                                           std::function<void(bool stillRunning)> done, int lookups = 3);

    // ---- Controlling a running operation ----
    void stopCoreOperationWithDetails(const CoreOperationRequest &request);
    // A stop that names the token of its requester's start ("requestId") acts on that start alone:
    // while it is kept, the requester is taken off it (the kept start goes once no requester is
    // left) and the slot's run goes on; once it runs, that run is stopped. A token of neither
    // stops nothing.
    enum class NamedStop { Withdrawn, Stopped, Unknown };
    NamedStop stopNamedStart(const CoreOperationRequest &request);
    void pauseResumeCoreOperationWithPauseState(bool pause, const CoreOperationRequest &request);
    // Bandwidth changes go through the routing; nothing to do here.
    void bandwidthChangedForCoreOperationWithDetails(const QVariantMap &details, int startType);

    // ---- Completion (called by the controllers, on the thread their manager completes on) ----
    void operationCompletedWithOperationType(qint32 operationType, const QString &user,
                                             const QString &profile) override;
    void processPreScheduleOperationCompletionWithData(const QVariantMap &data) override;
    void scheduleOperationCompletedWithData(const QVariantMap &data) override;
    // Takes the slot's controller out; it is released later on the main thread, never inside the
    // call of the controller that reported its own completion.
    void removeOperationControllerForUser(const QString &user, const QString &slot, const QString &profile);
    void checkForAnyPendingOperationForUser(const QString &user, qint32 operationType,
                                            const QString &profile);

    // ---- Queries (each looks only at the slot of the given type of the profile's account) ----
    ControllerPtr getOperationControllerForUser(const QString &user, qint32 operationType,
                                                const QString &profile) const override;
    bool doesOperationExistForUser(const QString &user, qint32 operationType, const QString &profile) const;
    bool doesOperationExistForUser(const QString &user, qint32 operationType, qint32 startType,
                                   const QString &profile) const;
    // An operation of exactly this type (an online backup is no local backup) runs for the account on
    // any profile: the account's connections to its servers are shared by all of them.
    bool isOperationRunning(const QString &user, qint32 operationType) const override;
    // The profiles on which the account has an operation in the slot of the type.
    QStringList profilesRunningOperationForUser(const QString &user, qint32 operationType) const;
    // {"operationDetailedType"} of the profile's operation in the slot; empty when there is none.
    QVariantMap currentOperationDetailsForUser(const QString &user, qint32 operationType,
                                               const QString &profile) const;
    ControllerPtr getBackupOpControllerForUser(const QString &user, const QString &profile) const;
    // {"profile", "startType", "detailedType"}; empty when the slot is free.
    QVariantMap getDetailsOfOngoingOperationForUser(const QString &user, qint32 operationType,
                                                    const QString &profile) const;
    QList<ControllerPtr> getAllBackupOperationController() const;
    // Every user's backup controller, then every user's restore controller.
    QList<ControllerPtr> getAllOperationController() const;
    static QString getOpStringForOpType(qint32 operationType);
    // The trace name of a detailed type ("OnlineBackupOp" ...).
    static QString nameOfDetailedType(qint32 detailedType);

    // ---- CurrentJobs ----
    void updateCurrentJobsFileWithDetails(const CoreOperationRequest &request, bool shouldAdd);
    void removeJobFromCurrentJobWithOperationType(qint32 operationType, const QString &user,
                                                  const QString &profile);

    // ---- Sleep ----
    void manageSystemSleepForCoreOperationsForNotification(const QString &notificationName);
    bool shouldPreventSleepForOngoingInteractiveOperation();
    // Sets the machine's wake alarm; false where it has none (logged).
    bool didWakeSystemOnDate(const QDateTime &date);

private:
    friend class QuarvelCoreOperationsCoordinatorTestAccess;
    // A slot's operation with what its request said of it: the coordinator answers its queries
    // from these, never from fields the controller is still filling in on another thread.
    struct Running {
        ControllerPtr controller;
        QString profile;
        qint32 detailedType = 0;
        QStringList requesters; // the tokens of the starts the run carries
    };
    // A start kept until the slot's run ends, with the tokens of the starts it carries.
    struct Parked {
        CoreOperationRequest request;
        QStringList requesters;
    };
    static QStringList requestersOf(const CoreOperationRequest &details);

    QuarvelCoreOperationsCoordinator();
    // Backup and restore controllers, the factory every operation is made with.
    static ControllerPtr makeController(qint32 operationType);

    // The controller made and begun in the free slot; false (traced) when the slot is taken or no
    // controller can be made.
    bool beginInSlot(const CoreOperationRequest &details, const QString &startTrace,
                     const RefusalAnswer &answer, const QStringList &requesters);
    // The interactive path for a start that carries the starts of `requesters`.
    void startInteractive(const CoreOperationRequest &details, RefusalAnswer answer,
                          const QStringList &requesters);
    void refuse(const CoreOperationRequest &details, const RefusalAnswer &answer);
    // A backup that finds its slot still taken after the looks: parked to start when the slot's
    // run ends (a backup of the same kind parked already carries it instead), and its requester
    // told so.
    void keepUntilTheRunEnds(const CoreOperationRequest &details, const QString &startTrace,
                             const RefusalAnswer &answer, const QStringList &requesters);
    // The answer for a start that will not run: through `answer`, or without one an
    // "operationError" to the account's applications.
    void tellRefusal(const CoreOperationRequest &details, const QString &reason, const RefusalAnswer &answer,
                     const QVariantMap &facts = {});
    // (profile, account): the key of every table.
    using OperationKey = std::pair<QString, QString>;
    static OperationKey keyOf(const CoreOperationRequest &details);

    std::optional<Running> runningInSlot(const OperationKey &key, const QString &slot) const;
    void queueOnMainThread(std::function<void()> work);
    std::shared_ptr<ScheduleOperationFollowUp> scheduler() const;

    mutable std::mutex mLock;
    std::shared_ptr<DaemonOperationServices> mDaemonController;
    ControllerFactory mControllerFactory;
    std::shared_ptr<ScheduleOperationFollowUp> mScheduler;
    RepositoryRebuild mRepositoryRebuild;
    std::chrono::milliseconds mWaitStep{1000};
    // (profile, account) -> slot -> operation; the only owner of each running controller.
    QMap<OperationKey, QMap<QString, Running>> userOperationControllers;
    // (profile, account) -> {slot -> start}: at most one parked start per pair.
    QMap<OperationKey, QMap<QString, Parked>> pendingOperations;
};
