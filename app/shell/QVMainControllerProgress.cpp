// Progress of the current operation flow ("operationProgress"): the job list and the routing to
// the backup, local and restore views.
#include "app/shell/QVMainController.h"

#include "common/account/User.h"
#include "common/utility/ZPUtilityBase.h"
#include "app/views/QVTabViewController.h"

void QVMainController::didReceiveIPCMessageOperationForProgress(const QVariantMap &progress)
{
    const QString user = progress.value(QStringLiteral("userName")).toString();
    if (!isForAccount(user) || isDisconnected()) {
        trace(QStringLiteral(
                  "ProgressIssue Didn't consider operation tcp message  for data %1 for current user %2 is "
                  "disconnected %3")
                  .arg(progress.value(QStringLiteral("progressType")).toString(), accountName())
                  .arg(int(isDisconnected())));
        return;
    }
    switch (mFollower.take(progress)) {
    case OperationFollower::Verdict::NotOurs:
        trace(QStringLiteral("ProgressIssue Frame of run %1 left aside: this application keeps to its own run")
                  .arg(progress.value(QStringLiteral("operationId")).toString()));
        return;
    case OperationFollower::Verdict::Joined:
        trace(QStringLiteral("Following run %1, started elsewhere")
                  .arg(progress.value(QStringLiteral("operationId")).toString()));
        break;
    case OperationFollower::Verdict::Own:
    case OperationFollower::Verdict::Followed:
        break;
    }
    bool known = false;
    const int operationType = progress.value(QStringLiteral("operationType")).toInt();
    const int detailedType = progress.value(QStringLiteral("operationDetailedType")).toInt(&known);
    const int startType = progress.value(QStringLiteral("operationStartType")).toInt();
    const QStringList &names = jobNames();
    if (!known || detailedType < 0 || detailedType >= names.size()) {
        trace(QStringLiteral("ProgressIssue Couldn't recognize operation Type %1 operationDetailedType %2")
                  .arg(operationType)
                  .arg(progress.value(QStringLiteral("operationDetailedType")).toString()));
        return;
    }
    const QString job = names.at(detailedType);
    BackupViewControllerInterface *backup = mViews.backup;
    RemoteViewControllerInterface *restore = mViews.restore;
    if (!mCurrentProcess.contains(job)) {
        mCurrentProcess.append(job);
        trace(
            QStringLiteral(
                "Adding Job at Client at first message received for operation %1, Current core operation at "
                "client end %2")
                .arg(job, mCurrentProcess.join(QStringLiteral(", "))));
        if (operationType == 0 && backup) {
            backup->setProgressValueWithJobType(QStringLiteral("Online"));
            backup->setMInteractiveOperation(true);
            backup->setMOtherClient(true);
            if (detailedType == 1) {
                backup->setIsNetworkDriveBackup(true);
                backup->setIsNetworkDriveBackupRunning(true);
            }
            if (startType == 1) {
                launchMonitor();
                backup->setMInteractiveOperation(false);
            }
        } else if (operationType == 1 && mViews.local) {
            mViews.local->setProgressValueWithJobType(QStringLiteral("Local"));
            mViews.local->setMInteractiveOperation(startType != 1);
            mViews.local->setMOtherClient(true);
            if (startType == 1)
                launchMonitor();
        } else if ((operationType == 2 || operationType == 3) && restore) {
            const bool trashTree =
                detailedType == 3 && (ZPUtilityBase::isDedupUser() || User::sharedUser()->isNewDBVornUser());
            restore->setIsTrashTreeViewRestoreRunning(trashTree);
            mTabView->setMIsTrashTreeViewRestoreProgress(trashTree);
            restore->setMOtherClient(true);
            restore->setMIsLocalDiskRestore(operationType == 3);
            if (operationType == 2)
                restore->setIsOnlineRestoreRunning(true);
            if (startType == 1)
                restore->setIsInteractive(false);
            restore->updateRestoreSet();
        }
    }

    const int versionType = progress.value(QStringLiteral("operationData"))
                                .toMap()
                                .value(QStringLiteral("versionRestoreType"))
                                .toInt();
    if (detailedType == 0 || detailedType == 1) {
        if (backup)
            backup->didReceiveOperationProgress(progress);
        // A backup's end changed what the account holds: the sign-in's quota answer no longer
        // stands, so the sidebar asks the service again.
        if (progress.value(QStringLiteral("progressType")).toInt() == 6 && User::sharedUser()->isVornUser())
            calQuota(QString());
    } else if (detailedType == 8 || detailedType == 9) {
        if (mViews.local)
            mViews.local->didReceiveOperationProgress(progress);
    } else if ((detailedType == 6 || detailedType == 7) && versionType == 1) {
        if (restore)
            restore->didReceiveOperationProgressForVersion(progress);
    } else if (operationType == 2 || operationType == 3) {
        if (restore)
            restore->didReceiveOperationProgress(progress);
    } else {
        trace(QStringLiteral("ProgressIssue Couldn't recognize operation Type %1 operationDetailedType %2")
                  .arg(operationType)
                  .arg(detailedType));
    }
}

void QVMainController::removeJob(const QString &jobName)
{
    mCurrentProcess.removeAll(jobName);
    trace(QStringLiteral(
              "Removing Job From Client After completion %1, Current core operation at cleint end %2")
              .arg(jobName, mCurrentProcess.join(QStringLiteral(", "))));
}
