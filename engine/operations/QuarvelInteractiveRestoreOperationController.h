#pragma once

#include "engine/operations/QuarvelCoreOperationMainController.h"

// The controller of one restore, online or local, interactive or scheduled: the twin of the
// backup controller, always with the restore manager.
class QuarvelInteractiveRestoreOperationController : public QuarvelCoreOperationMainController {
public:
    QuarvelInteractiveRestoreOperationController() = default;

    void beginOperationWithDetails(const CoreOperationRequest &request) override;
    void initializeRestoreManager();

    void operationDidStartRetry(const QString &reason) override;
    void operationDidCompleteEngineFileGeneration() override;
    void operationDidCompleteWithStatus(qint32 status, const QVariantMap &statusData) override;
};
