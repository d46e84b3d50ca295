#pragma once

#include "common/account/ClientUser.h"
#include "common/network/ScriptURLConnectionDelegate.h"
#include "engine/operations/DaemonOperationServices.h"
#include "common/platform/GuardedValue.h"
#include "common/platform/LinkMessageCodes.h"
#include "engine/shell/FilePathAPIs.h"
#include "engine/shell/IPCMessage.h"
#include "engine/shell/LinkLimits.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

class ArchiveCleanupDBRecreateController;
class BackupTimerMessages;
class ClientBindingMessages;
class ControllerSupport;
class CoreOperationRouting;
class DedupStartupPasses;
class DriverServices;
class DriverState;
class DeduplicationChecks;
class EnumerationMessages;
class ListingMessages;
class LegacyEngineRunner;
class LegacyJobHooks;
class LegacyJobMessages;
class LegacyTransferDriver;
class LocalBackupSpaceReport;
class LocalMessageConnection;
class OperationQueue;
class PerAccountRequests;
class ProfileAccounts;
class QTcpServer;
class QTcpSocket;
class QuarvelScheduleItem;
class QuarvelSchedulerController;
class QuarvelVornCDPBackupController;
class OlderFolderWatch;
class OlderScheduleRunner;
class RemoteAccessControl;
class ScriptURLConnection;
class SchedulerOperations;
class StopOperations;
class VolumeEvents;

// A property that any thread may read and set: a getter named as the property and a setter.
#define ZP_CONTROLLER_PROPERTY(Type, name, setter)                                                           \
public:                                                                                                      \
    Type name() const                                                                                        \
    {                                                                                                        \
        return m_##name.get();                                                                               \
    }                                                                                                        \
    void setter(Type value)                                                                                  \
    {                                                                                                        \
        m_##name.set(std::move(value));                                                                      \
    }                                                                                                        \
                                                                                                             \
private:                                                                                                     \
    GuardedValue<Type> m_##name;

#define ZP_CONTROLLER_FLAG(name, setter)                                                                     \
public:                                                                                                      \
    bool name() const                                                                                        \
    {                                                                                                        \
        return m_##name.load();                                                                              \
    }                                                                                                        \
    void setter(bool value)                                                                                  \
    {                                                                                                        \
        m_##name.store(value);                                                                               \
    }                                                                                                        \
                                                                                                             \
private:                                                                                                     \
    std::atomic<bool> m_##name{false};

// The engine's central controller: the local message server through which the windowed
// applications and the monitors reach the engine, the dispatch of their messages, and the
// engine-wide state that most parts of the engine read and set. One instance per process, made
// by the process entry and living until the process ends; its socket work and dispatch run on
// the main thread.
class ZazivurAvevezController : public QObject,
                                public ScriptURLConnectionDelegate,
                                public ApplicationFileUsers,
                                public DaemonOperationServices {
    Q_OBJECT

public:
    using StringMap = QMap<QString, QString>;
    using StringSet = QSet<QString>;
    using SchedulerControllerPtr = std::shared_ptr<QuarvelSchedulerController>;
    using CDPBackupControllerPtr = std::shared_ptr<QuarvelVornCDPBackupController>;
    using OperationQueuePtr = std::shared_ptr<OperationQueue>;
    using ScheduleItemPtr = std::shared_ptr<QuarvelScheduleItem>;
    using TimerPointer = QPointer<QTimer>;

    // Who handles each kind of message. Set before the server starts; a message whose handler is
    // missing is dropped with a trace line.
    struct MessageHandlers {
        std::shared_ptr<ClientBindingMessages> binding;
        std::shared_ptr<EnumerationMessages> enumeration;
        std::shared_ptr<LegacyJobMessages> legacyJobs;
        std::shared_ptr<BackupTimerMessages> backupTimer;
        std::shared_ptr<PerAccountRequests> perAccount;
        std::shared_ptr<DeduplicationChecks> deduplication;
        // Not a message handler: the dedup passes of start-up and of the account-database timer.
        std::shared_ptr<DedupStartupPasses> dedupStartup;
        std::shared_ptr<StopOperations> stopOperations;
        std::shared_ptr<ControllerSupport> support;
        std::shared_ptr<CoreOperationRouting> coreOperations;
        std::shared_ptr<SchedulerOperations> scheduler;
        std::shared_ptr<LegacyTransferDriver> legacyDriver;
        std::shared_ptr<RemoteAccessControl> remote;
        // Not a message handler: where mounted and unmounted volumes are passed on.
        std::shared_ptr<VolumeEvents> volumes;
        std::shared_ptr<ListingMessages> listing;
        // Not a message handler: the in-controller transfer driver's services.
        std::shared_ptr<DriverServices> driver;
    };
    // "RecreateArchiveCleanupDB": the rebuilder for the message's data, reporting to the controller.
    using ArchiveCleanupDBRecreateControllerFactory =
        std::function<std::shared_ptr<ArchiveCleanupDBRecreateController>(const QVariantMap &details,
                                                                          ZazivurAvevezController *delegate)>;

    explicit ZazivurAvevezController(QObject *parent = nullptr);
    ~ZazivurAvevezController() override;

    // What wires the operation parts and the message handlers to the controller; the engine's
    // main sets installEngineParts (shell/EngineParts.h).
    using PartsInstaller = std::function<void(ZazivurAvevezController &)>;
    void setPartsInstaller(PartsInstaller installer) { mPartsInstaller = std::move(installer); }
    // Takes the account's fields from the console user's last sign-in details at start-up; the
    // parts install it with the update tick's reload (shell/AccountReload.h).
    using AccountLoader = std::function<void(ZazivurAvevezController &, const QVariantMap &signIn)>;
    void setStartupAccountLoader(AccountLoader loader) { mStartupAccountLoader = std::move(loader); }

    // Start-up, once, on the main thread: the engine's files repaired and cleared, the parts
    // wired, the message server, the watches and the timers (ZazivurAvevezControllerStartup.cpp).
    void awakeFromNib();

    // ---- Start-up steps (ZazivurAvevezControllerStartup.cpp) ----
    // Fills homeDirProfile with the people's accounts of the machine (MachineAccounts).
    void getMacUsers();
    void removeThinClientDetailsPlist();
    void createThinClientDetailsPlist();
    // Removes each profile's call-info file of its signed-in account.
    void deleteAPICallInfoFile();
    // Session and trace logs over 512,000 bytes keep their last 51,200 bytes.
    void truncateSessionLogs();
    static constexpr qint64 kTruncateAboveBytes = 512000;
    static constexpr qint64 kTruncateKeepBytes = 51200;
    // A size-flag file still at its machine-wide place moves to the target.
    void moveBackupSetPlistFilesToPath(const QString &target);
    void deleteTempFolders();
    // The sync check, last index and online enumeration of every profile signed in with a dedup
    // account.
    void StartEnumerationForDedupAccounts();

    // ---- Timers and watcher threads ----
    // What the process-lifetime timers call; set by the parts that own the work. A missing one
    // is skipped.
    struct TimerCallbacks {
        std::function<void()> performPeriodicCleanupOperation;
        std::function<void()> checkForUpdate;
        std::function<void()> checkForStopTransfer;
        std::function<void()> uploadLocalBackupQuota;
    };
    struct TimerIntervals {
        int periodicCleanupMs = 86400 * 1000;
        int checkForUpdateMs = 30 * 1000;
        int checkForStopTransferMs = 5 * 1000;
        int localBackupQuotaMs = 86400 * 1000;
        int oneTimeCleanupMs = 60 * 1000;
        int accountDBDownloadMs = 1800 * 1000;
    };
    void setTimerCallbacks(const TimerCallbacks &callbacks);
    TimerCallbacks timerCallbacks() const;
    // Each starts a thread of its own running one repeating timer for the life of the process.
    void startPeriodicCleanupTimer();
    void startCheckForUpdateTimer();
    void checkForStopTransferTimer();
    // Arms the repeating account-database timer on the calling thread's loop; arming again
    // replaces the held timer, so at most one exists. The controller owns it.
    void armAccountDBDownloadTimer(std::function<void()> callback);
    // Stops every timer above: the timer threads are joined, so no callback runs once this
    // returns, and the account-database timer goes. The controller's end does this first.
    void stopTimers();

    // ---- Volumes and sessions (ZazivurAvevezControllerWatch.cpp) ----
    // Starts the mount-table watch; events reach messageHandlers().volumes on the main thread.
    void monitorVolumes();
    void volumesChangedMountedNotification(const QString &volumePath);
    void volumesChangedUnMountedNotification(const QString &volumePath);
    // Starts the watch of the console's session over the system bus (logind); null bus: the
    // system bus.
    void ConsoleUserDetector();
    // A new console user: added to homeDirProfile, monitors told of a running legacy job, its
    // home folder published.
    void didConsoleUserChanged(const QString &name);
    void setPresentConsoleUserName(const QString &name) { setMConsoleUserName(name); }
    QString presentConsoleUser() const { return mConsoleUserName(); }
    // The console user when it has a user-process login record; null otherwise.
    QString consoleUserNameformultipleprofileName() const;
    // The console user, else the last one known.
    QString profileNameForConsole() const;
    // The session-change handler: the logout-state record of the console profile.
    void profileSwitchHandler();
    void createUserLogoutStatePlist();
    void checkIfApplicationIsRunningForProfile(const QString &profile);
    void updateSchedularPauseState();
    // A stop signal (service stop or restart): every runner stops reading, running operations end
    // as interrupted by the engine's stop (completions, session logs and day-file records say so,
    // in the words the next start uses for a run an engine left behind), and the process ends once
    // they have (at most `kStopSignalWaitMs` later) through the process exit below.
    void endOnStopSignal(int signal);
    static constexpr int kStopSignalWaitMs = 60000;
    // Hands what the connections still hold to the system (at most `kFlushOnExitMs` in all), so
    // the last messages reach the applications although the process ends.
    void flushConnections();
    static constexpr int kFlushOnExitMs = 2000;

    // ---- What running operations ask of the engine (ZazivurAvevezControllerDaemon.cpp) ----
    QDateTime getCurrentConsideredScheduleTime() override;
    void stopAllOperationOnMachineAdoptforUser(const QString &user, const QString &deviceID) override;
    // Stops the continuous backup when it watches the account; nothing otherwise.
    void stopCDPControllerForUser(const QString &user);
    // Stops the account's running operation of that type as a stop of the engine (cancellation 6).
    void stopOnGoingProcessForUserWithDetails(int operationType, const QString &profile, const QString &user);
    void stopAllOperationOnMachineDetailsForUserWithMupltipleProfile(const QString &user) override;
    void notifyDaemonWithOpCode(const QString &code, const QStringList &backupSet, const QString &user,
                                const QString &profile) override;
    void uploadLocalBackupQuotaForUser(const QString &user, const QString &profile) override;
    // What measures and reports the local backups' space; the daily timer runs its check when no
    // timer callback stands in.
    void setLocalBackupSpaceReport(std::shared_ptr<LocalBackupSpaceReport> report);
    std::shared_ptr<LocalBackupSpaceReport> localBackupSpaceReport() const;
    // The controller as the coordinator holds it; the controller outlives the coordinator's use.
    std::shared_ptr<DaemonOperationServices> daemonServices();

    MessageHandlers &messageHandlers() { return mHandlers; }
    void setArchiveCleanupDBRecreateControllerFactory(ArchiveCleanupDBRecreateControllerFactory factory);

    // ---- Local message server (main thread) ----
    // Listens on 127.0.0.1 on a port the system chooses and publishes it in the port file
    // ("TCPPortFile", {"port": N}, root's, 0644). When listening fails it tries again a second
    // later; false then.
    bool initializeTCPServer();
    // The listening port; 0 while not listening.
    quint16 listeningPort() const;
    // Every accepted connection that has not disconnected.
    QList<std::shared_ptr<LocalMessageConnection>> connectedSockets() const;

    // Senders, from any thread; each message goes out once serialised, as one whole frame per
    // connection. The tag only labels the write.
    // To monitors: all with no profile, else the profile's.
    void sendDataTagToProfile(const QVariantMap &data, long tag, const QString &profile);
    // To windowed applications of the account: all with no profile, else only the console
    // user's, when it is signed in with the account.
    void sendDataTagToProfileForUser(const QVariantMap &data, long tag, const QString &profile,
                                     const QString &user);
    // As the one above with no profile; with a profile, the windowed application of that
    // profile, when it is signed in with the account.
    void sendTCPToClientSpecifiedProfileWithData(const QVariantMap &data, long tag, const QString &profile,
                                                 const QString &user);

    // ---- Dispatch (main thread) ----
    // The code of a message name; 0 for a name the engine does not know.
    static unsigned messageEnum(const QString &name);
    // The code of "clientCoreOperation", whose refusals are answered.
    static constexpr unsigned kClientCoreOperation = EngineMessage::clientCoreOperation;
    // Handles one message; unknown names and messages the engine only sends are ignored.
    void didReceiveIPCMessage(const IPCMessage &message);
    // Which account each profile signed in with; made from its file on first use.
    ProfileAccounts &profileAccounts();

    // ---- The application's scripting commands ----
    void cancelBackupProcess(const QVariant &sender);
    void showProgress(const QVariant &sender);

    // ---- Small queries ----
    // The console user when the account database knows a home folder for it, else the last
    // console user ("" when unknown).
    QString getConsoleUserName() const;
    QString applicationFileConsoleUser() const override { return getConsoleUserName(); }
    QString applicationFileAccount() const override { return gQuarvelUserName(); }
    // A schedule time as "MM/dd/yyyy HH:mm" with the 24-hour clock, else "MM/dd/yyyy hh:mm a".
    QString scheduleTimeString(const QDateTime &scheduleTime) const;
    static QString scheduleTimeString(const QDateTime &scheduleTime, bool use24Hour);
    // The time of the profile's next scheduled job in that form; empty without a repeating job.
    QString nextScheduledItemText(const QString &profile) const;

    // ---- Engine-wide identity and account state ----
    ZP_CONTROLLER_PROPERTY(QString, gQuarvelUserName, setGQuarvelUserName)
    ZP_CONTROLLER_PROPERTY(QString, lastUser, setLastUser)
    ZP_CONTROLLER_PROPERTY(QString, userNameForValidAccount, setUserNameForValidAccount)
    ZP_CONTROLLER_PROPERTY(QString, gQuotaServerName, setGQuotaServerName)
    ZP_CONTROLLER_PROPERTY(QString, portNumber, setPortNumber)
    ZP_CONTROLLER_PROPERTY(QString, userDeviceId, setUserDeviceId)
    ZP_CONTROLLER_PROPERTY(QString, userServerRoot, setUserServerRoot)
    ZP_CONTROLLER_PROPERTY(QString, currentDaemonOperationProfile, setCurrentDaemonOperationProfile)
    ZP_CONTROLLER_PROPERTY(QVariantMap, mScriptCalledUserDictPerday, setMScriptCalledUserDictPerday)
    ZP_CONTROLLER_PROPERTY(QVariantMap, fetchTokenTimeDetails, setFetchTokenTimeDetails)
    // Home folder to profile name, for every user account of the machine.
    ZP_CONTROLLER_PROPERTY(StringMap, homeDirProfile, setHomeDirProfile)
    ZP_CONTROLLER_FLAG(isDaemonStartedWithin5mins, setIsDaemonStartedWithin5mins)
    ZP_CONTROLLER_FLAG(isNetworkRechable, setIsNetworkRechable)
    ZP_CONTROLLER_FLAG(isMachineAwake, setIsMachineAwake)
    ZP_CONTROLLER_FLAG(isRemoteReachable, setIsRemoteReachable)

    // ---- Fixed application paths, resolved once at start-up ----
    ZP_CONTROLLER_PROPERTY(QString, applicationFilePathSchedulerProgress,
                           setApplicationFilePathSchedulerProgress)
    ZP_CONTROLLER_PROPERTY(QString, applicationFilePathDaemonPreference,
                           setApplicationFilePathDaemonPreference)
    ZP_CONTROLLER_PROPERTY(QString, applicationFilePathLogoutState, setApplicationFilePathLogoutState)
    ZP_CONTROLLER_PROPERTY(QString, applicationFilePathRoot, setApplicationFilePathRoot)
    ZP_CONTROLLER_PROPERTY(QString, applicationFilePathLogsFolder, setApplicationFilePathLogsFolder)
    ZP_CONTROLLER_PROPERTY(QString, applicationFilePathSchedulerState, setApplicationFilePathSchedulerState)
    ZP_CONTROLLER_PROPERTY(QString, applicationFilePathUninstall, setApplicationFilePathUninstall)
    ZP_CONTROLLER_PROPERTY(QString, applicationFilePathSchedulerSettings,
                           setApplicationFilePathSchedulerSettings)
    ZP_CONTROLLER_PROPERTY(QString, applicationFilePathStatus, setApplicationFilePathStatus)
    ZP_CONTROLLER_PROPERTY(QString, applicationFilePathLDBFolder, setApplicationFilePathLDBFolder)
    ZP_CONTROLLER_PROPERTY(QString, applicationFilePathLDBBGFile, setApplicationFilePathLDBBGFile)
    ZP_CONTROLLER_PROPERTY(QString, applicationFilePathMultiplePCState, setApplicationFilePathMultiplePCState)
    // Nothing sets it.
    ZP_CONTROLLER_PROPERTY(QString, applicationFilePathSessionLogsFolder,
                           setApplicationFilePathSessionLogsFolder)

    // ---- Engine objects, queues and timers ----
    ZP_CONTROLLER_PROPERTY(SchedulerControllerPtr, schedulerController, setSchedulerController)
    ZP_CONTROLLER_PROPERTY(CDPBackupControllerPtr, vornCDPBackupController, setVornCDPBackupController)
    // The older in-controller folder watch; started only by `initializeOlderFolderWatch`.
    using OlderFolderWatchPtr = std::shared_ptr<OlderFolderWatch>;
    ZP_CONTROLLER_PROPERTY(OlderFolderWatchPtr, olderFolderWatch, setOlderFolderWatch)
    // The older schedule runner; its 30-second passes run only once it is started.
    using OlderScheduleRunnerPtr = std::shared_ptr<OlderScheduleRunner>;
    ZP_CONTROLLER_PROPERTY(OlderScheduleRunnerPtr, olderScheduleRunner, setOlderScheduleRunner)
    ZP_CONTROLLER_PROPERTY(OperationQueuePtr, adminConsoleQueue, setAdminConsoleQueue)
    ZP_CONTROLLER_PROPERTY(OperationQueuePtr, serverDBOperationQueue, setServerDBOperationQueue)
    ZP_CONTROLLER_PROPERTY(OperationQueuePtr, serverRepoDBOperationQueue, setServerRepoDBOperationQueue)
    ZP_CONTROLLER_PROPERTY(TimerPointer, accountDBDownloadTimer, setAccountDBDownloadTimer)
    ZP_CONTROLLER_PROPERTY(QString, usernameForAccountDB, setUsernameForAccountDB)
    ZP_CONTROLLER_PROPERTY(QString, profileNameForAccountDB, setProfileNameForAccountDB)
    ZP_CONTROLLER_FLAG(isDedupStateChanged, setIsDedupStateChanged)
    ZP_CONTROLLER_FLAG(shouldUpdateUserType, setShouldUpdateUserType)
    ZP_CONTROLLER_PROPERTY(TimerPointer, preparingFileListTimer, setPreparingFileListTimer)
    ZP_CONTROLLER_PROPERTY(QDateTime, remoteProgressInterval, setRemoteProgressInterval)
    ZP_CONTROLLER_FLAG(remoteBackupStop, setRemoteBackupStop)
    // Profile to the message parked for that profile's monitor.
    ZP_CONTROLLER_PROPERTY(QVariantMap, monitorEnableDisable, setMonitorEnableDisable)
    ZP_CONTROLLER_PROPERTY(QVariantMap, scPausestatedata, setScPausestatedata)
    ZP_CONTROLLER_FLAG(shouldUseWebSocketConnectionForDBReadWrite,
                       setShouldUseWebSocketConnectionForDBReadWrite)
    // Image extensions of the supported-type test, lower case.
    ZP_CONTROLLER_PROPERTY(QString, mCurrentBandWidthKey, setMCurrentBandWidthKey)

    // ---- Periodic cleanup ----
    ZP_CONTROLLER_PROPERTY(QString, periodicCleanupUser, setPeriodicCleanupUser)
    ZP_CONTROLLER_PROPERTY(QString, periodicCleanupProfile, setPeriodicCleanupProfile)
    ZP_CONTROLLER_FLAG(isPeriodicCleanupRunning, setIsPeriodicCleanupRunning)
    ZP_CONTROLLER_PROPERTY(QString, periodicCleanupMpcName, setPeriodicCleanupMpcName)
    ZP_CONTROLLER_PROPERTY(QString, tempPeriodicCleanupFilePath, setTempPeriodicCleanupFilePath)

    // ---- Battery ----
    ZP_CONTROLLER_FLAG(isBatteryPresent, setIsBatteryPresent)
    ZP_CONTROLLER_PROPERTY(QVariantMap, batteryDetailsDictionary, setBatteryDetailsDictionary)
    ZP_CONTROLLER_PROPERTY(QString, currentCapacity, setCurrentCapacity)
    ZP_CONTROLLER_FLAG(isBatteryBackupStopped, setIsBatteryBackupStopped)

    // ---- Local backup and the older transfer path ----
    ZP_CONTROLLER_FLAG(mIsLocalBackup, setMIsLocalBackup)
    ZP_CONTROLLER_FLAG(mISScheduleBackup, setMISScheduleBackup)
    ZP_CONTROLLER_FLAG(isScheduleBackup, setIsScheduleBackup)
    ZP_CONTROLLER_FLAG(isFatFS, setIsFatFS)
    ZP_CONTROLLER_PROPERTY(QString, mLocalBackupDestinatioPath, setMLocalBackupDestinatioPath)
    ZP_CONTROLLER_PROPERTY(QString, tempDestinationPath, setTempDestinationPath)
    ZP_CONTROLLER_PROPERTY(QString, backupDestinationpath, setBackupDestinationpath)
    ZP_CONTROLLER_FLAG(isQuarvelWifiDevice, setIsQuarvelWifiDevice)
    ZP_CONTROLLER_FLAG(mIsDiskEjectedWhileBackupIsInprogress, setMIsDiskEjectedWhileBackupIsInprogress)
    ZP_CONTROLLER_PROPERTY(QString, mLoadSharerParentPathFolder, setMLoadSharerParentPathFolder)
    ZP_CONTROLLER_PROPERTY(QString, mPreviousCDPUser, setMPreviousCDPUser)
    ZP_CONTROLLER_FLAG(shouldStartEngineTwo, setShouldStartEngineTwo)
    ZP_CONTROLLER_FLAG(isEmailNotificationSentForSchBackup, setIsEmailNotificationSentForSchBackup)
    ZP_CONTROLLER_PROPERTY(QDateTime, progressMsgTime, setProgressMsgTime)
    ZP_CONTROLLER_FLAG(isBackupSetModified, setIsBackupSetModified)
    ZP_CONTROLLER_FLAG(isEnumSettingCalled, setIsEnumSettingCalled)
    ZP_CONTROLLER_FLAG(isLessThan3MBBackupStartedSchB, setIsLessThan3MBBackupStartedSchB)
    ZP_CONTROLLER_FLAG(shouldStartBackupForLessThan3MBSchB, setShouldStartBackupForLessThan3MBSchB)
    ZP_CONTROLLER_PROPERTY(QVariantList, backupFileArrays, setBackupFileArrays)
    ZP_CONTROLLER_PROPERTY(StringSet, mFilesToBackups, setMFilesToBackups)
    ZP_CONTROLLER_PROPERTY(quint64, rowOffset, setRowOffset)
    ZP_CONTROLLER_PROPERTY(QString, checkSumVornTempPath, setCheckSumVornTempPath)
    ZP_CONTROLLER_FLAG(fileExists, setFileExists)
    ZP_CONTROLLER_FLAG(isLinkCreationInProgress, setIsLinkCreationInProgress)
    ZP_CONTROLLER_FLAG(isBackupInProgress, setIsBackupInProgress)
    ZP_CONTROLLER_FLAG(queueHasElementsToProcess, setQueueHasElementsToProcess)
    ZP_CONTROLLER_FLAG(isFileReadCompleted, setIsFileReadCompleted)
    ZP_CONTROLLER_PROPERTY(QVariantList, checksumValuesForUpload, setChecksumValuesForUpload)
    ZP_CONTROLLER_PROPERTY(QVariantList, allBackupFileDetails, setAllBackupFileDetails)
    ZP_CONTROLLER_PROPERTY(QVariantList, allLinkCreationFileDetails, setAllLinkCreationFileDetails)
    ZP_CONTROLLER_PROPERTY(QVariantMap, checksumInfoDictionary, setChecksumInfoDictionary)
    ZP_CONTROLLER_FLAG(isChecksumInsertCompleted, setIsChecksumInsertCompleted)

    // ---- Fields several parts of the engine share ----
    // The present console user, kept by the console-user watch.
    ZP_CONTROLLER_PROPERTY(QString, mConsoleUserName, setMConsoleUserName)
    // The account of the scheduler's current job; its pause file is cleared on a logout.
    ZP_CONTROLLER_PROPERTY(QString, CurrentSchedulerUser, setCurrentSchedulerUser)
    // The sister service's account name.
    ZP_CONTROLLER_PROPERTY(QString, guserName, setGuserName)
    // The signed-in account's password, the sister service's script password, "user@server" and
    // the server, as the account reload last read them (shell/AccountReload.h).
    ZP_CONTROLLER_PROPERTY(QString, gPasswordString, setGPasswordString)
    ZP_CONTROLLER_PROPERTY(QString, scriptPassword, setScriptPassword)
    ZP_CONTROLLER_PROPERTY(QString, gUserAtServer, setGUserAtServer)
    ZP_CONTROLLER_PROPERTY(QString, gServerName, setGServerName)
    ZP_CONTROLLER_PROPERTY(ScheduleItemPtr, gCurrentSchedule, setGCurrentSchedule)
    ZP_CONTROLLER_FLAG(mISCDPBackupRunning, setMISCDPBackupRunning)
    ZP_CONTROLLER_PROPERTY(QString, mSessionFilePath, setMSessionFilePath)
    // What the progress window's bandwidth field would show ("%ld %%"); the engine has no window.
    ZP_CONTROLLER_PROPERTY(QString, mBandwidthThrottingValue, setMBandwidthThrottingValue)

    // ---- Throttle and cut-off of the older transfer path (BandwidthThrottleState works on them) ----
    ZP_CONTROLLER_FLAG(isPause, setIsPause)
    ZP_CONTROLLER_FLAG(mIsSystemInIdleState, setMIsSystemInIdleState)
    // Job name and account of the scheduled job, sent with the throttle's change message.
    ZP_CONTROLLER_PROPERTY(QString, ScheduleOpType, setScheduleOpType)
    ZP_CONTROLLER_FLAG(mEnableCutoffFlag, setMEnableCutoffFlag)
    ZP_CONTROLLER_PROPERTY(QDateTime, cutOffTime, setCutOffTime)
    // The job was stopped at its cut-off time.
    ZP_CONTROLLER_FLAG(mIsCutoffBackup, setMIsCutoffBackup)
    // The job ended on a connection error.
    ZP_CONTROLLER_FLAG(isConnectionError, setIsConnectionError)
    // The logout line of this job was written; a power-off after the scheduled job is under way.
    ZP_CONTROLLER_FLAG(isUpdatedUserLogoutMsg, setIsUpdatedUserLogoutMsg)
    ZP_CONTROLLER_FLAG(mIsShuttingDown, setMIsShuttingDown)
    // The machine was woken for the scheduled job: it goes back to sleep once the job is reported.
    ZP_CONTROLLER_FLAG(mDidMachineWakeUp, setMDidMachineWakeUp)

public:
    // ---- Controller services (ZazivurAvevezControllerServices.cpp) ----
    // The legacy transfer driver's running flag; changed atomically, read from any thread.
    bool mIsRunning() const;
    void setMIsRunning(bool running);
    // The state of the in-controller transfer driver, for the life of the controller.
    DriverState &driverState() const { return *mDriverState; }
    // The driver's job as the controller's readers see it, taken at once under the driver's lock:
    // the driver keeps its job's state itself, not in the controller's older fields.
    struct DriverJob {
        bool running = false;
        bool continuous = false;
        bool scheduled = false;
        QString schedulerUser; // the account of the scheduled job
        QString opType;        // the job's operation name in its progress messages
        bool paused = false;
        bool retry = false;
        bool progressStarted = false;
        bool smallFilesStarted = false; // a Wi-Fi backup's small-file phase has started
        QVariantMap pauseData;          // the job's last progress message
        QString sessionFile;
        ScheduleItemPtr schedule;
    };
    DriverJob driverJob() const;
    // Fills the shared account record from the profile's login details (null or "None": the
    // console user's).
    void buildUserObject(const QString &user, const QString &profile);
    // The first battery of the power-supply folder ("PowerSupplyFolderPath", normally
    // /sys/class/power_supply) in the platform's power-source words ("Name", "Type", "Current
    // Capacity", "Max Capacity", "Is Charging", "Is Present", "Power Source State"); empty
    // without a battery.
    QVariantMap getBatteryStatusDetails() const;
    void updateBatteryStatusDetails();
    void writeSessionLogForBatteryStatus();
    // Gives the named entries of the profile's checked restore folder to the profile's user.
    void changeRestoreLocationPermissionForFiles(const QStringList &names, const QString &profile,
                                                 const QString &user);
    // Puts back the saved extended attributes of the restored entries (restore-set paths) inside
    // the profile's checked restore folder.
    void restoreAttributesOfRestoredItems(const QStringList &entries, const QString &profile, const QString &user);
    // The text of the key in the language of the console user's windowed application.
    QString loadLanguageString(const QString &key) const;
    // Stores the language order for the engine and ends the process after a pause.
    void changeLanguage(const QVariantMap &userInfo);
    // Watches reachability through QNetworkInformation on the calling thread.
    void constructNWReachablityObject();
    // Sets isNetworkRechable from every report, and posts "NetworkReachability" on every loss and
    // on the first gain after one.
    void networkReachabilityCallback(bool reachable);
    // Whether the sign-in details are of a sub-account or of an account on a business plan.
    bool validateUser(const QVariantMap &details) const;
    // A GET whose JSON answer is returned; null on failure.
    QVariant httpCall(const QString &url) const;
    // Starts a form POST with the controller as delegate and returns it.
    std::shared_ptr<ScriptURLConnection> setupConnectionForURL(const QString &url, const QString &body,
                                                               const QString &outputFormat);
    void ConnectionDidReceivedData(const QByteArray &data, ScriptURLConnection *connection) override;
    void connectionFailedWithError(const URLError &error, ScriptURLConnection *connection) override;
    // The account's notification settings; the name may go on with ": " and the profile.
    QVariantMap notificationDetailsForUser(const QString &name) const;
    // ---- Report support (ZazivurAvevezControllerReports.cpp) ----
    // The monitor's notification about the account: quota use and the next backup of the
    // schedule list (ReportSupport::notificationInfo).
    QVariantMap notificationInfoForMessage(const QString &message) const;
    // The tail of the current session log; empty when unreadable.
    QString getDaemonLogFile() const;
    // Asks the web site for an upgrade token for the last signed-in account; the reply goes to
    // the console user's monitor (ConnectionDidReceivedData).
    void upgradeAccount();
    // The engine has no display: the notification goes to the console user's monitor, unless
    // nobody is at the console or a continuous backup runs.
    void showDesktopNotification(const QString &message);
    // After a restore: the restored entries named by the selection (emptied here) are given to
    // the console user inside that user's restore folder; nothing without a console user.
    void changeRestoreLocationPermission();
    ZP_CONTROLLER_PROPERTY(QStringList, mAllSelectedPaths, setMAllSelectedPaths)
public:
    quint64 numberOfFilesInSync() const;

    // Pauses of the services, settable for tests.
    struct ServiceTimings {
        int languageRestartDelayMs = 5000;
    };

    ZP_CONTROLLER_FLAG(mIsVornUser, setMIsVornUser)
    ZP_CONTROLLER_PROPERTY(std::shared_ptr<ScriptURLConnection>, getAccessTokenConnection,
                           setGetAccessTokenConnection)
    ZP_CONTROLLER_PROPERTY(qint64, fileInSyncCount, setFileInSyncCount)

public:
    // ---- State of the older transfer path kept in objects of their own ----
    // The account's quota file (AccountQuotaFile), normalised. Without an account: the schedule
    // item's account when it names one, else the current account; the sister service's account
    // while a continuous backup runs.
    QVariantMap getQuotaDetails() const;
    QVariantMap getQuotaDetailsForUser(const QString &user) const;
    QVariantMap getQuotaDetailsOfNextScheduledUser(const QVariant &unused) const;
    // The finished job's operation status from its counters (LegacyJobOutcome): the allowed
    // failure percentage is the account's "NotifyFaiulreValue" of the console user's application
    // defaults, 5 without one.
    int FindOperationStatus() const;
    // Whether proxy credentials answer proxy challenges (ProxyController::wrapperCredentials);
    // the out-values are filled only then, the password unscrambled.
    bool isProxyEnabled(QString *userName, QString *password) const;
    // An account's "enableExcludeHiddenFilesKey" of the console user's application defaults
    // (the older folder watch's); false when any of it is missing.
    bool EnableExcludeHiddenFiles(const QString &account) const;

public:
    // ---- Controller support operations (ZazivurAvevezControllerSupport.cpp) ----
    // Whether nobody (or only the greeter) is at the console.
    bool isConsoleUserNameNIL() const;
    QString currentUserName() const;
    QString getConsoleUserNameForLogoff();
    QString getConsoleUserPath() const;
    // The account's stored private key, unscrambled; null when unreadable. Notes whether the key
    // is kept in its marked form.
    QString privateKeyValueForUser(const QString &user);
    // Stops tunnel processes of the scheduler's configuration that this program started; returns
    // how many were signalled.
    int cleanExecutables();
    void sleepEventHandler();
    void wakeEventHandler();
    // The console user's last sign-in details; empty when unreadable.
    QVariantMap getActiveUserDetails() const;
    QVariantMap constructDetailsforDesktopNotificationWindowForUser(const QString &user);
    void openLogfile();
    // "SetPermisson": takes write access from group and others below the application folder;
    // true when every entry was narrowed (the monitors are then told).
    bool setPermission();
    // The "SetPermisson" handler over this controller, for start-up to install.
    std::shared_ptr<ControllerSupport> controllerSupportHandler();

    // The legacy job's lists and counts.
    void releaseRequiredDictionaryForBackup();
    void resetBackupCountVariables();
    void updateUIforSyncFiles();

    using LegacyEnginePtr = std::shared_ptr<LegacyEngineRunner>;
    using LegacyJobHooksPtr = std::shared_ptr<LegacyJobHooks>;
    ZP_CONTROLLER_PROPERTY(LegacyJobHooksPtr, legacyJobHooks, setLegacyJobHooks)
    ZP_CONTROLLER_FLAG(mEncoded, setMEncoded)
    ZP_CONTROLLER_FLAG(mIsBusinessUser, setMIsBusinessUser)
    ZP_CONTROLLER_FLAG(mIsPersonalUser, setMIsPersonalUser)
    ZP_CONTROLLER_FLAG(isUpdatedquotaDetailsMsg, setIsUpdatedquotaDetailsMsg)
    ZP_CONTROLLER_PROPERTY(LegacyEnginePtr, mEngineOne, setMEngineOne)
    ZP_CONTROLLER_PROPERTY(LegacyEnginePtr, mEngineTwo, setMEngineTwo)
    ZP_CONTROLLER_PROPERTY(QVariantMap, mEngineOneBackupFileList, setMEngineOneBackupFileList)
    ZP_CONTROLLER_PROPERTY(QVariantMap, mEngineTwoBackupFileList, setMEngineTwoBackupFileList)
    ZP_CONTROLLER_PROPERTY(QVariantMap, mTotalSyncFileList, setMTotalSyncFileList)
    ZP_CONTROLLER_PROPERTY(QStringList, mfilesToBeSkippedForEngineOne, setMfilesToBeSkippedForEngineOne)
    ZP_CONTROLLER_PROPERTY(QStringList, mfilesToBeSkippedForEngineTwo, setMfilesToBeSkippedForEngineTwo)
    ZP_CONTROLLER_PROPERTY(QVariantMap, mUnTransferredBackupFileList, setMUnTransferredBackupFileList)
    ZP_CONTROLLER_PROPERTY(QVariantMap, mBackupsetTableDict, setMBackupsetTableDict)
    ZP_CONTROLLER_PROPERTY(qint32, mSuccessCount, setMSuccessCount)
    ZP_CONTROLLER_PROPERTY(qint32, mFailureCount, setMFailureCount)
    ZP_CONTROLLER_PROPERTY(qint32, mTotalFileCount, setMTotalFileCount)
    ZP_CONTROLLER_PROPERTY(qint32, mFileInSyncCount, setMFileInSyncCount)
    ZP_CONTROLLER_FLAG(mFilesEnumerationDone, setMFilesEnumerationDone)
    ZP_CONTROLLER_FLAG(isRestore, setIsRestore)
    ZP_CONTROLLER_FLAG(mDestinationNotFound, setMDestinationNotFound)
    ZP_CONTROLLER_FLAG(isFailureMessage, setIsFailureMessage)
    ZP_CONTROLLER_PROPERTY(QString, mSchedulerState, setMSchedulerState)
    ZP_CONTROLLER_FLAG(mEngineOneRetryFlag, setMEngineOneRetryFlag)
    ZP_CONTROLLER_FLAG(mEngineTwoRetryFlag, setMEngineTwoRetryFlag)
    ZP_CONTROLLER_FLAG(mEngineOneRetryInProgress, setMEngineOneRetryInProgress)
    ZP_CONTROLLER_FLAG(mEngineTwoRetryInProgress, setMEngineTwoRetryInProgress)
    ZP_CONTROLLER_PROPERTY(qint64, mRetryCountEngine1, setMRetryCountEngine1)
    ZP_CONTROLLER_PROPERTY(qint64, mRetryCountEngine2, setMRetryCountEngine2)

public:
    struct PrivateState;

private:
    friend class ZazivurAvevezControllerTestAccess;
    // The one controller of the process, once its start-up has run; null before.
    static inline std::atomic<ZazivurAvevezController *> sSharedController{nullptr};
    void setSharedObj();
    void installRegistryHooks();
    bool writePortFile(quint16 port);
    // Removes the port file this controller wrote, when it is still the engine's own.
    void removePortFile();
    // Stops and lets go of the held account-database timer.
    void dropAccountDBDownloadTimer();
    void acceptConnections();
    void readFromConnection(const std::shared_ptr<LocalMessageConnection> &connection);
    void closeBrokenConnection(LocalMessageConnection &connection, const QString &reason);
    // A connection past its user's allowance (`held` connections): told why, then closed.
    void refuseConnection(LocalMessageConnection &connection, int held);
    // Bytes of unfinished frames that the connections of the peer's user hold.
    qint64 bufferedBytesOfUser(const LocalMessageConnection &connection) const;
    int connectionsOfUser(const LocalMessageConnection &connection) const;
    void watchUnfinishedFrame(LocalMessageConnection &connection);
    void removeConnection(QTcpSocket *socket);
    // Whether the connection's peer may send this message: a profile named in the data must be
    // the peer's own unless the peer is root.
    bool mayDispatch(const LocalMessageConnection &connection, const QString &type,
                     const QVariant &data) const;
    void writeFrame(const QList<std::shared_ptr<LocalMessageSocket>> &targets, const QVariantMap &data,
                    long tag);
    // Whether the message's peer may act for the account it names on its profile: an ordinary user
    // only for the account its profile signed in with (every key naming an account or a profile
    // must name the same one), and a sign-in only once the account service accepted the profile's
    // own sign-in details for it (CheckSignIn: asked away from the main thread, then recorded).
    // Root and in-process senders may act for any. A monitor's binding for an account its profile
    // has not signed in with yet waits for that sign-in (AwaitSignIn): autostart runs the monitor
    // before the windowed application signs in.
    enum class AccountCheck { Allow, Refuse, CheckSignIn, AwaitSignIn };
    AccountCheck mayActForAccount(const IPCMessage &message, unsigned code, const QVariantMap &data);
    // Asks the service about a peer's sign-in and dispatches it once accepted; the same user's
    // messages wait for the answer (holdWhileSignInIsChecked).
    void checkSignInThenDispatch(const IPCMessage &message, const QVariantMap &data);
    bool holdWhileSignInIsChecked(const IPCMessage &message);
    // Monitor bindings that wait for their profile's sign-in: one per open connection, the latest;
    // each is checked again whenever a sign-in is recorded.
    void awaitSignIn(const IPCMessage &message);
    void retryBindingsAwaitingSignIn();
    // Root's sign-in: dispatched at once, recorded only if the service accepts it.
    void recordSignInLater(const QString &profile, const QString &account);
    std::shared_ptr<ProfileAccounts> sharedProfileAccounts();
    // The profiles a peer's "MachineDelete" for the account acts on: the sender's own and those
    // that signed in with the account; none given for the engine's own messages (every profile).
    std::optional<QStringList> profilesMachineDeleteReaches(const IPCMessage &message, const QVariantMap &data,
                                                            const QString &account);
    // The handler of a message that passed the checks.
    void dispatchMessage(const IPCMessage &message, unsigned code, const QVariantMap &data);
    // "CancelBackup" and "ShowProgress" over the link: from root, or from the user whose profile's
    // job the command acts on.
    bool mayCommandJob(const IPCMessage &message);
    // "viewWasClicked" and "syncPauseResume": from root, or from the console user.
    bool mayUseStatusWindow(const IPCMessage &message);
    // The message comes from root, from the engine itself or from `profile`'s user; a refusal is
    // traced with its reason.
    bool fromRootOrProfile(const IPCMessage &message, const QString &profile, const QString &refusal);
    // "BackupRestore" with "State" "Stop" and no such job on the older path: the coordinator's stop.
    void stopCoordinatedJob(const IPCMessage &message, const QVariantMap &data);
    void throttleCoordinatedJob(const IPCMessage &message, const QVariantMap &data);

    template <typename Handler, typename Call>
    void callHandler(const std::shared_ptr<Handler> &handler, const QString &message, Call call);
    template <typename Handler, typename Call>
    void callHandlerInBackground(const std::shared_ptr<Handler> &handler, const QString &message, Call call);
    template <typename Handler, typename Call>
    void callHandlerLater(int milliseconds, const std::shared_ptr<Handler> &handler, const QString &message,
                          Call call);
    void postLogOperationStatus(const QVariantMap &userInfo);
    void recreateArchiveCleanupDB(const QVariantMap &data);

    MessageHandlers mHandlers;
    PartsInstaller mPartsInstaller;
    AccountLoader mStartupAccountLoader;
    std::unique_ptr<PrivateState> d;
    std::shared_ptr<DriverState> mDriverState;
};

#undef ZP_CONTROLLER_PROPERTY
#undef ZP_CONTROLLER_FLAG

// Resolves the fixed paths the controller keeps for the life of the process.
void loadAppFilePath(ZazivurAvevezController &controller);
