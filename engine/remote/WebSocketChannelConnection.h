#pragma once

#include "engine/operations/WebSocketChannel.h"
#include "common/utility/ChannelParams.h"

#include <QSet>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

class QObject;
class QThread;
class QThreadPool;
class QTimer;
class QWebSocket;
class WebSocketChannelSession;

// The session web socket of one console session: opens "wss://.../ws/vornnotify/..." with the
// session's headers and the service's site as Origin, verifying the server's chain and host name
// against the trusted authorities; pings with "heartbeat" at the interval the server's timeout
// message asks for; hands every other console message, decoded, to the session one at a time on a
// serial queue; and after every drop opens again 10 s later, renewing the server-time token first
// when the server closed with 4009.
// The socket, its timers and its call-backs live on a thread of the channel's own, so no drop ever
// holds the engine's main thread.
class WebSocketChannelConnection : public WebSocketChannel {
public:
    WebSocketChannelConnection(const ChannelParams &params, std::weak_ptr<WebSocketChannelSession> session);
    ~WebSocketChannelConnection() override;
    WebSocketChannelConnection(const WebSocketChannelConnection &) = delete;
    WebSocketChannelConnection &operator=(const WebSocketChannelConnection &) = delete;

    // Builds the URL and starts connecting; returns at once.
    void main();
    // One text frame on the current connection; nothing while there is none.
    void sendString(const QString &text);
    // The engine's stop: closes with 1000 and never reconnects.
    void clearWebsocketConnection();
    // The server's idle timeout arrived: pings every `pingIntervalForTimeout` seconds from now on
    // (a running timer takes the new interval).
    void setPingInterval(double seconds);
    void startPingTimer();

    // {"bid": "dummy", "channeltype": channel, "content": content}; a progress push is dropped while
    // no console page is connected.
    void pushDataForChannel(const QString &channel, const QVariantMap &content) override;

    qint64 connectedBrowsersCount() const { return mBrowsers; }
    void setConnectedBrowsersCount(qint64 count) { mBrowsers = count; }
    double pingInterval() const { return mPingInterval; }
    // The console groups the account belongs to.
    QSet<QString> groupNames() const;
    void setGroupNames(const QSet<QString> &names);
    // One message {"bid", "channeltype", "content"} of any content.
    void sendMessage(const QString &bid, const QString &channel, const QVariant &content);
    // Pong frames that answered our "heartbeat" pings, and connections opened.
    int heartbeatsAnswered() const { return mHeartbeats; }
    int connectionsOpened() const { return mOpened; }

    // Tests: the first pause before a reconnect (10 s).
    void setReconnectDelay(std::chrono::milliseconds delay) { mReconnectDelay = delay; }

private:
    friend class WebSocketChannelConnectionTestAccess;
    void connectSocket();
    void dropped();
    void reconnectDue();
    void received(const QString &text);
    // The console's browser records ("list", "connected", "closed"): the count of its web pages.
    void browsersChanged(const QString &type, const QVariant &content);
    void runOnSocketThread(std::function<void()> work, bool wait = false);
    QString who() const;

    const ChannelParams mParams;
    const std::weak_ptr<WebSocketChannelSession> mSession;
    QString mUrl;
    QThread *mThread;
    QObject *mContext; // lives on mThread; everything below it is touched there only
    QThreadPool *mProcessing;
    QWebSocket *mSocket = nullptr;
    QTimer *mPingTimer = nullptr;
    QTimer *mReconnectTimer = nullptr;
    bool mTokenRefused = false;
    std::atomic<bool> mDisconnectedFromApp{false};
    std::atomic<bool> mConnected{false};
    std::atomic<qint64> mBrowsers{0};
    std::atomic<double> mPingInterval{0};
    std::atomic<int> mHeartbeats{0};
    std::atomic<int> mOpened{0};
    mutable std::mutex mGroupsLock;
    QSet<QString> mGroupNames;
    std::chrono::milliseconds mReconnectDelay{10000};
};
