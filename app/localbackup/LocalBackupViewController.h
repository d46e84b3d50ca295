#pragma once

#include "app/localbackup/LocalBackupDestinations.h"
#include "app/localbackup/LocalBackupLocationWindow.h"
#include "app/localbackup/LocalBackupSetEntries.h"
#include "app/localbackup/LocalDriveUsedSpace.h"
#include "app/localbackup/WifiDeviceDiscovery.h"
#include "app/onlinebackup/FileSystemController.h"
#include "common/platform/CoreOperationRequest.h"
#include "app/views/LocalBackupViewControllerInterface.h"
#include "app/views/QVAlertPresenter.h"

#include <QComboBox>
#include <chrono>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class ExcludeViewControllerInterface;
class LocalTreeViewController;
class OnlineBackupHost;
class QStackedWidget;
class RemoteViewControllerInterface;
class SchedulerControllerInterface;

// What the local tab needs beyond the backup host; tests replace the machine's answers.
struct LocalBackupViewOptions {
    // An online or network-drive backup runs.
    std::function<bool()> onlineBackupRunning;
    // A re-index of the device's listing runs.
    std::function<bool()> reIndexInProgress;
    // The volume's device is on USB, and its file system is FAT.
    std::function<bool(const QString &path)> isUSB;
    std::function<bool(const QString &path)> isFAT;
    // The current user may write (and read) the folder.
    std::function<bool(const QString &path)> writable;
    // Destinations of the pop-up; the application fills Wi-Fi and permission paths.
    LocalBackupDestinations::Options destinations;
    // The neighbours the tab's buttons reach; unset ones are skipped.
    std::function<SchedulerControllerInterface *()> scheduler;
    std::function<RemoteViewControllerInterface *()> restore;
    // The shell's flag that the destination went away during a restore, and the search view's
    // cancel of its running search.
    std::function<void()> diskEjectedDuringRestore;
    std::function<void()> cancelSearch;
    // The shell's exclusion view: its controller and its widget, which moves into the tab's window.
    std::function<ExcludeViewControllerInterface *()> exclusions;
    std::function<QWidget *()> exclusionsWidget;
    // The monitor runs for the console user.
    std::function<bool()> monitorRunning;
    // Starts the monitor program.
    std::function<void()> launchMonitor;
    // The online backup view's destination button: off while a local backup runs.
    std::function<void(bool enabled)> onlineDestinationButtonEnabled;
    // Where the search for Wi-Fi storage devices goes; none without a group address.
    WifiDeviceDiscovery::Options discovery;
    // How long after a run's end the space used on the destination is asked for again.
    std::chrono::milliseconds usedSpaceDelay{40000};
};

// The local backup tab: the destination pop-up, the set table, Backup Now, the progress box and
// the summary panel. It asks the engine for local backups ("clientCoreOperation" with
// operationType 1 and operationDetailedType 8) and follows their "operationProgress".
class LocalBackupViewController : public QWidget, public LocalBackupViewControllerInterface {
    Q_OBJECT

public:
    LocalBackupViewController(OnlineBackupHost &host, LocalBackupViewOptions options, QWidget *parent = nullptr);
    ~LocalBackupViewController() override;

    // ---- Requests
    void backupNow();
    // False when the engine did not receive the request (traced).
    // The request of the view's backup for the action, before the session's keys are added.
    CoreOperationRequest localBackupRequest(int action) const;
    bool sendOperationToDaemonWithDetails(int action);
    void pauseLocalBackup();
    void stopProcess();
    // The Stop button: says so at once when the engine did not receive the stop.
    void stopClicked();
    void showStopping();
    // False only when a stop was sent and the engine did not receive it.
    bool sendScheduleStopForUser(const QString &account);

    // ---- Layout: four boxes top to bottom (header, set, destination and actions, progress).
    // The running layout: the progress view takes the slot and the progress box shows.
    void showFourthBoxCompletly();
    // The idle layout: the placeholder takes the slot, the progress box hides, the local progress
    // goes away.
    void hideFourthBoxCompletely() override;
    bool isRunningLayout() const { return mRunningLayout; }
    // Titles of the schedule, change and Backup Now buttons; the change button stays titleless and
    // off while the set is locked.
    void setBackupSetButton();
    void changeFontColor();
    // The empty-set message shows exactly when the table has no entries.
    void addRemoveDefaultMessage();
    // Hides (true) or shows the help images over the set, destination, schedule and Backup Now.
    void hideAndShowVisualHelp(bool hide) override;
    void backupSummaryTextViewSettings();
    // The tab comes to the front: lock, empty-set message, titles, looks, set table.
    void viewWillAppear();

    // ---- Actions of the tab's buttons and menus
    void restoreNow();
    void scheduleNow();
    void scheduleLocalBackupNow();
    void localBackupSetting();
    void ViewExclude();
    // Opens the text after the title's last "Path: " (the whole title without one) as a folder.
    void openLocalBkpDirectory(const QString &menuTitle);
    void OnlineHelp();
    // The monitor's error report: the monitor is started with the request file when it does not
    // run, then asked through the session bus.
    void sendErrorReport();
    // A closing window: only the destination window ends its modal run.
    void windowWillClose(QWidget *window);

    QWidget *mBoxOne() const { return mBox1; }
    QWidget *mBoxTwo() const { return mBox2; }
    QWidget *mBoxThree() const { return mBox3; }
    QWidget *mBoxFour() const { return mBox4; }
    QWidget *dummyView() const { return mDummyView; }
    QStackedWidget *LocalbackupViewPath() const { return mProgressSlot; }
    QPushButton *scheduleBtn() const { return mSchedule; }
    QPushButton *mRestoreNowButton() const { return mRestore; }
    QPushButton *localSendReportButton() const { return mSendReport; }
    QPushButton *localBackupSettingsButton() const { return mSettingsButton; }
    QPushButton *localExcludeButton() const { return mExcludeButton; }
    QLabel *mApplicationNameTextField() const { return mAppName; }
    QDialog *excludeWindow() const { return mExcludeWindow; }
    const QList<QLabel *> &visualHelp() const { return mVisualHelp; }

    // ---- Destinations
    LocalBackupDestinations &destinations() { return *mDestinations; }
    // Fills the pop-up from the mounted volumes and selects the account's last destination.
    void addVolumesToPopupButton();
    // Chooses a destination as the pop-up does.
    void chooseDestination(const QString &name);
    // The destination button: the modal destination window, applied on OK.
    void localBackupVolumes();
    // The window's OK: the chosen row becomes the destination, stored for the account, and the
    // drive's "dbpaths.xml" is rewritten when the device information exists.
    void selectVolume();
    LocalBackupLocationWindow *localBackupLocation() const { return mLocationWindow; }
    QString mLocalVolume() const { return mDestinations->mLocalVolume(); }
    // A volume was mounted or unmounted (its mount point).
    void updateVolumes(bool mounted, const QString &path);
    // One search for Wi-Fi storage devices; the destination window lists what it finds.
    void routerConnectedWifiDevices();
    WifiDeviceDiscovery *wifiDiscovery() const { return mDiscovery; }
    // The shell follows "DestinationDriveSelected" (the host's destinationDriveDidChange) with
    // these.
    QString currentDestinationDrive() const override { return mDestinations->mLocalVolume(); }
    void selectDestinationVolume(const QString &name) override;
    void addLastSelectedDestinationVolumeIfEjected(const QString &name) override;
    void removeLastSeletedVolumeFromMenu() override;
    void setDiskEjectedWhileBackupIsInprogress(bool ejected) override { mDiskEjected = ejected; }
    bool isDiskEjectedWhileBackupIsInprogress() const { return mDiskEjected; }
    // The destination's location ("<volume>/<ApplicationName>Local"), empty without one.
    void setBackupPathTitle(const QString &title) override;
    bool isDestinationWritable(const QString &path) const override { return mOptions.writable(path); }
    QLabel *mBackupPathBtn() const { return mBackupPath; }

    // ---- The space used on the destination: a click on its label, a destination change and the
    // end of a local backup ask again.
    void updateLocalBackupUsedSapce() override;
    QLabel *mSpaceUsedLabel() const { return mSpaceUsed; }
    QProgressBar *localBackupSpaceProgressIndicator() const { return mSpaceSpinner; }

    // ---- The set table
    void UpdateLocalBackupSetSize(bool fromTimer);
    void startBackupSetTimer();
    void stopTimer() { mTimer->stop(); }
    bool isTimerRunning() const { return mTimer->isActive(); }
    const QList<LocalBackupSetEntries::Entry> &localBackupSetArray() const { return mEntries; }
    // A header click: without a selection the table is refreshed first; a selected entry stays
    // selected at its new row.
    void sortTable(int column, Qt::SortOrder order);
    // Removal of rows: the change message at once, then the panel; `confirm` answers it (true:
    // delete, false: cancel) in place of the user.
    void deleteIndexes(const QList<int> &rows);
    void deleteChosenItems();
    void doNotDeleteSelectedItems();
    void removeAllItems();
    // Paths dropped onto the table; false when refused.
    bool acceptDrop(const QStringList &paths);
    // Opens the set's own window (made once): the selection tree over the set file, saved or
    // cancelled there; after a save the list is read again.
    void changeBackupSet();
    LocalTreeViewController *setWindow() const { return mSetWindow; }
    bool isLocalBackupButtonLocked() const { return mIsChangeButtonLocked; }
    void SendBackupSetChangeMessageToDaemon();
    FileSystemController &localTree() { return *mTree; }
    bool showFDAControls() const { return mShowFDAControls; }

    // ---- Progress (LocalBackupViewControllerInterface)
    FileSystemControllerInterface *localFileSystemController() override { return mTree.get(); }
    void setControlsStatus(bool enabled) override;
    bool mBackupRunning() const override { return mBackupRunningFlag; }
    bool isProgressBoxHidden() const override;
    void setMBackupRunning(bool running) override { mBackupRunningFlag = running; }
    void resetView() override;
    void requestRefused(const EngineRefusal &refusal) override;
    void operationQueued() override;
    void operationWithdrawn() override;
    void setProgressValueWithJobType(const QString &jobType) override { mJobType = jobType; }
    void setMInteractiveOperation(bool value) override { mInteractiveOperation = value; }
    void setMOtherClient(bool value) override { mOtherClient = value; }
    void didreceiveProgressMessage(const QVariantList &message) override;
    void didReceiveOperationProgress(const QVariantMap &progress) override;
    void readBackupSetFromFile(const QString &) override { UpdateLocalBackupSetSize(false); }
    void reloadLocalBackupSetTable() override { UpdateLocalBackupSetSize(false); }
    void checkFoLocalBackupsetLock() override;
    // The drive the engine chose for the account (the console's "setdrive"): it becomes the one shown.
    void setLocalBackupUI(const QString &driveName) override;
    void stopLocalBackup() override;
    void didSignIn() override;
    QVariantList volumesDetails() const override { return mDestinations->volumesDetails(); }

    // ---- The small progress: the round one beside Backup Now and the sidebar's line while
    // another tab is shown.
    // The round progress's button: the full progress again, the sidebar's line hidden.
    void customProgressBtnAction();
    // The full progress folded away into the sidebar's line; `byUser` when the user asked (the
    // tab view asks on a change of its selection).
    void hideAndShowProgressBar(bool byUser);
    void hideCircularProgress();
    QProgressBar *customProgressBtn() const { return mCircular; }
    QPushButton *backupIsinProgressBtn() const { return mCircularButton; }
    bool isCustomBtnTap() const { return mIsCustomBtnTap; }
    // The local progress view (`localProgressView`), shown in the progress box's slot.
    QWidget *progressBox() const { return mProgressBox; }

    void displaySummaryWithStatistics(const QVariantMap &stats);
    bool shouldDisplaySummaryForOperationWithDetails(const QVariantMap &progress) const;
    void resetViewPreBackup();
    void resetViewPostBackup();
    // The idle controls and marks after a run; a run refused for the quota keeps the destination
    // pop-up, the sidebar's line, Backup Now, the online destination button and the Wi-Fi mark.
    void resetIdleControls(bool overQuota);
    // The used space after the injected delay and the restore view after restoreDelay.
    void scheduleAfterBackupRefresh(std::chrono::milliseconds restoreDelay);
    bool usedSpaceUpdatePending() const { return mUsedSpaceTimer->isActive(); }
    bool isPaused() const { return mIsPaused; }
    bool isLocalBackupRunningChkForRefreshGuide() const { return mIsLocalBackupRunningChkForRefreshGuide; }
    bool interactiveOperation() const { return mInteractiveOperation; }
    int operationStartType() const { return mOperationStartType; }
    qint64 totalFileCount() const { return mTotalFileCount; }

    // Controls, for the tab's layout and tests.
    QComboBox *mVolumes() const { return mVolumesPopup; }
    QPushButton *localBackupLocationButton() const { return mLocationButton; }
    QPushButton *mBackupNowButton() const { return mBackupNow; }
    QPushButton *mPauseButton() const { return mPause; }
    QPushButton *mStopButton() const { return mStop; }
    QPushButton *mChangeBackupSetButton() const { return mChange; }
    QTableWidget *mLocalBackupSetTableView() const { return mTable; }
    QLabel *mDefaultLabel() const { return mEmptyLabel; }
    QLabel *mEstimatedLocalBackupSetSizeLabel() const { return mTotalLabel; }
    QLabel *localLockImage() const { return mLockImage; }
    QProgressBar *mLevelIndicator() const { return mBar; }
    QProgressBar *mProgressIndicator() const { return mSpinner; }
    QLabel *mPercentageLabel() const { return mPercentage; }
    QLabel *mEstimatedTime() const { return mEstimated; }
    QLabel *mElapsedTime() const { return mElapsed; }
    QLabel *mSpeedTextLabel() const { return mSpeed; }
    QLabel *mFilePathLabel() const { return mFilePath; }
    QLabel *mProcessStatusLabel() const { return mStatus; }
    QDialog *mBackupCancelPanel() const { return mSummaryPanel; }
    QTextEdit *mBackupSummaryTextView() const { return mSummaryText; }
    QDialog *mFileListingPanel() const { return mRemovalPanel; }
    QPlainTextEdit *theTextView() const { return mRemovalText; }
    // Answers the removal panel in tests: true deletes, false cancels; unset runs the panel.
    void setRemovalPanelAnswer(std::function<bool()> answer) { mRemovalAnswer = std::move(answer); }

signals:
    // "DestinationDriveSelected", as the destinations post it.
    void destinationDriveSelected(const QVariantMap &userInfo);
    // A run's start frame, and its completion frame, have been shown (the summary, when the run
    // has one, is up by then).
    void runStarted();
    void runEnded();

protected:
    // The lock and the set are applied each time the tab is shown.
    void showEvent(QShowEvent *event) override;
    // The destination window's close reaches `windowWillClose`.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildLayout();
    QWidget *buildProgressView();
    void buildPanels();
    int alert(const QString &message, const QString &first = QStringLiteral("OK"), const QString &second = {},
              const QString &title = {});
    // A question of two buttons; Escape and closing the window give `harmless`.
    int ask(const QString &message, const QString &first, const QString &second, QVAlertButton harmless);
    QString applicationName() const;
    QString file(int number) const;
    void trace(const QString &text) const;
    void showEntries(const LocalBackupSetEntries::Listing &listing);
    void reloadRows();
    void handleFDAControls();
    void doNotAllowBackupsetModification();
    void updateLocalDataPersistance();
    void handleTimeMachinePathRemoval(const QStringList &pending);
    void loadTreeFromSet();
    void initOperationStart(const QString &status);
    // The tab view's refresh guide: the run is over and what it stored may be listed.
    void showRefreshGuide();
    bool restoreShowsLocalDevice() const;
    void showBackupProgress();
    void hideLocalProgress();
    void pauseToResume();
    void resumeToPause();
    void operationStartedWithData(const QVariantMap &progress);
    void operationEnumCompletedWithData(const QVariantMap &progress);
    void operationReceivedProgressDataWithData(const QVariantMap &data);
    void didReceiveCompleteOperationProgress(const QVariantMap &progress);
    void completedWithSummary(const QVariantMap &progress);
    void legacyData(const QVariantMap &data);
    void legacyEnd(const QVariantMap &data, const QString &state);
    void displayLocalBackupSummary(const QVariantMap &data, const QString &reason);
    void showSummary(const QString &text);
    void viewLogClicked();

    OnlineBackupHost &mHost;
    LocalBackupViewOptions mOptions;
    std::unique_ptr<LocalBackupDestinations> mDestinations;
    std::unique_ptr<FileSystemController> mTree;
    LocalTreeViewController *mSetWindow = nullptr;
    std::unique_ptr<LocalDriveUsedSpace> mUsedSpace;
    QTimer *mTimer;
    QTimer *mUsedSpaceTimer;
    QList<LocalBackupSetEntries::Entry> mEntries;
    std::function<bool()> mRemovalAnswer;

    QComboBox *mVolumesPopup;
    QPushButton *mLocationButton;
    QLabel *mBackupPath;
    LocalBackupLocationWindow *mLocationWindow;
    QPushButton *mBackupNow, *mPause, *mStop, *mChange;
    QTableWidget *mTable;
    QLabel *mEmptyLabel, *mTotalLabel, *mLockImage, *mSpaceUsed;
    QProgressBar *mSpaceSpinner;
    QWidget *mProgressBox, *mStartView;
    QWidget *mBox1, *mBox2, *mBox3, *mBox4, *mDummyView;
    QStackedWidget *mProgressSlot;
    QPushButton *mSchedule, *mRestore, *mSendReport, *mSettingsButton, *mExcludeButton, *mHelpButton;
    QLabel *mAppName;
    QList<QLabel *> mVisualHelp;
    QDialog *mExcludeWindow = nullptr;
    bool mRunningLayout = false;
    QProgressBar *mBar, *mSpinner, *mCircular;
    QPushButton *mCircularButton;
    QLabel *mPercentage, *mEstimated, *mElapsed, *mSpeed, *mFilePath, *mStatus;
    QDialog *mSummaryPanel;
    QTextEdit *mSummaryText;
    QDialog *mRemovalPanel;
    QPlainTextEdit *mRemovalText;

    QString mJobType, mFilesPathsToBeDeleted, mCurrentDestinationDrive;
    qint64 mTotalFileCount = 0;
    int mOperationStartType = 0;
    bool mBackupRunningFlag = false;
    bool mInteractiveOperation = true;
    bool mOtherClient = false;
    bool mIsPaused = false;
    bool mShouldDisplayBackupPercentage = false;
    bool mIsProgressAnimating = false;
    // A run whose end has not yet shown the tab view's refresh guide.
    bool mIsLocalBackupRunningChkForRefreshGuide = false;
    bool mIsBackupSetChange = false;
    bool mIsWifiDevice = false;
    bool mIsChangeButtonLocked = false;
    bool mShowFDAControls = false;
    bool mDiskEjected = false;
    WifiDeviceDiscovery *mDiscovery = nullptr;
    bool mFillingPopup = false;
    bool mIsCustomBtnTap = false;
};
