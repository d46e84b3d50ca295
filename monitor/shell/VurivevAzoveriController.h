#pragma once

#include "common/network/QVEngineLink.h"
#include "common/platform/ApplicationFileCodes.h"
#include "common/platform/CoreOperationRequest.h"
#include "common/platform/LinkMessageCodes.h"

#include <QHash>
#include <QImage>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <sys/types.h>
#include <thread>

class DesktopNotifier;
class DistributedNotificationCenter;
class MessageSendingModule;
class MessageSendingModuleDelegate;
class MonitorAlerts;
class MonitorProgressWindow;
class OperationEndNotes;
struct MonitorQuotaRun;
class MonitorSchedulerWindow;
class MonitorStatusItem;
class MonitorTargetOpener;
class PushNoteController;
class QAction;
class QTimer;
class QVTrayPopOverController;
class QMenu;
class MenuIconAnimation;

// What the monitor takes from outside, so tests can run it whole: the desktop's pieces (status
// item, opener, alerts, session-bus notifications), the scheduler window, the engine link's
// timing, and the process-wide acts (quitting, relaunching, listing processes).
struct MonitorOptions {
    MonitorStatusItem *statusItem = nullptr;
    MonitorTargetOpener *opener = nullptr;
    MonitorAlerts *alerts = nullptr;
    DistributedNotificationCenter *notifications = nullptr;
    MonitorSchedulerWindow *scheduler = nullptr;
    uid_t portFileOwner = 0; // the root engine's
    QVEngineLink::Scheduler linkSchedule;
    std::function<QStringList()> runningProcesses;
    std::function<bool(const QString &program, const QStringList &arguments)> startDetached;
    std::function<void(int status)> exit;
    QString autostartFolder;
    QString executablePath;
    QString consoleUser; // empty: the console user of the session
    bool thinClient = false;
    // Sends a message to the sync helper [payload, code]; empty: the messaging module, made when
    // sync is set up, in `syncPortFolder` (empty: the user's runtime folder).
    std::function<void(const QVariant &payload, int code)> sendToSyncHelper;
    QString syncPortFolder;
    // The desktop's notification service: push notes and the status item's one-line messages.
    // None: they are only traced.
    DesktopNotifier *desktopNotes = nullptr;
    // The first call for the daily notification after sign-in.
    int firstNotificationDelayMs = 30 * 1000;
    // Runs the transfer engine for the quota; empty: QVCommandExcecuter with the configured engine.
    QString quotaEnginePath;
};

// The monitor's one controller: start-up and sign-in state, the engine link and the dispatch of
// the engine's and the sync helper's messages, the status menu and the control of work, and the
// status item's icon and tooltip. Spread over files by concern (...Link, ...Menu, ...Icon).
class VurivevAzoveriController : public QObject {
    Q_OBJECT

public:
    enum MenuTag {
        TagAccountType = 100,
        TagAccountType2 = 101,
        TagAccountType3 = 102,
        TagCurrentUser = 111,
        TagWebFiles = 212,
        TagWebAccess = 310,
        TagContinuousProtection = 320,
        TagShowProgress = 335,
        TagNibItem = 400,
        TagScheduler = 2013,
        TagSyncMenu = 9165,
        TagSchedulerNib = 9112013,
        TagPauseResume = 9122013,
        TagStopSchedule = 9132013,
        TagDisableAll = 9142013,
    };
    enum class Source { Engine, SyncHelper };

    static constexpr int kPeriodicCheckMs = 10000;

    explicit VurivevAzoveriController(MonitorOptions options, QObject *parent = nullptr);
    ~VurivevAzoveriController() override;

    // --- start-up and sign-in state
    void awakeFromNib();
    QStringList startupTrace() const { return mStartupSteps; }
    QString pathForApplicationFile(int code) const;
    static QString applicationName();
    static bool isQuarvelApplication() { return true; }
    void enablePreferences();
    void disablePreferences();
    // `fromMenu`: a menu item asked, so the user is asked first.
    void onLogout(bool fromMenu);
    void launchApplication();
    void quitMonitor();
    bool changeSystemLanguage(const QString &code);
    static QStringList languagesForCode(const QString &code);
    bool isVornUser(const QString &account) const;
    bool isDisconnnectedUser(const QString &account) const;
    // An account is signed in: its sign-in details are there and it has not signed out since (the
    // application keeps the details of the last sign-in after a sign-out and marks the sign-out).
    bool isSignedIn() const;
    void handleLaunchRequestFile();
    void manageLaunchOnStartup();
    QString loggedInProfile() const { return mLoggedInProfile; }
    QVariantMap userDetails() const { return mUserDetails; }
    QString quarvelUsername() const;
    // Whether the engine's running jobs hold an online or local backup of the signed-in account
    // (the first such job ends the look); nothing is changed.
    bool checkToDisableMpc() const;
    // Start-up: an older release's preferences file moves to the account's own file once; the
    // step's trace text.
    QString copyOldPreferences() const;

    // --- engine link and dispatch
    void connectToDaemon();
    QVEngineLink *engineLink() const { return mLink.get(); }
    void sendData(const QVariantMap &message, int tag = 0);
    void didReceiveIPCMessage(const QVariantList &message, Source source);
    static int messageEnum(const QString &type);
    QString GetMessageforID(const QString &identifiers) const;
    void setInProgressList(const QStringList &kinds) { mInProgress = kinds; }
    QString sessionLogScheduledBackup() const { return mSessionLogScheduledBackup; }
    // Opens the session log the engine's last desktop notification named with its default
    // application (the status window's log button); nothing without one.
    void openLogfile();
    void writeSyncStatusForScheduler(const QString &text);
    void updateMonitorMenu();
    bool isSchedulePaused() const { return mIsSchedulePaused; }
    bool isSyncQuotaFull() const { return mIsSyncQuotaFull; }
    void setSyncEnabled(bool enabled) { mIsSyncEnabled = enabled; }

    // --- menus and control of work
    QMenu *mainMenu() const { return mZpMenu; }
    QMenu *signInMenu() const { return mSignInMenu; }
    QMenu *schedulerSubMenu() const { return mSchedulerSubMenu; }
    QAction *itemWithTag(int tag) const;
    void menuWillOpen();
    void menuNeedsUpdate();
    void setMenuItems(bool hide);
    void enableDisableManageSubMenus();
    void showAccountTypeItems();
    void pauseResume(QAction *sender);
    void statusIconClicked();
    bool shouldExecuteBackup();
    void backupNow();
    void cancelBackup();
    void cancelBackupFromSubmenu();
    void removeAllSchedules(QAction *sender);
    void showProgress();
    void manageSchedules();
    // Opens the schedules when the account's failure record asks for them (and clears the ask).
    void displayScheduleDetails();
    void changePermission();
    void triggerCutOffBackup(const QDateTime &now);
    bool isBackupInProgress() const;
    bool isAnyOperationRunningForUser(const QString &account) const;
    QString getBandwidthThrottleVale() const;
    QString getCurrentBandwidthThrottleValeKey() const;
    void sendDataToDaemonForCoreOperation(CoreOperationRequest::Action action);

    // --- scheduled-job progress window
    MonitorProgressWindow *progressWindow() const { return mProgressWindow.get(); }
    void reSetSchedulerProgressWindow();
    void showOngoingProgress();
    void showSchedulerProgress();
    // `tag` 1: pause the scheduled job; any other: resume it.
    void SCpauseresume(int tag);
    void pauseToResume();
    void resumeToPause();
    void isBackupRunningOrPaused();
    void SCstop();
    static bool applicationIsOnTheDarkSide();
    // The appearance changed: the progress window's buttons take its colours.
    void darkModeChanged();
    // The desktop's colour scheme changed to `scheme` (the portal's "color-scheme" number).
    void colorSchemeChanged(int scheme);
    bool isDarkModeEnabled() const { return mIsDarkModeEnabled; }
    // Set by the progress handler while a scheduled job runs and once its progress has begun.
    void setScheduleBackupRunning(bool running) { mScheduleBackupRunning = running; }
    bool isScheduleBackupRunning() const { return mScheduleBackupRunning; }
    void setProgressStarted(bool started) { mProgressStarted = started; }
    // Every "operationProgress" message of the engine: followed for the scheduled job's account.
    void didReceiveIPCMessageOperationForProgress(const QVariantMap &message);
    bool isRestoreShown() const { return mRestore; }
    bool isProgressAnimating() const { return mIsProgressAnimating; }

    // --- continuous-protection item
    void hideCDPForNonDedupUser();
    void checkAndUpdateCDPState();
    void ContinuousDataProtectionSelected();
    void onCDPYesButton();
    void onCDPNoButton();
    void updateVornCDPTimerDetails();

    // --- web management
    void webManagement();
    void SendEnableDisableMessageForRemoteManage(bool enabled);
    void writeWebManagementState(bool enabled, const QString &account);
    QString webManagementStatePath(const QString &account) const;
    // Whether the feature may stay or become enabled, after the web-management application's word.
    bool webManagementQuit(bool launch);
    void checkWebmanagementState();
    // Presents item 310 for the signed-in account and answers its name (empty when none).
    QString setWebManagementState();
    void enableWebManagementForFirstTimeLoginforUser(const QString &account);
    QString getLastLoggedInUser() const;
    QString previouslyLoggedInUser() const { return mPreviouslyLoggedInUser; }

    // --- desktop notifications
    // The daily call: first after `firstNotificationDelayMs`, then every day.
    void startNotificationSchedule();
    // Starts the call on the fetch thread; `userInfo` non-empty: the one-shot timer's run.
    void NotificationMessageDisplay(const QString &userInfo = QString());
    void startDisplayNotificationTimerWithTimeInterval(qint64 seconds, bool repeats, const QString &userInfo);
    QTimer *notificationTimer() const { return mNotificationTimer; }
    QString notificationTimerUserInfo() const { return mNotificationTimerUserInfo; }
    QVariantMap constructDetailsforDesktopNotificationWindowForUser(const QString &account);
    QVariantMap getActiveUserDetails() const;
    void showStatusWindow();
    void showPopOverMessegeWithContent(const QString &text);
    void showDesktopPushNotification(const QString &text);
    // Lets the sync note shown now go within 10 s.
    void hideDesktopNotification();
    PushNoteController *pushNotes() const { return mPushNotes; }
    QVTrayPopOverController *popOver() const { return mPopOver; }
    OperationEndNotes *endNotes() const { return mEndNotes; }
    // "Show Progress" is enabled while an operation of the account runs and the application is closed.
    void updateShowProgressItem();

    // --- quota and plan
    void checkForTotalQuota();
    void blinkStatusImageOnQuotaExceed();
    void getPlanForUser(const QString &account);
    QVariantMap getQuotaDetailsForUser(const QString &account) const;
    void checkForAdoptCase(const QString &account);
    // The engine's word on whether another computer adopted this one for an account: the mark is
    // the engine's own file, which this user cannot read.
    void machineAdoptStatus(const QVariantMap &data);
    bool calculateQuotaForNormalUserWithUserName(const QString &account);
    bool calculateQuotaForPrivateCloudForUserName(const QString &account);
    // The status window's fetch: the private-cloud route for accounts whose login details name a
    // storage port, else the transfer engine's.
    bool fetchQuota(const QString &account);

    // --- web shortcuts
    enum class WebShortcut { Upgrade, Referral, ChangePassword, Home };
    bool shouldShowWebFiles() const;
    // `account`: whose login details sign in (empty: the last sign-in's).
    void openWebShortcut(WebShortcut shortcut, const QString &account = QString());
    void upgradeAccount(const QString &account = QString())
    {
        openWebShortcut(WebShortcut::Upgrade, account);
    }
    void referQuarvelCall() { openWebShortcut(WebShortcut::Referral); }
    void changePassword() { openWebShortcut(WebShortcut::ChangePassword); }
    void launchWeb() { openWebShortcut(WebShortcut::Home); }
    void onlineHelp();
    bool isBusinessUser() const { return mIsBusinessUser; }
    bool isPersonalUser() const { return mIsPersonalUser; }
    bool isUnlimitedUser() const { return mIsUnlimitedUser; }
    bool isQuotaCalculationRunning() const { return mIsQuotaCalculationRunning; }
    bool isBlinking() const;
    void setMonitorClickedAfterQuotaExceed(bool clicked) { mIsMonitorClickedAfterQuotaExceed = clicked; }
    void setQuotaCalculationInitiatedFromLogin(bool value) { mIsQuotaCaculationInitiatedFromLogin = value; }

    // --- sync helper
    enum SyncTag { TagSyncPauseResume = 91653, TagSyncStatus = 91654 };
    void enableDedavirOrod();
    // `ask`: a menu choice, confirmed first.
    void disableSync(bool ask);
    // When the engine link comes up: sync on or off, its tooltips and icon as the files say now.
    void reloadSyncPreferences();
    // `fromMenu`: the user chose it (the engine hears "6000"); else the helper's code 5000.
    void pauseResumeSync(bool fromMenu);
    void reInitializeSync();
    void updatePauseResumeSyncMenu();
    void showOrHideSyncStatusMenu();
    void recentlyModifiedItems();
    QString syncFolder() const;
    bool isSyncEnabled() const { return mIsSyncEnabled; }

    // --- icon and tooltips
    void setStatusMenuIconForState(int state);
    void setStatusMenuToolTipWithMessage(const QString &backup, const QString &sync);
    void resetMonitorUI();
    QString backupToolTip() const { return mBackupToolTip; }
    QString syncToolTip() const { return mSyncToolTip; }
    bool isQuotaExceeded() const { return mIsQuotaExceeded; }
    bool isSyncAnimating() const;
    MenuIconAnimation *colourAnimation() const { return mColourAnimation; }
    MenuIconAnimation *monochromeAnimation() const { return mMonochromeAnimation; }

signals:
    // Work that other parts of the monitor carry out (progress window, sync menu, web access...).
    void neighbourRequested(const QString &what, const QVariant &detail);
    // The daily notification's call on the fetch thread has ended (sent or not).
    void notificationFetchFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenus();
    QAction *addItem(QMenu *menu, const QString &title, int tag);
    void observeNotifications();
    void onLinkConnected();
    void onLinkDropped();
    void dispatchEngine(int code, const QVariantList &message);
    void applyLook(bool dark);
    void dispatchSyncHelper(int code, const QString &text);
    void remoteManage(const QVariant &data);
    void openTarget(const QVariant &data, bool file);
    bool isAllowedUrl(const QUrl &url) const;
    bool isAllowedLogFile(const QString &path) const;
    void postDistributed(const QString &key);
    void applyIconState(int state);
    void applyNormalIcon();
    void applyStateZero();
    void applySyncActivity();
    void setMenuToolTipWithMessage(const QString &backup, const QString &sync);
    QString composeToolTip();
    bool isMonochrome() const;
    QString monochromeName(const QString &base) const;
    bool isPaused() const;
    bool isSyncOnForAccount() const;
    bool isNormalIconShowing() const;
    QVariantMap loggedSyncDetails() const;
    QString schedulerStatus() const;
    void writeSchedulerStatus(const QString &status);
    QString readText(const QString &path) const;
    bool writeText(const QString &path, const QString &text, mode_t mode = 0600) const;
    void trace(const QString &text) const;
    void showPausedState();
    void showRunningState();
    void sendToSyncHelper(const QVariant &payload, int code);
    bool syncPaused() const;
    void storeSyncPause(bool paused);
    void buildSyncMenu();
    QString cdpSettingsPath() const;
    QString keepAliveMarker() const;
    void setKeepAlive(bool on);
    void showWebAccessOff();
    void showWebAccessOn();
    void remoteStartStop(const QVariantMap &data);
    QString markerPath(const char *name) const;
    void refreshWebManagement();
    void notificationFetched(const QVariantList &items, const QHash<QString, QImage> &pictures);
    void openPushNoteTarget(const QString &url);
    void quotaRunFinished(const QByteArray &out, const QByteArray &err);
    void privateCloudQuotaAnswered(const QByteArray &reply, bool failed);
    void tokenAnswered(const QString &reply);
    void openWebPage(const QUrl &url);
    QString executeEncodeCmd(const QString &text);
    void themeShouldChanged();

    MonitorOptions mOptions;
    std::unique_ptr<MessageSendingModule> mIPCWithSyncDaemon;
    std::unique_ptr<MessageSendingModuleDelegate> mSyncDelegate;
    std::unique_ptr<QVEngineLink> mLink;
    std::unique_ptr<MonitorProgressWindow> mProgressWindow;
    PushNoteController *mPushNotes = nullptr;
    QVTrayPopOverController *mPopOver = nullptr;
    OperationEndNotes *mEndNotes = nullptr;
    QTimer *mNotificationTimer = nullptr;
    QTimer *mFirstNotificationTimer = nullptr;
    QString mNotificationTimerUserInfo;
    std::thread mFetchThread;
    std::atomic<bool> mFetchRunning{false};
    QTimer *mBlinkingTimer = nullptr;
    bool mIsBusinessUser = false;
    bool mIsPersonalUser = false;
    bool mIsUnlimitedUser = false;
    bool mIsMonitorClickedAfterQuotaExceed = false;
    bool mIsQuotaCalculationRunning = false;
    bool mIsQuotaCaculationInitiatedFromLogin = false;
    std::unique_ptr<MonitorQuotaRun> mQuotaRun;
    quint64 mQuotaRequestGeneration = 0;
    quint64 mTokenRequestGeneration = 0;
    QStringList mStartupSteps;
    QString mLoggedInProfile;
    QVariantMap mUserDetails;
    QString mPreviouslyLoggedInUser;
    QStringList mInProgress;
    QString mSessionLogScheduledBackup;

    QPointer<QMenu> mZpMenu;
    QPointer<QMenu> mSignInMenu;
    QPointer<QMenu> mSchedulerSubMenu;
    QAction *mAppName = nullptr;
    QAction *mQuitApp = nullptr;
    QAction *mLogoutMenuItem = nullptr;
    QAction *mOnlineHelpMenuItem = nullptr;
    QAction *mChangePasswordMenuItem = nullptr;
    QAction *mSignInStart = nullptr;

    MenuIconAnimation *mColourAnimation = nullptr;
    MenuIconAnimation *mMonochromeAnimation = nullptr;
    QString mBackupToolTip;
    QString mSyncToolTip;
    QString mSyncPreviousToolTip;
    bool mIsSyncEnabled = false;
    bool mIsSyncQuotaFull = false;
    bool mIsQuotaExceeded = false;
    bool mIsSchedulePaused = false;
    QStringList mAdoptedAccounts; // as the engine last told them
    bool mScheduleBackupRunning = false;
    bool mProgressStarted = false;
    // No progress seen since the monitor started; the job shown is a restore; the busy bar runs.
    bool mMonitorLaunched = true;
    bool mRestore = false;
    bool mIsProgressAnimating = false;
    void didReceiveOperationProgress(const QVariantMap &message);
    void operationStartedWithData(const QVariantMap &message);
    void operationReceivedProgressDataWithData(const QVariantMap &message);
    void operationEnumCompletedWithData(const QVariantMap &message);
    void setUIForScheduleProgressWithData(const QVariantMap &message);
    // A retry frame: the status line says that the job retries and how often, the times go on.
    void operationRetryingWithData(const QVariantMap &message);
    void showProgressForScheduleOperationWithData(const QVariantMap &message);
    void resetSchedulerProgress();
    // Drops a scheduled job's "in progress" tool tip once the job is over.
    void endScheduledToolTip();
    void setBusyIndicator(bool busy);
    bool mIsRestoreProgress = false;
    bool mIsCondifugeredBackupNowItem = false;
    bool mIsDarkModeEnabled = false;
};
