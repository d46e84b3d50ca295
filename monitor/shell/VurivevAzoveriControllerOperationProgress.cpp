// The scheduled job's progress as the engine reports it: the progress window, the pause entry,
// the icon, the tool tip and the scheduler status file follow the job of the scheduled account.
#include "monitor/shell/VurivevAzoveriController.h"

#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/ui/RetryProgressLine.h"
#include "monitor/shell/MonitorAlerts.h"
#include "monitor/shell/MonitorProgressWindow.h"
#include "monitor/shell/MonitorSchedulerWindow.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

namespace {

QString progressTitle(const QVariantMap &message)
{
    return message.value(QStringLiteral("operationType")).toInt() == 2
               ? VurivevAzoveriController::tr("Schedule Restore progress")
               : VurivevAzoveriController::tr("Schedule Backup progress");
}

QVariantMap progressData(const QVariantMap &message)
{
    return message.value(QStringLiteral("operationData")).toMap().value(QStringLiteral("progressData")).toMap();
}

} // namespace

void VurivevAzoveriController::didReceiveIPCMessageOperationForProgress(const QVariantMap &message)
{
    MonitorSchedulerWindow *scheduler = mOptions.scheduler;
    if (!scheduler)
        return;
    const QString user = message.value(QStringLiteral("userName")).toString();
    // The end of the job this monitor shows: by now the schedule list may no longer mark it as
    // running, and the running state must not outlive it.
    const bool endOfShownJob = message.value(QStringLiteral("progressType")).toInt() == 6 &&
                               mScheduleBackupRunning && scheduler->currentscheduleuser().isEmpty();
    if (!endOfShownJob && user != scheduler->currentscheduleuser()) {
        // Another account's job, or one the scheduler list does not show running.
        if (!scheduler->currentscheduleuser().isEmpty())
            return;
        scheduler->isScheduleBackupInProgress();
        if (user != scheduler->currentscheduleuser())
            return;
    }
    didReceiveOperationProgress(message);
}

void VurivevAzoveriController::didReceiveOperationProgress(const QVariantMap &message)
{
    switch (message.value(QStringLiteral("progressType")).toInt()) {
    case 0:
        operationStartedWithData(message);
        break;
    case 1:
        operationReceivedProgressDataWithData(message);
        break;
    case 2:
        operationEnumCompletedWithData(message);
        break;
    case 3:
        operationRetryingWithData(message);
        break;
    case 4:
        pauseToResume();
        showPausedState();
        break;
    case 5:
        resumeToPause();
        showRunningState();
        break;
    case 6:
        resetSchedulerProgress();
        break;
    default:
        break;
    }
}

void VurivevAzoveriController::setBusyIndicator(bool busy)
{
    // The bar doubles as the busy indicator until real progress arrives.
    mIsProgressAnimating = busy;
    mProgressWindow->scLevelIndicator->setRange(0, busy ? 0 : 100);
}

void VurivevAzoveriController::operationStartedWithData(const QVariantMap &message)
{
    mOptions.scheduler->isScheduleBackupInProgress();
    mMonitorLaunched = false;
    mScheduleBackupRunning = true;
    mProgressStarted = false;
    setUIForScheduleProgressWithData(message);
    enableDisableManageSubMenus();
}

void VurivevAzoveriController::setUIForScheduleProgressWithData(const QVariantMap &message)
{
    MonitorProgressWindow *window = mProgressWindow.get();
    reSetSchedulerProgressWindow();
    setBusyIndicator(true);
    window->scLevelIndicator->show();
    mProgressStarted = false;
    window->scProceesStatus->clear();
    const int type = message.value(QStringLiteral("operationType")).toInt();
    const bool online = type == 0;
    window->scElapsedTime->setVisible(!online);
    window->scEstimatedTime->setVisible(!online);
    for (QLabel *line : {window->scElapsedTime_Dedup, window->scEstimatedTime_Dedup, window->scRemaingFiles_Dedup,
                         window->scCompletedFiles_Dedup})
        line->setVisible(online);
    window->scPauseButton->setVisible(type != 2 && type != 3);
    const auto hideBandwidth = [window] {
        window->scAlertToolTipForAutoPause->hide();
        window->scBandwidthThrottingValue->hide();
        window->scBandwidthThrottlingSlider->hide();
        window->scBandwidthHelpButton->hide();
        window->scBandwidthLabel->hide();
    };
    QString where;
    if (type == 0) {
        mRestore = false;
        where = tr("Online");
    } else if (type == 1) {
        mRestore = false;
        hideBandwidth();
        where = tr("Local");
    } else if (type == 2) {
        mRestore = true;
        hideBandwidth();
        where = tr("Online");
    }
    if (!where.isNull())
        window->setWindowTitle(StringFormat::format(
            tr(qPrintable(ZPLocalizedString(QStringLiteral("ScheduledBackupProgressString")))),
            {message.value(QStringLiteral("userName")).toString(), where.toLower()}));
    const QVariantMap data = message.value(QStringLiteral("operationData")).toMap();
    mProgressStarted = data.contains(QStringLiteral("showPercentage"));
    if (mProgressStarted)
        setBusyIndicator(false);
    if (data.contains(QStringLiteral("percentage")))
        window->scProceesStatus->setText(progressTitle(message));
    if (data.contains(QStringLiteral("pauseState"))) {
        pauseToResume();
        showPausedState();
    }
}

void VurivevAzoveriController::operationEnumCompletedWithData(const QVariantMap &message)
{
    setBusyIndicator(false);
    mProgressWindow->scLevelIndicator->show();
    mProgressWindow->scProceesStatus->setText(progressTitle(message));
    mProgressStarted = true;
}

void VurivevAzoveriController::operationReceivedProgressDataWithData(const QVariantMap &message)
{
    if (mMonitorLaunched) {
        // The job was already running when the monitor started: prepare as a start would.
        mMonitorLaunched = false;
        mScheduleBackupRunning = true;
        mProgressStarted = false;
        setUIForScheduleProgressWithData(message);
        enableDisableManageSubMenus();
    }
    if (mIsProgressAnimating) {
        setBusyIndicator(false);
        mProgressWindow->scLevelIndicator->show();
        mProgressWindow->scProceesStatus->setText(progressTitle(message));
    }
    showProgressForScheduleOperationWithData(message);
}

void VurivevAzoveriController::operationRetryingWithData(const QVariantMap &message)
{
    // The times go on from the frame's figures while nothing moves; the status says why.
    if (!progressData(message).isEmpty())
        showProgressForScheduleOperationWithData(message);
    mProgressWindow->scProceesStatus->setText(
        RetryProgressLine::text(tr("Retrying..."), message.value(QStringLiteral("operationData")).toMap()));
}

void VurivevAzoveriController::showProgressForScheduleOperationWithData(const QVariantMap &message)
{
    MonitorProgressWindow *window = mProgressWindow.get();
    const QVariantMap data = progressData(message);
    const auto has = [&](const char *name) { return data.contains(QLatin1String(name)); };
    const auto text = [&](const char *name) { return data.value(QLatin1String(name)).toString(); };
    const QString elapsed = tr("Elapsed Time: %1").arg(text("elapsedtime"));
    window->scElapsedTime->setText(elapsed);
    const int detailed = message.value(QStringLiteral("operationDetailedType")).toInt();
    const bool local = detailed == 1 || detailed == 8 || detailed == 9;
    (local ? window->scElapsedTime_NetworkDrive : window->scElapsedTime_Dedup)->setText(elapsed);
    window->scElapsedTime_NetworkDrive->setVisible(local);
    window->scEstimatedTime_Dedup->setVisible(true);
    window->scElapsedTime_Dedup->setVisible(!local);
    window->scRemaingFiles_Dedup->setVisible(!local);
    window->scCompletedFiles_Dedup->setVisible(!local);
    window->scProceesStatus->setText(progressTitle(message));
    if (has("percentage") && mProgressStarted) {
        window->scLevelIndicator->show();
        const int percent = data.value(QStringLiteral("percentage")).toInt();
        if (percent > 0)
            window->scPercentageText->setText(QStringLiteral("%1 %").arg(text("percentage")));
        window->scLevelIndicator->setValue(int(data.value(QStringLiteral("percentage")).toDouble()));
    }
    if (has("transferSpeed"))
        window->scSpeedText->setText(text("transferSpeed").replace(QLatin1String("out of"), tr("out of")));
    if (has("estimatedTime")) {
        const QString estimated = tr("Estimated Time: %1").arg(text("estimatedTime"));
        window->scEstimatedTime->setText(estimated);
        window->scEstimatedTime_Dedup->setText(estimated);
    }
    if (has("dedupRemainingFiles"))
        window->scRemaingFiles_Dedup->setText(tr("Remaining Files: %1").arg(text("dedupRemainingFiles")));
    if (has("dedupCompletedFiles"))
        window->scCompletedFiles_Dedup->setText(tr("Completed Files: %1").arg(text("dedupCompletedFiles")));
    if (has("filename")) {
        QString mode = tr(qPrintable(text("tansferMode")));
        if (mode.toLower().contains(QLatin1String("sync")))
            mode.clear();
        window->scFilePath->setText(QStringLiteral("%1 %2  (%3)").arg(mode, text("filename"), text("filesize")));
    }
}

void VurivevAzoveriController::resetSchedulerProgress()
{
    mRestore = false;
    resumeToPause();
    showRunningState();
    setStatusMenuIconForState(0);
    mScheduleBackupRunning = false;
    // The job is over: the tool tip says what comes next, not that a job is in progress.
    endScheduledToolTip();
    mProgressWindow->close();
    mOptions.scheduler->setCurrentScheduleUser(QString());
    checkToDisableMpc();
    reSetSchedulerProgressWindow();
    enableDisableManageSubMenus();
}

bool VurivevAzoveriController::checkToDisableMpc() const
{
    const QVariantMap jobs = PropertyList::readDictionary(
        StandardPath::standardize(ZPLocalizedString(QStringLiteral("CurrentJobs"))));
    for (const QVariant &job : jobs.value(quarvelUsername()).toList()) {
        const int type = job.toMap().value(QStringLiteral("operationType")).toInt();
        if (type == 0 || type == 1)
            return true;
    }
    return false;
}

void VurivevAzoveriController::endScheduledToolTip()
{
    // The word that a job asked for now will commence is past once a job has ended.
    if (mOptions.alerts)
        mOptions.alerts->closeNotices();
    const bool scheduledText = mBackupToolTip == tr("Scheduled Backup is in progress.") ||
                               mBackupToolTip.startsWith(QLatin1String("Scheduled Restore is in progress."));
    if (scheduledText)
        setStatusMenuToolTipWithMessage(ZPLocalizedString(QStringLiteral("ApplicationFullName")), QString());
}
