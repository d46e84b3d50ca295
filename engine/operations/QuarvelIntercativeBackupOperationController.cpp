#include "engine/operations/QuarvelIntercativeBackupOperationController.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/UserDS.h"
#include "engine/operations/DaemonOperationServices.h"
#include "engine/operations/QuarvelCoordinatorServices.h"
#include "engine/operations/QuarvelCoreOperationManager.h"
#include "engine/operations/QuarvelLogsDataModel.h"
#include "engine/operations/QuarvelOperationLogsController.h"
#include "engine/operations/QuarvelOperationManagerFactory.h"
#include "engine/operations/QuarvelOperationMetaTypes.h"
#include "engine/runner/GetPID.h"
#include "engine/runner/PacingLedger.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"
#include "common/utility/ZPUtilityBase.h"

#include <QFileInfo>

namespace {
using Kind = QuarvelOperationManagerFactory::Kind;

bool restartsSchedule(qint32 cancellation)
{
    return cancellation == 3 || cancellation == 4 || cancellation == 5 || cancellation == 9;
}
} // namespace

void QuarvelIntercativeBackupOperationController::beginOperationWithDetails(
    const CoreOperationRequest &request)
{
    initializeOperationWithDetails(request);
    // Sent before the manager starts, so the applications always hear of the start first.
    sendStartTCPToClientForOperation();
    if (failWhenSignInUnusable())
        return;
    initializeBackupManager();
    startManager(
        request,
        QStringLiteral("No manager can run a backup of detailed type %1 here").arg(OperationDetailedType()));
}

void QuarvelIntercativeBackupOperationController::checkDedupStatusForOnlineBackupFromPlist()
{
    QuarvelOperationDataModel &data = *opModelData();
    data.setShouldEnumerateForOnlineBackup(false);
    const ProfileContext &context = profileContext();
    const QString path = StandardPath::standardize(ZPLoggerSupport::stringWithFormat(
        ZPLocalizedString(QStringLiteral("UserStatusForDedup")), {context.home, userObject()->userName()}));
    if (!QFileInfo::exists(path) || data.operationDetailedType() != 0)
        return;
    const QVariant status =
        ProfileFiles::readDictionary(path, context.known()).value(QStringLiteral("EnumerationStatus"));
    if (status.metaType().id() == QMetaType::QString && status.toString() == QLatin1String("0"))
        data.setShouldEnumerateForOnlineBackup(true);
}

void QuarvelIntercativeBackupOperationController::initializeBackupManager()
{
    checkDedupStatusForOnlineBackupFromPlist();
    const QuarvelOperationDataModel &data = *opModelData();
    const QString enumerate = QStringLiteral("Initializing Enumerate type Backup Manager");
    const QString dbFetch = QStringLiteral("Initializing DB Fetch type Backup Manager");
    std::shared_ptr<QuarvelCoreOperationManager> manager;
    switch (OperationDetailedType()) {
    case 1:
    case 8:
        writeTraceWithString(enumerate, true);
        manager = QuarvelOperationManagerFactory::make(Kind::EnumerateBackup);
        break;
    case 0:
        if (data.serverType() == 3) {
            manager = QuarvelOperationManagerFactory::make(Kind::RsyncBackup);
        } else if (data.operationStartType() == 2) {
            const bool dbFetchAccount =
                (userObject()->userName() == profileContext().user
                     ? profileContext().accountType
                     : UserDS::userDsObject()->typeOfUser(userObject()->userName())) ==
                AccountType::DedupDBFetch;
            writeTraceWithString(dbFetchAccount ? dbFetch : enumerate, true);
            manager = QuarvelOperationManagerFactory::make(dbFetchAccount ? Kind::DBFetchBackup
                                                                          : Kind::EnumerateBackup);
        } else {
            const bool walk = data.shouldEnumerateForOnlineBackup();
            writeTraceWithString(walk ? enumerate : dbFetch, true);
            manager =
                QuarvelOperationManagerFactory::make(walk ? Kind::EnumerateBackup : Kind::DBFetchBackup);
        }
        break;
    default:
        break;
    }
    setOperationManager(std::move(manager));
}

void QuarvelIntercativeBackupOperationController::removeSuccessFileEntries(const QStringList &paths)
{
    logsManager()->removeSuccessFileEntries(paths);
}

void QuarvelIntercativeBackupOperationController::operationDidCompleteEngineFileGeneration()
{
    writeTraceWithString(QStringLiteral("Completed engine file generation"), true);
    sendTCPMessageWithData(envelopeWithProgressType(2), 0);
}

void QuarvelIntercativeBackupOperationController::operationDidStartRetry(const QString &reason)
{
    noteRetry(reason);
}

void QuarvelIntercativeBackupOperationController::operationDidCompleteWithStatus(
    qint32 status, const QVariantMap &statusData)
{
    const auto hold = holdUntilCompletionEnds();
    writeTraceWithString(QStringLiteral("Operation Did Complete With Status %1").arg(status), true);
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(PacingLedger::summary(), true);
    const QuarvelOperationDataModel &data = *opModelData();
    QVariantMap completion = envelopeWithProgressType(6);
    if (statusData.contains(QStringLiteral("statsData")))
        completion = completionDictionary(status, statusData);

    const auto coordinator = QuarvelCoordinatorServices::shared();
    const bool scheduled = data.operationStartType() == 1;
    bool powerOff = false;
    if (scheduled) {
        QVariantMap preCompletion;
        if (restartsSchedule(data.operationCancellationType()))
            preCompletion.insert(QStringLiteral("shouldRestartSchedule"), 1);
        else
            powerOff = isAutomaticPowerOffOnScheduleJobCompletionSetingEnbaled();
        logsManager()->logsDataModel()->setIsPowerOffAfterScheduleJobCompletion(powerOff);
        if (coordinator)
            coordinator->processPreScheduleOperationCompletionWithData(preCompletion);
    }

    const auto daemon = coordinator ? coordinator->daemonController() : nullptr;
    if (data.operationType() == QuarvelOperationDataModel::OnlineBackup) {
        const QuarvelCoreOperationStatsModel stats =
            statusData.value(QStringLiteral("statsData")).value<QuarvelCoreOperationStatsModel>();
        writeTraceWithString(
            QStringLiteral("Added quota details with size:%1").arg(stats.totalQuotaSize(), 0, 'f', 6), true);
        updateQuotaDetails(stats.totalQuotaSize());
    }
    if (data.operationType() == QuarvelOperationDataModel::LocalBackup && daemon &&
        processIDsForUserName(ZPUtilityBase::applicationName(), profileName()) == 0)
        daemon->uploadLocalBackupQuotaForUser(userObject()->userName(), profileName());

    taskCompleteStatusUpadateInAllLogFiles(status, completion);

    if (data.operationDetailedType() == 0 && daemon)
        daemon->notifyDaemonWithOpCode(QStringLiteral("bckp"), data.operationSet(), userObject()->userName(),
                                       profileName());
    if (scheduled && coordinator)
        coordinator->scheduleOperationCompletedWithData(scheduleCompletionDetails(powerOff));
    processOperationCompletion();
}
