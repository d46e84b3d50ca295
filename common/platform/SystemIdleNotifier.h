#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

// Tells when the user has left the machine idle for an interval and when the user is back, from
// the human-input idle time of seat0's active session (systemd-logind's IdleHint and
// IdleSinceHint). While waiting it looks once per interval; while idle, once per second. After
// the user came back it waits a full interval before it looks again. Call-backs run on the thread
// the notifier lives on.
class SystemIdleNotifier : public QObject {
    Q_OBJECT

public:
    using Callback = std::function<void()>;
    // The idle time in whole seconds; nothing when it cannot be learnt (counts as active).
    using IdleSource = std::function<std::optional<qint64>()>;

    explicit SystemIdleNotifier(int intervalSeconds, QObject *parent = nullptr);
    ~SystemIdleNotifier() override;

    void setBeginsIdling(Callback callback) { mBegins = std::move(callback); }
    void setContinuesIdling(Callback callback) { mContinues = std::move(callback); }
    void setFinishedIdling(Callback callback) { mFinished = std::move(callback); }
    // Tests give their own idle times; the default asks logind on the system bus.
    void setIdleSource(IdleSource source) { mSource = std::move(source); }

    void start();
    // Stops looking.
    void invalidate();

    // One look; the timer calls it. Public so a test can step the notifier without waiting.
    void check();
    bool isIdle() const { return mIdle; }
    // How long until the next look, in milliseconds.
    int nextCheckMilliseconds() const { return mTimer.interval(); }

    // seat0's active session's idle time on that bus: 0 when the session is not idle, nothing
    // when logind cannot be asked or nobody is at the seat.
    static std::optional<qint64> idleSecondsFromLogind(QDBusConnection bus);

private:
    int mInterval;
    bool mIdle = false;
    qint64 mLastNotifiedIdle = 0;
    QTimer mTimer;
    IdleSource mSource;
    Callback mBegins;
    Callback mContinues;
    Callback mFinished;
};
