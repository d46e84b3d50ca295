#pragma once

#include "onlinebackup/OnlineBackupHost.h"
#include "shell/QVMainController.h"

class QVMainController;

// The Online Backup tab's host in the application: the main controller and its views.
class QVMainControllerBackupHost : public OnlineBackupHost {
public:
    explicit QVMainControllerBackupHost(QVMainController &controller) : mController(controller) {}

    bool sendDataToDaemonForCoreOperationWithDetails(const QVariantMap &details) override;
    bool sendData(const QVariantMap &message, int tag) override;
    void updateDetailsServer(const QString &channel) override;
    QString LoggedInprofileName() const override;
    QString accountName() const override;
    bool isFullDiskAccessWindowAllowed() const override { return mController.isFullDiskAccessGateOn(); }
    void startFullDiskTimer(int seconds) override { mController.startFullDiskTimer(seconds); }
    void stopFullDiskTimer() override { mController.stopFullDiskTimer(); }
    void shouldCheckFullDiskAccess() override { mController.shouldCheckFullDiskAccess(); }
    QVAlertPresenter &alertPresenter() override;
    QVTabViewController *tabView() override;
    QWidget *mainWindow() override;
    bool isLocalBackupRunning() const override;
    bool isScheduleBackupInProgressForUser(const QString &account) const override;
    void displaySchedulerView() override;
    void displayOnlineScheduler() override;
    void displayNetworkDriveScheduler(bool backButton) override;
    void removeJob(const QString &jobName) override;
    void refreshRestoreOnlineView() override;
    void ShowAlertForEncryptionVerification() override;
    void updateUserInfoWthAccountStatus(const QString &status) override;
    void checkForDevicesAndShowAdoptWindow(bool atSignIn) override;
    void upgrade() override;
    void setBackupOrDeleteInProgress(bool running) override;
    QVariantMap getQuotaDetails() const override;
    QString planType() const override;
    bool isVornUser() const override;
    void postSessionSignal(const QString &name, const QVariantMap &info) override;
    void openURL(const QString &url) override;
    void setPreferencesLockedForBackup(bool locked) override;
    void setNetworkDriveScheduleDuringOverInstallation() override;
    BackupsetViewControllerInterface *backupsetPane() override;
    PreferenceLoaderInterface *bandwidthView() override;
    bool isDisconnected() const override;
    QString mpcName() const override;
    QString profileNameBeforeLockingScreen() const override;
    void signOutForAccountCancel() override;
    void performLogoutOnComputerDelete() override;
    void notifyDaemonWithOpCode(const QString &opCode, const std::optional<QStringList> &backupSet) override;
    void sessionLogsUploadWithOperationsDetails(const QVariantMap &summary) override;
    void sendSessionLogInformationWithOperation(const QString &operation, qint64 totalFileCount, qint64 syncFileCount,
                                                const QString &sessionLogFilePath, const QString &duration,
                                                bool isDisplayMinusInsteadOfZero) override;

    // Builds the tab for the main controller's start-up (QVMainControllerOptions::backupTab).
    static QVBackupTabParts makeTab(QVMainController &controller, ProgressViewController *progress);

private:
    QVMainController &mController;
};
