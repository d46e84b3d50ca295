#pragma once

#include "shell/GuardedValue.h"
#include "shell/IPCMessage.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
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
class DeduplicationChecks;
class EnumerationMessages;
class LegacyJobMessages;
class LegacyTransferDriver;
class LocalMessageConnection;
class OperationQueue;
class PerAccountRequests;
class QTcpServer;
class QTcpSocket;
class QuarvelScheduleItem;
class QuarvelSchedulerController;
class QuarvelVornCDPBackupController;
class RemoteAccessControl;
class SchedulerOperations;
class StopOperations;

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
class ZazivurAvevezController : public QObject {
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
        std::shared_ptr<StopOperations> stopOperations;
        std::shared_ptr<ControllerSupport> support;
        std::shared_ptr<CoreOperationRouting> coreOperations;
        std::shared_ptr<SchedulerOperations> scheduler;
        std::shared_ptr<LegacyTransferDriver> legacyDriver;
        std::shared_ptr<RemoteAccessControl> remote;
    };
    // "RecreateArchiveCleanupDB": the rebuilder for the message's data, reporting to the controller.
    using ArchiveCleanupDBRecreateControllerFactory =
        std::function<std::shared_ptr<ArchiveCleanupDBRecreateController>(const QVariantMap &details,
                                                                          ZazivurAvevezController *delegate)>;

    explicit ZazivurAvevezController(QObject *parent = nullptr);
    ~ZazivurAvevezController() override;

    // The one controller of the process, once its start-up has run; null before.
    static ZazivurAvevezController *sharedObj();

    // Start-up: fixed paths, the user registry's hooks, the message server.
    void awakeFromNib();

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
    // Handles one message; unknown names and messages the engine only sends are ignored.
    void didReceiveIPCMessage(const IPCMessage &message);

    // ---- The application's scripting commands ----
    void cancelBackupProcess(const QVariant &sender);
    void showProgress(const QVariant &sender);

    // ---- Small queries ----
    // The console user when the account database knows a home folder for it, else the last
    // console user ("" when unknown).
    QString getConsoleUserName() const;
    // "MM-dd-yyyy HH:mm:ss" in local time to whole seconds since 1970 as text; null when the text
    // is missing or in another form.
    QString convertDateFormatToUnix(const QString &text) const;
    // A schedule time as "MM/dd/yyyy HH:mm" with the 24-hour clock, else "MM/dd/yyyy hh:mm a".
    QString scheduleTimeString(const QDateTime &scheduleTime) const;
    static QString scheduleTimeString(const QDateTime &scheduleTime, bool use24Hour);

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
    ZP_CONTROLLER_PROPERTY(StringSet, mFileExtensions, setMFileExtensions)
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
    ZP_CONTROLLER_PROPERTY(StringSet, ejectedVolumeSetForScheduleBackup, setEjectedVolumeSetForScheduleBackup)
    ZP_CONTROLLER_PROPERTY(QString, mLoadSharerParentPathFolder, setMLoadSharerParentPathFolder)
    ZP_CONTROLLER_PROPERTY(QString, mPreviousCDPUser, setMPreviousCDPUser)
    ZP_CONTROLLER_FLAG(shouldStartEngineTwo, setShouldStartEngineTwo)
    ZP_CONTROLLER_FLAG(isEmailNotificationSentForSchBackup, setIsEmailNotificationSentForSchBackup)
    ZP_CONTROLLER_PROPERTY(QDateTime, progressMsgTime, setProgressMsgTime)
    ZP_CONTROLLER_FLAG(isBackupSetModified, setIsBackupSetModified)
    ZP_CONTROLLER_FLAG(isEnumSettingCalled, setIsEnumSettingCalled)
    ZP_CONTROLLER_FLAG(mIsBackupRunning, setMIsBackupRunning)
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
    // The sister service's account name.
    ZP_CONTROLLER_PROPERTY(QString, guserName, setGuserName)
    ZP_CONTROLLER_PROPERTY(ScheduleItemPtr, gCurrentSchedule, setGCurrentSchedule)
    ZP_CONTROLLER_FLAG(mISCDPBackupRunning, setMISCDPBackupRunning)
    ZP_CONTROLLER_PROPERTY(QString, mSessionFilePath, setMSessionFilePath)
    // What the progress window's bandwidth field would show ("%ld %%"); the engine has no window.
    ZP_CONTROLLER_PROPERTY(QString, mBandwidthThrottingValue, setMBandwidthThrottingValue)

public:
    struct PrivateState;

private:
    void installRegistryHooks();
    bool writePortFile(quint16 port);
    void acceptConnections();
    void readFromConnection(const std::shared_ptr<LocalMessageConnection> &connection);
    void closeBrokenConnection(LocalMessageConnection &connection, const QString &reason);
    void removeConnection(QTcpSocket *socket);
    // Whether the connection's peer may send this message: a profile named in the data must be
    // the peer's own unless the peer is root.
    bool mayDispatch(const LocalMessageConnection &connection, const QString &type,
                     const QVariant &data) const;
    void writeFrame(const QList<std::shared_ptr<LocalMessageSocket>> &targets, const QVariantMap &data,
                    long tag);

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
    std::unique_ptr<PrivateState> d;
};

#undef ZP_CONTROLLER_PROPERTY
#undef ZP_CONTROLLER_FLAG
