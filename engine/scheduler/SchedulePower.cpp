#include "engine/scheduler/SchedulePower.h"

#include "common/platform/RtcWakeAlarm.h"

#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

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

LogindSchedulePower::LogindSchedulePower(QDBusConnection bus, QString service)
    : mBus(std::move(bus)), mService(std::move(service))
{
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

bool LogindSchedulePower::callManager(const QString &method, const QVariantList &arguments, QString *error)
{
    if (!mBus.isConnected()) {
        if (error)
            *error = QStringLiteral("the system bus cannot be reached");
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        mService.isEmpty() ? QStringLiteral("org.freedesktop.login1") : mService, kPath, kManager, method);
    call.setArguments(arguments);
    const QDBusMessage reply = mBus.call(call, QDBus::Block, 25000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (error)
            *error = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
        return false;
    }
    return true;
}

SchedulePower::SleepResult LogindSchedulePower::sleepAfter(int delaySeconds, QString *error)
{
    if (!mBus.isConnected()) {
        if (error)
            *error = QStringLiteral("the system bus cannot be reached");
        return SleepResult::NotReady;
    }
    if (delaySeconds > 0)
        QThread::sleep(unsigned(delaySeconds));
    return callManager(QStringLiteral("Suspend"), {false}, error) ? SleepResult::Success : SleepResult::Error;
}

bool LogindSchedulePower::powerOff(QString *error)
{
    return callManager(QStringLiteral("PowerOff"), {false}, error);
}
