#pragma once

#include "app/onlinebackup/OnlineBackupHost.h"
#include "app/shell/QVMainControllerHostForwards.h"

class QVMainController;

// The Online Backup tab's host in the application: the main controller and its views.
class QVMainControllerBackupHost : public QVMainControllerHostForwards<OnlineBackupHost> {
public:
    using QVMainControllerHostForwards::QVMainControllerHostForwards;

    void updateDetailsServer(const QString &channel) override;
    bool isFullDiskAccessWindowAllowed() const override { return mController.isFullDiskAccessGateOn(); }
    void startFullDiskTimer(int seconds) override { mController.startFullDiskTimer(seconds); }
    void stopFullDiskTimer() override { mController.stopFullDiskTimer(); }
    void shouldCheckFullDiskAccess() override { mController.shouldCheckFullDiskAccess(); }
    QVTabViewController *tabView() override;
    QWidget *mainWindow() override;
    bool isLocalBackupRunning() const override;
    bool isScheduleBackupInProgressForUser(const QString &account) const override;
    bool isOnlineScheduleBackupUnderway() const override;
    void displaySchedulerView() override;
    void displayOnlineScheduler() override;
    void displayNetworkDriveScheduler(bool backButton) override;
    void displaySchedulerWithBackButton(bool backButton) override;
    void setNetworkDriveJobHidden(bool hidden) override;
    void displaySettingView() override;
    void sendErrorReport() override;
    void refreshRestoreOnlineView() override;
    void updateUserInfoWthAccountStatus(const QString &status) override;
    void checkForDevicesAndShowAdoptWindow(bool atSignIn) override;
    void upgrade() override;
    void setBackupOrDeleteInProgress(bool running) override;
    QVariantMap getQuotaDetails() const override;
    QString planType() const override;
    void postSessionSignal(const QString &name, const QVariantMap &info) override;
    void openURL(const QString &url) override;
    void setPreferencesLockedForBackup(bool locked) override;
    void setNetworkDriveScheduleDuringOverInstallation() override;
    void destinationDriveDidChange(const QVariantMap &userInfo) override
    {
        mController.destinationDriveDidChange(userInfo);
    }
    BackupsetViewControllerInterface *backupsetPane() override;
    NetworkViewController *bandwidthView() override;
    bool isW2Account() const override;
    QString mRestoreDeviceId() const override;
    bool isDisconnected() const override;
    QString mpcName() const override;
    QString profileNameBeforeLockingScreen() const override;
    void signOutForAccountCancel() override;
    void performLogoutOnComputerDelete() override;
    void logoutOnMachineAdopt() override;

    // Builds the tab for the main controller's start-up (QVMainControllerOptions::backupTab).
    static QVBackupTabParts makeTab(QVMainController &controller, ProgressViewController *progress);

};
