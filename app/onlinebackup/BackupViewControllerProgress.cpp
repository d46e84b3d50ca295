// How the online pane follows a backup the engine runs: "operationProgress" 0-6, the running and
// idle layouts, the summary, and the older "Progress" call-backs.
#include "app/onlinebackup/BackupViewController.h"
#include "app/onlinebackup/ArchiveCleanupDeleteSession.h"

#include "common/account/ZPUtility.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "app/onlinebackup/BackupSummary.h"
#include "app/onlinebackup/CircularProgress.h"
#include "common/vorn/VideoCGICallController.h"
#include "app/onlinebackup/OnlineBackupHost.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/views/AlertPaneWindowController.h"
#include "app/views/QVTabViewController.h"
#include "app/shell/QVMainController.h"

#include <algorithm>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QFileInfo>
#include <QScrollBar>

namespace {

QString localized(const QString &text)
{
    return ZPLocalizedString(text);
}

QVariantMap operationData(const QVariantMap &progress)
{
    return progress.value(QStringLiteral("operationData")).toMap();
}

} // namespace

void BackupViewController::didReceiveOperationProgress(const QVariantMap &progress)
{
    bool ok = false;
    const int type = progress.value(QStringLiteral("progressType")).toInt(&ok);
    switch (ok ? type : -1) {
    case 0:
        operationStartedWithData(progress);
        break;
    case 1:
        if (!(mProgress && mProgress->isStopped()))
            operationReceivedProgressDataWithData(operationData(progress));
        break;
    case 2:
        operationEnumCompletedWithData(progress);
        break;
    case 3:
        if (mProgress)
            mProgress->showRetry(operationData(progress));
        break;
    case 4:
        mIsPaused = true;
        if (mProgress) {
            mProgress->ongoingpause(true);
            mProgress->setProgressStatus(progressStatus());
        }
        break;
    case 5:
        mIsPaused = false;
        if (mProgress) {
            mProgress->ongoingpause(false);
            mProgress->setProgressStatus(progressStatus());
        }
        break;
    case 6:
        didReceiveCompleteOperationProgress(progress);
        break;
    default:
        trace(QStringLiteral("ProgressIssue Couldn't recognize progressType %1 %2")
                  .arg(progress.value(QStringLiteral("progressType")).toString(),
                       QString::fromUtf8(QVariant(progress).toString().toUtf8())));
    }
}

QString BackupViewController::progressStatus() const
{
    return mIsPaused ? localized(QStringLiteral("Backup paused")) : localized(QStringLiteral("Backup progress"));
}

void BackupViewController::operationStartedWithData(const QVariantMap &progress)
{
    if (mIsNetworkDriveBackup)
        mIsNetworkDriveBackupRunning = true;
    mOperationStartType = progress.value(QStringLiteral("operationStartType")).toInt();
    const bool otherClient = mOtherClient;
    resetViewPreBackup();
    if (otherClient && operationData(progress).contains(QStringLiteral("enumCompleted"))) {
        mShouldDisplayBackupPercentage = true;
        if (mProgress) {
            mProgress->setMessage(QString());
            mProgress->stopIndeterminateProgressIndicator();
        }
    }
    mOtherClient = false;
}

void BackupViewController::operationEnumCompletedWithData(const QVariantMap &)
{
    if (mOtherClient)
        resetViewPreBackup();
    mShouldDisplayBackupPercentage = true;
    if (mProgress) {
        mProgress->setMessage(QString());
        mProgress->setProgressStatus(localized(QStringLiteral("Backup progress")));
    }
}

void BackupViewController::operationReceivedProgressDataWithData(const QVariantMap &data)
{
    if (mOtherClient) {
        resetViewPreBackup();
        if (data.contains(QStringLiteral("enumCompleted"))) {
            mShouldDisplayBackupPercentage = true;
            if (mProgress) {
                mProgress->setMessage(QString());
                mProgress->stopIndeterminateProgressIndicator();
            }
        } else {
            mShouldDisplayBackupPercentage = false;
            if (mProgress)
                mProgress->startIndeterminateProgressIndicator();
            mIsProgressAnimating = true;
        }
        mOtherClient = false;
    }
    if (mProgress) {
        mProgress->setHiddenStopButton(false);
        mProgress->setHiddenPauseButton(false);
    }
    if (data.contains(QStringLiteral("pauseState"))) {
        mIsPaused = true;
        if (mProgress)
            mProgress->ongoingpause(true);
    }
    if (mBackupRunningFlag && mProgress)
        mProgress->setProgressStatus(progressStatus());
    if (mIsProgressAnimating) {
        mIsProgressAnimating = false;
        if (mProgress)
            mProgress->stopIndeterminateProgressIndicator();
    }
    if (!mIsNetworkDriveBackup && !mIsNetworkDriveBackupRunning)
        mBackupNow->setEnabled(false);
    mBackupRunningFlag = true;
    mIsBackupRunningChkForRefreshGuide = true;
    // The engine's word that its lists are complete, whether or not its separate notice came first.
    if (data.value(QStringLiteral("enumCompleted")).toBool())
        mShouldDisplayBackupPercentage = true;

    const QVariantMap p = data.value(QStringLiteral("progressData")).toMap();
    if (!mProgress)
        return;
    if (p.contains(QStringLiteral("elapsedtime")))
        mProgress->setElapsedTime(p.value(QStringLiteral("elapsedtime")).toString());
    if (p.contains(QStringLiteral("percentage")) && mShouldDisplayBackupPercentage) {
        // Many small files move the bytes little: the share of files done counts too.
        const int percent =
            std::max(p.value(QStringLiteral("percentage")).toInt(), ProgressViewController::filesPercentage(p));
        if (percent > 0) {
            const bool networkDrive = mIsNetworkDriveBackupRunning;
            (networkDrive ? mInProgressButtonMapped : mInProgressButton)->show();
            CircularProgress *ring = networkDrive ? mCircularMapped : mCircular;
            ring->show();
            ring->setProgress(percent);
            mProgress->setPercentage(percent);
        }
        if (QVTabViewController *tab = mHost.tabView())
            tab->setBackupMiniPercentage(QStringLiteral("%1 %").arg(std::max(percent, 0)));
        mProgress->setMessage(QString());
    }
    if (p.contains(QStringLiteral("dedupCompletedFiles")))
        mProgress->setCompletedFiles(p.value(QStringLiteral("dedupCompletedFiles")).toString());
    if (p.contains(QStringLiteral("dedupRemainingFiles")))
        mProgress->setRemaingFiles(p.value(QStringLiteral("dedupRemainingFiles")).toString());
    if (p.contains(QStringLiteral("filename"))) {
        // A file moves: the list is no longer being prepared.
        mProgress->setMessage(QString());
        const QString mode = p.value(QStringLiteral("tansferMode")).toString();
        const QString label = mode.toLower().contains(QStringLiteral("sync")) ? QString() : localized(mode);
        mProgress->setFilePath(QStringLiteral("%1 %2  (%3)")
                                   .arg(label, p.value(QStringLiteral("filename")).toString(),
                                        p.value(QStringLiteral("filesize")).toString()));
        mTotalFileCount = p.value(QStringLiteral("totalFileCount")).toLongLong();
    }
    mProgress->showRateAndEstimate(p);
}

void BackupViewController::didReceiveCompleteOperationProgress(const QVariantMap &progress)
{
    trace(QStringLiteral("received online backup completion with data %1")
              .arg(QString::fromUtf8(QJsonDocument::fromVariant(progress).toJson(QJsonDocument::Compact))));
    mIsNetworkDriveBackupRunning = false;
    const QVariant status = operationData(progress).value(QStringLiteral("completionStatus"));
    bool ok = false;
    const int code = status.toInt(&ok);
    switch (ok ? code : -1) {
    case 2:
        mIsBackupSetChange = progress.contains(QStringLiteral("IsBackupSetChange"));
        operationCompletedSuccessFullyWithObject(progress);
        break;
    case 1:
        operationCompletedWithFailureWithObject(progress);
        break;
    case 0:
        operationCompletedSuccessFullyWithObject(progress);
        break;
    default:
        trace(QStringLiteral("ProgressIssue Couldn't recognize completionCode %1 %2")
                  .arg(status.toString(), QString::fromUtf8(QJsonDocument::fromVariant(progress).toJson(QJsonDocument::Compact))));
    }
    mHost.refreshRestoreOnlineView();
    const int detailed = progress.value(QStringLiteral("operationDetailedType")).toInt();
    const QStringList &names = QVMainController::jobNames();
    if (detailed >= 0 && detailed < names.size())
        mHost.removeJob(names.at(detailed));
    mBackupRunningFlag = false;
}

void BackupViewController::operationCompletedSuccessFullyWithObject(const QVariantMap &progress)
{
    resetViewPostBackup();
    if (shouldDisplaySummaryForOperationWithDetails(progress))
        displaySummaryWithStatistics(operationData(progress).value(QStringLiteral("statsData")).toMap());
    else
        mLocationButton->setEnabled(true);
    backupSummaryTextViewSettings();
}

void BackupViewController::operationCompletedWithFailureWithObject(const QVariantMap &progress)
{
    resetViewPostBackup();
    const QVariantMap stats = operationData(progress).value(QStringLiteral("statsData")).toMap();
    const QString error = stats.value(QStringLiteral("errorString")).toString();
    const QString lower = error.toLower();
    if (error.contains(QStringLiteral("Account has been cancelled")))
        mHost.updateUserInfoWthAccountStatus(QStringLiteral("C"));
    if (lower.contains(QStringLiteral("failed to get the device information")) ||
        lower.contains(QStringLiteral("invalid device id"))) {
        mHost.checkForDevicesAndShowAdoptWindow(false);
    } else if (lower.contains(QStringLiteral("encryption verification failed"))) {
        mHost.ShowAlertForEncryptionVerification();
    } else if (lower.contains(QStringLiteral("quota exceeded")) &&
               progress.value(QStringLiteral("operationStartType")).toInt() != 3) {
        showQuotaExceedFailureForBackup();
    } else if (shouldDisplaySummaryForOperationWithDetails(progress)) {
        displaySummaryWithStatistics(stats);
    } else {
        mLocationButton->setEnabled(true);
    }
    backupSummaryTextViewSettings();
}

void BackupViewController::showQuotaExceedFailureForBackup()
{
    AlertPaneWindowController panel(mHost.alertPresenter(), localized(QStringLiteral("Upgrade")),
                                    localized(QStringLiteral("Continue")));
    panel.harmless(QVAlertButton::Alternate);
    if (panel.displayMessage(
            localized(QStringLiteral(
                "You have utilized the allocated storage space. For further backups, upgrade your account.")),
            localized(QStringLiteral("Quota Exceeded")), true) == 1)
        mHost.upgrade();
}

bool BackupViewController::shouldDisplaySummaryForOperationWithDetails(const QVariantMap &progress) const
{
    return progress.value(QStringLiteral("profileName")).toString() == mHost.LoggedInprofileName() &&
           operationData(progress).value(QStringLiteral("shouldShowDisplaySummary")).toBool();
}

void BackupViewController::displaySummaryWithStatistics(const QVariantMap &stats)
{
    if (mIsBackupSetChange) {
        mIsBackupSetChange = false;
        return;
    }
    if (stats.contains(QStringLiteral("fileCountSyncForEngine"))) {
        if (QVTabViewController *tab = mHost.tabView())
            tab->setDisplayRefreshGuide(true);
        mIsBackupRunningChkForRefreshGuide = false;
    }
    const bool dedup = ZPUtility::isDedupServer();
    showSummaryText(BackupSummary::text(stats, dedup, dedup && !ZPUtility::checkDedupStatusFromPlist()));
}

void BackupViewController::showSummaryText(const QString &text)
{
    mSummaryText->setPlainText(text);
    if (QWidget *window = mHost.mainWindow()) {
        const QRect frame = window->frameGeometry();
        mSummaryPanel->move(frame.center() - QPoint(mSummaryPanel->width() / 2, mSummaryPanel->height() / 2));
    }
    mSummaryPanel->show();
    mSummaryPanel->raise();
}

void BackupViewController::backupSummaryTextViewSettings()
{
    mSummaryText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mSummaryText->verticalScrollBar()->setEnabled(true);
}

void BackupViewController::resetViewPreBackup()
{
    if (mBackupRunningFlag)
        return;
    mBackupNow->setEnabled(false);
    if (mIsNetworkDriveBackup && mIsNetworkDriveBackupRunning)
        enableMappedDriveBackupNow(false);
    mBackupRunningFlag = true;
    mIsBackupRunningChkForRefreshGuide = true;
    mOtherClient = false;
    mShouldDisplayBackupPercentage = false;
    if (QVTabViewController *tab = mHost.tabView()) {
        tab->setBackupMiniPercentage(QStringLiteral("0 %"));
        tab->setBackupMiniProgressHidden(false);
    }
    mIsCustomBtnTap = true;
    mProgressArea->show();
    if (mProgress) {
        mProgress->startIndeterminateProgressIndicator();
        mIsProgressAnimating = true;
        mProgress->onOperationStart();
        mProgress->setHiddenStopButton(false);
    }
    mLocationButton->setEnabled(false);
    mHost.setPreferencesLockedForBackup(true);
    showCircularProgress();
}

bool BackupViewController::isAccountDisconnected() const
{
    QFile file(StandardPath::expandTilde(ZPLocalizedString(QStringLiteral("DisconnectFilePath")))
                   .replace(QStringLiteral("%@"), mHost.accountName()));
    return file.open(QIODevice::ReadOnly) && file.readAll() == "1";
}

void BackupViewController::resetViewPostBackup()
{
    mHost.setPreferencesLockedForBackup(false);
    mOtherClient = false;
    // A run that ended paused leaves nothing paused: the next one starts going.
    mIsPaused = false;
    mBackupNow->setEnabled(!isAccountDisconnected());
    enableMappedDriveBackupNow(true);
    hideCircularProgress();
    hideCircularProgressForMappedDrive();
    mProgressArea->hide();
    if (QVTabViewController *tab = mHost.tabView())
        tab->setBackupMiniProgressHidden(true);
    mHost.setBackupOrDeleteInProgress(false);
    mInteractiveOperation = true;
    mLocationButton->setEnabled(mHost.planType() != QStringLiteral("Unlimited"));
    if (mIsNetworkDriveBackup && mContainer)
        mContainer->setMainUI();
    mIsNetworkDriveBackup = false;
}

void BackupViewController::postLogNotification(const QString &operation, const QString &object,
                                               const QString &status, const QString &startTime,
                                               const QDateTime &endDate)
{
    // A backup's session log, else the archive cleanup's.
    const QString sessionPath =
        !mSessionPath.isEmpty() ? mSessionPath : (mCleanupSession ? mCleanupSession->sessionFilePath() : QString());
    if (sessionPath.isEmpty())
        return;
    const QStringList parts = QFileInfo(sessionPath).fileName().split(QLatin1Char('-'));
    QString logfile;
    if (parts.size() >= 3)
        logfile = QStringLiteral("%1-%2-%3").arg(parts[0].trimmed(), parts[1].trimmed(), parts[2].trimmed());
    QVariantMap info{{QStringLiteral("opType"), operation},
                     {QStringLiteral("Status"), status},
                     {QStringLiteral("TotalFileCount"), QString::number(mTotalFileCount)},
                     {QStringLiteral("SyncFileCount"), QStringLiteral("0")},
                     {QStringLiteral("logFilePath"), sessionPath},
                     {QStringLiteral("logfile"), logfile},
                     {QStringLiteral("StartTime"), startTime},
                     {QStringLiteral("username"), mHost.accountName()}};
    QDateTime start = QDateTime::fromString(startTime, QStringLiteral("MM-dd-yyyy-HH-mm-ss"));
    if (!start.isValid())
        start = QDateTime::fromString(startTime, QStringLiteral("MM-dd-yyyy HH:mm:ss"));
    if (start.isValid())
        info.insert(QStringLiteral("duration"), QString::number(start.secsTo(endDate)));
    if (!object.isEmpty())
        info.insert(QStringLiteral("object"), object);
    mHost.postSessionSignal(ZPLocalizedString(QStringLiteral("logNotification")), info);
}

void BackupViewController::didreceiveProgressMessage(const QVariantList &message)
{
    const QVariantMap data = message.value(0).toMap();
    const QString state = message.value(1).toString();
    // The older path has no completion message of its own: its ends also end the run here.
    if (state == QStringLiteral("Success") || state == QStringLiteral("FailWithError") ||
        state == QStringLiteral("Cancel") || state == QStringLiteral("FailWithOverQuota")) {
        mHost.removeJob(mJobType);
        if (state == QStringLiteral("Success") || state == QStringLiteral("Cancel"))
            mIsBackupSetChange = message.value(0).typeId() == QMetaType::QVariantMap &&
                                 data.contains(QStringLiteral("IsBackupSetChange"));
        didreceiveProgressEnd(data, state);
        mBackupRunningFlag = false;
        return;
    }
    if (state == QStringLiteral("Start")) {
        resetViewPreBackup();
        if (QVTabViewController *tab = mHost.tabView())
            tab->setBackupMiniProgressHidden(false);
    } else if (state == QStringLiteral("SizeCalculated")) {
        if (mOtherClient) {
            resetViewPreBackup();
            mHost.setPreferencesLockedForBackup(true);
            showCircularProgress();
            mOtherClient = false;
        }
        mShouldDisplayBackupPercentage = true;
        if (mProgress) {
            mProgress->setMessage(QString());
            mProgress->setProgressStatus(localized(QStringLiteral("Backup progress")));
        }
    } else if (state == QStringLiteral("InProgress")) {
        legacyProgress(data);
    } else if (state == QStringLiteral("BandwidthChanged")) {
        // [key, value]: the panel shows the value that applies now.
        const QVariantList pair = message.value(0).toList();
        if (pair.size() == 2 && pair.at(0).toString() == getCurrentBandwidthThrottleValKey())
            bandwidthThrottleValueDidChanged(pair.at(1).toInt());
    } else if (state == QStringLiteral("Resume")) {
        if (mIsPaused && mProgress)
            mProgress->ongoingpause(false);
    } else if (state == QStringLiteral("Retry")) {
        if (mOtherClient)
            resetViewPreBackup();
        if (mProgress)
            mProgress->setFilePath(localized(QStringLiteral("Retrying...")));
    }
}

void BackupViewController::didreceiveProgressEnd(const QVariantMap &data, const QString &state)
{
    if (state == QStringLiteral("Success")) {
        legacyEnd(data, QString(), true);
    } else if (state == QStringLiteral("FailWithError")) {
        mVideo->makeVideoCGICall();
        const QString error = data.value(QStringLiteral("ErrorString")).toString();
        if (error.contains(QStringLiteral("Account has been cancelled")))
            mHost.updateUserInfoWthAccountStatus(QStringLiteral("C"));
        const QString lower = error.toLower();
        if (lower.contains(QStringLiteral("failed to get the device information")) ||
            lower.contains(QStringLiteral("invalid device id")) ||
            lower.contains(QStringLiteral("device is deleted/removed."))) {
            resetViewPostBackup();
            mHost.checkForDevicesAndShowAdoptWindow(false);
        } else if (lower.contains(QStringLiteral("encryption verification failed"))) {
            resetViewPostBackup();
            mHost.ShowAlertForEncryptionVerification();
        } else {
            legacyEnd(data,
                      error.size() >= 6 ? localized(QStringLiteral("\nUnable to continue the operation. \nReason: %@."))
                                              .replace(QStringLiteral("%@"), error)
                                        : QString(),
                      false);
        }
    } else if (state == QStringLiteral("Cancel")) {
        legacyEnd(data,
                  localized(QStringLiteral(
                      "\nUnable to continue the operation. \nReason: Backup operation cancelled by the user.")),
                  false);
    } else if (state == QStringLiteral("FailWithOverQuota")) {
        resetViewPostBackup();
        if (!data.contains(QStringLiteral("isTimerBackup")))
            showQuotaExceedFailureForBackup();
    }
}

void BackupViewController::legacyProgress(const QVariantMap &data)
{
    QVariantMap current;
    current.insert(QStringLiteral("progressData"), data);
    if (data.contains(QStringLiteral("showPercentage")))
        current.insert(QStringLiteral("enumCompleted"), true);
    if (data.contains(QStringLiteral("Pause")))
        current.insert(QStringLiteral("pauseState"), true);
    operationReceivedProgressDataWithData(current);
}

void BackupViewController::legacyEnd(const QVariantMap &data, const QString &reason, bool success)
{
    resetViewPostBackup();
    if (success && mProgress)
        mProgress->setProgressStatus(localized(QStringLiteral("Backup completed successfully")));
    if (!mInteractiveOperation) {
        mInteractiveOperation = true;
        return;
    }
    const bool mine = data.value(QStringLiteral("Profile")).toString() == mHost.LoggedInprofileName() &&
                      !data.value(QStringLiteral("isRemoteStart")).toBool();
    if (!mine) {
        mLocationButton->setEnabled(true);
        return;
    }
    const QVariantMap stats{
        {QStringLiteral("startTime"), data.value(QStringLiteral("StartTime"))},
        {QStringLiteral("endTime"), ZPUtilityBase::getLogTime().toUpper()},
        {QStringLiteral("fileCountConsideredForEngine"), data.value(QStringLiteral("filesConsideredForBackup"))},
        {QStringLiteral("fileCountSyncForEngine"), data.value(QStringLiteral("incSuccessFileCount"))},
        {QStringLiteral("fileCountSuccessForEngine"), data.value(QStringLiteral("succesFileCount"))},
        {QStringLiteral("totalBackedUpFileSizeForEngine"), data.value(QStringLiteral("TotalBackedupSize"))},
        {QStringLiteral("fileCountFailureForEngine"), data.value(QStringLiteral("failureFileCount"))}};
    const bool dedup = ZPUtility::isDedupServer();
    QString text = BackupSummary::text(stats, dedup, dedup && !ZPUtility::checkDedupStatusFromPlist());
    text.replace(QStringLiteral(" \n\n"), QStringLiteral(" \n")); // the older form ends the end time with one line feed
    showSummaryText(text + reason);
}
