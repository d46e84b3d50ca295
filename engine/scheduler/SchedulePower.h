#pragma once

#include "common/platform/ChildProcessSpawner.h"

#include <QDBusConnection>
#include <QDateTime>
#include <QString>

#include <optional>

// The system's own sleep settings, as logind holds them: the action it takes on an idle machine and
// the idle time after which it takes it.
struct SleepSettings {
    QString idleAction; // "ignore", "suspend", "hibernate", "poweroff", ...
    quint64 idleActionUSec = 0;
    // Whole minutes of idle time after which the system itself goes to sleep; 0 when it never does.
    qint64 sleepTimerMinutes() const;
    // As the schedule trace shows them.
    QString description() const;
};

// The machine's power events around scheduled jobs: a wake at a time, a sleep, a power-off. Sleep
// and power-off are asked for the user whose job asked for them: the system's policy (polkit)
// decides as it would for her session (`SessionPowerPolicy`), and only what it allows her is then
// asked of systemd-logind. A wake goes to the real-time-clock alarm or, without one, to a transient
// systemd timer that wakes the system. Where neither exists the wake is logged and skipped.
class SchedulePower {
public:
    // Error: refused (by the policy, or she has no session); NotReady: logind or the bus is not
    // there, or a sleep or power-off is already under way; Unknown: any other failure.
    enum class SleepResult { Success, Error, NotReady, Unknown };

    virtual ~SchedulePower() = default;
    virtual bool scheduleWake(const QDateTime &date, QString *error) = 0;
    // Nothing (and why) when they cannot be read.
    virtual std::optional<SleepSettings> sleepSettings(QString *error) = 0;
    // Suspends the machine after `delaySeconds` when `forUser` may.
    virtual SleepResult sleepAfter(int delaySeconds, const ChildUser &forUser, QString *error) = 0;
    // Powers the machine off when `forUser` may.
    virtual bool powerOff(const ChildUser &forUser, QString *error) = 0;
};

class LogindSchedulePower : public SchedulePower {
public:
    // The connection of the engine's power requests to the system bus, by its name (a test may
    // open one of that name on its own bus first).
    static inline const QString kBusConnectionName = QStringLiteral("ZazivurAvevez-power");

    // The system bus unless an address is given (a test's own bus); `service` is logind's name on
    // it, `authority` polkit's.
    explicit LogindSchedulePower(QString busAddress = {},
                                 QString service = QStringLiteral("org.freedesktop.login1"),
                                 QString authority = QStringLiteral("org.freedesktop.PolicyKit1"));

    bool scheduleWake(const QDateTime &date, QString *error) override;
    std::optional<SleepSettings> sleepSettings(QString *error) override;
    SleepResult sleepAfter(int delaySeconds, const ChildUser &forUser, QString *error) override;
    bool powerOff(const ChildUser &forUser, QString *error) override;

private:
    QDBusConnection bus() const;
    // Decides for the user, then makes the manager's call (interactive=false) on the engine's own
    // connection.
    SleepResult askManager(const QString &method, const ChildUser &user, QString *error) const;

    QString mBusAddress;
    QString mService;
    QString mAuthority;
};
