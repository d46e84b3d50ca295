#pragma once

#include "app/shell/QVSyncAccount.h"
#include "app/views/PreferencePaneInterfaces.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>

#include <functional>

class DistributedNotificationCenter;
class QCheckBox;
class QDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVAlertPresenter;
class QVLevelIndicator;

// What the sync tab needs of the application around it. Every call may be empty.
struct SyncTabHost {
    std::function<QString()> accountName;
    std::function<bool()> isSubAccount;
    std::function<QString()> planType;
    // The account's current sync folder.
    std::function<QString()> syncFolder;
    // Asks the web API for the sync account (activation).
    std::function<void()> createSyncUser;
    // Asks for the sync credentials with a switch-on waiting for them (answered by handleSyncEnable).
    std::function<void()> performSyncLoginForSwitch;
    // Starts the sync helper's user unit; restarts it.
    std::function<void()> startSyncHelper;
    std::function<void()> restartSyncHelper;
    std::function<void(const QUrl &)> openURL;
    std::function<void()> upgrade;
    // After a first activation: the read-me file into the sync folder, revealed.
    std::function<void()> copySyncHelpFile;
    // A folder chosen by the user, starting in `start`; empty when cancelled.
    std::function<QString(const QString &start)> chooseFolder;
    // The path the sync folder takes inside a chosen location.
    std::function<QString(const QString &location)> syncFolderAt;
    // Opens (or brings forward) the selective-sync chooser; closes it.
    std::function<void()> showSelectiveSync;
    std::function<void()> closeSelectiveSync;
};

// The sync tab: whether cloud-drive sync of the signed-in account was never activated, runs or is
// stopped; the sync folder, the sync quota, the desktop notification option; switching sync on
// and off. It talks to the monitor through session notifications and the shared files only.
class SyncViewController : public QWidget, public QVSyncAccountHost, public SyncViewControllerInterface {
    Q_OBJECT

public:
    static constexpr int kShownOn = 3001;
    static constexpr int kShownOff = 3002;
    static inline const QString kEnable = QStringLiteral("Enable");
    static inline const QString kActivate = QStringLiteral("Activate");
    static inline const QString kDisable = QStringLiteral("Disable");

    SyncViewController(SyncTabHost host, QVAlertPresenter &alerts, DistributedNotificationCenter *center,
                       QWidget *parent = nullptr);
    ~SyncViewController() override;

    // The sidebar chose the sync item: a layout from the stored state.
    void syncClicked() override;
    void updateSyncViewWithState(const QString &state);
    void loadSyncWindowWithButtonOption(const QString &option) override;
    void disableSyncInCaseOfLoginFail(bool fromLogin) override;
    void removeSSChildWindowOnDisconnect() override;
    void updateSyncQuota();
    void calculateSyncQuota();
    void changeNotificationStatus();
    void onlineHelp();
    void onlineTourAction();

    // Switching (the status switch with `fromSwitch`; the shell's stop without).
    void setSyncStatus(bool fromSwitch) override;
    void handleSyncEnable() override;
    void locateSyncHomeFolder();
    void enableDisableActivateSync();
    void activateSync();
    void enableSync() override;
    void validateSyncUser(int tag);
    void disableSync();
    void startSyncActivateAnimation();
    void stopSyncActivateAnimationWithError(const QString &message) override;
    void showSyncEnableError() override;
    // Chooses where the sync folder goes; `moveExisting` (the Change button) moves it there.
    void browseSyncHomeLocation(bool moveExisting);
    // Whether a chosen folder may hold the sync folder: not in a trash, not on a network share.
    static bool panelShouldEnableURL(const QString &path);
    // The sync folder's item in the file managers' sidebar.
    void displayFolderOnSidebar() override;
    void removeFolderFromSideBar() override;
    bool isSyncUserCreationInProcess() const override { return mIsSyncUserCreationInProcess; }
    void setIsSyncUserCreationInProcess(bool value) { mIsSyncUserCreationInProcess = value; }

    // What the tab shows (tests and the screenshot script read these).
    QString layout() const { return mLayout; }
    int locateTag() const { return mLocateTag; }
    QPushButton *statusSwitch() const { return mSyncStatusButton; }
    QLabel *statusLabel() const { return mStatusLabel; }
    QPushButton *mainButton() const { return mLocateSyncFolder; }
    QPushButton *modifyButton() const { return mModifyButton; }
    QPushButton *enableButton() const { return mEnableSyncButton; }
    QPushButton *selectiveSyncButton() const { return mSelectiveSyncButton; }
    QCheckBox *notificationBox() const { return mShowNotificationButton; }
    QLabel *quotaText() const { return mSyncQuotaDisplayField; }
    QLabel *usedOnlyText() const { return mSyncUsedQuotaDisplayField; }
    QLabel *usedSpaceLabel() const { return mUsedSpaceLabel; }
    QVLevelIndicator *levelIndicator() const { return mSyncQuotaLevelIndicator; }
    QProgressBar *quotaSpinner() const { return mSyncQuotaProgress; }
    QProgressBar *switchSpinner() const { return mEnableSyncProgress; }
    QProgressBar *activationSpinner() const { return mActivatingProgress; }
    QLabel *enableSyncMessage() const { return mEnableSyncMessage; }
    QLineEdit *pathField() const { return mSyncHomePathField; }
    QDialog *passwordWindow() const { return mSyncLoginWindow; }
    QLineEdit *passwordField() const { return mSyncPassword; }
    QLabel *passwordError() const { return mErrorMessage; }

protected:
    // The sidebar shows the page when its item is chosen and hides it when another one is.
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildWidgets();
    void awakeFromNib();
    QString account() const;
    QString lowerAccount() const { return account().toLower(); }
    QString syncFolder() const;
    bool syncDetailsComplete() const;
    bool syncFolderExists() const;
    void writeEnableState(bool enabled);
    void setButtonStates(bool enabled);
    void enableDisableBottomBoxComponent(bool enabled);
    void applyLayout(const QString &state, bool fromButtonOption);
    void showEnabledUI();
    void showDisabledUI();
    void showActivateUI();
    void stopSteps();
    void showSwitchedOnControls();
    void hideSelectiveSyncControls();
    void createKeepAliveFile() const;
    bool question(const QString &text);
    bool moveSyncFolder(const QString &from, const QString &to);
    void post(const char *key, const QVariantMap &info = {});
    void alert(const QString &text);

    SyncTabHost mHost;
    QVAlertPresenter &mAlerts;
    QPointer<DistributedNotificationCenter> mCenter;
    QString mLayout;
    int mLocateTag = 0;
    bool mIsSyncButtonClicked = false;
    bool mIsSyncUserCreationInProcess = false;

    QPushButton *mSyncStatusButton = nullptr;
    QLabel *mStatusLabel = nullptr;
    QLabel *mStatusTextLabel = nullptr;
    QProgressBar *mEnableSyncProgress = nullptr;
    QPushButton *mLocateSyncFolder = nullptr;
    QPushButton *mModifyButton = nullptr;
    QLineEdit *mSyncHomePathField = nullptr;
    QPushButton *mEnableSyncButton = nullptr;
    QLabel *mHeadingLabel = nullptr;
    QLabel *mSyncQuotaDisplayField = nullptr;
    QLabel *mSyncUsedQuotaDisplayField = nullptr;
    QLabel *mSyncQuotaPercentageField = nullptr;
    QVLevelIndicator *mSyncQuotaLevelIndicator = nullptr;
    QLabel *mUsedSpaceLabel = nullptr;
    QPushButton *mSyncQuotaHelpButton = nullptr;
    QPushButton *mSyncQuotaCalculateBtn = nullptr;
    QProgressBar *mSyncQuotaProgress = nullptr;
    QCheckBox *mShowNotificationButton = nullptr;
    QLabel *mEnableSyncTitle = nullptr;
    QLabel *mEnableSyncMessage = nullptr;
    QLabel *mSyncImage = nullptr;
    QFrame *mBottomContainerBox = nullptr;
    QFrame *mStatusAndNotificationBox = nullptr;
    QFrame *mSyncBottomBorderBox = nullptr;
    QPushButton *mSelectiveSyncButton = nullptr;
    QPushButton *mOnlineTourButton = nullptr;
    QPushButton *mHelpBtn = nullptr;
    QProgressBar *mActivatingProgress = nullptr;
    QLabel *mActivatingUserLabel = nullptr;
    QDialog *mSyncLoginWindow = nullptr;
    QLineEdit *mSyncUserName = nullptr;
    QLineEdit *mSyncPassword = nullptr;
    QLabel *mErrorMessage = nullptr;
};
