#pragma once

#include "engine/foundation/ConnectedChannels.h"
#include "engine/remote/ConsoleCommandTarget.h"
#include "engine/remote/ConsoleDashboard.h"
#include "engine/remote/PollingFlowSession.h"
#include "engine/remote/ConsoleItemQueue.h"
#include "engine/remote/ConsoleRegistration.h"
#include "engine/remote/ServerTimeClock.h"
#include "engine/remote/WebSocketChannelSession.h"

#include <QSet>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

class ChannelReadWriteOperation;
class ConsolePollingFlow;
class ConsoleLogPush;
class WebSocketChannelConnection;

// The engine's session with the web console for one account and profile: the server-time clock,
// the session web socket and the console's commands, which reach the command dispatch one at a
// time. Made by the remote-access control, kept by the registry until its stop is set.
// In the older polling flow the session's `ConsolePollingFlow` registers the computer, watches
// the account's console pages and opens their channels.
class ConsoleSession : public ConnectedChannels,
                       public WebSocketChannelSession,
                       public PollingFlowSession,
                       public std::enable_shared_from_this<ConsoleSession> {
public:
    static std::shared_ptr<ConsoleSession> create();
    ~ConsoleSession() override;

    // The info dictionary: "userName", "profileName", "passwd" (scrambled), "parentName",
    // "remote_manage_server_https" or "remotemanageServer", "disableState", "RemoteServerTime".
    void setParams(const QVariantMap &info);

    // ConnectedChannels
    void setStopOperation(bool stop) override;
    bool shouldFollowPollingFlow() const override { return mPollingFlow; }
    QString password() const override { return mPassword; }
    std::shared_ptr<WebSocketChannel> webSocketChannel() const override;
    QList<std::shared_ptr<ProgressChannel>> progressChannels() const override;
    // The polling flow's part of the session; null in the web-socket flow or before the start.
    std::shared_ptr<ConsolePollingFlow> pollingFlow() const;
    QString serverTime() const override { return mClock ? mClock->getServerTime() : QString(); }
    QString serverIP() const override { return mServerIP; }
    QString serverPort() const override { return mPortNo; }
    QString macID() const override { return mMacID; }
    QString userName() const override { return mUserName; }

    // WebSocketChannelSession
    QString serverTimeToken() const override { return serverTime(); }
    void renewServerTime() override { resetServerTime(); }
    void setRemoteAccessStarted(bool started) override { mRemoteAccessStarted = started; }
    bool mayReconnect() const override { return mNetworkReachable && mMachineAwake && !mStopOperation; }
    void consoleMessage(const QVariantMap &message) override;

    QString profileName() const override { return mProfileName; }
    QString parentName() const { return mParentName; }
    // The parent account when one is named, else the account.
    QString getAname() const;
    bool stopOperation() const { return mStopOperation; }
    bool disableState() const override { return mDisableState; }
    bool isRemoteAccessStarted() const { return mRemoteAccessStarted; }
    bool resetServerTime() override;
    // Switches the session on (true) or off from the console or the account.
    void enableRemoteManage(bool enable) override;
    // The web-socket flow only closes its socket: the console ordered it and knows.
    void disableFromConsole() override;
    // What a network or wake report asks of the caller: nothing, the session replaced (remote
    // management was not running), or a held-back final status sent again.
    enum class NetworkReaction { None, Restart, SendStatus };
    // {"Rechability": 1} when the network is reachable.
    NetworkReaction networkReachability(const QVariantMap &notification);
    // The machine woke (true) or goes to sleep; only the web-socket flow reacts.
    NetworkReaction machineSleepWake(bool awake);
    bool isPollingFlow() const { return mPollingFlow; }
    void sendStringThroughWebSocket(const QString &text) override;
    // Writes this computer's record to the console store (the session's own, enabled, when the
    // record is empty); false, traced, when it was not stored.
    bool registerMacUsingWebSocketConnection(const QVariantMap &record);
    std::shared_ptr<WebSocketChannelConnection> socket() const;
    // What the session tells the console about its profile, oldest first.
    ConsoleItemQueue &requestQueue() { return mRequestQueue; }

    // The console store's socket for the session's account (the parent's when one is named).
    QString fetchWebSocketURLForDBReadWrite() const;
    // Queues the recent session-log records of every profile of the account ("Log"); none is an
    // empty list (one empty line in the polling flow).
    void addLogChangesToPersistentQueue();
    void watchForLogChangesInPastHour() override;
    // Queues the size details of the "online" or "local" set, or of both for an empty kind.
    void addBackupSetDetailsToPersistentQueue(const QString &kind);
    // Sends what is queued by the session's flow (the store in the web-socket flow, the items'
    // channels in the polling flow); items leave the queue as they are sent. `checkStatus`: the
    // account's status is checked afterwards and the profile's monitor told.
    void updatePersistentStorage(bool checkStatus = false) override;
    void backupSetSizesKnown(bool online, bool updateStore) override;
    // The store table and record of a queued item; nothing for a kind the store does not keep.
    static std::optional<std::pair<QString, QVariantMap>> storeRecord(const ConsoleItemQueue::Item &item,
                                                                      const QVariantMap &addressing,
                                                                      const QString &profile);
    // Queues the profile's current item of a kind ("OnlineBackupSet", "LocalBackupSet",
    // "Settings", "Scheduler", "archivecleanup"; nothing for another) and sends the queue.
    void pushDataToDBForChannelType(const QString &kind) override;
    // The same for a change that names its schedule kind ("online" or "local"; "" the online one).
    void pushDataToDBForChannelType(const QString &kind, const QString &backupType);
    // Queues every current item and the recent log records, and sends the queue.
    void initializePersistence() override;
    // The same; `withSets` false leaves the sets' sizes out (the web-socket flow's start: the
    // store's echo of a push of them then could come back over a set the start's adoption has
    // just taken over).
    void queueInitialItems(bool withSets);
    // Pushes news to the console's pages (see the command dispatch).
    void pushDataForChannel(const QString &type, const QVariant &content = {});
    // After a backup: the pages get the log list (web socket) and the store the recent records.
    void updateLogs();
    // The console groups of the session's socket; the parameters' "currentgroups" start them.
    QSet<QString> groupNames() const override;
    void setGroupNames(const QSet<QString> &names) override;
    qint64 connectedBrowsersCount() const override;
    QString machineName() const override;
    void setMachineName(const QString &name) override;
    // Registers the computer again over HTTPS ("cdpush"), in either flow: the handler of
    // "reregisterForAccountDashboard", posted when the computer's name changed.
    void registerMac();

    // The account, parent, profile, machine and computer names the console knows the session by.
    ConsoleRegistration::Identity identity() const { return registrationIdentity(); }
    bool isNetworkReachable() const { return mNetworkReachable; }
    // The console's dashboard record of the session (status, alerts, last activity).
    ConsoleDashboard &dashboard() { return *mDashboard; }
    // A backup's status for the dashboard, sent on the thread pool: under way, or final (kept for
    // a retry when the store does not take it).
    void updateBackupStatusInDashboard(const QString &status, bool inProgress, bool isLastActivity) override;
    // Sends a final status the store did not take before (session start, network return, wake).
    void updateLastBackupStatusInDashboard();
    // The polling flow's channel operations: whether one took a local change's request (the
    // web-socket flow has none, so the session sends the change to the store itself).
    bool hasChannelOperations() const { return false; }
    bool queueChannelOperationRequest(const QVariantMap &request)
    {
        (void)request;
        return false;
    }
    // The account's settings changed: the computer registers again when its name on the account
    // changed, and the console learns of the activity.
    void settingsChanged();

    // Tests: the first pause before the socket reconnects, and the clock's tick period.
    void setReconnectDelay(std::chrono::milliseconds delay) { mReconnectDelay = delay; }

private:
    void drainRequestQueue();
    void checkAccountStatus();
    ConsoleSession() = default;
    void startWebsocketChannel();
    void stopWebsocketChannel();
    ConsoleRegistration::Identity registrationIdentity() const;
    // Queues the profile's current item of a kind when there is one; `atStart`: an empty item is
    // left out (a change of the polling flow sends an emptied set or empty settings too).
    // `backupType`: the schedule kind of a "Scheduler" change.
    void queueCurrentItem(const QString &kind, bool atStart = false, const QString &backupType = {});

    QString mUserName;
    QString mProfileName;
    QString mParentName;
    QString mPassword;
    QString mServerIP;
    QString mPortNo;
    QString mMacID;
    QString mMachineName;
    QString mComputerName;
    QString mDomain;
    bool mPollingFlow = false;
    std::atomic<bool> mDisableState{false};
    std::atomic<bool> mStopOperation{false};
    std::atomic<bool> mRemoteAccessStarted{false};
    std::atomic<bool> mNetworkReachable{true};
    std::atomic<bool> mMachineAwake{true};
    std::unique_ptr<ServerTimeClock> mClock;
    std::unique_ptr<ChannelReadWriteOperation> mDispatch;
    mutable std::mutex mLock;
    std::shared_ptr<WebSocketChannelConnection> mSocket;
    std::chrono::milliseconds mReconnectDelay{10000};
    ConsoleItemQueue mRequestQueue;
    QSet<QString> mCurrentGroups;
    std::shared_ptr<ConsoleDashboard> mDashboard;
    std::shared_ptr<ConsolePollingFlow> mPolling;
    std::unique_ptr<ConsoleLogPush> mLogPush;
    NotificationCenter::Token mReregisterToken = 0;
};
