#pragma once

#include <QString>

class QLabel;
class QWidget;
class LocalBackupViewControllerInterface;

// What the shell asks of the scheduler, settings, exclusions, bandwidth, advanced, sync and
// container views. Each is small; they are kept together because the shell only ever reloads or
// locks them.
class SchedulerControllerInterface {
public:
    virtual ~SchedulerControllerInterface() = default;
    virtual void setSchedulerUIOnSelectionChange() {}
    // Clears the administrator-lock effects (the settings and locks are reloaded).
    virtual void resetUI() {}
    // After every sign-in, with the signed-in account's name.
    virtual void onLoginSuccessForUser(const QString &) {}
    virtual void stopSchduleTimer() {}
    // A new account's first schedule (after its first sign-in on this computer).
    virtual void createDefaultSchedule() {}
    virtual void lockSchedulerDetails() {}
    virtual void setIsDirtyWindow(bool) {}
    virtual bool isDirtyWindow() const { return false; }
    // The Save button's action (the main window's closing question saves through it).
    virtual void saveChanges() {}
    // Saves the notification controls of the shown job (the main window closing).
    virtual void writeNotificationDetails() {}
    // Derives the network-drive schedule once network-drive paths left the online set.
    virtual void setNetworkDriveScheduleDuringOverInstallation() {}
    // The local tab's schedule buttons: the back button shown, the local job selected.
    virtual void showBackupButton() {}
    // The back button hidden, the online job selected.
    virtual void hideBackButton() {}
    // The network-drive entry of the job-type pop-up hidden (only a dedup server offers that job).
    virtual void setNetworkDriveJobHidden(bool) {}
    virtual void setLocalTag() {}
    // The online view's network-drive schedule buttons: the network-drive job selected.
    virtual void setNetworkDriveTag() {}
    // The online job selected (leaving the restore job).
    virtual void SelectOnlineMenuItem() {}
    // The user opened the tab from the sidebar: the backup job that runs next (online when none),
    // whatever job another view opened the tab on before.
    virtual void selectNextScheduledJob() {}
    // Opens (true) or leaves (false) the restore job of the tab.
    virtual void setRestoreTab(bool) {}
    // The job-type pop-up and its label hidden (the restore view's scheduling shows one job).
    virtual void hideBackupTypePopUp() {}
    // The account's schedules of this user leave the schedule file (a running one is stopped).
    virtual void removeAllScheduleJobsOfUser(const QString &) {}
    // The account's schedules of every user leave the file: another installation adopted this
    // computer.
    virtual void removeAllSchJobFromAllProfileForAUserFromPlist(const QString &) {}
    // Once the kind of server is known after sign-in: which job pop-up the account gets.
    virtual void loadBackupType() {}
};

class SettingsViewControllerInterface {
public:
    virtual ~SettingsViewControllerInterface() = default;
    virtual void loadPrefrences() {}
    virtual void resetUI() {}
    // Shows the settings container with the exclusion and bandwidth boxes folded away.
    virtual void showSettingsContainer() {}
    virtual void mpcNamefromFile() {}
    virtual void saveSettings() {}
    // The save alone, as the questions on leaving the tab and on closing the window run it.
    virtual void savePreferences() {}
    virtual void lockDetails() {}
    virtual void updatePeriodicCleanupLock() {}
    virtual void setIsDirtyWindow(bool) {}
    virtual bool isDirtyWindow() const { return false; }
    // Leaving the tab closes the continuous-protection help panel.
    virtual void removeCdpHelpPanel() {}
    // This computer became the account's device under `name` (adopted or newly registered).
    virtual void updateMPCNameInTextField(const QString &) {}
    virtual void setMpcNameEnabled(bool) {}
    virtual QString mpcNameText() const { return {}; }
    virtual void updateMPCName() {}
    virtual void redrawGeneralView() {}
    // Sign-out returns the section headers to their first state: `setShouldExpandTab(false)`,
    // then `updateExpandedHeaders`.
    virtual void setShouldExpandTab(bool) {}
    virtual void updateExpandedHeaders() {}
    // Switches the interface language ("English", "French", "German", "Spanish") and relaunches.
    virtual void ChangeLocalizedLanguageTo(const QString &) {}
};

class ExcludeViewControllerInterface {
public:
    virtual ~ExcludeViewControllerInterface() = default;
    virtual void loadTableViews() {}
    virtual void loadExcludeSet() {}
    virtual void saveExcludePreference() {}
    // The exclusion view's own save, also run by the settings tab's save.
    virtual void saveExcludeSettings() {}
    virtual void lockExcludeDetails() {}
    virtual void fetchPreferenceValuesFromFile() {}
    virtual void loadPartialExcludePreference() {}
    virtual void loadExcludePreference() {}
    // Off while a backup runs.
    virtual void setSaveButtonEnabled(bool) {}
    // Shows the full-path list (0), the partial names (1) or, with -1, the list chosen before.
    virtual void changePathView(int = -1) {}
};

// The bandwidth (`NetworkViewController`) and advanced (`AdvanceViewController`) views.
class PreferenceLoaderInterface {
public:
    virtual ~PreferenceLoaderInterface() = default;
    virtual void loadPrefrences() {}
};

class SyncViewControllerInterface {
public:
    virtual ~SyncViewControllerInterface() = default;
    virtual void setSyncStatus(bool) {}
    // Closes the selective-sync window when the account signs out or is blocked.
    virtual void removeSSChildWindowOnDisconnect() {}
    // Its sidebar item was clicked (showing the page does the same).
    virtual void syncClicked() {}
};

class DedupBackupContainerViewControllerInterface {
public:
    virtual ~DedupBackupContainerViewControllerInterface() = default;
    virtual void setMainUI() {}
    virtual void setControlsStatus(bool) {}
    // Whether the online choice is the selected one.
    virtual bool isOnlineSelected() const { return true; }
    // Selects the online (true) or the local (false) choice.
    virtual void isOnlineTab(bool online) { (void)online; }
    // The container's timer text, used while a network drive is part of the backup.
    virtual QLabel *mBackupTimerDisplayButton() const { return nullptr; }
    // The network-drive box shown whole (false) or collapsed to a bar (true).
    virtual void customizeBackupSetInterface(bool collapsed) { (void)collapsed; }
    // Hides the online/local choice for accounts that have no local choice.
    virtual void loadBackupType() {}
    // Shows the online/local choice again.
    virtual void resetBackupViewFrame() {}
    // After sign-in: the choice only for storage-service accounts (hidden, the online one is in force).
    virtual void showBackupTypeChoice(bool shown) { (void)shown; }
    // The local view whose run the choice and the mini progress follow, and the page shown under
    // the local choice (none when the local view has a page of its own elsewhere).
    virtual void setLocalViewController(LocalBackupViewControllerInterface *view, QWidget *widget)
    {
        (void)view;
        (void)widget;
    }
};
