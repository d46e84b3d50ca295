#pragma once

#include "engine/operations/QuarvelCoreOperationMainController.h"

// The controller of one backup, online or local, whatever started it: it sets the operation up,
// chooses the manager (the enumeration, rsync-account or database-driven manager), runs it on a
// thread of its own, turns its reports into progress messages and log lines, and at the end books
// the quota, finishes the logs, tells the scheduler and the engine shell what they need and hands
// the operation back to the coordinator.
class QuarvelIntercativeBackupOperationController : public QuarvelCoreOperationMainController {
public:
    QuarvelIntercativeBackupOperationController() = default;

    void beginOperationWithDetails(const CoreOperationRequest &request) override;
    // Whether an online backup must walk the backup set (the dedup status asks for enumeration).
    void checkDedupStatusForOnlineBackupFromPlist();
    void initializeBackupManager();

    void operationDidStartRetry(const QString &reason) override;
    void operationDidCompleteEngineFileGeneration() override;
    void operationDidCompleteWithStatus(qint32 status, const QVariantMap &statusData) override;
    void removeSuccessFileEntries(const QStringList &paths) override;
};
