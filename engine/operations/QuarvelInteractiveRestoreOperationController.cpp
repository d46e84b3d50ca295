#include "engine/operations/QuarvelInteractiveRestoreOperationController.h"

#include "engine/operations/QuarvelCoreOperationManager.h"
#include "engine/operations/QuarvelCoordinatorServices.h"
#include "engine/operations/QuarvelLogsDataModel.h"
#include "engine/operations/QuarvelOperationLogsController.h"
#include "engine/operations/QuarvelOperationManagerFactory.h"
#include "engine/runner/QuarvelEngineArgumentKeys.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/PacingLedger.h"
#include "engine/runner/QuarvelUserData.h"
#include "common/logging/ZPBackupProgressLogger.h"

void QuarvelInteractiveRestoreOperationController::beginOperationWithDetails(
    const CoreOperationRequest &request)
{
    initializeOperationWithDetails(request);
    sendStartTCPToClientForOperation();
    if (failWhenSignInUnusable())
        return;
    initializeRestoreManager();
    startManager(request, QStringLiteral("No restore manager is available to run this restore"));
}

void QuarvelInteractiveRestoreOperationController::initializeRestoreManager()
{
    setOperationManager(QuarvelOperationManagerFactory::make(QuarvelOperationManagerFactory::Kind::Restore));
}

void QuarvelInteractiveRestoreOperationController::operationDidCompleteEngineFileGeneration()
{
    writeTraceWithString(QStringLiteral("Complete engine file generation"), true);
    sendTCPMessageWithData(envelopeWithProgressType(2), 0);
}

void QuarvelInteractiveRestoreOperationController::operationDidStartRetry(const QString &reason)
{
    writeTraceWithString(QStringLiteral("Start retry"), true);
    noteRetry(reason);
}

void QuarvelInteractiveRestoreOperationController::operationDidCompleteWithStatus(
    qint32 status, const QVariantMap &statusData)
{
    const auto hold = holdUntilCompletionEnds();
    writeTraceWithString(QStringLiteral("Complete with status"), true);
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(PacingLedger::summary(), true);
    const QuarvelOperationDataModel &data = *opModelData();
    QVariantMap completion = envelopeWithProgressType(6);
    if (!statusData.isEmpty()) {
        completion = completionDictionary(status, statusData);
        const bool singleVersion = (data.operationDetailedType() == 6 || data.operationDetailedType() == 7) &&
                                   data.versionModel().versionRestoreType() == 1;
        if (singleVersion) {
            QVariantMap operationData = completion.value(QStringLiteral("operationData")).toMap();
            const auto manager = operationManager();
            const QString key = QuarvelEngineArgumentKeys::keyForArgument(QStringLiteral("restoreLocation"));
            operationData.insert(QStringLiteral("restoreLocation"),
                                 manager ? manager->opEngineArguments().value(key) : QString());
            completion.insert(QStringLiteral("operationData"), operationData);
        }
    }

    const auto coordinator = QuarvelCoordinatorServices::shared();
    const bool scheduled = data.operationStartType() == 1;
    bool powerOff = false;
    if (scheduled) {
        powerOff = isAutomaticPowerOffOnScheduleJobCompletionSetingEnbaled();
        logsManager()->logsDataModel()->setIsPowerOffAfterScheduleJobCompletion(powerOff);
        if (coordinator)
            coordinator->processPreScheduleOperationCompletionWithData({});
    }
    taskCompleteStatusUpadateInAllLogFiles(status, completion);
    if (data.operationType() == QuarvelOperationDataModel::OnlineRestore && data.serverType() == 3)
        changePermissionForRestoreLocationRecursively();
    if (scheduled && coordinator)
        coordinator->scheduleOperationCompletedWithData(scheduleCompletionDetails(powerOff));
    processOperationCompletion();
}
