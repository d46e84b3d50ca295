#pragma once

#include "foundation/ConnectedChannels.h"
#include "remote/ConsoleCommandTarget.h"
#include "remote/ConsoleItemQueue.h"
#include "remote/ConsoleRegistration.h"
#include "remote/ServerTimeClock.h"
#include "remote/WebSocketChannelSession.h"

#include <QSet>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

class ConsoleCommandDispatch;
class ConsoleLogPush;
class WebSocketChannelConnection;

// The engine's session with the web console for one account and profile: the server-time clock,
// the session web socket and the console's commands, which reach the command dispatch one at a
// time. Made by the remote-access control, kept by the registry until its stop is set.
// The older polling flow is not served here: a session whose account asks for it traces that and
// stays idle.
class ConsoleSession : public ConnectedChannels,
                       public WebSocketChannelSession,
                       public ConsoleCommandTarget,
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
    bool disableState() const { return mDisableState; }
    bool isRemoteAccessStarted() const { return mRemoteAccessStarted; }
    bool resetServerTime();
    // Switches the session on (true) or off from the console or the account.
    void enableRemoteManage(bool enable) override;
    // {"Rechability": 1} when the network is reachable.
    void networkReachability(const QVariantMap &notification);
    void sendStringThroughWebSocket(const QString &text) override;
    // Writes this computer's record to the console store (the session's own, enabled, when the
    // record is empty); false, traced, when it was not stored.
    bool registerMacUsingWebSocketConnection(const QVariantMap &record);
    std::shared_ptr<WebSocketChannelConnection> socket() const;
    // What the session tells the console about its profile, oldest first.
    ConsoleItemQueue &requestQueue() { return mRequestQueue; }

    // The console store's socket for the session's account (the parent's when one is named).
    QString fetchWebSocketURLForDBReadWrite() const;
    // The store's reply to this computer's status request; nothing when none came.
    std::optional<QVariantMap> getAccountStatusUsingWebSocketConnection() const;
    // Queues the profile's recent session-log records ("Log"), when there are any.
    void addLogChangesToPersistentQueue();
    // Queues the size details of the "online" or "local" set.
    void addBackupSetDetailsToPersistentQueue(const QString &kind);
    // Sends what is queued to the console store (web-socket flow; the polling flow is not served
    // and keeps nothing). Items leave the queue as they are sent.
    void updatePersistentStorage(bool fromPersistence = false);
    // The store table and record of a queued item; nothing for a kind the store does not keep.
    static std::optional<std::pair<QString, QVariantMap>> storeRecord(const ConsoleItemQueue::Item &item,
                                                                      const QVariantMap &addressing,
                                                                      const QString &profile);
    // Queues the profile's current item of a kind ("OnlineBackupSet", "LocalBackupSet",
    // "Settings", "Scheduler", "archivecleanup"; nothing for another) and sends the queue.
    void pushDataToDBForChannelType(const QString &kind) override;
    // Queues every current item and the recent log records, and sends the queue.
    void initializePersistence() override;
    // Pushes news to the console's pages (see the command dispatch).
    void pushDataForChannel(const QString &type, const QVariant &content = {});
    // After a backup: the pages get the log list (web socket) and the store the recent records.
    void updateLogs();
    // The console groups of the session's socket; the parameters' "currentgroups" start them.
    QSet<QString> groupNames() const override;
    void setGroupNames(const QSet<QString> &names) override;
    qint64 connectedBrowsersCount() const override;
    QString machineName() const override { return mMachineName; }

    // Tests: the first pause before the socket reconnects, and the clock's tick period.
    void setReconnectDelay(std::chrono::milliseconds delay) { mReconnectDelay = delay; }

private:
    ConsoleSession() = default;
    void startWebsocketChannel();
    void stopWebsocketChannel();
    ConsoleRegistration::Identity registrationIdentity() const;
    void queueCurrentItem(const QString &kind);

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
    std::unique_ptr<ConsoleCommandDispatch> mDispatch;
    mutable std::mutex mLock;
    std::shared_ptr<WebSocketChannelConnection> mSocket;
    std::chrono::milliseconds mReconnectDelay{10000};
    ConsoleItemQueue mRequestQueue;
    QSet<QString> mCurrentGroups;
    std::unique_ptr<ConsoleLogPush> mLogPush;
};
