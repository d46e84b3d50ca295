#pragma once

#include "app/onlinebackup/FileSystemController.h"
#include "app/onlinebackup/NetworkSystemController.h"
#include "common/platform/CoreOperationRequest.h"
#include "app/views/BackupViewControllerInterface.h"
#include "app/views/BackupsetViewControllerInterface.h"
#include "app/views/PreferencePaneInterfaces.h"
#include "app/views/ProgressViewController.h"
#include "app/views/QVAlertPresenter.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeView>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class ArchiveCleanupDeleteSession;
class NetworkViewController;

class CircularProgress;
class FullDiskAccessWindow;
class VornDeleteController;
class RSyncDeleteController;
class VideoCGICallController;
class OnlineBackupHost;
class QCheckBox;
class QLabel;
class QProgressBar;
class QSpinBox;
class QLineEdit;
class QTextBrowser;
class QThreadPool;
class QTimer;
class VolumeWatch;

// The online pane of the Online Backup tab: the selection tree, the Backup Now button and the
// shared progress panel. It turns the buttons into requests to the engine ("clientCoreOperation",
// tag 100), follows the engine's "operationProgress" of online and network-drive backups, and
// shows the summary at the end.
class BackupViewController : public QWidget, public BackupViewControllerInterface, public ProgressViewDelegateProtocol {
    Q_OBJECT

public:
    static constexpr int kPlanUnlimited = 0;

    BackupViewController(OnlineBackupHost &host, ProgressViewController *progress, QWidget *parent = nullptr);
    ~BackupViewController() override;

    FileSystemController *mFileSysController() const { return mTree.get(); }
    QTreeView *outlineView() const { return mOutline; }
    QPushButton *startBackupImmdtly() const { return mBackupNow; }
    QPushButton *backupLocationButton() const { return mLocationButton; }
    ProgressViewController *mProgressViewController() const { return mProgress; }
    QDialog *mBackupCancelPanel() const { return mSummaryPanel; }
    QTextEdit *mBackupSummaryTextView() const { return mSummaryText; }
    void setDedupContainerView(DedupBackupContainerViewControllerInterface *container) { mContainer = container; }
    // Set when a change of the set should start a new enumeration of it.
    bool enumNow() const { return mEnumNow; }
    void setEnumNow(bool value) { mEnumNow = value; }
    // A continuous-protection job of the signed-in account is in the running-jobs file and the
    // account deduplicates ("deduplicationEnabled" 1 in its deduplication settings).
    bool isCDPOfDedup() const;
    // A continuous-protection job of the signed-in dedup account is in the running-jobs file; the
    // account's deduplication setting is not consulted (asked after isCDPOfDedup said no).
    bool isCDPOfNonDedup() const;
    // The network-drive half's Backup Now: starts a backup of that set (operationDetailedType 1), or
    // offers to schedule it while a backup of the view runs. No quota check, as the online start has.
    void backupMappedDriveNow();
    // The network-drive half's Schedule button: the scheduler view.
    void scheduleMappedDriveOnlineBackup();
    // The network-drive half's Change button: its own set window over the network-drive tree
    // (refused on a dedup server while that half backs up). Save writes the network-drive set and
    // announces a changed online size file; cancel only closes.
    void changeBackupSetMappedDrive();
    void saveNetworkDriveChanges();
    void cancelNetworkBackepSetWindow();
    QDialog *networksetWindow() const { return mNetworkSetWindow; }
    QTreeView *networkDriveOutline() const { return mNetworkSetOutline; }
    // The collapse button of the network-drive box: the box becomes a bar, remembered in the
    // layout file ("IsExpanded" "YES"); a network-drive backup shows its progress in the tab bar.
    void expandCollapseBtn();
    // Asked before a drop changes the online set of a deduplicating account: while a backup runs
    // without continuous protection the user decides whether the run restarts with the change;
    // false refuses the drop.
    bool allowsBackupSetChangeByDrop();

    // ---- Set panes
    // Places the online set pane in the set area in place of the inline tree and reads its set.
    void setBackupsetView(BackupsetViewControllerInterface *pane, QWidget *widget);
    // The network-drive pane; the container places it.
    void setNetworkDriveBackupSetView(BackupsetViewControllerInterface *pane) { mNetworkPane = pane; }
    BackupsetViewControllerInterface *backupsetView() const { return mBackupsetPane; }
    BackupsetViewControllerInterface *networkDriveBackupSetView() const { return mNetworkPane; }
    QLabel *totalBackupSize() const { return mTotalBackupSize; }
    QLabel *totalBackupSizeMappedDrive() const { return mTotalBackupSizeMapped; }
    void setTotalBackupSize(const QString &text) override { mTotalBackupSize->setText(text); }
    // Items the engine could not read are listed: the protected-folder access controls show.
    // The unreadable-items controls, asked for by a backup-set pane: only on the scan's status row;
    // shown unless a scan runs or the timer area reads "Initializing...", hidden once neither pane
    // asks for them.
    void showFDAControls(bool show);
    // After a set was saved, or while the database initialises: both panes stop asking.
    void resetFDAControls();
    // The full-disk-access window (shown only where the host allows it).
    void presentFullDiskAccessWindow() override;
    void closeFullDiskAccessWindow() override;
    void showFullDiskAccessOnRequest() override;
    void setForcefullyClosedFDAWindow(bool closed) override { mForcefullyClosedFDAWindow = closed; }
    bool forcefullyClosedFDAWindow() const { return mForcefullyClosedFDAWindow; }
    bool isShowingFDAControls() const { return mShowingFDAControls; }
    // The scan indicator and its text.
    QLabel *scanningString() const { return mScanningString; }
    void stopScanIndicator();
    DedupBackupContainerViewControllerInterface *dedupContainerView() const { return mContainer; }
    // The exclusions view opened from the tab (in a window of its own).
    void setExcludeView(ExcludeViewControllerInterface *view, QWidget *widget);
    ExcludeViewControllerInterface *excludeView() const { return mExcludeView; }
    void openExcludeSettings();
    QDialog *excludeWindow() const { return mExcludeWindow; }

    // ---- Circular progress of the set panes
    CircularProgress *customProgressBtn() const { return mCircular; }
    QPushButton *backupIsinProgressBtn() const { return mInProgressButton; }
    CircularProgress *circularProgressMappedDriveBtn() const { return mCircularMapped; }
    QPushButton *backupIsInProgressBtnMappedDrive() const { return mInProgressButtonMapped; }
    QPushButton *timerInfoButton() const { return mTimerInfoButton; }
    QPushButton *timerInfoButtonMappedDrive() const { return mTimerInfoButtonMapped; }
    // The line with the file the set scan is at.
    QLabel *fileNameDisplayForEnum() const { return mScanLine; }
    void setFileNameDisplayForEnumHidden(bool hidden) override { mScanLine->setHidden(hidden); }
    void resetViewOnSignOut() override;
    bool isBackupPathBoxVisible() const override { return mLocationPrefix->isVisibleTo(this); }
    void showCircularProgress();
    void hideCircularProgress();
    void showCircularProgressForMapperDrive();
    void hideCircularProgressForMappedDrive();

    // ---- Enumeration requests and the scanning display
    // Asks the engine to walk the set again (dedup accounts whose first walk is done only). A
    // one-element list "FirstTimeLogin", "ExcludeSettings" or "NewBucketOrAdoption" names the
    // reason; anything else but an empty list asks for those files.
    void startEnumerationForFiles(const QStringList &files = {}) override;
    void setDefaultBackupSetCheckStateToOne(bool firstLogin) override;
    // Rewrites the dedup size file with only each path's "IsFile".
    void deletePlistData();
    void showEnumerationProgressWithDetails(const QVariantMap &details, bool state);
    void showEnumerationProgressWithDetails(const QVariant &details, int state) override
    {
        showEnumerationProgressWithDetails(details.toMap(), state != 0);
    }
    bool shouldShowScanningUI() const;
    void setFDAControlsVisible(bool visible);
    // The network-drive pane's Backup Now.
    void enableMappedDriveBackupNow(bool enabled);
    void setInitializingDBStatus() override;
    void mappedDriveAdded();
    bool mappedDriveIsAdded() const { return mMappedDriveAdded; }
    bool isBackupsetEnumerationInProgress() const { return mIsBackupsetEnumerationInProgress; }
    void setIsBackupsetEnumerationInProgress(bool value) override { mIsBackupsetEnumerationInProgress = value; }
    void setIsCallFromSetting(bool value) { mIsCallFromSetting = value; }
    bool isCallFromSetting() const { return mIsCallFromSetting; }
    // ---- Backup timer
    // The countdown of the last minute before a scheduled backup (one tick a second).
    QTimer *secondsTimer() const { return mSecondsTimer; }
    qint64 backupTimerCount() const { return mBackupTimerCount; }
    static QString timerStringText(qint64 count, bool inSeconds);
    // {"timerCount": minutes, or seconds with "inSeconds"}; an empty value clears the countdown.
    void updateTimerDetails(const QVariant &details) override;
    void updateTimerDetailsInSeconds();
    void invalidateSecondsTimer();
    void displayTimerString();
    // The summary's buttons: "View Log" (the monitor shows the logs, started for it when it does
    // not run; the summary closes) and "Close".
    void ViewLogClicked();
    void CloseClicked();
    // The view's way out to its neighbours: the help page, the error report, the scheduler
    // (without or with its back button to this view) and the settings.
    void onlineHelp();
    void sendErrorReport();
    void scheduleNow();
    void scheduleOnlineBackupNow();
    void backupSetting();
    bool isBackupSetChange() const { return mIsBackupSetChange; }
    // Volumes came or went: the network-drive paths of the online set move to their own set, the
    // scheduler follows and the tab lays itself out again.
    bool seprateNetworkDriveData() override;

    VideoCGICallController &mVideoController() const { return *mVideo; }

    // ---- Set-up, location line and the administrator's lock
    // After sign-in: the location line and its one-second refresh.
    void initializers() override;
    void backupInitialise();
    void updateOpLabel();
    void setOpLabel(const QString &folder);
    void editBackupLocation();
    void displayBackupLocationLabel(const QString &folder);
    QLabel *locationFolderLabel() const { return mLocationFolder; }
    QLabel *locationPrefixLabel() const { return mLocationPrefix; }
    QLineEdit *locationTextField() const { return mLocationField; }
    QTimer *backupLocationTimer() const { return mBackupLocationTimer; }
    // The "Default BackupSet" lock of file 119 on the change button.
    void checkFoOnlineBackupsetLock() override;
    QPushButton *changeButton() const { return mChangeButton; }
    QLabel *lockImage() const { return mLockImage; }
    bool isChangeButtonLocked() const { return mIsChangeButtonLocked; }
    // A selection tree saved a set file: the network-drive set stands for the reference file
    // beside it; the pane reads its set from what is kept.
    void BackupSetSavedAtPath(const QString &path);
    // The online set as saved; empty when unset or missing.
    QStringList backupSet() const override;
    bool isCustomBtnTap() const { return mIsCustomBtnTap; }

    // ---- Cleanup preferences and bandwidth
    // The cleanup preferences' controls, placed by the cleanup windows.
    QWidget *cleanupPreferencesBox() const { return mCleanupBox; }
    // The running operation's progress pane.
    QWidget *progressArea() const { return mProgressArea; }
    QCheckBox *automaticSyncButtonForVorn() const { return mAutomaticSync; }
    QSpinBox *numberOfDayStepper() const { return mDaysStepper; }
    QSpinBox *percentageOfFilesStepper() const { return mPercentageStepper; }
    QSpinBox *selectiveArchiveCleanupStepper() const { return mThresholdStepper; }
    QLabel *selectiveArchiveCleanupTextField() const { return mThresholdText; }
    QLabel *periodicCleanupLock() const { return mCleanupLock; }
    qint64 mNumberOfDays() const { return mDays; }
    qint64 mPercentageOfFiles() const { return mPercentage; }
    qint64 mTotalPercentageOfFiles() const { return mTotalPercentage; }
    void setMTotalPercentageOfFiles(qint64 value) { mTotalPercentage = value; }
    void loadPrefrences();
    void savePreferences();
    void automaticSync();
    void PercentageOfFilesDidChange();
    void NumberOfDaysDidChange();
    void percentageDidChange();
    // The "arch_cleanup" lock of file 119.
    void updatePeriodicCleanupLock();
    // The throttle that applies now, from the account's bandwidth entry (the profile's own file
    // first, as the bandwidth settings save it).
    QString getCurrentBandwidthThrottleValKey() const;
    QString getBandwidthThrottleVal() const;
    // The panel's throttle moved: {"type": "BackupRestore", "data": {"State": "BandwidthChanged", ...}}.
    void sendBandwidthchaged(int value);
    // The throttle that applies to the run now, on the panel.
    void bandwidthThrottleValueDidChanged(int value);
    bool disableUI() const { return mDisableUI; }
    // Opens the settings tab's bandwidth view in a modal window of its own, with its save button
    // (not on the dedup server). Closing it returns the view to the tab and has the set pane re-read.
    void openBandwidthTrottle();
    QDialog *bandwidthWindow() const { return mBandwidthWindow; }
    QPushButton *bandwidthButton() const { return mBandwidthButton; }
    QPushButton *excludeButton() const { return mExcludeButton; }

    // ---- Archive cleanup
    // The cleanup window for the whole set (refused with an alert for an empty set or while an
    // online backup runs); archiveCleanupStart is the same.
    void onSync();
    void archiveCleanupStart() { onSync(); }
    // The cleanup window's "[Know more]" link and the panel that explains the cleanup percentage.
    void setKnowMoreButton();
    void knowMore();
    // The same panel asked for from the settings window.
    void knowMoreCalled() override { knowMore(); }
    QDialog *knowMorePanel() const { return mKnowMorePanel; }
    // The cleanup window for the chosen rows of a set pane: path -> folder flag.
    void SelArchieveCleanup(const QVariantMap &contents);
    // A start button: builds the list of the whole set or of the selection; ignored while a list
    // is being built.
    void continueSync(bool selective);
    // Closes both cleanup windows (the list building under way is cancelled) and resets their controls.
    void orderOutFirstWindow() override;
    QDialog *otlSyncMsgWindow() const { return mSyncMsgWindow; }
    QDialog *mselectiveARC() const { return mSelectiveWindow; }
    QPushButton *mCleanupNowButton() const { return mCleanupNow; }
    QPushButton *selectivecleanup() const { return mSelectiveCleanup; }
    QLabel *otlPrepareSyncList() const { return mPrepareSyncList; }
    QLabel *otlPrepareSelSyncList() const { return mPrepareSelSyncList; }
    QProgressBar *preparingFileListIndicator() const { return mPreparingIndicator; }
    QProgressBar *selectiveArchiveCleanupProgressInd() const { return mSelectiveIndicator; }
    QVariantMap Selecteddictionary() const { return mSelectedDictionary; }
    // A list is being built (a start button was pressed and the lists are not ready yet).
    bool isPreparingCleanupList() const { return mCleanupRun && !*mCleanupRun; }
    // {"type": "ArchiveCleanup"} for the whole set with this state.
    // False when the engine did not receive it; `selection` makes a start selective.
    bool sendTCPToDaemonForArchiveCleanupState(const QString &state, const QStringList *selection = nullptr);
    // The list building: asks the engine for its cleanup lists of the whole set or of the
    // selection's paths as given (storage-service accounts), or builds the list itself.
    void checkForFilesToDelete(bool selective);
    // The old file-list database's lists for the items at or below a prefix (the computer name in
    // front when set) are appended to (storage-service accounts; off the UI thread).
    static void checkfilesToDeleteForOldDB(const QString &prefix, const QString &computerName,
                                           const QString &account);
    // An rsync-type account's cleanup: the view lists, checks and guards the set's recorded paths itself.
    void checkRsyncFilesToDelete(const QVariantMap &contents);
    // The settings tab's "Cleanup Now": the whole set with this cut-off, through cleanupCalled.
    bool startCleanupNow(qint64 totalPercentage) override;
    // The whole set's cleanup after checkForAlertCondition; false when refused.
    bool cleanupCalled();
    // Refuses (with an alert) an empty online set or a running online backup, scheduled or not;
    // the settings tab's cleanup indicator stops before the alert shows.
    bool checkForAlertCondition();
    // Stops the settings tab's "Cleanup Now" indicator (cleanupIndicatorStopped).
    void stopIndicatorAnimation();
    void setIsArchiveCleanupRunning(bool running) override { mIsArchiveCleanupRunning = running; }
    bool isArchiveCleanupRunning() const override { return mIsArchiveCleanupRunning; }
    // The engine's lists are ready: merged and counted on the cleanup queue, then guarded here.
    void fetchFilesAndDisplayForArchiveCleanup() override;
    void archiveCleanupListsCounted(qint64 considered, qint64 listed);
    // Opens the delete-list window with the cleanup list.
    void performArchiveCleanup();
    void loadTextView(const QString &path);
    QDialog *otlSyncDeleteListWindow() const { return mDeleteListWindow; }
    QTextBrowser *otlSyncListforDelete() const { return mDeleteListView; }
    QPushButton *archiveCleanupDeleteButton() const { return mDeleteListButton; }
    QProgressBar *mArchieveCleanUpIndicator() const { return mArchieveCleanUpIndicatorBar; }
    QLabel *preparingText() const { return mPreparingText; }
    QLabel *otlSyncDeleting() const { return mSyncDeleting; }
    QString cleanupListPath() const;
    // The delete button: the listed files go to the account's delete, in chunks.
    void sync();
    ArchiveCleanupDeleteSession *archiveCleanupSession() const { return mCleanupSession.get(); }

    // ---- The online set window
    // Opens the window with the selection tree (window-modal, the call returns at once).
    void changeBackupset();
    void saveChanges();
    void cancelChanges();
    void closeBackupsetWindow() override;
    QTreeView *backupsetOutline() const { return mSetWindowOutline; }
    void dismissSaveChanges();
    QDialog *backupsetWindow() const { return mBackupsetWindow; }
    QPushButton *SaveButton() const { return mSaveButton; }
    QLabel *pleaseWait() const { return mPleaseWait; }
    bool isSaveChanges() const { return mIsSaveChanges; }

    // ---- Requests
    void backupNow();
    void startBackupProcess() override;
    // False when the engine did not receive the request (traced).
    // The request of the view's backup for the action, before the session's keys are added.
    CoreOperationRequest onlineBackupRequest(int action) const;
    bool sendOperationToDaemonWithDetails(int action);
    // A backup request the engine could not receive: the view goes back to idle.
    void backupRequestNotReceived();
    void stopUndone();
    void showStopping();
    // The panel's status: "Backup paused" while paused, else "Backup progress".
    QString progressStatus() const;
    // False only when a stop was sent and the engine did not receive it.
    bool sendScheduleStopForUser(const QString &account);
    bool isAnyBackupRinning() const;
    void doNotAllowBackup();
    void setIsChangeButtonLocked(bool locked) { mIsChangeButtonLocked = locked; }
    QString mBackupSetFilePath() const { return mSetFilePath.isEmpty() ? defaultBackupSetFilePath() : mSetFilePath; }
    QString defaultBackupSetFilePath() const;
    QString mBackupSessionFilePath() const { return mSessionPath; }
    QString mBackupSessionErrorsFilePath() const { return mSessionErrorsPath; }
    bool isPaused() const { return mIsPaused; }
    bool isNetworkDriveBackup() const { return mIsNetworkDriveBackup; }
    bool isNetworkDriveBackupRunning() const { return mIsNetworkDriveBackupRunning; }
    bool isStopLocalBackup() const { return mIsStopLocalBackup; }
    void setMBackupRunning(bool running) override { mBackupRunningFlag = running; }

    // ProgressViewDelegateProtocol
    void pauseProcess(ProgressViewController *panel) override;
    void resumeProcess(ProgressViewController *panel) override;
    void stopProcess(ProgressViewController *panel) override;
    void toggleProgressView(ProgressViewController *panel, bool hidden) override;

    // ---- Progress (BackupViewControllerInterface)
    FileSystemControllerInterface *fileSystemController() override { return mTree.get(); }
    // The network-drive tree: only network shares and external disks, saved to the network-drive set.
    FileSystemControllerInterface *netWorkystemController() override { return mNetworkTree.get(); }
    FileSystemController *mNetworkSysController() const { return mNetworkTree.get(); }
    bool mBackupRunning() const override { return mBackupRunningFlag; }
    // Keeps the job word and shows the throttle that applies now on the panel.
    void setProgressValueWithJobType(const QString &jobType) override;
    void setMInteractiveOperation(bool value) override { mInteractiveOperation = value; }
    bool interactiveOperation() const { return mInteractiveOperation; }
    void setMOtherClient(bool value) override { mOtherClient = value; }
    void setIsNetworkDriveBackup(bool value) override { mIsNetworkDriveBackup = value; }
    void setIsNetworkDriveBackupRunning(bool value) override { mIsNetworkDriveBackupRunning = value; }
    void didReceiveOperationProgress(const QVariantMap &progress) override;
    void stopProcess() override;
    void requestRefused(const EngineRefusal &refusal) override;
    void operationQueued() override;
    void operationWithdrawn() override;
    void setControlsStatus(bool enabled) override;
    void resetView() override;

    void operationStartedWithData(const QVariantMap &progress);
    void operationEnumCompletedWithData(const QVariantMap &progress);
    void operationReceivedProgressDataWithData(const QVariantMap &operationData);
    void didReceiveCompleteOperationProgress(const QVariantMap &progress);
    bool shouldDisplaySummaryForOperationWithDetails(const QVariantMap &progress) const;
    void displaySummaryWithStatistics(const QVariantMap &stats);
    void showQuotaExceedFailureForBackup();
    void resetViewPreBackup();
    void resetViewPostBackup();
    // The distributed log notice of a finished operation; a non-empty object rides as "object".
    void postLogNotification(const QString &operation, const QString &object, const QString &status,
                             const QString &startTime, const QDateTime &endDate);
    qint64 totalFileCount() const { return mTotalFileCount; }
    bool shouldDisplayBackupPercentage() const { return mShouldDisplayBackupPercentage; }

    // The older "Progress" path of the engine's job controllers: [data, state word].
    void didreceiveProgressMessage(const QVariantList &message) override;

    // ---- Appearance: the administrator's lock, titles, fonts and colours, applied each time the
    // view comes to the front and when the desktop's appearance changes.
    void viewWillAppear();
    void themeChanged() override;
    void setBackupSetButton();
    // The background of the view and of its windows.
    void setCustomColor(const QColor &background);
    // A filled button's face in `color`, pressed in `alternate`.
    static void setButtonColor(QPushButton *button, const QColor &color, const QColor &alternate);
    // The Change... button's face; left alone while the set is locked.
    void setChangeButtonColor(const QColor &color, const QColor &alternate);
    static void setWhiteColourBtn(QPushButton *button, const QColor &background, const QColor &alternate,
                                  const QColor &border);
    QPushButton *scheduleButton() const { return mScheduleButton; }
    QPushButton *summaryViewLogButton() const { return mViewLogButton; }
    QPushButton *summaryCloseButton() const { return mCloseButton; }

signals:
    // The cleanup lists were counted and guarded (the window opened or an alert was shown).
    void archiveCleanupListsHandled();
    // The list building of a cleanup ended or was refused: the settings tab's indicator stops.
    void cleanupIndicatorStopped();

protected:
    // The progress area shown or hidden: the links it locks follow.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    FullDiskAccessWindow &fullDiskAccess();
    // Pause (true) or resume the running backup; the panel stays as it was when nothing went out.
    void sendPause(bool pause);
    // The bandwidth message; false when the engine did not receive it.
    bool sendBandwidthMessage(int value);
    void buildDeleteListWindow();
    // After a finished or failed delete: the window closes with its controls idle.
    void resetDeleteListWindow();
    // A timer text or button out of sight, without its tool tip.
    static void clearToolTipAndHide(QWidget *widget);
    void buildCleanupWindows();
    // Some entry of the account's running jobs has operationStartType 2.
    bool hasContinuousProtectionJob() const;
    // The cleanup window is placed over the main window and shown.
    void presentCleanupWindow(QDialog *window);
    // The paths (path -> true for a folder) as the cleanup looks for them: folders other than "/"
    // end in "/".
    static QStringList cleanupPrefixes(const QVariantMap &contents);
    // The online set's paths, true for a folder.
    QVariantMap backupSetContents() const;
    // The list building is over: the run is forgotten and the windows close after this turn.
    void endCleanupListBuilding();
    int alert(const QString &message, const QString &title, const QString &first, const QString &second = {});
    // A question of two buttons; Escape and closing the window give `harmless`.
    int ask(const QString &message, const QString &title, const QString &first, const QString &second,
            QVAlertButton harmless);
    QString applicationName() const;
    void operationCompletedSuccessFullyWithObject(const QVariantMap &progress);
    void operationCompletedWithFailureWithObject(const QVariantMap &progress);
    void backupSummaryTextViewSettings();
    void showSummaryText(const QString &text);
    void legacyProgress(const QVariantMap &data);
    void didreceiveProgressEnd(const QVariantMap &data, const QString &state);
    void legacyEnd(const QVariantMap &data, const QString &reason, bool success);
    void trace(const QString &text) const;
    // The tab bar's timer field, or the container's while a network drive is in the set.
    QLabel *timerArea() const;
    void clearTimerAreas();
    void buildBackupsetWindow();
    void buildNetworkSetWindow();
    void backupsetWindowClosed();
    void sendBackupSetChanged();
    void buildCleanupPreferences();
    void bandwidthWindowClosed();
    QVariantMap bandwidthEntry() const;
    static QString currentThrottleKey(const QVariantMap &entry);
    void enableCleanupSteppers(bool enabled);
    bool isAccountDisconnected() const;

    OnlineBackupHost &mHost;
    QPointer<ProgressViewController> mProgress;
    std::unique_ptr<FileSystemController> mTree;
    std::unique_ptr<NetworkSystemController> mNetworkTree;
    QTreeView *mOutline;
    QPushButton *mBackupNow;
    QPushButton *mScheduleButton = nullptr, *mViewLogButton = nullptr, *mCloseButton = nullptr;
    QPushButton *mLocationButton;
    QWidget *mProgressArea;
    QDialog *mSummaryPanel;
    QTextEdit *mSummaryText;
    DedupBackupContainerViewControllerInterface *mContainer = nullptr;
    // Children of this view or of the container; they live as long as the tab.
    BackupsetViewControllerInterface *mBackupsetPane = nullptr, *mNetworkPane = nullptr;
    QLabel *mTotalBackupSize, *mTotalBackupSizeMapped, *mScanningString;
    QPushButton *mFDAButton;
    ExcludeViewControllerInterface *mExcludeView = nullptr;
    QDialog *mExcludeWindow = nullptr;
    QWidget *mExcludeWidget = nullptr;
    QDialog *mBandwidthWindow = nullptr;
    QPushButton *mBandwidthButton = nullptr;
    QPushButton *mExcludeButton = nullptr;
    QList<QPushButton *> mProgressLockedLinks;
    // The bandwidth view the window holds, and where in the settings tab it came from.
    QPointer<NetworkViewController> mBandwidthView;
    QPointer<QWidget> mBandwidthHome;
    int mBandwidthHomeIndex = -1, mBandwidthHomeStretch = 0;
    // The throttle the engine was last told of (or read from the preferences at the run's start).
    int mBandwidthInForce = 100;
    bool mShowingFDAControls = false;
    VolumeWatch *mVolumeWatch = nullptr;
    CircularProgress *mCircular, *mCircularMapped;
    QPushButton *mInProgressButton, *mInProgressButtonMapped;
    QPushButton *mTimerInfoButton, *mTimerInfoButtonMapped;
    QLabel *mScanLine;
    QTimer *mSecondsTimer;
    QTimer *mBackupLocationTimer;
    QLabel *mLocationPrefix, *mLocationFolder, *mLocationSuffix;
    QLineEdit *mLocationField;
    QPushButton *mChangeButton;
    QLabel *mLockImage;
    QString mSetFilePath;
    QDialog *mBackupsetWindow;
    QTreeView *mSetWindowOutline;
    QPushButton *mSaveButton;
    QLabel *mPleaseWait;
    std::optional<QStringList> mBackupSetFiles;
    QDialog *mNetworkSetWindow = nullptr;
    FullDiskAccessWindow *mFullDiskAccess = nullptr;
    bool mForcefullyClosedFDAWindow = false;
    QTreeView *mNetworkSetOutline = nullptr;
    QPushButton *mNetworkSaveButton = nullptr;
    // The save buttons come back this long after a network-drive save, unless a window opens first.
    QTimer *mDismissSaveChangesTimer = nullptr;
    bool mIsSaveChanges = false;
    QWidget *mCleanupBox;
    QCheckBox *mAutomaticSync;
    QSpinBox *mDaysStepper, *mPercentageStepper, *mThresholdStepper;
    QLabel *mThresholdText, *mCleanupLock;
    qint64 mDays = 30, mPercentage = 5, mTotalPercentage = 100;
    bool mDisableUI = false;
    std::unique_ptr<VideoCGICallController> mVideo;
    QDialog *mDeleteListWindow = nullptr;
    QTextBrowser *mDeleteListView = nullptr;
    QPushButton *mDeleteListButton = nullptr;
    QProgressBar *mArchieveCleanUpIndicatorBar = nullptr;
    QLabel *mPreparingText = nullptr, *mSyncDeleting = nullptr;
    bool mIsArchiveCleanupRunning = false;
    std::unique_ptr<VornDeleteController> mCleanupDelete;
    std::unique_ptr<RSyncDeleteController> mCleanupRsyncDelete;
    std::unique_ptr<ArchiveCleanupDeleteSession> mCleanupSession;
    QDialog *mSyncMsgWindow = nullptr, *mSelectiveWindow = nullptr;
    QPushButton *mCleanupNow = nullptr, *mSelectiveCleanup = nullptr;
    QPushButton *mKnowMoreButton = nullptr;
    QDialog *mKnowMorePanel = nullptr;
    QLabel *mPrepareSyncList = nullptr, *mPrepareSelSyncList = nullptr;
    QProgressBar *mPreparingIndicator = nullptr, *mSelectiveIndicator = nullptr;
    QWidget *mThresholdBox = nullptr;
    QVariantMap mSelectedDictionary;
    // The list building under way: set by a start button, true once cancelled (a cleanup window
    // closed), dropped when the lists are ready. Shared with the cleanup queue's work.
    std::shared_ptr<std::atomic_bool> mCleanupRun;

    QString mSessionPath, mSessionErrorsPath, mJobType;
    qint64 mTotalFileCount = 0;
    int mOperationStartType = 0;
    bool mBackupRunningFlag = false;
    bool mIsNetworkDriveBackup = false;
    bool mIsNetworkDriveBackupRunning = false;
    bool mIsPaused = false;
    bool mIsStopLocalBackup = false;
    bool mTrackNetworkDriveBackup = false;
    bool mIsChangeButtonLocked = false;
    bool mOtherClient = false;
    bool mInteractiveOperation = true;
    bool mShouldDisplayBackupPercentage = false;
    bool mIsProgressAnimating = false;
    bool mIsBackupSetChange = false;
    bool mIsBackupRunningChkForRefreshGuide = false;
    bool mIsCustomBtnTap = false;
    bool mEnumNow = false;
    bool mIsCallFromSetting = false;
    bool mIsBackupsetEnumerationInProgress = false;
    bool mMappedDriveAdded = false;
    qint64 mBackupTimerCount = 0;
    // The serial queue of the cleanup's list work; first to go, so its work ends before the view.
    std::unique_ptr<QThreadPool> mArchiveCleanupQueue;
};
