#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

#include <functional>

// The system's will-sleep and did-wake moments, from systemd-logind's PrepareForSleep signal
// (true before the machine sleeps, false after it woke). Unless it is asked to hold a delay
// inhibitor, the watcher only learns of the sleep, it never holds it back. Its call-backs run on
// the thread the watcher lives on, which must run an event loop.
class SystemSleepWatcher : public QObject {
    Q_OBJECT

public:
    using Callback = std::function<void()>;

    static inline const QString kLogin1Service = QStringLiteral("org.freedesktop.login1");
    static inline const QString kLogin1Path = QStringLiteral("/org/freedesktop/login1");
    static inline const QString kLogin1Manager = QStringLiteral("org.freedesktop.login1.Manager");
    // start() listens on a connection to the system bus of the watchers' own, never on Qt's shared
    // one: opened on the main thread before the event loop runs, the shared one holds back what
    // arrives until the loop starts and then hands on newer messages before the held ones, so a
    // wake could reach the call-backs before its sleep.
    static inline const QString kBusConnectionName = QStringLiteral("ZazivurAvevez-sleep-watch");

    explicit SystemSleepWatcher(QObject *parent = nullptr);
    ~SystemSleepWatcher() override;

    void setWillSleep(Callback callback) { mWillSleep = std::move(callback); }
    void setDidWake(Callback callback) { mDidWake = std::move(callback); }

    // Listens on the system bus for logind; false when the bus cannot be reached. `service` may be
    // empty to accept the signal from any sender of the bus (a test's private bus).
    bool start();
    bool start(QDBusConnection bus, const QString &service);
    void stop();

    // Holds logind's "delay" inhibitor for sleep while listening, so that the will-sleep call-back
    // (which may arrange a wake) runs before the machine sleeps: the lock is let go right after
    // that call-back and taken again once the machine woke. Set before start().
    void setHoldsDelayInhibitor(bool holds) { mHoldsInhibitor = holds; }
    bool holdsInhibitor() const { return mInhibitor.isValid(); }

private slots:
    void prepareForSleep(bool start);

private:
    void takeInhibitor();

    Callback mWillSleep;
    Callback mDidWake;
    QString mConnectionName;
    QString mService;
    bool mListening = false;
    bool mHoldsInhibitor = false;
    QDBusUnixFileDescriptor mInhibitor;
};
