#include "engine/shell/UserSessionLauncher.h"

#include <QProcess>
#include <QStandardPaths>

bool UserSessionLauncher::start(const QString &user, const QString &program)
{
    // Root's own session is not a user's, and a name with "@" or "/" would address another one.
    if (user.isEmpty() || user == QLatin1String("root") || user.contains(QLatin1Char('@')) ||
        user.contains(QLatin1Char('/')) || program.isEmpty())
        return false;
    const QString systemdRun = QStandardPaths::findExecutable(QStringLiteral("systemd-run"));
    if (systemdRun.isEmpty())
        return false;
    QProcess process;
    process.start(systemdRun, {QStringLiteral("--user"), QStringLiteral("--machine=") + user + QLatin1Char('@'),
                               QStringLiteral("--quiet"), QStringLiteral("--collect"), program});
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
