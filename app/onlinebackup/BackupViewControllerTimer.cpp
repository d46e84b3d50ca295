// The countdown before a scheduled backup, the reset to the idle state and the log button.
#include "app/foundation/MonitorLogsRequest.h"
#include "app/foundation/ServiceWebPage.h"
#include "app/onlinebackup/BackupViewController.h"

#include "app/onlinebackup/OnlineBackupHost.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"
#include "app/views/QVTabViewController.h"

#include <QListWidget>
#include <QTimer>
#include <QUrl>

void BackupViewController::clearToolTipAndHide(QWidget *widget)
{
    if (!widget)
        return;
    widget->setToolTip(QString());
    widget->hide();
}

QString BackupViewController::timerStringText(qint64 count, bool inSeconds)
{
    if (count >= 2)
        return ZPLocalizedString(inSeconds ? QStringLiteral("Your Backup will start within %ld seconds")
                                           : QStringLiteral("Your Backup will start within %ld minutes"))
            .replace(QStringLiteral("%ld"), QString::number(count));
    return ZPLocalizedString(inSeconds ? QStringLiteral("Your Backup will start within a second")
                                       : QStringLiteral("Your Backup will start within a minute"));
}

void BackupViewController::updateTimerDetails(const QVariant &value)
{
    QVTabViewController *tab = mHost.tabView();
    QLabel *button = mContainer ? mContainer->mBackupTimerDisplayButton() : nullptr;
    const QVariantMap details = value.toMap();
    if (details.isEmpty()) {
        invalidateSecondsTimer();
        if (button) {
            button->clear();
            button->show();
        }
        if (tab)
            clearToolTipAndHide(tab->mBackupTimerDisplay);
        return;
    }
    const qint64 count = details.value(QStringLiteral("timerCount")).toLongLong();
    const bool seconds = details.contains(QStringLiteral("inSeconds"));
    const bool onlineRunning = mBackupRunningFlag && !mIsNetworkDriveBackup;
    if (count == 1 && !seconds && !mSecondsTimer->isActive() && !onlineRunning) {
        if (mHost.isLocalBackupRunning()) {
            invalidateSecondsTimer();
            return;
        }
        mBackupTimerCount = 59;
        mSecondsTimer->start();
    }
    const QString text = timerStringText(count, seconds || count == 0);
    const int onlineRow = ZPUtilityBase::getTabViewPlanType() == 1 ? 1 : 0;
    if (tab && tab->mTableView->currentRow() == onlineRow && !mMappedDriveAdded) {
        QLabel *field = tab->mBackupTimerDisplay;
        if (!mBackupRunningFlag && !field->text().isEmpty() && shouldShowScanningUI()) {
            field->setText(text);
            field->show();
            clearToolTipAndHide(button);
        } else {
            clearToolTipAndHide(field);
        }
    } else {
        if (button) {
            button->setText(text);
            button->show();
        }
        if (tab)
            clearToolTipAndHide(tab->mBackupTimerDisplay);
    }
}

void BackupViewController::updateTimerDetailsInSeconds()
{
    if (mHost.isLocalBackupRunning() && !mIsNetworkDriveBackup) {
        invalidateSecondsTimer();
        return;
    }
    --mBackupTimerCount;
    updateTimerDetails(
        QVariantMap{{QStringLiteral("timerCount"), mBackupTimerCount}, {QStringLiteral("inSeconds"), 1}});
    if (mBackupTimerCount < 1) {
        if (QVTabViewController *tab = mHost.tabView()) {
            tab->mBackupTimerDisplay->setText(QStringLiteral(" "));
            tab->mBackupTimerDisplay->setToolTip(QString());
        }
        if (mContainer) {
            mContainer->mBackupTimerDisplayButton()->setText(QStringLiteral(" "));
            mContainer->mBackupTimerDisplayButton()->setToolTip(QString());
        }
        clearToolTipAndHide(mTimerInfoButton);
        mSecondsTimer->stop();
    }
}

void BackupViewController::invalidateSecondsTimer()
{
    if (QVTabViewController *tab = mHost.tabView()) {
        tab->mBackupTimerDisplay->setText(QStringLiteral(" "));
        tab->mBackupTimerDisplay->setToolTip(QString());
    }
    if (mContainer) {
        mContainer->mBackupTimerDisplayButton()->clear();
        mContainer->mBackupTimerDisplayButton()->setToolTip(QString());
    }
    clearToolTipAndHide(mTimerInfoButton);
    mSecondsTimer->stop();
}

void BackupViewController::displayTimerString()
{
    if (mBackupRunningFlag && !mIsNetworkDriveBackup) {
        if (QVTabViewController *tab = mHost.tabView())
            clearToolTipAndHide(tab->mBackupTimerDisplay);
        mTimerInfoButton->setToolTip(QString());
    }
    mTimerInfoButton->hide();
}

void BackupViewController::resetViewOnSignOut()
{
    mTotalBackupSize->hide();
    hideCircularProgress();
    mBackupNow->setEnabled(false);
    updateTimerDetails(QVariant());
    mScanLine->hide();
    toggleProgressView(nullptr, true);
}

void BackupViewController::resetView()
{
    mIsBackupsetEnumerationInProgress = false;
    QMetaObject::invokeMethod(
        this, [this] { showEnumerationProgressWithDetails(QVariantMap(), false); }, Qt::QueuedConnection);
    mHost.setPreferencesLockedForBackup(false);
    mBackupNow->setEnabled(true);
    enableMappedDriveBackupNow(true);
    mInteractiveOperation = true;
    mBackupRunningFlag = false;
    mProgressArea->hide();
    updateTimerDetails(QVariant());
    mScanLine->hide();
    if (QVTabViewController *tab = mHost.tabView()) {
        clearToolTipAndHide(tab->mBackupTimerDisplay);
        tab->setBackupMiniProgressHidden(true);
    }
    if (mContainer)
        clearToolTipAndHide(mContainer->mBackupTimerDisplayButton());
    mHost.setBackupOrDeleteInProgress(false);
    mBackupNow->setEnabled(!isAccountDisconnected());
    hideCircularProgress();
    hideCircularProgressForMappedDrive();
    if (mExcludeView)
        mExcludeView->loadTableViews();
}

void BackupViewController::onlineHelp()
{
    mHost.openURL(ServiceWebPage::backupHelp().toString());
}

void BackupViewController::sendErrorReport()
{
    mHost.sendErrorReport();
}

void BackupViewController::scheduleNow()
{
    mHost.displaySchedulerWithBackButton(false);
}

void BackupViewController::scheduleOnlineBackupNow()
{
    mHost.displaySchedulerWithBackButton(true);
}

void BackupViewController::backupSetting()
{
    mHost.displaySettingView();
}

void BackupViewController::ViewLogClicked()
{
    MonitorLogsRequest::send(
        [this](const QString &name, const QVariantMap &info) { mHost.postSessionSignal(name, info); },
        [this](const QString &program, const QStringList &arguments) { mHost.startProgram(program, arguments); });
    CloseClicked();
}

void BackupViewController::CloseClicked()
{
    mSummaryPanel->hide();
}
