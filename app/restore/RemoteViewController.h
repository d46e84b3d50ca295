#pragma once

#include "app/restore/RestoreDestination.h"

#include "app/restore/RestoreRequest.h"
#include "app/restore/RestoreSnapshotSwitch.h"
#include "app/restore/RestoreTreeModel.h"
#include "app/restore/RestoresetViewController.h"
#include "app/restore/VersionViewController.h"
#include "app/views/ProgressViewController.h"
#include "app/views/QVAlertPresenter.h"
#include "app/views/RemoteViewControllerInterface.h"
#include "common/vorn/VornInfoControllers.h"
#include "common/vorn/VornSearchController.h"

#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

class AdoptAnotherComputerViewController;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSplitter;
class QTextEdit;
class QTimer;
class QTreeView;
class RestoreDeleteFlow;
class RestoreRenameFlow;
class RestoreHost;
class TrustedDeviceGate;

// The restore tab: the account's files in a check-box tree, the restore-set panel beside it, the
// destination and the Restore button, and the progress panel in their place while a restore
// runs. Every restore, whatever view starts it, goes out through startRestoreOperationWithType:
// the trusted-device check for online sources, then one "clientCoreOperation" (tag 100).
class RemoteViewController : public QWidget,
                             public RemoteViewControllerInterface,
                             public ProgressViewDelegateProtocol,
                             public RestoresetOwner,
                             public VornFolderSizeDelegate,
                             public VersionViewOwner,
                             public VornVersionHistoryDelegate,
                             public VornSearchDelegate {
    Q_OBJECT

public:
    static inline const QString kOnlineAccount = QStringLiteral("Online Account");

    RemoteViewController(RestoreHost &host, ProgressViewController *progress, QWidget *parent = nullptr);
    ~RemoteViewController() override;

    // ---- Widgets (tests read their state)
    QTreeView *outlineView() const { return mOutline; }
    RestoreTreeModel *treeModel() const { return mModel; }
    RestoresetViewController *restoresetViewController() const { return mPanel; }
    QComboBox *destinationPopup() const { return mDestination; }
    QComboBox *nickNamePopup() const { return mNickName; }
    QLineEdit *restoreDestinationField() const { return mDestinationField; }
    QPushButton *destinationButton() const { return mDestinationButton; }
    QPushButton *restoreButton() const { return mRestoreButton; }
    // The schedule button's action: with a chosen restore set, offers the scheduler's restore job
    // (at once when the user already has a restore schedule).
    void restoreSchedule();
    QPushButton *scheduleButton() const { return mScheduleButton; }
    QPushButton *refreshButton() const { return mRefreshButton; }
    QPushButton *deleteButton() const { return mDeleteFileFromServerButton; }
    QPushButton *shareButton() const { return mShareButton; }
    QLabel *statusLine() const { return mStatusLine; }
    // ---- The busy indicator and the operation label of the tree's own operations
    void startAnimation();
    void stopAnimation();
    void setOperationName(const QString &text);
    QLabel *operationLabel() const { return mOpLabel; }
    QProgressBar *busyIndicator() const { return mContinuousProgress; }
    // The header's trash button: opens the trash view; for a sister-service account it switches
    // the account's snapshots off when they are shown, else on.
    void viewTrashButton();
    // ---- Results of adopting this computer or adding it to a dedup account (one window)
    void showSuccessForAdoptingDevice(bool success, const QString &nickname);
    // The help button: the restore help page of the service's web site.
    void onlineHelp();
    QPushButton *helpButton() const { return mHelpButton; }
    void showAdoptErrorWindowWithMessage(const QString &text);
    void showLinkErrorWindowWithMessage(const QString &text);
    void showSuccessFailureBucketCreated(bool success, const QString &nickname);
    AdoptAnotherComputerViewController *adoptWindow() const { return mAdoptCompViewController; }
    // ---- The device check of a dedup account (RemoteViewControllerAdopt.cpp)
    // Lists the account's computers in the background; on the answer the device pop-up is set and
    // the tree listed (when this computer is one of them), the empty tree shown (no computers),
    // and the adopt-or-create window offered when this computer is not one of them.
    void checkForDevicesAndSHowAdoptWindowIsLoginTime(bool atSignIn) override;
    // This computer has no device of the account yet.
    bool isAdoptToComputerPromptNeeded() const;
    // The account has no computer to show: an empty tree, the controls usable.
    void noData();
    // The adopt-or-create window's Adopt: this computer takes over the account's computer.
    void adoptDevice(const QString &deviceId, const QString &nickname);
    // The name chosen after the first was taken: this computer is registered under it.
    void nicknameChosen(const QString &nickname);
    // The registration's answer: the computer-added window, another name asked for, or, with the
    // server out of reach, the add-computer failure window saying so.
    void showSuccessFailureAlertForSuccess(bool success, const QString &nickname, bool networkConnected);
    // A failed adopt or add: a failed key verification leads back to the sign-in (default key) or
    // the key entry (private key); any other failure signs the account out.
    void postActionOnAdoptOrLinkCreateFailure(const QString &error);
    // ---- Snapshots switch of a sister-service account
    void enableSnapshots();
    void disableSnapshots();
    // ---- First-use guide (three notes over the tree and its buttons) and refresh guide
    void displayGuide(bool show) override;
    void hideRemoteGuide();
    void setRemoteGuideCalledOnce(bool shown) override;
    bool remoteGuideCalledOnce() const { return mRemoteGuideCalledOnce; }
    void showHiddenVisualHelp();
    void displayRefreshGuide(bool show) override;
    void hideRefreshGuide();
    QLabel *refreshGuideImage() const { return mImgViewRefreshGuide; }
    QTimer *guideHideTimer() const { return mGuideHideTimer; }
    QTimer *olderElapsedTimer() const { return mOlderElapsedTimer; }
    // Set by every successful delete from the tree: the dedup trash view shows its refresh
    // guide once and clears it.
    bool shouldDisplayDedupTrashRfreshGuide() const { return mShouldDisplayDedupTrashRfreshGuide; }
    void setShouldDisplayDedupTrashRfreshGuide(bool value) { mShouldDisplayDedupTrashRfreshGuide = value; }
    // One tick of the older family's clock: the progress panel's elapsed time, or the clock's
    // end once the restore stopped.
    void updateBackupRestoreScreenTime();
    QTimer *refreshGuideHideTimer() const { return mRefreshGuideHideTimer; }
    // The tree menu: the trash below a folder.
    void viewTrash(TreeViewNode *node);
    QPushButton *trashButton() const { return mViewTrashButton; }
    RestoreDeleteFlow *deleteFlow() const { return mDeleteFlow; }
    // The delete button and the tree menu's delete (Yes/No first).
    void deleteFileFromServer();
    void delteFile(TreeViewNode *node);
    // The tree menu's folder size, answered in an alert.
    void getFolderSize(TreeViewNode *node);
    // What the folder-size answer shows: an alert text, or a code the view acts on (-3, -4, -5).
    // `sizeInKilobytes`: the answer of the sister service's size script.
    static QString folderSizeMessage(const QVariantMap &output, int *code, bool sizeInKilobytes = false);
    // Asks the engine to make its archive-cleanup database again.
    void RecreateArchiveCleanupDB();
    void FolderSizeCalculationDidFinishSuccessfully(QObject &operation, const QVariantMap &output) override;
    void FolderSizeCalculationDidFailWithError(const QString &message, QObject &operation) override;
    ProgressViewController *progressViewController() const { return mProgress; }
    // Takes back the progress panel a search or trash view borrowed: its place below the controls,
    // its delegate, shown while a restore runs.
    void reclaimProgressPanel();
    // ---- Rename, share link and search from the tree (RemoteViewControllerTreeOperations.cpp)
    // Opens the row's name for editing; a committed name starts the rename.
    void RenameFile(TreeViewNode *node);
    void commitRename(TreeViewNode *node, const QString &name);
    RestoreRenameFlow *renameFlow() const { return mRenameFlow; }
    // The tree menu's share of one row, and the share button's of the checked items.
    void shareFileFromMenu(TreeViewNode *node);
    void shareFile();
    // The search view searching below the row's folder.
    void searchFile(TreeViewNode *node);
    // ---- Re-indexing a local source's listing database (RemoteViewControllerReIndex.cpp)
    void reIndexLocalDisk();
    void stopReIndexing() override;
    bool isReIndexing() const { return mReIndexing; }
    // ---- Versions
    VersionViewController *versionViewController() const { return mVersionView; }
    // The tree menu's "View Previous Versions" of a file: the version panel in place of the
    // restore-set panel, filled by one version-history operation.
    void showVersionHistory(TreeViewNode *node);
    // The tree menu's folder versions: 0 most recent, 1 second, 2 third, 3 and more the older
    // ones (asked about by the menu already).
    void restoreFolderVersion(int tag, TreeViewNode *node);
    void showVersionView();
    void removeVersionView() override;
    void restoreVersionFromPanel(VersionViewController &panel) override;
    void VornVersionHistoryDidFinishSuccessfully(VornVersionHistoryController &operation,
                                                const QVariantList &versions) override;
    void VornVersionHistoryDidFailWithError(const QString &error, VornVersionHistoryController &operation) override;
    static QString folderVersionLabel(int tag);
    // The local source's look-up of a file before its versions (VornSearchDelegate).
    QString restoreDeviceId() const override { return mRestoreDeviceId; }
    void searchDidStart(VornSearchController &) override {}
    void searchDidReceiveData(const QVariantList &records, VornSearchController &operation) override;
    void searchDidFinishSuccessfully(VornSearchController &) override {}
    void searchDidFailWithError(const QString &error, VornSearchController &operation) override;
    void searchDidCancel(VornSearchController &) override {}
    QDialog *restoreSummaryPanel() const { return mSummaryPanel; }
    QTextEdit *restoreSummaryTextView() const { return mSummaryText; }
    TrustedDeviceGate *trustedDeviceGate() const { return mGate; }
    // The tree's context menu for a row (none: no row), enabled by the running state.
    QMenu *contextMenu(TreeViewNode *node, QWidget *parent);

    // ---- Set-up and listing
    // After each sign-in: the account kind's controls, the restore set and a new root listing.
    void initializers();
    void restoreInitialise() override;
    // The snapshot buttons' titles in white.
    void changeFontColor();
    QPushButton *backButton() const { return mBackButton; }
    QPushButton *changeDateBtn() const { return mChangeDateBtn; }
    void setMenuForRemoteView();
    // ---- Sources (RemoteViewControllerSources.cpp)
    // The source pop-up: "Online Account" and, for storage-service accounts, "Local Device: [volume]".
    void addDestinationsToPopupButton() override;
    // Whether a local device is offered as a source besides the online account.
    bool offersLocalSource() const;
    // Applies the source the pop-up shows: refused for a volume that is gone or during a
    // re-index of a local listing.
    void clickedDestMenu();
    // 0 online, 1 local (the volume pop-up shown); then the volume pop-up is built and applied.
    void changeRestoreSet(int tag);
    // As changeRestoreSet without touching the volume pop-up (a restore running elsewhere).
    void updateRestoreViewInProgress(int tag);
    void resetOnlieRestoreUI();
    void isOnlineRestoreTab(bool online);
    void setLocalDevicePath();
    // The local entry chosen and applied (the local tab's "Restore Now").
    void showRestoreView() override;
    // The volume pop-up from the local tab's volumes; the remembered volume chosen and written
    // to "LocalRestoreDestinationDrivePath".
    void selectLocalRestoreDestination() override;
    void clickedLocalRestoreDestMenu(int index);
    QString getLocalRestoreSourceVolume() const;
    QComboBox *localVolumePopup() const { return mLocalRestoreDestination; }
    QString selectedMenuTitle() const { return mSelectedMenuTitle; }
    bool mIsWifiDevice() const { return mIsWifiDeviceFlag; }
    void setMIsWifiDevice(bool value) { mIsWifiDeviceFlag = value; }
    bool isLocalDiskRestore() const override { return mIsLocalDiskRestore; }
    // The search field's text for the current source.
    QString searchPlaceholder() const { return mLocalizablePlaceHolder; }
    // Trash and share buttons (not in snapshot mode).
    void shouldHideButtons(bool hidden);
    void shouldDisableRestoreButton(bool disabled) { mRestoreButton->setEnabled(disabled); }
    // {"type": message type, "data": {Profile, UserName[, "changeBackupSet": "yes"]}} to the engine.
    void sendUpdateBackupSetStatusWithMessage(const QString &type);
    // One discovery probe for Wi-Fi storage devices (the local tab's finds reach here as volumes).
    void routerConnectedWifiDevices();
    // Dedup devices: {device id, nickname} pairs of the account for the device pop-up (at sign-in
    // this computer's entry is chosen).
    void setDevices(const QList<QPair<QString, QString>> &devices, bool fromLogin = false);
    void setOnlineDeviceArray(const QVariantList &devices, bool fromLogin) override;
    // Re-reads the devices of the local source's "dbpaths.xml".
    void getNickName();
    // The pop-up for the current source: the account's devices online, those of "dbpaths.xml" on a
    // local device; this computer's entry marked.
    void setNickNameMenu(bool fromLogin);
    void machineIdChanged(int index);
    QList<QPair<QString, QString>> localDiskDetailArray() const { return mLocalDiskDetailArray; }
    void RefreshRemoteView(TreeViewNode *folder);
    int restoreType() const { return mRestoreType; }
    bool isSnapShotForDedup() const override { return mIsSnapShotForDedup; }
    bool isSnapShotRestoreRunning() const override { return mIsSnapShotRestoreRunning; }
    void reloadData() override { mModel->reloadData(); }
    // Snapshot mode of dedup accounts: the calendar's OK with the chosen moment, and leaving the
    // mode (the tree is listed again when asked).
    void snapShotForDedupAction();
    void calendarOkButtonAction(const QDateTime &moment);
    void backButtonAction(bool reload) override;
    QString endDate() const { return mEndDate; }
    QLabel *snapshotLabel() const { return mSnapshotLabel; }
    QPushButton *snapshotButton() const { return mSnapshotButton; }
    int attemptsForprivateKey() const { return mKeyAttempts; }

    // ---- Backup-location mode: the tree alone in a second window, its button starting a backup
    // of the backup view. The restore button's tag is 1 while the mode lasts.
    void displayBackupLocationForRelativeBackup();
    void hideBackupLocationForRelativeBackup();
    QWidget *remoteViewWindow() const { return mRemoteViewWindow; }
    int restoreButtonTag() const { return mRestoreButtonTag; }
    // The mode keeps the controls it hid disabled whatever ends meanwhile.
    bool inBackupLocationMode() const { return mRestoreButtonTag == 1; }
    // Origin x at half the reference window's width, y at the window's own height; size kept.
    static void setPositionOfWindow(QWidget *window, QWidget *reference);

    // ---- Requests
    void RstoreFileFromServer(int tag = 0);
    void startRestoreOperationWithType(int type);
    void sendDaemonOperationDataFortype(int type);
    // `details` empty: the restore button's request.
    // False when the request did not go out (for a start, the view is back to idle and says why).
    bool sendOperationToDaemonWithDetails(const QVariantMap &details, int action);
    // False only when a stop was sent and the engine did not receive it.
    bool sendScheduleStopForUser(const QString &user);
    void restoreFileFrom(const QStringList &treePaths, const QString &destination);
    void startRestoreForDraggedFiles();
    void resetRestoreControls();
    QString restoreDestination() const;
    // For the search and trash views that start restores through this view.
    void setIsSearchRestore(bool value) { isSearchRestore = value; }
    void setIsTrashSearchRestore(bool value) { isTrashSearchRestore = value; }
    void setIsLocalSearch(bool value) { mIsLocalSearch = value; }
    void setSelectedTag(int tag) { mSelectedTag = tag; }
    int restoreOperationType() const { return mRestoreOperationType; }
    QStringList restoreFilesList() const { return mRestoreFilesList; }

    // ---- Progress
    void operationStartedWithData(const QVariantMap &progress);
    void operationEnumCompletedWithData(const QVariantMap &progress);
    void operationReceivedProgressDataWithData(const QVariantMap &operationData);
    void didReceiveCompleteOperationProgress(const QVariantMap &progress);
    void resetViewPreBackup(const QVariantMap &details);
    void resetViewPostBackup();
    void displaySummaryWithStatistics(const QVariantMap &stats);
    bool shouldDisplaySummaryForOperationWithDetails(const QVariantMap &progress) const;
    bool shouldDisplayRestorePercentage() const { return mShouldDisplayRestorePercentage; }
    qint64 totalFileCount() const { return mTotalFileCount; }
    // The session-log file of the latest dragged-out or folder-version restore ("Restore" folder of
    // the session logs, named by its start time); empty until one starts.
    QString restoreSessionFilePath() const { return mRestoreSessionFilePath; }
    bool isInteractive() const { return mIsInteractive; }
    bool isOtherClient() const { return mOtherClient; }
    void toggleProgressView(bool hidden);
    // Summary panel buttons.
    void CloseClicked();
    void LocateClicked();
    void ViewLogClicked();

    // ---- ProgressViewDelegateProtocol
    void pauseProcess(ProgressViewController *panel) override;
    void resumeProcess(ProgressViewController *panel) override;
    void stopProcess(ProgressViewController *panel) override;
    void toggleProgressView(ProgressViewController *panel, bool hidden) override;

    // ---- RestoresetOwner
    TreeViewController &restoreTree() override { return mModel->treeViewController(); }
    RestoreSetFiles::Kind restoreSetKind() const override;
    QString localRestoreSourceVolume() const override { return getLocalRestoreSourceVolume(); }
    QVAlertPresenter &restoreAlerts() override;
    bool localSourceGone() override { return localVolumeGone(); }
    void setRestoresetQueryBusy(bool busy, const QString &operation) override;
    QString restoresetDeviceId() const override { return mRestoreDeviceId; }
    QString restoresetNickName() const override { return mRestoreNickName; }
    void setRestoresetStatus(const QString &text) override;
    void saveDataToDisk() override;
    void setRestoresetShown(bool shown) override;

    // ---- RemoteViewControllerInterface
    bool isRestoreRunning() const override { return mIsRestoreRunning; }
    void setIsRestoreRunning(bool running) override { mIsRestoreRunning = running; }
    bool isTwoStepVerificationVisible() const override;
    void resetView() override;
    void setControlsStatus(bool enabled) override;
    void setIsTrashTreeViewRestoreRunning(bool value) override { isTrashTreeViewRestoreRunning = value; }
    void setMOtherClient(bool value) override { mOtherClient = value; }
    void setMIsLocalDiskRestore(bool value) override { mIsLocalDiskRestore = value; }
    void setIsInteractive(bool value) override { mIsInteractive = value; }
    void setIsOnlineRestoreRunning(bool value) override { isOnlineRestoreRunning = value; }
    void updateRestoreSet() override { mPanel->updateRestoreSet(); }
    void didReceiveOperationProgress(const QVariantMap &progress) override;
    void didReceiveOperationProgressForVersion(const QVariantMap &progress) override;
    void willStartVersionRestoreforPath(const QVariant &, const QVariant &, const QVariant &) override;
    void didFinishVersionRestoreforPath(const QVariant &, const QVariant &, const QVariant &destination,
                                        const QVariant &profile, const QVariant &operation) override;
    void didDownloadLatestVersionForFile(const QVariant &, const QVariant &) override;
    void versionRestoreDidCancel(const QVariant &) override;
    void setRestoreDestination(const QString &path) override;
    // The saved destination (or the default), its folder made when missing; the restore button
    // usable exactly when no restore runs. After sign-in, on every showing and before a restore.
    void setRestoreDestinationUI(RestoreDestination::Use use);
    void setMRestoreDeviceId(const QString &id) override { mRestoreDeviceId = id; }
    void setMRestoreNickName(const QString &name) override { mRestoreNickName = name; }
    void refresh(const QString &sender) override;
    QVariantList onlineDeviceArray() const override;
    void setOnlineSelectedIndex(int index) override;
    // The older "Progress" family: [data, state word].
    void didreceiveProgressMessage(const QVariantList &message) override;
    void stopProcess() override;
    void requestRefused(const EngineRefusal &refusal) override;

signals:
    // A restore ended (finished, failed, cancelled, or abandoned before it started): the views
    // that handed one over enable their restore buttons again.
    void restoreEnded();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class RemoteViewControllerTestAccess;
    // Gives back what the backup-location mode changed and puts the view back in its place.
    void leaveBackupLocationMode();
    // Makes the "Restore" folder of the session logs when its parent exists, zeroes the file count
    // and, with `namesFile`, names the restore's session-log file by the current time.
    void prepareRestoreSessionLog(bool namesFile);
    AdoptAnotherComputerViewController *madeAdoptWindow();
    QString thisComputerDeviceId() const;
    void accountDevicesListed(const QList<QPair<QString, QString>> &devices, const QString &error, bool atSignIn);
    // The guide notes, made once, hidden until asked for.
    void buildGuides();
    // The trash button of a sister-service account shows the snapshots state.
    void showSnapshotsState(bool enabled);
    // The running restore's pause or resume request to the engine.
    // False when the engine did not receive it.
    bool sendRestoreState(const QString &state);
    void showStopping();
    int alert(const QString &message, const QString &first = QStringLiteral("OK"), const QString &second = {},
              const QString &title = {});
    // A question of two buttons; Escape and closing the window give `harmless`.
    int ask(const QString &message, const QString &first, const QString &second, QVAlertButton harmless);
    void trace(const QString &text) const;
    RestoreRequest::Context requestContext() const;
    bool localVolumeGone();
    // Refused while a local listing database is being indexed again (an alert says so).
    bool reIndexRefused();
    void renamedInTree(const QString &oldPath, const QString &newPath);
    // `proxyFailure` is the trace line when the proxy has not passed the service's check.
    void startShare(const QList<TreeViewNode *> &nodes, const QString &proxyFailure);
    // An older-family message of the signed-in profile's own restore, not started from the web console.
    bool isOwnOlderRun(const QVariantMap &data) const;
    void startOlderElapsedTimer();
    void setSourceTitle(const QString &title);
    // The "Name" column's header: the source's image and "  My Account" or the local device.
    void setTableColumnHeader();
    void layoutHeaderButtons();
    QString destinationDriveName() const;
    void listingFailed(const QString &error);
    // The first listing asked by the sign-in answered: later listings take their usual road.
    void signInListingFinished();
    void versionListingFailed(const QString &error);
    void operationCompleted(const QVariantMap &progress, int status);
    void chooseDestination();
    void restoreSelectedTo(TreeViewNode *node);
    void updateListingTemplate();

    RestoreHost &mHost;
    QPointer<ProgressViewController> mProgress;
    RestoreTreeModel *mModel;
    RestoresetViewController *mPanel;
    VersionViewController *mVersionView;
    QPointer<VersionViewController> mVersionRestorePanel;
    QTreeView *mOutline;
    QSplitter *mSplit;
    QComboBox *mDestination;
    QComboBox *mNickName;
    QLabel *mSelectDeviceLbl;
    QLineEdit *mDestinationField;
    QPushButton *mDestinationButton;
    QPushButton *mRestoreButton;
    QPushButton *mScheduleButton;
    QPushButton *mRefreshButton;
    QPushButton *mDeleteFileFromServerButton;
    QPushButton *mSnapshotButton;
    QPushButton *mBackButton;
    QPushButton *mChangeDateBtn;
    QLabel *mSnapshotLabel;
    QLabel *mStatusLine;
    QLabel *mOpLabel;
    QProgressBar *mContinuousProgress;
    QPushButton *mViewTrashButton;
    RestoreDeleteFlow *mDeleteFlow;
    RestoreRenameFlow *mRenameFlow;
    QWidget *mControls;
    QDialog *mSummaryPanel;
    QTextEdit *mSummaryText;
    TrustedDeviceGate *mGate = nullptr;

    QComboBox *mLocalRestoreDestination;
    QRadioButton *mRadioOnline;
    QRadioButton *mRadioLocal;
    QPushButton *mShareButton;
    QPushButton *mHelpButton;
    QLabel *mRestoreLabel;
    QLabel *mRestoreDestinationLabel;
    QWidget *mRemoteViewHedder;
    // The backup-location mode's window (no parent: the view moves into it), and where the view
    // sat before, so that it goes back to the same place.
    QWidget *mRemoteViewWindow = nullptr;
    QPointer<QWidget> mHomeParent;
    int mHomeIndex = -1;
    int mRestoreButtonTag = 0;
    bool mLeavingBackupLocation = false;
    // What the mode hid, with its visibility before, so that leaving it shows only what the
    // account shows (a share button the account never has stays hidden).
    struct SavedControl {
        QPointer<QWidget> widget;
        bool visible = true;
    };
    QList<SavedControl> mBackupLocationSaved;
    bool mHomeWasCurrent = false;
    std::unique_ptr<RestoreSnapshotSwitch> mSnapshotsController;
    AdoptAnotherComputerViewController *mAdoptCompViewController = nullptr;
    QLabel *mImgView1 = nullptr;
    QLabel *mImgView2 = nullptr;
    QLabel *mImgView3 = nullptr;
    QLabel *mImgViewRefreshGuide = nullptr;
    QTimer *mGuideHideTimer = nullptr;
    // The older progress family's elapsed-time clock ("Elapsedtime" starts it).
    QTimer *mOlderElapsedTimer = nullptr;
    double mTimeElapsedSeconds = 0;
    bool mShouldDisplayDedupTrashRfreshGuide = false;
    QTimer *mRefreshGuideHideTimer = nullptr;
    bool mRemoteGuideCalledOnce = false;

    QString mListedAccount;
    QString mLocalVersionLookup; // the file whose stored identity is being looked up
    QString mSelectedMenuTitle;
    QString mLocalizablePlaceHolder;
    QList<QPair<QString, QString>> mDevices;
    QList<QPair<QString, QString>> mLocalDiskDetailArray;
    QList<QPair<QString, QString>> mShownDevices;
    int mOnlineSelectedIndex = 0;
    int mLocalSelectedIndex = 0;
    bool mIsWifiDeviceFlag = false;
    QStringList mRestoreFilesList;
    QStringList mDraggedFiles;
    QString mDragDropRestoreLocation;
    QString mRestoreDeviceId, mRestoreNickName, mEndDate;
    qint64 mTotalFileCount = 0;
    QString mRestoreSessionFilePath;
    int mRestoreType = 0;
    int mRestoreOperationType = -1;
    int mSelectedTag = 0;
    int mKeyAttempts = 0;
    bool mIsRestoreRunning = false;
    bool mOtherClient = false;
    bool mShouldDisplayRestorePercentage = false;
    bool mIsInteractive = true;
    bool isOnlineRestoreRunning = false;
    bool isSearchRestore = false;
    bool isTrashSearchRestore = false;
    bool isTrashTreeViewRestoreRunning = false;
    bool mIsDragDropRestore = false;
    bool mIsSnapShotRestoreRunning = false;
    bool mIsSnapShotForDedup = false;
    bool mIsFolderVersionRestore = false;
    bool mIsLocalDiskRestore = false;
    bool mIsLocalSearch = false;
    bool mIgnoreNextClick = false;
    bool mReIndexing = false;
    bool mReIndexAsked = false;
    // The device check listed the tree; it does not again until the user refreshes or adopts.
    bool mDeviceCheckListed = false;
};
