#pragma once

#include <QString>
#include <QVariantMap>

// What the session web socket needs of its console session. Called on the socket's own thread,
// except `consoleMessage`, which runs on the session's serial processing queue.
class WebSocketChannelSession {
public:
    virtual ~WebSocketChannelSession() = default;
    // The current server-time token; empty when the session has none.
    virtual QString serverTimeToken() const = 0;
    // The server refused the token (close status 4009): renew it before the reconnect.
    virtual void renewServerTime() = 0;
    // The socket dropped (false); the next network or wake signal restarts remote management.
    virtual void setRemoteAccessStarted(bool started) = 0;
    // Whether a dropped socket may open again now: the network is reachable and the machine awake.
    virtual bool mayReconnect() const = 0;
    // One decoded console message ({"bid", "channeltype", "content"}) other than heartbeats and
    // browser counts, in arrival order (the timeout message too, after the socket set its pings).
    virtual void consoleMessage(const QVariantMap &message) = 0;
};
