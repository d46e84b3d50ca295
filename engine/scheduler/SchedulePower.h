#pragma once

#include <QDBusConnection>
#include <QDateTime>
#include <QString>

// The machine's power events around scheduled jobs: a wake at a time, a sleep, a power-off. Sleep
// and power-off go to systemd-logind; a wake goes to the real-time-clock alarm or, without one, to
// a transient systemd timer that wakes the system. Where neither exists the wake is logged and
// skipped.
class SchedulePower {
public:
    enum class SleepResult { Success, Error, NotReady };

    virtual ~SchedulePower() = default;
    virtual bool scheduleWake(const QDateTime &date, QString *error) = 0;
    // Asks logind to suspend after `delaySeconds`.
    virtual SleepResult sleepAfter(int delaySeconds, QString *error) = 0;
    virtual bool powerOff(QString *error) = 0;
};

class LogindSchedulePower : public SchedulePower {
public:
    // The system bus unless a test gives its own; `service` empty means any sender on that bus.
    explicit LogindSchedulePower(QDBusConnection bus = QDBusConnection::systemBus(),
                                 QString service = QStringLiteral("org.freedesktop.login1"));

    bool scheduleWake(const QDateTime &date, QString *error) override;
    SleepResult sleepAfter(int delaySeconds, QString *error) override;
    bool powerOff(QString *error) override;

private:
    bool callManager(const QString &method, const QVariantList &arguments, QString *error);

    QDBusConnection mBus;
    QString mService;
};
