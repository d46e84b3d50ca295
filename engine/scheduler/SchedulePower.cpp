#include "engine/scheduler/SchedulePower.h"

#include "common/platform/RtcWakeAlarm.h"
#include "common/runner/PipedChild.h"

#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <sys/wait.h>

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
// How long logind has to answer; its policy agent is never asked (no interactive authorization).
constexpr int kCallSeconds = 25;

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

LogindSchedulePower::LogindSchedulePower(QString busAddress, QString service)
    : mBusAddress(std::move(busAddress)), mService(std::move(service))
{
    if (mBusAddress.isEmpty())
        mBusAddress = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    if (mService.isEmpty())
        mService = QStringLiteral("org.freedesktop.login1");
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

LogindSchedulePower::Call LogindSchedulePower::callManagerAs(const ChildUser &user, const QString &method,
                                                             QString *error) const
{
    const auto fail = [error](Call call, const QString &why) {
        if (error)
            *error = why;
        return call;
    };
    // systemd's own bus client, there wherever logind is.
    const QString client = QStandardPaths::findExecutable(QStringLiteral("busctl"));
    if (client.isEmpty())
        return fail(Call::NoBus, QStringLiteral("no busctl on this machine to reach logind"));
    ChildSpawnOptions options;
    options.arguments = {client, QStringLiteral("--quiet"),
                         QStringLiteral("--allow-interactive-authorization=no"),
                         QStringLiteral("--timeout=%1").arg(kCallSeconds)};
    options.arguments << (mBusAddress.isEmpty() ? QStringLiteral("--system")
                                                : QStringLiteral("--address=") + mBusAddress);
    options.arguments << QStringLiteral("call") << mService << kPath << kManager << method
                      << QStringLiteral("b") << QStringLiteral("false");
    options.environment = QMap<QString, QString>();
    options.workingDirectory = QStringLiteral("/");
    options.user = user;
    options.endsWithParent = true;
    PipedChild child;
    QString why;
    if (!child.start(options, &why))
        return fail(Call::NoBus, QStringLiteral("the call as %1 did not start: %2").arg(user.name, why));
    QByteArray said;
    const int status = child.readToEndAndWait([&said](const QByteArray &chunk, bool fromError) {
        if (fromError && said.size() < 4096)
            said += chunk;
    });
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return Call::Done;
    const QString text = QString::fromUtf8(said.left(4096)).trimmed();
    const QString reason = QStringLiteral("logind answered %1 (uid %2): %3")
                               .arg(user.name)
                               .arg(user.uid)
                               .arg(text.isEmpty() ? QStringLiteral("no answer") : text);
    return fail(text.startsWith(QLatin1String("Failed to connect to bus")) ? Call::NoBus : Call::Refused,
                reason);
}

SchedulePower::SleepResult LogindSchedulePower::sleepAfter(int delaySeconds, const ChildUser &asUser,
                                                           QString *error)
{
    if (delaySeconds > 0)
        QThread::sleep(unsigned(delaySeconds));
    switch (callManagerAs(asUser, QStringLiteral("Suspend"), error)) {
    case Call::Done:
        return SleepResult::Success;
    case Call::NoBus:
        return SleepResult::NotReady;
    case Call::Refused:
        break;
    }
    return SleepResult::Error;
}

bool LogindSchedulePower::powerOff(const ChildUser &asUser, QString *error)
{
    return callManagerAs(asUser, QStringLiteral("PowerOff"), error) == Call::Done;
}
