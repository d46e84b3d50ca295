// The final status of an operation and the texts every report repeats.
#include "engine/operations/InterruptedStatusLine.h"
#include "engine/operations/QuarvelBandwidthThrottleSettings.h"
#include "engine/operations/QuarvelOperationLogsController.h"
#include "engine/operations/QuarvelOperationProcessesFilesCreatorProtocol.h"

#include "engine/foundation/ProfileFiles.h"
#include "common/platform/SystemLocations.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/account/ZPUtility.h"
#include "common/utility/ZPUtilityBase.h"

#include <QLocale>

namespace {
const QString kFailed = QStringLiteral("%1 operation failed.");
// Linux has no privacy pane to grant: what stops the engine, which reads the set with the user's
// own rights, is the files' permissions and owner.
const QString kMissingPermission =
    QStringLiteral("Missing permission for one or more files / folders in the backup set content: a folder "
                   "that could not be read is named in the session log, and its files were not backed up. "
                   "To enable access, give your user read permission on them (and on the folders that hold "
                   "them), or make your user their owner.");

QString missingPermissionText()
{
    return kMissingPermission;
}

bool isBackup(qint32 type)
{
    return type == QuarvelOperationDataModel::OnlineBackup || type == QuarvelOperationDataModel::LocalBackup;
}
} // namespace

void QuarvelOperationLogsController::setOperationStatusAfterFinish(int completionStatus)
{
    const QuarvelOperationDataModel &data = *mOpDataModel;
    const QString name = mLogsDataModel->operationDetailName();
    const QVariantMap extra = data.operationExtraData();
    const QuarvelCoreOperationStatsModel &stats = mOperationStatsModel;

    if (completionStatus == 3) {
        if (data.endedByEngineStop()) {
            // As the next start words a run an engine left behind, and a failure like that one.
            mLogsDataModel->setStatusCode(1);
            mLogsDataModel->setStatus(QStringLiteral("Failure"));
            mLogsDataModel->setFinalStatusStr(interruptedStatusLine(name));
            return;
        }
        if (data.operationCancellationType() == 8)
            setOperationStatus(1, QStringLiteral("Failure"),
                               QStringLiteral("Unable to perform the %1 operation.\nReason: %2")
                                   .arg(name.toLower(), setReasonForCancel()));
        else
            setOperationStatus(2, QStringLiteral("Cancelled"),
                               QStringLiteral("%1 operation cancelled %2.").arg(name, setReasonForCancel()));
        return;
    }
    if (data.operationCurrentState() == QuarvelOperationDataModel::Failed) {
        setOperationStatus(1, QStringLiteral("Failure"), kFailed.arg(name));
        return;
    }
    const bool permissionDenied = extra.contains(QStringLiteral("EDPermissionDeniedBackupsetFolders"));
    if (extra.contains(QStringLiteral("EDMissingBackupsetContent")) && data.operationStartType() != 2 &&
        mNotifySpecialFailureState) {
        QString reasons = QStringLiteral("Reason(s): \nOne or more folder(s) in the backup set are missing.");
        if (extra.value(QStringLiteral("EDPermissionDeniedBackupsetFolders")).toLongLong() != 0) {
            reasons += QLatin1Char('\n') + missingPermissionText();
            writeTraceWithString(
                QStringLiteral("Setting Status as failure as missing permission for backupset folders"),
                false);
        }
        writeTraceWithString(QStringLiteral("Setting Status as failure as backupset content is missing"),
                             false);
        setOperationStatus(1, QStringLiteral("Failure"),
                           QStringLiteral("%1 operation failed.\n%2 ").arg(name, reasons));
        return;
    }
    if (permissionDenied) {
        writeTraceWithString(
            QStringLiteral("Setting Status as failure as missing permission for backupset folders"), false);
        setOperationStatus(1, QStringLiteral("Failure"),
                           QStringLiteral("%1 operation failed. Reason: %2").arg(name, missingPermissionText()));
        return;
    }

    // Files that failed decide the status whatever kind of error was recorded last: a run with
    // failed files is never a plain success.
    const quint64 failures = stats.fileCountFailureForEngine();
    if (failures > 0 && isBackup(data.operationType())) {
        const QVariantMap settings = mPaths.readPropertyList(0)
                                         .toMap()
                                         .value(mUserObject->userName())
                                         .toMap();
        const qint64 failureLimit = settings.contains(QStringLiteral("NotifyFaiulreValue"))
                                        ? settings.value(QStringLiteral("NotifyFaiulreValue")).toLongLong()
                                        : 5;
        const qint64 specialLimit =
            settings.contains(QStringLiteral("NotifySpecialFailureValue"))
                ? settings.value(QStringLiteral("NotifySpecialFailureValue")).toLongLong()
                : 5;
        const qint32 total = qint32(stats.fileCountSuccessForEngine() + failures);
        const double failurePercent = total != 0 ? double(failures) * 100.0 / double(total) : 100.0;
        const double specialPercent =
            total != 0 ? double(stats.fileCountSpecialErrorForEngine()) * 100.0 / double(total) : 0.0;
        writeTraceWithString(
            QStringLiteral(
                "Operation Failed With failurenotification percentage %1 failed files count %2 | \"no such "
                "file directory\" filefailurenotification percentage %3 failed files count with specific "
                "error %4 | Total count %5")
                .arg(failureLimit)
                .arg(failures)
                .arg(specialLimit)
                .arg(stats.fileCountSpecialErrorForEngine())
                .arg(total),
            false);
        const bool normalWithin = failurePercent > 0 && failurePercent <= double(failureLimit);
        if (normalWithin)
            writeTraceWithString(QStringLiteral("Considering intial success* for normal failure percentage"),
                                 false);
        bool specialWithin = true;
        if (specialPercent == 0) {
            if (normalWithin)
                writeTraceWithString(
                    QStringLiteral("Considering Overall success* for normal failure percentage as "
                                   "no file with \"filepath not found no such file directory\" error"),
                    false);
            else
                writeTraceWithString(
                    QStringLiteral("Not Considering Overall success* as specialErrorpercentage = 0 "
                                   "and shouldConsiderSuccessStarForNormalFailure = NO"),
                    false);
        } else if (specialPercent <= double(specialLimit)) {
            writeTraceWithString(
                QStringLiteral("Considering intial success* \"filepath not found no such file "
                               "directory\" error"),
                false);
        } else {
            specialWithin = false;
            writeTraceWithString(
                QStringLiteral("Not Considering intial success* for \"filepath not found no such "
                               "file directory\" error due to specialErrorpercentage %1")
                    .arg(specialPercent, 0, 'f', 6),
                false);
        }
        const bool mostlySuccess = normalWithin && specialWithin;
        if (mostlySuccess) {
            writeTraceWithString(
                QStringLiteral("Considering Overall success* as shouldConsiderSuccessStarForNormalFailure "
                               "= YES &&shouldConsiderSuccessStarForSpecialFailure = YES"),
                false);
            if (stats.didFailureCountMismatchOccur())
                setOperationStatus(1, QStringLiteral("Failure"), kFailed.arg(name));
            else
                setOperationStatus(0, QStringLiteral("Success*"),
                                   QStringLiteral("%1 operation completed successfully*.").arg(name));
        } else {
            writeTraceWithString(QStringLiteral("Not Considering Overall success* as "
                                                "shouldConsiderSuccessStarForNormalFailure = NO "
                                                "shouldConsiderSuccessStarForSpecialFailure = NO"),
                                 false);
            setOperationStatus(1, QStringLiteral("Failure"), kFailed.arg(name));
        }
        return;
    }
    if (failures > 0) {
        setOperationStatus(1, QStringLiteral("Failure"), kFailed.arg(name));
        return;
    }
    if (completionStatus == 0 && stats.fileCountConsideredForEngine() > 0) {
        if (stats.didFailureCountMismatchOccur())
            setOperationStatus(1, QStringLiteral("Failure"), kFailed.arg(name));
        else
            setOperationStatus(0, QStringLiteral("Success"),
                               QStringLiteral("%1 operation completed successfully.").arg(name));
        return;
    }
    setOperationStatus(1, QStringLiteral("Failure"), kFailed.arg(name));
}

void QuarvelOperationLogsController::setOperationStatus(qint64 code, const QString &status,
                                                        const QString &finalStatus)
{
    mLogsDataModel->setStatusCode(code);
    mLogsDataModel->setStatus(status);
    QString text = finalStatus;
    if (status == QLatin1String("Failure") && !mErrorDataModel &&
        mOperationStatsModel.fileCountConsideredForEngine() == 0 && isBackup(mOpDataModel->operationType()))
        text += QStringLiteral("\nThere are no files to backup.");
    mLogsDataModel->setFinalStatusStr(text);
}

void QuarvelOperationLogsController::setFileCountInfoStrForAllLogs()
{
    const QuarvelCoreOperationStatsModel &stats = mOperationStatsModel;
    const QuarvelOperationDataModel &data = *mOpDataModel;
    const QVariantMap extra = data.operationExtraData();
    const bool backup = isBackup(data.operationType());

    QString counts = mLogsDataModel->fileCountInfoStr();
    counts += QStringLiteral("\nFiles considered for %1: %2")
                  .arg(mLogsDataModel->operationTypeName().toLower())
                  .arg(stats.fileCountConsideredForEngine());
    counts += QStringLiteral("\nFiles already present in your %1: %2")
                  .arg(mLocationType)
                  .arg(stats.fileCountSyncForEngine());
    counts += QStringLiteral("\nFiles %1 now: %2  Size: %3")
                  .arg(mDoneWord.toLower())
                  .arg(stats.fileCountSuccessForEngine())
                  .arg(ZPUtility::formatedFileSizeAsString(stats.totalBackedUpFileSizeForEngine()));
    if (backup && mSkippedItems > 0)
        counts += QStringLiteral("\nLinks not backed up: %1").arg(mSkippedItems.load());
    if (stats.fileCountFailureForEngine() > 0)
        counts += (backup ? QStringLiteral("\nFiles failed to backup: %1")
                          : QStringLiteral("\nFiles failed to restore: %1"))
                      .arg(stats.fileCountFailureForEngine());

    QString notes = mLogsDataModel->opExtraData();
    if (stats.didFailureCountMismatchOccur())
        notes +=
            QStringLiteral("Some files / folders could not be backed up due to an unexpected error.\n\n");
    if (extra.contains(QStringLiteral("EDPermissionDeniedBackupsetFiles")) &&
        !extra.contains(QStringLiteral("EDPermissionDeniedBackupsetFolders")))
        notes += QStringLiteral("Some files / folders could not be backed up due to missing permissions. To "
                                "enable access, give your user read permission on them (and on the folders "
                                "that hold them), or make your user their owner.\n\n");
    if (extra.contains(QStringLiteral("EDExcludeDuringEnumeration")) && backup)
        notes += QStringLiteral(
                     "Some of the files/folders selected for backup may have been excluded from the "
                     "operation. To view excluded files / folders, go to the \"Exclude Files / Folders from "
                     "backup\" section of Settings tab in %1 application.")
                     .arg(ZPUtilityBase::applicationName());
    if (extra.contains(QStringLiteral("EDEjectedDriveDuringEnumeration")))
        notes += QStringLiteral(
                     "\n\nNOTE:  Files / folders may not be considered for %1 if the selected drives are "
                     "disconnected.")
                     .arg(mLogsDataModel->operationTypeName().toLower());
    if (data.serverType() == 0 && data.operationType() == QuarvelOperationDataModel::OnlineBackup &&
        stats.fileCountSyncForEngine() > 0) {
        counts.replace(QStringLiteral("Files already present"), QStringLiteral("Files already present*"));
        notes += QStringLiteral(
            "\n\n* If files are in Trash, they may be restored directly to the account if the files "
            "match your backup set items during backup. These files will be included in the "
            "'Files already present' count.");
    }
    if (const QStringList uncertain =
            extra.value(QuarvelOperationProcessesFilesCreatorProtocol::kUncertainShapesKey).toStringList();
        !backup && !uncertain.isEmpty()) {
        constexpr qsizetype kNamed = 10;
        QString named = uncertain.mid(0, kNamed).join(QStringLiteral("\n"));
        if (uncertain.size() > kNamed)
            named += QStringLiteral("\n... and %1 more").arg(uncertain.size() - kNamed);
        notes += QStringLiteral(
                     "\n\nNOTE: The account holds both a file and a folder at %1 path(s) and cannot tell "
                     "which was backed up last; the shape restored at each is named in the session "
                     "log:\n%2")
                     .arg(uncertain.size())
                     .arg(named);
    }
    if (mLogsDataModel->status() == QLatin1String("Success*"))
        notes += QStringLiteral(
            "\n\nNOTE: Success* denotes 'mostly success' or 'majority of files are successfully "
            "backed up'.");
    mLogsDataModel->setFileCountInfoStr(counts);
    mLogsDataModel->setOpExtraData(notes);

    if (mErrorDataModel && !mErrorDataModel->errorDescription().isEmpty()) {
        writeTraceWithString(QStringLiteral("error string %1").arg(mErrorDataModel->errorDescription()),
                             false);
        QString error = mLogsDataModel->errorStr();
        if (data.operationCurrentState() == QuarvelOperationDataModel::Failed)
            error = QStringLiteral("Unable to perform the %1 operation.\n")
                        .arg(mLogsDataModel->operationDetailName().toLower());
        mLogsDataModel->setErrorStr(error + mErrorDataModel->errorDescription());
    } else {
        mLogsDataModel->setErrorStr(QStringLiteral(""));
    }
}

QString QuarvelOperationLogsController::getCutOfTime() const
{
    const QString path = SystemLocations::expandTildeForProfile(
        ZPLoggerSupport::stringWithFormat(
            ZPLocalizedString(QStringLiteral("NotificationDetailsRootFilePath")),
            {mUserObject ? mUserObject->userName() : QString()}),
        mLogsDataModel->profile());
    const QVariantMap details = ProfileFiles::readPropertyList(path, mLogsDataModel->profile()).toMap();
    QString key;
    if (mOpDataModel->operationType() == QuarvelOperationDataModel::LocalBackup)
        key = QStringLiteral("LocalCutoffTimeKey");
    else if (mOpDataModel->operationDetailedType() == 1)
        key = QStringLiteral("NetworkDriveCutoffTimeKey");
    else if (mOpDataModel->operationDetailedType() == 0)
        key = QStringLiteral("CutoffTimeKey");
    const QDateTime cutOff = key.isEmpty() ? QDateTime() : details.value(key).toDateTime();
    if (!cutOff.isValid())
        return QStringLiteral("");
    const bool twentyFour = ZPUtility::is24HourFormatEnabledRoot();
    return QLocale(QStringLiteral("en_US"))
        .toString(cutOff.toLocalTime(),
                  twentyFour ? QStringLiteral("HH:mm:ss") : QStringLiteral("hh:mm:ss AP"));
}

QString QuarvelOperationLogsController::setReasonForCancel() const
{
    switch (mOpDataModel->operationCancellationType()) {
    case 0:
        return QStringLiteral("by the user");
    case 1:
        return QStringLiteral(
                   "due to cut off time (%1) set by you.\nSome files selected for backup may not have been "
                   "backed up")
            .arg(getCutOfTime());
    case 2:
        return QStringLiteral("due to low battery");
    case 3:
        return QStringLiteral("since user clicked on Verify Now button");
    case 4:
        return QStringLiteral("since exclude settings are modified");
    case 5:
        return QStringLiteral("since backup set is changed during on going backup");
    case 6:
        return mOpDataModel->operationStartType() == 2
                   ? QStringLiteral("as interactive/scheduled backup is initiated")
                   : QStringLiteral("by the user");
    case 8:
        return QStringLiteral("Device deleted from account");
    case 9:
        return QStringLiteral("as user modified CPU optimization settings");
    default:
        return QStringLiteral("");
    }
}

QString QuarvelOperationLogsController::getBandwidthThrottleVale() const
{
    return QuarvelBandwidthThrottleSettings::currentValue(mUserObject ? mUserObject->userName() : QString(),
                                                        mLogsDataModel ? mLogsDataModel->profile() : QString());
}
