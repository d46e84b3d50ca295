#pragma once

#include "common/platform/CoreOperationRequest.h"
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class BackupsetViewControllerInterface;
class NetworkViewController;
class QVAlertPresenter;
class QVTabViewController;
class QWidget;

// What the Online Backup tab needs of the application around it: the engine link, the alert
// panel, the tab bar and the neighbouring views. The application's implementation is
// QVMainControllerBackupHost; tests script their own.
class OnlineBackupHost {
public:
    virtual ~OnlineBackupHost() = default;

    // {"type": "clientCoreOperation"} with the session's keys added, tag 100; false when nothing
    // was sent.
    virtual bool sendDataToDaemonForCoreOperationWithDetails(CoreOperationRequest request) = 0;
    virtual bool sendData(const QVariantMap &message, int tag) = 0;
    virtual void updateDetailsServer(const QString &channel) = 0;
    virtual QString LoggedInprofileName() const = 0;
    virtual QString accountName() const = 0;
    virtual QVAlertPresenter &alertPresenter() = 0;
    // Tells the engine a saved set changed ("Online" or "Local"); an alert when it did not hear.
    void sendBackupSetChanged(const QString &changeType);
    virtual QVTabViewController *tabView() = 0;
    virtual QWidget *mainWindow() = 0;

    virtual bool isLocalBackupRunning() const = 0;
    virtual bool isScheduleBackupInProgressForUser(const QString &account) const = 0;
    // A scheduled online backup keeps the archive cleanup waiting (the schedule list of this console user).
    virtual bool isOnlineScheduleBackupUnderway() const { return false; }
    virtual void displaySchedulerView() = 0;
    // The scheduler opened on the network-drive job, with or without its back button to this view.
    virtual void displayNetworkDriveScheduler(bool /*backButton*/) { displaySchedulerView(); }
    // The scheduler opened on the online job.
    virtual void displayOnlineScheduler() { displaySchedulerView(); }
    // The scheduler opened with its back button to this view shown or hidden.
    virtual void displaySchedulerWithBackButton(bool backButton)
    {
        (void)backButton;
        displaySchedulerView();
    }
    // The scheduler's job-type pop-up offers the network-drive job or not.
    virtual void setNetworkDriveJobHidden(bool hidden) { (void)hidden; }
    virtual void displaySettingView() {}
    // The error report handed to the monitor, which owns the report form.
    virtual void sendErrorReport() {}
    virtual void removeJob(const QString &jobName) = 0;
    virtual void refreshRestoreOnlineView() = 0;
    virtual void ShowAlertForEncryptionVerification() = 0;
    virtual void updateUserInfoWthAccountStatus(const QString &status) = 0;
    virtual void checkForDevicesAndShowAdoptWindow(bool atSignIn) = 0;
    virtual void upgrade() = 0;
    virtual void setBackupOrDeleteInProgress(bool running) = 0;
    // "USEDQUOTASIZE" and "TOTALQUOTASIZE" of the signed-in account.
    virtual QVariantMap getQuotaDetails() const = 0;
    virtual QString planType() const = 0;
    virtual bool isVornUser() const = 0;
    // An rsync-type account of the W2 kind (its delete script is named differently).
    virtual bool isW2Account() const { return false; }
    // The dedup device the restore view shows (a cleanup's delete falls back on it).
    virtual QString mRestoreDeviceId() const { return {}; }
    // A notice for the monitor (a session-bus signal).
    virtual void postSessionSignal(const QString &name, const QVariantMap &info) = 0;
    // The upgrade page of the service in the browser.
    virtual void openURL(const QString &url) = 0;
    // Starts a program of the installation (the tray monitor) on its own.
    virtual void startProgram(const QString &program, const QStringList &arguments);

    // While a backup runs the settings' computer-name field is off and the exclusions view
    // cannot save (it reloads its tables either way).
    virtual void setPreferencesLockedForBackup(bool) {}
    // Network-drive paths left the online set: the scheduler derives the network-drive schedule.
    virtual void setNetworkDriveScheduleDuringOverInstallation() {}
    // The local tab's "DestinationDriveSelected" (user information: "UnmountedVolumnPath",
    // "WifiVolumeMounted").
    virtual void destinationDriveDidChange(const QVariantMap &userInfo) { (void)userInfo; }
    // The account is signed out (disconnected).
    virtual bool isDisconnected() const { return false; }
    // The account folder of this computer ("/" and its name), when known.
    virtual QString mpcName() const { return {}; }
    // The console user before the screen was locked.
    virtual QString profileNameBeforeLockingScreen() const { return {}; }
    // Adds the account to the engine's background request list with this operation code and set.
    virtual void notifyDaemonWithOpCode(const QString &opCode, const std::optional<QStringList> &backupSet)
    {
        (void)opCode, (void)backupSet;
    }
    // Account-level failures of an operation the view ran: the account was cancelled, or this
    // computer was deleted from it; each signs the user out.
    // The full-disk-access window: only where the system has that permission (never on Linux
    // unless turned on); the main controller owns the timer that asks the engine again.
    virtual bool isFullDiskAccessWindowAllowed() const { return false; }
    virtual void startFullDiskTimer(int seconds) { (void)seconds; }
    virtual void stopFullDiskTimer() {}
    virtual void shouldCheckFullDiskAccess() {}
    virtual void signOutForAccountCancel() {}
    virtual void performLogoutOnComputerDelete() {}
    // The service does not know this computer's device any more: it was adopted elsewhere.
    virtual void logoutOnMachineAdopt() {}
    // The online set pane, when there is one.
    virtual BackupsetViewControllerInterface *backupsetPane() { return nullptr; }
    // The settings tab's bandwidth view, which the bandwidth window borrows while it is open.
    virtual NetworkViewController *bandwidthView() { return nullptr; }
    // The end of an operation the view ran itself: the shell's session upload ({"opType"}), then
    // its record in the day's file.
    virtual void sessionLogsUploadWithOperationsDetails(const QVariantMap &summary) { (void)summary; }
    virtual void sendSessionLogInformationWithOperation(const QString &operation, qint64 totalFileCount,
                                                        qint64 syncFileCount, const QString &sessionLogFilePath,
                                                        const QString &duration, bool isDisplayMinusInsteadOfZero)
    {
        (void)operation, (void)totalFileCount, (void)syncFileCount, (void)sessionLogFilePath, (void)duration,
            (void)isDisplayMinusInsteadOfZero;
    }
};
