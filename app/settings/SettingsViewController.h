#pragma once

#include "app/settings/ComputerNameField.h"
#include "app/settings/LanguageSwitch.h"
#include "app/settings/SettingsSaveFlow.h"
#include "app/views/PreferencePaneInterfaces.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QWidget>

#include <functional>

class ArchiveCleanupSection;
class QDialog;
class NetworkViewController;
class DataTransferRateController;
class CollapsibleSection;
class ComputerNameRename;
class DistributedNotificationCenter;
class OnlineBackupHost;
class ProxySettingsWindow;
class AdvanceViewController;

// The settings tab's General section over the account's setting files: it fills its controls
// from `GeneralSettingsStore` and saves them through `SettingsSaveFlow`, whose frames go out on
// the engine link.
class SettingsViewController : public QWidget, public SettingsViewControllerInterface {
    Q_OBJECT

public:
    struct Options {
        // A backup of the account runs, and continuous protection of a dedup account runs.
        std::function<bool()> backupRunning;
        std::function<bool()> continuousProtectionRunning;
        // The account kinds; the signed-in account's record by default.
        std::function<bool()> dedupAccount;
        std::function<bool()> dedupServer;
        // "dedup_enabled" of the last sign-in: the Optimize CPU box is offered.
        std::function<bool()> optimizeCpuOffered;
        std::function<QString()> deviceId;
        // Continuous protection of a dedup account is what runs.
        std::function<bool()> isCDPOfDedup;
        // The online backup view's "Cleanup Now" with the cut-off; false when it cannot start.
        std::function<bool(qint64 totalPercentage)> startCleanupNow;
        // The engine preference file of the bandwidth section; the profile's own by default.
        QString bandwidthPath;
        // The machine has a battery (`machineHasBattery` by default).
        std::function<bool()> hasBattery;
        // The Time Machine folders of mounted volumes (`ZPUtilityBase::timeMachineFolders`).
        std::function<QStringList()> timeMachineFolders;
        // The shell's one exclusion view (its controller and widget) for the Exclusions section,
        // and whether the online backup view's exclusion window has it open.
        std::function<ExcludeViewControllerInterface *()> exclusions;
        std::function<QWidget *()> exclusionsWidget;
        std::function<bool()> exclusionWindowOpen;
        // The online backup view takes the stored "Cleanup Now" cut-off after a save.
        std::function<void(qint64 totalPercentage)> setTotalPercentageOfFiles;
        // The session's notifications: the monitor's "LoadPreferences" reloads the tab.
        DistributedNotificationCenter *notifications = nullptr;
        // The mounted folder of the local backup destination; empty without one.
        std::function<QString()> localDestinationFolder;
        // The restore view reads the device list of the local destination again.
        std::function<void()> getNickName;
        // The device-information file ("device_id", "server_root"); the account's by default.
        QString deviceInfoPath;
    };

    SettingsViewController(OnlineBackupHost &host, Options options, QWidget *parent = nullptr);

    // SettingsViewControllerInterface
    void loadPrefrences() override;
    // Removes every lock effect; the shell calls it at each sign-in before the tab loads.
    void resetUI() override;
    // The administrator's locks of the account's lock file on the tab's controls; a missing file
    // changes nothing.
    void lockDetails() override;
    // The controls a lock key holds (empty for keys of other tabs).
    QList<QWidget *> controlsOfLock(const QString &key) const;
    // The save as the shell runs it (no button): no device rename, no saved-changes notice.
    void saveSettings() override;
    // The Save Settings button: the save, the device rename on the dedup server and the
    // saved-changes notice for a second.
    void saveSettingsFromButton();
    void savePreferences() override;
    void dismissSaveChanges();
    void setIsDirtyWindow(bool dirty) override { mIsDirtyWindow = dirty; }
    void showSettingsContainer() override { showSection(0); }
    // The computer name: the account's "MultipleMacFolderName" of the multiple-computer file, or the
    // machine's name; stored cleaned, with the multiple-computer mark.
    void mpcNamefromFile() override;
    void saveMPCName();
    void updateMPCNameInTextField(const QString &name) override;
    // Dedup server: renames the device on the service through the transfer engine in the
    // background, then stores the name; "Settings" is sent after it unless `onlyWhenChanged` and
    // the name stayed. False when the run could not start.
    bool updateMPCNameCLUCommand(bool onlyWhenChanged);
    void updateMPCName() override;

    // A power supply of type "Battery" under "PowerSupplyFolderPath" (/sys/class/power_supply).
    static bool machineHasBattery();
    // The language switch: stores the order, tells the monitor and relaunches the application.
    void ChangeLocalizedLanguageTo(const QString &name) override;
    // The language pop-up's choice: asks first when it differs from the current language.
    void selectLanguage(int index);
    QString preferenceLanguage() const { return mPreferenceLanguage; }
    void setLanguageHooks(LanguageSwitch::Hooks hooks) { mLanguageHooks = std::move(hooks); }
    // The section's collapsible header (0 General, 1 Exclusions, 2 Archive cleanup, 3 Bandwidth).
    CollapsibleSection *sectionHeader(int index) const { return mHeaders.value(index); }
    // Once after sign-in (or after `setShouldExpandTab(false)` at sign-out): General expanded, the
    // other three collapsed.
    void updateExpandedHeaders() override;
    void setShouldExpandTab(bool value) override { mShouldExpandTab = value; }
    // The Exclusions section takes the exclusion view unless the online backup view's window has
    // it open; on the dedup server its Save is off while a backup runs.
    void setExcludeViewController();
    QWidget *exclusionsContainer() const { return mExclusionsPage; }
    QComboBox *languagePopup() const { return mLanguage; }
    QLabel *languageLabel() const { return mLanguageLabel; }
    bool isMPCNameUpdateInProgress() const { return mIsMPCNameUpdateInProgress; }
    ComputerNameRename *renameRun();
    void setMpcNameEnabled(bool enabled) override { mMpcName->setEnabled(enabled); }
    QString mpcNameText() const override { return mMpcName->text(); }
    ComputerNameField *mpcNameField() const { return mMpcName; }

    bool isDirtyWindow() const override { return mIsDirtyWindow; }
    // The form as the controls say.
    SettingsSaveFlow::Form form() const;
    void showSection(int index);
    // The tab buttons' looks: the section's button selected, the others plain.
    void tabedButtonColor(int index);
    QPushButton *sectionButton(int index) const { return mSectionButtons.value(index); }
    // The days field's rule on the dedup server: digits only, a leading "0" or nothing gives "2",
    // 30 at most when the unit is days.
    static QString verifyDaysRule(const QString &text, bool daysUnit);
    // Verify Now: asks the engine to scan the online backup set at once; false when the user keeps
    // the running backup.
    bool verifyNow();
    QPushButton *verifyNowButton() const { return mVerifyNow; }

    QCheckBox *sleepWakeup() const { return mSleepWakeup; }
    QCheckBox *powerAfterScheduledJob() const { return mPowerOff; }
    QCheckBox *scheduleBackupFailAlert() const { return mFailAlert; }
    QSpinBox *backupFailDays() const { return mFailDays; }
    QCheckBox *autoUpdate() const { return mAutoUpdate; }
    QCheckBox *launchOnStartup() const { return mLaunchOnStartup; }
    QCheckBox *monochromeMenuIcon() const { return mMonochrome; }
    QCheckBox *showHiddenFiles() const { return mShowHidden; }
    QCheckBox *uploadMultipleFileChunks() const { return mMultiChunk; }
    QSpinBox *notifyFailure() const { return mNotifyFailure; }
    QCheckBox *notifySpecialFailureState() const { return mSpecialFailure; }
    QSpinBox *notifySpecialFailureValue() const { return mSpecialFailureValue; }
    QCheckBox *batteryButton() const { return mBattery; }
    QSpinBox *batteryPercent() const { return mBatteryPercent; }
    QCheckBox *continuousProtection() const { return mCdp; }
    QComboBox *continuousProtectionInterval() const { return mCdpInterval; }
    QCheckBox *optimizeCpu() const { return mOptimizeCpu; }
    QLineEdit *verifyDays() const { return mVerifyDays; }
    QDateTimeEdit *verifyTime() const { return mVerifyTime; }
    QPushButton *saveButton() const { return mSave; }
    ArchiveCleanupSection *archiveCleanup() const { return mCleanup; }
    NetworkViewController *bandwidthView() const { return mBandwidth; }
    AdvanceViewController *timeMachineDrives() const { return mTimeMachine; }
    // The proxy settings window of the bandwidth section, made when first asked for.
    ProxySettingsWindow *proxyWindow();
    // The speed test's window, made when first asked for.
    DataTransferRateController *speedTestWindow();
    void updatePeriodicCleanupLock() override;
    // The continuous-protection help panel: opened when the switch is turned on, closed by its
    // button, a save or leaving the tab.
    QDialog *cdpPanel() const { return mCdpPanel; }
    void removeCdpHelpPanel() override;
    // The continuous-protection help, also from the box's help button.
    void showCdpHelpPanel();
    QWidget *delayedStartControls() const { return mDelayedStart; }

protected:
    // The tab shows the files as they are when it opens, unless the user is editing it.
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // Enables or disables a locked control; its own tool tip comes back when the lock goes.
    static void showLock(QWidget *control, bool locked);
    QWidget *buildGeneral();
    SettingsSaveFlow flow() const;
    SettingsSaveFlow::Outcome runSavePreferences();
    // The view's own part after a save: the reload an abandoned save asks for, else the
    // archive-cleanup value back to its default.
    SettingsSaveFlow::Outcome afterSave(SettingsSaveFlow::Outcome outcome);
    void saveSettingsWithSender(bool fromButton);
    QString account() const;

    OnlineBackupHost &mHost;
    Options mOptions;
    QStackedWidget *mSections;
    QWidget *mExclusionsPage = nullptr;
    QLabel *mExclusionsMissing = nullptr;
    QList<QPushButton *> mSectionButtons;
    QCheckBox *mSleepWakeup, *mPowerOff, *mFailAlert, *mAutoUpdate, *mLaunchOnStartup, *mMonochrome, *mShowHidden,
        *mMultiChunk, *mSpecialFailure, *mBattery, *mCdp, *mOptimizeCpu;
    QSpinBox *mFailDays, *mNotifyFailure, *mSpecialFailureValue, *mBatteryPercent;
    QComboBox *mCdpInterval;
    QLineEdit *mVerifyDays;
    QDateTimeEdit *mVerifyTime;
    QWidget *mCdpBox, *mVerifyBox;
    QWidget *mDelayedStart = nullptr;
    QDialog *mCdpPanel = nullptr;
    QPushButton *mSave, *mVerifyNow;
    ComputerNameField *mMpcName;
    bool mIsDirtyWindow = false;
    bool mLoading = false;
    ArchiveCleanupSection *mCleanup = nullptr;
    NetworkViewController *mBandwidth = nullptr;
    AdvanceViewController *mTimeMachine = nullptr;
    ProxySettingsWindow *mProxyWindow = nullptr;
    DataTransferRateController *mSpeedTest = nullptr;
    ComputerNameRename *mRename = nullptr;
    QComboBox *mLanguage = nullptr;
    QLabel *mLanguageLabel = nullptr;
    QString mPreferenceLanguage;
    QList<CollapsibleSection *> mHeaders;
    bool mShouldExpandTab = false;
    LanguageSwitch::Hooks mLanguageHooks;
    bool mIsMPCNameUpdateInProgress = false;
    // The name shown when the user began to edit it.
    QString mOldMPCName;
    // The "Cleanup Now" cut-off returns to the stored value when its section is entered next.
    bool mShouldUpdateACValue = true;
    // A save was abandoned (the running backup kept): the next Save Settings reloads the tab.
    bool mShouldReloadSettingsUI = false;
};
