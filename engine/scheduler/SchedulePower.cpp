#include "engine/scheduler/SchedulePower.h"

#include "common/platform/RtcWakeAlarm.h"
#include "engine/scheduler/SessionPowerPolicy.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <mutex>

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");

// A transient timer of systemd that wakes the machine; its unit does nothing when it fires.
bool wakeThroughSystemdTimer(const QDateTime &date, QString *error)
{
    const QString systemdRun = QStandardPaths::findExecutable(QStringLiteral("systemd-run"));
    const QString trueProgram = QStandardPaths::findExecutable(QStringLiteral("true"));
    if (systemdRun.isEmpty() || trueProgram.isEmpty()) {
        if (error)
            *error = QStringLiteral("no systemd-run on this machine");
        return false;
    }
    QProcess process;
    process.start(systemdRun,
                  {QStringLiteral("--quiet"), QStringLiteral("--collect"),
                   QStringLiteral("--on-calendar=") +
                       date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC"),
                   QStringLiteral("--timer-property=WakeSystem=true"),
                   QStringLiteral("--timer-property=AccuracySec=1s"), trueProgram});
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("systemd-run refused the wake timer: %1")
                         .arg(QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
        return false;
    }
    return true;
}

} // namespace

qint64 SleepSettings::sleepTimerMinutes() const
{
    static const QStringList kSleeps{QStringLiteral("suspend"), QStringLiteral("hibernate"),
                                     QStringLiteral("hybrid-sleep"),
                                     QStringLiteral("suspend-then-hibernate")};
    return kSleeps.contains(idleAction) ? qint64(idleActionUSec / 60000000) : 0;
}

QString SleepSettings::description() const
{
    return QStringLiteral("{\n    IdleAction = %1;\n    IdleActionUSec = %2;\n}")
        .arg(idleAction)
        .arg(idleActionUSec);
}

LogindSchedulePower::LogindSchedulePower(QString busAddress, QString service, QString authority)
    : mBusAddress(std::move(busAddress)), mService(std::move(service)), mAuthority(std::move(authority))
{
    if (mBusAddress.isEmpty())
        mBusAddress = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    if (mService.isEmpty())
        mService = QStringLiteral("org.freedesktop.login1");
    if (mAuthority.isEmpty())
        mAuthority = SessionPowerPolicy::kAuthorityService;
}

bool LogindSchedulePower::scheduleWake(const QDateTime &date, QString *error)
{
    const Result<bool> alarm = RtcWakeAlarm::scheduleWakeAt(date);
    if (alarm)
        return true;
    QString timerError;
    if (wakeThroughSystemdTimer(date, &timerError))
        return true;
    if (error)
        *error = alarm.error() + QStringLiteral("; ") + timerError;
    return false;
}

QDBusConnection LogindSchedulePower::bus() const
{
    static std::mutex opening;
    std::lock_guard lock(opening);
    const QString name =
        mBusAddress.isEmpty() ? kBusConnectionName : kBusConnectionName + QLatin1Char(' ') + mBusAddress;
    const auto open = [&] {
        return mBusAddress.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, name)
                                     : QDBusConnection::connectToBus(mBusAddress, name);
    };
    QDBusConnection connection = open();
    if (!connection.isConnected()) {
        // Left from a bus that went away: a fresh one.
        QDBusConnection::disconnectFromBus(name);
        connection = open();
    }
    return connection;
}

std::optional<SleepSettings> LogindSchedulePower::sleepSettings(QString *error)
{
    const QDBusConnection connection = bus();
    SleepSettings settings;
    for (const QString &name : {QStringLiteral("IdleAction"), QStringLiteral("IdleActionUSec")}) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            mService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call << kManager << name;
        const QDBusMessage reply = connection.call(call, QDBus::Block, SessionPowerPolicy::kCallMilliseconds);
        const QVariant value = reply.type() == QDBusMessage::ReplyMessage
                                   ? qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant()
                                   : QVariant();
        const bool text = name == QLatin1String("IdleAction");
        if (value.typeId() != (text ? QMetaType::QString : QMetaType::ULongLong)) {
            if (error)
                *error =
                    reply.type() == QDBusMessage::ErrorMessage
                        ? QStringLiteral("logind did not give its %1: %2").arg(name, reply.errorMessage())
                        : QStringLiteral("logind gave its %1 in a form it does not use").arg(name);
            return std::nullopt;
        }
        if (text)
            settings.idleAction = value.toString().left(64);
        else
            settings.idleActionUSec = value.toULongLong();
    }
    return settings;
}

SchedulePower::SleepResult LogindSchedulePower::askManager(const QString &method, const ChildUser &user,
                                                           QString *error) const
{
    const auto fail = [error](SleepResult result, const QString &why) {
        if (error)
            *error = why;
        return result;
    };
    const QDBusConnection connection = bus();
    const SessionPowerPolicy::Decision decision =
        SessionPowerPolicy(connection, mService, mAuthority)
            .decide(method == QLatin1String("PowerOff") ? SessionPowerPolicy::Request::PowerOff
                                                        : SessionPowerPolicy::Request::Suspend,
                    user);
    switch (decision.verdict) {
    case SessionPowerPolicy::Verdict::Allowed:
        break;
    case SessionPowerPolicy::Verdict::Refused:
        return fail(SleepResult::Error, decision.reason);
    case SessionPowerPolicy::Verdict::NotReady:
        return fail(SleepResult::NotReady, decision.reason);
    case SessionPowerPolicy::Verdict::Unknown:
        return fail(SleepResult::Unknown, decision.reason);
    }
    // The engine's own call, made only for what her session may have; never interactive.
    QDBusMessage call = QDBusMessage::createMethodCall(mService, kPath, kManager, method);
    call << false;
    call.setInteractiveAuthorizationAllowed(false);
    const QDBusMessage reply = connection.call(call, QDBus::Block, SessionPowerPolicy::kCallMilliseconds);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return SleepResult::Success;
    const QString why = QStringLiteral("logind did not take the %1 allowed to %2 (uid %3): %4: %5")
                            .arg(method, user.name)
                            .arg(user.uid)
                            .arg(reply.errorName(), reply.errorMessage().left(512));
    const QString name = reply.errorName();
    if (name == QLatin1String("org.freedesktop.login1.OperationInProgress"))
        return fail(SleepResult::NotReady, why);
    if (name == QLatin1String("org.freedesktop.DBus.Error.AccessDenied") ||
        name == QLatin1String("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"))
        return fail(SleepResult::Error, why);
    return fail(SessionPowerPolicy::verdictOfError(QDBusError(reply)) == SessionPowerPolicy::Verdict::NotReady
                    ? SleepResult::NotReady
                    : SleepResult::Unknown,
                why);
}

SchedulePower::SleepResult LogindSchedulePower::sleepAfter(int delaySeconds, const ChildUser &forUser,
                                                           QString *error)
{
    if (delaySeconds > 0)
        QThread::sleep(unsigned(delaySeconds));
    return askManager(QStringLiteral("Suspend"), forUser, error);
}

bool LogindSchedulePower::powerOff(const ChildUser &forUser, QString *error)
{
    return askManager(QStringLiteral("PowerOff"), forUser, error) == SleepResult::Success;
}
