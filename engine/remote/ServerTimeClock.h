#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// The server-time token a console session sends with every request: started from the token the
// engine fetched, advanced by ten seconds every ten seconds on a thread of its own, and renewed
// through the service's remote-login script when the server refuses it. In the web-socket flow
// a renewal is asked of the service at most once in 120 s for the account and profile.
class ServerTimeClock {
public:
    struct Identity {
        QString account;
        QString profile;
        QString scrambledPassword; // as the sign-in details keep it
        QString machineId;
    };

    ServerTimeClock(Identity identity, bool webSocketFlow);
    ~ServerTimeClock();
    ServerTimeClock(const ServerTimeClock &) = delete;
    ServerTimeClock &operator=(const ServerTimeClock &) = delete;

    // Takes the token in its canonical form and starts the ticks; a running clock restarts.
    void start(const QString &token);
    // Stops the ticks; the token stays as it is.
    void invalidateTimer();
    QString getServerTime() const;

    // One tick: the time advances by ten seconds (the tick interval is a test's to change).
    void tick();
    // Asks the service for a new token. True when one arrived; the token and the clock take its
    // time at once, so a reconnect right after a renewal carries the new token.
    bool resetServerTime();

    // Tests: the period of the ticks (10 s) and the pause after a failed renewal (2 s).
    void setTickInterval(std::chrono::milliseconds interval) { mTickInterval = interval; }
    void setFailurePause(std::chrono::milliseconds pause) { mFailurePause = pause; }

private:
    friend class ServerTimeClockTestAccess;
    void setTime(qint64 seconds);
    void failed(const QString &reason);
    void run();

    const Identity mIdentity;
    const bool mWebSocketFlow;
    mutable std::mutex mLock;
    std::condition_variable mWake;
    QString mServerTime;
    qint64 mSeconds = 0;
    QDateTime mLastRenewal;
    bool mStop = false;
    std::thread mThread;
    std::chrono::milliseconds mTickInterval{10000};
    std::chrono::milliseconds mFailurePause{2000};
};
