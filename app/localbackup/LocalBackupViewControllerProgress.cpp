// How the local tab follows a backup the engine runs: "operationProgress" 0-6, the running and
// idle looks, the summary, and the older "Progress" messages.
#include "app/localbackup/LocalBackupViewController.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/ZPUtility.h"
#include "app/foundation/MonitorLogsRequest.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "app/onlinebackup/OnlineBackupHost.h"
#include "common/platform/SafeFile.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/shell/QVMainController.h"
#include "common/utility/ZPUtilityBase.h"
#include "app/views/QVTabViewController.h"
#include "app/views/RemoteViewControllerInterface.h"

#include <QStackedWidget>

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QProcess>

namespace {

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

QVariantMap operationData(const QVariantMap &progress)
{
    return progress.value(QStringLiteral("operationData")).toMap();
}

QString compact(const QVariantMap &map)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact));
}

QString formattedSize(const QVariant &bytes)
{
    return ZPUtilityBase::formatedFileSizeAsString(bytes.toULongLong());
}

} // namespace

void LocalBackupViewController::didReceiveOperationProgress(const QVariantMap &progress)
{
    bool ok = false;
    const int type = progress.value(QStringLiteral("progressType")).toInt(&ok);
    switch (ok ? type : -1) {
    case 0:
        operationStartedWithData(progress);
        emit runStarted();
        break;
    case 1:
        operationReceivedProgressDataWithData(operationData(progress));
        break;
    case 2:
        operationEnumCompletedWithData(progress);
        break;
    case 4:
        mIsPaused = true;
        pauseToResume();
        break;
    case 5:
        mIsPaused = false;
        resumeToPause();
        break;
    case 6:
        didReceiveCompleteOperationProgress(progress);
        emit runEnded();
        break;
    default:
        trace(QStringLiteral("ProgressIssue Couldn't recognize progressType %1 %2")
                  .arg(progress.value(QStringLiteral("progressType")).toString(), compact(progress)));
    }
}

void LocalBackupViewController::operationStartedWithData(const QVariantMap &progress)
{
    mOperationStartType = progress.value(QStringLiteral("operationStartType")).toInt();
    resetViewPreBackup();
}

void LocalBackupViewController::operationEnumCompletedWithData(const QVariantMap &)
{
    if (mOtherClient)
        resetViewPreBackup();
    mBar->show();
    mSpinner->hide();
    mIsProgressAnimating = false;
    mEstimated->show();
    mShouldDisplayBackupPercentage = true;
}

void LocalBackupViewController::operationReceivedProgressDataWithData(const QVariantMap &data)
{
    if (mOtherClient) {
        resetViewPreBackup();
        if (data.contains(QStringLiteral("enumCompleted"))) {
            mShouldDisplayBackupPercentage = true;
            mEstimated->show();
            mPercentage->show();
        } else {
            mShouldDisplayBackupPercentage = false;
            mBar->hide();
            mSpinner->show();
            mIsProgressAnimating = true;
        }
        mOtherClient = false;
        mPause->show();
        mStop->show();
    }
    mBackupRunningFlag = true;
    mIsLocalBackupRunningChkForRefreshGuide = true;
    if (data.contains(QStringLiteral("pauseState"))) {
        mIsPaused = true;
        pauseToResume();
    }
    if (mIsProgressAnimating) {
        mIsProgressAnimating = false;
        mSpinner->hide();
        mBar->show();
        mEstimated->show();
    }
    mHost.setBackupOrDeleteInProgress(true);

    const QVariantMap p = data.value(QStringLiteral("progressData")).toMap();
    if (mShouldDisplayBackupPercentage && p.contains(QStringLiteral("percentage"))) {
        const QString percent = p.value(QStringLiteral("percentage")).toString();
        if (p.value(QStringLiteral("percentage")).toDouble() >= 1) {
            mPercentage->setText(QStringLiteral("%1 %").arg(percent));
            mPercentage->show();
        }
        mBar->setValue(qBound(0, int(p.value(QStringLiteral("percentage")).toDouble()), 100));
        mCircular->setValue(mBar->value());
        if (p.value(QStringLiteral("percentage")).toDouble() >= 1)
            mCircular->setFormat(QStringLiteral("%1 %").arg(percent));
        // It sits in the start view, which shows while the full progress is folded away.
        mCircular->show();
        mCircularButton->show();
        if (QVTabViewController *tab = mHost.tabView())
            tab->setBackupMiniPercentage(QStringLiteral("%1 %").arg(percent));
    }
    if (p.contains(QStringLiteral("estimatedTime")))
        mEstimated->setText(localized("Estimated Time: %@").replace(QStringLiteral("%@"),
                                                                     p.value(QStringLiteral("estimatedTime")).toString()));
    if (p.contains(QStringLiteral("elapsedtime")))
        mElapsed->setText(localized("Elapsed Time: %@").replace(QStringLiteral("%@"),
                                                                 p.value(QStringLiteral("elapsedtime")).toString()));
    if (p.contains(QStringLiteral("transferSpeed")))
        mSpeed->setText(p.value(QStringLiteral("transferSpeed"))
                            .toString()
                            .replace(QStringLiteral("out of"), localized("out of")));
    if (p.contains(QStringLiteral("filename"))) {
        const QString mode = ZPLocalizedString(p.value(QStringLiteral("tansferMode")).toString());
        mFilePath->setText(QStringLiteral("%1 %2  (%3)")
                               .arg(mode.toLower().contains(QStringLiteral("sync")) ? QString() : mode,
                                    p.value(QStringLiteral("filename")).toString(),
                                    p.value(QStringLiteral("filesize")).toString()));
        mTotalFileCount = p.value(QStringLiteral("totalFileCount")).toLongLong();
    }
}

void LocalBackupViewController::didReceiveCompleteOperationProgress(const QVariantMap &progress)
{
    trace(QStringLiteral("received local backup completion with data %1").arg(compact(progress)));
    const QVariant status = operationData(progress).value(QStringLiteral("completionStatus"));
    bool ok = false;
    const int code = status.toInt(&ok);
    switch (ok ? code : -1) {
    case 2:
        if (progress.contains(QStringLiteral("IsBackupSetChange")))
            mIsBackupSetChange = true;
        completedWithSummary(progress);
        break;
    case 1: {
        const QString error =
            operationData(progress).value(QStringLiteral("statsData")).toMap().value(QStringLiteral("errorString")).toString();
        if (error.contains(QStringLiteral("encryption verification failed"))) {
            resetViewPostBackup();
            mHost.ShowAlertForEncryptionVerification();
        } else {
            completedWithSummary(progress);
        }
        break;
    }
    case 0:
        completedWithSummary(progress);
        break;
    default:
        trace(QStringLiteral("ProgressIssue Couldn't recognize completionCode %1 %2").arg(status.toString(), compact(progress)));
    }
    const int detailed = progress.value(QStringLiteral("operationDetailedType")).toInt();
    const QStringList &names = QVMainController::jobNames();
    if (detailed >= 0 && detailed < names.size())
        mHost.removeJob(names.at(detailed));
}

void LocalBackupViewController::completedWithSummary(const QVariantMap &progress)
{
    resetViewPostBackup();
    if (shouldDisplaySummaryForOperationWithDetails(progress))
        displaySummaryWithStatistics(operationData(progress).value(QStringLiteral("statsData")).toMap());
}

bool LocalBackupViewController::shouldDisplaySummaryForOperationWithDetails(const QVariantMap &progress) const
{
    return progress.value(QStringLiteral("profileName")).toString() == mHost.LoggedInprofileName() &&
           operationData(progress).value(QStringLiteral("shouldShowDisplaySummary")).toBool();
}

void LocalBackupViewController::displaySummaryWithStatistics(const QVariantMap &stats)
{
    if (mIsBackupSetChange) {
        mIsBackupSetChange = false;
        return;
    }
    if (stats.contains(QStringLiteral("fileCountSyncForEngine")))
        showRefreshGuide();
    const auto number = [&](const char *key) { return QString::number(stats.value(QLatin1String(key)).toLongLong()); };
    const auto fill = [](const char *format, const QString &value) {
        return localized(format).replace(QStringLiteral("%ld"), value).replace(QStringLiteral("%@"), value);
    };
    QString text = fill("Start Time: %@ \n", stats.value(QStringLiteral("startTime")).toString().toUpper());
    text += fill("End  Time: %@ \n\n", stats.value(QStringLiteral("endTime")).toString());
    text += fill("Files considered for backup: %ld \n", number("fileCountConsideredForEngine"));
    text += fill("Files already present in your device: %ld \n", number("fileCountSyncForEngine"));
    text += localized("Files backed up now: %ld, Size: %@ ")
                .replace(QStringLiteral("%ld"), number("fileCountSuccessForEngine"))
                .replace(QStringLiteral("%@"), formattedSize(stats.value(QStringLiteral("totalBackedUpFileSizeForEngine"))));
    text += QStringLiteral("\n");
    if (stats.value(QStringLiteral("fileCountFailureForEngine")).toLongLong() != 0)
        text += fill("Files failed to backup: %ld", number("fileCountFailureForEngine"));
    if (stats.contains(QStringLiteral("errorString"))) {
        QString error = stats.value(QStringLiteral("errorString")).toString();
        const QString ejected = QStringLiteral("Backup failed since the selected disk for local backup was ejected");
        if (error.contains(ejected))
            error = ejected + QLatin1Char('.');
        if (!error.startsWith(QLatin1Char('\n')))
            text += QStringLiteral("\n");
        text += localized(error.toUtf8().constData());
    }
    if (stats.value(QStringLiteral("DidFailureCountMismatchOccur")).toBool())
        text += localized("\nSome files / folders could not be backed up due to an unexpected error.");
    showSummary(text);
}

void LocalBackupViewController::showSummary(const QString &text)
{
    mSummaryText->setPlainText(text);
    backupSummaryTextViewSettings();
    mSummaryPanel->show();
    mSummaryPanel->raise();
}

void LocalBackupViewController::showRefreshGuide()
{
    if (QVTabViewController *tab = mHost.tabView())
        tab->setDisplayRefreshGuide(true);
    mIsLocalBackupRunningChkForRefreshGuide = false;
}

bool LocalBackupViewController::restoreShowsLocalDevice() const
{
    RemoteViewControllerInterface *restore = mOptions.restore ? mOptions.restore() : nullptr;
    return restore && restore->isLocalDiskRestore();
}

void LocalBackupViewController::initOperationStart(const QString &status)
{
    if (mOptions.onlineDestinationButtonEnabled)
        mOptions.onlineDestinationButtonEnabled(false);
    mBackupNow->setEnabled(false);
    mPause->setToolTip(localized("Pause"));
    mBar->setValue(0);
    mVolumesPopup->setEnabled(false);
    mLocationButton->setEnabled(false);
    mFilePath->clear();
    mSpeed->clear();
    mStop->setEnabled(true);
    mStatus->setText(status);
    mPercentage->clear();
    mPercentage->hide();
    mHost.setBackupOrDeleteInProgress(true);
    if (QVTabViewController *tab = mHost.tabView()) {
        tab->setBackupMiniPercentage(QStringLiteral("0 %"));
        // The sidebar's line stands for the run while another tab is shown.
        tab->setBackupMiniProgressHidden(tab->selectedTitle() == QVTabViewController::kLocalBackup);
    }
    mIsCustomBtnTap = true;
    showBackupProgress();
    const QString zero = ZPUtilityBase::timeDisplayFormatHour(0, 0, 0);
    mElapsed->setText(localized("Elapsed Time: %@").replace(QStringLiteral("%@"), zero));
    mEstimated->setText(localized("Estimated Time: %@").replace(QStringLiteral("%@"), zero));
    mEstimated->hide();
}

void LocalBackupViewController::showBackupProgress()
{
    showFourthBoxCompletly();
    if (mIsPaused)
        pauseToResume();
    else
        resumeToPause();
    mStartView->hide();
}

void LocalBackupViewController::hideLocalProgress()
{
    mProgressBox->hide();
    mProgressSlot->setCurrentWidget(mDummyView);
    mBox4->hide();
    mRunningLayout = false;
    mStartView->show();
}

void LocalBackupViewController::hideCircularProgress()
{
    mCircular->hide();
    mCircularButton->hide();
    mCircular->setValue(0);
    mCircular->setFormat(QStringLiteral("%p %"));
}

void LocalBackupViewController::customProgressBtnAction()
{
    mIsCustomBtnTap = true;
    showBackupProgress();
    mCircular->hide();
    mCircularButton->hide();
    if (QVTabViewController *tab = mHost.tabView())
        tab->setBackupMiniProgressHidden(true);
}

void LocalBackupViewController::hideAndShowProgressBar(bool byUser)
{
    // Only a run has progress to fold away.
    if (!mBackupRunningFlag)
        return;
    if (byUser)
        mIsCustomBtnTap = false;
    hideLocalProgress();
    mCircular->show();
    mCircularButton->show();
    if (QVTabViewController *tab = mHost.tabView())
        tab->setBackupMiniProgressHidden(false);
}

void LocalBackupViewController::resetViewPreBackup()
{
    mDiskEjected = false;
    mChange->setEnabled(false);
    // The computer's name and the exclusions stay as they are while the run reads them.
    mHost.setPreferencesLockedForBackup(true);
    mBackupRunningFlag = true;
    mIsLocalBackupRunningChkForRefreshGuide = true;
    initOperationStart(localized("Local backup is in progress..."));
    mOtherClient = false;
    mShouldDisplayBackupPercentage = false;
    mBar->hide();
    mSpinner->show();
    mIsProgressAnimating = true;
}

void LocalBackupViewController::resetViewPostBackup()
{
    resetIdleControls(false);
    scheduleAfterBackupRefresh(ZPUtilityBase::isDedupServer() ? std::chrono::milliseconds(20000)
                                                               : std::chrono::milliseconds(40000));
}

void LocalBackupViewController::resetIdleControls(bool overQuota)
{
    mChange->setEnabled(!mIsChangeButtonLocked);
    mHost.setPreferencesLockedForBackup(false);
    mLocationButton->setEnabled(true);
    mHost.setBackupOrDeleteInProgress(false);
    mBackupRunningFlag = false;
    mIsPaused = false;
    hideCircularProgress();
    hideFourthBoxCompletely();
    // A run refused for the quota leaves the start controls as the refusal found them.
    if (overQuota)
        return;
    mVolumesPopup->setEnabled(true);
    if (mOptions.onlineDestinationButtonEnabled)
        mOptions.onlineDestinationButtonEnabled(mHost.planType() != QLatin1String("Unlimited"));
    mBackupNow->setEnabled(true);
    mIsWifiDevice = false;
    if (QVTabViewController *tab = mHost.tabView())
        tab->setBackupMiniProgressHidden(true);
}

void LocalBackupViewController::scheduleAfterBackupRefresh(std::chrono::milliseconds restoreDelay)
{
    // The engine may still be closing its listing when the run ends: the used space and the
    // restore view (when it shows a local device; a local backup changes nothing online) are
    // asked for a little later.
    mUsedSpaceTimer->start(mOptions.usedSpaceDelay);
    if (restoreShowsLocalDevice())
        QTimer::singleShot(restoreDelay, this, [this] { mHost.refreshRestoreOnlineView(); });
}

void LocalBackupViewController::resetView()
{
    mChange->setEnabled(!mIsChangeButtonLocked);
    hideLocalProgress();
    hideCircularProgress();
    if (QVTabViewController *tab = mHost.tabView())
        tab->setBackupMiniProgressHidden(true);
    mInteractiveOperation = true;
    mBackupRunningFlag = false;
    mHost.setBackupOrDeleteInProgress(false);
    const QString disconnect = ZPLocalizedString(QStringLiteral("DisconnectFilePath"))
                                   .replace(QStringLiteral("%@"), mHost.accountName())
                                   .replace(QStringLiteral("~"), QDir::homePath());
    QFile flag(disconnect);
    const bool disconnected = flag.open(QIODevice::ReadOnly) && flag.read(8).trimmed() == "1";
    mBackupNow->setEnabled(!disconnected);
}

// ---- The older "Progress" messages: [data, state]

void LocalBackupViewController::didreceiveProgressMessage(const QVariantList &message)
{
    if (message.size() < 2)
        return;
    const QVariantMap data = message.at(0).toMap();
    const QString state = message.at(1).toString();
    if (state == QLatin1String("Start")) {
        resetViewPreBackup();
    } else if (state == QLatin1String("SizeCalculated")) {
        if (mOtherClient) {
            initOperationStart(QString());
            mOtherClient = false;
        }
        mBar->show();
        mSpinner->hide();
        mIsProgressAnimating = false;
        mEstimated->show();
        mShouldDisplayBackupPercentage = true;
    } else if (state == QLatin1String("InProgress")) {
        legacyData(data);
    } else if (state == QLatin1String("Success") || state == QLatin1String("FailWithError") ||
               state == QLatin1String("Cancel") || state == QLatin1String("FailWithOverQuota")) {
        mHost.removeJob(mJobType);
        legacyEnd(data, state);
    } else if (state == QLatin1String("Resume")) {
        mIsPaused = false;
        mPause->setToolTip(localized("Pause"));
    }
}

void LocalBackupViewController::legacyData(const QVariantMap &data)
{
    if (mOtherClient) {
        mChange->setEnabled(false);
        mHost.setPreferencesLockedForBackup(true);
        initOperationStart(localized("Local backup is in progress..."));
        mOtherClient = false;
    }
    QVariantMap progressData = data;
    QVariantMap wrapped{{QStringLiteral("progressData"), progressData}};
    if (data.value(QStringLiteral("showPercentage")).toBool())
        wrapped.insert(QStringLiteral("enumCompleted"), true);
    if (data.value(QStringLiteral("Pause")).toBool())
        wrapped.insert(QStringLiteral("pauseState"), true);
    if (wrapped.contains(QStringLiteral("enumCompleted")))
        mShouldDisplayBackupPercentage = true;
    operationReceivedProgressDataWithData(wrapped);
}

void LocalBackupViewController::legacyEnd(const QVariantMap &data, const QString &state)
{
    if (state == QLatin1String("Cancel") && data.contains(QStringLiteral("IsBackupSetChange")))
        mIsBackupSetChange = true;
    const bool overQuota = state == QLatin1String("FailWithOverQuota");
    // A run another client started and that ends before any of its data came still had no
    // running look: it gets one, with an empty status, before the idle one.
    if (mOtherClient && (state == QLatin1String("Success") || state == QLatin1String("Cancel"))) {
        initOperationStart(QString());
        mOtherClient = false;
    }
    resetIdleControls(overQuota);
    // What the run stored changes the space used on the destination; a run refused for the
    // quota stored nothing.
    if (state == QLatin1String("Success"))
        scheduleAfterBackupRefresh(ZPUtilityBase::isDedupServer() ? std::chrono::milliseconds(20000)
                                                                  : std::chrono::milliseconds(40000));
    else if (!overQuota)
        scheduleAfterBackupRefresh(std::chrono::milliseconds(40000));
    if (!mInteractiveOperation) {
        mInteractiveOperation = true;
        return;
    }
    const bool ownProfile = data.value(QStringLiteral("Profile")).toString() == mHost.LoggedInprofileName() &&
                            !data.value(QStringLiteral("isRemoteStart")).toBool();
    if (state == QLatin1String("Success")) {
        if (data.value(QStringLiteral("succesFileCount")).toLongLong() != 0)
            showRefreshGuide();
        if (ownProfile)
            displayLocalBackupSummary(data, QString());
    } else if (state == QLatin1String("FailWithError")) {
        const QString reason = localized("\nUnable to continue the operation. \nReason: %@.")
                                   .replace(QStringLiteral("%@"), data.value(QStringLiteral("ErrorString")).toString());
        if (reason.contains(QStringLiteral("encryption verification failed")))
            mHost.ShowAlertForEncryptionVerification();
        else if (ownProfile)
            displayLocalBackupSummary(data, reason);
    } else if (state == QLatin1String("Cancel")) {
        const QString reason =
            mDiskEjected ? localized("\nBackup operation cancelled.\nReason: selected disk for local backup was ejected.\n")
                         : localized("\nUnable to continue the operation. \nReason: Backup operation cancelled by the user.");
        if (ownProfile)
            displayLocalBackupSummary(data, reason);
    }
}

void LocalBackupViewController::displayLocalBackupSummary(const QVariantMap &data, const QString &reason)
{
    if (mIsBackupSetChange) {
        mIsBackupSetChange = false;
        return;
    }
    const auto number = [&](const char *key) { return QString::number(data.value(QLatin1String(key)).toLongLong()); };
    QString text = localized("Start Time: %@ \n").replace(QStringLiteral("%@"), data.value(QStringLiteral("StartTime")).toString().toUpper());
    text += localized("End  Time: %@ \n")
                .replace(QStringLiteral("%@"), QDateTime::currentDateTime().toString(QStringLiteral("MMM dd, yyyy hh:mm:ss AP")).toUpper());
    text += localized("Files considered for backup: %ld \n").replace(QStringLiteral("%ld"), QString::number(mTotalFileCount));
    text += localized("Files already present in your device: %ld \n").replace(QStringLiteral("%ld"), number("incSuccessFileCount"));
    text += localized("Files backed up now: %ld, Size: %@")
                .replace(QStringLiteral("%ld"), number("succesFileCount"))
                .replace(QStringLiteral("%@"), formattedSize(data.value(QStringLiteral("TotalBackedupSize"))));
    if (data.value(QStringLiteral("failureFileCount")).toLongLong() != 0)
        text += localized("\nFiles failed to backup: %ld").replace(QStringLiteral("%ld"), number("failureFileCount"));
    text += reason;
    showSummary(text);
}

void LocalBackupViewController::viewLogClicked()
{
    MonitorLogsRequest::send(
        [this](const QString &name, const QVariantMap &info) { mHost.postSessionSignal(name, info); },
        [](const QString &program, const QStringList &arguments) {
            QProcess::startDetached(program, arguments);
        });
    mSummaryPanel->hide();
}
