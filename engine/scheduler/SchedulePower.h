#pragma once

#include "common/platform/ChildProcessSpawner.h"

#include <QDateTime>
#include <QString>

// The machine's power events around scheduled jobs: a wake at a time, a sleep, a power-off. Sleep
// and power-off go to systemd-logind, asked as the user whose job asked for them, so that the
// system's policy (polkit) decides as it would for her: with other users' sessions open an
// ordinary user is refused. A wake goes to the real-time-clock alarm or, without one, to a
// transient systemd timer that wakes the system. Where neither exists the wake is logged and
// skipped.
class SchedulePower {
public:
    enum class SleepResult { Success, Error, NotReady };

    virtual ~SchedulePower() = default;
    virtual bool scheduleWake(const QDateTime &date, QString *error) = 0;
    // Asks logind, as `asUser`, to suspend after `delaySeconds`.
    virtual SleepResult sleepAfter(int delaySeconds, const ChildUser &asUser, QString *error) = 0;
    // Asks logind, as `asUser`, to power the machine off.
    virtual bool powerOff(const ChildUser &asUser, QString *error) = 0;
};

class LogindSchedulePower : public SchedulePower {
public:
    // The system bus unless an address is given (a test's own bus); `service` is logind's name on it.
    explicit LogindSchedulePower(QString busAddress = {},
                                 QString service = QStringLiteral("org.freedesktop.login1"));

    bool scheduleWake(const QDateTime &date, QString *error) override;
    SleepResult sleepAfter(int delaySeconds, const ChildUser &asUser, QString *error) override;
    bool powerOff(const ChildUser &asUser, QString *error) override;

private:
    enum class Call { Done, Refused, NoBus };
    // Calls the manager's method with interactive=false from a child that has taken the user's ids
    // (groups, group, user id; no capabilities), so the caller logind and its policy see is that
    // user and no request of hers is made with root's rights.
    Call callManagerAs(const ChildUser &user, const QString &method, QString *error) const;

    QString mBusAddress;
    QString mService;
};
