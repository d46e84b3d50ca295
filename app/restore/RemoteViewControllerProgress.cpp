// Following a restore the engine runs: "operationProgress" of restores, the end and its summary,
// pause, resume and stop.
#include "app/restore/RemoteViewController.h"

#include <QTimer>

#include "common/account/ZPUtility.h"
#include "app/foundation/AppOnlineLogController.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/restore/RestoreHost.h"
#include "app/restore/RestoreSummary.h"
#include "app/shell/QVMainController.h"
#include "common/utility/ZPUtilityBase.h"
#include "app/views/AlertPaneWindowController.h"
#include "app/views/EngineRefusal.h"
#include "app/views/UnsentRequestAlert.h"
#include "common/platform/ConsoleUser.h"

#include <QDialog>
#include <QDir>
#include <QJsonDocument>
#include <QLayout>
#include <QPushButton>
#include <QTextEdit>

namespace {

constexpr int kCoreOperationTag = 0;

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

QVariantMap operationData(const QVariantMap &progress)
{
    return progress.value(QStringLiteral("operationData")).toMap();
}

} // namespace

void RemoteViewController::didReceiveOperationProgress(const QVariantMap &progress)
{
    const int type = progress.value(QStringLiteral("progressType")).toInt();
    switch (type) {
    case 0:
        operationStartedWithData(progress);
        break;
    case 1:
        operationReceivedProgressDataWithData(operationData(progress));
        break;
    case 2:
        operationEnumCompletedWithData(progress);
        break;
    case 3:
        if (mProgress)
            mProgress->showRetry(operationData(progress));
        break;
    case 6:
        didReceiveCompleteOperationProgress(progress);
        break;
    default:
        trace(QStringLiteral("ProgressIssue Couldn't recognize progressType %1").arg(type));
        break;
    }
}

void RemoteViewController::operationStartedWithData(const QVariantMap &progress) { resetViewPreBackup(progress); }

void RemoteViewController::resetViewPreBackup(const QVariantMap &)
{
    mOtherClient = false;
    mShouldDisplayRestorePercentage = false;
    mIsRestoreRunning = true;
    toggleProgressView(false);
    if (mProgress) {
        mProgress->startIndeterminateProgressIndicator();
        mProgress->onOperationStart();
        mProgress->setHiddenStopButton(false);
    }
    mRestoreButton->setEnabled(false);
}

void RemoteViewController::operationEnumCompletedWithData(const QVariantMap &progress)
{
    if (mOtherClient)
        resetViewPreBackup(progress);
    mShouldDisplayRestorePercentage = true;
}

void RemoteViewController::operationReceivedProgressDataWithData(const QVariantMap &data)
{
    if (mOtherClient) {
        // A restore started elsewhere, or before this window connected: follow it from here.
        resetViewPreBackup(data);
        mShouldDisplayRestorePercentage = data.contains(QStringLiteral("enumCompleted"));
        if (mProgress) {
            if (mShouldDisplayRestorePercentage)
                mProgress->stopIndeterminateProgressIndicator();
            else
                mProgress->startIndeterminateProgressIndicator();
            mProgress->setHiddenStopButton(false);
            mProgress->setHiddenPauseButton(false);
        }
        mOtherClient = false;
    }
    mIsRestoreRunning = true;
    const QVariantMap progress = data.value(QStringLiteral("progressData")).toMap();
    if (!mShouldDisplayRestorePercentage && (progress.contains(QStringLiteral("FileVersionRestore")) ||
                                             data.value(QStringLiteral("enumCompleted")).toBool()))
        mShouldDisplayRestorePercentage = true;
    if (!mProgress)
        return;
    mProgress->stopIndeterminateProgressIndicator();
    mProgress->setHiddenStopButton(false);
    mProgress->setHiddenPauseButton(true);
    mProgress->setElapsedTime(progress.value(QStringLiteral("elapsedtime")).toString());
    // Counts, rate and percentage; the heading gives way once a percentage shows.
    if (mShouldDisplayRestorePercentage)
        mProgress->showProgressData(progress);
    if (progress.contains(QStringLiteral("filename"))) {
        const QString mode = progress.value(QStringLiteral("tansferMode")).toString();
        const QString word = mode.toLower().contains(QLatin1String("sync"))
                                 ? QString()
                                 : ZPLocalizedString(mode);
        QString path = progress.value(QStringLiteral("filename")).toString();
        if (!path.startsWith(QLatin1Char('/')))
            path.prepend(QLatin1Char('/'));
        mProgress->setFilePath(QStringLiteral("%1 %2  (%3)").arg(word, path,
                                                                  progress.value(QStringLiteral("filesize")).toString()));
        // A file moves: the list is no longer being prepared.
        mProgress->setMessage(QString());
        mTotalFileCount = progress.value(QStringLiteral("totalFileCount")).toLongLong();
    }
    mProgress->setProgressStatus(localized("Restore progress"));
}

void RemoteViewController::didReceiveCompleteOperationProgress(const QVariantMap &progress)
{
    trace(QStringLiteral("received restore completion with data %1")
              .arg(QString::fromUtf8(QJsonDocument::fromVariant(progress).toJson(QJsonDocument::Compact))));
    const QVariant status = operationData(progress).value(QStringLiteral("completionStatus"));
    if (mProgress)
        mProgress->stopIndeterminateProgressIndicator();
    bool known = false;
    const int code = status.toInt(&known);
    if (known && code >= 0 && code <= 2)
        operationCompleted(progress, code);
    else
        trace(QStringLiteral("ProgressIssue Couldn't recognize completionCode %1").arg(status.toString()));
    const int detailed = progress.value(QStringLiteral("operationDetailedType")).toInt(&known);
    const QStringList &names = QVMainController::jobNames();
    if (known && detailed >= 0 && detailed < names.size())
        mHost.removeJob(names.at(detailed));
}

void RemoteViewController::operationCompleted(const QVariantMap &progress, int status)
{
    resetViewPostBackup();
    mIsSnapShotRestoreRunning = false;
    const QVariantMap data = operationData(progress);
    if (status == 0) {
        // Only a success says so; failures and cancels say what they are below.
        if (mProgress)
            mProgress->setProgressStatus(localized("Restore completed successfully"));
        if (shouldDisplaySummaryForOperationWithDetails(progress))
            displaySummaryWithStatistics(data.value(QStringLiteral("statsData")).toMap());
        return;
    }
    // A failed or cancelled restore never reads as a success.
    if (mProgress)
        mProgress->setProgressStatus(status == 2 ? localized("Restore cancelled") : localized("Restore failed"));
    if (status != 1)
        return;
    const QString error =
        data.value(QStringLiteral("statsData")).toMap().value(QStringLiteral("errorString")).toString().toLower();
    if (error.contains(QLatin1String("failed to get the device information")) ||
        error.contains(QLatin1String("invalid device id")))
        checkForDevicesAndSHowAdoptWindowIsLoginTime(false);
    else if (error.contains(QLatin1String("encryption verification failed")))
        mHost.ShowAlertForEncryptionVerification();
}

void RemoteViewController::resetViewPostBackup()
{
    mIsInteractive = true;
    mIsRestoreRunning = false;
    mIsFolderVersionRestore = false;
    mHost.setBackupOrRestoreActive(false);
    if (mProgress) {
        mProgress->setPercentage(0);
        mProgress->onOperationStart();
    }
    toggleProgressView(true);
    mRestoreButton->setEnabled(!mHost.isDisconnected());
    emit restoreEnded();
}

bool RemoteViewController::shouldDisplaySummaryForOperationWithDetails(const QVariantMap &progress) const
{
    return progress.value(QStringLiteral("profileName")).toString() == mHost.LoggedInprofileName() &&
           operationData(progress).value(QStringLiteral("shouldShowDisplaySummary")).toBool();
}

void RemoteViewController::displaySummaryWithStatistics(const QVariantMap &stats)
{
    mSummaryText->setPlainText(RestoreSummary::text(stats));
    mSummaryPanel->show();
    mSummaryPanel->raise();
}

void RemoteViewController::CloseClicked()
{
    mIsDragDropRestore = false;
    mSummaryPanel->hide();
}

void RemoteViewController::ViewLogClicked()
{
    mIsDragDropRestore = false;
    mHost.requestMonitorLogs();
    mSummaryPanel->hide();
}

void RemoteViewController::LocateClicked()
{
    QString folder = restoreDestination();
    if (mIsDragDropRestore) {
        folder = mDragDropRestoreLocation;
        mIsDragDropRestore = false;
        mDragDropRestoreLocation.clear();
    }
    // Only an absolute, normalised folder is opened, and never through a shell.
    if (QDir::isAbsolutePath(folder))
        mHost.openFolder(QDir::cleanPath(folder));
    mSummaryPanel->hide();
}

void RemoteViewController::didReceiveOperationProgressForVersion(const QVariantMap &progress)
{
    switch (progress.value(QStringLiteral("progressType")).toInt()) {
    case 0:
        willStartVersionRestoreforPath({}, {}, {});
        break;
    case 1:
        operationReceivedProgressDataWithData(operationData(progress));
        break;
    case 2:
        operationEnumCompletedWithData(progress);
        break;
    case 6: {
        const QVariantMap data = operationData(progress);
        didFinishVersionRestoreforPath({}, {}, data.value(QStringLiteral("restoreLocation")),
                                       progress.value(QStringLiteral("profileName")), data);
        bool known = false;
        const int detailed = progress.value(QStringLiteral("operationDetailedType")).toInt(&known);
        const QStringList &names = QVMainController::jobNames();
        if (known && detailed >= 0 && detailed < names.size())
            mHost.removeJob(names.at(detailed));
        break;
    }
    default:
        break;
    }
}

void RemoteViewController::willStartVersionRestoreforPath(const QVariant &, const QVariant &, const QVariant &)
{
    if (mProgress)
        mProgress->onOperationStart();
    resetViewPreBackup({});
}

void RemoteViewController::didFinishVersionRestoreforPath(const QVariant &, const QVariant &,
                                                          const QVariant &destination, const QVariant &profile,
                                                          const QVariant &operation)
{
    trace(QStringLiteral("received version restore completion"));
    mHost.removeJob(QStringLiteral("IntRestore"));
    toggleProgressView(true);
    mRestoreButton->setEnabled(true);
    if (mProgress)
        mProgress->setPercentage(0);
    mIsRestoreRunning = false;
    isTrashTreeViewRestoreRunning = false;
    const QVariantMap data = operation.toMap();
    const bool succeeded = !operation.isValid() || data.value(QStringLiteral("completionStatus")).toInt() == 0;
    if (succeeded && profile.toString() == mHost.LoggedInprofileName()) {
        if (ask(localized("Restore operation has been completed successfully. Click the 'View' button to view the "
                            "restored item(s)."),
                  QStringLiteral("View"), QStringLiteral("Cancel"), QVAlertButton::Alternate) == 1) {
            const QString folder = destination.toString();
            if (QDir::isAbsolutePath(folder))
                mHost.openFolder(QDir::cleanPath(folder));
        }
    }
    if (mIsLocalDiskRestore)
        mHost.setBackupOrRestoreActive(false);
    emit restoreEnded();
}

void RemoteViewController::didDownloadLatestVersionForFile(const QVariant &, const QVariant &)
{
    mIsRestoreRunning = false;
    isTrashTreeViewRestoreRunning = false;
    toggleProgressView(true);
    mRestoreButton->setEnabled(true);
    emit restoreEnded();
}

void RemoteViewController::versionRestoreDidCancel(const QVariant &v)
{
    didDownloadLatestVersionForFile(v, v);
    app::AppOnlineLogController::SharedOnlineLogController()->AppendOperationMessage(
        QStringLiteral("Version restore cancelled by the user"));
}

void RemoteViewController::resetView()
{
    mIsInteractive = true;
    mIsRestoreRunning = false;
    toggleProgressView(true);
    mHost.setBackupOrRestoreActive(false);
    mRestoreButton->setEnabled(!mHost.isDisconnected());
}

void RemoteViewController::toggleProgressView(bool hidden)
{
    if (mProgress)
        mProgress->setVisible(!hidden);
    mControls->setVisible(hidden);
}

void RemoteViewController::toggleProgressView(ProgressViewController *, bool hidden) { toggleProgressView(hidden); }

bool RemoteViewController::sendRestoreState(const QString &state)
{
    return mHost.sendData({{QStringLiteral("type"), QStringLiteral("BackupRestore")},
                           {QStringLiteral("data"),
                            QVariantMap{{QStringLiteral("Profile"), ConsoleUser::sessionUserName()},
                                        {QStringLiteral("mpcName"), ZPUtility::mpcName()},
                                        {QStringLiteral("UserName"), mHost.accountName()},
                                        {QStringLiteral("JobType"), QStringLiteral("IntRestore")},
                                        {QStringLiteral("State"), state},
                                        {QStringLiteral("isLocalRestore"), mIsLocalDiskRestore},
                                        {QStringLiteral("isWifiRestore"), false}}}},
                          kCoreOperationTag);
}

void RemoteViewController::pauseProcess(ProgressViewController *)
{
    // The panel keeps its state when the engine did not get the request.
    UnsentRequestAlert::send({localized("The restore could not be paused"),
                              localized("Press Pause to try again once it runs."),
                              [this] { return sendRestoreState(QStringLiteral("Pause")); },
                              [this] {
                                  if (mProgress)
                                      mProgress->ongoingpause(false);
                              }},
                             mHost.alertPresenter());
}

void RemoteViewController::resumeProcess(ProgressViewController *)
{
    UnsentRequestAlert::send({localized("The restore could not be resumed"),
                              localized("Press Resume to try again once it runs."),
                              [this] { return sendRestoreState(QStringLiteral("Resume")); },
                              [this] {
                                  if (mProgress)
                                      mProgress->ongoingpause(true);
                              }},
                             mHost.alertPresenter());
}

void RemoteViewController::stopProcess(ProgressViewController *)
{
    if (!mIsRestoreRunning && !ZPUtility::isThinClient())
        return;
    trace(QStringLiteral("Stop restore process %1").arg(mHost.accountName()));
    // Shown as stopping only once the engine has the request; else the run goes on as shown.
    if (UnsentRequestAlert::send({localized("The restore could not be stopped"),
                                  localized("Press Stop to try again once it runs."),
                                  [this] { return sendOperationToDaemonWithDetails({}, RestoreRequest::kStop); },
                                  [this] {
                                      if (mProgress)
                                          mProgress->stopUndone();
                                  }},
                                 mHost.alertPresenter()))
        showStopping();
}

void RemoteViewController::stopProcess()
{
    // Sign-out, closing and the scheduler stop the run on their own and say so themselves.
    if (!mIsRestoreRunning && !ZPUtility::isThinClient())
        return;
    trace(QStringLiteral("Stop restore process %1").arg(mHost.accountName()));
    sendOperationToDaemonWithDetails({}, RestoreRequest::kStop);
    showStopping();
}

void RemoteViewController::showStopping()
{
    if (mProgress)
        mProgress->setProgressStatus(localized("Stopping restore operation..."));
    mIsRestoreRunning = false;
}

void RemoteViewController::requestRefused(const EngineRefusal &refusal)
{
    // A stop of a run that has ended: the view shows it ended.
    if (refusal.action != 0 && !refusal.operationRuns) {
        resetView();
        return;
    }
    if (refusal.action == 0) {
        resetView();
        resetRestoreControls();
        refusal.show(mHost.alertPresenter());
    } else if (refusal.action == RestoreRequest::kStop) {
        // Still running: the stop can be asked again.
        mIsRestoreRunning = true;
        if (mProgress) {
            mProgress->stopUndone();
            mProgress->setProgressStatus(localized("Restore progress"));
        }
        refusal.show(mHost.alertPresenter());
    }
}

void RemoteViewController::didreceiveProgressMessage(const QVariantList &message)
{
    const QVariantMap data = message.value(0).toMap();
    const QString state = message.value(1).toString();
    const auto removeJobs = [this] {
        if (mIsInteractive) {
            if (mIsLocalDiskRestore)
                mHost.removeJob(QStringLiteral("IntLocalRestore"));
            mHost.removeJob(QStringLiteral("IntRestore"));
        } else {
            mHost.removeJob(QStringLiteral("SchRestore"));
        }
    };
    if (state == QLatin1String("Start")) {
        if (mOtherClient)
            resetViewPreBackup({});
    } else if (state == QLatin1String("SizeCalculated")) {
        mShouldDisplayRestorePercentage = true;
        if (mProgress)
            mProgress->stopIndeterminateProgressIndicator();
    } else if (state == QLatin1String("InProgress")) {
        const bool counting = mShouldDisplayRestorePercentage;
        const bool adopting = mOtherClient;
        operationReceivedProgressDataWithData({{QStringLiteral("progressData"), data}});
        if (adopting)
            mShouldDisplayRestorePercentage = counting;
    } else if (state == QLatin1String("Retry")) {
        if (mProgress)
            mProgress->setFilePath(localized("Retrying..."));
    } else if (state == QLatin1String("Success")) {
        removeJobs();
        const bool interactive = mIsInteractive;
        resetViewPostBackup();
        mIsSnapShotRestoreRunning = false;
        if (mProgress)
            mProgress->setProgressStatus(localized("Restore completed successfully"));
        // The summary is for the signed-in user's own restore, not one started from the web console.
        if (interactive && isOwnOlderRun(data)) {
            mSummaryText->setPlainText(RestoreSummary::olderText(data, mTotalFileCount));
            mSummaryPanel->show();
            mSummaryPanel->raise();
        }
    } else if (state == QLatin1String("Elapsedtime")) {
        startOlderElapsedTimer();
    } else if (state == QLatin1String("Cancel") || state == QLatin1String("FailWithError") ||
               state == QLatin1String("FailWithOverQuota")) {
        const bool wasSnapshotRestore = mIsSnapShotRestoreRunning;
        removeJobs();
        resetViewPostBackup();
        mIsSnapShotRestoreRunning = false;
        if (mProgress)
            mProgress->setProgressStatus(state == QLatin1String("Cancel") ? localized("Restore cancelled")
                                                                          : localized("Restore failed"));
        if (state == QLatin1String("Cancel"))
            return;
        mTotalFileCount = data.value(QStringLiteral("filesConsideredForBackup")).toLongLong();
        const QString error = data.value(QStringLiteral("ErrorString")).toString();
        const QString shown = error.size() >= 6
                                  ? localized("\nUnable to continue the operation. \nReason: %@.")
                                        .replace(QStringLiteral("%@"), error)
                                  : localized("Unable to continue operation.");
        // Another profile's restore, or one the web console started, is not this user's to answer.
        if (!isOwnOlderRun(data))
            return;
        const QString lower = shown.toLower();
        const bool deviceFailure = lower.contains(QLatin1String("failed to get the device information")) ||
                                   lower.contains(QLatin1String("invalid device id")) ||
                                   lower.contains(QLatin1String("device is deleted/removed"));
        const bool keyFailure =
            !deviceFailure && lower.contains(QLatin1String("encryption verification failed"));
        if (deviceFailure)
            checkForDevicesAndSHowAdoptWindowIsLoginTime(false);
        else if (keyFailure)
            mHost.ShowAlertForEncryptionVerification();
        if ((deviceFailure || keyFailure) && wasSnapshotRestore)
            backButtonAction(true);
        if (deviceFailure || keyFailure)
            return;
        trace(QStringLiteral("Restore operationDidFailWithError==%1").arg(shown));
        // The reason is shown too: the progress panel is gone and would otherwise leave the user
        // without a word.
        alert(shown);
    }
}

bool RemoteViewController::isOwnOlderRun(const QVariantMap &data) const
{
    return data.value(QStringLiteral("Profile")).toString() == mHost.LoggedInprofileName() &&
           !data.value(QStringLiteral("isRemoteStart")).toBool();
}

void RemoteViewController::startOlderElapsedTimer()
{
    mTimeElapsedSeconds = 0;
    if (!mOlderElapsedTimer) {
        mOlderElapsedTimer = new QTimer(this);
        mOlderElapsedTimer->setInterval(1000);
        connect(mOlderElapsedTimer, &QTimer::timeout, this,
                &RemoteViewController::updateBackupRestoreScreenTime);
    }
    mOlderElapsedTimer->start();
}

void RemoteViewController::updateBackupRestoreScreenTime()
{
    if (!mIsRestoreRunning) {
        mOlderElapsedTimer->stop();
        return;
    }
    mTimeElapsedSeconds += mOlderElapsedTimer->interval() / 1000.0;
    const qint64 total = qint64(mTimeElapsedSeconds);
    const QString text =
        ZPUtilityBase::timeDisplayFormatHour(int(total / 3600), int((total % 3600) / 60), int(total % 60));
    if (mProgress)
        mProgress->setElapsedTime(text);
}

void RemoteViewController::reclaimProgressPanel()
{
    if (!mProgress)
        return;
    if (mProgress->parent() != this) {
        mProgress->setParent(this);
        layout()->addWidget(mProgress);
    }
    mProgress->setDelegate(this);
    toggleProgressView(!mIsRestoreRunning);
}
