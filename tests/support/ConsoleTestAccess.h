#pragma once

#include "engine/remote/ConsolePollingFlow.h"
#include "engine/remote/ConsoleSessionResets.h"
#include "engine/remote/ConsoleSessionStarter.h"
#include "engine/remote/RemoteLoginToken.h"
#include "engine/remote/WebSocketChannelConnection.h"

#include <chrono>
#include <functional>
#include <mutex>

// The tests' hold on the console session's pauses and its background work: shorter pauses, the
// resets run in place, the socket's state read.
class ConsolePollingFlowTestAccess {
public:
    // Every pause of the flows made from now on (monitor, channels, pings) scaled.
    static void setPauseScale(double scale) { ConsolePollingFlow::sPauseScale = scale; }
    // The console pages the flow counts as connected.
    static QStringList connectedBrowsers(const ConsolePollingFlow &flow)
    {
        std::lock_guard lock(flow.mLock);
        return flow.mConnected;
    }
};

class ConsoleSessionResetsTestAccess {
public:
    // Where the background tasks run (null: a new pool task).
    static void setBackground(std::function<void(std::function<void()>)> run)
    {
        std::lock_guard lock(ConsoleSessionResets::sLock);
        ConsoleSessionResets::sBackground = std::move(run);
    }
};

class ConsoleSessionStarterTestAccess {
public:
    // The pause after stopping a profile's session (10 s).
    static void setReplacePause(std::chrono::milliseconds pause) { ConsoleSessionStarter::sReplacePause = pause.count(); }
};

class RemoteLoginTokenTestAccess {
public:
    // The pause between the retrying fetch's tries (120 s).
    static void setRetryPause(std::chrono::milliseconds pause) { RemoteLoginToken::sRetryPause = pause.count(); }
    // When the last request for the account and profile was sent; invalid when none.
    static QDateTime lastFetch(const QString &account, const QString &profile)
    {
        std::lock_guard lock(RemoteLoginToken::sTimesLock);
        return RemoteLoginToken::sFetchTimes.value(QStringLiteral("%1_%2").arg(account, profile));
    }
};

class WebSocketChannelConnectionTestAccess {
public:
    static bool isConnected(const WebSocketChannelConnection &socket) { return socket.mConnected; }
    static QString webSockUrl(const WebSocketChannelConnection &socket) { return socket.mUrl; }
};
