#pragma once

#include "common/network/OperationFollower.h"
#include "common/network/QVEngineLink.h"
#include "common/platform/CoreOperationRequest.h"
#include "app/shell/QVCloseWindow.h"
#include "app/shell/QVQuotaQuery.h"
#include "app/shell/QVSessionRecords.h"
#include "app/shell/QVSignInHandler.h"
#include "app/views/ProgressViewController.h"
#include "app/views/QVAlertPresenter.h"
#include "app/views/QVMainWindow.h"
#include "app/views/QVTabViewController.h"
#include "app/views/QVViewSet.h"

#include <utility>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

class DistributedNotificationCenter;
class QVMainController;
class QVCloseWindow;
class QVCloseWindowHost;
class QVFormRequest;
class QVQuotaLine;

class QVSyncAccount;
class QVSyncAccountHost;
class QVAccountDevices;
class QVServerDatabaseType;
class QVSessionActiveWatch;
class QVWifi;

// The Online Backup tab built in place of its placeholder: the sidebar page, the online backup
// view and the backup-type container.
struct QVBackupTabParts {
    QWidget *page = nullptr;
    BackupViewControllerInterface *backup = nullptr;
    DedupBackupContainerViewControllerInterface *container = nullptr;
    // The set panes and the exclusions view, when the tab builds them.
    BackupsetViewControllerInterface *backupset = nullptr;
    BackupsetViewControllerInterface *networkDriveBackupset = nullptr;
    ExcludeViewControllerInterface *exclude = nullptr;
};
using QVBackupTabFactory = std::function<QVBackupTabParts(QVMainController &, ProgressViewController *progress)>;

// The restore tab built in place of its placeholder: the sidebar page and the restore view.
struct QVRestoreTabParts {
    QWidget *page = nullptr;
    RemoteViewControllerInterface *restore = nullptr;
    // Cancels the delete the tab runs, if any.
    std::function<void()> cancelAccountDelete;
};
using QVRestoreTabFactory = std::function<QVRestoreTabParts(QVMainController &, ProgressViewController *progress)>;
// The local backup tab built in place of its placeholder: its sidebar page and its view.
struct QVLocalTabParts {
    QWidget *page = nullptr;
    LocalBackupViewControllerInterface *local = nullptr;
};
using QVLocalTabFactory = std::function<QVLocalTabParts(QVMainController &)>;

// The settings and scheduler tabs built in place of their placeholders.
struct QVSettingsTabParts {
    QWidget *page = nullptr;
    SettingsViewControllerInterface *settings = nullptr;
    // Its bandwidth and advanced sections, as the shell reloads them.
    PreferenceLoaderInterface *network = nullptr;
    PreferenceLoaderInterface *advance = nullptr;
};
struct QVSchedulerTabParts {
    QWidget *page = nullptr;
    SchedulerControllerInterface *scheduler = nullptr;
};
using QVSettingsTabFactory = std::function<QVSettingsTabParts(QVMainController &)>;
using QVSchedulerTabFactory = std::function<QVSchedulerTabParts(QVMainController &)>;

// The sync tab built in place of its placeholder: the page, the view the shell drives and the
// calls of the sync flow it answers.
struct QVSyncTabParts {
    QWidget *page = nullptr;
    SyncViewControllerInterface *sync = nullptr;
    QVSyncAccountHost *host = nullptr;
};
using QVSyncTabFactory = std::function<QVSyncTabParts(QVMainController &)>;

// A page of the account's lists (search, trash, dedup trash) and what it does after each sign-in.
struct QVListPageParts {
    QWidget *page = nullptr;
    std::function<void()> didSignIn;
    // A search the sidebar's field asks of the page: the key, the root ("" for the local disk)
    // and whether the local disk is searched.
    std::function<void(const QString &key, const QString &root, bool localDisk)> search;
    // A new local destination: the page starts afresh, and a local search shows the location.
    std::function<void()> afterDisconnect;
    std::function<void(const QString &destination)> showLocalLocation;
    // The chosen local destination was unmounted: a running search of the account is cancelled.
    std::function<void()> destinationEjected{};
};
using QVListPageFactory = std::function<QVListPageParts(QVMainController &)>;

// What the controller takes from its surroundings; tests change these.
struct QVMainControllerOptions {
    std::function<bool()> isRoot;         // empty: the effective user is root
    std::function<void(int)> exitProcess; // empty: ends the process
    std::function<void()> launchMonitor;  // empty: starts the monitor program
    std::function<void()> relaunch;       // empty: starts this program again and quits
    // Starts a helper command without waiting for it; empty: QProcess::startDetached.
    std::function<void(const QString &program, const QStringList &arguments)> runDetached;
    uid_t expectedPortFileOwner = 0;           // the engine's user
    QVEngineLink::Scheduler reconnectSchedule; // empty: timers
    bool useSystemBus = true;                  // logind and NetworkManager
    QString routeTablePath = QStringLiteral("/proc/net/route");
    // The system version gate of the protected-folder access checks: Linux has no such permission,
    // so it stays off there; tests turn it on.
    bool fullDiskAccessGate = false;
    // Whether this program may read protected folders; empty: yes (no such permission on Linux).
    std::function<bool()> hasFullDiskAccess;
    // Milliseconds since the epoch; empty: the system clock.
    std::function<qint64()> clock;
    // The joined Wi-Fi network's name (null: none known); empty: NetworkManager's answer.
    std::function<QString()> wifiName;
    // Builds the Online Backup tab; empty: a placeholder page.
    QVBackupTabFactory backupTab;
    // Builds the restore tab; empty: a placeholder page.
    QVRestoreTabFactory restoreTab;
    // Builds the local backup tab; empty: a placeholder page.
    QVLocalTabFactory localTab;
    // Build the settings and scheduler tabs; empty: placeholder pages.
    QVSettingsTabFactory settingsTab;
    QVSchedulerTabFactory schedulerTab;
    // Opens a web page in the browser; empty: the desktop's handler.
    std::function<void(const QUrl &)> openURL;
    // Runs work on the main thread after a delay (ms); empty: a single-shot timer.
    std::function<void(int, std::function<void()>)> later;
    // Build the search, trash and dedup trash pages (after the restore tab); empty: placeholders.
    QVListPageFactory searchView;
    QVListPageFactory trashView;
    QVListPageFactory dedupTrashView;
    // Builds the sync tab; empty: a placeholder page.
    QVSyncTabFactory syncTab;
    // The monitor's notices; empty: one on the session bus when useSystemBus is on, else none.
    DistributedNotificationCenter *notifications = nullptr;
};

// The windowed application's one controller: it starts the application, owns the main window,
// the sidebar and the views, keeps the link to the engine and turns the engine's messages into
// actions on the views.
class QVMainController : public QObject, public QVMainWindowDelegate {
    Q_OBJECT

public:
    // Job names of "operationProgress" by operationDetailedType (0-11).
    static const QStringList &jobNames();

    explicit QVMainController(QVMainControllerOptions options = {}, QObject *parent = nullptr);
    ~QVMainController() override;

    // Start-up. False when the process runs as root: the trace is written and exitProcess(0)
    // called before any file is touched.
    bool awakeFromNib();
    // The desktop's appearance changed: the views apply their look again.
    void darkModeChanged();
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The views: placeholders until their own classes exist; tests put recording ones in.
    void setViews(const QVViewSet &views) { mViews = views; }
    const QVViewSet &views() const { return mViews; }
    void setSignInHandler(QVSignInHandler *handler) { mSignIn = handler; }
    QVSignInHandler *mLoginViewController() const { return mSignIn; }
    void setAlertPresenter(QVAlertPresenter *presenter) { mAlertPresenter = presenter; }
    QVAlertPresenter &alertPresenter();

    QVMainWindow *mainWindow() const { return mMainWindow.get(); }
    QVTabViewController *mTabViewController() const { return mTabView; }
    // The sidebar's page of a title (the pages the options made), or null.
    QWidget *listPage(const QString &title) const { return mPages.value(title); }
    ProgressViewController *backupProgressView() const { return mBackupProgress; }
    ProgressViewController *restoreProgressView() const { return mRestoreProgress; }

    // Sidebar and sign-in panel.
    void setLoginWindow();
    // The logs view in place of the sign-in panel and the pages ("ViewLogsInQuarvel" asked for it).
    void showLogsView();
    void setTabViewControllerItems(bool hidden);
    void setEnableViews(bool enabled);
    // Called by the sign-in window.
    void loginSuccessfulWithDetails(const QVariantMap &userDetails, const QVariantMap &accountDetails);
    void loginFailed();
    // Account checks during sign-in that need the floating panel.
    void willNeedToConfigureAccountForUser(const QString &user);
    void configureAccountFailed(const QString &reason, const QString &user);
    void willAcceptPrivatekeyForUser(const QString &user);
    // Two-step verification when this computer is not trusted for the account.
    void showTwoStepVerificationWindow();

    // The settings panes after sign-in; ten seconds later the console is brought up to date.
    void reloadPreferences();
    void reloadRemoteDetailsClient();
    void sendval();
    void stopSchduleTimer();
    const QVariantMap &loggedInUserDetails() const { return mUserDetails; }

    // The engine link.
    void connectToDaemon();
    bool sendData(const QVariantMap &message, int tag);
    void updateDetailsServer(const QString &channelType);
    void sendLogReportDetailsToDaemonWithDetails(const QVariantMap &details);
    // Queues the account for the engine's background database updater; a "bckp" or "dscn"
    // request without a set takes the online backup view's set.
    void notifyDaemonWithOpCode(const QString &opCode, const std::optional<QStringList> &backupSet);
    bool sendDataToDaemonForCoreOperationWithDetails(CoreOperationRequest request);
    void profileSwitchHandle();
    // Shows the main window (sign-in or views) over the others.
    void bringWindowForward();
    // A later launch of the application asked this one: its window comes forward.
    void openRequestedByLaterLaunch(const QStringList &arguments);
    // The session stopped being the active one: remember who was at the console.
    void loginWindow();
    // Log-out or power-off: stop this profile's interactive work that the engine runs.
    void profileLogut();
    QVEngineLink *TCPwithDaemon() const { return mLink.get(); }
    bool connected() const { return mConnected; }
    bool daemonRestarted() const { return mDaemonRestarted; }

    // Dispatch of the engine's messages.
    void didReceiveIPCMessage(const QVariantList &message);
    void didReceiveIPCMessageOperationForProgress(const QVariantMap &progress);
    void updateClientUI(const QVariantMap &change);
    void updateFileCountUI(const QVariantMap &counts);
    void performLogoutOnComputerDelete();
    void performLogoutOnComputerDeleteWithIPCMessage(bool local);
    // The service answered that it does not know this computer's device (another computer
    // adopted it): the signed-in account's work and console channels stop and it is signed out.
    void logoutOnMachineAdopt();
    void ArchiveCleanupDBRecreationComplete(bool success);
    void ShowAlertForEncryptionVerification();
    void showAlertForBackupUnderway();
    void removeJob(const QString &jobName);
    void launchMonitor();
    // The local-backup destination: the local tab's volume, its "DestinationDriveSelected", the
    // location shown for it, and the destination chosen at sign-in shown in the views.
    QString currentDestinationDrive() const;
    void destinationDriveDidChange(const QVariantMap &userInfo);
    void changeBackupPathLableWithPath(const QString &path);
    void showDestinationAtSignIn(const QString &destination);
    // A sign-in after a sign-out: the restore view and the list pages drop what they held for
    // the account before.
    void changeUserObject();
    bool isDiskEjectedWhileBackupIsInprogress() const { return mIsDiskEjectedWhileBackupIsInprogress; }
    void setMIsDiskEjectedWhileBackupIsInprogress(bool ejected) { mIsDiskEjectedWhileBackupIsInprogress = ejected; }
    // The chosen local destination was unmounted: the search view cancels its running search.
    void cancelSearchOnDestinationEjected()
    {
        if (mSearchPageDestinationEjected)
            mSearchPageDestinationEjected();
    }
    // The monitor runs for this user.
    static bool isMonitorRunning();
    void checkFoBackupsetLock();

    const QStringList &currentProcess() const { return mCurrentProcess; }
    const QMap<QString, QString> &operationTypeDict() const { return mOperationTypeDict; }
    QString LoggedInprofileName() const { return mLoggedInProfileName; }
    QString profileNameBeforeLockingScreen() const { return mProfileNameBeforeLockingScreen; }
    bool isLoginCompleted() const { return mIsLoginCompleted; }
    // The sign-in's set-up moved network-drive paths out of the online set (dedup servers).
    bool isNetworkDriveDataSeprated() const { return mIsNetworkDriveDataSeprated; }
    bool isEncyptionVerificationFailed() const { return mIsEncryptionVerificationFailed; }
    bool isSuperAccount() const { return mIsSuperAccount; }
    // A re-index of a device's listing runs.
    bool isReIndexInProgress() const { return mIsReIndexInProgress; }
    void setIsReIndexInProgress(bool value) { mIsReIndexInProgress = value; }
    // The folder the trash page lists below when it is next shown (the restore tree's "View Trash").
    void setTrashRoot(const QString &root) { mTrashRoot = root; }
    QString takeTrashRoot() { return std::exchange(mTrashRoot, QString()); }
    void setIsSuperAccount(bool value) { mIsSuperAccount = value; }
    // The signed-in account's name.
    QString accountName() const;

    // QVMainWindowDelegate
    void hideDisconnectView() override;
    void hideVisualHelp(const QPoint &windowPosition) override;
    // The first sign-in's guide: the sidebar's help button and, when asked for, the local backup
    // tab's help images; hiding it hides both.
    void displayGuide(bool show);
    void setShouldShowLocalVisualHelp(bool show) { mShouldShowLocalVisualHelp = show; }
    bool shouldShowLocalVisualHelp() const { return mShouldShowLocalVisualHelp; }
    void hideDisableSyncButton() override {}
    void hideEnableAllScheduleJobsButton() override;
    void windowDidMove() override;
    void windowDidResize() override;
    // Closing the window (QVMainControllerClose.cpp): questions, stops, then the application ends.
    bool windowShouldClose() override;
    QVCloseWindow *closeWindow();

    // Puts the views into the sidebar in the order the account kind asks for: the sync view
    // only for storage-service accounts outside a private cloud (first for plan type 1), the
    // dedup trash for dedup accounts and accounts whose server keeps the new database.
    void arrangeSidebar();
    // The sidebar after sign-in, and again once the server's database kind is known.
    void refreshViewForPrivateCloud();
    void resetTrashviewBasedOnAccountType();
    // Asks the transfer engine which database the account's server keeps; the sidebar is
    // rebuilt on the main thread when it answers, whatever the answer.
    void fetchServerDBTypeForVornUserWithDetails(const QVariantMap &details);
    // A dedup account's computers, asked of the engine at sign-in, go to the restore view's device
    // list (marked as fetched at sign-in).
    void fetchAccountDevices();
    // The application quits: the engine stops this profile's size calculation and a running
    // re-index of the listing database is stopped.
    void applicationWillTerminate();
    // Asks the engine to measure the items of the online and local sets again, so their Total Size
    // follows files changed since: when the user comes back to the application and when a backup
    // tab is opened, only while signed in.
    void requestSetSizes();
    // The joined Wi-Fi network changed (NetworkManager's active access point): the local backup
    // view swaps the old network's storage device for the new one's.
    void serializeNotification();
    // The sync account's details were written: the file-manager plug-in request, traced only.
    void InjectFinderPluginAfterDelay();
    QString currentSSID() const { return mCurrentSSID; }

    // Access to protected folders (FullDiskAccess.cpp): checked at the end of each sign-in; the
    // guide window polls the engine every few seconds until both sides have access or 300 s have
    // passed since the sign-in.
    bool isQuarvelFullDiskAccess() const;
    bool isFullDiskAccessGateOn() const { return mOptions.fullDiskAccessGate; }
    void shouldCheckFullDiskAccess();
    void startFullDiskTimer(int seconds);
    void stopFullDiskTimer();
    void sendFullDiskAccess();
    void checkDaemonFullDiskAccess(const QVariantMap &data);
    // The monitor asks for the full-disk-access guide: shown again and the window brought forward.
    void showFDA();
    // Starts the poll's time limit (at sign-in).
    void startFullDiskAccessLimit();
    // The end of a sign-in: the guide may show again, the poll's limit counts from now and the
    // access is checked.
    void checkFullDiskAccessAtSignIn();
    QTimer *fullDiskAccessTimer() const { return mFullDiskAccessTimer; }
    bool hasFullDiskAccessLimit() const { return mMaxLimitForFDATimer >= 0; }
    // Whether the sidebar's trash entry is the dedup trash and whether it holds a sync view.
    bool sidebarShowsDedupTrash() const { return mSidebarDedupTrash; }
    bool sidebarHasSyncView() const { return mSidebarHasSync; }
    // The language order for a code ("fr", "de", "es", else English first), stored as the
    // application's "AppleLanguages".
    static QStringList languageOrder(const QString &code);
    void changeSystemLanguage(const QString &code);
    // A language request for this session's console user (a key of `userInfo`): the order is
    // stored and the application starts again in it.
    void changeLanguage(const QVariantMap &userInfo);
    // Starts this program again and ends this instance (QVMainControllerOptions::relaunch).
    void relaunchApplication();

    // The quota line (QVMainControllerQuota.cpp). At sign-in the details' sizes (bytes) are
    // stored and a new line is made for the account; an rsync account's line is loaded (or
    // recalculated) and refreshed every 30 s.
    void setUpQuotaAtSignIn(const QVariantMap &signInDetails);
    QTimer *rsyncQuotaTimer() const { return updateRsyncQuotaTimer; }
    void stopRsyncQuotaTimer();
    // The periodic quota recalculation of storage-service accounts, when one was set up.
    void stopcalQuotaTimer();
    // The rsync account's recalculation request; its answer goes to the quota line.
    void callRsyncQuotaCalcultaion();
    static QUrl rsyncQuotaURL();
    QVFormRequest *rsyncQuotaCaller() const { return mRsyncQuotaCaller.get(); }
    // The listing details file of the account ("LDBDetailsFilePath"); a value is written only
    // into a file that exists.
    QVariant ldbDetailForKey(const QString &key) const;
    void setLDBDetail(const QVariant &value, const QString &key);
    // The stored (or given) quota in MB handed to the sidebar as bytes; nothing without a total.
    void updateQuotaUIWithInfo(const QVariantMap &quota = {});
    // After the listing database took a batch (any thread): the used size from the listing.
    void updateQuotaAfterBackupUsingLDB();
    // The sidebar's bar reached 100 %: the alert once per run (the monitor's notice on a thin
    // client); "Upgrade" asks for the upgrade page.
    void displayQuotaExceedMessage();
    void setshouldDisplayQuotaMessageOnce(bool value);
    bool isPeronalUser() const;
    bool isBusinessUser() const;
    void upgrade();
    static QUrl upgradePage(const QString &token, bool isVorn);

    // The end of an operation (QVMainControllerSessions.cpp): first the upload entry (not for
    // local operations) with "BackupTime.txt", "FileCountInfo.plist" and, for a storage-service
    // "Backup" with files, the dashboard summary; then the day's record.
    void sessionLogsUploadWithOperationsDetails(const QVariantMap &summary);
    void sendSessionLogInformationWithOperation(const QString &operation, qint64 totalFileCount,
                                                qint64 syncFileCount, const QString &sessionLogFilePath,
                                                const QString &duration, bool isDisplayMinusInsteadOfZero);
    void sessionLogInformation(const QVariantMap &summary);
    // The operation's code in the day records ("Backup" 1 ... "Local Delete" 16; empty otherwise).
    QString operationType(const QString &operation) const;
    // True on a 24-hour clock.
    static bool getTimeFormat();
    // The session log of the last upload entry, or "No File".
    QString onlineLogSessionFiles() const { return mOnlineLogSessionFiles; }
    // The account's computer name without its "_MAC" ending: the upload folder's name.
    QString computerNameForSessions() const;

    // The sync account (QVMainControllerSync.cpp), made for the signed-in account; the sync tab
    // installs itself to hear the flow's outcome.
    QVSyncAccount *syncAccount();
    void setSyncTab(QVSyncAccountHost *tab) { mSyncTab = tab; }
    QVSyncAccountHost *syncTab() const { return mSyncTab; }
    // After a storage-service sign-in: the sync sign-in from the start of its flow.
    void performSyncLoginAfterSignIn();
    void performSyncLogin();
    void createSyncUser();
    QString syncContainerPathForUser(const QString &accountName, const QString &location = QString());
    void openSyncFolder();
    // Puts the bundle's "ReadMe.txt" into the sync folder (an existing one is kept); with the file
    // manager's restart marker present, shows that marker's folder.
    void copySyncHelpFile();
    // The scheduler tab removes the account's schedules: this user's (a running one is stopped
    // first), or every profile's once another installation adopted this computer.
    void deleteScheduledJobsForUser(const QString &accountName);
    void removeAllScheduledJobsForAdoptedComputer(const QString &accountName);
    // A storage-service quota query (command type "" asks live, "FromFile" the quota file); its
    // answer reaches the sidebar's quota line. A private cloud asks the storage service's page.
    void calQuota(const QString &commandType);
    // The transfer engine's quota query alone: the sidebar keeps its figures until it answers.
    void VornQuotaCall(const QString &commandType);
    QVQuotaQuery *quotaQuery() const { return mQuotaQuery.get(); }
    // The quota through the account service's user-details script, unless that query still runs.
    void CGIQUotaCall();
    QVQuotaQuery *cgiQuotaQuery() const { return mCGIQuotaQuery.get(); }
    // Forwards of other views: the restore view back from a snapshot and shown again, the sync
    // view off after this computer was adopted, the backup container's choice shown again.
    void reloadRemoteView();
    // The sync view as if its sidebar item was clicked.
    void displaySyncView();
    // What changed the account is listed in the restore view now, or when its page is next shown
    // when a restore is using the tree.
    void refreshRestoreOnlineView();
    void stopSyncOnMachineAdopt();
    void resetBackupFrame();
    // Starts a helper command without waiting (QVMainControllerOptions::runDetached).
    void runDetached(const QString &program, const QStringList &arguments);
    // Opens a web page or folder (QVMainControllerOptions::openURL).
    void openURL(const QUrl &url);

    // The sidebar's controls (QVMainControllerSidebarActions.cpp): a search of the typed text on
    // the search page, sign-out, the monitor's session logs and the selected view's help page.
    void searchFromSidebar(const QString &text);
    void signOutFromSidebar();
    // The service reported the signed-in account cancelled (a cleanup's delete, a restore's
    // look-up): the user is signed out as by the account button.
    void performLogOutOnAccountCancel();
    // Quitting: a delete the restore tab still runs is cancelled.
    void cancelAccountDelete();
    void viewLogs();
    void onlineHelpForSelectedView();

private slots:
    void accessPointPropertiesChanged(const QString &interfaceName, const QVariantMap &changed,
                                      const QStringList &invalidated);

private:
    friend class QVMainControllerTestAccess;
    // The monitor's requests: the full-disk-access guide and a language switch.
    void observeMonitorNotices();
    void buildViews();
    // Fresh listing updaters for the signed-in account, sending through the controller; the
    // local one only for a known destination.
    void makeListingUpdaters();
    void makeLocalListingUpdater();
    void connectSidebarControls();
    // Leaving the Settings tab with unsaved changes asks whether to save them.
    void leaveSettingsTab();
    void saveWindowFrame();
    void saveFrameAndLayOut();
    void restoreWindowFrame();
    void linkConnected();
    void watchAccessPoints();
    void linkDropped();
    bool isDisconnected() const;
    bool isForAccount(const QVariant &name) const;
    void trace(const QString &text) const;
    void requestRefused(const EngineRefusal &refusal);
    void scanningStatus(const QVariantMap &data);
    void archiveCleanupStatus(const QVariantList &message);
    void versionRestore(const QVariantList &message);
    void progressOfOtherClient(const QVariantList &message);
    void settingsChannel(const QVariantMap &change);
    // Installs the console's copy of the settings as the application's preferences; false when
    // there is none.
    bool installConsoleSettings();
    void propagatedChange(const QVariantMap &change);
    void refreshLocks();
    void replaceLocalBackupSetFromTemporary();
    QString userFolder() const;
    void unloadAgentAndPluginDurinInstall();

    QVMainControllerOptions mOptions;
    QVViewSet mViews;
    QVSignInHandler *mSignIn = nullptr;
    QVAlertPresenter *mAlertPresenter = nullptr;
    std::unique_ptr<QVMessageBoxPresenter> mDefaultPresenter;
    std::unique_ptr<QVMainWindow> mMainWindow;
    QPointer<QVTabViewController> mTabView;
    QPointer<ProgressViewController> mBackupProgress;
    QPointer<ProgressViewController> mRestoreProgress;
    std::function<void()> mCancelAccountDelete;
    std::unique_ptr<QVEngineLink> mLink;
    QVSessionActiveWatch *mSessionWatch = nullptr;
    std::unique_ptr<QVWifi> mQVWifi;
    QTimer *mFrameSaveTimer = nullptr;
    QMap<QString, QWidget *> mPages;
    QPointer<QWidget> mDedupTrashPage;
    QList<std::function<void()>> mListPageSignIns;
    // The search page's search, when the page has one.
    std::function<void(const QString &, const QString &, bool)> mSearchPageSearch;
    // Each list page (search, trash, dedup trash) starting afresh for a new destination.
    QList<std::function<void()>> mListPagesAfterDisconnect;
    std::function<void(const QString &)> mSearchPageLocation;
    std::function<void()> mSearchPageDestinationEjected;
    QPointer<QTimer> mFullDiskAccessTimer;
    qint64 mMaxLimitForFDATimer = -1;
    std::unique_ptr<QVServerDatabaseType> mServerDatabaseType;
    std::unique_ptr<QVAccountDevices> mAccountDevices;
    bool mSidebarDedupTrash = false;
    bool mSidebarHasSync = false;
    QPointer<QWidget> mLogsView;
    QPointer<QWidget> mLoginPlaceholder;

    QStringList mCurrentProcess;
    // The runs this application started or follows, told apart by the ids the frames carry.
    OperationFollower mFollower;
    QMap<QString, QString> mOperationTypeDict;
    QVariantMap mUserDetails;
    QVariantMap mAccountDetails;
    QString mLoggedInProfileName;
    QString mProfileNameBeforeLockingScreen;
    QString mCurrentSSID;
    bool mConnected = false;
    bool mDaemonRestarted = false;
    bool mResetUICalledOnce = false;
    bool mIsFirstLogin = true;
    bool mIsLoginCompleted = false;
    bool mShouldShowLocalVisualHelp = false;
    bool mIsEncryptionVerificationFailed = false;
    bool mIsSuperAccount = false;
    bool mIsThinClient = false;
    bool mWifiDefault = false;
    bool mIsJobInProgress = false;
    bool mBackupOrRestoreOperationIsActive = false;
    bool mIsDiskEjectedWhileBackupIsInprogress = false;
    bool mIsPvtKeyValidatedcalledOnce = false;
    bool mIsNetworkDriveDataSeprated = false;
    bool mIsReIndexInProgress = false;
    QString mTrashRoot;
    std::unique_ptr<QVCloseWindowHost> mCloseHost;
    QVSessionRecords::Context sessionRecordContext(const QString &operation) const;
    QString mOnlineLogSessionFiles = QStringLiteral("No File");
    std::unique_ptr<QVSyncAccountHost> mSyncHost;
    std::unique_ptr<QVSyncAccount> mSyncAccount;
    QString mSyncAccountName;
    QVSyncAccountHost *mSyncTab = nullptr;
    std::unique_ptr<QVQuotaLine> mQuotaLine;
    std::unique_ptr<QVFormRequest> mRsyncQuotaCaller;
    std::unique_ptr<QVQuotaQuery> mQuotaQuery;
    std::unique_ptr<QVQuotaQuery> mCGIQuotaQuery;
    // A quota query's answer and failure go to the sidebar.
    void answerToSidebar(QVQuotaQuery::Options &options);
    std::unique_ptr<QVFormRequest> getAccessTokenConnection;
    QPointer<QTimer> updateRsyncQuotaTimer;
    QPointer<QTimer> mCalQuotaTimer;
    QPointer<QVCloseWindow> mCloseWindow;
};
